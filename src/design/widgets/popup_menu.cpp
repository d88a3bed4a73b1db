#include "design/widgets/popup_menu.h"

#include <QMenu>

void PopupMenus::closeOnChoice(QMenu *menu)
{
    // QMenu::triggered also fires for an entry triggered from outside the menu.
    QObject::connect(menu, &QMenu::triggered, menu, [menu] {
        if (menu->isVisible())
            menu->close();
    });
}
