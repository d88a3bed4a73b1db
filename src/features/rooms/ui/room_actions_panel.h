#pragma once

#include "design/buttons/kit_button.h"
#include "models/room_model.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QScrollArea;
class QVBoxLayout;

// One action the room dashboard offers for the selected room.
struct RoomAction
{
    QString label;
    AppIcon icon;
    std::function<void()> onTap;
    bool isDestructive = false;
    bool isPrimary = false;
};

// An entry of the panel's list: a section label (text), an action, or an empty entry (a thin
// divider).
using RoomActionItem = std::variant<std::monostate, QString, RoomAction>;

// How the panel splits its list: the first "DANGER ZONE" text ends the normal part; primary
// actions come from the whole list and show only as buttons.
namespace RoomActionLayout {
inline const QString dangerZone = QStringLiteral("DANGER ZONE");
[[nodiscard]] QList<RoomAction> primaryActions(const QList<RoomActionItem> &items);
[[nodiscard]] QList<RoomActionItem> normalItems(const QList<RoomActionItem> &items);
[[nodiscard]] QList<RoomAction> dangerActions(const QList<RoomActionItem> &items);
} // namespace RoomActionLayout

// An ordinary action: icon and label, in the error colour when destructive.
class ActionRow final : public KitButton
{
    Q_OBJECT
public:
    ActionRow(const RoomAction &action, QWidget *parent = nullptr);
    [[nodiscard]] bool isDestructive() const { return m_destructive; }
    [[nodiscard]] QColor contentColor() const;
    [[nodiscard]] QColor background() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    AppIcon m_icon;
    bool m_destructive;
};

// A primary action: a full-width block in the brand accent.
class PrimaryActionButton final : public KitButton
{
    Q_OBJECT
public:
    PrimaryActionButton(const RoomAction &action, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    AppIcon m_icon;
};

// The column beside the ledger: the selected room's header and actions, or, with no room, the
// overview of how many rooms are in each status (all rooms, whatever the ledger's filters).
// It only lays out what it is given and calls the callbacks it is given.
class RoomActionsPanel final : public QWidget
{
    Q_OBJECT
public:
    explicit RoomActionsPanel(QWidget *parent = nullptr);

    // A new build. onClose, when given, shows the close bar.
    void setContent(const std::optional<RoomModel> &room, const QList<RoomModel> &rooms,
                    const QList<RoomActionItem> &items, std::function<void()> onClose = {});

    [[nodiscard]] bool showsCloseBar() const;
    [[nodiscard]] KitButton *closeButton() const { return m_closeButton; }
    // What the body shows, top to bottom, one line per piece: "header:ROOM 101 ACTIONS|VACANT",
    // "primary:Book Room", "rule", "label:ROOM", "action:Edit Room", "divider",
    // "danger-label:DANGER ZONE", "danger:Delete Room", "overview:ROOM OVERVIEW",
    // "stat:VACANT=3", ...
    [[nodiscard]] QStringList outline() const;
    [[nodiscard]] QList<ActionRow *> actionRows() const;
    [[nodiscard]] QList<PrimaryActionButton *> primaryButtons() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildRoom(const RoomModel &room, const QList<RoomActionItem> &items);
    void buildOverview(const QList<RoomModel> &rooms);

    QWidget *m_closeBar;
    KitButton *m_closeButton;
    std::function<void()> m_onClose;
    QScrollArea *m_scroll;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
};
