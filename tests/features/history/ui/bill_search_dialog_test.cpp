#include "history_ui_fixture.h"

#include "features/history/ui/bill_search_dialog.h"
#include "features/tables/order_repository.h"
#include "support/log_capture.h"
#include "support/recording_sync.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// Running orders and closed bills of 1 to 10 May 2026, searched at 12:00 on the 10th.
class BillSearchDialogTest : public HistoryUiFixture
{
protected:
    // The clock is set after the base set-up and before the bills, whose times are counted from
    // it. With GST off, the total of a running bill is simply its item price. The bills are 450
    // and 300 running, then 500 from 9 May, 250.4 from 3 May and 99 from 11 March.
    void SetUp() override
    {
        HistoryUiFixture::SetUp();
        now = QDateTime(QDate(2026, 5, 10), QTime(12, 0));
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName),
                                                       &sync, &sync);
        search = std::make_unique<BillSearchService>(
            *repository, *history, [] { return GstSettings{false, 0.0}; }, [this] { return now; });
        running(u"ORD-260510-K7Q2A1-014"_s, now.addSecs(-600), OrderContext::dineIn(u"5"_s), 450);
        running(u"ORD-260510-K7Q2A1-015"_s, now.addSecs(-300), OrderContext::quickBill(), 300);
        closed(u"ORD-260509-K7Q2A1-001"_s, now.addDays(-1), 500);
        closed(u"ORD-260503-K7Q2A1-002"_s, now.addDays(-7), 250.4, u"Ravi"_s);
        closed(u"ORD-260311-K7Q2A1-003"_s, now.addDays(-60), 99); // beyond the first 30 days
    }
    // The dialog goes first, since it holds a pointer to the search and callbacks that read the
    // repository and the history. The search holds references to both stores, so it goes before
    // the repository. If the dialog is already gone, the QPointer is null and the delete does
    // nothing.
    void TearDown() override
    {
        delete dialog.data();
        search.reset();
        repository.reset();
        HistoryUiFixture::TearDown();
    }

    // Stores an order with a single Thali, so its price is also the bill's total.
    void running(const QString &id, const QDateTime &created, const OrderContext &context, double price)
    {
        RestaurantOrder order = RestaurantOrder::create(id, context, created);
        CartItem item;
        item.product.id = u"p-thali"_s;
        item.product.name = u"Thali"_s;
        item.product.price = price;
        order.items << item;
        repository->save(order);
    }
    // Stores a paid quick bill with one Thali line. The customer's name is added to the context
    // only when given, so a search for it can find just the bills that have one.
    void closed(const QString &id, const QDateTime &time, double total, const QString &customer = {})
    {
        QJsonObject context{{u"type"_s, u"quickBill"_s}};
        if (!customer.isEmpty())
            context.insert(u"customerName"_s, customer);
        history->savePaidOrder(id, time,
                               QJsonObject{{u"orderId"_s, id},
                                           {u"context"_s, context},
                                           {u"items"_s, QJsonArray{QJsonObject{{u"productName"_s, u"Thali"_s},
                                                                               {u"quantity"_s, 1},
                                                                               {u"lineTotal"_s, total}}}},
                                           {u"financialSummary"_s, QJsonObject{{u"finalTotal"_s, total}}}});
    }
    // Builds the dialog with the test's stores and callbacks, shows it and returns once its
    // history is ready. Tests that need other data or another history read must arrange that
    // before calling it.
    ScaledBillSearchDialog *open()
    {
        ScaledBillSearchDialog::Dependencies d;
        d.service = search.get();
        d.readRunning = [this](const QString &id) { return repository->getById(id); };
        d.readClosed = [this](const QString &id) { return history->getOrderById(id); };
        // Takes the order by value, so the coroutine owns its argument and does not depend on the
        // caller's copy.
        d.openRunning = [this](RestaurantOrder o) -> QCoro::Task<> {
            opened << u"billing "_s + o.orderId;
            co_return;
        };
        d.openClosed = [this](OrderRecord r) -> QCoro::Task<> {
            // Adds the void state as it stands in the record handed over, which lets a test tell a
            // fresh record from a cached one.
            opened << u"sheet "_s + r.id + (r.voided ? u" voided"_s : QString());
            co_return;
        };
        d.notify = [this](const QString &m) { opened << m; };
        // Answers at once with nextRange instead of showing a picker; an empty value plays a
        // cancelled one.
        d.pickRange = [this](QWidget *, QDate, QDate, std::optional<std::pair<QDate, QDate>>)
            -> QCoro::Task<std::optional<std::pair<QDate, QDate>>> { co_return nextRange; };
        d.now = [this] { return now; };
        dialog = new ScaledBillSearchDialog(std::move(d), host);
        dialog->show();
        waitReady();
        return dialog;
    }
    // Waits up to two seconds for the history and then lets the dialog settle. The result of the
    // wait is dropped on purpose: after a timeout the test goes on, and its own checks report what
    // is wrong.
    void waitReady()
    {
        (void)QTest::qWaitFor([this] { return dialog->historyReady(); }, 2000);
        settle();
    }
    void type(const QString &text)
    {
        dialog->searchField()->setText(text);
        settle();
    }
    // Uses the accessible names, which hold number, table, amount and status in one text, so a
    // comparison covers the row order and the spoken label together.
    QStringList rowNames() const
    {
        QStringList out;
        for (BillSearchRow *row : dialog->rows())
            out << row->accessibleName();
        return out;
    }

    RecordingSync sync;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<BillSearchService> search;
    QPointer<ScaledBillSearchDialog> dialog;
    QStringList opened;
    std::optional<std::pair<QDate, QDate>> nextRange;
};

} // namespace

// An empty field lists the running orders, newest first. Typing widens the search to closed bills
// of the loaded 30 days, and emptying the field or clearing the filters leads back to the running
// orders.
TEST_F(BillSearchDialogTest, DefaultViewListsRunningOrdersAndTypingSearchesEverything)
{
    open();
    EXPECT_EQ(dialog->summaryText(), u"CURRENTLY OPEN"_s);
    EXPECT_EQ(rowNames(), (QStringList{u"Bill ORD-260510-K7Q2A1-015, ₹300, Open"_s,
                                       u"Bill ORD-260510-K7Q2A1-014, Table 5, ₹450, Open"_s}));
    struct Case
    {
        QString query;
        QString summary;
        int rows;
        QString empty;
    };
    // The first two queries match 450 + 300 + 500 + 250.4 = 1500.4, shown as 1500; the March bill
    // would match as well but is not loaded. Three blanks count as a search that finds nothing,
    // unlike an empty field.
    const QList<Case> cases{
        {u"k7q2a1"_s, u"4 bills · ₹1500 total"_s, 4, {}},
        {u"thali"_s, u"4 bills · ₹1500 total"_s, 4, {}},
        {u"ravi"_s, u"1 bill · ₹250 total"_s, 1, {}},
        {u"zzz"_s, u"0 bills · ₹0 total"_s, 0, u"No bills found"_s},
        {u"   "_s, u"0 bills · ₹0 total"_s, 0, u"No bills found"_s},
    };
    for (const Case &c : cases) {
        type(c.query);
        EXPECT_EQ(dialog->summaryText(), c.summary) << c.query.toStdString();
        EXPECT_EQ(dialog->rows().size(), c.rows) << c.query.toStdString();
        EXPECT_EQ(dialog->emptyTitle(), c.empty) << c.query.toStdString();
    }
    type({});
    // Status and type must both match: two bills are open, and of these only 015 is a quick bill.
    dialog->toggleStatus(BillSearchStatus::open);
    dialog->toggleType(OrderType::quickBill);
    EXPECT_EQ(dialog->summaryText(), u"1 bill · ₹300 total"_s);
    const QStringList cells = dialog->rows().first()->cells();
    EXPECT_EQ(cells, (QStringList{u"ORD-260510-K7Q2A1-015"_s, u"5m ago"_s, u"TAKEAWAY"_s, u"—"_s,
                                  u"1"_s, u"₹300"_s, u"Open"_s}));
    dialog->clearFilters();
    EXPECT_EQ(dialog->summaryText(), u"CURRENTLY OPEN"_s);
}

// With no running orders the default view has nothing to list, so it invites a search instead of
// reporting that no bills were found.
TEST_F(BillSearchDialogTest, NoRunningOrdersShowTheSearchInvitation)
{
    box(OrderRepository::BoxName).clear();
    open();
    EXPECT_EQ(dialog->emptyTitle(), u"Search your bills"_s);
}

TEST_F(BillSearchDialogTest, DatesToggleAndTheCustomRangeKeepsItsLabel)
{
    open();
    // Leaves 450 + 300 + 500 = 1250. The bill of 3 May lies seven days back and falls outside the
    // range.
    syncWait(dialog->selectRange(ScaledBillSearchDialog::DateRangeOption::last7));
    waitReady();
    EXPECT_EQ(dialog->summaryText(), u"3 bills · ₹1250 total"_s);
    // Choosing the active range again switches it off.
    syncWait(dialog->selectRange(ScaledBillSearchDialog::DateRangeOption::last7));
    EXPECT_FALSE(dialog->filtersActive());
    nextRange = std::pair{QDate(2026, 5, 3), QDate(2026, 5, 17)};
    syncWait(dialog->selectRange(ScaledBillSearchDialog::DateRangeOption::custom));
    waitReady();
    EXPECT_EQ(dialog->customLabel(), u"3/5–17/5"_s);
    EXPECT_EQ(dialog->railRow(u"3/5–17/5"_s)->isChecked(), true);
    // Choosing today unticks the custom row, yet the row can still be found under its dates, so
    // the label outlives the choice.
    syncWait(dialog->selectRange(ScaledBillSearchDialog::DateRangeOption::today));
    EXPECT_EQ(dialog->railRow(u"3/5–17/5"_s)->isChecked(), false);
    nextRange.reset(); // cancelling the picker keeps the choice
    syncWait(dialog->selectRange(ScaledBillSearchDialog::DateRangeOption::custom));
    // The range still begins at midnight of 10 May, so the cancelled picker neither cleared today
    // nor brought the old custom range back.
    EXPECT_EQ(dialog->effectiveRange()->start, QDateTime(QDate(2026, 5, 10), QTime(0, 0)));
    // 90 days reads the history again from 90 days back: the March bill appears.
    type(u"003"_s);
    // Nothing matches while today is chosen; the bill numbered 003 dates from March.
    EXPECT_EQ(dialog->rows().size(), 0);
    syncWait(dialog->selectRange(ScaledBillSearchDialog::DateRangeOption::last90));
    waitReady();
    EXPECT_EQ(dialog->summaryText(), u"1 bill · ₹99 total"_s);
}

// A row shows the bill as it was when searched. Opening has to look it up again, first among the
// running orders and then in the history, and each step below makes the row out of date in another
// way.
TEST_F(BillSearchDialogTest, OpeningReadsTheBillAgain)
{
    open();
    search->primeHistory();
    const auto openFirst = [this](const QString &query) {
        type(query);
        // Keeps the result by value, so it does not hang on a row that may be replaced while the
        // bill opens.
        const BillSearchResult result = dialog->rows().first()->result();
        syncWait(dialog->openResult(result));
    };
    openFirst(u"014"_s);
    // Settled meanwhile: no longer running, now in the history.
    const BillSearchResult settled = [&] {
        type(u"015"_s);
        return dialog->rows().first()->result();
    }();
    repository->remove(u"ORD-260510-K7Q2A1-015"_s);
    closed(u"ORD-260510-K7Q2A1-015"_s, now, 300);
    syncWait(dialog->openResult(settled));
    // Voided after the cache was filled.
    history->voidOrder(u"ORD-260509-K7Q2A1-001"_s, u"wrong bill"_s, u"Asha"_s);
    openFirst(u"260509"_s);
    // Gone altogether.
    BillSearchResult gone = settled;
    // This id is in neither store, so a message is all that can follow.
    gone.orderId = u"ORD-260510-K7Q2A1-099"_s;
    syncWait(dialog->openResult(gone));
    EXPECT_EQ(opened, (QStringList{u"billing ORD-260510-K7Q2A1-014"_s,
                                   u"sheet ORD-260510-K7Q2A1-015"_s,
                                   u"sheet ORD-260509-K7Q2A1-001 voided"_s,
                                   u"Bill ORD-260510-K7Q2A1-099 is no longer open"_s}));
}

// Arrow keys move from the field into the rows and back, and Return in the field opens the top row
// without any row being focused.
TEST_F(BillSearchDialogTest, EnterOpensTheFirstRowAndArrowsMoveThroughRows)
{
    open();
    // Qt reports a focus widget only for the active window, so without this the focus checks could
    // not hold.
    QApplication::setActiveWindow(host);
    dialog->searchField()->setFocus();
    QTest::keyClick(dialog->searchField(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog->rows().at(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog->rows().at(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    // The second Up leaves the first row and returns to the search field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), dialog->searchField());
    QTest::keyClick(dialog->searchField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(opened, QStringList{u"billing ORD-260510-K7Q2A1-015"_s});
}

// Holds a history read open, checks the waiting state, then lets the read fail. The dialog must
// leave that state, log the error once and keep the bills it already had.
TEST_F(BillSearchDialogTest, AFailedPrimeIsLoggedAndEndsTheStillSearchingRow)
{
    // Fills the cache with the real read before that is replaced by the failing one, so there are
    // 30 days of bills to keep.
    search->primeHistory();
    // Shared between the test and the stored read function, so the timer lives as long as either
    // may use it.
    std::shared_ptr<QTimer> gate = std::make_shared<QTimer>();
    gate->setSingleShot(true);
    search->setHistoryRead([gate](QDateTime, QDateTime, int) -> QCoro::Task<QList<OrderRecord>> {
        // An hour is far beyond the length of the test, so the read stays suspended until the
        // timer is started again with 0, and then throws.
        gate->start(3600000); // until released
        co_await *gate;
        throw std::runtime_error("store closed");
    });
    open();
    type(u"thali"_s);
    const LogCapture log;
    // Kept in a variable and not waited for, so the checks below run while the read is still held
    // up.
    QCoro::Task<> choosing = dialog->selectRange(ScaledBillSearchDialog::DateRangeOption::last90);
    settle();
    EXPECT_FALSE(dialog->historyReady());
    EXPECT_TRUE(dialog->stillSearchingShown());
    // Restarting the timer with 0 makes it fire on the next pass of the event loop, which resumes
    // the read and leads to the exception.
    gate->start(0);
    (void)QTest::qWaitFor([this] { return dialog->historyReady(); }, 2000);
    settle();
    EXPECT_FALSE(dialog->stillSearchingShown());
    EXPECT_EQ(log.matching(u"Bill search history read failed: store closed"_s).size(), 1);
    // Two running and two closed bills. The March bill stays out although 90 days were chosen,
    // because the wider read never delivered.
    EXPECT_EQ(dialog->rows().size(), 4); // the cache kept its 30 days
}
