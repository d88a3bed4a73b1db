#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

// Destructive actions (void, delete, remove, cancel an order or a booking) are never a dialog's
// default: Enter reaches one only after the user has moved the focus onto it. A marked push
// button never becomes a dialog's automatic default, and KavrelDialogShell never gives a marked
// button the first focus.
namespace DestructiveAction {

void mark(QAbstractButton *button);
[[nodiscard]] bool isMarked(const QWidget *widget);
// Whether a label given by a caller names a destructive action ("Void Order", "Delete",
// "Remove", "Cancel Order", ...), for dialogs whose confirming label comes from outside.
[[nodiscard]] bool isDestructiveLabel(const QString &label);

} // namespace DestructiveAction
