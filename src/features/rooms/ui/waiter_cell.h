#pragma once

#include "design/buttons/kit_button.h"
#include "features/rooms/ui/room_screen_services.h"
#include "models/app_settings.h"

#include <QFrame>
#include <QJsonObject>
#include <QPointer>

#include <functional>

class QLineEdit;
class QVBoxLayout;
class ThemedLabel;

// One row of the attendant picker: an icon and a one-line label; highlighted rows (the add row)
// in the brand accent.
class WaiterSuggestionRow final : public KitButton
{
    Q_OBJECT
public:
    WaiterSuggestionRow(AppIcon icon, const QString &label, bool highlight,
                        QWidget *parent = nullptr);
    [[nodiscard]] bool isHighlighted() const { return m_highlight; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    bool m_highlight;
};

// The picker card: a search field pre-filled with the current attendant over the matching
// waiter names, with an add row for a name nobody has. Enter picks the field's text.
class WaiterPickerCard final : public QFrame
{
    Q_OBJECT
public:
    WaiterPickerCard(const QString &current, QStringList waiters,
                     std::function<void(const QString &)> pick, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] QList<WaiterSuggestionRow *> rows() const { return m_rows; }
    // The line shown instead of a list ("No waiters yet — type a name to add one"), or "".
    [[nodiscard]] QString emptyText() const;

private:
    void rebuild();

    QStringList m_waiters;
    std::function<void(const QString &)> m_pick;
    QLineEdit *m_field;
    QVBoxLayout *m_list;
    QList<WaiterSuggestionRow *> m_rows;
    ThemedLabel *m_empty = nullptr;
};

// The ATTENDANT cell of a room order row. On an open order it is a button (Tab, Enter or a
// click opens the picker); read-only, and on a closed order, a plain label, so nothing is
// written back for an order that is settled, cancelled or voided.
class WaiterCell final : public KitButton
{
    Q_OBJECT
public:
    WaiterCell(QJsonObject order, std::function<void()> reload, bool readOnly,
               RoomScreenServices services = {}, QWidget *parent = nullptr);
    ~WaiterCell() override;

    // The order's attendant, trimmed; "" without one.
    [[nodiscard]] QString current() const;
    // The staff with the role waiter, in character-code order (upper case first).
    [[nodiscard]] static QStringList waiters(const AppSettings &settings);
    [[nodiscard]] bool isPlainLabel() const { return m_plain; }
    [[nodiscard]] bool isSaving() const { return m_saving; }
    // What the cell shows: the attendant, "Add attendant", or "—".
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] WaiterPickerCard *picker() const;

    void openPicker();
    void closePicker();
    // The pick: trimmed; blank or the current attendant writes nothing. Else the name joins the
    // staff as a waiter when new, becomes the order's attendant, and the page reloads.
    void save(const QString &name);

    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] bool isInteractive() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePicker();

    QJsonObject m_order;
    std::function<void()> m_reload;
    RoomScreenServices m_services;
    bool m_plain;
    bool m_saving = false;
    QPointer<QWidget> m_layer;
    QPointer<WaiterPickerCard> m_card;
};
