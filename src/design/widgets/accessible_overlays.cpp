/*
 * Marks host widgets with a property and has a factory give them an interface whose hit test
 * searches the children from the top down.
 */
#include "design/widgets/accessible_overlays.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char *const overlaysProperty = "kavrelAccessibleOverlays";

class OverlayHostAccessible final : public QAccessibleWidget
{
public:
    explicit OverlayHostAccessible(QWidget *host) : QAccessibleWidget(host) {}

    // Children are listed in stacking order, the topmost last.
    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override
    {
        // With a page at index 0 and a drawer at index 1 both under the point, the drawer is met
        // first and returned. Hidden children are skipped, since they still have a rectangle that
        // could contain the point.
        for (int i = childCount() - 1; i >= 0; --i) {
            QAccessibleInterface *child = this->child(i);
            if (child && child->isValid() && !child->state().invisible &&
                child->rect().contains(x, y))
                return child;
        }
        return nullptr;
    }
};

QAccessibleInterface *overlaysFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // Unmarked widgets read as false and are left to the other factories.
    if (!widget || !widget->property(overlaysProperty).toBool())
        return nullptr;
    return new OverlayHostAccessible(widget);
}

} // namespace

void AccessibleOverlays::install(QWidget *host)
{
    static const bool installed = [] {
        QAccessible::installFactory(overlaysFactory);
        return true;
    }();
    Q_UNUSED(installed);
    host->setProperty(overlaysProperty, true);
}
