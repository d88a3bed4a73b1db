/*
 * Flags buttons through a dynamic property that isMarked reads back, and separately recognises
 * destructive labels by their wording; marking does not look at the label.
 */
#include "design/buttons/destructive_action.h"

#include <QAbstractButton>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

constexpr const char *MarkProperty = "kavrelDestructive";

} // namespace

void DestructiveAction::mark(QAbstractButton *button)
{
    button->setProperty(MarkProperty, true);
    // Keeps Enter in a dialog from triggering the button as its default.
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        push->setAutoDefault(false);
        push->setDefault(false);
    }
}

bool DestructiveAction::isMarked(const QWidget *widget)
{
    return widget && widget->property(MarkProperty).toBool();
}

bool DestructiveAction::isDestructiveLabel(const QString &label)
{
    const QString text = label.trimmed();
    // The space demands a whole word: "Delete item" matches, "Deleted items" does not.
    for (const QString &verb : {u"Void"_s, u"Delete"_s, u"Remove"_s})
        if (text == verb || text.startsWith(verb + u' '))
            return true;
    for (const QString &whole : {u"Cancel Order"_s, u"Cancel Booking"_s, u"Cancel Reservation"_s})
        if (text.startsWith(whole))
            return true;
    return false;
}
