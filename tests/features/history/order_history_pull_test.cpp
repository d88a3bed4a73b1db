#include "features/history/order_history_pull.h"

#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_repository.h"
#include "history_fixture.h"
#include "local_cloud/loopback_cloud_server.h"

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
    OrderHistoryPull puller()
    {
        return OrderHistoryPull(
            [this](QDateTime from, QDateTime to, int page) {
                return repository->fetchOrderHistory(from, to, page);
            },
            history.get());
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
    const auto closed = [this](const QString &id, const QString &status, QJsonArray items) {
        return QJsonObject{{u"orderId"_s, id},
                           {u"createdAt"_s, IsoTime::format(at(3, 2, 12, 0))},
                           {u"status"_s, status},
                           {u"items"_s, items},
                           {u"paymentEntries"_s, QJsonArray{}}};
    };
    server.setHistory(u"/vendor-data/orders/history"_s, u"orders"_s,
                      QJsonArray{closed(u"LET-GO"_s, u"cancelled"_s, {}),
                                 closed(u"CANCELLED-BILL"_s, u"cancelled"_s, {line}),
                                 closed(u"PAID"_s, u"paid"_s, {line})});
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
