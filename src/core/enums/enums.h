#pragma once

// The shared enumerations of the whole system, declared together.
//
// Every enumeration has a name table (`Enums::name`), a text form for log lines
// (`Enums::text`: "OrderType.dineIn") and a fixed fallback: the value a stored text or number
// that matches no value reads as. Stored forms:
//   by name      OrderStatus (its status word), OrderType, PaymentMethod, DiscountType, FoodType,
//                TableStatus, StockChangeReason, PrinterType, ReceiptType; StaffRole and
//                NotificationChannel in the cloud form and the device snapshot
//   by position  AppThemeMode; StaffRole and NotificationChannel in the stored settings record
//   never stored ToastType, AuthStatus, RefreshOutcome, BillingSource, BackupAction,
//                MessageBoxButtons, MessageBoxResult
//
// Reading from a map goes through `Enums::fromJson` (by name) or `Enums::fromJsonIndex` (by
// position), both of which answer the enumeration's fallback for anything unmatched.

#include "core/utils/json_view.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>

enum class OrderStatus
{
    open,
    billed,
    preparing,
    ready,
    served,
    completed,
    dispatched,
    paid,
    cancelled
};
enum class OrderType
{
    dineIn,
    quickBill,
    delivery,
    roomService
};
enum class PaymentMethod
{
    cash,
    upi,
    card,
    wallet,
    bankTransfer,
    due,
    other
};
enum class DiscountType
{
    percentage,
    fixed
};
enum class FoodType
{
    veg,
    egg,
    nonVeg
};
enum class TableStatus
{
    available,
    running,
    print,
    reserved
};
enum class StaffRole
{
    manager,
    cashier,
    waiter,
    kitchenStaff
};
enum class StockChangeReason
{
    sale,
    restock,
    recount,
    voidReversal,
    refundReversal,
    initialStock,
    manualEdit
};
enum class ReceiptType
{
    customer,
    tax,
    kot,
    customerAndTax,
    kotAndCustomer,
    kotCustomerAndTax
};
enum class PrinterType
{
    serial,
    network
};
enum class NotificationChannel
{
    sms,
    whatsapp
};
enum class AppThemeMode
{
    system,
    light,
    dark
};
enum class ToastType
{
    info,
    success,
    error,
    warning
};
enum class AuthStatus
{
    loading,
    loggedIn,
    loggedOut
};
enum class RefreshOutcome
{
    success,
    rejected,
    noToken,
    networkError
};
enum class BillingSource
{
    tables,
    rooms,
    activeOrders,
    search,
    newOrder
};
enum class BackupAction
{
    none,
    backup,
    restore,
    signIn,
    signOut
};
enum class MessageBoxButtons
{
    ok,
    okCancel,
    yesNo
};
enum class MessageBoxResult
{
    ok,
    yes,
    no,
    cancel
};

// Name table and fallback of each enumeration; specialised below for every one of them.
template <typename E> struct EnumTraits;

#define KAVREL_ENUM_TRAITS(E, Fallback, ...)                                                       \
    template <> struct EnumTraits<E>                                                               \
    {                                                                                              \
        static constexpr std::string_view typeName = #E;                                           \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});              \
        static constexpr E fallback = E::Fallback;                                                 \
    }

KAVREL_ENUM_TRAITS(OrderStatus, open, "open", "billed", "preparing", "ready", "served", "completed",
                   "dispatched", "paid", "cancelled");
KAVREL_ENUM_TRAITS(OrderType, dineIn, "dineIn", "quickBill", "delivery", "roomService");
KAVREL_ENUM_TRAITS(PaymentMethod, cash, "cash", "upi", "card", "wallet", "bankTransfer", "due",
                   "other");
KAVREL_ENUM_TRAITS(DiscountType, percentage, "percentage", "fixed");
KAVREL_ENUM_TRAITS(FoodType, veg, "veg", "egg", "nonVeg");
KAVREL_ENUM_TRAITS(TableStatus, available, "available", "running", "print", "reserved");
KAVREL_ENUM_TRAITS(StaffRole, manager, "manager", "cashier", "waiter", "kitchenStaff");
KAVREL_ENUM_TRAITS(StockChangeReason, manualEdit, "sale", "restock", "recount", "voidReversal",
                   "refundReversal", "initialStock", "manualEdit");
KAVREL_ENUM_TRAITS(ReceiptType, customer, "customer", "tax", "kot", "customerAndTax",
                   "kotAndCustomer", "kotCustomerAndTax");
KAVREL_ENUM_TRAITS(PrinterType, serial, "serial", "network");
KAVREL_ENUM_TRAITS(NotificationChannel, sms, "sms", "whatsapp");
// Absent from the settings record reads as light (the record's default), not as position 0.
KAVREL_ENUM_TRAITS(AppThemeMode, light, "system", "light", "dark");
KAVREL_ENUM_TRAITS(ToastType, info, "info", "success", "error", "warning");
KAVREL_ENUM_TRAITS(AuthStatus, loading, "loading", "loggedIn", "loggedOut");
KAVREL_ENUM_TRAITS(RefreshOutcome, networkError, "success", "rejected", "noToken", "networkError");
KAVREL_ENUM_TRAITS(BillingSource, tables, "tables", "rooms", "activeOrders", "search", "newOrder");
KAVREL_ENUM_TRAITS(BackupAction, none, "none", "backup", "restore", "signIn", "signOut");
KAVREL_ENUM_TRAITS(MessageBoxButtons, ok, "ok", "okCancel", "yesNo");
// Closing a message box from its title bar answers cancel.
KAVREL_ENUM_TRAITS(MessageBoxResult, cancel, "ok", "yes", "no", "cancel");

#undef KAVREL_ENUM_TRAITS

namespace Enums {

// Position of the value in declaration order, from 0.
template <typename E> [[nodiscard]] constexpr int index(E value) noexcept
{
    return static_cast<int>(value);
}

template <typename E> [[nodiscard]] constexpr int count() noexcept
{
    return static_cast<int>(EnumTraits<E>::names.size());
}

// The value's name ("dineIn"): its stored and wire form where it is stored by name.
template <typename E> [[nodiscard]] QString name(E value)
{
    const std::string_view n = EnumTraits<E>::names[static_cast<std::size_t>(index(value))];
    return QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size()));
}

// Text form for log lines: "OrderType.dineIn".
template <typename E> [[nodiscard]] QString text(E value)
{
    const std::string_view t = EnumTraits<E>::typeName;
    return QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())) + QLatin1Char('.') +
           name(value);
}

// Exact, case-sensitive match of a name.
template <typename E> [[nodiscard]] std::optional<E> fromName(std::string_view n) noexcept
{
    const auto &names = EnumTraits<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == n)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <typename E> [[nodiscard]] std::optional<E> fromName(QStringView n)
{
    const auto &names = EnumTraits<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (n == QLatin1StringView(names[i].data(), static_cast<qsizetype>(names[i].size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <typename E> [[nodiscard]] E fromName(QStringView n, E fallback)
{
    return fromName<E>(n).value_or(fallback);
}

template <typename E> [[nodiscard]] constexpr std::optional<E> fromIndex(qint64 position) noexcept
{
    if (position < 0 || position >= count<E>())
        return std::nullopt;
    return static_cast<E>(position);
}

// A stored name: a text equal to one of the names, else the enumeration's fallback (anything
// that is not text, absent or null included).
template <typename E> [[nodiscard]] E fromJson(JsonView value, E fallback = EnumTraits<E>::fallback)
{
    if (!value.isString())
        return fallback;
    return fromName<E>(value.stringView()).value_or(fallback);
}

// A stored position: a whole number within range, else the fallback.
template <typename E>
[[nodiscard]] E fromJsonIndex(JsonView value, E fallback = EnumTraits<E>::fallback)
{
    const std::optional<qint64> position = value.asWhole();
    if (!position)
        return fallback;
    return fromIndex<E>(*position).value_or(fallback);
}

} // namespace Enums

// The status word of an order status: its stored and wire form.
[[nodiscard]] inline QString statusWord(OrderStatus status)
{
    return Enums::name(status);
}

// The words users see for staff roles: "Manager", "Cashier", "Waiter", "Kitchen Staff".
[[nodiscard]] QString staffRoleLabel(StaffRole role);
// The words every screen, receipt and report shows for payment methods.
[[nodiscard]] QString paymentMethodLabel(PaymentMethod method);
