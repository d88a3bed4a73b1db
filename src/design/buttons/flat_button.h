#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/buttons/kit_button.h"

#include <functional>

// A filled button of a label, an optional icon before it, a fill colour and a content colour
// (both read from the theme at paint time). Without an action it is drawn at 40 % opacity and
// ignores clicks; under the pointer the fill is drawn at 85 % opacity.
class FlatButton final : public KitButton
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;

    FlatButton(const QString &label, AppIcon icon, ColorRole fill, ColorRole content,
               QWidget *parent = nullptr);

    // What a click runs; none makes the button inert.
    void setAction(std::function<void()> action);
    void setLabel(const QString &label);
    void setColors(ColorRole fill, ColorRole content);

    [[nodiscard]] bool isInteractive() const override { return isEnabled() && bool(m_action); }
    // The opacity the whole button is drawn at, and the fill's own opacity within it.
    [[nodiscard]] double opacity() const { return isInteractive() ? 1.0 : 0.4; }
    [[nodiscard]] double fillOpacity() const { return isInteractive() && isHovered() ? 0.85 : 1.0; }
    [[nodiscard]] QColor fillColor() const;
    [[nodiscard]] QColor contentColor() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    [[nodiscard]] bool hoverWhenInert() const override { return false; }

private:
    [[nodiscard]] QFont labelFont() const;

    AppIcon m_icon;
    ColorRole m_fill;
    ColorRole m_content;
    std::function<void()> m_action;
};
