#include "features/support/support_ticket_service.h"

#include "core/utils/sync_wait.h"
#include "features/support/support_repository.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// `last` holds the sender and time of the newest message. Without it the last_message key is
// absent, not null, which is the case of a ticket with no newest message.
QJsonObject ticketJson(qint64 id, const QString &status, int unread,
                       std::optional<std::pair<QString, QString>> last = std::nullopt)
{
    QJsonObject t{{u"id"_s, id},
                  {u"category"_s, u"Printing"_s},
                  {u"message"_s, u"The printer skips lines"_s},
                  {u"status"_s, status},
                  {u"created_at"_s, u"2026-12-01T10:00:00Z"_s},
                  {u"unread_count"_s, unread}};
    if (last)
        t.insert(u"last_message"_s, QJsonObject{{u"sender"_s, last->first},
                                                {u"body"_s, u"We are on it"_s},
                                                {u"created_at"_s, last->second}});
    return t;
}

// Takes the detour through bytes so that the tickets are read by the same code as a reply body,
// with the same checks on types and required members.
QList<SupportTicket> ticketsOf(const QJsonArray &list)
{
    return SupportRepository::ticketsOf(
        QJsonDocument(QJsonObject{{u"tickets"_s, list}}).toJson(QJsonDocument::Compact));
}

// A service whose checks answer whatever the test put in `reply` (or throw `failure`).
class ServiceTest : public ::testing::Test
{
protected:
    // The lambda uses members declared after the service, which works because it runs only when a
    // check is made, once the fixture is complete.
    SupportTicketService service{[this]() -> QCoro::Task<QList<SupportTicket>> {
        ++fetches;
        if (!failure.isEmpty())
            throw AppException(failure);
        co_return ticketsOf(reply);
    }};
    QJsonArray reply;
    QString failure;
    int fetches = 0;
};

} // namespace

TEST_F(ServiceTest, UnreadCountsUntilSeenAndAgainAfterANewerMessage)
{
    reply = {ticketJson(1, u"open"_s, 3, {{u"admin"_s, u"2026-12-02T09:00:00Z"_s}}),
             ticketJson(2, u"open"_s, 2), // no newest message: counts nothing
             ticketJson(3, u"resolved"_s, 0, {{u"admin"_s, u"2026-12-02T08:00:00Z"_s}})};
    syncWait(service.checkNow());
    // Only ticket 1 adds to the total: 3 from it, nothing for the 2 unread of ticket 2, and 0 from
    // ticket 3.
    EXPECT_EQ(service.unreadTotal(), 3);

    service.markSeen(service.tickets().constFirst());
    EXPECT_EQ(service.unreadTotal(), 0);
    syncWait(service.checkNow()); // the same newest message: still seen
    EXPECT_EQ(service.unreadTotal(), 0);

    // The newest message is now five minutes later than the one marked as seen, so the mark no
    // longer covers it. The ticket's whole unread count of 4 returns, not just the difference from
    // 3.
    reply[0] = ticketJson(1, u"open"_s, 4, {{u"admin"_s, u"2026-12-02T09:05:00Z"_s}});
    syncWait(service.checkNow());
    EXPECT_EQ(service.unreadTotal(), 4);

    // Dismissing brings the total to zero at once, without another check.
    service.dismiss();
    EXPECT_EQ(service.unreadTotal(), 0);
}

TEST_F(ServiceTest, LatestAnsweredTicketAndTheClearedMark)
{
    // Ticket 3 has the latest message of all, but the user wrote it, so it does not count as an
    // answer. That leaves tickets 1 and 2 with equal times.
    reply = {ticketJson(1, u"open"_s, 1, {{u"admin"_s, u"2026-12-02T09:00:00Z"_s}}),
             ticketJson(2, u"open"_s, 1, {{u"admin"_s, u"2026-12-02T09:00:00Z"_s}}),
             ticketJson(3, u"open"_s, 0, {{u"user"_s, u"2026-12-03T09:00:00Z"_s}})};
    syncWait(service.checkNow());
    ASSERT_TRUE(service.latestAnswered());
    EXPECT_EQ(service.latestAnswered()->id, 1); // equal times: the first in the list

    // Clearing marks the answer as dealt with but does not forget it: ticket 1 is still the latest
    // answered one after the next check.
    service.clear();
    EXPECT_TRUE(service.isNewlyAnsweredCleared());

    // A check without any answer from the desk keeps the previous choice.
    reply = {ticketJson(3, u"open"_s, 0, {{u"user"_s, u"2026-12-03T09:00:00Z"_s}})};
    syncWait(service.checkNow());
    ASSERT_TRUE(service.latestAnswered());
    EXPECT_EQ(service.latestAnswered()->id, 1);

    // The cleared mark belongs to one answer and not to the ticket, so the answer of 4 December
    // lifts it although the id is the same.
    reply = {ticketJson(1, u"open"_s, 1, {{u"admin"_s, u"2026-12-04T09:00:00Z"_s}})};
    syncWait(service.checkNow());
    EXPECT_FALSE(service.isNewlyAnsweredCleared()); // a later answer on the same ticket
}

TEST_F(ServiceTest, AFailedCheckOnlyLogsAndKeepsTheState)
{
    reply = {ticketJson(1, u"open"_s, 2, {{u"admin"_s, u"2026-12-02T09:00:00Z"_s}})};
    syncWait(service.checkNow());
    // One unreadable date spoils the whole reply. Ticket 1 arrives in the same list with 5 unread,
    // yet the total must stay at 2, so no part of a failed check is taken over.
    QJsonObject bad = ticketJson(2, u"open"_s, 1);
    bad.insert(u"created_at"_s, u"yesterday"_s);
    reply = {ticketJson(1, u"open"_s, 5, {{u"admin"_s, u"2026-12-02T10:00:00Z"_s}}), bad};

    LogCapture log;
    int changes = 0;
    // Connected only after the good check, so the count covers the failing one alone. It must stay
    // at zero because nothing in the state has changed.
    QObject::connect(&service, &SupportTicketService::changed, [&] { ++changes; });
    syncWait(service.checkNow());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(service.tickets().size(), 1);
    EXPECT_EQ(service.unreadTotal(), 2);
    ASSERT_EQ(log.matching(u"Support ticket check skipped: "_s).size(), 1);
    EXPECT_TRUE(log.matching(u"Support ticket check skipped: "_s).constFirst().contains(u"created_at"_s));
}

TEST_F(ServiceTest, SignOutEmptiesTheServiceAndDropsTheCheckStillOnItsWay)
{
    reply = {ticketJson(1, u"open"_s, 3, {{u"admin"_s, u"2026-12-02T09:00:00Z"_s}})};
    syncWait(service.checkNow());
    ASSERT_EQ(service.unreadTotal(), 3);

    // A check of the first account answers only after the sign-out.
    SupportTicketService slow{[this]() -> QCoro::Task<QList<SupportTicket>> {
        co_await QCoro::sleepFor(100ms);
        co_return ticketsOf(reply);
    }};
    // A QCoro task starts running when it is called, so the check is already waiting in its sleep
    // when reset comes. This puts the sign-out between the question and its answer.
    QCoro::Task<> pending = slow.checkNow();
    slow.reset();
    // The late answer has to arrive before the checks below mean anything; without this wait the
    // list would be empty simply because 100 ms had not passed.
    syncWait(std::move(pending));
    EXPECT_TRUE(slow.tickets().isEmpty());
    EXPECT_FALSE(slow.latestAnswered());

    service.reset();
    EXPECT_TRUE(service.tickets().isEmpty());
    EXPECT_EQ(service.unreadTotal(), 0);
    EXPECT_FALSE(service.latestAnswered());
}

TEST_F(ServiceTest, StartChecksAtOnceAndOnEveryTick)
{
    SupportTicketService ticking{[this]() -> QCoro::Task<QList<SupportTicket>> {
        ++fetches;
        co_return QList<SupportTicket>{};
    }, 50ms};
    ticking.start();
    // The fetch never suspends, so the first check has been counted by the time start returns,
    // before any timer can fire.
    EXPECT_EQ(fetches, 1);
    // Three means the check at the start plus two ticks of 50 ms. The test is for at least three
    // because ticks may pile up between polls, and the 5 seconds are only an upper bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetches >= 3; }, 5000));
    ticking.start(); // a second start replaces the timer
    EXPECT_TRUE(ticking.isRunning());
}

// Members that may be absent get a default, here zero unread and no last message. A required
// member that is missing or of the wrong type makes the whole reply throw, and no value is
// converted to fit.
TEST(SupportRecords, ReadStrictly)
{
    // A reply of one ticket without unread_count, a message without attachments.
    const QList<SupportTicket> tickets = ticketsOf({QJsonObject{
        {u"id"_s, 7}, {u"category"_s, u"Other"_s}, {u"message"_s, u"hi"_s},
        {u"status"_s, u"open"_s}, {u"created_at"_s, u"2026-12-01T10:00:00+05:30"_s}}});
    ASSERT_EQ(tickets.size(), 1);
    EXPECT_EQ(tickets[0].unreadCount, 0);
    EXPECT_FALSE(tickets[0].lastMessage);
    EXPECT_FALSE(tickets[0].isResolved());

    const QList<SupportMessage> messages = SupportRepository::messagesOf(
        R"({"messages":[{"id":1,"sender":"admin","body":"","created_at":"2026-12-01T10:00:00Z"}]})");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].attachments.isEmpty());
    EXPECT_TRUE(messages[0].isFromAdmin());

    struct Bad
    {
        const char *name;
        QByteArray body;
    };
    // Each body breaks one rule. The value 7.0 equals 7 but is still refused as an id, a
    // difference that would be lost if numbers were first read as doubles.
    const Bad bad[] = {
        {"id as text", R"({"tickets":[{"id":"7","category":"a","message":"b","status":"open","created_at":"2026-12-01T10:00:00Z"}]})"},
        {"id as real", R"({"tickets":[{"id":7.0,"category":"a","message":"b","status":"open","created_at":"2026-12-01T10:00:00Z"}]})"},
        {"created_at unparsable", R"({"tickets":[{"id":7,"category":"a","message":"b","status":"open","created_at":"1 Dec"}]})"},
        {"status missing", R"({"tickets":[{"id":7,"category":"a","message":"b","created_at":"2026-12-01T10:00:00Z"}]})"},
        {"last message without body", R"({"tickets":[{"id":7,"category":"a","message":"b","status":"open","created_at":"2026-12-01T10:00:00Z","last_message":{"sender":"admin","created_at":"2026-12-01T10:00:00Z"}}]})"},
        {"no list", R"({"tickets":{}})"},
        {"not json", "<html>"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_THROW((void)SupportRepository::ticketsOf(b.body), AppException);
    }
    EXPECT_THROW((void)SupportRepository::messagesOf(
                     R"({"messages":[{"sender":"admin","body":"","created_at":"2026-12-01T10:00:00Z"}]})"),
                 AppException); // id missing
    // The text "yes" is not taken as true: `reopened` has to be a JSON boolean.
    EXPECT_THROW((void)TicketReplyResult::fromJson(
                     JsonDocument::parse(R"({"status":"open","reopened":"yes"})").root()),
                 AppException);
}

// The unit is chosen from the byte count before rounding. So 1048575 bytes is still below the MB
// step and shows as 1024 KB, while one byte more gives 1.0 MB. KB are rounded to whole numbers
// (1536 / 1024 = 1.5, shown as 2) and MB keep one decimal.
TEST(SupportRecords, DisplaySize)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"},          {1023, "1023 B"},        {1024, "1 KB"},         {1536, "2 KB"},
        {2048, "2 KB"},      {1048575, "1024 KB"},    {1048576, "1.0 MB"},    {10485760, "10.0 MB"},
    };
    for (const auto &[bytes, shown] : cases)
        EXPECT_EQ(SupportAttachment::displaySize(bytes), QString::fromLatin1(shown)) << bytes;
}
