#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/icons/app_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class SupportTicketService;
class UpdateService;
class QVBoxLayout;

enum class NotifKind
{
    system,
    support,
};

// One notification, built afresh from the update and support services on every build.
struct NotifItem
{
    NotifKind kind = NotifKind::system;
    AppIcon icon;
    QColor colour;
    QColor tint; // the colour at 14 %: the icon disc
    QString title;
    QString body;
    std::optional<QDateTime> time; // local
    bool unread = false;
    std::function<void(QWidget *context)> action;
};

// Where the centre reads and what its rows open; each unset part is the process-wide one.
struct NotificationSources
{
    UpdateService *updates = nullptr;
    SupportTicketService *support = nullptr;
    std::function<QDateTime()> now; // local time
    // The update dialog (closed by a click outside it).
    std::function<void(QWidget *context)> openUpdateDialog;
    // The support tickets dialog, at that ticket's conversation when one is given.
    std::function<void(QWidget *context, std::optional<qint64> ticketId)> openTickets;

    [[nodiscard]] NotificationSources resolved() const;
};

namespace NotificationCenter {

// At most two items: an available, optional, not cleared update; then the latest answered,
// not cleared support ticket.
[[nodiscard]] QList<NotifItem> buildItems(const AppSemanticColors &palette,
                                          const NotificationSources &sources);
// The bell's count: the support unread total, plus one for an optional update still prompting.
// Cleared marks do not lower it.
[[nodiscard]] int unreadCount(const NotificationSources &sources);
// "Just now", "5m ago", "3h ago" (same day only), "Mar 4", "Mar 4, 2025".
[[nodiscard]] QString relativeTime(const QDateTime &time, const QDateTime &now);

} // namespace NotificationCenter

// The panel the bell opens: header with the count and the "Mark all read" / "Clear all" links,
// the All / System / Support chips, the rows (or the empty state) and "View all support
// tickets". Esc closes it.
class NotificationPanelBody final : public QFrame
{
    Q_OBJECT
public:
    NotificationPanelBody(QWidget *bell, NotificationSources sources,
                          std::function<void()> close, QWidget *parent = nullptr);

    enum class Filter
    {
        all,
        system,
        support,
    };
    void setFilter(Filter filter);
    void markAllRead();
    void clearAll();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void runAndClose(const std::function<void(QWidget *)> &action);

    QPointer<QWidget> m_bell;
    NotificationSources m_sources;
    std::function<void()> m_close;
    Filter m_filter = Filter::all;
    QWidget *m_content = nullptr;
};

// The bell at the right end of the status footer: filled and in the accent colour with a count
// pill while anything is unread; a tap (or Enter) opens and closes the panel. Named
// "Notifications, 2 new" for screen readers.
class CompactNotificationBell final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CompactNotificationBell(QWidget *parent = nullptr,
                                     NotificationSources sources = {});
    ~CompactNotificationBell() override;

    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] QWidget *panel() const { return m_panel; }
    void toggle();
    void openPanel();
    void closePanel();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refresh();

    NotificationSources m_sources;
    int m_count = 0;
    bool m_hovered = false;
    bool m_open = false;
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_panel;
};
