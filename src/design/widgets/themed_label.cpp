/*
 * Colours a QLabel by writing a theme colour into its palette. applyColor is the one place that
 * does this: the constructor, both colour setters and the theme change signal run it, and
 * shownColor reads the result back from the palette.
 */
#include "design/widgets/themed_label.h"

#include "core/theme/contrast.h"
#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"

ThemedLabel::ThemedLabel(const QString &text, ColorRole role, QWidget *parent)
    : QLabel(parent), m_role(role)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    applyColor();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &ThemedLabel::applyColor);
}

void ThemedLabel::setColorRole(ColorRole role)
{
    m_role = role;
    applyColor();
}

void ThemedLabel::setBackdrop(std::function<QColor()> backdrop)
{
    m_backdrop = std::move(backdrop);
    applyColor();
}

void ThemedLabel::setTextStyle(double sizePx, int weight, double letterSpacing)
{
    setFont(designFont(AppThemeContext::theme().fontFamily, sizePx, weight, letterSpacing));
}

QColor ThemedLabel::shownColor() const
{
    return palette().color(QPalette::WindowText);
}

void ThemedLabel::applyColor()
{
    QPalette p = palette();
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The backdrop function is called again at each recolouring, so whatever it captures must live
    // as long as the label.
    const QColor color = m_backdrop ? Contrast::readable(c.*m_role, m_backdrop(), c.textPrimary)
                                    : c.*m_role;
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}
