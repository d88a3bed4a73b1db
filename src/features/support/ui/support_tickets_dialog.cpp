/*
 * Shows the user's support tickets as a filterable list of cards, and opens the report form and
 * the conversations from it. reload() fetches the tickets into m_tickets, rebuildList() makes
 * cards of those that pass m_filter, and refresh() then sets the counts and picks one of five
 * pages. That order matters, because refresh() looks at the cards to tell an empty filter from a
 * filled one. A sent report or a closed conversation leads back to reload(). The dialog's
 * coroutines can outlive it, so after a wait they check a QPointer before touching it.
 */
#include "features/support/ui/support_tickets_dialog.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "features/support/support_repository.h"
#include "features/support/ui/report_issue_dialog.h"
#include "features/support/ui/support_parts.h"
#include "features/support/ui/ticket_thread_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The text in at most two lines of the width, the second ending in an ellipsis when cut.
QStringList ticketPreviewLines(const QFontMetricsF &metrics, QString text, qreal width)
{
    // Line breaks and runs of spaces become single spaces, so a message of several paragraphs
    // still fills both lines.
    text = text.simplified();
    QStringList lines;
    while (!text.isEmpty() && lines.size() < 2) {
        if (lines.size() == 1) {
            lines.append(metrics.elidedText(text, Qt::ElideRight, width));
            break;
        }
        // The first line starts as the whole text and drops a word at a time until it fits.
        // "Printer stops working after update" goes from 34 characters to 27, then to 21 if only
        // "Printer stops working" fits, and "after update" is left for the second line. A first
        // word that is too wide has no space to cut at, so it loses one character at a time.
        qsizetype cut = text.size();
        while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > width) {
            const qsizetype space = text.lastIndexOf(u' ', cut - 1);
            cut = space > 0 ? space : cut - 1;
        }
        // When not even one character fits the width, the line still takes one, so it is never
        // empty.
        if (cut == 0)
            cut = 1;
        lines.append(text.left(cut));
        text = text.mid(cut).trimmed();
    }
    return lines;
}

// Has to hold the fixed rows of paintEvent(), the last of which ends at 106 + 22 = 128.
constexpr int TicketCardHeight = 134;

} // namespace

// --- ticket card -----------------------------------------------------------------------------

TicketCard::TicketCard(const SupportTicket &ticket, QWidget *parent)
    : KitButton(parent), m_ticket(ticket)
{
    setObjectName(u"ticketCard"_s);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(TicketCardHeight);
    // The card paints its words itself and has no child labels to be read out, so its name and
    // description carry them, as in "Billing, OPEN, 2 unread".
    QString name = ticket.category + u", "_s + (ticket.isResolved() ? u"RESOLVED"_s : u"OPEN"_s);
    if (ticket.unreadCount >= 1)
        name += u", %1 unread"_s.arg(ticket.unreadCount);
    setAccessibleName(name);
    setAccessibleDescription(dateText() + u". "_s + previewText());
}

QString TicketCard::formatDate(const QDateTime &time)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Converted before the date is taken, since a time late in the evening in UTC can fall on the
    // next day locally. The month names are fixed English ones whatever the system's locale,
    // giving for instance "7 Mar 2024".
    const QDate day = IsoTime::toLocal(time).date();
    return u"%1 %2 %3"_s.arg(day.day()).arg(QString::fromLatin1(months[day.month() - 1])).arg(day.year());
}

QString TicketCard::dateText() const
{
    // Falls back to the ticket itself when it has no last message. previewText() makes the same
    // choice, so the date and the text on a card belong to the same message.
    return formatDate(m_ticket.lastMessage ? m_ticket.lastMessage->createdAt : m_ticket.createdAt);
}

QString TicketCard::previewText() const
{
    return m_ticket.lastMessage ? m_ticket.lastMessage->body : m_ticket.message;
}

QSize TicketCard::sizeHint() const
{
    return {420, TicketCardHeight};
}

void TicketCard::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = SupportText::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool unread = m_ticket.unreadCount >= 1;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(isHovered() ? lerpColor(c.surfaceElevated, c.accent, 0.04) : c.surfaceElevated);
    // Unread messages and keyboard focus share one look, the thicker accent outline, so a focused
    // card with unread messages shows no difference in its border.
    painter.setPen(QPen(unread || hasFocus() ? c.accent : c.border, unread || hasFocus() ? 1.5 : 1));
    painter.drawRoundedRect(box, 10, 10);

    const qreal left = 16;
    const qreal right = width() - 16;
    // The status pill on the right of the first row.
    const QString pill = m_ticket.isResolved() ? u"RESOLVED"_s : u"OPEN"_s;
    QFont pillFont = SupportText::font(10, 700);
    pillFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    // The pill is placed by its right edge, so its width is needed before paint() can return it.
    // Font and padding have to equal those in TicketStatusPill::paint(), or the pill would miss
    // the right margin.
    const qreal pillWidth = QFontMetricsF(pillFont).horizontalAdvance(pill) + 20;
    TicketStatusPill::paint(painter, QPointF(right - pillWidth, 14), m_ticket.isResolved());

    // Category, then the unread badge.
    const QFont title = SupportText::font(15, 700);
    painter.setFont(title);
    painter.setPen(c.textPrimary);
    // Room left for the category once the pill, a 12 px gap and the badge are taken off. On a card
    // 420 px wide with a 56 px pill that is 404 - 56 - 12 - 16 = 320 px, or 286 with a badge,
    // whose 34 px cover an 8 px gap, the 20 px circle and 6 px to spare.
    qreal room = right - pillWidth - 12 - left - (unread ? 34 : 0);
    const QString category = QFontMetricsF(title).elidedText(m_ticket.category, Qt::ElideRight, room);
    painter.drawText(QRectF(left, 12, room, 24), Qt::AlignLeft | Qt::AlignVCenter, category);
    if (unread) {
        // Measured from the shortened category, so the badge follows the text that is really
        // drawn.
        const qreal x = left + QFontMetricsF(title).horizontalAdvance(category) + 8;
        const QRectF badge(x, 14, 20, 20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.badge);
        painter.drawEllipse(badge);
        painter.setFont(SupportText::font(11, 700));
        painter.setPen(c.onBadge);
        painter.drawText(badge, Qt::AlignCenter, QString::number(m_ticket.unreadCount));
    }

    painter.setFont(SupportText::font(12, 500));
    painter.setPen(c.textSecondary);
    painter.drawText(QRectF(left, 38, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter, dateText());

    // The newest message (or the report) in two lines; the desk's answer behind its icon.
    qreal textLeft = left;
    // Only a last message from "admin" gets the icon. Both lines of text then start 24 px further
    // in, and they are wrapped to the narrower width.
    if (m_ticket.lastMessage && m_ticket.lastMessage->sender == u"admin"_s) {
        AppIcons::paint(painter, SupportIcons::supportAgent, QRectF(left, 60, 18, 18), 16, c.accent);
        textLeft += 24;
    }
    const QFont body = SupportText::font(13, 400);
    painter.setFont(body);
    painter.setPen(c.textPrimary);
    const QStringList lines = ticketPreviewLines(QFontMetricsF(body), previewText(), right - textLeft);
    // The lines sit 19 px apart, at 60 and 79, so the second ends at 98, just above the divider at
    // 102.
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QRectF(textLeft, 60 + i * 19, right - textLeft, 19),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[i]);

    painter.setPen(QPen(c.border, 1));
    painter.drawLine(QPointF(left, 102), QPointF(right, 102));
    // This row is only painted: the whole card is the button, and rebuildList() connects its tap.
    AppIcons::paint(painter, SupportIcons::chat, QRectF(left, 106, 18, 22), 16, c.link);
    painter.setFont(SupportText::font(12.5, 600));
    painter.setPen(c.link);
    painter.drawText(QRectF(left + 24, 106, right - left - 24, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     u"View conversation"_s);
}

// --- filter chip -----------------------------------------------------------------------------

TicketFilterChip::TicketFilterChip(const QString &label, QWidget *parent)
    : KitButton(parent), m_label(label)
{
    AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    setObjectName(u"filter"_s + label);
    setFocusPolicy(Qt::StrongFocus);
    // The text holds label and count together, while paintEvent() draws the two from their own
    // fields so that each can have its own colour.
    setText(u"%1 %2"_s.arg(m_label).arg(m_count));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TicketFilterChip::setCount(int count)
{
    m_count = count;
    setText(u"%1 %2"_s.arg(m_label).arg(m_count));
    // The count is part of the width, so going from 9 to 10 needs a new layout and not just a
    // repaint.
    updateGeometry();
    update();
}

// The chip doesn't choose itself when tapped. The tap goes to setFilter(), and refresh() then
// calls this on all three chips, so that exactly one is chosen.
void TicketFilterChip::setChosen(bool chosen)
{
    m_chosen = chosen;
    AccessibleChoice::setChosen(this, chosen);
    update();
}

QSize TicketFilterChip::sizeHint() const
{
    const QFontMetricsF metrics(SupportText::font(13, 600));
    // The 44 px cover the gap between label and count and the space at both ends; the 34 px height
    // is twice the corner radius used in paintEvent(), which makes the ends round.
    return {int(metrics.horizontalAdvance(m_label) + metrics.horizontalAdvance(QString::number(m_count)) + 44), 34};
}

void TicketFilterChip::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = SupportText::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(m_chosen ? c.accent : (isHovered() ? withOpacity(c.accent, 0.08) : c.surfaceElevated));
    painter.setPen(QPen(m_chosen ? c.accent : (hasFocus() ? c.accent : c.border), 1));
    painter.drawRoundedRect(box, 17, 17);
    const QFont label = SupportText::font(13, 600);
    const QFontMetricsF metrics(label);
    const QString count = QString::number(m_count);
    const qreal total = metrics.horizontalAdvance(m_label) + 8 + metrics.horizontalAdvance(count) + 8;
    // At the width asked for in sizeHint(), the label starts about (44 - 16) / 2 = 14 px in, and
    // in a wider chip the group moves towards the middle.
    qreal x = (width() - total) / 2;
    painter.setFont(label);
    painter.setPen(m_chosen ? c.onAccent : c.textPrimary);
    painter.drawText(QRectF(x, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    x += metrics.horizontalAdvance(m_label) + 6;
    painter.setPen(m_chosen ? withOpacity(c.onAccent, 0.85) : c.textSecondary);
    painter.drawText(QRectF(x, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, count);
}

// --- the dialog's content ----------------------------------------------------------------------

SupportTicketsDialog::SupportTicketsDialog(std::optional<qint64> initialTicketId, QWidget *parent)
    : QWidget(parent), m_repository(std::make_shared<SupportRepository>()),
      m_initialTicketId(initialTicketId)
{
    setObjectName(u"supportTicketsDialog"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 16, 22, 18);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    QLabel *intro = SupportText::label(u"Your conversations with the Kavrel team"_s,
                                       &AppSemanticColors::textSecondary, 13.5, 500, this);
    intro->setWordWrap(true);
    header->addWidget(intro, 1);
    auto *newReport = new FlatDialogButton(u"New Report"_s, FlatDialogButton::Primary, this);
    newReport->setObjectName(u"newReport"_s);
    // this-> is needed because the local button has the same name as the method. The returned task
    // is dropped: a QCoro coroutine starts at once and runs on without it.
    connect(newReport, &KitButton::tapped, this, [this] { this->newReport(); });
    header->addWidget(newReport);
    column->addLayout(header);

    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    // The order has to match the values of Filter and the counts array in refresh(), which both
    // address m_chips by position.
    const std::pair<QString, Filter> filters[] = {
        {u"All"_s, Filter::all}, {u"Open"_s, Filter::open}, {u"Resolved"_s, Filter::resolved}};
    for (const auto &[label, filter] : filters) {
        auto *chip = new TicketFilterChip(label, this);
        // The filter is copied into the lambda, as the array it comes from is gone once the
        // constructor returns.
        connect(chip, &KitButton::tapped, this, [this, f = filter] { setFilter(f); });
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    chipRow->addStretch(1);
    column->addLayout(chipRow);

    // The pages are known by the order in which they are added, numbered 0 to 4 below. refresh()
    // picks them by that number and bodyState() names them by it, so a new or moved page has to be
    // changed in all three places.
    m_body = new QStackedWidget(this);
    m_body->setObjectName(u"ticketsBody"_s);
    column->addWidget(m_body, 1);

    auto *loading = new QWidget(m_body); // 0
    {
        auto *c = new QVBoxLayout(loading);
        c->addWidget(new SupportSpinner(36, loading), 0, Qt::AlignCenter);
    }
    m_body->addWidget(loading);

    auto *error = new QWidget(m_body); // 1
    {
        auto *c = new QVBoxLayout(error);
        c->addStretch(1);
        c->addWidget(new SupportIcon(SupportIcons::errorOutline, 40, &AppSemanticColors::error, error), 0,
                     Qt::AlignHCenter);
        m_errorText = SupportText::label(QString(), &AppSemanticColors::textPrimary, 14, 500, error);
        m_errorText->setObjectName(u"ticketsError"_s);
        m_errorText->setWordWrap(true);
        m_errorText->setAlignment(Qt::AlignCenter);
        c->addWidget(m_errorText);
        auto *retry = new SupportLinkButton(u"Try again"_s, error);
        retry->setObjectName(u"ticketsRetry"_s);
        connect(retry, &KitButton::tapped, this, [this] { reload(); });
        c->addWidget(retry, 0, Qt::AlignHCenter);
        c->addStretch(1);
    }
    m_body->addWidget(error);

    auto *empty = new QWidget(m_body); // 2
    {
        auto *c = new QVBoxLayout(empty);
        c->setSpacing(8);
        c->addStretch(1);
        c->addWidget(new SupportIcon(SupportIcons::inbox, 44, &AppSemanticColors::textSecondary, empty), 0,
                     Qt::AlignHCenter);
        QLabel *title = SupportText::label(u"You haven't reported anything yet"_s,
                                           &AppSemanticColors::textPrimary, 16, 700, empty);
        title->setAlignment(Qt::AlignCenter);
        c->addWidget(title);
        QLabel *hint = SupportText::label(u"Send us a query or complaint and we'll reply here."_s,
                                          &AppSemanticColors::textSecondary, 13, 400, empty);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        c->addWidget(hint);
        auto *report = new FlatDialogButton(u"New Report"_s, FlatDialogButton::Primary, empty);
        report->setObjectName(u"emptyNewReport"_s);
        connect(report, &KitButton::tapped, this, [this] { this->newReport(); });
        c->addWidget(report, 0, Qt::AlignHCenter);
        c->addStretch(1);
    }
    m_body->addWidget(empty);

    auto *nothing = new QWidget(m_body); // 3
    {
        auto *c = new QVBoxLayout(nothing);
        QLabel *label = SupportText::label(u"Nothing in this filter."_s,
                                           &AppSemanticColors::textSecondary, 14, 500, nothing);
        label->setObjectName(u"ticketsNothing"_s);
        c->addWidget(label, 0, Qt::AlignCenter);
    }
    m_body->addWidget(nothing);

    m_scroll = new QScrollArea(m_body); // 4
    m_scroll->setObjectName(u"ticketsList"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 4, 0);
    m_listColumn->setSpacing(8);
    // The stretch stays last and pushes the cards to the top; rebuildList() inserts them in front
    // of it.
    m_listColumn->addStretch(1);
    // The scroll area takes ownership of m_list, which was made without a parent.
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(m_scroll);

    // Reload, in place of pulling the list down.
    auto *refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, this, [this] { reload(); });

    // These come last because both need the chips, the pages and the list to exist. reload() runs
    // up to its first wait inside the constructor, so the loading page is already set when the
    // dialog is first shown.
    refresh();
    reload();
}

SupportTicketsDialog::~SupportTicketsDialog() = default;

QList<TicketCard *> SupportTicketsDialog::cards() const
{
    // The widget tree is the only record of the cards, so there is no second list to keep in step
    // when they are deleted.
    return m_list->findChildren<TicketCard *>(Qt::FindDirectChildrenOnly);
}

QString SupportTicketsDialog::bodyState() const
{
    static const char *const names[] = {"loading", "error", "empty", "nothing", "list"};
    return QString::fromLatin1(names[m_body->currentIndex()]);
}

QCoro::Task<> SupportTicketsDialog::reload()
{
    // Gives each load a number so that only the latest may change the dialog. If load 1 is still
    // waiting when the refresh key starts load 2, load 1 finds 1 != 2 on its return and drops its
    // result, whichever answer comes first.
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    m_error.clear();
    // Clearing the tickets sets all counts to 0 during the load. The old cards stay until
    // rebuildList() runs, hidden behind the loading page.
    m_tickets.reset();
    refresh();
    QPointer self(this);
    // This copy keeps the repository alive through the wait even if the dialog, and m_repository
    // with it, is destroyed.
    const std::shared_ptr<SupportRepository> repository = m_repository;
    std::optional<QList<SupportTicket>> loaded;
    QString failure;
    try {
        QList<SupportTicket> tickets = co_await repository->fetchMyTickets();
        loaded = std::move(tickets);
    } catch (...) {
        failure = SupportText::shown(AppException::from(std::current_exception()).message());
    }
    // self has to be tested first, since m_loadSerial can't be read once the dialog is gone. A
    // failed load that has been overtaken ends here too, so its error isn't shown.
    if (!self || serial != m_loadSerial)
        co_return; // closed, or a newer load runs
    if (loaded) {
        showLoaded(std::move(*loaded));
    } else {
        m_loading = false;
        m_tickets.reset();
        m_error = failure;
        rebuildList();
        refresh();
    }
    // The ticket asked for at the start is opened once, after the first load that succeeds; a
    // failed load leaves the chance to the next. The flag is set even if the id isn't found.
    // Without it, the reload after closing that conversation would open it again.
    if (m_tickets && m_initialTicketId && !m_initialOpened) {
        m_initialOpened = true;
        for (const SupportTicket &t : std::as_const(*m_tickets)) {
            if (t.id != *m_initialTicketId)
                continue;
            // Opened from the event loop instead of from within the load. With this as context,
            // the call is dropped if the dialog goes first, and the ticket is copied because a
            // reload replaces m_tickets.
            QTimer::singleShot(0, this, [this, t] { openConversation(t); });
            break;
        }
    }
}

void SupportTicketsDialog::showLoaded(QList<SupportTicket> tickets)
{
    m_loading = false;
    m_error.clear();
    m_tickets = std::move(tickets);
    // Updates are held back while the cards are deleted and made anew, so the list is repainted
    // once and not in half-built states.
    m_list->setUpdatesEnabled(false);
    rebuildList();
    refresh();
    m_list->setUpdatesEnabled(true);
}

// Works on the tickets already fetched. During a load there are none, so only m_filter and the
// chosen chip change, and the new filter is applied when the tickets arrive.
void SupportTicketsDialog::setFilter(Filter filter)
{
    m_filter = filter;
    rebuildList();
    refresh();
}

void SupportTicketsDialog::rebuildList()
{
    // Cards are cheap painted buttons: rebuilt whole on every load or filter change.
    for (TicketCard *card : cards())
        delete card;
    if (!m_tickets)
        return;
    int at = 0;
    for (const SupportTicket &t : std::as_const(*m_tickets)) {
        // For the two narrower filters, both sides have to agree: with Filter::open the left side
        // is false, so just the tickets that aren't resolved pass.
        const bool shown = m_filter == Filter::all ||
                           (m_filter == Filter::resolved) == t.isResolved();
        if (!shown)
            continue;
        auto *card = new TicketCard(t, m_list);
        // The lambda holds its own copy of the ticket, as the next reload replaces the list that t
        // refers to.
        connect(card, &KitButton::tapped, this, [this, t] { openConversation(t); });
        m_listColumn->insertWidget(at++, card);
    }
}

void SupportTicketsDialog::refresh()
{
    // Counted over all tickets and not over the cards shown: five tickets of which two are
    // resolved give 5, 3 and 2 under every filter.
    int all = 0, open = 0, resolved = 0;
    if (m_tickets) {
        all = int(m_tickets->size());
        for (const SupportTicket &t : std::as_const(*m_tickets))
            (t.isResolved() ? resolved : open) += 1;
    }
    const int counts[] = {all, open, resolved};
    for (int i = 0; i < 3; ++i) {
        m_chips[i]->setCount(counts[i]);
        m_chips[i]->setChosen(int(m_filter) == i);
    }
    // The first case that applies wins. Page 2 means that the user has no tickets at all, while
    // page 3 means that there are some but the filter left no card, which is why the cards have to
    // be rebuilt before this runs.
    int page = 0;
    if (m_loading)
        page = 0;
    else if (!m_error.isEmpty())
        page = 1;
    else if (m_tickets && m_tickets->isEmpty())
        page = 2;
    else if (cards().isEmpty())
        page = 3;
    else
        page = 4;
    m_errorText->setText(m_error);
    m_body->setCurrentIndex(page);
}

QCoro::Task<> SupportTicketsDialog::newReport()
{
    QPointer self(this);
    const bool sent = co_await ReportIssueDialog::show(this);
    // A cancelled form changes nothing, so the list is fetched again only after a report was sent,
    // and only if this dialog still exists.
    if (self && sent)
        co_await self->reload();
}

// Takes the ticket by value, so the copy lives in the coroutine's frame. A reference would point
// into the lambda of the tapped card, which is deleted if the list is rebuilt while the
// conversation is open.
QCoro::Task<> SupportTicketsDialog::openConversation(SupportTicket ticket)
{
    QPointer self(this);
    co_await ScaledTicketThreadDialog::show(this, ticket);
    // Reloads however the conversation ended, so that a new last message, status or unread count
    // reaches the card.
    if (self)
        co_await self->reload();
}

QCoro::Task<> ScaledSupportTicketsDialog::show(QWidget *context, std::optional<qint64> initialTicketId)
{
    // 640 x 780 is the largest size; panelSize() reduces it in a smaller window. Without a context
    // the shell gets no parent.
    auto *shell = new SupportDialogShell(u"Support Tickets"_s, QSize(640, 780),
                                         context ? context->window() : nullptr);
    // The content begins its first load in its constructor, before the shell is shown. An empty
    // initialTicketId opens just the list.
    shell->setBodyWidget(new SupportTicketsDialog(initialTicketId));
    co_await shell->showModal(context);
}
