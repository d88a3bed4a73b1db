#include "qr_order_fixture.h"

#include "features/qr_order/qr_order_server.h"
#include "support/test_data.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The customer ordering page run by node against the real server: data/order_page_driver.js
// fetches "/order", builds the page's markup into a small document model that refuses markup
// writes, runs the page's own script on it and taps through it, every request reaching the
// server below.
class QrOrderPageTest : public QrOrderFixture
{
protected:
    void SetUp() override
    {
        QrOrderFixture::SetUp();
        node = QStandardPaths::findExecutable(u"node"_s);
        if (node.isEmpty())
            GTEST_SKIP() << "node is not installed";
        restaurantName = u"Spice & <Route>"_s;
        server = std::make_unique<QrOrderServer>(*shared, *tables, *repository, &alerts);
        server->start(0, QHostAddress::LocalHost);
        addTable(7);
        token7 = tables->getOrCreateQrToken(7);

        // Categories in the order of their first product.
        save(u"tea"_s, u"Tea"_s, 20, u"Drinks"_s);
        Product thali = save(u"thali"_s, u"Thali"_s, 100, u"Mains"_s);
        thali.hasVariants = true;
        thali.variants = {variant(u"v1"_s, u"Full"_s, 120), variant(u"v2"_s, u"Half"_s, 90)};
        products->save(thali);
        Product dosa = save(u"dosa"_s, u"Dosa"_s, 60, u"Mains"_s);
        dosa.hasAddOns = true;
        ProductAddOn cheese(u"Cheese"_s, 15);
        cheese.id = u"a1"_s;
        dosa.addOns = {cheese};
        products->save(dosa);
        Product hostile = save(u"chai"_s, u"<img src=x onerror=\"alert(1)\">Chai"_s, 10,
                               u"<i>Specials</i>"_s);
        hostile.description = u"</script><b>bold</b>"_s;
        hostile.foodType = FoodType::nonVeg;
        products->save(hostile);
    }
    void TearDown() override
    {
        server.reset();
        QrOrderFixture::TearDown();
    }

    Product save(const QString &id, const QString &name, double price, const QString &category)
    {
        Product product(name, price, category, u"Food"_s, FoodType::veg);
        product.id = id;
        products->save(product);
        return product;
    }
    static ProductVariant variant(const QString &id, const QString &name, double price)
    {
        ProductVariant v(name, price);
        v.id = id;
        return v;
    }

    void setStatus(OrderStatus status)
    {
        const RestaurantOrder order = *repository->getById(*tables->getTable(7)->activeOrderId);
        repository->save(order.copyWith({.status = status}));
    }

    // Runs one scenario of the driver; the counter's side answers its prompts. Returns its output.
    QString drive(const QString &scenario, const QString &query, int *exitCode)
    {
        QProcess process;
        process.setProgram(node);
        process.setArguments({testDataPath(u"order_page_driver.js"_s),
                              u"http://127.0.0.1:%1"_s.arg(server->port()), scenario, query,
                              restaurantName});
        process.setProcessChannelMode(QProcess::MergedChannels);
        QString output;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine());
                output += line;
                if (line.trimmed() == u"PLACED"_s) { // the kitchen starts on it
                    setStatus(OrderStatus::preparing);
                    process.write("\n");
                } else if (line.trimmed() == u"SERVE"_s) {
                    setStatus(OrderStatus::served);
                    process.write("\n");
                }
            }
        });
        process.start();
        QDeadlineTimer deadline(60000); // a safety net only
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        output += QString::fromUtf8(process.readAll());
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return output;
    }

    QString link(const QString &table, const QString &token) const
    {
        QString query = u"?"_s;
        if (!table.isNull())
            query += u"table="_s + table + u"&"_s;
        return query + u"t="_s + QString::fromLatin1(QUrl::toPercentEncoding(token));
    }

    QString node;
    std::unique_ptr<QrOrderServer> server;
    QString token7;
};

} // namespace

TEST_F(QrOrderPageTest, ACustomerOrdersFollowsTheStatusAndCallsAWaiter)
{
    int exitCode = 0;
    const QString output = drive(u"fullOrder"_s, link(u"7"_s, token7), &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();

    // The order the page built is on the table's running order, line by line.
    const std::optional<TableModel> table = tables->getTable(7);
    ASSERT_TRUE(table && table->activeOrderId);
    const RestaurantOrder order = *repository->getById(*table->activeOrderId);
    ASSERT_EQ(order.items.size(), 3);
    EXPECT_EQ(order.items[0].product.id, u"tea"_s);
    EXPECT_EQ(order.items[0].qty, 2);
    EXPECT_EQ(order.items[1].product.id, u"thali"_s);
    EXPECT_EQ(order.items[1].variant->id, u"v2"_s);
    EXPECT_EQ(order.items[2].product.id, u"dosa"_s);
    ASSERT_EQ(order.items[2].addOns.size(), 1);
    EXPECT_EQ(order.items[2].addOns[0].id, u"a1"_s);
    EXPECT_EQ(alerts.calls, (QStringList{u"order %1 table 7 units 4"_s.arg(order.orderId),
                                         u"waiter table 7"_s}));
}

TEST_F(QrOrderPageTest, NothingIsSentWithoutATableOrAValidLinkOrAMenu)
{
    const struct
    {
        const char *scenario;
        QString query;
    } cases[] = {
        {"noTable", link(QString(), token7)},
        {"refused", link(u"7"_s, u"not-the-token"_s)},
        {"noMenu", link(u"7"_s, token7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        int exitCode = 0;
        const QString output = drive(QString::fromLatin1(c.scenario), c.query, &exitCode);
        EXPECT_EQ(exitCode, 0) << output.toStdString();
    }
    EXPECT_TRUE(repository->getActiveOrders().isEmpty());
    EXPECT_TRUE(alerts.calls.isEmpty());
}

// The page's own request: one request id per tap, kept when the page sends it again after a lost
// answer. The lost answer's order is placed once, and a second tap for the same dish is placed.
TEST_F(QrOrderPageTest, AnOrderSentAgainAfterALostAnswerIsPlacedOnce)
{
    int exitCode = 0;
    const QString output = drive(u"lostAnswer"_s, link(u"7"_s, token7), &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();

    const std::optional<TableModel> table = tables->getTable(7);
    ASSERT_TRUE(table && table->activeOrderId);
    const RestaurantOrder order = *repository->getById(*table->activeOrderId);
    int teas = 0;
    for (const CartItem &line : order.items)
        teas += line.product.id == u"tea"_s ? line.qty : 0;
    EXPECT_EQ(teas, 2); // one per tap
    EXPECT_EQ(alerts.calls.size(), 2);
}
