#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

#include <functional>

// The backup section's large button: an icon, a label and a second line in one colour. Busy: a
// small spinner in the colour replaces the icon and clicks do nothing. Without an action: muted
// and inert. Otherwise a faint tint of the colour with a border of it. A change of look (hover,
// focus, busy, active) is a 150 ms transition. Takes Tab and Enter; a screen reader reads
// "<label>, <second line>".
class FlatActionButton final : public KitButton
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;

    FlatActionButton(AppIcon icon, const QString &label, const QString &subtitle, ColorRole color,
                     QWidget *parent = nullptr);

    // An empty action makes the button inert.
    void setAction(std::function<void()> action);
    void setBusy(bool busy);

    [[nodiscard]] bool isBusy() const override { return m_busy; }
    [[nodiscard]] bool isInteractive() const override;
    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    [[nodiscard]] QSize sizeHint() const override;
    // The look painted now (on its way to the current state's look while a transition runs).
    [[nodiscard]] ButtonLook look() const { return m_look.current(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    [[nodiscard]] ButtonLook lookFor() const;

    AppIcon m_icon;
    QString m_subtitle;
    ColorRole m_color;
    std::function<void()> m_action;
    bool m_busy = false;
    Transition<ButtonLook> m_look;
};
