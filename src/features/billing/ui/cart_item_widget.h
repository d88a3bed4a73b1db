#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"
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

// One row of the cart panel's list: one line of the open order. Every change goes through the
// cart service and acts on this row's own line: before it changes the line at its position it
// checks that the position still holds that line (a dialog may have been open meanwhile, or the
// order changed elsewhere), and changes nothing otherwise. After a change that reached the cart
// it calls the change action. The panel reuses rows: setLine gives a row another line.
class CartItemWidget final : public QWidget
{
    Q_OBJECT
public:
    // The quantity a typed entry is held at before it becomes a whole number.
    static constexpr int maxTypedQuantity = 9999;

    CartItemWidget(CartService &cart, std::function<void()> onChanged,
                   std::function<void(qsizetype)> onEdit, QWidget *parent = nullptr);

    void setLine(const CartItem &line, qsizetype index);
    [[nodiscard]] const CartItem &line() const { return m_line; }
    [[nodiscard]] qsizetype index() const { return m_index; }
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
    // The row's line as stored now at its position, or nothing when the position holds another
    // line (or none).
    [[nodiscard]] bool stillHolds(const CartItem &line, qsizetype index) const;
    void changed();
    void toast(const QString &message);

    CartService &m_cart;
    std::function<void()> m_onChanged;
    std::function<void(qsizetype)> m_onEdit;
    CartItem m_line;
    qsizetype m_index = 0;

    DeleteButton *m_delete;
    KitButton *m_name;
    QWidget *m_dot;
    EditIconButton *m_edit;
    QWidget *m_qrBadge;
    QWidget *m_notes;
    ScaledQtyButton *m_minus;
    KitButton *m_quantity;
    ScaledQtyButton *m_plus;
    QWidget *m_price;
};
