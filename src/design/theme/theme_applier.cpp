/*
 * Turns the controller's current theme into the application's palette and style sheet, and does so
 * again whenever the theme changes. install() creates the single applier, whose constructor sets
 * up what stays the same (style, fonts, connections) and then calls apply() for the first time.
 * From there changes arrive by two ways: themeChanged runs apply(), and a change of the desktop's
 * theme is passed to the controller. paletteFor() and styleSheetFor() only compute from the theme
 * they are given; they share hintColor() and the same opacity for disabled text, so both routes
 * give matching colours.
 */
#include "design/theme/theme_applier.h"

#include "core/theme/contrast.h"
#include "core/theme/theme_controller.h"
#include "design/theme/app_fonts.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QStyleFactory>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Writes a colour for a style sheet. The short hex form has no alpha, so a translucent colour is
// written out with alpha from 0 to 255: the red 0xB22222 at alpha 128 becomes "rgba(178, 34, 34,
// 128)".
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

// The first call decides which controller is followed; later calls return the same applier and
// ignore the argument. The QApplication must exist by then, as it becomes the parent that owns the
// applier.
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
    // The application font is taken from the theme that is current here; apply() does not set it
    // again.
    QFont font = controller.currentTheme().textTheme.bodyMedium.font();
    QApplication::setFont(font);
    connect(&controller, &ThemeController::themeChanged, this, &ThemeApplier::apply);
    // A filter on the application object sees the events of the other objects too, which is why
    // eventFilter() compares watched with qApp.
    qApp->installEventFilter(this);
    // The signal reports later changes only, so the theme that is already current is applied by
    // hand.
    apply();
}

bool ThemeApplier::eventFilter(QObject *watched, QEvent *event)
{
    // The desktop's colour scheme changed; matters while the mode follows the system.
    if (watched == qApp && event->type() == QEvent::ThemeChange)
        m_controller.refreshSystemScheme();
    // The base class answers false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

void ThemeApplier::apply()
{
    const AppTheme &theme = m_controller.currentTheme();
    // Palette and style sheet are each replaced whole and come from the same theme, so no colour
    // of the previous theme is left in either.
    QApplication::setPalette(paletteFor(theme));
    qApp->setStyleSheet(styleSheetFor(theme));
    // Custom-painted widgets read the theme at paint time; make every one of them paint again.
    for (QWidget *widget : QApplication::allWidgets())
        widget->update();
}

QColor ThemeApplier::hintColor(const AppTheme &theme)
{
    const AppSemanticColors &c = theme.semanticColors();
    // Starts from the secondary text colour at 70 percent and carries it through the seven
    // backgrounds in turn: what comes out for one goes in for the next. The result is a single
    // hint colour, not one for each background.
    QColor hint = withOpacity(theme.components.textSecondary, 0.7);
    for (const QColor &field : {theme.components.card, c.surface, c.surfaceElevated, c.appBackground,
                                c.paperCard, c.paperPanel, c.paperBackground})
        hint = Contrast::readable(hint, field, c.textPrimary);
    return hint;
}

QPalette ThemeApplier::paletteFor(const AppTheme &theme)
{
    const AppColorScheme &s = theme.colorScheme;
    const AppSemanticColors &c = theme.semanticColors();
    QPalette p;
    // Writes the role for the active, inactive and disabled groups at once. The disabled colours
    // further down must therefore come after these calls, or they would be overwritten.
    const auto set = [&p](QPalette::ColorRole role, const QColor &color) {
        p.setColor(QPalette::All, role, color);
    };
    set(QPalette::Window, theme.pageBackground);
    set(QPalette::WindowText, c.textPrimary);
    set(QPalette::Base, theme.components.card);
    set(QPalette::AlternateBase, s.surfaceContainerHighest);
    set(QPalette::Text, c.textPrimary);
    set(QPalette::PlaceholderText, hintColor(theme));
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
    // Same opacity as the disabledText token of the style sheet, and the disabled Base below
    // matches its disabledFill.
    const QColor disabledText = withOpacity(c.textPrimary, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, c.appBackground);
    return p;
}

// Fills the colour tokens into one fixed sheet. Sizes in it depend on each other: a focused input
// has a border of 2 and padding of 13 instead of 1 and 14, both 15 in total, so its text does not
// move. Likewise an outlined button's 1 + 13 equals the 14 of an elevated one, and the fab's
// radius of 28 is half its side of 56, which makes it round.
QString ThemeApplier::styleSheetFor(const AppTheme &theme)
{
    const AppColorScheme &s = theme.colorScheme;
    const ThemeComponentColors &k = theme.components;
    const AppSemanticColors &c = theme.semanticColors();
    // Fixed for light and dark alike, unlike the other colours here. Hover, border and tint are
    // derived from it, so changing this value changes them too; darker(115) divides the brightness
    // by 1.15, which takes the red part from 178 to about 155.
    const QColor brand = QColor::fromRgb(0xFFB22222); // the theme's button red
    // A key here is the name that stands in braces in the sheet. A name used there without an
    // entry here would stay in the text as it is and spoil that declaration.
    const QHash<QString, QString> tokens = {
        {u"card"_s, css(k.card)},
        {u"dialog"_s, css(k.dialogOrCard())},
        {u"sheet"_s, css(k.bottomSheetOrCard())},
        {u"divider"_s, css(k.divider)},
        {u"text"_s, css(k.textPrimary)},
        {u"textSecondary"_s, css(k.textSecondary)},
        {u"hint"_s, css(hintColor(theme))},
        {u"primary"_s, css(s.primary)},
        {u"onPrimary"_s, css(s.onPrimary)},
        {u"error"_s, css(s.error)},
        {u"disabledFill"_s, css(c.appBackground)},
        {u"disabledText"_s, css(withOpacity(c.textPrimary, 0.38))},
        {u"brand"_s, css(brand)},
        {u"brandHover"_s, css(brand.darker(115))},
        {u"brandHalf"_s, css(withOpacity(brand, 0.5))},
        {u"brandTint"_s, css(withOpacity(brand, 0.08))},
        {u"tooltip"_s, css(s.inverseSurface)},
        {u"onTooltip"_s, css(s.onInverseSurface)},
        {u"scroll"_s, css(c.borderStrong)},
        {u"scrollHover"_s, css(withOpacity(c.textPrimary, 0.35))},
        {u"appBar"_s, css(theme.appBarBackground)},
        {u"onAppBar"_s, css(theme.appBarForeground)},
    };
    // Component values of the theme. Widgets opt in to a component look with ThemeRole::set;
    // inputs, tab bars, tooltips and scroll bars take theirs everywhere.
    QString sheet = uR"(
QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox {
    background: {card}; color: {text}; border: 1px solid {divider}; border-radius: 8px;
    padding: 14px 16px; selection-background-color: {primary}; selection-color: {onPrimary};
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus {
    border: 2px solid {primary}; padding: 13px 15px;
}
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled {
    background: {disabledFill}; color: {disabledText};
}
QLineEdit[invalid="true"], QPlainTextEdit[invalid="true"] { border: 1px solid {error}; }
QLineEdit[invalid="true"]:focus, QPlainTextEdit[invalid="true"]:focus {
    border: 2px solid {error};
}
QLabel[kavrelRole="fieldLabel"] { color: {textSecondary}; font-size: 14px; font-weight: 500; }

QPushButton[kavrelRole="elevated"] {
    background: {brand}; color: white; border: none; border-radius: 12px;
    padding: 14px 24px; font-size: 16px; font-weight: 600;
}
QPushButton[kavrelRole="elevated"]:hover { background: {brandHover}; }
QPushButton[kavrelRole="elevated"]:disabled { background: {divider}; color: {disabledText}; }
QPushButton[kavrelRole="outlined"] {
    background: transparent; color: {brand}; border: 1px solid {brandHalf};
    border-radius: 12px; padding: 13px 23px; font-size: 16px; font-weight: 600;
}
QPushButton[kavrelRole="outlined"]:hover { background: {brandTint}; }
QPushButton[kavrelRole="outlined"]:disabled { color: {disabledText}; border-color: {divider}; }
QPushButton[kavrelRole="text"] {
    background: transparent; color: {brand}; border: none; border-radius: 8px;
    padding: 8px 12px; font-size: 14px; font-weight: 600;
}
QPushButton[kavrelRole="text"]:hover { background: {brandTint}; }
QPushButton[kavrelRole="text"]:disabled { color: {disabledText}; }
QPushButton[kavrelRole="fab"] {
    background: {brand}; color: white; border: none; border-radius: 28px;
    min-width: 56px; max-width: 56px; min-height: 56px; max-height: 56px;
}
QPushButton[kavrelRole="chip"] {
    background: {card}; color: {text}; border: 1px solid {divider}; border-radius: 8px;
    padding: 6px 12px; font-size: 13px; font-weight: 500;
}
QPushButton[kavrelRole="chip"]:checked { background: {primary}; color: {onPrimary}; }
QPushButton[kavrelRole="chip"]:disabled { background: {divider}; color: {disabledText}; }

QFrame[kavrelRole="card"] { background: {card}; border: none; border-radius: 12px; }
QFrame[kavrelRole="dialog"] { background: {dialog}; border: none; border-radius: 16px; }
QFrame[kavrelRole="bottomSheet"] {
    background: {sheet}; border: none;
    border-top-left-radius: 20px; border-top-right-radius: 20px;
}
QFrame[kavrelRole="divider"] {
    background: {divider}; border: none; min-height: 1px; max-height: 1px;
}
QFrame[kavrelRole="appBar"] { background: {appBar}; border: none; }
QLabel[kavrelRole="appBarTitle"] {
    color: {onAppBar}; font-size: 18px; font-weight: 600; qproperty-alignment: AlignCenter;
}
QListView[kavrelRole="listTiles"] { background: transparent; border: none; }
QListView[kavrelRole="listTiles"]::item {
    background: {card}; color: {text}; border-radius: 8px; padding: 8px 16px;
}
QListView[kavrelRole="listTiles"]::item:selected { background: {primary}; color: {onPrimary}; }

QTabBar::tab {
    background: transparent; color: {textSecondary}; border: none;
    border-bottom: 3px solid transparent; padding: 10px 16px;
    font-size: 14px; font-weight: 500;
}
QTabBar::tab:selected { color: {primary}; border-bottom: 3px solid {primary}; font-weight: 600; }
QTabWidget::pane { border: none; }

QToolTip { background: {tooltip}; color: {onTooltip}; border: none; padding: 4px 8px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: {scroll}; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: {scrollHover}; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)"_s;
    // The hash has no fixed order, and none is needed: the braces are part of the search, so
    // {text} does not match inside {textSecondary}, and the inserted colours contain no braces.
    // The braces of the rules themselves are followed by a space or a line end, so they are not
    // touched.
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it)
        sheet.replace(u'{' + it.key() + u'}', it.value());
    return sheet;
}
