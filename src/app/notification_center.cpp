/*
 * Shows pending updates and answered support tickets behind a bell. NotificationSources supplies
 * the two services and the callbacks; buildItems() turns their state into rows, and unreadCount()
 * gives the number on the bell. CompactNotificationBell refreshes on the services' changed signals
 * and opens a NotificationPanelBody in a popover. The panel keeps only its filter and rebuilds all
 * its content after each change made in it. A row's action runs after the panel has been closed,
 * with the bell as its context.
 */
#include "app/notification_center.h"

#include "app/status_footer_bar.h"
#include "app/update_dialog.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/themed_label.h"
#include "features/support/support_ticket_service.h"
#include "features/support/ui/support_tickets_dialog.h"
#include "features/support/update_service.h"

#include <QAccessible>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon bellFilled{0xe7f4};
// The same code as the filled bell; the second field is what tells them apart.
constexpr AppIcon bellOutlined{0xe7f4, true};
constexpr AppIcon systemUpdate{0xe62a};
constexpr AppIcon mailRead{0xf18c};
constexpr AppIcon doneAll{0xe877};
constexpr AppIcon clearAllIcon{0xe0b8};
constexpr AppIcon expandMore{0xe5cf};
constexpr AppIcon chevronRight{0xe5cc};

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

QColor withAlpha(QColor colour, double opacity)
{
    // Scales the alpha the colour already has: 0.14 on an opaque colour gives 0.14, on one at half
    // alpha 0.07.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QFont textFont(double size, int weight)
{
    QFont font;
    // Pixel sizes are whole numbers, so 11.7 becomes 12 and 10.8 becomes 11.
    font.setPixelSize(qRound(size));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A painted control that takes Tab, Enter and Space, shows the click cursor and tracks hover.
class PaintedButton : public QAbstractButton
{
public:
    explicit PaintedButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse()
        // checks in the paint code rely on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Both Enter keys click at once; Space and the other keys are left to QAbstractButton.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintFocus(QPainter &p, double radius)
    {
        // With focus this changes the painter's pen and brush, without it nothing changes. Callers
        // therefore set their own pen again before drawing more.
        if (!hasFocus())
            return;
        p.setPen(QPen(colors().accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
};

// "All", "System", "Support".
class FilterChip final : public PaintedButton
{
public:
    FilterChip(const QString &label, QWidget *parent) : PaintedButton(parent)
    {
        AccessibleChoice::follow(this, AccessibleChoice::oneOf);
        // Chips do not exclude one another by themselves. The panel rebuilds them after a click
        // and checks the one that matches its filter.
        setCheckable(true);
        setText(label);
        setAccessibleName(label);
        setFixedHeight(24);
        setMinimumWidth(fontMetrics().horizontalAdvance(label) + 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppSemanticColors &c = colors();
        // Moved in by half a pixel so that the 1 pixel border falls on whole pixels.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = Qt::transparent;
        QColor border = c.border;
        QColor ink = c.textSecondary;
        // The selected look wins over hover, so a selected chip does not change under the pointer.
        if (isChecked()) {
            fill = withAlpha(c.accent, 0.14);
            border = withAlpha(c.accent, 0.45);
            ink = c.accent;
        } else if (underMouse()) {
            fill = c.surfaceElevated;
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        paintFocus(p, height() / 2.0);
        p.setPen(ink);
        p.setFont(textFont(11.7, 600));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// An accent icon and label in the header or footer; a trailing icon follows the label.
class HeaderLink final : public PaintedButton
{
public:
    HeaderLink(AppIcon icon, const QString &label, QWidget *parent, AppIcon trailing = {})
        : PaintedButton(parent), m_icon(icon), m_trailing(trailing)
    {
        setText(label);
        setAccessibleName(label);
        // Set before the width is computed, so the label is measured in the font it is painted
        // with.
        setFont(textFont(11.7, 600));
        setFixedHeight(24);
        // Follows the positions in paintEvent(): with an icon the label starts at 22 (2 + 20), so
        // 26 leaves 4 at the right; without one it starts at 2 and 8 leaves 6. A trailing icon
        // starts 1 after the label and takes 16 of its 18.
        setFixedWidth(fontMetrics().horizontalAdvance(label) + (icon.isNull() ? 8 : 26) +
                      (trailing.isNull() ? 0 : 18));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFocus(p, 4);
        const QColor ink = colors().accent;
        double x = 2;
        if (!m_icon.isNull()) {
            AppIcons::paint(p, m_icon, QRectF(x, 0, 18, height()), 14, ink);
            x += 20;
        }
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (!m_trailing.isNull()) {
            x += p.fontMetrics().horizontalAdvance(text()) + 1;
            AppIcons::paint(p, m_trailing, QRectF(x, 0, 16, height()), 15, ink);
        }
    }

private:
    AppIcon m_icon;
    AppIcon m_trailing;
};

} // namespace

// ---------------------------------------------------------------------------------------------

NotificationSources NotificationSources::resolved() const
{
    // Fills the gaps in a copy and keeps whatever the caller set. buildItems() and unreadCount()
    // use the service pointers without a null test, so they need sources that went through here.
    NotificationSources s = *this;
    if (!s.updates)
        s.updates = &UpdateService::instance();
    if (!s.support)
        s.support = &SupportTicketService::instance();
    // The clock can be replaced too, which makes the relative times repeatable for a caller that
    // sets it.
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTime(); };
    if (!s.openUpdateDialog)
        s.openUpdateDialog = [](QWidget *context) { UpdateDialog::open(context, true); };
    if (!s.openTickets)
        s.openTickets = [](QWidget *context, std::optional<qint64> id) {
            ScaledSupportTicketsDialog::show(context, id); // runs on by itself
        };
    return s;
}

QList<NotifItem> NotificationCenter::buildItems(const AppSemanticColors &palette,
                                                const NotificationSources &sources)
{
    // Gives at most two items, the update before the support reply, whatever their times.
    QList<NotifItem> items;
    const UpdateService &updates = *sources.updates;
    const std::optional<UpdateCheckResult> &update = updates.lastResult();
    // A mandatory update gets no row here, nor does a result saying the program is up to date or
    // one that was cleared.
    if (update && !update->mandatory && !update->upToDate && !updates.isCleared()) {
        NotifItem item;
        item.kind = NotifKind::system;
        item.icon = systemUpdate;
        item.colour = palette.link;
        item.tint = withAlpha(palette.link, 0.14);
        item.title = u"Update available"_s;
        item.body = u"Kavrel "_s + update->version + u" — fixes and improvements."_s;
        // Listed and unread are separate: when shouldPrompt() is false the row stays, without its
        // unread marks.
        item.unread = updates.shouldPrompt();
        // Holds its own copy of the callback, so the action still works when the panel and its
        // sources are gone.
        item.action = [open = sources.openUpdateDialog](QWidget *context) {
            if (open)
                open(context);
        };
        items.append(item);
    }
    const SupportTicketService &support = *sources.support;
    if (const std::optional<SupportTicket> &ticket = support.latestAnswered();
        ticket && !support.isNewlyAnsweredCleared()) {
        NotifItem item;
        item.kind = NotifKind::support;
        item.icon = mailRead;
        item.colour = palette.success;
        item.tint = withAlpha(palette.success, 0.14);
        item.title = u"We replied to your report"_s;
        item.body = u"\""_s + ticket->category + u"\" — tap to view the reply."_s;
        // The most telling time available: the last message, else when the ticket was resolved,
        // else when it was created.
        if (ticket->lastMessage)
            item.time = ticket->lastMessage->createdAt.toLocalTime();
        else if (ticket->resolvedAt)
            item.time = ticket->resolvedAt->toLocalTime();
        else
            item.time = ticket->createdAt.toLocalTime();
        // Taken from the total over all tickets, although the row names just the latest answered
        // one.
        item.unread = support.unreadTotal() > 0;
        item.action = [open = sources.openTickets, id = ticket->id](QWidget *context) {
            if (open)
                open(context, id);
        };
        items.append(item);
    }
    return items;
}

int NotificationCenter::unreadCount(const NotificationSources &sources)
{
    // Adds the service's whole unread total, where buildItems() makes one row of it. A total of 3
    // and an update to prompt for give 4 on the bell and two rows in the panel.
    int count = sources.support->unreadTotal();
    const std::optional<UpdateCheckResult> &update = sources.updates->lastResult();
    if (update && !update->mandatory && !update->upToDate && sources.updates->shouldPrompt())
        ++count;
    return count;
}

QString NotificationCenter::relativeTime(const QDateTime &time, const QDateTime &now)
{
    const qint64 seconds = time.secsTo(now);
    // Whole units, the rest dropped: 59 seconds are 0 minutes, "Just now", and 3599 seconds are
    // "59m ago". A time ahead of `now` gives 0 or less and also reads "Just now".
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    if (minutes < 1)
        return u"Just now"_s;
    if (minutes < 60)
        return QString::number(minutes) + u"m ago"_s;
    // Under 24 hours apart, an equal day of the month means the same date. Something from 23:00
    // seen at 01:30 is 2 hours old but from the day before, so it gets its date.
    if (hours < 24 && time.date().day() == now.date().day())
        return QString::number(hours) + u"h ago"_s;
    // Fixed to English so that the month matches the other texts on any system language: "Mar 5",
    // or "Mar 5, 2023" when the year differs from the current one.
    const QLocale english(QLocale::English);
    const QString day = english.toString(time.date(), u"MMM d"_s);
    if (time.date().year() == now.date().year())
        return day;
    return day + u", "_s + QString::number(time.date().year());
}

// ---------------------------------------------------------------------------------------------

namespace {

// One clickable row, painted by hand. It owns a copy of its item and a time text worked out once,
// so "5m ago" stays as it is until the panel builds new rows.
class NotificationRowWidget final : public PaintedButton
{
public:
    NotificationRowWidget(const NotifItem &item, const QDateTime &now, QWidget *parent)
        : PaintedButton(parent), m_item(item)
    {
        setObjectName(u"notificationRow"_s);
        if (item.time)
            m_time = NotificationCenter::relativeTime(*item.time, now);
        // The unread marks are only painted, so the name has to carry them for a screen reader.
        setAccessibleName(item.title + (item.unread ? u", unread"_s : QString()));
        setAccessibleDescription(item.body);
        setFixedHeight(62);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppSemanticColors &c = colors();
        // Hover replaces the faint unread tint. The accent bar is painted after either fill, so an
        // unread row stays recognisable under the pointer.
        if (underMouse())
            p.fillRect(rect(), c.surfaceElevated);
        else if (m_item.unread)
            p.fillRect(rect(), withAlpha(c.accent, 0.045));
        if (m_item.unread)
            p.fillRect(QRect(0, 0, 3, height()), c.accent);
        // Icon disc.
        const QRectF disc(14, (height() - 32) / 2.0, 32, 32);
        p.setPen(QPen(withAlpha(m_item.colour, 0.35), 1));
        p.setBrush(m_item.tint);
        p.drawEllipse(disc);
        AppIcons::paint(p, m_item.icon, disc, 17, m_item.colour);
        const double left = disc.right() + 12;
        // Keeps 30 pixels free for the dot or chevron. In a row 372 wide the texts run from 58
        // (disc end 46 + 12) to 342.
        const double right = width() - 30;
        // Title and time.
        p.setFont(textFont(12.6, 700));
        p.setPen(c.textPrimary);
        const QRectF titleBox(left, 12, right - left, 18);
        double timeWidth = 0;
        // The time is drawn first because its width, plus a gap of 8, decides how much room the
        // title has left.
        if (!m_time.isEmpty()) {
            p.setFont(textFont(10.8, 400));
            timeWidth = p.fontMetrics().horizontalAdvance(m_time) + 8;
            p.setPen(c.textSecondary);
            p.drawText(titleBox, Qt::AlignRight | Qt::AlignVCenter, m_time);
            // Back to the title font before the title is shortened: elidedText() measures with the
            // painter's current font.
            p.setFont(textFont(12.6, 700));
            p.setPen(c.textPrimary);
        }
        p.drawText(titleBox.adjusted(0, 0, -timeWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_item.title, Qt::ElideRight,
                                              int(titleBox.width() - timeWidth)));
        p.setFont(textFont(11.7, 400));
        p.setPen(c.textSecondary);
        const QRectF bodyBox(left, 32, right - left, 18);
        p.drawText(bodyBox, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_item.body, Qt::ElideRight, int(bodyBox.width())));
        // Unread dot, or a faint chevron.
        const QRectF end(width() - 26, 0, 18, height());
        if (m_item.unread) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.accent);
            p.drawEllipse(end.center(), 3.5, 3.5);
        } else {
            AppIcons::paint(p, chevronRight, end, 16, withAlpha(c.textSecondary, 0.5));
        }
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.borderStrong);
        // Drawn last, so the focus ring lies over the fills and the bottom line.
        paintFocus(p, 2);
    }

private:
    NotifItem m_item;
    QString m_time;
};

// A bell outline in an accent disc, a title and a line.
QWidget *emptyState(bool anyItems, QWidget *parent)
{
    // `anyItems` tells an empty category from an empty panel: with items hidden by the filter the
    // text points to "All", without any it says there is nothing new.
    auto *box = new QWidget(parent);
    box->setObjectName(u"notificationEmptyState"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(6);
    // A local class, since nothing else needs it. It reads the accent at each paint and so follows
    // a theme change.
    class Disc final : public QWidget
    {
    public:
        explicit Disc(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor accent = colors().accent;
            p.setPen(QPen(withAlpha(accent, 0.25), 1));
            p.setBrush(withAlpha(accent, 0.10));
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
            AppIcons::paint(p, bellOutlined, rect(), 22, accent);
        }
    };
    column->addWidget(new Disc(box), 0, Qt::AlignHCenter);
    auto *title = new ThemedLabel(anyItems ? u"Nothing here"_s : u"You're all caught up"_s,
                                  &AppSemanticColors::textPrimary, box);
    title->setObjectName(u"notificationEmptyTitle"_s);
    title->setTextStyle(13.5, 700);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *line = new ThemedLabel(anyItems ? u"Nothing in this category — try All."_s
                                          : u"Nothing new to review right now."_s,
                                 &AppSemanticColors::textSecondary, box);
    line->setObjectName(u"notificationEmptyLine"_s);
    line->setTextStyle(11.7, 400);
    column->addWidget(line, 0, Qt::AlignHCenter);
    return box;
}

} // namespace

NotificationPanelBody::NotificationPanelBody(QWidget *bell, NotificationSources sources,
                                             std::function<void()> close, QWidget *parent)
    : QFrame(parent), m_bell(bell), m_sources(sources.resolved()), m_close(std::move(close))
{
    setObjectName(u"notificationPanel"_s);
    setAccessibleName(u"Notifications"_s);
    setFixedWidth(374);
    // The flat shadow: black at 16 %, lifted 1.7 and blurred over 10.2.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(0.16 * 255)));
    shadow->setOffset(0, -1.7);
    shadow->setBlurRadius(10.2);
    setGraphicsEffect(shadow);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    // An empty placeholder: rebuild() swaps m_content inside the layout and needs a widget to swap
    // out.
    m_content = new QWidget(this);
    column->addWidget(m_content);
    rebuild();
}

QSize NotificationPanelBody::sizeHint() const
{
    // Room for two rows or the empty state, so that the panel keeps its size across filters.
    return {374, std::max(QFrame::sizeHint().height(), 300)};
}

void NotificationPanelBody::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const AppSemanticColors &c = colors();
    p.fillRect(rect(), c.surface);
    p.setPen(c.border);
    // An outline drawn with a 1 pixel pen reaches one pixel past its rectangle, hence the shorter
    // box. The layout margin of 1 keeps the content off this border.
    p.drawRect(QRectF(rect()).adjusted(0, 0, -1, -1));
}

void NotificationPanelBody::keyPressEvent(QKeyEvent *event)
{
    // Keys the focused control does not use come up to the panel, so Escape closes it from any
    // button. Nothing of the panel is touched after the callback.
    if (event->key() == Qt::Key_Escape) {
        if (m_close)
            m_close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void NotificationPanelBody::setFilter(Filter filter)
{
    m_filter = filter;
    // Needed even for the same filter: clicking the selected chip unchecks it, and the rebuild
    // shows it checked again.
    rebuild();
}

void NotificationPanelBody::markAllRead()
{
    // Applies to both services whatever the filter shows. The panel does not listen to their
    // changed signals, so it has to rebuild itself here.
    m_sources.updates->dismiss();
    m_sources.support->dismiss();
    rebuild();
}

void NotificationPanelBody::clearAll()
{
    // Also covers rows the current filter hides. Where markAllRead() calls dismiss(), this calls
    // clear(), whose flags make buildItems() leave the rows out.
    m_sources.updates->clear();
    m_sources.support->clear();
    rebuild();
}

void NotificationPanelBody::runAndClose(const std::function<void(QWidget *)> &action)
{
    // Everything needed later is copied to locals before closing. The bell serves as the action's
    // context because the panel is on its way out, and it is watched in case it disappears as
    // well.
    QPointer<QWidget> context = m_bell;
    std::function<void()> close = m_close;
    if (close)
        close(); // the panel goes first; `this` may be gone from here on
    if (action && context)
        action(context);
}

void NotificationPanelBody::rebuild()
{
    // Keep the focus on the same kind of control across rebuilds (a chip or a header link).
    QString focused;
    // Only a control inside the panel counts; it is remembered by object name, since the widget
    // itself is about to be replaced.
    if (QWidget *f = focusWidget(); f && isAncestorOf(f))
        focused = f->objectName();

    QWidget *old = m_content;
    m_content = new QWidget(this);
    // The new widget takes over the old one's place in the layout before the old one leaves the
    // panel.
    static_cast<QVBoxLayout *>(layout())->replaceWidget(old, m_content);
    old->hide();
    old->setParent(nullptr); // out of the panel at once; deleted once its click has returned
    old->deleteLater();

    const AppSemanticColors &c = colors();
    const QList<NotifItem> items = NotificationCenter::buildItems(c, m_sources);
    // Counted before filtering, so the pill and "Mark all read" speak for all categories.
    int unread = 0;
    for (const NotifItem &item : items)
        if (item.unread)
            ++unread;

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QWidget(m_content);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 8, 10);
    headerRow->setSpacing(6);
    auto *title = new ThemedLabel(u"Notifications"_s, &AppSemanticColors::textPrimary, header);
    title->setTextStyle(14.4, 700);
    headerRow->addWidget(title);
    if (unread > 0) {
        auto *pill = new QLabel(QString::number(unread) + u" NEW"_s, header);
        pill->setObjectName(u"notificationNewPill"_s);
        pill->setTextFormat(Qt::PlainText);
        // Colours written into a style sheet are fixed when it is set. The pill, the rule and the
        // footer therefore keep them until the next rebuild, unlike the painted parts.
        pill->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 8px;"
                            " padding: 1px 7px; font-size: 10px; font-weight: 700; }"_s.arg(
                                c.accent.name(QColor::HexArgb), c.onAccent.name(QColor::HexArgb)));
        headerRow->addWidget(pill);
    }
    headerRow->addStretch(1);
    if (unread > 0) {
        auto *link = new HeaderLink(doneAll, u"Mark all read"_s, header);
        link->setObjectName(u"markAllRead"_s);
        connect(link, &QAbstractButton::clicked, this, &NotificationPanelBody::markAllRead);
        headerRow->addWidget(link);
    }
    // Read items can still be cleared, so this link depends on there being items, not on unread
    // ones.
    if (!items.isEmpty()) {
        auto *link = new HeaderLink(clearAllIcon, u"Clear all"_s, header);
        link->setObjectName(u"clearAll"_s);
        connect(link, &QAbstractButton::clicked, this, &NotificationPanelBody::clearAll);
        headerRow->addWidget(link);
    }
    auto *collapse = new HeaderLink(expandMore, QString(), header);
    collapse->setObjectName(u"closeNotifications"_s);
    // The link has no label, so it needs a spoken name of its own.
    collapse->setAccessibleName(u"Close notifications"_s);
    collapse->setFixedWidth(24);
    connect(collapse, &QAbstractButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    headerRow->addWidget(collapse);
    column->addWidget(header);
    auto *rule = new QWidget(m_content);
    rule->setFixedHeight(2);
    rule->setStyleSheet(u"background: %1;"_s.arg(c.accent.name()));
    column->addWidget(rule);

    // Filter chips.
    auto *chips = new QWidget(m_content);
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(12, 8, 12, 8);
    chipRow->setSpacing(6);
    // The end of this method indexes this array with int(m_filter), so the order here must match
    // the values of Filter.
    const std::pair<Filter, QString> filters[] = {
        {Filter::all, u"All"_s}, {Filter::system, u"System"_s}, {Filter::support, u"Support"_s}};
    for (const auto &[filter, label] : filters) {
        auto *chip = new FilterChip(label, chips);
        // Gives names such as "filterAll", which the focus code at the end looks up again.
        chip->setObjectName(u"filter"_s + label);
        chip->setChecked(filter == m_filter);
        connect(chip, &QAbstractButton::clicked, this, [this, f = filter] { setFilter(f); });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addWidget(chips);

    // Rows, or the empty state.
    QList<NotifItem> shown;
    for (const NotifItem &item : items) {
        if (m_filter == Filter::all || (m_filter == Filter::system && item.kind == NotifKind::system) ||
            (m_filter == Filter::support && item.kind == NotifKind::support))
            shown.append(item);
    }
    auto *list = new QWidget(m_content);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    if (shown.isEmpty()) {
        // Passes on whether the unfiltered list had anything, to choose between the two empty
        // texts.
        listColumn->addWidget(emptyState(!items.isEmpty(), list));
    } else {
        // Read once, so that all rows measure their age from the same moment.
        const QDateTime now = m_sources.now();
        for (const NotifItem &item : std::as_const(shown)) {
            auto *row = new NotificationRowWidget(item, now, list);
            // The connection keeps its own copy of the action, independent of the `items` list
            // that ends with this method.
            connect(row, &QAbstractButton::clicked, this,
                    [this, action = item.action] { runAndClose(action); });
            listColumn->addWidget(row);
        }
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    listColumn->addStretch(1);
    auto *scroll = new QScrollArea(m_content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // At 62 a row, four rows (248) fit; a fifth would make the list scroll.
    scroll->setMaximumHeight(272);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // Footer strip.
    auto *footer = new QWidget(m_content);
    footer->setObjectName(u"notificationFooter"_s);
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(u"#notificationFooter { background: %1; border-top: 1px solid %2; }"_s
                              .arg(c.paperRaised.name(), c.border.name()));
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 6, 12, 6);
    auto *viewAll = new HeaderLink(AppIcon{}, u"View all support tickets"_s, footer, chevronRight);
    viewAll->setObjectName(u"viewAllTickets"_s);
    connect(viewAll, &QAbstractButton::clicked, this, [this] {
        // Copied out of the panel, because the inner function runs after close() and must not
        // reach back through `this`.
        auto open = m_sources.openTickets;
        runAndClose([open](QWidget *context) {
            if (open)
                open(context, std::nullopt);
        });
    });
    footerRow->addWidget(viewAll, 0, Qt::AlignLeft);
    column->addWidget(footer);

    // The panel takes the keyboard: the same control as before, else the selected chip.
    QWidget *focus = focused.isEmpty() ? nullptr : m_content->findChild<QWidget *>(focused);
    if (!focus)
        focus = m_content->findChild<QWidget *>(u"filter"_s + filters[int(m_filter)].second);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------

CompactNotificationBell::CompactNotificationBell(QWidget *parent, NotificationSources sources)
    : QAbstractButton(parent), m_sources(sources.resolved())
{
    setObjectName(u"notificationBell"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The resolved sources are connected, so both pointers are set here even when the caller
    // passed none.
    connect(m_sources.updates, &UpdateService::changed, this, &CompactNotificationBell::refresh);
    connect(m_sources.support, &SupportTicketService::changed, this,
            &CompactNotificationBell::refresh);
    connect(this, &QAbstractButton::clicked, this, &CompactNotificationBell::toggle);
    // Sets the count and the name at once, without waiting for a first signal.
    refresh();
}

CompactNotificationBell::~CompactNotificationBell()
{
    // A bell that goes away while its panel is open takes the panel with it.
    if (m_overlay)
        m_overlay->deleteLater();
}

QSize CompactNotificationBell::sizeHint() const
{
    return {34, 24};
}

void CompactNotificationBell::refresh()
{
    m_count = NotificationCenter::unreadCount(m_sources);
    const QString name = m_count > 0
                             ? u"Notifications, %1 new"_s.arg(m_count)
                             : u"Notifications"_s;
    // The services may report a change that leaves the count as it was; a screen reader is told
    // only when the name differs.
    if (accessibleName() != name) {
        setAccessibleName(name);
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    setToolTip(name);
    update();
}

void CompactNotificationBell::toggle()
{
    if (m_open)
        closePanel();
    else
        openPanel();
}

void CompactNotificationBell::openPanel()
{
    if (m_open)
        return;
    // The popover and the panel both hold this callback and may call it late, so it checks that
    // the bell still exists.
    QPointer<CompactNotificationBell> self(this);
    auto close = [self] {
        if (self)
            self->closePanel();
    };
    // The builder ignores the close function it is offered and gives the panel the one above. Each
    // way of closing then ends in closePanel(), which keeps m_open and the pointers in step.
    m_overlay = showWindowCornerPopover(
        this,
        [this, close](std::function<void()>, QWidget *parent) -> QWidget * {
            auto *panel = new NotificationPanelBody(this, m_sources, close, parent);
            m_panel = panel;
            return panel;
        },
        close, 30.6);
    // Without an overlay the bell stays closed, and the next click tries again.
    m_open = m_overlay != nullptr;
    update();
}

void CompactNotificationBell::closePanel()
{
    // Makes a second call harmless, for instance when both the panel and the popover ask to close.
    if (!m_overlay && !m_open)
        return;
    if (m_overlay) {
        // Hidden at once but deleted later: the call often comes from a click inside the panel,
        // whose handler is still running.
        m_overlay->hide();
        m_overlay->deleteLater();
    }
    // Cleared without waiting for the deletion, so a click right after this opens a new panel.
    m_overlay = nullptr;
    m_panel = nullptr;
    m_open = false;
    update();
}

void CompactNotificationBell::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    // Escape is used up only while the panel is open; otherwise it goes on to the base class.
    if (event->key() == Qt::Key_Escape && m_open) {
        closePanel();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CompactNotificationBell::enterEvent(QEnterEvent *event)
{
    // Kept in a flag of its own for paintEvent(), with a repaint requested on entering and
    // leaving.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CompactNotificationBell::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CompactNotificationBell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &c = colors();
    // Accent coloured while there is something new, under the pointer or with the panel open;
    // otherwise muted.
    const bool lit = m_count > 0 || m_hovered || m_open;
    const QRectF iconBox(4, (height() - 18) / 2.0, 18, 18);
    AppIcons::paint(p, m_count > 0 ? bellFilled : bellOutlined, iconBox, 16,
                    lit ? c.accent : c.inkMuted);
    if (hasFocus()) {
        p.setPen(QPen(c.accent, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    // Nothing new means no badge, and the outlined bell stands alone.
    if (m_count <= 0)
        return;
    const QString text = QString::number(m_count);
    QFont font = textFont(9, 700);
    p.setFont(font);
    // At least as wide as it is high, so one digit sits in a 13 x 13 circle with radius 6.5. A
    // text 10 wide stretches it to a pill of 17.
    const double w = std::max(13.0, p.fontMetrics().horizontalAdvance(text) + 7.0);
    // The icon box ends at 22, so the badge starts at 15 and overlaps the bell's upper right
    // corner.
    const QRectF pill(iconBox.right() - 7, iconBox.top() - 4, w, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(c.badge);
    p.drawRoundedRect(pill, 6.5, 6.5);
    p.setPen(c.onBadge);
    p.drawText(pill, Qt::AlignCenter, text);
}
