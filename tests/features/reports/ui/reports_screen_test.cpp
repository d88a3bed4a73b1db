#include "../../history/ui/history_ui_fixture.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_loader_button.h"
#include "design/widgets/empty_state.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_repository.h"
#include "features/history/order_history_pull.h"
#include "features/reports/ui/report_cards.h"
#include "features/reports/ui/reports_screen.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> pause(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// The Reports tab over the real history stores, on 5 March 2025 at 14:07 with start hour 11.
class ReportsScreenTest : public HistoryUiFixture
{
protected:
    void SetUp() override
    {
        HistoryUiFixture::SetUp();
        now = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    }
    void TearDown() override
    {
        delete screen.data();
        HistoryUiFixture::TearDown();
    }

    ReportsScreen::Dependencies deps()
    {
        ReportsScreen::Dependencies d;
        d.readPage = [this](QDateTime start, int page, int size,
                            std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
            reads << page;
            if (slowBefore && start < *slowBefore)
                co_await pause(80ms); // a wide period reads longer
            ++readsAnswered;
            co_return ReportService::getOrders(start, page, size, end, false, *history);
        };
        d.readVoided = [this](QDateTime start,
                              std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
            co_return history->fetchVoided(start, end);
        };
        d.pull = [this](QDateTime from, QDateTime to) -> QCoro::Task<> {
            pulls << std::make_pair(from, to);
            co_return;
        };
        d.chooseSavePath = [this](QWidget *, QString suggested) -> QCoro::Task<std::optional<QString>> {
            suggestedNames << suggested;
            co_return savePath;
        };
        d.writeFile = [this](const QString &path, const QByteArray &bytes) {
            if (failWrite)
                throw AppException(u"disk full"_s);
            written.insert(path, bytes);
            lastWritten = bytes;
        };
        d.startHour = [] { return 11; };
        d.now = [this] { return now; };
        d.events = &events;
        d.debounce = 20ms;
        return d;
    }
    ReportsScreen *open(ReportsScreen::Dependencies d = {}, QSize size = {1280, 800})
    {
        if (!d.readPage)
            d = deps();
        screen = new ReportsScreen(0, host, std::move(d));
        host->resize(size);
        screen->resize(size);
        screen->show();
        waitIdle();
        return screen;
    }
    // Waits until every page read has been answered and the screen has nothing under way.
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return readsAnswered == reads.size() && !screen->isBusy(); }, 10000));
    }
    void file(const QString &id, const QDateTime &time, const QJsonObject &extra = {})
    {
        history->savePaidOrder(id, time, order(id, time, extra));
    }
    // The ids shown, sorted.
    QStringList ids() const
    {
        QStringList out;
        for (const OrderRecord &r : screen->orders())
            out << r.id;
        out.sort();
        return out;
    }
    // A record as the history reads it back.
    OrderRecord recordAt(const QString &id, const QDateTime &time, const QJsonObject &extra = {})
    {
        QJsonObject map = order(id, time, extra);
        map.insert(u"time"_s, IsoTime::format(time));
        return OrderRecord::fromMap(JsonDocument::fromObject(map).root());
    }

    QPointer<ReportsScreen> screen;
    QList<int> reads;
    QList<std::pair<QDateTime, QDateTime>> pulls;
    std::optional<QDateTime> slowBefore;
    qsizetype readsAnswered = 0;
    std::optional<QString> savePath;
    bool failWrite = false;
    QStringList suggestedNames;
    QHash<QString, QByteArray> written;
    QByteArray lastWritten;
};

} // namespace

TEST_F(ReportsScreenTest, PullsThenLoadsThisMonthAndChipsShowTheirPeriod)
{
    file(u"TODAY"_s, QDateTime(QDate(2025, 3, 5), QTime(12, 0)));
    file(u"EARLY"_s, QDateTime(QDate(2025, 3, 5), QTime(9, 0))); // Tuesday's business day
    file(u"MONTH"_s, QDateTime(QDate(2025, 3, 2), QTime(13, 0)));
    open();
    ASSERT_EQ(pulls.size(), 1);
    EXPECT_EQ(pulls.first().first, QDateTime(QDate(2025, 3, 1), QTime(11, 0)));
    EXPECT_EQ(screen->preset(), ReportRangePreset::month);
    EXPECT_EQ(ids(), (QStringList{u"EARLY"_s, u"MONTH"_s, u"TODAY"_s}));
    EXPECT_EQ(screen->bodyShown(), u"report"_s);
    EXPECT_EQ(screen->exportButton()->text(), u"Export PDF"_s);

    const QList<std::pair<ReportRangePreset, QStringList>> cases{
        {ReportRangePreset::today, {u"TODAY"_s}},
        {ReportRangePreset::yesterday, {u"EARLY"_s}},
        {ReportRangePreset::week, {u"EARLY"_s, u"TODAY"_s}},
    };
    for (const auto &[preset, want] : cases) {
        screen->chip(preset)->click();
        waitIdle();
        EXPECT_EQ(ids(), want) << ReportPeriods::label(preset).toStdString();
        EXPECT_TRUE(screen->chip(preset)->isChecked());
    }
    EXPECT_EQ(pulls.size(), 1); // choosing a preset does not pull
    screen->setRefreshToken(1);
    waitIdle();
    EXPECT_EQ(pulls.size(), 2);
}

// The report counted as shown the moment its last cards were added, before they were painted:
// whatever came next (a look at the screen, the next turn's work) carried that paint too. It is
// shown once what is in view has been painted after the last card came in.
TEST_F(ReportsScreenTest, TheReportIsShownOnceItsLastCardsArePainted)
{
    // What reached the report's body, in order: "card" for a card put in, "paint" for a paint.
    struct Watch final : QObject
    {
        QStringList seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded &&
                static_cast<QChildEvent *>(event)->child()->isWidgetType())
                seen << u"card"_s;
            else if (event->type() == QEvent::Paint)
                seen << u"paint"_s;
            return QObject::eventFilter(watched, event);
        }
    } watch;
    file(u"TODAY"_s, QDateTime(QDate(2025, 3, 5), QTime(12, 0)));
    open();
    ASSERT_EQ(screen->bodyShown(), u"report"_s);
    QStringList whenShown;
    QObject::connect(screen, &ReportsScreen::reportChanged, &watch, [&] {
        if (screen->bodyShown() == u"report"_s && whenShown.isEmpty() && screen->reportBody())
            whenShown = watch.seen;
    });
    // The next period's body: watched from its first card on.
    QObject::connect(screen, &ReportsScreen::reportChanged, &watch, [&] {
        if (ReportBody *body = screen->reportBody(); body && !body->property("watched").toBool()) {
            body->setProperty("watched", true);
            body->installEventFilter(&watch);
        }
    });
    screen->chip(ReportRangePreset::today)->click();
    waitIdle();
    ASSERT_EQ(screen->bodyShown(), u"report"_s);
    ASSERT_TRUE(whenShown.contains(u"card"_s)) << whenShown.join(u' ').toStdString();
    EXPECT_EQ(whenShown.last(), u"paint"_s) << whenShown.join(u' ').toStdString();
}

// The cards came a few at a time, a turn after another, and each turn painted again all that
// was in view: over thousands of bills such a turn held the UI thread for longer than a frame.
// Each card now comes on its own once the one before it has been painted, and what is already
// painted stays as it is.
TEST_F(ReportsScreenTest, EachCardComesOnceThePreviousIsPaintedAndNoneIsPaintedAgainForNothing)
{
    struct Watch final : QObject
    {
        QStringList body; // "card" for a card put in, "paint" for a paint
        // Each KPI card once the first card came in: "paint", or "moved" when it moved or was
        // resized. (The paint that ends a turn may touch a pixel of one: not a repaint.)
        QHash<QObject *, QStringList> tiles;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            const bool isBody = qobject_cast<ReportBody *>(watched) != nullptr;
            if (isBody && event->type() == QEvent::ChildAdded &&
                static_cast<QChildEvent *>(event)->child()->isWidgetType())
                body << u"card"_s;
            else if (isBody && event->type() == QEvent::Paint)
                body << u"paint"_s;
            else if (!isBody && body.contains(u"card"_s)) {
                const QRect painted = event->type() == QEvent::Paint
                                          ? static_cast<QPaintEvent *>(event)->rect()
                                          : QRect();
                if (painted.width() > 1 || painted.height() > 1)
                    tiles[watched] << u"paint"_s;
                else if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
                    tiles[watched] << u"moved"_s;
            }
            return QObject::eventFilter(watched, event);
        }
    } watch;
    file(u"TODAY"_s, QDateTime(QDate(2025, 3, 5), QTime(12, 0)));
    file(u"LUNCH"_s, QDateTime(QDate(2025, 3, 5), QTime(13, 0)));
    file(u"VOIDED"_s, QDateTime(QDate(2025, 3, 5), QTime(13, 30)));
    history->voidOrder(u"VOIDED"_s, u"Wrong table"_s, u"Asha"_s);
    open();
    QObject::connect(screen, &ReportsScreen::reportChanged, &watch, [&] {
        if (ReportBody *body = screen->reportBody(); body && !body->property("watched").toBool()) {
            body->setProperty("watched", true);
            body->installEventFilter(&watch);
            for (QWidget *tile : body->findChildren<QWidget *>()) {
                if (tile->objectName() == u"heroCard" || tile->objectName() == u"kpiTile")
                    tile->installEventFilter(&watch);
            }
        }
    });
    screen->chip(ReportRangePreset::today)->click();
    waitIdle();
    ASSERT_EQ(screen->bodyShown(), u"report"_s);
    const QString seen = watch.body.join(u' ');
    ASSERT_TRUE(watch.body.count(u"card"_s) >= 7) << seen.toStdString(); // trend to voided
    EXPECT_EQ(watch.body.first(), u"paint"_s) << seen.toStdString();     // the KPI row first
    EXPECT_FALSE(seen.contains(u"card card"_s)) << seen.toStdString();
    // The KPI cards, in view from the start, are neither moved nor painted again by the cards
    // that come after them (the scroll bar takes its place with the KPI row, and a column is as
    // wide as its share of the body whatever its cards would like).
    for (const QStringList &tile : std::as_const(watch.tiles))
        ADD_FAILURE() << tile.join(u' ').toStdString();
}

TEST_F(ReportsScreenTest, ALoadSupersededByANewerOneIsDropped)
{
    file(u"TODAY"_s, QDateTime(QDate(2025, 3, 5), QTime(12, 0)));
    file(u"MONTH"_s, QDateTime(QDate(2025, 3, 2), QTime(13, 0)));
    open();
    slowBefore = QDateTime(QDate(2025, 3, 4), QTime(11, 0)); // the month reads slowly
    screen->chip(ReportRangePreset::month)->click(); // slow
    screen->chip(ReportRangePreset::today)->click(); // fast, started later
    waitIdle(); // the month's read has been answered too
    EXPECT_EQ(screen->preset(), ReportRangePreset::today);
    EXPECT_EQ(ids(), QStringList{u"TODAY"_s});
}

TEST_F(ReportsScreenTest, HistoryChangesReloadAndAnEmptyPeriodOffersToday)
{
    open();
    EXPECT_EQ(screen->bodyShown(), u"empty"_s);
    EXPECT_EQ(screen->emptyState()->title(), u"No sales data found"_s);
    EXPECT_EQ(screen->emptyState()->subtitle(), u"Try adjusting your search or filters"_s);
    EXPECT_EQ(screen->exportButton()->text(), u"No Data"_s);
    EXPECT_FALSE(screen->exportButton()->isEnabled());
    file(u"LATE"_s, QDateTime(QDate(2025, 3, 5), QTime(13, 0)));
    events.bump();
    waitIdle();
    EXPECT_EQ(ids(), QStringList{u"LATE"_s});
    history->voidOrder(u"LATE"_s, u"Wrong table"_s, u"Asha"_s);
    events.bump();
    waitIdle();
    // Only voided orders: the report body with the void card, and nothing to export.
    EXPECT_EQ(screen->bodyShown(), u"report"_s);
    EXPECT_TRUE(reportTexts(screen->reportBody()).contains(u"Wrong table (1)"_s));
    EXPECT_EQ(screen->exportButton()->text(), u"No Data"_s);
    screen->chip(ReportRangePreset::yesterday)->click();
    waitIdle();
    screen->emptyState()->clearButton()->click();
    waitIdle();
    EXPECT_EQ(screen->preset(), ReportRangePreset::today);
}

TEST_F(ReportsScreenTest, ExportSuggestsTheTimedNameAndReportsEachOutcome)
{
    struct Case
    {
        const char *name;
        bool withOrders;
        std::optional<QString> path;
        bool failWrite;
        QString toast;
    };
    const QList<Case> cases{
        {"nothing to export", false, u"/tmp/x.pdf"_s, false, u"No data to export"_s},
        {"dialog cancelled", true, std::nullopt, false, u"Export cancelled"_s},
        {"saved", true, u"/tmp/report.pdf"_s, false, u"PDF saved successfully"_s},
        {"write failed", true, u"/tmp/report.pdf"_s, true, u"Failed to save PDF"_s},
    };
    for (const Case &c : cases) {
        if (c.withOrders && !history->getOrderById(u"TODAY"_s))
            file(u"TODAY"_s, QDateTime(QDate(2025, 3, 5), QTime(12, 0)));
        savePath = c.path;
        failWrite = c.failWrite;
        written.clear();
        open();
        syncWait(screen->exportToPdf());
        EXPECT_TRUE(QTest::qWaitFor([&] { return toasts().contains(c.toast); }, 10000)) << c.name;
        EXPECT_FALSE(screen->isExporting()) << c.name;
        EXPECT_EQ(written.contains(u"/tmp/report.pdf"_s), c.toast == u"PDF saved successfully"_s)
            << c.name;
        delete screen.data();
        for (QWidget *t : host->findChildren<ScaledAppToast *>())
            delete t;
    }
    EXPECT_EQ(suggestedNames.value(0), u"sales_report_2025-03-05_14-07.pdf"_s);
    EXPECT_TRUE(lastWritten.startsWith("%PDF"));
}

TEST_F(ReportsScreenTest, CardsShowSharesReasonsAndCaptions)
{
    // 3 dine-in and 1 delivery; two discounted bills and one with a 240 discount of 3200 gross.
    const auto ctx = [](const QString &type) { return QJsonObject{{u"context"_s, QJsonObject{{u"type"_s, type}}}}; };
    QList<OrderRecord> orders;
    for (const QString &type : {u"dineIn"_s, u"dineIn"_s, u"dineIn"_s, u"delivery"_s})
        orders << OrderRecord::fromMap(JsonDocument::fromObject(order(u"X"_s, now, ctx(type))).root());
    const QStringList types = reportTexts(new OrderTypeBreakdown(ReportService::getOrderTypeBreakdown(orders), host));
    EXPECT_EQ(types.filter(u"% of orders"_s),
              (QStringList{u"75% of orders"_s, u"0% of orders"_s, u"25% of orders"_s, u"0% of orders"_s}));
    EXPECT_EQ(types.mid(1, 4), (QStringList{u"3"_s, u"DINE-IN"_s, u"₹3150"_s, u"75% of orders"_s}));

    const QStringList discounts = reportTexts(new DiscountServiceSummary(240, 7.5, 3, 0, 0, 0, host));
    EXPECT_TRUE(discounts.contains(u"7.5% of gross · 3 orders"_s));
    EXPECT_EQ(discounts.filter(u"% avg"_s), QStringList{});
    EXPECT_EQ(discounts.filter(u"₹"_s), (QStringList{u"₹240"_s, u"₹0"_s}));

    OrderRecord a = orders[0], b = orders[1];
    a.finalTotal = 200.25;
    b.finalTotal = 250.25;
    const QStringList voids = reportTexts(new VoidSummaryCard({a, b}, host));
    EXPECT_TRUE(voids.contains(u"orders · ₹451 excluded from totals"_s));
    EXPECT_TRUE(voids.contains(u"2"_s));

    FirstSeenMap<PaymentMethod, double> methods;
    methods[PaymentMethod::card] = 400;
    methods[PaymentMethod::cash] = 600;
    auto *payments = new PaymentMethodBreakdown(methods, host);
    EXPECT_EQ(reportTexts(payments).mid(1), (QStringList{u"Cash"_s, u"₹600"_s, u"60%"_s, u"Card"_s,
                                                        u"₹400"_s, u"40%"_s}));
    EXPECT_EQ(payments->barFractions(), (QList<double>{0.6, 0.4}));
    EXPECT_TRUE(reportTexts(new PaymentMethodBreakdown({}, host))
                    .contains(u"No payments recorded for this period"_s));
}

TEST_F(ReportsScreenTest, ChartsLabelBarsAndPeaks)
{
    const QList<OrderRecord> orders{
        recordAt(u"A"_s, QDateTime(QDate(2025, 12, 4), QTime(23, 30))),
        recordAt(u"B"_s, QDateTime(QDate(2025, 12, 5), QTime(0, 15)))};
    SalesTrendChart trend(orders);
    EXPECT_EQ(trend.axisLabel(0), u"4/12"_s);
    EXPECT_EQ(trend.axisLabel(1), u"5/12"_s);
    EXPECT_EQ(trend.axisLabel(2), QString());
    EXPECT_DOUBLE_EQ(trend.axisMax(), 1050.0 * 1.05);
    EXPECT_EQ(trend.barTooltip(0), u"₹1050"_s);
    SalesTrendChart none({});
    EXPECT_TRUE(none.buckets().isEmpty());
    EXPECT_TRUE(none.findChildren<ReportSectionCard *>().isEmpty()); // no card at all

    std::array<int, 24> counts{};
    counts[0] = 1;
    PeakHoursChart single(counts);
    EXPECT_EQ(single.trailingText(), u"12AM peak"_s);
    EXPECT_EQ(single.barTooltip(13), u"1PM: 0 orders"_s);
    EXPECT_DOUBLE_EQ(single.barFraction(0), 1.0);
    EXPECT_DOUBLE_EQ(single.barFraction(13), 0.03);
    counts = {};
    counts[9] = 3;
    counts[14] = 3;
    PeakHoursChart tied(counts);
    EXPECT_EQ(tied.trailingText(), u"9AM peak"_s);
    EXPECT_TRUE(tied.barIsPeak(14));
    EXPECT_TRUE(reportTexts(new PeakHoursChart({}, host)).contains(u"No orders for this period"_s));
}

TEST_F(ReportsScreenTest, CustomRangeUsesWholeDaysAndClearsAnEarlierEnd)
{
    file(u"D3"_s, QDateTime(QDate(2025, 3, 3), QTime(1, 0)));
    file(u"D4"_s, QDateTime(QDate(2025, 3, 4), QTime(23, 0)));
    QList<QDate> picks{QDate(2025, 3, 3), QDate(2025, 3, 3), QDate(2025, 3, 4)};
    ReportsScreen::Dependencies d = deps();
    d.pickDate = [&picks](QWidget *, QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> {
        co_return picks.isEmpty() ? std::nullopt : std::optional(picks.takeFirst());
    };
    open(d);
    screen->chip(ReportRangePreset::custom)->click();
    waitIdle();
    EXPECT_TRUE(screen->fromChip()->isVisible());
    syncWait(screen->pickFrom()); // 3 March; the to date (today) stays
    syncWait(screen->pickTo());   // 3 March
    waitIdle();
    EXPECT_EQ(ids(), QStringList{u"D3"_s});
    EXPECT_EQ(screen->periodLabel(), u"03/03/2025"_s);
    syncWait(screen->pickFrom()); // 4 March, after the to date: the end is cleared
    waitIdle();
    EXPECT_EQ(screen->toDate(), std::nullopt);
    EXPECT_EQ(screen->toChip()->valueText(), u"Select date"_s);
    EXPECT_EQ(ids(), QStringList{u"D4"_s});
}

// The default cloud pull reads every page of the period until a short one.
TEST_F(ReportsScreenTest, CloudPullBringsEveryPageOfABusyPeriod)
{
    LoopbackCloudServer server;
    ApiClient::setCloudApiRoot(server.apiRoot());
    VendorDataRepository repository(ApiClient::client());
    QJsonArray served;
    for (int n = 0; n < 450; ++n)
        served.append(QJsonObject{{u"orderId"_s, u"CL-%1"_s.arg(n, 4, 10, QChar(u'0'))},
                                  {u"createdAt"_s, IsoTime::format(QDateTime(QDate(2025, 3, 2 + n % 3), QTime(12, n % 60)))},
                                  {u"status"_s, u"paid"_s},
                                  {u"finalTotal"_s, 100.0}});
    server.setHistory(u"/vendor-data/orders/history"_s, u"orders"_s, served);
    ReportsScreen::Dependencies d = deps();
    d.pull = [&](QDateTime from, QDateTime to) -> QCoro::Task<> {
        OrderHistoryPull pull([&](QDateTime f, QDateTime t, int page) {
            return repository.fetchOrderHistory(f, t, page);
        }, history.get());
        co_await pull.pull(from, to);
    };
    open(d);
    (void)QTest::qWaitFor([&] { return screen->orders().size() == 450; }, 10000);
    EXPECT_EQ(screen->orders().size(), 450);
    EXPECT_EQ(server.countOf(u"/vendor-data/orders/history"_s), 3);
    ApiClient::setCloudApiRoot({});
}

// A period read as a whole on a thread of its own: the spinner counts the bills read while the
// body waits, and the report shows what the read on the UI thread shows.
TEST_F(ReportsScreenTest, APeriodReadInTheBackgroundCountsOnTheSpinnerAndShowsTheSameReport)
{
    for (int n = 0; n < 5; ++n)
        file(u"W%1"_s.arg(n), QDateTime(QDate(2025, 3, 1 + n), QTime(12, 0)));
    open();
    const QList<OrderRecord> onTheUiThread = screen->orders();
    ASSERT_EQ(onTheUiThread.size(), 5);
    delete screen.data();

    QStringList spinnerTexts;
    ReportsScreen::Dependencies d = deps();
    d.readPeriod = [this, &spinnerTexts](QDateTime start, std::optional<QDateTime> end,
                                         HistoryRangeReader::Progress progress)
        -> QCoro::Task<PeriodOrders> {
        HistoryRangeReader::Progress counting = [&, progress](int ordersRead) {
            progress(ordersRead);
            spinnerTexts << screen->findChild<QLabel *>(u"reportsSpinner"_s)->text();
        };
        QCoro::Task<PeriodOrders> reading = HistoryRangeReader::readInBackground(
            *history, start, end, 2, ReportsScreen::MaxOrders, counting);
        PeriodOrders read = co_await std::move(reading);
        co_return read;
    };
    open(d);
    EXPECT_EQ(spinnerTexts, (QStringList{u"Loading report… 2 orders"_s, u"Loading report… 4 orders"_s,
                                         u"Loading report… 5 orders"_s}));
    EXPECT_EQ(screen->bodyShown(), u"report"_s);
    EXPECT_TRUE(screen->orders() == onTheUiThread);
}
