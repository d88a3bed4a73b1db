#pragma once

#include "models/cart_item.h"

#include <QList>
#include <QString>

// One guest's check of a split bill.
struct SplitGroup
{
    QString label;       // "Guest <n>", counted from 1
    double amount = 0.0; // rupees, two decimals

    friend bool operator==(const SplitGroup &, const SplitGroup &) = default;
};

enum class SplitMode
{
    even,
    byItem
};

// The arithmetic of a split bill. Shares are worked out in whole paise, so the checks always add
// up to the bill exactly and no guest pays a stray paisa of rounding.
class SplitBill final
{
public:
    SplitBill() = delete;

    static constexpr int MinGuests = 2;
    static constexpr int MaxGuests = 10;

    // The bill's paise divided by the guests, rounded down; the rest on the last guest.
    [[nodiscard]] static QList<SplitGroup> evenSplit(double total, int guests);

    // Each guest pays the bill in proportion to the value of the lines assigned to them
    // (guestOfLine[i]: the guest index, from 0, of items[i]; lines without an entry are on guest
    // 0). The rounding remainder goes to the last guest who has something to pay; a guest without
    // value gets 0. Falls back to the even split when the lines are worth nothing.
    [[nodiscard]] static QList<SplitGroup> itemSplit(double total, const QList<CartItem> &items,
                                                     const QList<int> &guestOfLine, int guests);

    // A line's value with its add-ons: unit price times quantity.
    [[nodiscard]] static double lineTotal(const CartItem &item);
};
