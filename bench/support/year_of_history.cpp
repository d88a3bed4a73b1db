/*
 * Generates a year of paid bills into month stores and opens the history services over them. The
 * first use of `year()` opens the data folder, seeds it if the list of month stores is empty, and
 * then builds the services. All bills draw from one generator with a fixed seed, so the order of
 * the draws shapes every later bill. Running orders are seeded separately, into the repository the
 * caller passes.
 */
#include "support/year_of_history.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"

#include <QJsonArray>
#include <QMap>

#include <cmath>

using namespace Qt::StringLiterals;

// The index is also the number in the product id and sets the price: dish 3 is prod-3 at 105.
const char *const Dishes[DishCount] = {
    "Paneer Butter Masala", "Dal Makhani",    "Butter Naan",   "Jeera Rice",
    "Veg Biryani",          "Masala Dosa",    "Idli Sambar",   "Filter Coffee",
    "Masala Chai",          "Gulab Jamun",    "Chicken Tikka", "Mutton Rogan Josh",
    "Fresh Lime Soda",      "Tandoori Roti",  "Veg Manchurian", "Hakka Noodles"};

namespace {

// Picked with bounded(5) below, so the bound must change with the list.
const char *const Staff[] = {"Ravi", "Meena", "Asha", "Imran", "Kiran"};
// Cash and upi stand twice, which gives each two chances in six; the bound of 6 below must match
// the length.
const char *const Methods[] = {"cash", "upi", "card", "upi", "cash", "wallet"};

// A year of bills, a month store at a time (one transaction each).
void seedYear()
{
    QRandomGenerator rng(20261214);
    const QDateTime end = seedNow();
    // Both ends count, hence the minus one: 365 days including today.
    const QDate first = end.date().addDays(-(Days - 1));
    Store &metadata = HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName));
    QJsonArray boxes;
    QString currentBox;
    QMap<QString, QByteArray> month;
    // Writes the collected month under `currentBox`, so it has to run before that name moves on.
    // It does nothing before the first month, and it runs once more after the loop for the last
    // one.
    const auto flush = [&] {
        if (currentBox.isEmpty() || month.isEmpty())
            return;
        HiveService::openReadThroughBox(currentBox).putAll(month);
        boxes.append(currentBox);
        month.clear();
    };
    for (QDate day = first; day <= end.date(); day = day.addDays(1)) {
        // Noon stands for the whole day, so all bills of a day go to the same store.
        const QString box = OrderStorageService::boxNameForMonth(QDateTime(day, QTime(12, 0)));
        if (box != currentBox) {
            flush();
            currentBox = box;
        }
        const QDateTime open(day, QTime(StartHour, 0));
        // The step is 43,200,000 ms / 330, about 131 s, and the random part stays under 60 s, so
        // bills keep their order. The last one falls before 22:59. The product is taken in 64 bits
        // because 329 * 43,200,000 does not fit an int.
        for (int n = 0; n < OrdersPerDay; ++n) {
            // Spread over 12 hours from the start hour.
            const QDateTime time = open.addMSecs(qint64(n) * 12 * 3600 * 1000 / OrdersPerDay +
                                                 rng.bounded(60000));
            const QString id = u"ORD-%1-3F2A9C-%2"_s.arg(day.toString(u"yyMMdd"_s))
                                   .arg(n + 1, 3, 10, QChar(u'0'));
            month.insert(id, Store::toJsonText(paidRecord(id, time, rng)));
        }
    }
    flush();
    // Written last, since this list is what marks the year as seeded: a run that stops earlier
    // leaves it empty and the next one seeds again.
    metadata.putValue(QString::fromLatin1(OrderStorageService::OrderBoxesKey), boxes);
}

} // namespace

// Later than the last bill of the day, so none of today's bills lies ahead of the history's clock.
QDateTime seedNow()
{
    return QDateTime(QDate::currentDate(), QTime(23, 30));
}

// Adding, removing or moving a draw from `rng` changes the rest of this bill and all bills after
// it.
QJsonObject paidRecord(const QString &id, const QDateTime &time, QRandomGenerator &rng)
{
    QJsonArray items;
    double subtotal = 0;
    const int lines = 4 + int(rng.bounded(5)); // 4..8, ~6
    for (int l = 0; l < lines; ++l) {
        const int dish = int(rng.bounded(int(std::size(Dishes))));
        const double price = 60 + dish * 15;
        const int qty = 1 + int(rng.bounded(3));
        QJsonArray addons;
        double addOnTotal = 0;
        // Only the first line can carry an add-on, in about one bill of three; its quantity
        // follows the dish's, so 2 portions add 60.
        if (l == 0 && rng.bounded(3) == 0) {
            addons.append(QJsonObject{{u"name"_s, u"Extra Cheese"_s}, {u"unitPrice"_s, 30.0},
                                      {u"quantity"_s, qty}, {u"total"_s, 30.0 * qty}});
            addOnTotal = 30.0 * qty;
        }
        const double lineTotal = price * qty + addOnTotal;
        subtotal += lineTotal;
        items.append(QJsonObject{
            {u"productId"_s, u"prod-%1"_s.arg(dish)},
            {u"productName"_s, QString::fromLatin1(Dishes[dish])},
            {u"variantName"_s, QJsonValue(QJsonValue::Null)},
            {u"quantity"_s, qty},
            {u"basePrice"_s, price},
            {u"variantPrice"_s, QJsonValue(QJsonValue::Null)},
            {u"lineTotal"_s, lineTotal},
            {u"addons"_s, addons},
            {u"specialNotes"_s, l == 1 ? QJsonValue(u"less spicy"_s) : QJsonValue(QJsonValue::Null)},
        });
    }
    // 5% GST rounded to two decimals, then the total is cut down to a whole amount. A subtotal of
    // 345 gives 17.25 GST, 362.25 in total, 362 to pay and a round-off of -0.25.
    const double gst = std::round(subtotal * 5.0) / 100.0;
    const double total = subtotal + gst;
    const double rounded = std::floor(total);
    // 0 to 4 is dine-in, 5 to 7 a quick bill, 8 and 9 a delivery: 50, 30 and 20 percent.
    const int kind = int(rng.bounded(10));
    const QString type = kind < 5 ? u"dineIn"_s : kind < 8 ? u"quickBill"_s : u"delivery"_s;
    QJsonObject context{{u"type"_s, type},
                        {u"attendantName"_s, QString::fromLatin1(Staff[rng.bounded(5)])},
                        {u"customerName"_s, u"Guest %1"_s.arg(rng.bounded(900))},
                        {u"customerPhone"_s, u"98%1"_s.arg(rng.bounded(100000000), 8, 10, QChar(u'0'))}};
    // Only dine-in bills draw a table number, from 1 to 30.
    if (type == u"dineIn")
        context.insert(u"tableNo"_s, QString::number(1 + rng.bounded(30)));
    // Created half an hour before it was paid. There is no discount, so the discounted figures
    // repeat the original ones.
    QJsonObject record{
        {u"orderId"_s, id},
        {u"id"_s, id},
        {u"time"_s, IsoTime::format(time)},
        {u"createdAt"_s, IsoTime::format(time.addSecs(-1800))},
        {u"status"_s, u"paid"_s},
        {u"context"_s, context},
        {u"customerCount"_s, 2},
        {u"items"_s, items},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, subtotal},
                     {u"originalGst"_s, gst},
                     {u"originalTotal"_s, total},
                     {u"discountedSubtotal"_s, subtotal},
                     {u"discountedGst"_s, gst},
                     {u"finalTotal"_s, rounded},
                     {u"roundOff"_s, rounded - total},
                     {u"discountPercent"_s, 0.0},
                     {u"discountAmount"_s, 0.0},
                     {u"discountType"_s, QJsonValue(QJsonValue::Null)},
                     {u"serviceChargePercent"_s, 0.0},
                     {u"serviceChargeAmount"_s, 0.0},
                     {u"paymentEntries"_s,
                      QJsonArray{QJsonObject{{u"method"_s, QString::fromLatin1(Methods[rng.bounded(6)])},
                                             {u"amount"_s, rounded}}}},
                     {u"orderComments"_s, QJsonValue(QJsonValue::Null)}}},
        {u"gstEnabled"_s, true},
        {u"gstPercent"_s, 5.0},
        {u"gstin"_s, u"29ABCDE1234F1Z5"_s},
        {u"voided"_s, false},
        {u"refunds"_s, QJsonArray{}},
    };
    // The refund is drawn only when the bill is not voided, so no bill is both. The refund of 50
    // stays below the smallest possible bill, 252.
    if (rng.bounded(200) == 0) { // about one bill in 200 voided
        record.insert(u"voided"_s, true);
        record.insert(u"voidReason"_s, u"wrong table"_s);
    } else if (rng.bounded(100) == 0) {
        record.insert(u"refunds"_s,
                      QJsonArray{QJsonObject{{u"amount"_s, 50.0}, {u"reason"_s, u"cold"_s},
                                             {u"refundedBy"_s, u"Asha"_s}, {u"method"_s, u"cash"_s},
                                             {u"refundedAt"_s, IsoTime::format(time.addSecs(600))}}});
    }
    return record;
}

QStringList seedRunningOrders(OrderRepository &running, int count)
{
    QStringList ids;
    SyncGuard::runAsRemote([&] {
        for (int i = 0; i < count; ++i) {
            // Order i sits on table i + 1 and began i + 1 minutes ago, so the first is the newest.
            RestaurantOrder order = RestaurantOrder::create(
                u"ORD-RUN-%1"_s.arg(i, 3, 10, QChar(u'0')),
                OrderContext::dineIn(QString::number(i + 1)),
                QDateTime::currentDateTime().addSecs(-60 * (i + 1)));
            for (int l = 0; l < 6; ++l) {
                CartItem item;
                // The same ids and names as in the year's bills, but with prices of their own,
                // from 120 to 170.
                item.product.id = u"prod-%1"_s.arg(l);
                item.product.name = QString::fromLatin1(Dishes[l]);
                item.product.price = 120 + l * 10;
                order.items.append(item);
            }
            // Stamped in the past: a copy from elsewhere stamped ahead of the clock is refused.
            order.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1));
            running.save(order);
            ids.append(order.orderId);
        }
    });
    return ids;
}

// `folder` is the first member, so the stores are open before this body asks for them. A kept
// folder that already lists its month stores is not seeded again.
Year::Year()
{
    Store &metadata =
        HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName));
    if (metadata.value(QString::fromLatin1(OrderStorageService::OrderBoxesKey)).toArray().isEmpty())
        seedYear();
    open();
}

// Can be called again for fresh services over the same stores. The old history goes before the
// summaries it refers to are replaced. The new one keeps pointers to `events` and `push`, so the
// Year must stay where it is.
void Year::open()
{
    running.reset();
    history.reset();
    summaries = std::make_unique<DailySummaryService>(
        HiveService::requireBox(QString::fromLatin1(DailySummaryService::BoxName)));
    history = std::make_unique<OrderStorageService>(
        HiveService::requireBox(QString::fromLatin1(OrderStorageService::MetadataBoxName)),
        *summaries, OrderStorageService::Opener{}, &events, &push);
    history->setClock([] { return seedNow(); });
    running = std::make_unique<OrderRepository>(HiveService::requireBox(u"activeOrdersBox"_s),
                                                HiveService::requireBox(u"orderTombstonesBox"_s));
}

// Built on the first call, so a run that never asks for the year does not pay for seeding it.
Year &year()
{
    static Year y;
    return y;
}
