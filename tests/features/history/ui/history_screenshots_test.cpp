/*
 * Fills the history with 26 varied bills, shows the history screen and a refunded order's sheet,
 * and saves three pictures for each theme. The screen is built once and follows the theme change,
 * while the sheet is built anew each time. Data goes straight from the test's store to the screen
 * through callbacks, so nothing is fetched from elsewhere.
 */
#include "history_ui_fixture.h"

#include "core/theme/theme_controller.h"
#include "features/history/ui/order_details_sheet.h"
#include "features/history/ui/orders_history_screen.h"

#include <QDir>
#include <QLineEdit>

using namespace Qt::StringLiterals;

// Not a test: renders the History tab (cards, empty search) and a past-order sheet in the light
// and the dark theme, as PNG files in KAVREL_SHOT_DIR. Run it on purpose with
// --gtest_also_run_disabled_tests --gtest_filter='*HistoryScreenshots*'.
class HistoryScreenshots : public HistoryUiFixture
{
};

TEST_F(HistoryScreenshots, DISABLED_LightAndDark)
{
    const QString dir = qEnvironmentVariable("KAVREL_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set KAVREL_SHOT_DIR";
    QDir().mkpath(dir);
    // Five names and four types rotate at different lengths, so a pairing repeats only after 20
    // bills. The empty name gives cards without a customer.
    const QStringList names{u"Ravi Kumar"_s, u"Priya"_s, {}, u"Arjun Mehta"_s, u"Sana"_s};
    const QStringList types{u"dineIn"_s, u"quickBill"_s, u"delivery"_s, u"roomService"_s};
    for (int n = 0; n < 26; ++n) {
        // Padded to three digits, so n = 0 gives 001 and n = 1 gives 002, the refunded bill that
        // the sheet looks up by this id below.
        const QString id = u"ORD-260310-A1B2C3-%1"_s.arg(n + 1, 3, 10, QChar(u'0'));
        QJsonObject context{{u"type"_s, types[n % 4]}, {u"tableNo"_s, QString::number(n % 9 + 1)}};
        if (!names[n % 5].isEmpty())
            context.insert(u"customerName"_s, names[n % 5]);
        // Spreads the bills over 8 to 10 March and the hours 9 to 20, with n as the minute so that
        // no two share a time.
        QJsonObject record = order(id, at(3, 10 - n % 3, 9 + n % 12, n));
        record.insert(u"context"_s, context);
        QJsonObject figures = record.value(u"financialSummary"_s).toObject();
        if (n % 3 == 0)
            figures.insert(u"discountPercent"_s, 10.0);
        if (n % 4 == 1)
            figures.insert(u"serviceChargePercent"_s, 5.0);
        figures.insert(u"paymentEntries"_s,
                       QJsonArray{QJsonObject{{u"method"_s, u"upi"_s}, {u"amount"_s, 1050.0}}});
        record.insert(u"financialSummary"_s, figures);
        // One cancelled order among the paid ones, so the cards show that state too.
        if (n == 4)
            history->saveCancelledOrder(u"Asha"_s, id, at(3, 10, 9, n), u"left"_s, record);
        else
            history->savePaidOrder(id, at(3, 10 - n % 3, 9 + n % 12, n), record);
        if (n == 1)
            history->refundOrder(id, u"1.0x Cake"_s, u"cash"_s, u"stale"_s, u"Asha"_s, 100.0);
    }
    OrdersHistoryScreen::Dependencies deps;
    deps.readPage = [this](std::optional<QDateTime> s, int p, int size,
                           std::optional<QDateTime> e) -> QCoro::Task<QList<OrderRecord>> {
        co_return ReportService::getOrders(s, p, size, e, true, *history);
    };
    deps.pull = [](QDateTime, QDateTime) -> QCoro::Task<> { co_return; };
    deps.tables = [] { return QList<TableModel>{}; };
    deps.startHour = [] { return 6; };
    deps.now = [this] { return now; };
    deps.events = &events;
    host->resize(1400, 860);
    auto *screen = new OrdersHistoryScreen(0, host, deps);
    screen->resize(1400, 860);
    screen->show();
    // Loading runs through coroutines, so several rounds of events with short pauses let the cards
    // fill before the first picture.
    for (int i = 0; i < 30; ++i) {
        settle();
        QTest::qWait(5);
    }
    OrderDetailsSheet::Dependencies sheetDeps;
    sheetDeps.now = [this] { return now; };
    for (const bool dark : {false, true}) {
        ThemeController::instance().setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString theme = dark ? u"dark"_s : u"light"_s;
        settle();
        host->grab().save(dir + u"/history_cards_"_s + theme + u".png"_s);
        const OrderRecord refunded = *history->getOrderById(u"ORD-260310-A1B2C3-002"_s);
        auto *sheet = new OrderDetailsSheet(refunded, sheetDeps);
        sheet->resize(sheet->sizeHint().width(), 820);
        sheet->show();
        settle();
        sheet->grab().save(dir + u"/history_sheet_"_s + theme + u".png"_s);
        // Deleted in each round, so the next sheet is built under the new theme and does not
        // appear on screen during later pictures.
        delete sheet;
        screen->searchField()->setText(u"nobody"_s);
        // Gives the typed search time to take effect before the picture of the empty result.
        QTest::qWait(500);
        settle();
        host->grab().save(dir + u"/history_empty_"_s + theme + u".png"_s);
        screen->searchField()->clear();
        // The cards must be back before the next round photographs them in the dark theme.
        QTest::qWait(500);
    }
    // The theme controller is shared by the whole process, so tests run afterwards would otherwise
    // start in the dark theme.
    ThemeController::instance().setThemeMode(AppThemeMode::light);
}
