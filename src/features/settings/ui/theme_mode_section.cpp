/*
 * Shows the three theme choices as tiles and hands a click to the callback given at construction.
 * A click does not mark a tile by itself: the marked tile follows the settings passed to
 * setSettings, so a failed change leaves the selection as it was and shows an error toast. Each
 * tile draws itself from one animated number between 0 (not selected) and 1 (selected), which
 * blends its colours, border, shadow, dot and badge. Tiles are kept in the order system, light,
 * dark, and the code that looks them up by index relies on it.
 */
#include "features/settings/ui/theme_mode_section.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/app_semantic_colors.h"
#include "design/widgets/accessible_choice.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon paletteIcon{0xe40a};
constexpr AppIcon monitorIcon{0xe30c};
constexpr AppIcon sunIcon{0xe518};
constexpr AppIcon moonIcon{0xe51c};
constexpr AppIcon checkIcon{0xe5ca};
constexpr int changeMs = 200;

} // namespace

// The selection animation starts at 0, so a new tile paints as not selected until
// setSelected(true) moves it.
DesktopThemeOption::DesktopThemeOption(AppIcon icon, const QString &title,
                                       const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_title(title), m_subtitle(subtitle),
      m_selection(this, {0})
{
    AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // With a Fixed vertical policy the tile keeps the height from sizeHint, while Expanding lets
    // the tiles share the width of the row.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(sizeHint().height());
}

// An unchanged value returns early, so settings that arrive again with the same theme do not touch
// the animation. The accessible name carries the state as well, for example "Light Mode,
// selected".
void DesktopThemeOption::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    AccessibleChoice::setChosen(this, selected);
    setAccessibleName(selected ? m_title + u", selected"_s : m_title);
    m_selection.retarget({selected ? 1.0 : 0.0}, changeMs, QEasingCurve::InOutCubic);
}

// The height of 150 is tied to the fixed offsets in paintEvent: the subtitle area ends at y 117
// and the badge runs from 119 to 137. A lower tile would push the badge into the subtitle, because
// the badge is placed from the bottom edge and the texts from the top.
QSize DesktopThemeOption::sizeHint() const
{
    return {180, 150};
}

// QAbstractButton already clicks on Space; this adds Return and Enter. Left and Right only move
// the focus along the tab order and choose nothing, so at either end the focus can leave the
// tiles.
void DesktopThemeOption::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        focusNextPrevChild(event->key() == Qt::Key_Right);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DesktopThemeOption::paintEvent(QPaintEvent *)
{
    const SettingsBladeTheme th = SettingsBladeTheme::of();
    // Drawing reads the animated value, not m_selected, so a repaint in mid-change shows a partly
    // selected tile.
    const double t = m_selection.current().value;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double borderWidth = 1 + t;
    // The 3 px margin leaves room for what is drawn outside the box: the shadow, moved down by 2,
    // and the focus ring, 2 px larger on each side.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (t > 0) {
        QColor shadow = th.accent;
        shadow.setAlphaF(0.10 * t);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(box.translated(0, 2), 10, 10);
    }
    QColor tint = th.accent;
    tint.setAlphaF(0.07 * t);
    // The surface goes down first because the tint over it is nearly transparent, with an alpha of
    // at most 0.07.
    painter.setBrush(th.surface);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(box, 10, 10);
    painter.setBrush(tint);
    painter.setPen(QPen(lerpColor(th.border, th.accent, t), borderWidth));
    // A pen is centred on its path, so the box shrinks by half the border width to keep the stroke
    // inside. At t = 1 the border is 2 wide and the inset is 1.
    painter.drawRoundedRect(box.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2,
                                         -borderWidth / 2),
                            10, 10);
    if (hasFocus()) {
        painter.setPen(QPen(th.accent, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 11, 11);
    }

    // Icon square, round mark.
    const QRectF square(box.left() + 14, box.top() + 14, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lerpColor(th.primaryContainer, th.accent, t * 0.25));
    painter.drawRoundedRect(square, 8, 8);
    AppIcons::paint(painter, m_icon, square, 20, th.accent);
    const QPointF mark(box.right() - 20, box.top() + 22);
    painter.setPen(QPen(lerpColor(th.border, th.accent, t), 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(mark, 8, 8);
    if (t > 0) {
        QColor dot = th.accent;
        dot.setAlphaF(t);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(mark, 4, 4);
    }

    QFont title;
    title.setPixelSize(14);
    // The weight cannot be blended like the colour, so it switches at once with m_selected.
    title.setWeight(m_selected ? QFont::Bold : QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(lerpColor(th.text, th.accent, t));
    painter.drawText(QRectF(box.left() + 14, square.bottom() + 10, box.width() - 28, 20),
                     Qt::AlignLeft | Qt::AlignVCenter, m_title);
    QFont sub;
    sub.setPixelSize(12);
    painter.setFont(sub);
    painter.setPen(th.muted);
    painter.drawText(QRectF(box.left() + 14, square.bottom() + 30, box.width() - 28, 34),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_subtitle);

    if (t > 0) {
        QFont badgeFont;
        badgeFont.setPixelSize(10);
        badgeFont.setWeight(QFont::Bold);
        badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        // The extra 28 is 18 on the left for the tick, matching the text offset below, and 10 on
        // the right.
        const qreal w = QFontMetricsF(badgeFont).horizontalAdvance(u"ACTIVE"_s) + 28;
        const QRectF badge(box.left() + 14, box.bottom() - 28, w, 18);
        painter.setOpacity(t);
        painter.setPen(Qt::NoPen);
        painter.setBrush(th.accent);
        painter.drawRoundedRect(badge, 9, 9);
        AppIcons::paint(painter, checkIcon, QRectF(badge.left() + 5, badge.top(), 12, 18), 11,
                        th.onAccent);
        painter.setFont(badgeFont);
        painter.setPen(th.onAccent);
        painter.drawText(badge.adjusted(18, 0, 0, 0), Qt::AlignVCenter, u"ACTIVE"_s);
        // Restores full opacity, so that drawing added after the badge does not fade with it.
        painter.setOpacity(1);
    }
}

ThemeModeSection::ThemeModeSection(const AppSettings &settings, ThemeHandler onThemeChanged,
                                   QWidget *parent)
    : QWidget(parent), m_onThemeChanged(std::move(onThemeChanged))
{
    setObjectName(u"themeModeSection"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsCard(this);
    card->addHeaderBand(paletteIcon, u"APPEARANCE"_s);
    outer->addWidget(card);
    auto *body = new QWidget(card);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(4);
    column->addWidget(
        SettingsText::label(u"Theme Preference"_s, SettingsText::Tone::text, 16, 700, body));
    column->addWidget(SettingsText::label(u"Select how Kavrel should appear on this device"_s,
                                          SettingsText::Tone::muted, 13, 400, body));
    column->addSpacing(14);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    const struct
    {
        AppThemeMode mode;
        AppIcon icon;
        const char16_t *title;
        const char16_t *subtitle;
    } options[] = {
        {AppThemeMode::system, monitorIcon, u"System Default", u"Automatically match OS theme"},
        {AppThemeMode::light, sunIcon, u"Light Mode", u"Bright and clean interface"},
        {AppThemeMode::dark, moonIcon, u"Dark Mode", u"Reduced eye strain at night"},
    };
    for (const auto &o : options) {
        auto *tile = new DesktopThemeOption(o.icon, QString::fromUtf16(o.title),
                                            QString::fromUtf16(o.subtitle), body);
        // The object name is the title without spaces, such as "themeOption_SystemDefault";
        // changing a title changes the name too.
        tile->setObjectName(u"themeOption_"_s + QString::fromUtf16(o.title).remove(u' '));
        // Copied by value because the options array is gone when the constructor returns, while
        // the click handler lives on.
        const AppThemeMode mode = o.mode;
        connect(tile, &QAbstractButton::clicked, this, [this, mode] { handleThemeChange(mode); });
        tiles->addWidget(tile, 1);
        m_options.append(tile);
    }
    column->addLayout(tiles);
    card->column()->addWidget(body);
    // Must come after the loop, since setSettings indexes all three tiles.
    setSettings(settings);
}

void ThemeModeSection::setSettings(const AppSettings &settings)
{
    // Same order as the options array in the constructor; a new mode has to be added to both, to
    // the loop bound and to option().
    const AppThemeMode modes[] = {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};
    for (int i = 0; i < 3; ++i)
        m_options[i]->setSelected(modes[i] == settings.themeMode);
}

DesktopThemeOption *ThemeModeSection::option(AppThemeMode mode) const
{
    switch (mode) {
    case AppThemeMode::system:
        return m_options[0];
    case AppThemeMode::light:
        return m_options[1];
    case AppThemeMode::dark:
        return m_options[2];
    }
    return nullptr;
}

// Runs the callback and waits for it, with both the call and the wait inside the try, so a failure
// at either point becomes a toast.
QCoro::Task<> ThemeModeSection::handleThemeChange(AppThemeMode mode)
{
    // The section may be destroyed during the wait, so the guarded pointer is checked before the
    // widget is used for the toast.
    QPointer self(this);
    try {
        QCoro::Task<> applied = m_onThemeChanged(mode);
        co_await std::move(applied);
    } catch (...) {
        const QString message = AppException::from(std::current_exception()).message();
        if (self)
            ScaledAppToast::show(this, message, ToastType::error);
    }
}
