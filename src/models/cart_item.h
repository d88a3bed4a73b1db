#pragma once

#include "core/utils/json_view.h"
#include "models/product.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One line of a running order. It holds a copy of the whole product as it was when the line was
// made, so later catalogue changes leave existing lines alone. Lines are never changed in place:
// a change builds a new line and the order is saved with the new list.
struct CartItem
{
    Product product;
    std::optional<ProductVariant> variant;
    QList<ProductAddOn> addOns; // an add-on taken twice per unit stands twice in the list
    int qty = 1;
    int printedQty = 0; // units already sent to the kitchen, between 0 and qty
    std::optional<QString> specialNotes;
    bool fromQrOrder = false;
    std::optional<QDateTime> addedAt; // local time

    // Strict about its own keys (the product readers it calls stay lenient): throws AppException
    // when "product" or "qty" is missing or of the wrong kind, or any other key holds a value of
    // the wrong kind. Old maps that carry "kotPrinted" instead of "printedQty" still read.
    [[nodiscard]] static CartItem fromMap(JsonView map);
    // The 8 documented keys; "kotPrinted" is never written.
    [[nodiscard]] QJsonObject toMap() const;

    // Each add-on is charged once per unit of the line.
    [[nodiscard]] double addOnsPrice() const;
    // The variant's price (else the product's) plus the add-ons.
    [[nodiscard]] double totalUnitPrice() const;
    [[nodiscard]] double subtotal() const;
    // GST of the line at the product's rate (the variant's and add-ons' rates are not used), to
    // the paisa; 0 while the settings' GST switch is off.
    [[nodiscard]] double gstAmount(bool gstEnabled) const;

    struct Changes
    {
        std::optional<int> qty{};
        std::optional<int> printedQty{};
        std::optional<QString> specialNotes{}; // taken only with updateNotes; nothing then clears
        bool updateNotes = false;
        std::optional<bool> fromQrOrder{};
        std::optional<QDateTime> addedAt{};
    };
    // Product, variant and add-ons are kept.
    [[nodiscard]] CartItem copyWith(const Changes &changes) const;
    // printedQty raised by `units` (which may be negative), held within 0 and qty.
    [[nodiscard]] CartItem markPrinted(int units) const;

    // What makes two lines the same order item: adding a product merges into the line with the
    // same key. Compared field by field, so ids can never run into one another.
    struct LineKey
    {
        QString productId;
        QString variantId;    // empty without a variant
        QStringList addOnIds; // sorted, a repeated add-on repeated
        friend bool operator==(const LineKey &, const LineKey &) = default;
    };
    [[nodiscard]] LineKey lineKey() const;
    [[nodiscard]] static LineKey makeLineKey(const QString &productId, const QString &variantId,
                                             QStringList addOnIds);

    // No equality: two lines are the same only as the same position in their order's list (two
    // equal-looking lines are still two lines; the kitchen ticket step marks them by position).
    friend bool operator==(const CartItem &, const CartItem &) = delete;
};

[[nodiscard]] inline size_t qHash(const CartItem::LineKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.productId, key.variantId, key.addOnIds);
}
