#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

#include <optional>

class QTimer;

// A 30.6 square icon button in a pale blue box, with a tooltip that shows after 300 ms of
// hovering (its one use: the "Rename" button).
class ActionIconButton final : public KitButton
{
    Q_OBJECT
public:
    ActionIconButton(AppIcon icon, const QString &tooltip, QWidget *parent = nullptr);

    void setDark(std::optional<bool> dark);
    [[nodiscard]] QString tooltip() const { return m_tooltip; }
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] QString accessibleLabel() const override { return m_tooltip; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;
    void leaveEvent(QEvent *event) override;

private:
    [[nodiscard]] bool dark() const;
    [[nodiscard]] ButtonLook lookFor(bool hovered) const;

    AppIcon m_icon;
    QString m_tooltip;
    std::optional<bool> m_dark;
    QTimer *m_tooltipTimer;
    Transition<ButtonLook> m_look;
};
