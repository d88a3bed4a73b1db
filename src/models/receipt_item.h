#pragma once

#include "models/cart_item.h"
#include "models/selected_add_on.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One printed line of a receipt. The derived figures are computed when asked, never stored.
struct ReceiptItem
{
    QString name;
    int qty = 0;
    double price = 0.0; // one unit without add-ons: the variant's price, else the product's
    double gstPercent = 0.0;
    double gstAmount = 0.0;
    std::optional<QString> variant;
    std::optional<QList<SelectedAddOn>> addons; // nothing, not an empty list, without add-ons
    std::optional<QString> productCode;
    std::optional<QString> category;
    double serviceChargePercent = 0.0;
    double serviceChargeAmount = 0.0;
    std::optional<QString> specialNotes;

    [[nodiscard]] double amount() const { return price * qty; }
    [[nodiscard]] double addonsTotal() const;
    [[nodiscard]] double taxableAmount() const { return amount() + addonsTotal(); }
    [[nodiscard]] double totalPrice() const { return taxableAmount() + gstAmount; }
    // "Paneer Tikka (Full) [2 add-on(s)] (Note: less spicy)"
    [[nodiscard]] QString description() const;

    // The lines as a guest reads them: one per dish, the units of every kitchen round of it
    // summed (a dish sent in three rounds is one line of its total), in the order each dish
    // first appears. Lines differing in anything printed (variant, add-ons, price, note) stay
    // apart.
    [[nodiscard]] static QList<ReceiptItem> perDish(const QList<ReceiptItem> &items);
    // What sets a line apart on paper: two lines with one key are one dish to a guest.
    [[nodiscard]] static QString dishKey(const ReceiptItem &item);
    // `units` of a running order's line as paper shows them: the unit price without add-ons,
    // each add-on once per unit, the product's GST rate.
    [[nodiscard]] static ReceiptItem ofLine(const CartItem &line, int units);

    // Seventeen keys, the derived figures computed at the time of writing.
    [[nodiscard]] QJsonObject toMap() const;
};
