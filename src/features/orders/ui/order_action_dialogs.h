#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"
#include "models/restaurant_order.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLineEdit;
class ThemedLabel;

// The one reason dialog of the board and the kitchen display: a warning icon, "Cancel Order",
// which order it is (its id and where it goes, then its items), what happens to it, the reason
// field (focused), "Keep" and "Cancel Order". "Cancel Order" is enabled only while the trimmed
// reason is not blank. A click beside it counts as "Keep".
class CancelOrderDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    explicit CancelOrderDialog(const RestaurantOrder &order, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *reasonField() const { return m_reason; }
    [[nodiscard]] FlatDialogButton *keepButton() const { return m_keep; }
    [[nodiscard]] FlatDialogButton *confirmButton() const { return m_confirm; }
    // "ORD-260309-7E3D9F-007 · Table 2", then "2× Masala Tea, 1× Naan".
    [[nodiscard]] QString subject() const;
    [[nodiscard]] QString items() const;
    [[nodiscard]] QString message() const;

    // The trimmed reason, or nothing when the order is kept.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, RestaurantOrder order);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    ThemedLabel *m_subject;
    ThemedLabel *m_items;
    ThemedLabel *m_message;
    QLineEdit *m_reason;
    FlatDialogButton *m_keep;
    FlatDialogButton *m_confirm;
};

// "Assign Rider" (or "Reassign Rider" when the order has one): the rider's name (focused) and
// optional phone, prefilled from the order, "Cancel" and "Save". A click beside it counts as
// "Cancel".
class RiderDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    struct Answer
    {
        QString name;  // trimmed, never empty
        QString phone; // trimmed, may be empty
    };

    explicit RiderDialog(const RestaurantOrder &order, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *nameField() const { return m_name; }
    [[nodiscard]] QLineEdit *phoneField() const { return m_phone; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] FlatDialogButton *saveButton() const { return m_save; }

    // The trimmed name and phone after "Save" with a name; nothing otherwise.
    static QCoro::Task<std::optional<Answer>> ask(QWidget *context, RestaurantOrder order);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_name;
    QLineEdit *m_phone;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_save;
};
