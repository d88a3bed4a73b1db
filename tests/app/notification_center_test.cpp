/*
 * Checks the notification bell, its panel and the texts behind them, over an update service and a
 * ticket service that the tests fill themselves. A test sets an update result or answers with
 * tickets, then reads the bell's count and name, or opens the panel and finds its widgets by
 * object name. Choosing a row adds a word to a list where a dialog would open. The bell counts
 * unread replies plus one for an offered update, while the panel shows one row for an item, so the
 * two numbers can differ.
 */
#include "app/notification_center.h"

#include "core/utils/sync_wait.h"
#include "design/theme/app_theme_context.h"
#include "features/support/support_repository.h"
#include "features/support/support_ticket_service.h"
#include "features/support/update_service.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The last message always has the sender "admin"; the tests vary only the id, the category, the
// unread count and the time of that message.
QJsonObject ticketJson(qint64 id, const QString &category, int unread, const QString &lastAt)
{
    return {{u"id"_s, id},
            {u"category"_s, category},
            {u"message"_s, u"The printer skips lines"_s},
            {u"status"_s, u"open"_s},
            {u"created_at"_s, u"2026-03-01T10:00:00"_s},
            {u"unread_count"_s, unread},
            {u"last_message"_s, QJsonObject{{u"sender"_s, u"admin"_s},
                                            {u"body"_s, u"Fixed"_s},
                                            {u"created_at"_s, lastAt}}}};
}

// The tests vary the version and the two flags. Either flag set to true means the result must give
// no notification.
UpdateCheckResult update(const QString &version, bool mandatory = false, bool upToDate = false)
{
    return {version, u"https://downloads.kavrel.app/k.exe"_s, QString(64, u'a'), {}, mandatory,
            upToDate};
}

class NotificationCenterTest : public ::testing::Test
{
protected:
    NotificationCenterTest()
    {
        // The sources are filled before the bell is made, because the bell takes them in its
        // constructor.
        sources.updates = &updates;
        sources.support = &support;
        sources.now = [this] { return now; };
        sources.openUpdateDialog = [this](QWidget *) { opened << u"update"_s; };
        sources.openTickets = [this](QWidget *, std::optional<qint64> id) {
            opened << (id ? u"ticket %1"_s.arg(*id) : u"tickets"_s);
        };
        window.resize(900, 600);
        auto *column = new QVBoxLayout(&window);
        column->addStretch(1);
        bell = new CompactNotificationBell(&window, sources);
        column->addWidget(bell, 0, Qt::AlignRight);
        window.show();
        // The keyboard test follows the focus widget, and that needs an active window.
        window.activateWindow();
        // EXPECT and not ASSERT, because GoogleTest's fatal asserts return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Waits for the check to finish, so the new tickets are in the service when this returns.
    void answerTickets(const QJsonArray &list)
    {
        tickets = list;
        syncWait(support.checkNow());
    }

    [[nodiscard]] QWidget *panel() const { return bell->panel(); }
    // Null both when there is no panel and when it has no such widget. Look widgets up again after
    // each click or toggle, as the panel's content changes.
    template <typename T = QWidget> [[nodiscard]] T *inPanel(const QString &name) const
    {
        return panel() ? panel()->findChild<T *>(name) : nullptr;
    }
    // The tests rely on the order: with both kinds present, the update is row 0 and the support
    // item row 1.
    [[nodiscard]] QList<QAbstractButton *> rows() const
    {
        return panel() ? panel()->findChildren<QAbstractButton *>(u"notificationRow"_s)
                       : QList<QAbstractButton *>{};
    }
    [[nodiscard]] QString emptyTitle() const
    {
        auto *label = inPanel<QLabel>(u"notificationEmptyTitle"_s);
        return label ? label->text() : QString();
    }

    QJsonArray tickets;
    UpdateService updates;
    // Wraps the list as a JSON answer and has the real repository code read it, so the parsing is
    // tested as well. It reads the member at each check, not a copy from the start.
    SupportTicketService support{[this]() -> QCoro::Task<QList<SupportTicket>> {
        co_return SupportRepository::ticketsOf(
            QJsonDocument(QJsonObject{{u"tickets"_s, tickets}}).toJson(QJsonDocument::Compact));
    }};
    QDateTime now{QDate(2026, 3, 5), QTime(10, 0)};
    NotificationSources sources;
    QStringList opened;
    // Declared after the services and the sources, so it is destroyed before them, and the bell,
    // its child, goes with it.
    QWidget window;
    CompactNotificationBell *bell = nullptr;
};

} // namespace

TEST_F(NotificationCenterTest, TheBellCountsInFullAndIsNamedForScreenReaders)
{
    EXPECT_EQ(bell->count(), 0);
    EXPECT_EQ(bell->accessibleName(), u"Notifications"_s);
    answerTickets({ticketJson(1, u"Printing"_s, 7, u"2026-03-05T09:00:00"_s),
                   ticketJson(2, u"Billing"_s, 4, u"2026-03-04T09:00:00"_s)});
    updates.setLastResultForTest(update(u"9.9.9"_s));
    // 7 and 4 unread replies plus 1 for the update make 12; the number is not cut short to
    // something like "9+".
    EXPECT_EQ(bell->count(), 12);
    EXPECT_EQ(bell->accessibleName(), u"Notifications, 12 new"_s);

    // A mandatory or up-to-date result gives neither an item nor a count.
    for (const UpdateCheckResult &r : {update(u"9.9.9"_s, true), update(u"9.9.9"_s, false, true)}) {
        updates.setLastResultForTest(r);
        // Only the replies are left: 7 + 4 = 11.
        EXPECT_EQ(bell->count(), 11);
        const QList<NotifItem> items =
            NotificationCenter::buildItems(AppThemeContext::semanticColors(), sources);
        // Two tickets with unread replies still give a single support item.
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().kind, NotifKind::support);
    }
}

TEST_F(NotificationCenterTest, ItemsSayWhatArrived)
{
    updates.setLastResultForTest(update(u"9.9.9"_s));
    answerTickets({ticketJson(4, u"Printing"_s, 2, u"2026-03-05T09:30:00"_s)});
    const QList<NotifItem> items =
        NotificationCenter::buildItems(AppThemeContext::semanticColors(), sources);
    // The update comes first, though only the support item has a time to sort by.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, u"Update available"_s);
    EXPECT_EQ(items[0].body, u"Kavrel 9.9.9 — fixes and improvements."_s);
    EXPECT_FALSE(items[0].time.has_value()) << "the update item never shows a time";
    EXPECT_TRUE(items[0].unread);
    EXPECT_EQ(items[1].title, u"We replied to your report"_s);
    EXPECT_EQ(items[1].body, u"\"Printing\" — tap to view the reply."_s);
    EXPECT_TRUE(items[1].unread);
}

TEST_F(NotificationCenterTest, ClearAllKeepsTheCountAndMarkAllReadBringsItToZero)
{
    updates.setLastResultForTest(update(u"9.9.9"_s));
    answerTickets({ticketJson(4, u"Printing"_s, 2, u"2026-03-05T09:30:00"_s)});
    bell->click();
    ASSERT_TRUE(bell->isOpen());
    EXPECT_EQ(rows().size(), 2);
    ASSERT_NE(inPanel<QLabel>(u"notificationNewPill"_s), nullptr);
    // The pill counts unread items, the update and the support item, so it says 2 while the bell
    // stands at 1 + 2 = 3.
    EXPECT_EQ(inPanel<QLabel>(u"notificationNewPill"_s)->text(), u"2 NEW"_s);

    inPanel<QAbstractButton>(u"clearAll"_s)->click();
    EXPECT_EQ(bell->count(), 3) << "clearing does not read anything";
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(emptyTitle(), u"You're all caught up"_s);
    EXPECT_EQ(inPanel(u"markAllRead"_s), nullptr) << "the link needs an unread item in the panel";
    EXPECT_EQ(inPanel(u"clearAll"_s), nullptr);

    // Mark all read first: the items stay, read, and the count falls to 0.
    updates.setLastResultForTest(update(u"9.9.10"_s));
    answerTickets({ticketJson(4, u"Printing"_s, 3, u"2026-03-05T09:45:00"_s)});
    // Clearing left the panel open, so the first toggle closes it and the second opens it with the
    // new version and the newer reply.
    bell->toggle();
    bell->toggle();
    ASSERT_EQ(rows().size(), 2);
    inPanel<QAbstractButton>(u"markAllRead"_s)->click();
    EXPECT_EQ(bell->count(), 0);
    // Reading differs from clearing: the rows stay, but the pill goes and the count is 0.
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(inPanel(u"notificationNewPill"_s), nullptr);
    EXPECT_TRUE(rows().first()->accessibleName().endsWith(u"Update available"_s));
}

TEST_F(NotificationCenterTest, AFilterWithoutItemsSaysNothingHere)
{
    answerTickets({ticketJson(4, u"Printing"_s, 1, u"2026-03-05T09:30:00"_s)});
    bell->click();
    // The only item is a support one, so this filter hides it. The text differs from the one shown
    // after clearing, since there is still something under another filter.
    inPanel<QAbstractButton>(u"filterSystem"_s)->click();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(emptyTitle(), u"Nothing here"_s);
    inPanel<QAbstractButton>(u"filterSupport"_s)->click();
    EXPECT_EQ(rows().size(), 1);

    // Every opening starts at All.
    bell->toggle();
    // The filter was left on Support, so a remembered choice would show here.
    bell->toggle();
    EXPECT_TRUE(inPanel<QAbstractButton>(u"filterAll"_s)->isChecked());
}

TEST_F(NotificationCenterTest, RowsOpenTheirDialogAfterThePanelCloses)
{
    updates.setLastResultForTest(update(u"9.9.9"_s));
    answerTickets({ticketJson(41, u"Printing"_s, 1, u"2026-03-05T09:30:00"_s)});
    bell->click();
    ASSERT_EQ(rows().size(), 2);
    rows()[1]->click();
    EXPECT_FALSE(bell->isOpen());
    // The row passes on the id of its ticket, 41, whereas the link to all tickets further down
    // passes none.
    EXPECT_EQ(opened, QStringList{u"ticket 41"_s});

    bell->click();
    rows()[0]->click();
    EXPECT_EQ(opened.last(), u"update"_s);

    bell->click();
    inPanel<QAbstractButton>(u"viewAllTickets"_s)->click();
    EXPECT_FALSE(bell->isOpen());
    EXPECT_EQ(opened.last(), u"tickets"_s);
}

TEST_F(NotificationCenterTest, TheKeyboardOpensWalksAndClosesThePanel)
{
    answerTickets({ticketJson(41, u"Printing"_s, 1, u"2026-03-05T09:30:00"_s)});
    // Return acts on the bell only while it has the focus.
    bell->setFocus();
    QTest::keyClick(bell, Qt::Key_Return);
    ASSERT_TRUE(bell->isOpen());
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), u"filterAll"_s) << "the panel takes the keyboard";

    QTest::keyClick(focus, Qt::Key_Tab);
    // The focus moves with each key, so it is read again before the next one is sent.
    focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), u"filterSystem"_s);
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(emptyTitle(), u"Nothing here"_s);

    // Tab reaches the rows too, and Enter opens one.
    inPanel<QAbstractButton>(u"filterAll"_s)->click();
    // value(0) gives null for an empty list, so a missing row fails the assert and does not crash.
    QAbstractButton *row = rows().value(0);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->focusPolicy() & Qt::TabFocus, 0);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{u"ticket 41"_s});

    // Opening the row closed the panel, so it is opened again to try Escape from the widget that
    // now has the focus.
    bell->click();
    focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(bell->isOpen());
}

TEST(NotificationRelativeTime, ReadsLikeAPerson)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 0));
    struct Case
    {
        const char *name;
        QDateTime time;
        QString shown;
    };
    // Minutes are rounded down, so 5 min 30 s reads "5m ago". Hours are used only within the same
    // day: from 10:00, 3 hours back is 07:00 today, but 23 hours back is 11:00 on Mar 4 and shows
    // the date. The year is added only when it is not the current one, and a time slightly ahead
    // counts as now.
    const Case cases[] = {
        {"a few seconds ahead", now.addSecs(5), u"Just now"_s},
        {"59 seconds ago", now.addSecs(-59), u"Just now"_s},
        {"5 minutes ago", now.addSecs(-5 * 60 - 30), u"5m ago"_s},
        {"3 hours ago, same day", now.addSecs(-3 * 3600), u"3h ago"_s},
        {"23 hours ago, previous day", now.addSecs(-23 * 3600), u"Mar 4"_s},
        {"ten days ago", now.addDays(-10), u"Feb 23"_s},
        {"last year", QDateTime(QDate(2025, 3, 4), QTime(9, 0)), u"Mar 4, 2025"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotificationCenter::relativeTime(c.time, now), c.shown);
    }
}
