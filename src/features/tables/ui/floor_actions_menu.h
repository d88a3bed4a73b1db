#pragma once

#include "design/buttons/kit_button.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QFrame;

enum class FloorAction
{
    edit,
    delete_
};

// The small square "more" button in a floor's header. It opens a menu with "Edit Floor" and
// "Delete Floor" (in the danger colour); an item without an action is inert. While the menu is
// open the square is filled.
class FloorActionsMenu final : public KitButton
{
    Q_OBJECT
public:
    FloorActionsMenu(std::function<void()> onEdit, std::function<void()> onDelete,
                     QWidget *parent = nullptr);

    void setActions(std::function<void()> onEdit, std::function<void()> onDelete);
    [[nodiscard]] bool isOpen() const { return m_open; }
    // The open menu, or null.
    [[nodiscard]] QFrame *menu() const { return m_menu; }
    // The menu's item for the action, or null while closed.
    [[nodiscard]] KitButton *item(FloorAction action) const;

    void openMenu();
    void closeMenu();
    // Runs the item's action as if it was chosen (closes the menu first).
    void choose(FloorAction action);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onEdit;
    std::function<void()> m_onDelete;
    QPointer<QFrame> m_menu;
    bool m_open = false;
};
