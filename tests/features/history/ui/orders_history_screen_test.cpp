#include "history_ui_fixture.h"

#include "design/buttons/flat_icon_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/empty_state.h"
#include "features/history/ui/order_card.h"
#include "features/history/ui/orders_history_screen.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class OrdersHistoryScreenTest : public HistoryUiFixture
{
protected:
    void TearDown() override
    {
        delete screen.data();
        HistoryUiFixture::TearDown();
    }

    // `count` paid orders on 1..28 March, a minute apart each day.
    void seed(int count)
    {
        for (int n = 0; n < count; ++n)
            history->savePaidOrder(u"O%1"_s.arg(n, 3, 10, QChar(u'0')),
                                   at(3, 1 + n % 28, 12, n / 28),
                                   order(u"O%1"_s.arg(n, 3, 10, QChar(u'0')), at(3, 1, 12)));
    }

    OrdersHistoryScreen::Dependencies deps()
    {
        OrdersHistoryScreen::Dependencies d;
        d.readPage = [this](std::optional<QDateTime> start, int page, int size,
                            std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
            reads << page;
            co_return ReportService::getOrders(start, page, size, end, true, *history);
        };
        d.pull = [this](QDateTime from, QDateTime to) -> QCoro::Task<> {
            pulls << std::make_pair(from, to);
            co_return;
        };
        d.openDetails = [this](QWidget *, OrderRecord r) -> QCoro::Task<std::optional<OrderRecord>> {
            opened << r.id;
            co_return answer;
        };
        d.pickDate = [this](QWidget *, QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> {
            co_return picks.isEmpty() ? std::nullopt : std::optional(picks.takeFirst());
        };
        d.tables = [] { return QList<TableModel>{}; };
        d.startHour = [this] { return startHour; };
        d.now = [this] { return now; };
        d.events = &events;
        d.debounce = 20ms;
        return d;
    }
    // A screen in a window of the given size, after its first pull and reload.
    OrdersHistoryScreen *open(QSize size = {700, 420}, OrdersHistoryScreen::Dependencies d = {})
    {
        if (!d.readPage)
            d = deps();
        screen = new OrdersHistoryScreen(0, host, std::move(d));
        host->resize(size);
        screen->resize(size);
        screen->show();
        waitIdle();
        return screen;
    }
    // Waits until the screen has nothing under way, its queued check for filling the list too.
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !screen->isBusy(); }, 10000));
    }
    void scrollToEnd()
    {
        screen->cardList()->doItemsLayout();
        QScrollBar *bar = screen->cardList()->verticalScrollBar();
        bar->setValue(bar->maximum());
        waitIdle();
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const OrderRecord &r : screen->shownOrders())
            ids << r.id;
        return ids;
    }

    QPointer<OrdersHistoryScreen> screen;
    QList<int> reads;
    QList<std::pair<QDateTime, QDateTime>> pulls;
    QStringList opened;
    std::optional<OrderRecord> answer;
    QList<QDate> picks;
    int startHour = 11;
};

} // namespace

TEST_F(OrdersHistoryScreenTest, PagesOfTwentyLoadAsTheListScrolls)
{
    seed(45);
    open();
    EXPECT_EQ(screen->loadedOrders().size(), 20);
    EXPECT_TRUE(screen->hasMore());
    EXPECT_EQ(screen->bodyShown(), u"cards"_s);
    scrollToEnd();
    EXPECT_EQ(screen->loadedOrders().size(), 40);
    scrollToEnd();
    EXPECT_EQ(screen->loadedOrders().size(), 45);
    EXPECT_FALSE(screen->hasMore());
    const auto asked = reads.size();
    scrollToEnd();
    EXPECT_EQ(reads.size(), asked); // nothing more is read
    // Newest first, whatever order the pages came in.
    for (qsizetype i = 1; i < screen->loadedOrders().size(); ++i)
        EXPECT_GE(screen->loadedOrders()[i - 1].time, screen->loadedOrders()[i].time);
}

TEST_F(OrdersHistoryScreenTest, AFullLastPageIsFollowedByOneEmptyReadAndShortListsFillThemselves)
{
    seed(20);
    open();
    scrollToEnd();
    EXPECT_EQ(reads, (QList<int>{0, 1}));
    EXPECT_FALSE(screen->hasMore());
    delete screen.data();

    // A tall window: the first 20 cards fit, so the next page loads by itself.
    seed(45);
    reads.clear();
    open({1500, 1000});
    EXPECT_EQ(screen->cardList()->columns(), 4);
    EXPECT_EQ(reads, (QList<int>{0, 1}));
    EXPECT_EQ(screen->loadedOrders().size(), 40);
}

TEST_F(OrdersHistoryScreenTest, CancelledOrdersAreListedAndVoidedOnesNever)
{
    history->savePaidOrder(u"PAID1"_s, at(3, 2, 12), order(u"PAID1"_s, at(3, 2, 12)));
    history->saveCancelledOrder(u"Asha"_s, u"CANC1"_s, at(3, 3, 12), u"left"_s,
                                order(u"CANC1"_s, at(3, 3, 12)));
    history->savePaidOrder(u"VOID1"_s, at(3, 4, 12), order(u"VOID1"_s, at(3, 4, 12)));
    history->voidOrder(u"VOID1"_s, u"x"_s, u"Asha"_s);
    open();
    EXPECT_EQ(shownIds(), (QStringList{u"CANC1"_s, u"PAID1"_s}));
    EXPECT_EQ(screen->cardList()->cards()->infoAt(0).statusLabel, u"CANCELLED"_s);
    EXPECT_EQ(screen->cardList()->cards()->infoAt(1).statusLabel, u"PAID"_s);
}

TEST_F(OrdersHistoryScreenTest, SearchFindsNamePhoneAttendantAndTableButNeverAnId)
{
    const auto ctx = [](const char *key, const char *value) {
        return QJsonObject{{u"context"_s, QJsonObject{{QString::fromLatin1(key),
                                                       QString::fromLatin1(value)}}}};
    };
    history->savePaidOrder(u"A"_s, at(3, 2, 12), order(u"A"_s, at(3, 2, 12), ctx("customerName", "Ravi Kumar")));
    history->savePaidOrder(u"B"_s, at(3, 3, 12), order(u"B"_s, at(3, 3, 12), ctx("attendantName", "RAVI")));
    history->savePaidOrder(u"C"_s, at(3, 4, 12), order(u"C"_s, at(3, 4, 12), ctx("tableNo", "ravi-2")));
    history->savePaidOrder(u"ravi-order"_s, at(3, 5, 12), order(u"ravi-order"_s, at(3, 5, 12)));
    history->savePaidOrder(u"E"_s, at(3, 6, 12), order(u"E"_s, at(3, 6, 12), ctx("customerPhone", "+919812345678")));
    open();
    ASSERT_EQ(screen->shownOrders().size(), 5);

    QTest::keyClicks(screen->searchField(), u"ravi"_s);
    EXPECT_EQ(screen->shownOrders().size(), 5); // not before the pause
    EXPECT_TRUE(QTest::qWaitFor([this] { return screen->searchQuery() == u"ravi"_s; }, 10000));
    EXPECT_EQ(shownIds(), (QStringList{u"C"_s, u"B"_s, u"A"_s}));

    screen->searchField()->setText(u"98123"_s);
    EXPECT_TRUE(QTest::qWaitFor([this] { return screen->searchQuery() == u"98123"_s; }, 10000));
    EXPECT_EQ(shownIds(), QStringList{u"E"_s});

    screen->searchField()->setText(u"nobody"_s);
    EXPECT_TRUE(QTest::qWaitFor([this] { return screen->searchQuery() == u"nobody"_s; }, 10000));
    EXPECT_EQ(screen->bodyShown(), u"empty"_s);
    EXPECT_EQ(screen->emptyState()->title(), u"No orders match your search"_s);
    EXPECT_EQ(screen->emptyState()->subtitle(), u"No orders match your search"_s); // no dates set
}

TEST_F(OrdersHistoryScreenTest, DatesAreBusinessDaysAndClearKeepsTheSearch)
{
    // Start hour 11: 3 to 5 March runs from 3 March 11:00 to 6 March 10:59:59.
    history->savePaidOrder(u"IN"_s, at(3, 6, 10, 30), order(u"IN"_s, at(3, 6, 10, 30)));
    history->savePaidOrder(u"OUT"_s, at(3, 3, 10, 30), order(u"OUT"_s, at(3, 3, 10, 30)));
    open();
    EXPECT_EQ(shownIds(), (QStringList{u"IN"_s, u"OUT"_s}));
    // With no dates the pull asks for the last 90 days.
    ASSERT_EQ(pulls.size(), 1);
    EXPECT_EQ(pulls[0].first, now.addDays(-90));
    EXPECT_EQ(pulls[0].second, now);

    picks = {QDate(2026, 3, 5), QDate(2026, 3, 3)};
    syncWait(screen->selectToDate());
    syncWait(screen->selectFromDate());
    EXPECT_EQ(screen->getStartOfDay(QDate(2026, 3, 3)), at(3, 3, 11));
    EXPECT_EQ(screen->getEndOfDay(QDate(2026, 3, 5)), at(3, 6, 10, 59, 59));
    EXPECT_EQ(shownIds(), QStringList{u"IN"_s});
    EXPECT_EQ(screen->filterToolbar()->fromText(), u"From: 03 Mar 2026"_s);
    EXPECT_TRUE(screen->filterToolbar()->clearButton()->isVisible());

    // A from date after the to date moves the to date along.
    picks = {QDate(2026, 3, 8)};
    syncWait(screen->selectFromDate());
    EXPECT_EQ(screen->toDate(), QDate(2026, 3, 8));
    EXPECT_EQ(screen->bodyShown(), u"empty"_s);
    EXPECT_EQ(screen->emptyState()->title(), u"No Orders Found"_s);
    EXPECT_TRUE(screen->emptyState()->clearButton()->isVisibleTo(screen->emptyState()));

    QTest::keyClicks(screen->searchField(), u"ravi"_s);
    QTest::mouseClick(screen->filterToolbar()->clearButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_FALSE(screen->fromDate() || screen->toDate());
    EXPECT_EQ(screen->searchField()->text(), u"ravi"_s);

    // Choosing the tab again clears the search and the dates too.
    screen->setRefreshCounter(1);
    waitIdle();
    EXPECT_EQ(screen->searchField()->text(), QString());
    EXPECT_EQ(shownIds(), (QStringList{u"IN"_s, u"OUT"_s}));

    // The refresh button pulls only from the start of the from date's business day.
    picks = {QDate(2026, 3, 4)};
    syncWait(screen->selectFromDate());
    syncWait(screen->handleManualRefresh());
    ASSERT_EQ(pulls.size(), 2);
    EXPECT_EQ(pulls[1].first, at(3, 4, 11));
    EXPECT_EQ(pulls[1].second, now);
}

// The account's history used to be pulled only when the screen was first built and on Refresh:
// another till's bills stayed away however often History was looked at.
TEST_F(OrdersHistoryScreenTest, EveryShowingOfHistoryPullsTheAccountsBills)
{
    open();
    ASSERT_EQ(pulls.size(), 1);
    screen->hide();
    // Meanwhile another till's bill reached the account; the next look pulls it in.
    history->savePaidOrder(u"B7"_s, at(3, 4, 12), order(u"B7"_s, at(3, 4, 12)));
    screen->show();
    waitIdle();
    EXPECT_EQ(pulls.size(), 2);
    EXPECT_TRUE(shownIds().contains(u"B7"_s));
}

// The screen is built at start-up, before the session is up; its first showing must still ask
// the account (it used to pull when built and skip the first show: "No Data Available").
TEST_F(OrdersHistoryScreenTest, TheFirstShowingPullsTheAccountsBillsToo)
{
    bool accountHoldsIt = false;
    auto d = deps();
    d.pull = [this, &accountHoldsIt](QDateTime from, QDateTime to) -> QCoro::Task<> {
        pulls << std::make_pair(from, to);
        if (accountHoldsIt)
            history->savePaidOrder(u"B7"_s, at(3, 4, 12), order(u"B7"_s, at(3, 4, 12)));
        co_return;
    };
    screen = new OrdersHistoryScreen(0, host, std::move(d));
    QCoreApplication::processEvents(); // what the screen queued when built has run
    accountHoldsIt = true; // signed in, another till's bill at the account
    host->resize(700, 420);
    screen->resize(700, 420);
    screen->show();
    waitIdle();
    EXPECT_FALSE(pulls.isEmpty());
    EXPECT_TRUE(shownIds().contains(u"B7"_s));
}

TEST_F(OrdersHistoryScreenTest, AnOlderReloadThatAnswersLateIsDropped)
{
    seed(3);
    auto d = deps();
    int call = 0;
    d.readPage = [this, &call](std::optional<QDateTime> start, int page, int size,
                               std::optional<QDateTime> end) -> QCoro::Task<QList<OrderRecord>> {
        const int mine = ++call;
        // Read now, answer late: the first reload's answer is the store as it was.
        QList<OrderRecord> found = ReportService::getOrders(start, page, size, end, true, *history);
        if (mine == 2) {
            QTimer timer;
            timer.start(150ms);
            co_await timer;
        }
        co_return found;
    };
    open({700, 420}, d);
    ASSERT_EQ(screen->loadedOrders().size(), 3);

    QCoro::Task<> slow = screen->refreshOrders(); // call 2, answers in 150 ms
    history->savePaidOrder(u"NEW"_s, at(3, 20, 12), order(u"NEW"_s, at(3, 20, 12)));
    QCoro::Task<> fast = screen->refreshOrders(); // call 3, answers at once
    syncWait(std::move(fast));
    syncWait(std::move(slow));
    EXPECT_EQ(screen->loadedOrders().size(), 4);
    EXPECT_EQ(screen->loadedOrders().first().id, u"NEW"_s);
    EXPECT_FALSE(screen->isLoading());
}

TEST_F(OrdersHistoryScreenTest, TheSheetsAnswerReplacesItsCard)
{
    seed(3);
    open();
    OrderRecord changed = screen->loadedOrders().at(1);
    changed.refunds.append(RefundEntry{100.0, u"cold"_s, u"Asha"_s, PaymentMethod::cash,
                                       std::nullopt, now, std::nullopt, std::nullopt});
    answer = changed;
    const QRect card = screen->cardList()->cardRect(1);
    QTest::mouseClick(screen->cardList()->viewport(), Qt::LeftButton, {}, card.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loadedOrders().at(1).isRefunded(); }, 10000));
    ASSERT_EQ(opened, QStringList{changed.id});
    EXPECT_EQ(screen->cardList()->cards()->infoAt(1).chipTexts().first(), u"Partially refunded"_s);

    // Enter on the current card opens it too.
    screen->cardList()->setFocus();
    screen->cardList()->setCurrentIndex(screen->cardList()->model()->index(0, 0));
    QTest::keyClick(screen->cardList(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, 10000));
}

TEST_F(OrdersHistoryScreenTest, AHistoryChangeReloadsOnceAfterThePause)
{
    seed(2);
    open();
    reads.clear();
    history->savePaidOrder(u"X1"_s, at(3, 20, 12), order(u"X1"_s, at(3, 20, 12)));
    history->savePaidOrder(u"X2"_s, at(3, 20, 13), order(u"X2"_s, at(3, 20, 13)));
    EXPECT_TRUE(reads.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !reads.isEmpty(); }, 10000));
    waitIdle();
    EXPECT_EQ(reads, QList<int>{0});
    EXPECT_EQ(screen->loadedOrders().size(), 4);
}

TEST(OrderCardInfoTest, ChipsLabelsAndTimes)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
    OrderRecord r;
    r.id = u"ORD-1"_s;
    r.time = QDateTime(QDate(2026, 3, 10), QTime(0, 15));
    r.orderType = OrderType::dineIn;
    r.isDineIn = true;
    r.discountAmount = 50;
    r.discountPercent = 10;
    r.gstPercent = 5;
    r.gstEnabled = true;
    r.originalSubtotal = 1000;
    r.originalGst = 50;
    r.serviceChargePercent = 10;
    TableModel t4;
    t4.tableNumber = 4;
    t4.groupOrderId = u"ORD-1"_s;
    TableModel t5;
    t5.tableNumber = 5;
    t5.activeOrderId = u"ORD-1"_s;
    TableModel t6;
    t6.tableNumber = 6;

    OrderCardInfo info = OrderCardInfo::of(r, 3, {t4, t5, t6}, now);
    EXPECT_EQ(info.chipTexts(),
              (QStringList{u"Tables 4, 5"_s, u"GST 5%"_s, u"SC 10%"_s, u"₹50 off"_s}));
    EXPECT_EQ(info.when, u"Today, 12:15 AM"_s);
    EXPECT_EQ(info.customer, u"Guest"_s);
    // 1000 - 50 = 950, service 95, tax on 1045 at 5 % = 52.25: a bill that was not rounded.
    EXPECT_EQ(info.amount, u"₹1097.25"_s);
    r.roundOff = -0.25; // the bill was rounded: the card shows what it collected
    EXPECT_EQ(OrderCardInfo::of(r, 3, {t4, t5, t6}, now).amount, u"₹1097.00"_s);
    r.roundOff = 0;

    r.orderType = OrderType::roomService;
    r.discountAmount = 0;
    r.serviceChargePercent = 0;
    r.gstPercent = 0;
    r.time = QDateTime(QDate(2026, 3, 9), QTime(12, 0));
    info = OrderCardInfo::of(r, 1, {}, now);
    EXPECT_EQ(info.chipTexts(), QStringList{u"10% off"_s});
    EXPECT_EQ(info.when, u"Yesterday, 12:00 PM"_s);

    r.orderType.reset();
    r.isDineIn = true;
    r.discountPercent = 0;
    EXPECT_EQ(OrderCardInfo::of(r, 1, {}, now).chipTexts(), QStringList{u"Dining"_s});
    r.tableNo = u"7"_s;
    EXPECT_EQ(OrderCardInfo::of(r, 1, {t6}, now).chipTexts(), QStringList{u"Table 7"_s});
    r.isDineIn = false;
    r.refunds = {RefundEntry{}};
    r.refunds[0].amount = 10;
    r.finalTotal = 10;
    EXPECT_EQ(OrderCardInfo::of(r, 1, {}, now).chipTexts(),
              (QStringList{u"Refunded"_s, u"Takeaway"_s}));
}

// The card's spoken name had an empty field ("PAID …, ₹570.00, , Today") for a bill saved with
// an empty customer name, and its refund chip was red while the bill's sheet showed it amber.
TEST_F(OrdersHistoryScreenTest, ACardSaysEveryFieldAndShowsARefundAsItsSheetDoes)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
    OrderRecord r;
    r.id = u"ORD-260310-7E3D9F-007"_s;
    r.time = QDateTime(QDate(2026, 3, 10), QTime(13, 5));
    r.customerName = QString();
    r.originalSubtotal = 570;
    r.finalTotal = 570;
    EXPECT_EQ(OrderCardInfo::of(r, 1, {}, now).customer, u"Guest"_s);
    OrderCardModel model;
    model.now = [now] { return now; };
    model.setOrders({r});
    const QString spoken = model.data(model.index(0), Qt::AccessibleTextRole).toString();
    EXPECT_FALSE(spoken.contains(u", ,"_s)) << spoken.toStdString();
    EXPECT_TRUE(spoken.startsWith(u"PAID ORD-260310-7E3D9F-007, ₹570.00, Guest, "_s))
        << spoken.toStdString();

    EXPECT_EQ(OrderCardInfo::chipColor(OrderCardInfo::ChipKind::refund),
              AppThemeContext::semanticColors().warning);
}
