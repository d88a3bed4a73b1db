/*
 * Builds the help panel of the settings screen and starts what its rows offer. Each row is a
 * button that paints itself, and its tap opens an address, starts a report or shows the ticket
 * list. Addresses come from environment variables with built-in fallbacks, and are read again at
 * each tap. A separate function gives the support attachments their file dialog, which has to be
 * installed before a pick can use it.
 */
#include "features/support/ui/help_support_section.h"

#include "core/app/url_opener.h"
#include "design/dialogs/file_dialog_answer.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "features/support/support_attachments.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"
#include "features/support/ui/report_issue_dialog.h"
#include "features/support/ui/support_parts.h"
#include "features/support/ui/support_tickets_dialog.h"
#include "models/app_settings.h"

#include <QApplication>
#include <QFileDialog>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A variable that is unset, empty or only spaces gives the fallback, so a blank setting cannot
// leave a row without an address.
QString helpConfigured(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

// This form is for display only; the tap opens the full address. For "https" the separator is
// found at index 5, so the text is kept from index 8 on. An address without a scheme only loses
// its trailing slashes.
QString helpWithoutScheme(const QString &address)
{
    QString shown = address;
    const qsizetype scheme = shown.indexOf(u"://"_s);
    if (scheme >= 0)
        shown = shown.mid(scheme + 3);
    while (shown.endsWith(u'/'))
        shown.chop(1);
    return shown;
}

} // namespace

HelpRow::HelpRow(AppIcon icon, const QString &title, const QString &subtitle, QWidget *parent)
    : KitButton(parent), m_icon(icon), m_title(title), m_subtitle(subtitle)
{
    setText(title);
    // Title and subtitle are drawn by hand in paintEvent(), so assistive tools learn of them
    // through these properties.
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(60);
}

void HelpRow::paintEvent(QPaintEvent *)
{
    const SettingsBladeTheme t = SettingsBladeTheme::of();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focus gets the same highlight as hovering, so someone moving by Tab can see which row Enter
    // would open.
    if (isHovered() || hasFocus())
        painter.fillRect(rect(), t.primaryContainer);
    AppIcons::paint(painter, m_icon, QRectF(16, 0, 24, height()), 20, t.accent);
    QFont title;
    title.setPixelSize(14);
    title.setWeight(QFont::Bold);
    painter.setFont(title);
    painter.setPen(t.text);
    // 52 pixels on the left hold the icon and 44 on the right the chevron. At a width of 360 that
    // leaves 264, so text ends at 316 and the chevron's box starts at 324. Longer text is
    // shortened to fit.
    const qreal room = width() - 52 - 44;
    painter.drawText(QRectF(52, 10, room, 20), Qt::AlignVCenter,
                     elidedLabel(title, m_title, room));
    QFont sub;
    sub.setPixelSize(12);
    painter.setFont(sub);
    painter.setPen(t.muted);
    painter.drawText(QRectF(52, 31, room, 18), Qt::AlignVCenter, elidedLabel(sub, m_subtitle, room));
    AppIcons::paint(painter, SupportIcons::chevron, QRectF(width() - 36, 0, 24, height()), 20, t.muted);
}

QString HelpSupportSection::helpAddress()
{
    return helpConfigured("KAVREL_HELP_URL", u"https://kavrel.in/help"_s);
}

QString HelpSupportSection::supportEmail()
{
    return helpConfigured("KAVREL_SUPPORT_EMAIL", u"support@kavrel.in"_s);
}

QString HelpSupportSection::portalAddress()
{
    return helpConfigured("KAVREL_PORTAL_URL", u"https://app.kavrel.in"_s);
}

HelpSupportSection::HelpSupportSection(bool showWebPortal, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"helpSupportSection"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsCard(this);
    card->addHeaderBand(SupportIcons::supportAgent, u"HELP & SUPPORT"_s);
    outer->addWidget(card);
    auto *body = new QWidget(card);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);

    // The action's type differs for each row, hence the auto parameter. The lambda captures local
    // variables by reference, so it may only be called within this constructor, while the actions
    // passed to it live on in the connections.
    auto add = [&](AppIcon icon, const QString &title, const QString &subtitle, const char *name,
                   auto action) {
        // The divider goes in before every row but the first, so the optional last row brings its
        // own and none is left dangling without it.
        if (column->count() > 0)
            column->addWidget(SettingsText::divider(body));
        auto *row = new HelpRow(icon, title, subtitle, body);
        row->setObjectName(QString::fromLatin1(name));
        connect(row, &KitButton::tapped, this, action);
        column->addWidget(row);
    };
    add(SupportIcons::guides, u"Help & Guides"_s, helpWithoutScheme(helpAddress()), "helpGuides",
        [] { UrlOpener::open(QUrl(helpAddress())); });
    add(SupportIcons::mail, u"Contact support"_s, supportEmail(), "helpContact",
        [] { UrlOpener::open(QUrl(u"mailto:"_s + supportEmail())); });
    add(SupportIcons::bug, u"Report an Issue"_s,
        u"Tell us what went wrong — we'll take it from there"_s, "helpReport",
        [this] { reportIssue(); });
    add(SupportIcons::tickets, u"Support Tickets"_s, u"See the status of what you've reported"_s,
        "helpTickets", [this] { ScaledSupportTicketsDialog::show(this); });
    if (showWebPortal)
        add(SupportIcons::web, u"Web Portal"_s, u"Reports, menu, staff & floor — from any browser"_s,
            "helpPortal", [] { UrlOpener::open(QUrl(portalAddress())); });
    card->column()->addWidget(body);
    outer->addStretch(1);
}

bool HelpSupportSection::showsWebPortalFor(const AppSettings &settings)
{
    // No selected cashier means the owner is at the till, so the role is only asked for when
    // someone is selected.
    return settings.selectedCashier.isEmpty() ||
           settings.selectedCashierRole() == StaffRole::manager;
}

QList<HelpRow *> HelpSupportSection::rows() const
{
    return findChildren<HelpRow *>();
}

QCoro::Task<> HelpSupportSection::reportIssue()
{
    // The panel can be destroyed while the dialog is open. The guarded pointer becomes null then,
    // and the toast is skipped rather than shown on a deleted widget. A cancelled report shows no
    // toast either.
    QPointer self(this);
    const bool sent = co_await ReportIssueDialog::show(this);
    if (self && sent)
        ScaledAppToast::show(this, ToastType::success,
                             u"Thanks — we've got your report and will follow up by email."_s);
}

void installSupportFilePicker()
{
    // The extensions are taken by value, so the coroutine owns them however long the dialog stays
    // open.
    SupportAttachments::setOpenFilePicker([](QStringList extensions) -> QCoro::Task<std::optional<QString>> {
        QStringList patterns;
        // The extensions come without a dot: "png" and "pdf" end up in the filter as "*.png
        // *.pdf".
        for (const QString &extension : std::as_const(extensions))
            patterns.append(u"*."_s + extension);
        auto *dialog = new QFileDialog(QApplication::activeWindow(), u"Choose a file to attach"_s);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(u"Images, PDF, CSV or text (%1)"_s.arg(patterns.join(u' ')));
        dialog->setWindowModality(Qt::ApplicationModal);
        const QStringList chosen = co_await fileDialogAnswer(dialog);
        // An empty list means the dialog was dismissed. That is answered with no value, not with
        // an empty path.
        if (chosen.isEmpty())
            co_return std::nullopt;
        co_return chosen.constFirst();
    });
}
