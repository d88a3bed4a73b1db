#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"
#include "features/billing/cart_service.h"
#include "models/cart_item.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class CartService;
class EditIconButton;
class QLabel;

// The minus or plus button of a line's quantity box; tints with its accent colour under the
// mouse.
class ScaledQtyButton final : public KitButton
{
    Q_OBJECT
public:
    ScaledQtyButton(AppIcon icon, const QColor &accent, const QString &name,
                    QWidget *parent = nullptr);
    void setAccent(const QColor &accent);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    QColor m_accent;
};

// The red round "Remove item" button at the start of a line.
class DeleteButton final : public KitButton
{
    Q_OBJECT
public:
    explicit DeleteButton(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One row of the cart panel's list: one dish of the open order, the units of its lines summed,
// with how many of them the kitchen has ("3 · 2 sent"). Every change goes through the cart
// service and acts on this row's own lines: before it changes them it checks that their
// positions still hold them (a dialog may have been open meanwhile, or the order changed
// elsewhere), and changes nothing otherwise. After a change that reached the cart it calls the
// change action. The panel reuses rows: setDish gives a row another dish.
class CartItemWidget final : public QWidget
{
    Q_OBJECT
public:
    // The quantity a typed entry is held at before it becomes a whole number.
    static constexpr int maxTypedQuantity = 9999;

    CartItemWidget(CartService &cart, std::function<void()> onChanged,
                   std::function<void(qsizetype)> onEdit, QWidget *parent = nullptr);

    // `row` is the dish's place in the list, handed to the edit action.
    void setDish(const CartDish &dish, qsizetype row);
    // The dish's first line, its units and sent units summed.
    [[nodiscard]] const CartItem &line() const { return m_dish.line; }
    [[nodiscard]] const CartDish &dish() const { return m_dish; }
    [[nodiscard]] qsizetype index() const { return m_index; }
    // "3 · 2 sent" while the kitchen has some of the units, else empty.
    [[nodiscard]] QString sentShown() const;
    // A variant or a product-level add-on on the line's product.
    [[nodiscard]] bool hasCustomization() const;

    // The operations behind the controls (each started by a tap).
    QCoro::Task<> updateQty(int delta);
    QCoro::Task<> typeQuantity();
    QCoro::Task<> showScaledSpecialNotesDialog();
    void removeItem();

    [[nodiscard]] ScaledQtyButton *plusButton() const { return m_plus; }
    [[nodiscard]] ScaledQtyButton *minusButton() const { return m_minus; }
    [[nodiscard]] DeleteButton *deleteButton() const { return m_delete; }
    [[nodiscard]] KitButton *quantityButton() const { return m_quantity; }
    [[nodiscard]] KitButton *nameButton() const { return m_name; }
    [[nodiscard]] EditIconButton *editButton() const { return m_edit; }
    [[nodiscard]] bool showsQrBadge() const;
    [[nodiscard]] QString notesShown() const;

private:
    void changed();
    void toast(const QString &message);

    CartService &m_cart;
    std::function<void()> m_onChanged;
    std::function<void(qsizetype)> m_onEdit;
    CartDish m_dish;
    qsizetype m_index = 0;

    DeleteButton *m_delete;
    KitButton *m_name;
    QWidget *m_dot;
    EditIconButton *m_edit;
    QWidget *m_qrBadge;
    QLabel *m_sent;
    QWidget *m_notes;
    ScaledQtyButton *m_minus;
    KitButton *m_quantity;
    ScaledQtyButton *m_plus;
    QWidget *m_price;
};
