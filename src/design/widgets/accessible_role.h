#pragma once

#include <QAccessible>

class QWidget;

// Gives a custom-painted widget its accessibility role (an alert, a title bar, a graphic), so
// screen readers and UI automation see what it is; its name is its accessibleName. Set it in the
// constructor, before anything asks for the widget's interface (Qt keeps the first one made).
namespace AccessibleRole {
void set(QWidget *widget, QAccessible::Role role);
} // namespace AccessibleRole
