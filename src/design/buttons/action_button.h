#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

#include <optional>

// A tile 153 wide: an icon over a label and a caption, tinted with its accent colour. A tile
// without an action (setOnTap or a connection to `tapped` does not count: see setActionable) or
// while loading is disabled: grey, muted, arrow cursor, clicks ignored. Pressing scales it to 0.96.
class ActionButton final : public KitButton
{
    Q_OBJECT
public:
    ActionButton(AppIcon icon, const QString &label, const QString &caption, const QColor &color,
                 QWidget *parent = nullptr);

    // Whether the tile has an action (the documented onTap); false shows it disabled.
    void setActionable(bool actionable);
    void setLoading(bool loading);
    // Light or dark look; unset follows the applied theme.
    void setDark(std::optional<bool> dark);
    void setCaption(const QString &caption);

    [[nodiscard]] bool isInteractive() const override
    {
        return m_actionable && !m_loading && isEnabled();
    }
    [[nodiscard]] bool isBusy() const override { return m_loading; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] QString caption() const { return m_caption; }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] QString accessibleLabel() const override;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    [[nodiscard]] bool dark() const;
    [[nodiscard]] ButtonLook lookFor(bool hovered) const;

    AppIcon m_icon;
    QString m_caption;
    QColor m_color;
    std::optional<bool> m_dark;
    bool m_actionable = true;
    bool m_loading = false;
    Transition<ButtonLook> m_look;
    Transition<AnimatedReal> m_scale;
    Transition<AnimatedReal> m_busyFade;
    Transition<AnimatedReal> m_shadow;
};
