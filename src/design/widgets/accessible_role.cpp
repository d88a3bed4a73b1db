/*
 * Stores a role number on the widget, from which a Qt accessibility factory builds a standard
 * widget interface with that role.
 */
#include "design/widgets/accessible_role.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char *const roleProperty = "kavrelAccessibleRole";

QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(roleProperty);
    // Validity is tested, not the number: a missing property would convert to 0, which is a role
    // value itself.
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

} // namespace

void AccessibleRole::set(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
}
