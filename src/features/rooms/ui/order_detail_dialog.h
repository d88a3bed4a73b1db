#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/rooms/room_folio_service.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QWidget>

// The STATUS cell of a room order row: a short bar in the status colour, then the label, bold,
// monospaced and letter-spaced, cut with an ellipsis.
class OrderStatusLabel final : public QWidget
{
    Q_OBJECT
public:
    explicit OrderStatusLabel(RoomOrderStatusInfo status, QWidget *parent = nullptr);
    [[nodiscard]] const RoomOrderStatusInfo &status() const { return m_status; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RoomOrderStatusInfo m_status;
};

// One order of a stay's folio, read-only, in the dialog shell titled "Order #<orderId>": type,
// status pill and time; the void banner; the lines (the only part that scrolls); the charges
// (discount, service charge, total) and the payments.
class OrderDetailDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    explicit OrderDetailDialog(const QJsonObject &order, QWidget *parent = nullptr);

    // Opens the dialog over the context's window; completes when it is closed.
    static QCoro::Task<> show(QWidget *context, QJsonObject order);

    // Label and amount text of each charges row, in order ("Discount (10.0%)", "- ₹0").
    [[nodiscard]] QList<QPair<QString, QString>> chargeRows() const { return m_charges; }
    // Each line tile's texts joined by " | " ("Paneer Tikka (Half) | 2 × ₹120 | + Cheese (₹30)").
    [[nodiscard]] QStringList itemTexts() const { return m_items; }
    // Each payment row as "<method> <amount>", then "Status <label>"; or "Not yet settled".
    [[nodiscard]] QStringList paymentTexts() const { return m_payments; }
    // The void banner's text; none without a banner.
    [[nodiscard]] std::optional<QString> voidText() const { return m_void; }
    [[nodiscard]] QString itemsCaption() const { return m_itemsCaption; }

    // The charges row's amount text: "₹" and whole rupees, "- " first for a negative row.
    [[nodiscard]] static QString breakdownAmount(double amount, bool isNegative);
    // "Discount (₹50)" for an amount, else "Discount (10.0%)".
    [[nodiscard]] static QString discountLabel(double discountAmount, double discountPercent);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    QWidget *breakdownRow(const QString &label, double amount, bool isBold, bool isNegative,
                          QWidget *parent);

    QList<QPair<QString, QString>> m_charges;
    QStringList m_items;
    QStringList m_payments;
    std::optional<QString> m_void;
    QString m_itemsCaption;
};
