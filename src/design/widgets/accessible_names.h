#pragma once

#include <QString>

class QLineEdit;

namespace AccessibleNames {

// Names a search field after its hint (to screen readers a placeholder is only a description)
// and its small buttons (see nameFieldButtons): the clear button "Clear search", the magnifier
// "Search".
void nameSearchField(QLineEdit *field, const QString &name);

// Names the small buttons Qt puts inside a field for its actions, which screen readers would
// otherwise list without a name: the built-in clear button clearName, any other after its
// action's tool tip or text, else (an icon that only decorates) iconName, or the field's name
// when that is empty. Call once the field's actions are added.
void nameFieldButtons(QLineEdit *field, const QString &clearName = QStringLiteral("Clear"),
                      const QString &iconName = {});

} // namespace AccessibleNames
