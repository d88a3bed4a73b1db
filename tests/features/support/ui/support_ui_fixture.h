/*
 * Sets up a signed-in session against a loopback server that plays the support desk, and replaces
 * the clock, the file picker and the file opener with hooks a test can steer. The route handlers
 * and hooks read the fixture's members when they are called, so a test changes a member and the
 * next request or pick follows it. Uploads are counted across the whole test, and that counter
 * decides both the ids given out and which upload fails. Dialogs are opened over one host window,
 * which waitFor() searches. TearDown() closes what is left and removes the hooks, because they
 * point into the fixture.
 */
#pragma once

#include "support/queued_calls.h"

#include "features/cloud/cloud_fixture.h"
#include "features/support/support_attachments.h"
#include "features/support/ui/support_parts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// The loopback cloud with the support desk's paths answered from what the test sets, a signed-in
// session, a window to open dialogs over, and files to attach picked without a dialog.
class SupportUiFixture : public CloudFixture
{
protected:
    using Reply = LoopbackCloudServer::Reply;
    using Request = LoopbackCloudServer::Request;

    void SetUp() override
    {
        CloudFixture::SetUp();
        signIn();
        SupportClock::set([this] { return now; });
        // Takes the next queued path on each call. An empty queue answers as if the user had
        // cancelled. The coroutine never waits, so it has finished by the time its task is
        // returned.
        SupportAttachments::setOpenFilePicker([this](QStringList) -> QCoro::Task<std::optional<QString>> {
            if (picks.isEmpty())
                co_return std::nullopt;
            co_return picks.takeFirst();
        });
        // Records the path and reports success, so no outside program is started.
        SupportAttachments::setFileOpener([this](const QString &path) {
            opened.append(path);
            return true;
        });
        // A set ticketsReply wins over the ticket list, which is how a test makes loading fail.
        server.route("GET", QStringLiteral("/support/tickets"), [this](const Request &) {
            return ticketsReply ? *ticketsReply : Reply::json(QJsonObject{{QStringLiteral("tickets"), tickets}});
        });
        // The star takes any ticket id, so each conversation gets the same messages.
        server.route("GET", QStringLiteral("/support/tickets/*/messages"), [this](const Request &) {
            return Reply::json(QJsonObject{{QStringLiteral("messages"), messages}});
        });
        server.route("POST", QStringLiteral("/support/tickets/*/reply"), [this](const Request &) {
            return Reply::json(QJsonObject{{QStringLiteral("status"), replyStatus}});
        });
        server.route("POST", QStringLiteral("/support/tickets"),
                     [](const Request &) { return Reply::json(QJsonObject{{QStringLiteral("id"), 77}}, 201); });
        server.route("POST", QStringLiteral("/support/tickets/attachments"), [this](const Request &r) {
            // Counted before the refusal is decided, so a refused upload uses up a number too.
            // With failUpload at 2, three uploads in a row would give 101, an error and 103.
            ++uploads;
            if (uploads == failUpload)
                return Reply::error(500, QStringLiteral("Upload refused"));
            const QList<Request::FormPart> parts = r.formParts();
            return Reply::json(QJsonObject{
                {QStringLiteral("id"), 100 + uploads},
                {QStringLiteral("file_name"), parts.isEmpty() ? QString() : QString::fromUtf8(parts[0].fileName.value_or(""))},
                {QStringLiteral("content_type"), QStringLiteral("text/plain")},
                {QStringLiteral("size_bytes"), 4}});
        });
        host.resize(1100, 860);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // The order matters: windows are closed first, then the calls this queued are run, then
    // deferred deletions. Only after that are the hooks removed, so that closing dialogs can still
    // use them.
    void TearDown() override
    {
        // The host is left out because it is a member and goes with the fixture.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != &host && w->isVisible())
                w->close();
        (void)runQueuedCalls(); // what the closes queued
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SupportAttachments::setOpenFilePicker({});
        SupportAttachments::setFileOpener({});
        SupportClock::set({});
        CloudFixture::TearDown();
    }

    // Builds a ticket as the desk sends it, created on 5 March 2026. The newest message, dated 7
    // April, is added only when a sender is given, so a card's date shows which of the two it
    // used.
    static QJsonObject ticket(qint64 id, const QString &category, const QString &status, int unread = 0,
                              std::optional<QString> lastSender = std::nullopt)
    {
        QJsonObject t{{QStringLiteral("id"), id},           {QStringLiteral("category"), category},
                      {QStringLiteral("message"), QStringLiteral("The first words of ticket %1").arg(id)},
                      {QStringLiteral("status"), status},   {QStringLiteral("created_at"), QStringLiteral("2026-03-05T10:00:00")},
                      {QStringLiteral("unread_count"), unread}};
        if (lastSender)
            t.insert(QStringLiteral("last_message"), QJsonObject{{QStringLiteral("sender"), *lastSender},
                                                    {QStringLiteral("body"), QStringLiteral("Newest words")},
                                                    {QStringLiteral("created_at"), QStringLiteral("2026-04-07T10:00:00")}});
        return t;
    }
    static QJsonObject message(qint64 id, const QString &sender, const QString &body,
                               const QString &createdAt, QJsonArray attachments = {})
    {
        QJsonObject m{{QStringLiteral("id"), id}, {QStringLiteral("sender"), sender}, {QStringLiteral("body"), body},
                      {QStringLiteral("created_at"), createdAt}};
        // The key is left out when there are no files, so plain messages also test that it may be
        // absent.
        if (!attachments.isEmpty())
            m.insert(QStringLiteral("attachments"), attachments);
        return m;
    }
    // Writes a small real file, four bytes by default, into the temporary folder and returns its
    // path for use in picks.
    QString file(const QString &name, const QByteArray &bytes = "data")
    {
        const QString path = files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }
    // Polls with the event loop running until a visible T under host also passes the ready check.
    // It returns null after ms milliseconds, so the caller has to test the result. Hidden dialogs
    // are skipped, since closed ones may still be children of host.
    template <typename T> T *waitFor(const std::function<bool(T *)> &ready = {}, int ms = 5000)
    {
        T *found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (T *candidate : host.findChildren<T *>())
                if (candidate->isVisible() && (!ready || ready(candidate))) {
                    found = candidate;
                    return true;
                }
            return false;
        }, ms);
        return found;
    }

    QWidget host;
    QJsonArray tickets;
    std::optional<Reply> ticketsReply;
    QJsonArray messages;
    QString replyStatus = QStringLiteral("open");
    int uploads = 0;
    // The number of the upload to refuse, counted from 1. Zero matches none, because the counter
    // is raised before it is compared.
    int failUpload = 0;
    QStringList picks;
    QStringList opened;
    // The fixed present for SupportClock. The dates in the test data are chosen around it.
    QDateTime now = QDateTime(QDate(2026, 4, 7), QTime(12, 0));
    QTemporaryDir files;
};
