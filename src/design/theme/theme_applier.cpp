#include "design/theme/theme_applier.h"

#include "core/theme/theme_controller.h"
#include "design/theme/app_fonts.h"

#include <QApplication>
#include <QEvent>
#include <QStyleFactory>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QString css(const QColor &color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb)
                                : u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
                                      .arg(color.green())
                                      .arg(color.blue())
                                      .arg(color.alpha());
}

} // namespace

ThemeApplier &ThemeApplier::install()
{
    return install(ThemeController::instance());
}

ThemeApplier &ThemeApplier::install(ThemeController &controller)
{
    static ThemeApplier *applier = nullptr;
    if (!applier) {
        applier = new ThemeApplier(controller);
        applier->setParent(qApp);
    }
    return *applier;
}

ThemeApplier::ThemeApplier(ThemeController &controller) : m_controller(controller)
{
    SystemColorScheme::captureDesktopPalette(); // before the application's own palette
    AppFonts::ensureLoaded();
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    QFont font = controller.currentTheme().textTheme.bodyMedium.font();
    QApplication::setFont(font);
    connect(&controller, &ThemeController::themeChanged, this, &ThemeApplier::apply);
    qApp->installEventFilter(this);
    apply();
}

bool ThemeApplier::eventFilter(QObject *watched, QEvent *event)
{
    // The desktop's colour scheme changed; matters while the mode follows the system.
    if (watched == qApp && event->type() == QEvent::ThemeChange)
        m_controller.refreshSystemScheme();
    return QObject::eventFilter(watched, event);
}

void ThemeApplier::apply()
{
    const AppTheme &theme = m_controller.currentTheme();
    QApplication::setPalette(paletteFor(theme));
    qApp->setStyleSheet(styleSheetFor(theme));
    // Custom-painted widgets read the theme at paint time; make every one of them paint again.
    for (QWidget *widget : QApplication::allWidgets())
        widget->update();
}

QPalette ThemeApplier::paletteFor(const AppTheme &theme)
{
    const AppColorScheme &s = theme.colorScheme;
    const AppSemanticColors &c = theme.semanticColors();
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor &color) {
        p.setColor(QPalette::All, role, color);
    };
    set(QPalette::Window, theme.pageBackground);
    set(QPalette::WindowText, c.textPrimary);
    set(QPalette::Base, theme.components.card);
    set(QPalette::AlternateBase, s.surfaceContainerHighest);
    set(QPalette::Text, c.textPrimary);
    set(QPalette::PlaceholderText, withOpacity(theme.components.textSecondary, 0.7));
    set(QPalette::Button, c.surfaceElevated);
    set(QPalette::ButtonText, c.textPrimary);
    set(QPalette::BrightText, s.onError);
    set(QPalette::Highlight, s.primary);
    set(QPalette::HighlightedText, s.onPrimary);
    set(QPalette::ToolTipBase, s.inverseSurface);
    set(QPalette::ToolTipText, s.onInverseSurface);
    set(QPalette::Link, c.link);
    set(QPalette::LinkVisited, c.link);
    set(QPalette::Light, s.surface.lighter(115));
    set(QPalette::Midlight, c.border);
    set(QPalette::Mid, c.borderStrong);
    set(QPalette::Dark, s.outline.darker(130));
    set(QPalette::Shadow, withOpacity(Qt::black, theme.isDark() ? 0.6 : 0.2));
    const QColor disabledText = withOpacity(c.textPrimary, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, c.appBackground);
    return p;
}

QString ThemeApplier::styleSheetFor(const AppTheme &theme)
{
    // Input fields: filled with the card colour, radius 8, a 1-wide divider border that turns
    // into a 2-wide primary border with focus (the padding shrinks by one so text stays put).
    const AppColorScheme &s = theme.colorScheme;
    const ThemeComponentColors &k = theme.components;
    const AppSemanticColors &c = theme.semanticColors();
    QString sheet;
    sheet += uR"(
QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox {
    background: %1; color: %2; border: 1px solid %3; border-radius: 8px;
    padding: 10px 14px; selection-background-color: %4; selection-color: %5;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus {
    border: 2px solid %4; padding: 9px 13px;
}
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled {
    background: %6; color: %7;
}
QLineEdit[invalid="true"] { border: 1px solid %8; }
QLineEdit[invalid="true"]:focus { border: 2px solid %8; }
)"_s.arg(css(k.card), css(c.textPrimary), css(k.divider), css(s.primary), css(s.onPrimary),
         css(c.appBackground), css(withOpacity(c.textPrimary, 0.38)), css(s.error));
    sheet += uR"(
QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: %3; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: %4; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)"_s.arg(css(s.inverseSurface), css(s.onInverseSurface), css(c.borderStrong),
         css(withOpacity(c.textPrimary, 0.35)));
    return sheet;
}
