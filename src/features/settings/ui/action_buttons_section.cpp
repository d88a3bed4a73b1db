/*
 * Builds the account card: a sign-out row and, below it, a danger zone that can be hidden as a
 * whole. The section does no account work itself; each button calls the handler given to the
 * constructor, or does nothing when that handler is empty. Both buttons are painted by hand from
 * one hover value between 0 and 1, which the enter and leave events send to its ends. Colours are
 * fetched through small functions at each paint, so a repaint picks up the current theme.
 */
#include "features/settings/ui/action_buttons_section.h"

#include "core/theme/app_semantic_colors.h"
#include "design/theme/app_theme_context.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon peopleSettingsIcon{0xf02e};
constexpr AppIcon logoutIcon{0xe9ba};
constexpr AppIcon deleteForeverIcon{0xe92b};

// These four are passed to the buttons as function pointers, not as colours. A QColor stored at
// construction would keep the old theme after a change.
QColor accent()
{
    return SettingsBladeTheme::of().accent;
}
QColor onAccent()
{
    return SettingsBladeTheme::of().onAccent;
}
QColor errorColor()
{
    return AppThemeContext::semanticColors().error;
}
QColor onErrorColor()
{
    return AppThemeContext::semanticColors().onError;
}

// A small square tinted with the accent colour, holding an icon.
class TintedIcon final : public QWidget
{
public:
    TintedIcon(AppIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read at each paint for the same reason as the colour functions above.
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.primaryContainer);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        AppIcons::paint(painter, m_icon, QRectF(rect()), 20, t.accent);
    }

private:
    AppIcon m_icon;
};

// The danger zone's box: faintly tinted and outlined in the error colour.
class DangerBox final : public QWidget
{
public:
    explicit DangerBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor error = errorColor();
        QColor fill = error;
        // Both tints come from the one error colour: 5% for the fill, so the text on it stays
        // readable, and 35% for the outline.
        fill.setAlphaF(0.05);
        QColor line = error;
        line.setAlphaF(0.35);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(line, 1));
        painter.setBrush(fill);
        // The half-pixel inset puts the centre of the 1-pixel pen in the middle of the outermost
        // pixels. Without it half of the line would fall outside the widget and be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// A short bar and "DANGER ZONE" in the error colour.
class DangerCaption final : public QWidget
{
public:
    explicit DangerCaption(QWidget *parent) : QWidget(parent) { setFixedHeight(20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The bar is centred in the fixed height of 20: 4 pixels above, 12 of bar, 4 below. The
        // text starts 7 pixels to its right.
        painter.fillRect(QRectF(0, 4, 3, 12), errorColor());
        QFont font;
        font.setPixelSize(11);
        font.setWeight(QFont::ExtraBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        painter.setFont(font);
        painter.setPen(errorColor());
        painter.drawText(QRectF(10, 0, width() - 10, height()), Qt::AlignVCenter,
                         u"DANGER ZONE"_s);
    }
};

} // namespace

// A filled button uses color as its background and onColor for its content. An outlined one starts
// with color as its content and turns into the filled look as the hover value rises.
AccountFlatButton::AccountFlatButton(const QString &label, AppIcon icon, ColorFn color,
                                     ColorFn onColor, bool outlined, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_color(color), m_onColor(onColor),
      m_outlined(outlined), m_hover(this, {0})
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Must follow setText, because sizeHint measures the label. The size is fixed here once.
    setFixedSize(sizeHint());
}

QSize AccountFlatButton::sizeHint() const
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    // The 56 is 18 for the icon, 8 for the gap and 30 of room at the sides. A label 60 pixels wide
    // gives a button of 116 by 40. The font must match the one in paintEvent, or the label would
    // no longer fit its button.
    return {int(QFontMetricsF(font).horizontalAdvance(text())) + 56, 40};
}

void AccountFlatButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    // Only the target changes here; paintEvent reads the value reached so far.
    m_hover.retarget({1.0}, 140);
}

void AccountFlatButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    m_hover.retarget({0.0}, 140);
}

void AccountFlatButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AccountFlatButton::paintEvent(QPaintEvent *)
{
    const double h = m_hover.current().value;
    const QColor color = m_color();
    const QColor on = m_onColor();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves 3 pixels free at the right and bottom. The shadow is shifted by 2 both ways, so it
    // still ends inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -3, -3);
    if (h > 0) {
        QColor shadow = color;
        // The shadow grows with the hover value, up to 18% opacity, and is skipped at rest.
        shadow.setAlphaF(0.18 * h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(box.translated(2, 2), 8, 8);
    }
    QColor fill = color;
    QColor content = on;
    // Fill and content must change together. At 0 an outlined button is clear with content in
    // color; at 1 it is solid with content in the on colour; at 0.5 both are halfway. A filled
    // button keeps its content colour and only fades to 85%.
    if (m_outlined) {
        fill.setAlphaF(h);
        content = lerpColor(color, on, h);
    } else {
        fill.setAlphaF(1.0 - 0.15 * h);
    }
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);
    // The dotted ring lies one pixel outside the box, with a radius one larger so that it follows
    // the corners.
    if (hasFocus()) {
        painter.setPen(QPen(color, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-1, -1, 1, 1), 9, 9);
    }
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const qreal total = 18 + 8 + textWidth;
    // Centres icon, gap and label as one group. With the 116-pixel button above, the box is 112
    // wide and the group 86, so it starts at 1 + 13 = 14.
    const qreal left = box.left() + (box.width() - total) / 2;
    AppIcons::paint(painter, m_icon, QRectF(left, box.top(), 18, box.height()), 17, content);
    painter.setFont(font);
    painter.setPen(content);
    // The 26 is the icon's 18 plus the gap of 8; 2 extra pixels keep rounding from cutting the
    // last letter.
    painter.drawText(QRectF(left + 26, box.top(), textWidth + 2, box.height()), Qt::AlignVCenter,
                     text());
}

ActionButtonsSection::ActionButtonsSection(std::function<void()> onSignOut,
                                           std::function<void()> onDeleteAccount,
                                           bool showDeleteAccount, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"actionButtonsSection"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsCard(this);
    card->addHeaderBand(peopleSettingsIcon, u"ACCOUNT ACTIONS"_s);
    outer->addWidget(card);

    auto *body = new QWidget(card);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(16);

    auto *signOutRow = new QHBoxLayout;
    signOutRow->setSpacing(14);
    signOutRow->addWidget(new TintedIcon(logoutIcon, body));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsText::label(u"Sign Out"_s, SettingsText::Tone::text, 15, 700, body));
    texts->addWidget(SettingsText::label(u"Log out from this device"_s, SettingsText::Tone::muted,
                                         12.5, 400, body));
    signOutRow->addLayout(texts, 1);
    m_signOut = new AccountFlatButton(u"Sign Out"_s, logoutIcon, &accent, &onAccent, false, body);
    m_signOut->setObjectName(u"signOutButton"_s);
    // The handler is copied into the lambda, since the parameter is gone by the time of a click.
    // Calling an empty std::function would throw, hence the test.
    connect(m_signOut, &QAbstractButton::clicked, this, [onSignOut] {
        if (onSignOut)
            onSignOut();
    });
    signOutRow->addWidget(m_signOut);
    column->addLayout(signOutRow);

    // Divider, caption and box share this one parent, so hiding it removes them together and
    // leaves no stray divider under the sign-out row.
    m_dangerZone = new QWidget(body);
    auto *danger = new QVBoxLayout(m_dangerZone);
    danger->setContentsMargins(0, 0, 0, 0);
    danger->setSpacing(10);
    danger->addWidget(SettingsText::divider(m_dangerZone));
    danger->addSpacing(4);
    danger->addWidget(new DangerCaption(m_dangerZone));
    auto *box = new DangerBox(m_dangerZone);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 14, 16, 16);
    boxColumn->setSpacing(6);
    boxColumn->addWidget(
        SettingsText::label(u"Delete Account"_s, SettingsText::Tone::text, 14.5, 700, box));
    auto *warning = SettingsText::label(
        u"Permanently deletes your account and all associated data. This cannot be undone."_s,
        SettingsText::Tone::muted, 12.5, 400, box);
    // Without wrapping, the long sentence would force its full width on the card as a minimum.
    warning->setWordWrap(true);
    boxColumn->addWidget(warning);
    boxColumn->addSpacing(6);
    m_delete = new AccountFlatButton(u"Delete My Account"_s, deleteForeverIcon, &errorColor,
                                     &onErrorColor, true, box);
    m_delete->setObjectName(u"deleteAccountButton"_s);
    // A click goes straight to the handler; no question is asked at this point.
    connect(m_delete, &QAbstractButton::clicked, this, [onDeleteAccount] {
        if (onDeleteAccount)
            onDeleteAccount();
    });
    boxColumn->addWidget(m_delete, 0, Qt::AlignLeft);
    danger->addWidget(box);
    column->addWidget(m_dangerZone);
    card->column()->addWidget(body);
    // Comes last because it needs m_dangerZone to exist.
    setShowDeleteAccount(showDeleteAccount);
}

void ActionButtonsSection::setShowDeleteAccount(bool show)
{
    m_dangerZone->setVisible(show);
}

bool ActionButtonsSection::showsDeleteAccount() const
{
    // Asks for the zone's own hidden flag. isVisible() would also be false while the section or
    // its window is not yet shown, even with the zone switched on.
    return !m_dangerZone->isHidden();
}
