/*
 * Builds the about card once, in the constructor, and paints its link rows by hand. The website
 * root is read when the card is built, to show its host under each row, and again at each click,
 * to build the address that is opened. A row only reports clicks; the section decides which path
 * each one opens. The version and rights labels are filled during construction and serve as the
 * source for the text getters.
 */
#include "features/settings/ui/about_section.h"

#include "core/app/url_opener.h"
#include "design/marks/kavrel_mark.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"

#include <QCoreApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon infoIcon{0xe88e};
constexpr AppIcon documentIcon{0xe873};
constexpr AppIcon privacyIcon{0xe8e8}; // verified user
constexpr AppIcon chevronIcon{0xe5cc};

// Gives the short form shown under a link. QUrl finds no host in a root written without a scheme,
// so such a root is shown as it stands instead of leaving the line empty.
QString hostOf(const QString &root)
{
    const QUrl url(root);
    return url.host().isEmpty() ? root : url.host();
}

} // namespace

AboutRow::AboutRow(AppIcon icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_title(title), m_subtitle(subtitle)
{
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(56);
}

QSize AboutRow::sizeHint() const
{
    // The height matches the minimum set in the constructor, and the fixed vertical policy holds
    // the row to it; only the width stretches.
    return {320, 56};
}

void AboutRow::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter go through click(), so they emit the same clicked signal as the mouse.
    // Other keys, Space included, are left to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AboutRow::paintEvent(QPaintEvent *)
{
    const SettingsBladeTheme t = SettingsBladeTheme::of();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus gets the same highlight as the mouse, as the row draws no separate focus
    // frame.
    if (underMouse() || hasFocus())
        painter.fillRect(rect(), t.primaryContainer);
    AppIcons::paint(painter, m_icon, QRectF(16, 0, 24, height()), 20, t.muted);
    QFont title;
    title.setPixelSize(14);
    title.setWeight(QFont::Bold);
    painter.setFont(title);
    painter.setPen(t.text);
    // The text starts 12 pixels after the icon's box and stops 2 before the chevron's. In a row
    // 320 wide it runs from 52 to 282, and the chevron's box starts at 284.
    painter.drawText(QRectF(52, 9, width() - 90, 20), Qt::AlignVCenter, m_title);
    QFont sub;
    sub.setPixelSize(12);
    painter.setFont(sub);
    painter.setPen(t.accent);
    painter.drawText(QRectF(52, 29, width() - 90, 18), Qt::AlignVCenter, m_subtitle);
    AppIcons::paint(painter, chevronIcon, QRectF(width() - 36, 0, 24, height()), 20, t.muted);
}

AboutSection::AboutSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"aboutSection"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsCard(this);
    card->addHeaderBand(infoIcon, u"ABOUT"_s);
    outer->addWidget(card);

    auto *body = new QWidget(card);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 22, 20, 18);
    column->setSpacing(6);
    column->addWidget(new KavrelMark(30, body), 0, Qt::AlignLeft);
    // The single space keeps the label one line high until loadVersion sets its text.
    m_version = SettingsText::label(u" "_s, SettingsText::Tone::muted, 13, 600, body);
    m_version->setObjectName(u"aboutVersion"_s);
    column->addWidget(m_version);
    column->addWidget(SettingsText::label(QString::fromLatin1(MakerLine),
                                          SettingsText::Tone::muted, 12.5, 400, body));
    column->addSpacing(8);
    column->addWidget(SettingsText::divider(body));
    const QString host = hostOf(websiteRoot());
    m_terms = new AboutRow(documentIcon, u"Terms of Service"_s, host + u"/terms"_s, body);
    m_terms->setObjectName(u"aboutTerms"_s);
    m_privacy = new AboutRow(privacyIcon, u"Privacy Policy"_s, host + u"/privacy"_s, body);
    m_privacy->setObjectName(u"aboutPrivacy"_s);
    // Passing this as the context ends the connection with the section, though the lambda itself
    // captures nothing.
    connect(m_terms, &QAbstractButton::clicked, this, [] { openWeb(u"/terms"_s); });
    connect(m_privacy, &QAbstractButton::clicked, this, [] { openWeb(u"/privacy"_s); });
    column->addWidget(m_terms);
    column->addWidget(m_privacy);
    column->addWidget(SettingsText::divider(body));
    column->addSpacing(6);
    // The year is taken once, while the card is built, so a card left open over New Year keeps the
    // old one.
    m_rights = SettingsText::label(
        u"© %1 Kavrel. All rights reserved."_s.arg(QDate::currentDate().year(), 4, 10, QChar(u'0')),
        SettingsText::Tone::muted, 11.5, 400, body);
    m_rights->setObjectName(u"aboutRights"_s);
    column->addWidget(m_rights);
    card->column()->addWidget(body);
    // Needs m_version, so it can only run after the label was created.
    loadVersion();
}

QString AboutSection::websiteRoot()
{
    const QString configured = qEnvironmentVariable("KAVREL_WEBSITE_URL");
    // A variable that is set but empty counts as unset.
    return configured.isEmpty() ? QString::fromLatin1(WebsiteRoot) : configured;
}

void AboutSection::openWeb(const QString &path)
{
    QString root = websiteRoot();
    // Each path starts with its own slash, so all trailing ones are cut from the root; a root
    // ending in two slashes still gives exactly one before "terms".
    while (root.endsWith(u'/'))
        root.chop(1);
    UrlOpener::open(QUrl(root + path));
}

void AboutSection::loadVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // Without an application version the line stays blank but keeps its height, so the rows below
    // don't move.
    m_version->setText(version.isEmpty() ? u" "_s : u"Version "_s + version);
}

QString AboutSection::versionText() const
{
    return m_version->text();
}

QString AboutSection::rightsText() const
{
    return m_rights->text();
}
