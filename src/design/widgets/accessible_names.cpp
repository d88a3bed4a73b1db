#include "design/widgets/accessible_names.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

void AccessibleNames::nameSearchField(QLineEdit *field, const QString &name)
{
    field->setAccessibleName(name);
    // The magnifier beside the text is a button to screen readers: "Search", never the hint,
    // which would read as a second field or pass for the clear button.
    nameFieldButtons(field, u"Clear search"_s, u"Search"_s);
}

void AccessibleNames::nameFieldButtons(QLineEdit *field, const QString &clearName,
                                       const QString &iconName)
{
    for (QToolButton *button : field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
        if (!button->accessibleName().isEmpty())
            continue;
        const QAction *action = button->defaultAction();
        if (!action && !button->actions().isEmpty())
            action = button->actions().constFirst();
        QString name;
        if (action && action->objectName() == "_q_qlineeditclearaction"_L1)
            name = clearName;
        else if (action && !action->toolTip().isEmpty() && action->toolTip() != action->iconText())
            name = action->toolTip();
        else if (action && !action->text().isEmpty())
            name = action->text();
        else
            name = iconName.isEmpty() ? field->accessibleName() : iconName;
        button->setAccessibleName(name);
    }
}
