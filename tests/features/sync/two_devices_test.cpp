// Two devices of one cloud account, each a process of its own over its own data and support
// folders, signed in to the local cloud, which runs as the kavrel-cloud-dev program: what one
// device does at a table shows on the other over the sync socket, and a product saved on one
// while the cloud is down reaches the other by its first refresh once the cloud is back.
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

TEST(TwoDevices, SeeEachOthersChangesThroughTheLocalCloud)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    Till &a = shop.a;
    Till &b = shop.b;

    // A opens table 5 and adds a line: B shows it.
    const QByteArray opened = a.ask("open 5 p-tea");
    ASSERT_TRUE(opened.startsWith("ok ")) << opened.toStdString();
    const QString orderId = QString::fromUtf8(opened.mid(3));
    EXPECT_TRUE(b.waitFor(
        [&](const QJsonObject &s) {
            const Copy copy = tillCopy(s);
            return copy.tableRuns(5, orderId) && copy.orders.value(orderId) == u"p-tea*1"_s;
        },
        60000))
        << b.report();

    // B adds a line: A shows it.
    ASSERT_EQ(b.ask("add 5 p-naan").toStdString(), "ok") << b.report();
    EXPECT_TRUE(a.waitFor(
        [&](const QJsonObject &s) {
            return tillCopy(s).orders.value(orderId) == u"p-tea*1 p-naan*1"_s;
        },
        60000))
        << a.report();

    // B cancels: A shows table 5 free and the order gone.
    ASSERT_EQ(b.ask("cancel 5").toStdString(), "ok " + orderId.toStdString()) << b.report();
    EXPECT_TRUE(a.waitFor(
        [&](const QJsonObject &s) {
            const Copy copy = tillCopy(s);
            return copy.tableFree(5) && !copy.orders.contains(orderId);
        },
        60000))
        << a.report();

    // The cloud goes down; B adds a product meanwhile (nothing can carry it now). Once the
    // cloud is back on the same address, A has it by its next refresh. A refreshes every 2 s
    // from here on, not every 100 s.
    ASSERT_EQ(a.ask("refresh-every 2000").toStdString(), "ok");
    shop.cloud.stop();
    ASSERT_TRUE(Shop::offline(b)) << b.report();
    ASSERT_EQ(b.ask("product p-lassi Sweet_Lassi").toStdString(), "ok");
    ASSERT_TRUE(shop.cloud.restart()) << shop.cloud.log().toStdString();
    EXPECT_TRUE(Shop::drained(b)) << b.report();
    EXPECT_TRUE(a.waitFor(
        [](const QJsonObject &s) { return tillCopy(s).products.contains(u"p-lassi"_s); }, 120000))
        << a.report() << "\n--- the cloud's log ---\n"
        << shop.cloud.log().toStdString();
}
