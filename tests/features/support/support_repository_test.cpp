/*
 * Tests the support repository against a loopback HTTP server, and the attachment picking and
 * opening helpers against replaced hooks. The repository tests set up canned replies, run each
 * coroutine to its end with syncWait and then look at the answer or at the requests the server
 * recorded. The helper tests swap in their own file picker or opener and put an empty one back at
 * the end, because the lambdas refer to locals that die with the test.
 */
#include "features/support/support_repository.h"

#include "core/utils/sync_wait.h"
#include "features/support/support_attachments.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

// Fills the file with `size` copies of 'x', so an upload can be compared byte for byte; size 0
// gives an existing but empty file. The QFile closes on return, which flushes the bytes before the
// caller reads the path. An empty path means the file could not be opened.
QString writeFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray(size, 'x'));
    return path;
}

// Member order matters: the repository is built from the client, so the client must come first and
// is destroyed after it.
class SupportRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The two-second limits keep a call that gets no answer from holding up the test run.
        client.setOptions({.connectTimeout = std::chrono::milliseconds(2000),
                           .receiveTimeout = std::chrono::milliseconds(2000),
                           .deadline = std::chrono::milliseconds(2000),
                           .defaultHeaders = true,
                           .interceptors = false});
        // The API root is set on the ApiClient class and not on this client, so it outlives the
        // fixture unless TearDown empties it. Without that, a later test would inherit the address
        // of a server that is gone.
        ApiClient::setCloudApiRoot(server.apiRoot());
    }
    void TearDown() override { ApiClient::setCloudApiRoot({}); }

    LoopbackCloudServer server;
    ApiClient client{ApiClient::Options{.defaultHeaders = true, .interceptors = false}};
    SupportRepository repository{client};
    QTemporaryDir dir;
};

} // namespace

TEST_F(SupportRepositoryTest, SpeaksTheSixPaths)
{
    server.route("GET", u"/support/tickets"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"tickets"_s, QJsonArray{}}});
    });
    server.route("POST", u"/support/tickets"_s,
                 [](const Request &) { return Reply::json(QJsonObject{{u"id"_s, 9}}, 201); });
    server.route("POST", u"/support/tickets/attachments"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"id"_s, 41},
                                       {u"file_name"_s, u"a.txt"_s},
                                       {u"content_type"_s, u"text/plain"_s},
                                       {u"size_bytes"_s, 5}});
    });
    server.route("GET", u"/support/tickets/9/messages"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"messages"_s, QJsonArray{}}});
    });
    server.route("POST", u"/support/tickets/9/reply"_s, [](const Request &) {
        return Reply::json(QJsonObject{{u"status"_s, u"open"_s}, {u"reopened"_s, true}});
    });
    // This body is not JSON, so the download passes only if the bytes come back exactly as sent.
    server.route("GET", u"/support/tickets/9/attachments/41"_s,
                 [](const Request &) { return Reply{200, QByteArray("%PDF-1.4 raw")}; });

    const QString path = writeFile(dir, u"a.txt"_s, 5);
    EXPECT_TRUE(syncWait(repository.fetchMyTickets()).isEmpty());
    // The file on disk is a.txt while the name passed in is a different one, so the name in the
    // form part has to come from the argument and not from the path.
    const SupportAttachment uploaded =
        syncWait(repository.uploadAttachment(path, u"Bill \"May\"\r\nX-Evil: 1.txt"_s));
    EXPECT_EQ(uploaded.id, 41);
    syncWait(repository.submitTicket({41}, u"Printing"_s, u"Skips lines"_s));
    EXPECT_TRUE(syncWait(repository.fetchThread(9)).isEmpty());
    EXPECT_EQ(syncWait(repository.replyToTicket({}, u"Thanks"_s, 9)).status, u"open"_s);
    EXPECT_EQ(syncWait(repository.downloadAttachment(41, 9)), QByteArray("%PDF-1.4 raw"));

    // Six repository calls were made, so exactly six requests also shows that none was repeated or
    // skipped.
    ASSERT_EQ(server.requests().size(), 6);
    const Request upload = server.requestsTo(u"/support/tickets/attachments"_s).constFirst();
    const QList<Request::FormPart> parts = upload.formParts();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].name, "file");
    // Quotes escaped, line breaks dropped: the name stays inside its header.
    EXPECT_EQ(parts[0].fileName.value_or(""), "Bill %22May%22X-Evil: 1.txt");
    EXPECT_EQ(parts[0].bytes, QByteArray(5, 'x'));

    // Listing and submitting share one path and differ only in method. The list was fetched first,
    // so the submit is the last request on that path.
    const Request submit = server.requestsTo(u"/support/tickets"_s).constLast();
    EXPECT_EQ(submit.method, "POST");
    EXPECT_EQ(submit.json(), (QJsonObject{{u"category"_s, u"Printing"_s},
                                          {u"message"_s, u"Skips lines"_s},
                                          {u"attachment_ids"_s, QJsonArray{41}}}));
    // A reply without attachments still sends attachment_ids, as an empty array, and does not
    // leave the key out.
    const Request reply = server.requestsTo(u"/support/tickets/9/reply"_s).constFirst();
    EXPECT_EQ(reply.json(), (QJsonObject{{u"message"_s, u"Thanks"_s},
                                         {u"attachment_ids"_s, QJsonArray{}}}));
}

// Where the server's error carries a message, the exception repeats it. An empty 500 has none, so
// the text of the failed operation is used instead.
TEST_F(SupportRepositoryTest, FailuresCarryTheCloudsMessageElseTheFallback)
{
    server.route("GET", u"/support/tickets"_s,
                 [](const Request &) { return Reply::error(403, u"Account suspended"_s); });
    server.route("POST", u"/support/tickets"_s,
                 [](const Request &) { return Reply{500, QByteArray()}; });
    server.route("POST", u"/support/tickets/attachments"_s,
                 [](const Request &) { return Reply::error(413, u"Too large for the desk"_s); });
    struct Case
    {
        const char *name;
        // The calls return different types, so each is wrapped in a function that drops its
        // result. That lets one table hold them all.
        std::function<void()> call;
        QString message;
    };
    // Declared before the table because the upload case captures it by reference. No route is set
    // for ticket 3, so the last case depends on the server's answer to an unknown path.
    const QString path = writeFile(dir, u"a.txt"_s, 5);
    const Case cases[] = {
        {"list, detail", [&] { (void)syncWait(repository.fetchMyTickets()); }, u"Account suspended"_s},
        {"submit, empty answer", [&] { syncWait(repository.submitTicket({}, u"Other"_s, u"x"_s)); },
         u"Failed to submit your report"_s},
        {"upload, detail", [&] { (void)syncWait(repository.uploadAttachment(path, u"a.txt"_s)); },
         u"Too large for the desk"_s},
        {"thread of no ticket", [&] { (void)syncWait(repository.fetchThread(3)); },
         u"Ticket not found"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const AppException &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // With the server stopped there is neither a status nor a body, so the download can only
    // report its own fallback text.
    server.stop();
    try {
        (void)syncWait(repository.downloadAttachment(1, 2));
        ADD_FAILURE() << "no error";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Failed to load that file"_s);
    }
}

// The limit is inclusive and counted in binary units: 10 * 1024 * 1024 = 10485760 bytes is
// accepted, and 10485761 is refused. At the lower end one byte is enough, while zero has an error
// of its own.
TEST(SupportAttachmentPick, LimitsOfTheFile)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        qint64 size;
        const char *error; // nullptr: accepted
    };
    const Case cases[] = {
        {"exactly 10 MiB", 10485760, nullptr},
        {"one byte more", 10485761, "That file is too large — the limit is 10MB."},
        {"empty", 0, "That file is empty."},
        {"one byte", 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, QString::fromLatin1(c.name) + u".pdf"_s, c.size);
        // The path is captured by value because the picker stays installed after this pass of the
        // loop, and its local path, have ended.
        SupportAttachments::setOpenFilePicker(
            [path](QStringList) -> QCoro::Task<std::optional<QString>> { co_return path; });
        try {
            const std::optional<PendingAttachment> picked = syncWait(pickSupportAttachment());
            // Getting here means nothing was thrown, which is right only for a case without an
            // error text. The catch block checks the reverse, so a limit that is too loose fails
            // as surely as one that is too strict.
            EXPECT_EQ(c.error, nullptr);
            ASSERT_TRUE(picked);
            EXPECT_EQ(picked->name, QString::fromLatin1(c.name) + u".pdf"_s);
            EXPECT_EQ(picked->path, QFileInfo(path).absoluteFilePath());
        } catch (const SupportAttachmentPickError &e) {
            ASSERT_NE(c.error, nullptr);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
        }
    }
    QStringList offered;
    // A picker that returns no value is not an error: the pick gives an empty optional. The same
    // call records the extensions offered, and their order counts in the comparison.
    SupportAttachments::setOpenFilePicker([&](QStringList extensions) -> QCoro::Task<std::optional<QString>> {
        offered = extensions;
        co_return std::nullopt;
    });
    EXPECT_FALSE(syncWait(pickSupportAttachment()));
    EXPECT_EQ(offered, (QStringList{u"jpg"_s, u"jpeg"_s, u"png"_s, u"webp"_s, u"heic"_s,
                                    u"gif"_s, u"pdf"_s, u"csv"_s, u"txt"_s}));
    SupportAttachments::setOpenFilePicker({});
}

TEST(SupportAttachmentOpen, KeepsTheBaseNameInAPrivateFolderAndOpensOnlyOfferedKinds)
{
    QStringList opened;
    SupportAttachments::setFileOpener([&](const QString &path) {
        opened.append(path);
        return true;
    });
    const QString folder = SupportAttachments::privateFolder();
    // The owner's bits are left out of the mask; what matters is that neither the group nor others
    // can read or write the folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup |
                                                  QFile::WriteOther | QFile::WriteGroup),
              QFileDevice::Permissions{});
    struct Case
    {
        const char *name;
        QString cloudName;
        QString written; // empty: refused
    };
    // Both kinds of slash separate folders, so C:\Users\x\bill.CSV is written as bill.CSV. That
    // case also shows that an upper-case extension is accepted and keeps its case.
    const Case cases[] = {
        {"climbs out of the folder", u"../../x.pdf"_s, u"x.pdf"_s},
        {"absolute path", u"/etc/x.txt"_s, u"x.txt"_s},
        {"windows folders", u"C:\\Users\\x\\bill.CSV"_s, u"bill.CSV"_s},
        {"a program", u"a.exe"_s, {}},
        {"nothing left of the name", u".."_s, {}},
        {"no extension", u"README"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The opener appends to a list shared by the cases, so it is emptied first. A refused case
        // can then prove that nothing was opened.
        opened.clear();
        try {
            openAttachmentBytes("bytes", c.cloudName);
            ASSERT_FALSE(c.written.isEmpty());
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0], QDir(folder).filePath(c.written));
            // Reading the file back through the path the opener received shows that it holds the
            // full content, not just that a path was passed on.
            QFile file(opened[0]);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "bytes");
        } catch (const AppException &e) {
            EXPECT_TRUE(c.written.isEmpty());
            EXPECT_EQ(e.message(), u"This file type can't be opened here"_s);
            EXPECT_TRUE(opened.isEmpty());
        }
    }
    // A name with nothing usable left becomes "attachment". That has no extension, which agrees
    // with the refusal of ".." in the table.
    EXPECT_EQ(SupportAttachments::safeFileName(u".."_s), u"attachment"_s);
    EXPECT_EQ(SupportAttachments::safeFileName(u"a/"_s), u"attachment"_s);
    // Looks at the place the first case would have reached, two levels above the private folder,
    // had its name been used as given.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(u"../../x.pdf"_s)));
    SupportAttachments::setFileOpener({});
}
