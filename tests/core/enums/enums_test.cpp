/*
 * Pins the words, positions and fallbacks through which stored enum values are read back, so a
 * renamed or reordered enumerator covered here fails a check instead of misreading saved data.
 * JSON text is parsed into a JsonDocument, and its root view goes to Enums::fromJson, which
 * matches by name, or to Enums::fromJsonIndex, which matches by position; the result is compared
 * as a plain index. One test walks the full OrderStatus list, one runs a table of good and bad
 * stored values, and the last checks names, lookups and display labels without JSON.
 */
#include "core/enums/enums.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Takes raw JSON rather than a string to wrap, so a row can hold a number or null as well as a
// quoted word.
JsonDocument value(const char *json)
{
    return JsonDocument::parse(json);
}

} // namespace

TEST(Enums, OrderStatusWordsReadBack)
{
    // Listed by position: the loop expects all[i] to have index i, so open must be 0 and cancelled
    // 8. Moving an entry here without moving the enumerator fails the test.
    const OrderStatus all[] = {
        OrderStatus::open,       OrderStatus::billed, OrderStatus::preparing,
        OrderStatus::ready,      OrderStatus::served, OrderStatus::completed,
        OrderStatus::dispatched, OrderStatus::paid,   OrderStatus::cancelled};
    // Runs parallel to the list above, so both must be edited together.
    const char *words[] = {"open",      "billed",     "preparing", "ready",    "served",
                           "completed", "dispatched", "paid",      "cancelled"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(words[i]);
        EXPECT_EQ(statusWord(all[i]), QString::fromLatin1(words[i]));
        EXPECT_EQ(Enums::index(all[i]), i);
        // Writes the word as a JSON string value and reads it back, so writer and reader are
        // checked against each other as well as against the fixed word.
        const JsonDocument doc = JsonDocument::fromValue(QJsonValue(statusWord(all[i])));
        EXPECT_EQ(Enums::fromJson<OrderStatus>(doc.root()), all[i]);
    }
    // Guards the two hand-written lists: a tenth status would pass through the loop unnoticed, but
    // the count would then be 10.
    EXPECT_EQ(Enums::count<OrderStatus>(), 9);
}

TEST(Enums, UnmatchedStoredValuesReadAsTheFixedDefault)
{
    // Each row reads `json` by name with the enumeration's own fallback.
    const auto readOrderStatus = [](JsonView v) {
        // Returning the index gives readers of different enumerations the same int result, which
        // lets them share one column in the table below.
        return Enums::index(Enums::fromJson<OrderStatus>(v));
    };
    const auto readOrderType = [](JsonView v) {
        return Enums::index(Enums::fromJson<OrderType>(v));
    };
    const auto readTable = [](JsonView v) { return Enums::index(Enums::fromJson<TableStatus>(v)); };
    const auto readPayment = [](JsonView v) {
        return Enums::index(Enums::fromJson<PaymentMethod>(v));
    };
    const auto readStock = [](JsonView v) {
        return Enums::index(Enums::fromJson<StockChangeReason>(v));
    };
    const auto readDiscount = [](JsonView v) {
        return Enums::index(Enums::fromJson<DiscountType>(v));
    };
    const auto readFood = [](JsonView v) { return Enums::index(Enums::fromJson<FoodType>(v)); };
    const auto readPrinter = [](JsonView v) {
        return Enums::index(Enums::fromJson<PrinterType>(v));
    };
    const auto readRoleByName = [](JsonView v) {
        return Enums::index(Enums::fromJson<StaffRole>(v));
    };
    const auto readChannelByName = [](JsonView v) {
        return Enums::index(Enums::fromJson<NotificationChannel>(v));
    };
    // StaffRole and NotificationChannel are read both by name and by position; the fallback is the
    // same either way, manager for the role and sms for the channel.
    const auto readRoleByPosition = [](JsonView v) {
        return Enums::index(Enums::fromJsonIndex<StaffRole>(v));
    };
    const auto readChannelByPosition = [](JsonView v) {
        return Enums::index(Enums::fromJsonIndex<NotificationChannel>(v));
    };
    // The theme fallback is light, although position 0 is system: an absent value must not be
    // treated as a stored 0.
    const auto readTheme = [](JsonView v) {
        return Enums::index(Enums::fromJsonIndex<AppThemeMode>(v));
    };

    struct Row
    {
        const char *name;
        std::function<int(JsonView)> read;
        const char *json;
        int expected;
    };
    // Bad input covers an unknown word, wrong case, null, the wrong JSON type and a position out
    // of range. By position only a whole number in range counts: 3 gives kitchenStaff, while 7,
    // -1, 2.0 and the text "2" give manager.
    const Row rows[] = {
        {"status dispatched", readOrderStatus, R"("dispatched")",
         Enums::index(OrderStatus::dispatched)},
        {"status unknown word", readOrderStatus, R"("archived")", Enums::index(OrderStatus::open)},
        {"status wrong case", readOrderStatus, R"("Paid")", Enums::index(OrderStatus::open)},
        {"status absent", readOrderStatus, "null", Enums::index(OrderStatus::open)},
        {"order type delivery", readOrderType, R"("delivery")", Enums::index(OrderType::delivery)},
        {"order type unknown", readOrderType, R"("takeaway")", Enums::index(OrderType::dineIn)},
        {"table reserved", readTable, R"("reserved")", Enums::index(TableStatus::reserved)},
        {"table not text", readTable, "2", Enums::index(TableStatus::available)},
        {"payment bankTransfer", readPayment, R"("bankTransfer")",
         Enums::index(PaymentMethod::bankTransfer)},
        {"payment unknown", readPayment, R"("cheque")", Enums::index(PaymentMethod::cash)},
        {"stock voidReversal", readStock, R"("voidReversal")",
         Enums::index(StockChangeReason::voidReversal)},
        {"stock unknown", readStock, R"("theft")", Enums::index(StockChangeReason::manualEdit)},
        {"discount unknown", readDiscount, R"("flat")", Enums::index(DiscountType::percentage)},
        {"food nonVeg", readFood, R"("nonVeg")", Enums::index(FoodType::nonVeg)},
        {"printer unknown", readPrinter, R"("usb")", Enums::index(PrinterType::serial)},
        {"role by name waiter", readRoleByName, R"("waiter")", Enums::index(StaffRole::waiter)},
        {"role by name unknown", readRoleByName, R"("chef")", Enums::index(StaffRole::manager)},
        {"channel by name whatsapp", readChannelByName, R"("whatsapp")",
         Enums::index(NotificationChannel::whatsapp)},
        {"channel by name unknown", readChannelByName, R"("email")",
         Enums::index(NotificationChannel::sms)},
        {"role stored as 3", readRoleByPosition, "3", Enums::index(StaffRole::kitchenStaff)},
        {"role stored as 7", readRoleByPosition, "7", Enums::index(StaffRole::manager)},
        {"role stored as -1", readRoleByPosition, "-1", Enums::index(StaffRole::manager)},
        {"role stored as 2.0", readRoleByPosition, "2.0", Enums::index(StaffRole::manager)},
        {"role stored as text", readRoleByPosition, R"("2")", Enums::index(StaffRole::manager)},
        {"channel stored as 1", readChannelByPosition, "1",
         Enums::index(NotificationChannel::whatsapp)},
        {"channel stored as 2", readChannelByPosition, "2", Enums::index(NotificationChannel::sms)},
        {"theme stored as 2", readTheme, "2", Enums::index(AppThemeMode::dark)},
        {"theme stored as 0", readTheme, "0", Enums::index(AppThemeMode::system)},
        {"theme absent", readTheme, "null", Enums::index(AppThemeMode::light)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The document stays in a local variable so that it outlives the view handed to the
        // reader.
        const JsonDocument doc = value(row.json);
        EXPECT_EQ(row.read(doc.root()), row.expected);
    }
    // A missing entry reads like null.
    EXPECT_EQ(Enums::fromJson<OrderStatus>(JsonView()), OrderStatus::open);
}

TEST(Enums, NamesTextFormsAndLabels)
{
    EXPECT_EQ(Enums::name(OrderType::roomService), u"roomService"_s);
    EXPECT_EQ(Enums::text(OrderType::dineIn), u"OrderType.dineIn"_s);
    EXPECT_EQ(Enums::text(PrinterType::network), u"PrinterType.network"_s);
    EXPECT_EQ(Enums::text(ReceiptType::kotAndCustomer), u"ReceiptType.kotAndCustomer"_s);
    // The bare numbers from here on are the positions themselves, so inserting an enumerator ahead
    // of one of these shifts it and fails the check.
    EXPECT_EQ(Enums::index(ReceiptType::kotCustomerAndTax), 5);
    EXPECT_EQ(Enums::index(ToastType::warning), 3);
    EXPECT_EQ(Enums::index(MessageBoxResult::cancel), 3);
    EXPECT_EQ(Enums::index(RefreshOutcome::noToken), 2);
    EXPECT_EQ(Enums::fromName<BillingSource>(u"activeOrders"), BillingSource::activeOrders);
    EXPECT_EQ(Enums::fromName<BackupAction>(u"signOut"), BackupAction::signOut);
    // Names match by exact case, and a lookup without a default answers with an empty optional
    // instead of a fallback.
    EXPECT_FALSE(Enums::fromName<BackupAction>(u"SignOut").has_value());
    EXPECT_EQ(Enums::fromName<MessageBoxButtons>(u"nothing", MessageBoxButtons::yesNo),
              MessageBoxButtons::yesNo);
    EXPECT_EQ(Enums::fromIndex<AuthStatus>(1), AuthStatus::loggedIn);
    // Position 3 lies outside AuthStatus, so the lookup is empty too.
    EXPECT_FALSE(Enums::fromIndex<AuthStatus>(3).has_value());

    // Labels are display text and not the stored names: kitchenStaff reads as two words, and upi
    // is in capitals.
    EXPECT_EQ(staffRoleLabel(StaffRole::kitchenStaff), u"Kitchen Staff"_s);
    EXPECT_EQ(staffRoleLabel(StaffRole::manager), u"Manager"_s);
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::bankTransfer), u"Bank Transfer"_s);
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::upi), u"UPI"_s);
}
