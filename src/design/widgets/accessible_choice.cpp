/*
 * Keeps a control's kind and chosen state as dynamic properties and reports them to screen
 * readers. mark() registers a factory with Qt and sets the kind; when Qt asks for the widget's
 * interface, the factory makes a ChoiceAccessible, which reads both properties afresh on each
 * query. setChosen() records the state and announces it, and follow() drives it from a button's
 * toggled signal.
 */
#include "design/widgets/accessible_choice.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>


namespace {

const char *const kindProperty = "kavrelChoice";
const char *const chosenProperty = "kavrelChosen";

// A marked widget that is not a kit button (those read the marks in their own interface).
class ChoiceAccessible final : public QAccessibleWidget
{
public:
    explicit ChoiceAccessible(QWidget *widget) : QAccessibleWidget(widget) {}

    [[nodiscard]] QAccessible::Role role() const override
    {
        return AccessibleChoice::kindOf(widget()) == AccessibleChoice::onOff
                   ? QAccessible::CheckBox
                   : QAccessible::RadioButton;
    }
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        QString value = QAccessibleWidget::text(t);
        // The base class does not look at button captions, so an unnamed button falls back to its
        // text here.
        if (t == QAccessible::Name && value.isEmpty())
            if (const auto *button = qobject_cast<const QAbstractButton *>(widget()))
                value = button->text();
        return value;
    }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = AccessibleChoice::isChosen(widget());
        s.focusable = widget()->focusPolicy() != Qt::NoFocus;
        return s;
    }
    [[nodiscard]] QStringList actionNames() const override
    {
        QStringList names;
        // Marked widgets that are not buttons have no click to trigger, so they offer no action;
        // nor does a disabled button.
        if (qobject_cast<QAbstractButton *>(widget()) && widget()->isEnabled())
            names << toggleAction();
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name != toggleAction())
            return;
        if (auto *button = qobject_cast<QAbstractButton *>(widget()); button && button->isEnabled())
            button->click();
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *choiceFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // A null result lets Qt try its other factories. An unmarked widget lands here because a
    // missing property converts to 0, which is none.
    if (!widget || AccessibleChoice::kindOf(widget) == AccessibleChoice::none ||
        widget->inherits("KitButton"))
        return nullptr;
    return new ChoiceAccessible(widget);
}

} // namespace

void AccessibleChoice::mark(QWidget *widget, Kind kind)
{
    // The initializer of a static local runs once, so the factory is registered on the first mark
    // and not again.
    static const bool installed = [] {
        QAccessible::installFactory(choiceFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kindProperty, int(kind));
}

AccessibleChoice::Kind AccessibleChoice::kindOf(const QWidget *widget)
{
    return Kind(widget->property(kindProperty).toInt());
}

void AccessibleChoice::setChosen(QWidget *widget, bool chosen)
{
    // An unset property also reads as false, so without the isValid() test a first
    // setChosen(false) would count as no change and never be recorded.
    if (isChosen(widget) == chosen && widget->property(chosenProperty).isValid())
        return;
    widget->setProperty(chosenProperty, chosen);
    if (!QAccessible::isActive())
        return;
    // The flags of this event say which states changed, not their new values, so checked is true
    // for unchoosing as well. The property is already written, so a reader that asks state() in
    // response gets the new value.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

bool AccessibleChoice::isChosen(const QWidget *widget)
{
    return widget->property(chosenProperty).toBool();
}

void AccessibleChoice::follow(QAbstractButton *button, Kind kind)
{
    // toggled() reports only later changes, so the present checked state is copied once before
    // connecting.
    mark(button, kind);
    setChosen(button, button->isChecked());
    QObject::connect(button, &QAbstractButton::toggled, button,
                     [button](bool checked) { setChosen(button, checked); });
}
