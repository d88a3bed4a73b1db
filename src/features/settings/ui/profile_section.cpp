/*
 * Shows whose till this is: a card with an avatar letter, a name line, an e-mail line and a pill
 * telling whether GST is on. The constructor creates the labels and the pill empty and ends in
 * setSettings, which fills them all and can be called again with newer settings. The texts and the
 * pill are child widgets in a layout, while the surface, the border and the avatar are painted by
 * the section itself, so the layout has to leave the avatar's place free.
 */
#include "features/settings/ui/profile_section.h"

#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon mailIcon{0xe158};
constexpr AppIcon checkCircle{0xe86c};
constexpr AppIcon minusCircle{0xe15c};
// Used by the layout's left margin and by paintEvent, which keeps the text column clear of the
// painted avatar.
constexpr int AvatarSide = 52;

} // namespace

StatusPill::StatusPill(AppIcon icon, const QString &label, QColor background, QColor foreground,
                       QColor border, QWidget *parent)
    : QWidget(parent)
{
    set(icon, label, background, foreground, border);
}

void StatusPill::set(AppIcon icon, const QString &label, QColor background, QColor foreground,
                     QColor border)
{
    m_icon = icon;
    m_label = label;
    m_background = background;
    m_foreground = foreground;
    m_border = border;
    setAccessibleName(label);
    // The width is worked out from m_label, so the label has to be stored before this; a new label
    // resizes the pill.
    setFixedSize(sizeHint());
    update();
}

QSize StatusPill::sizeHint() const
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    // The 36 is 26 px before the text and 10 px after it. paintEvent draws into width() - 30, 6 px
    // more than the text needs, so the fraction dropped by int() cuts no letter: 40.7 px of text
    // gives a 76 px pill with 46 px to draw in.
    return {int(QFontMetricsF(font).horizontalAdvance(m_label)) + 36, 24};
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(m_background);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    AppIcons::paint(painter, m_icon, QRectF(8, 0, 14, height()), 13, m_foreground);
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(m_foreground);
    painter.drawText(QRectF(26, 0, width() - 30, height()), Qt::AlignVCenter, m_label);
}

ProfileSection::ProfileSection(const AppSettings &settings, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"profileSection"_s);
    auto *row = new QHBoxLayout(this);
    // Keeps 16 + 52 + 14 = 82 px free on the left, where paintEvent fills the avatar from x = 16
    // to 68.
    row->setContentsMargins(16 + AvatarSide + 14, 14, 16, 14);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_nameLabel = SettingsText::elidedLabel(QString(), SettingsText::Tone::text, 16, 700, this);
    m_nameLabel->setObjectName(u"profileName"_s);
    m_emailLabel = SettingsText::elidedLabel(QString(), SettingsText::Tone::muted, 12.5, 400, this);
    m_emailLabel->setObjectName(u"profileEmail"_s);
    auto *emailRow = new QHBoxLayout;
    emailRow->setSpacing(6);
    emailRow->addWidget(new SettingsIcon(mailIcon, 14, [] { return SettingsBladeTheme::of().muted; },
                                         this));
    emailRow->addWidget(m_emailLabel, 1);
    m_pill = new StatusPill(checkCircle, QString(), {}, {}, {}, this);
    m_pill->setObjectName(u"gstPill"_s);
    column->addWidget(m_nameLabel);
    column->addLayout(emailRow);
    column->addSpacing(4);
    column->addWidget(m_pill, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    // Comes last because it writes to the labels and the pill created above.
    setSettings(settings);
}

QString ProfileSection::getInitial(const AppSettings &settings)
{
    // The same choice as in setSettings, so the letter and the name line come from one name. An
    // owner name "  asha" gives "A".
    const QString name = settings.ownerName.isEmpty() ? settings.businessName : settings.ownerName;
    if (name.isEmpty())
        return u"K"_s;
    const QString trimmed = name.trimmed();
    // A name of blanks only: the product's letter, as for no name.
    return trimmed.isEmpty() ? u"K"_s : trimmed.left(1).toUpper();
}

void ProfileSection::setSettings(const AppSettings &settings)
{
    m_initial = getInitial(settings);
    m_name = settings.ownerName.isEmpty() ? settings.businessName : settings.ownerName;
    m_email = settings.email.isEmpty() ? QString::fromLatin1(SupportEmail) : settings.email;
    if (settings.gstEnabled)
        m_pill->set(checkCircle, u"GST ON"_s, QColor(0xEC, 0xFD, 0xF5), QColor(0x05, 0x96, 0x69),
                    QColor(0xA7, 0xF3, 0xD0));
    else
        m_pill->set(minusCircle, u"GST OFF"_s, QColor(0xFE, 0xF2, 0xF2), QColor(0xDC, 0x26, 0x26),
                    QColor(0xFE, 0xCA, 0xCA));
    elide();
    update();
}

QString ProfileSection::nameLine() const
{
    return m_name;
}

QString ProfileSection::emailLine() const
{
    return m_email;
}

void ProfileSection::elide()
{
    // The labels get the full text and cut it themselves when they paint, so a resize needs no new
    // call here. The tooltip shows a name that was cut in full.
    m_nameLabel->setText(m_name);
    m_nameLabel->setToolTip(m_name);
    m_emailLabel->setText(m_email);
}

void ProfileSection::paintEvent(QPaintEvent *)
{
    const SettingsBladeTheme t = SettingsBladeTheme::of();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), t.surface);
    painter.setPen(QPen(t.border, 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QRectF avatar(16, (height() - AvatarSide) / 2.0, AvatarSide, AvatarSide);
    // The avatar's slate and white are fixed and do not follow the theme, unlike the card around
    // it.
    painter.fillRect(avatar, QColor(0x44, 0x58, 0x6C));
    QFont letter;
    letter.setPixelSize(22);
    letter.setWeight(QFont::Bold);
    painter.setFont(letter);
    painter.setPen(Qt::white);
    painter.drawText(avatar, Qt::AlignCenter, m_initial);
}
