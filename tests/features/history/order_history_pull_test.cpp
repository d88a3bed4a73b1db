#include "features/history/order_history_pull.h"

#include "core/sync/sync_guard.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_repository.h"
#include "features/tables/order_repository.h"
#include "history_fixture.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/log_capture.h"

using namespace Qt::StringLiterals;

namespace {

// The history stores and the loopback cloud account serving `count` closed orders of March.
class OrderHistoryPullTest : public HistoryFixture
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        ApiClient::setCloudApiRoot(server.apiRoot());
        repository = std::make_unique<VendorDataRepository>(ApiClient::client());
    }
    void TearDown() override
    {
        repository.reset();
        ApiClient::setCloudApiRoot({});
        HistoryFixture::TearDown();
    }
    void serve(int count)
    {
        QJsonArray orders;
        for (int n = 0; n < count; ++n)
            orders.append(QJsonObject{
                {u"orderId"_s, u"CL-%1"_s.arg(n, 5, 10, QChar(u'0'))},
                {u"createdAt"_s, IsoTime::format(at(3, 1 + n % 28, 12, n % 60))},
                {u"status"_s, u"paid"_s},
                {u"finalTotal"_s, 100.0},
            });
        server.setHistory(u"/vendor-data/orders/history"_s, u"orders"_s, orders);
    }
    // With `orders`, the running orders held beside the history.
    OrderHistoryPull puller(OrderRepository *orders = nullptr)
    {
        return OrderHistoryPull(
            [this](QDateTime from, QDateTime to, int page) {
                return repository->fetchOrderHistory(from, to, page);
            },
            history.get(), orders);
    }
    QStringList pagesAsked()
    {
        QStringList pages;
        for (const auto &r : server.requestsTo(u"/vendor-data/orders/history"_s))
            pages << r.query.queryItemValue(u"page"_s);
        return pages;
    }

    LoopbackCloudServer server;
    std::unique_ptr<VendorDataRepository> repository;
};

} // namespace

TEST_F(OrderHistoryPullTest, ReadsEveryPageOfThePeriodUntilAShortOne)
{
    struct Case
    {
        int served;
        QStringList pages;
    };
    const Case cases[] = {
        {450, {u"0"_s, u"1"_s, u"2"_s}},
        {400, {u"0"_s, u"1"_s, u"2"_s}}, // the last full page is followed by an empty read
        {5, {u"0"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.served);
        serve(c.served);
        server.clearRequests();
        const int received = syncWait(puller().pull(at(3, 1, 0), at(3, 31, 23)));
        EXPECT_EQ(received, c.served);
        EXPECT_EQ(pagesAsked(), c.pages);
        EXPECT_EQ(server.requestsTo(u"/vendor-data/orders/history"_s)
                      .first()
                      .query.queryItemValue(u"from"_s),
                  u"2026-03-01T00:00:00.000"_s);
    }
    EXPECT_EQ(history->fetchOrders(std::nullopt, 0, 1000, std::nullopt).size(), 450);
}

// An empty bill let go on a till is at the account as its cancelled copy; History listed it as a
// cancelled ₹0 order nobody made. A cancelled bill with lines is a bill and is filed.
TEST_F(OrderHistoryPullTest, AnEmptyBillLetGoIsNotFiledAsACancelledOrder)
{
    const QJsonObject line{
        {u"product"_s, QJsonObject{{u"id"_s, u"p1"_s}, {u"name"_s, u"Tea"_s}, {u"price"_s, 20}}},
        {u"qty"_s, 1}};
    const auto closed = [this](const QString &id, const QString &status, QJsonArray items,
                               QJsonArray payments = {}) {
        return QJsonObject{{u"orderId"_s, id},
                           {u"createdAt"_s, IsoTime::format(at(3, 2, 12, 0))},
                           {u"status"_s, status},
                           {u"items"_s, items},
                           {u"paymentEntries"_s, payments}};
    };
    const QJsonArray paidInCash{QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, 20}}};
    server.setHistory(u"/vendor-data/orders/history"_s, u"orders"_s,
                      QJsonArray{closed(u"LET-GO"_s, u"cancelled"_s, {}),
                                 closed(u"CANCELLED-BILL"_s, u"cancelled"_s, {line}),
                                 closed(u"PAID"_s, u"paid"_s, {line}, paidInCash)});
    EXPECT_EQ(syncWait(puller().pull(at(3, 1, 0), at(3, 31, 23))), 3);
    QStringList filed;
    for (const OrderRecord &r : history->fetchOrders(std::nullopt, 0, 100, std::nullopt, true))
        filed << r.id;
    filed.sort();
    EXPECT_EQ(filed, (QStringList{u"CANCELLED-BILL"_s, u"PAID"_s}));
}

TEST_F(OrderHistoryPullTest, StopsAfterTwentyFivePagesAndReportsAFailedPage)
{
    // An account that always answers a full page (of maps the store skips).
    int reads = 0;
    OrderHistoryPull endless(
        [&reads](QDateTime, QDateTime, int) -> QCoro::Task<QList<QJsonObject>> {
            ++reads;
            co_return QList<QJsonObject>(OrderHistoryPull::PageSize, QJsonObject{});
        },
        history.get());
    EXPECT_EQ(syncWait(endless.pull(at(3, 1, 0), at(3, 31, 23))),
              OrderHistoryPull::PageSize * OrderHistoryPull::MaxPages);
    EXPECT_EQ(reads, OrderHistoryPull::MaxPages);

    serve(3);
    server.setMode(LoopbackCloudServer::Mode::serverError);
    EXPECT_THROW(syncWait(puller().pull(at(3, 1, 0), at(3, 31, 23))), std::exception);
}

// A paid copy is filed by the rule by which it would close the bill that still runs here: its
// payments must cover the least the bill comes to on this till. A paid copy with no lines, no
// units and no payment was refused on the table but filed as ₹165 of revenue with no tender
// while the bill still ran.
TEST_F(OrderHistoryPullTest, APaidCopyThatDoesNotCoverTheBillHereIsNotFiled)
{
    OrderRepository orders(box(OrderRepository::BoxName), box(OrderRepository::TombstonesBoxName),
                           nullptr, nullptr);
    Product teaProduct(u"Tea"_s, 55, u"Drinks"_s, u"Food"_s, FoodType::veg);
    teaProduct.id = u"p-tea"_s;
    const auto teas = [&](int qty) {
        CartItem line;
        line.product = teaProduct;
        line.qty = qty;
        return QList<CartItem>{line};
    };
    const QDateTime opened = at(3, 2, 12, 0);
    // Here: three teas (₹165), two put on by the till that settled, one by this till since.
    const LineUnits twoOfB = LineUnits{}.noted(teas(2), u"till-b"_s);
    const LineUnits threeHere = twoOfB.noted(teas(3), u"till-a"_s);
    const auto running = [&](const QString &id) {
        return RestaurantOrder::create(id, OrderContext::dineIn(u"4"_s), opened)
            .copyWith({.items = teas(3), .updatedAt = opened.toUTC(), .lineUnits = threeHere});
    };
    const auto paidCopy = [&](const QString &id, int qty, const LineUnits &units, double paid) {
        QList<PaymentEntry> payments;
        if (paid > 0)
            payments << PaymentEntry{PaymentMethod::cash, paid};
        QJsonObject map = RestaurantOrder::create(id, OrderContext::dineIn(u"4"_s), opened)
                              .copyWith({.items = qty > 0 ? teas(qty) : QList<CartItem>{},
                                         .status = OrderStatus::paid,
                                         .finalTotal = 165.0,
                                         .paymentEntries = payments,
                                         .billedAt = opened.addSecs(1800),
                                         .updatedAt = opened.addSecs(1800).toUTC(),
                                         .lineUnits = units})
                              .toMap();
        map.insert(u"lineUnits"_s, units.toMap());
        map.insert(u"financialSummary"_s, QJsonObject{{u"finalTotal"_s, 165.0}});
        return map;
    };

    struct Case
    {
        const char *name;
        bool runsHere;
        int paidQty;
        LineUnits paidUnits;
        double paid;
        bool filed;
    };
    const Case cases[] = {
        {"no lines, no units, no payment, the bill runs here", true, 0, {}, 0, false},
        {"no units, the whole bill here paid", true, 0, {}, 165, true},
        {"its two teas paid; the tea it never saw is no part of it", true, 2, twoOfB, 110, true},
        {"less than its own lines paid", false, 2, twoOfB, 55, false},
        {"no lines, no payment, nothing runs here", false, 0, {}, 0, true},
        // An older build's paid copy carries no tenders: a past day keeps its revenue.
        {"its lines and no tenders, nothing runs here", false, 2, twoOfB, 0, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = u"ORD-PAID-%1"_s.arg(++n);
        if (c.runsHere)
            SyncGuard::runAsRemote([&] { orders.save(running(id)); });
        server.setHistory(u"/vendor-data/orders/history"_s, u"orders"_s,
                          QJsonArray{paidCopy(id, c.paidQty, c.paidUnits, c.paid)});
        LogCapture log;
        EXPECT_EQ(syncWait(puller(&orders).pull(at(3, 1, 0), at(3, 31, 23))), 1);
        EXPECT_EQ(history->getOrderById(id).has_value(), c.filed);
        EXPECT_EQ(log.matching(id).isEmpty(), c.filed) << log.lines().join(u'\n').toStdString();
    }

    // Left out until a copy that covers the bill comes.
    server.setHistory(u"/vendor-data/orders/history"_s, u"orders"_s,
                      QJsonArray{paidCopy(u"ORD-PAID-1"_s, 3, threeHere, 165)});
    syncWait(puller(&orders).pull(at(3, 1, 0), at(3, 31, 23)));
    ASSERT_TRUE(history->getOrderById(u"ORD-PAID-1"_s).has_value());
    EXPECT_TRUE(history->getOrderById(u"ORD-PAID-1"_s)->isPaid());
}
