/*
 * Exercises the support ticket flow at two levels. The first test drives the repository over HTTP
 * against a loopback server, and plays the support side by calling the server's desk object
 * directly, so both sides act on the same tickets. The second calls a desk with no server, passing
 * the account name as an argument, to check what one account can reach of another's. The last
 * checks which paths answer a client that has not signed in. The tests that use the HTTP client
 * point its static cloud root at their own server and clear it at the end.
 */
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/support_desk.h"

#include "core/utils/sync_wait.h"
#include "features/support/support_repository.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A body that is not a JSON object gives an empty object here, so a later lookup of "id" reads as
// 0 instead of failing at the parse.
QJsonObject objectOf(const SupportDesk::Answer &answer)
{
    return QJsonDocument::fromJson(answer.body).object();
}

} // namespace

// The app's own repository against the local cloud's support paths: a report with a file, the
// desk's answer with a file of its own, the unread count, the reopening reply and the downloads.
TEST(LocalCloudSupportDesk, ATicketsWholeRoadThroughTheSixPaths)
{
    LoopbackCloudServer server;
    ApiClient client{ApiClient::Options{.defaultHeaders = true, .interceptors = false}};
    ApiClient::setCloudApiRoot(server.apiRoot());
    SupportRepository repository(client);
    QTemporaryDir dir;
    // The inner scope closes the file before the upload reads it; until then the bytes could still
    // sit in QFile's write buffer.
    const QString path = dir.filePath(u"printer log.txt"_s);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("paper jam at 14:02");
    }

    // The display name differs from the name on disk and contains quotes, so this also checks that
    // the given name comes back intact. The size is the 18 bytes written above.
    const SupportAttachment uploaded = syncWait(repository.uploadAttachment(path, u"printer \"log\".txt"_s));
    EXPECT_EQ(uploaded.fileName, u"printer \"log\".txt"_s);
    EXPECT_EQ(uploaded.contentType, u"text/plain"_s);
    EXPECT_EQ(uploaded.sizeBytes, 18);
    // The upload comes first because the ticket refers to the file by the id it returned.
    syncWait(repository.submitTicket({uploaded.id}, u"Printing"_s, u"Bills come out blank"_s));

    QList<SupportTicket> tickets = syncWait(repository.fetchMyTickets());
    ASSERT_EQ(tickets.size(), 1);
    const qint64 id = tickets[0].id;
    EXPECT_EQ(tickets[0].status, u"open"_s);
    EXPECT_EQ(tickets[0].category, u"Printing"_s);
    EXPECT_EQ(tickets[0].unreadCount, 0);

    // The support desk answers with a file and resolves the ticket.
    const SupportDesk::Answer answered =
        server.supportDesk().answer(QString(), id,
                                    QJsonObject{{u"message"_s, u"Fixed, see the note"_s},
                                                {u"resolve"_s, true},
                                                {u"file_name"_s, u"steps.txt"_s},
                                                {u"file_text"_s, u"Turn it off and on"_s}});
    EXPECT_EQ(answered.status, 200);
    // The earlier list is a snapshot, so it is fetched again to see the desk's answer.
    tickets = syncWait(repository.fetchMyTickets());
    ASSERT_EQ(tickets.size(), 1);
    EXPECT_TRUE(tickets[0].isResolved());
    EXPECT_EQ(tickets[0].unreadCount, 1);
    ASSERT_TRUE(tickets[0].lastMessage);
    EXPECT_EQ(tickets[0].lastMessage->sender, u"admin"_s);

    // The thread runs oldest first: the report at 0, the desk's answer at 1. Fetching it also
    // clears the unread count, so the check for 1 has to come before this call.
    const QList<SupportMessage> thread = syncWait(repository.fetchThread(id));
    ASSERT_EQ(thread.size(), 2);
    EXPECT_FALSE(thread[0].isFromAdmin());
    ASSERT_EQ(thread[0].attachments.size(), 1);
    EXPECT_TRUE(thread[1].isFromAdmin());
    ASSERT_EQ(thread[1].attachments.size(), 1);
    EXPECT_EQ(syncWait(repository.downloadAttachment(thread[0].attachments[0].id, id)),
              QByteArray("paper jam at 14:02"));
    EXPECT_EQ(syncWait(repository.downloadAttachment(thread[1].attachments[0].id, id)),
              QByteArray("Turn it off and on"));
    EXPECT_EQ(syncWait(repository.fetchMyTickets())[0].unreadCount, 0); // read with the thread

    EXPECT_EQ(syncWait(repository.replyToTicket({}, u"It happened again"_s, id)).status, u"open"_s);
    EXPECT_FALSE(syncWait(repository.fetchMyTickets())[0].isResolved());

    // Only one ticket exists on this server, so the next id belongs to none.
    try {
        (void)syncWait(repository.fetchThread(id + 1));
        ADD_FAILURE() << "no error";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Ticket not found"_s);
    }
    ApiClient::setCloudApiRoot({});
}

TEST(LocalCloudSupportDesk, EachAccountSeesOnlyItsOwnTicketsAndFiles)
{
    SupportDesk desk;
    const QJsonObject file = objectOf(desk.upload(u"asha"_s, {u"a.txt"_s, u"text/plain"_s, "x"}));
    // Another account cannot attach, see or download it.
    EXPECT_EQ(desk.submit(u"ravi"_s, {{u"category"_s, u"Other"_s},
                                      {u"message"_s, u"hi"_s},
                                      {u"attachment_ids"_s, QJsonArray{file.value(u"id"_s)}}})
                  .status,
              422);
    // An empty message is accepted here because a file comes with it; the blank message without a
    // file below gets 422. Ravi's refused attempt has not used up the file.
    const QJsonObject ticket = objectOf(desk.submit(u"asha"_s, {{u"category"_s, u"Other"_s},
                                                               {u"message"_s, QString()},
                                                               {u"attachment_ids"_s, QJsonArray{file.value(u"id"_s)}}}));
    const qint64 id = ticket.value(u"id"_s).toInteger();
    EXPECT_EQ(objectOf(desk.tickets(u"ravi"_s)).value(u"tickets"_s).toArray().size(), 0);
    EXPECT_EQ(objectOf(desk.tickets(u"asha"_s)).value(u"tickets"_s).toArray().size(), 1);
    EXPECT_EQ(desk.thread(u"ravi"_s, id).status, 404);
    // Both ids are real, so only the account can cause the 404.
    EXPECT_EQ(desk.download(u"ravi"_s, id, file.value(u"id"_s).toInteger()).status, 404);
    EXPECT_EQ(desk.download(u"asha"_s, id, file.value(u"id"_s).toInteger()).body, QByteArray("x"));
    EXPECT_EQ(desk.submit(u"asha"_s, {{u"category"_s, u"Other"_s}, {u"message"_s, u"  "_s}}).status, 422);
    EXPECT_EQ(desk.upload(u"asha"_s, {u"e.txt"_s, u"text/plain"_s, QByteArray()}).status, 422);
}

TEST(LocalCloudSupportDesk, DeveloperRoutesNeedNoSignIn)
{
    LoopbackCloudServer server;
    server.requireSignedIn(true);
    server.route("POST", u"/dev/support/tickets/*/answer"_s,
                 [](const LoopbackCloudServer::Request &) { return LoopbackCloudServer::Reply::json(QJsonObject{}); });
    ApiClient client{ApiClient::Options{.defaultHeaders = true, .interceptors = false}};
    ApiClient::setCloudApiRoot(server.apiRoot());
    // The "1" fills the wildcard in the route registered above.
    EXPECT_EQ(syncWait(client.post(u"/dev/support/tickets/1/answer"_s, QJsonObject{})).statusCode, 200);
    SupportRepository repository(client);
    // This shows that the sign-in requirement is in force; without it, the 200 above would prove
    // nothing.
    EXPECT_THROW((void)syncWait(repository.fetchMyTickets()), AppException); // 401 without an account
    ApiClient::setCloudApiRoot({});
}
