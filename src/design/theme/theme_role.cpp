/*
 * Keeps a widget's role in a dynamic property, where style sheet selectors can match it.
 */
#include "design/theme/theme_role.h"

#include <QStyle>
#include <QVariant>

namespace {
const char *const roleProperty = "kavrelRole";
} // namespace

void ThemeRole::set(QWidget *widget, const char *role)
{
    widget->setProperty(roleProperty, QString::fromLatin1(role));
    // Qt does not re-evaluate property selectors when a property changes, so the widget is
    // polished anew.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString ThemeRole::of(const QWidget *widget)
{
    return widget->property(roleProperty).toString();
}
