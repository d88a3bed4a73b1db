/*
 * Seeds a history with 160 orders and a repository with four running ones, then shows real widgets
 * over them and saves what they draw. The data comes from loop counters and a fixed clock, so the
 * figures repeat from run to run. The report screen reads the history through callbacks, while the
 * search dialogs of both themes share one service over both stores. The stores are filled before
 * the first widget is built, and the pictures themselves are not checked.
 */
#include "../../history/ui/history_ui_fixture.h"

#include "core/theme/theme_controller.h"
#include "features/history/ui/bill_search_dialog.h"
#include "features/reports/ui/reports_screen.h"
#include "features/tables/order_repository.h"
#include "support/recording_sync.h"

#include <QDir>
#include <QLineEdit>

using namespace Qt::StringLiterals;

// Not a test: renders the Reports tab (wide and narrow) and the bill search in the light and the
// dark theme, as PNG files in KAVREL_SHOT_DIR. Run it on purpose with
// --gtest_also_run_disabled_tests --gtest_filter='*ReportsScreenshots*'.
class ReportsScreenshots : public HistoryUiFixture
{
};

TEST_F(ReportsScreenshots, DISABLED_LightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    // The screen, the search service and the dialog all read this clock. The latest seeded order,
    // n = 39 on 20 March at 20:39, still lies before it.
    now = QDateTime(QDate(2026, 3, 20), QTime(21, 0));
    const QStringList staff{u"Ravi Kumar"_s, u"Priya"_s, u"Arjun Mehta"_s};
    const QStringList types{u"dineIn"_s, u"quickBill"_s, u"delivery"_s, u"dineIn"_s, u"roomService"_s};
    const QStringList methods{u"cash"_s, u"upi"_s, u"card"_s, u"upi"_s};
    const QStringList dishes{u"Masala Dosa"_s, u"Paneer Butter Masala"_s, u"Filter Coffee"_s,
                             u"Veg Biryani"_s, u"Gulab Jamun"_s, u"Idli Vada"_s};
    // Everything that varies in an order follows from n. The day repeats every 20 orders, and 4
    // and 5 both divide 20, so the eight orders of one day share a type and a payment method while
    // dishes and totals vary.
    for (int n = 0; n < 160; ++n) {
        const QString id = u"ORD-2603%1-A1B2C3-%2"_s.arg(1 + n % 20, 2, 10, QChar(u'0')).arg(n, 3, 10, QChar(u'0'));
        const QDateTime time(QDate(2026, 3, 1 + n % 20), QTime(11 + (n * 7) % 11, n % 60));
        const double total = 180 + (n * 37) % 900;
        QJsonObject record = order(id, time);
        record.insert(u"context"_s, QJsonObject{{u"type"_s, types[n % 5]},
                                                {u"tableNo"_s, QString::number(n % 12 + 1)},
                                                {u"attendantName"_s, staff[n % 3]}});
        QJsonArray items;
        // One to three lines share the total equally, so they add up to it: n = 2 has a total of
        // 254 in three lines of about 84.67.
        for (int l = 0; l < 1 + n % 3; ++l) {
            QJsonObject line{{u"productId"_s, u"p%1"_s.arg((n + l) % 6)},
                             {u"productName"_s, dishes[(n + l) % 6]},
                             {u"quantity"_s, 1 + l},
                             {u"lineTotal"_s, total / (1 + n % 3)}};
            if (l == 0 && n % 4 == 0)
                line.insert(u"addons"_s, QJsonArray{QJsonObject{{u"name"_s, u"Extra cheese"_s},
                                                                {u"quantity"_s, 1}, {u"total"_s, 30}}});
            items.append(line);
        }
        record.insert(u"items"_s, items);
        // The total is split as if it included 5% tax: for n = 1, 217 becomes a subtotal of about
        // 206.67 and a GST of about 10.33.
        record.insert(u"financialSummary"_s,
                      QJsonObject{{u"originalSubtotal"_s, total / 1.05},
                                  {u"discountedSubtotal"_s, total / 1.05 - (n % 6 == 0 ? 20 : 0)},
                                  {u"discountAmount"_s, n % 6 == 0 ? 20.0 : 0.0},
                                  {u"discountedGst"_s, total - total / 1.05},
                                  {u"serviceChargeAmount"_s, n % 7 == 0 ? 25.0 : 0.0},
                                  {u"serviceChargePercent"_s, n % 7 == 0 ? 5.0 : 0.0},
                                  {u"finalTotal"_s, total},
                                  {u"paymentEntries"_s, QJsonArray{QJsonObject{{u"method"_s, methods[n % 4]},
                                                                              {u"amount"_s, total}}}}});
        history->savePaidOrder(id, time, record);
        // Picks n = 5, 42, 79, 116 and 153. The bill is saved first because voidOrder names it
        // only by its id.
        if (n % 37 == 5)
            history->voidOrder(id, n % 2 ? u"Wrong item"_s : u"Customer left"_s, u"Asha"_s);
    }
    ReportsScreen::Dependencies deps;
    deps.readPage = [this](QDateTime s, int p, int size, std::optional<QDateTime> e) -> QCoro::Task<QList<OrderRecord>> {
        co_return ReportService::getOrders(s, p, size, e, false, *history);
    };
    deps.readVoided = [this](QDateTime s, std::optional<QDateTime> e) -> QCoro::Task<QList<OrderRecord>> {
        co_return history->fetchVoided(s, e);
    };
    deps.pull = [](QDateTime, QDateTime) -> QCoro::Task<> { co_return; };
    deps.startHour = [] { return 6; };
    deps.now = [this] { return now; };
    deps.events = &events;

    RecordingSync sync;
    OrderRepository repository(box(OrderRepository::BoxName), box(OrderRepository::TombstonesBoxName), &sync, &sync);
    for (int n = 0; n < 4; ++n) {
        // Suffixes 200 to 203 stay clear of the history's 000 to 159. Even n are dine-in at tables
        // 3 and 5, odd n are quick bills, begun 400 to 1600 seconds before now.
        RestaurantOrder o = RestaurantOrder::create(u"ORD-260320-A1B2C3-2%1"_s.arg(n, 2, 10, QChar(u'0')),
                                                    n % 2 ? OrderContext::quickBill() : OrderContext::dineIn(QString::number(n + 3)),
                                                    now.addSecs(-400 * (n + 1)));
        CartItem item;
        item.product.id = u"p1"_s;
        item.product.name = u"Masala Dosa"_s;
        item.product.price = 120 + 40 * n;
        o.items << item;
        repository.save(o);
    }
    BillSearchService search(repository, *history, [] { return GstSettings{false, 0.0}; }, [this] { return now; });
    search.primeHistory();

    for (const bool dark : {false, true}) {
        // Set before the widgets are built, so each one is created under the theme it is pictured
        // in.
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        for (const QSize size : {QSize(1440, 900), QSize(900, 860)}) {
            host->resize(size);
            auto *screen = new ReportsScreen(0, host, deps);
            screen->resize(size);
            screen->show();
            (void)QTest::qWaitFor([screen] { return screen->bodyShown() == u"report"_s; }, 5000);
            // Keeps the event loop running for at least another 200 ms after the wait, so pending
            // layout and painting can finish before the grab.
            for (int i = 0; i < 10; ++i) {
                settle();
                QTest::qWait(20);
            }
            host->grab().save(dir + u"/reports_%1_%2.png"_s.arg(size.width()).arg(theme));
            if (size.width() == 1440) {
                screen->chip(ReportRangePreset::custom)->click();
                (void)QTest::qWaitFor([screen] { return !screen->isLoading(); }, 5000);
                settle();
                host->grab().save(dir + u"/reports_custom_"_s + theme + u".png"_s);
            }
            delete screen;
        }
        ScaledBillSearchDialog::Dependencies d;
        d.service = &search;
        d.now = [this] { return now; };
        // Given no parent here, so it is grabbed by itself and deleted by hand; show() returns at
        // once, which lets the code below type into it.
        auto *dialog = new ScaledBillSearchDialog(d);
        dialog->show();
        settle();
        dialog->grab().save(dir + u"/search_default_"_s + theme + u".png"_s);
        dialog->searchField()->setText(u"dosa"_s);
        // Not toggled back, so the zzz search below runs with it too. No seeded dish, staff name
        // or order id contains zzz, hence the empty view.
        dialog->toggleStatus(BillSearchStatus::completed);
        settle();
        dialog->grab().save(dir + u"/search_results_"_s + theme + u".png"_s);
        dialog->searchField()->setText(u"zzz"_s);
        settle();
        dialog->grab().save(dir + u"/search_empty_"_s + theme + u".png"_s);
        delete dialog;
    }
}
