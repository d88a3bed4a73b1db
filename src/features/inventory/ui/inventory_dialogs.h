#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/catalogue/stock_movement.h"
#include "models/product.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLineEdit;

// The answer of the restock or recount dialog: a whole number of 0 or more and an optional note.
struct StockActionResult
{
    int quantity = 0;
    std::optional<QString> note;
};

// The answer of the enable-tracking dialog.
struct TrackingResult
{
    int openingStock = 0;
    int lowStockThreshold = 10;
};

enum class StockActionMode
{
    restock,
    recount
};

// An inventory tile's dialog, titled with the product's name: for a tracked product its stock,
// "Restock" and "Recount" and its movements (read once, when it opens); for an untracked one the
// offer to start tracking. A button that names an action closes the dialog with that action.
class ItemDetailDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    enum class Action
    {
        restock,
        recount,
        track
    };

    ItemDetailDialog(const Product &product, const QList<StockMovement> &movements,
                     const QDateTime &now, QWidget *parent = nullptr);

    // Opens the dialog over the context's window; answers the action chosen, or nothing.
    static QCoro::Task<std::optional<Action>> show(QWidget *context, Product product,
                                                   QList<StockMovement> movements, QDateTime now);

    // What movement line `row` shows: reason label, delta, meta line.
    [[nodiscard]] QStringList historyLine(int row) const;
    [[nodiscard]] int historyCount() const { return int(m_movements.size()); }
    [[nodiscard]] const StockMovement &movement(int row) const { return m_movements.at(row); }

    // The colour role a movement's delta is shown in.
    [[nodiscard]] static QColor deltaColor(const StockMovement &movement);
    // "+12", "-3", "0".
    [[nodiscard]] static QString deltaText(int delta);
    // "Today, 9:05 PM · Asha — "fresh batch"".
    [[nodiscard]] static QString historyMeta(const StockMovement &movement, const QDateTime &now);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    QList<StockMovement> m_movements;
    QDateTime m_now;
};

// "Restock" or "Recount" of one product: the quantity (empty for a restock, the current stock for
// a recount, focused at once) and a note. "Save" closes only for a whole number of 0 or more,
// with the note trimmed (none when empty); anything else leaves the dialog open, silently.
class StockActionDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    static constexpr int Width = 306;

    StockActionDialog(StockActionMode mode, const Product &product, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<StockActionResult>>
    show(QWidget *context, StockActionMode mode, Product product);

    [[nodiscard]] QLineEdit *quantityField() const { return m_quantity; }
    [[nodiscard]] QLineEdit *noteField() const { return m_note; }
    [[nodiscard]] FlatDialogButton *saveButton() const { return m_save; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    void save();

    QLineEdit *m_quantity;
    QLineEdit *m_note;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_save;
};

// "Track Inventory": the opening stock (empty, focused at once) and the low-stock alert level
// ("10"). "Start Tracking" closes only for an opening stock that is a whole number of 0 or more;
// an alert level that is not one becomes 10.
class EnableTrackingDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    static constexpr int Width = 306;

    explicit EnableTrackingDialog(const Product &product, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<TrackingResult>> show(QWidget *context, Product product);

    [[nodiscard]] QLineEdit *openingField() const { return m_opening; }
    [[nodiscard]] QLineEdit *thresholdField() const { return m_threshold; }
    [[nodiscard]] FlatDialogButton *startButton() const { return m_start; }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    void start();

    QLineEdit *m_opening;
    QLineEdit *m_threshold;
    FlatDialogButton *m_start;
};

// Reads a typed whole number of 0 or more (trimmed); none otherwise.
[[nodiscard]] std::optional<int> parseCount(const QString &text);
