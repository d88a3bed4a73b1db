#pragma once

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"

#include <QLabel>

#include <functional>

// A label in a semantic colour of the applied theme, re-coloured when the theme switches. Shows
// plain text unless told otherwise: text that comes from data is never read as markup.
class ThemedLabel final : public QLabel
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;

    ThemedLabel(const QString &text, ColorRole role, QWidget *parent = nullptr);

    void setColorRole(ColorRole role);
    // What the label is drawn on. With a backdrop, a role colour too pale to read on it at 4.5:1
    // (a status colour on its own tint) is drawn as a shade of it towards the primary text colour.
    void setBackdrop(std::function<QColor()> backdrop);
    // Size (logical pixels), weight and letter spacing in the theme's family.
    void setTextStyle(double sizePx, int weight, double letterSpacing = 0);
    [[nodiscard]] QColor shownColor() const;

private:
    void applyColor();

    ColorRole m_role;
    std::function<QColor()> m_backdrop;
};
