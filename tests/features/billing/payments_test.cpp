/*
 * Pins down how tenders settle a bill, what text a UPI payment link carries, and how payment and
 * refund entries are read from and written to JSON maps. The tests use plain values with no
 * database or screen, and the table-driven ones name each case through SCOPED_TRACE so a failure
 * shows which row broke. Reading is lenient about missing fields but strict about amounts of the
 * wrong type, and both sides of that line are tested.
 */
#include "core/exceptions/app_exception.h"
#include "features/billing/payment_reconciliation.h"
#include "features/printing/upi_payment_link.h"
#include "models/payment_entry.h"
#include "models/refund_entry.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

PaymentEntry cash(double amount)
{
    return {PaymentMethod::cash, amount};
}

} // namespace

TEST(PaymentReconciliation, BalancesWithinOnePaisa)
{
    struct Case
    {
        const char *name;
        QList<PaymentEntry> entries;
        double grandTotal;
        ReconciliationResult expected;
    };
    const Case cases[] = {
        {"exact split", {cash(500), {PaymentMethod::upi, 492.25}}, 992.25, {true, 992.25, 0.0}},
        {"one paisa short",
         {cash(500), {PaymentMethod::upi, 492.25}},
         992.26,
         {true, 992.25, -0.01}},
        {"two paise short",
         {cash(500), {PaymentMethod::upi, 492.25}},
         992.27,
         {false, 992.25, -0.02}},
        {"over", {cash(1000)}, 992, {false, 1000, 8.0}},
        {"nothing paid", {}, 0, {true, 0, 0}},
        {"nothing paid on a bill", {}, 10, {false, 0, -10}},
        // A negative tender never offsets an overpayment: 1100 - 100 must not settle 1000.
        {"negative tender does not count", {cash(1100), cash(-100)}, 1000, {false, 1100, 100}},
        {"negative tender alone", {cash(-992)}, 0, {true, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReconciliationResult r = PaymentReconciliation::reconcile(c.entries, c.grandTotal);
        EXPECT_EQ(r.balanced, c.expected.balanced);
        EXPECT_DOUBLE_EQ(r.paid, c.expected.paid);
        // Plain subtraction would not pass here: 992.26 has no exact binary form, so 992.25 -
        // 992.26 misses -0.01 by far more than the few units in the last place this check allows.
        // The difference has to come back rounded.
        EXPECT_DOUBLE_EQ(r.difference, c.expected.difference);
    }
}

TEST(PaymentReconciliation, NonFiniteTendersNeverBalance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A total of 0 is the telling case: if the NaN tender were skipped as a negative one is, paid
    // would be 0 and the bill would balance.
    EXPECT_FALSE(PaymentReconciliation::reconcile({cash(nan)}, 0).balanced);
    EXPECT_FALSE(PaymentReconciliation::reconcile({cash(inf)}, 100).balanced);
    EXPECT_FALSE(PaymentReconciliation::reconcile({cash(100)}, nan).balanced);
}

TEST(UpiPaymentLink, Build)
{
    struct Case
    {
        const char *name;
        QString note, payee, vpa;
        double amount;
        QString expected;
    };
    // The text is form-encoded: a space becomes +, & becomes %26 and é its two UTF-8 bytes.
    // Amounts carry two decimals, and 0.125, an exact tie in binary, must round up to 0.13 where
    // half-to-even formatting would give 0.12.
    const Case cases[] = {
        {"documented example", u"Order payment"_s, u"My Cafe"_s, u"shop@bank"_s, 250.5,
         u"upi://pay?pa=shop%40bank&pn=My+Cafe&am=250.50&cu=INR&tn=Order+payment"_s},
        {"blank note is left out", u"   "_s, u"Kavrel"_s, u"a@b"_s, 10,
         u"upi://pay?pa=a%40b&pn=Kavrel&am=10.00&cu=INR"_s},
        {"note trimmed, unreserved kept, others encoded", u" Order ORD-261214_a.b~ "_s,
         u"Chai & Café"_s, u"x@y"_s, 0.125,
         u"upi://pay?pa=x%40y&pn=Chai+%26+Caf%C3%A9&am=0.13&cu=INR&tn=Order+ORD-261214_a.b~"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Note, payee and vpa are all QString, so swapped arguments would still compile; only the
        // expected link catches it.
        EXPECT_EQ(UpiPaymentLink::build(c.note, c.payee, c.vpa, c.amount), c.expected);
    }
}

TEST(PaymentEntry, ReadsAndWritesItsMap)
{
    struct Case
    {
        const char *name;
        const char *json;
        PaymentEntry expected;
    };
    // A method that is unknown or not text falls back to cash, and a missing or null amount
    // becomes 0.
    const Case cases[] = {
        {"bank transfer, whole amount",
         R"({"method":"bankTransfer","amount":120})",
         {PaymentMethod::bankTransfer, 120}},
        {"unknown method, no amount", R"({"method":"crypto"})", {PaymentMethod::cash, 0}},
        {"null amount", R"({"method":"upi","amount":null})", {PaymentMethod::upi, 0}},
        {"method not text", R"({"method":3,"amount":2.5})", {PaymentMethod::cash, 2.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JsonDocument doc = JsonDocument::parse(c.json);
        EXPECT_EQ(PaymentEntry::fromMap(doc.root()), c.expected);
    }

    const QJsonObject map = PaymentEntry{PaymentMethod::upi, 99.5}.toMap();
    EXPECT_EQ(map, (QJsonObject{{u"method"_s, u"upi"_s}, {u"amount"_s, 99.5}}));
}

TEST(PaymentEntry, ListFromMap)
{
    // A default view, a JSON null and an empty array all mean no payments, not an error.
    EXPECT_TRUE(PaymentEntry::listFromMap(JsonView()).isEmpty());
    EXPECT_TRUE(PaymentEntry::listFromMap(JsonDocument::parse("null").root()).isEmpty());
    EXPECT_TRUE(PaymentEntry::listFromMap(JsonDocument::parse("[]").root()).isEmpty());

    const QList<PaymentEntry> entries{{PaymentMethod::cash, 500}, {PaymentMethod::card, 492.25}};
    const JsonDocument doc = JsonDocument::fromArray(PaymentEntry::listToMap(entries));
    EXPECT_EQ(PaymentEntry::listFromMap(doc.root()), entries);

    // One wrong shape each: a bare string, an element that is no object, an amount given as text,
    // and an entry outside an array. Each must throw rather than yield a partial or empty list.
    const char *unreadable[] = {R"("cash")", R"([1])", R"([{"method":"cash","amount":"5"}])",
                                R"({"method":"cash"})"};
    for (const char *json : unreadable) {
        SCOPED_TRACE(json);
        const JsonDocument bad = JsonDocument::parse(json);
        EXPECT_THROW((void)PaymentEntry::listFromMap(bad.root()), AppException);
    }
}

TEST(RefundEntry, ReadsLenientlyExceptTheAmount)
{
    // Fixed at 15:00 so that the fallback time cannot be confused with the 10:15 stored in the
    // record below.
    const QDateTime now(QDate(2026, 12, 14), QTime(15, 0));
    const RefundEntry empty = RefundEntry::fromMap(JsonDocument::parse("{}").root(), now);
    EXPECT_EQ(empty.amount, 0);
    EXPECT_EQ(empty.reason, QString());
    EXPECT_EQ(empty.refundedBy, QString());
    EXPECT_EQ(empty.method, PaymentMethod::cash);
    EXPECT_FALSE(empty.itemsDescription.has_value());
    EXPECT_EQ(empty.refundedAt, now);
    EXPECT_FALSE(empty.lines.has_value());

    // Of the five lines values only 2 and 0 survive: the text "3", the negative and the fraction
    // are dropped without an error, and 0 stays because it is a valid position.
    const JsonDocument doc = JsonDocument::parse(
        R"({"amount":120.5,"reason":"Cold food","refundedBy":"Asha","method":"upi",
            "itemsDescription":"2x Tea","refundedAt":"2026-12-14T10:15:00.000",
            "lines":[2,"3",0,-1,1.5]})");
    const RefundEntry refund = RefundEntry::fromMap(doc.root(), now);
    EXPECT_EQ(refund.amount, 120.5);
    EXPECT_EQ(refund.reason, u"Cold food"_s);
    EXPECT_EQ(refund.refundedBy, u"Asha"_s);
    EXPECT_EQ(refund.method, PaymentMethod::upi);
    EXPECT_EQ(refund.itemsDescription, u"2x Tea"_s);
    EXPECT_EQ(refund.refundedAt, QDateTime(QDate(2026, 12, 14), QTime(10, 15)));
    EXPECT_EQ(refund.lines, (QList<int>{2, 0})); // line positions only

    // Its own map reads back whole.
    const JsonDocument again = JsonDocument::fromObject(refund.toMap());
    EXPECT_EQ(RefundEntry::fromMap(again.root(), now), refund);

    // The Z marks UTC, so the time must be converted to local: 15:45 on a machine at UTC+5:30.
    // Comparing in UTC keeps the test independent of the machine's zone, and since equality only
    // compares instants, the time spec is checked separately.
    const JsonDocument zoned = JsonDocument::parse(R"({"refundedAt":"2026-12-14T10:15:00Z"})");
    const RefundEntry fromCloud = RefundEntry::fromMap(zoned.root(), now);
    EXPECT_EQ(fromCloud.refundedAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(fromCloud.refundedAt.toUTC(), QDateTime(QDate(2026, 12, 14), QTime(10, 15), Qt::UTC));

    // A missing amount reads as 0, but one given as text throws.
    const JsonDocument bad = JsonDocument::parse(R"({"amount":"120"})");
    EXPECT_THROW((void)RefundEntry::fromMap(bad.root(), now), AppException);
}
