/*
 * Tests the ticket list, the conversation dialog and the bubbles and attachment tiles inside it,
 * with the support desk answered by the fixture. A test sets tickets and messages first, opens a
 * dialog through one of the two helpers, and then reads the widgets and the requests that the
 * server recorded. The list dialog can open a conversation itself through a queued call, so tests
 * of that path run the queue before they look. Times are measured against the fixture's fixed
 * clock of noon on 7 April 2026, which is what makes the expected date texts exact.
 */
#include "support_ui_fixture.h"
#include "support/queued_calls.h"

#include "core/utils/sync_wait.h"
#include "features/support/support_ticket_service.h"
#include "features/support/ui/support_tickets_dialog.h"
#include "features/support/ui/ticket_thread_dialog.h"

#include <QAccessible>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class SupportDialogsTest : public SupportUiFixture
{
protected:
    // Returns once the first load has ended, so cards and chips can be read straight away. A test
    // has to set tickets or ticketsReply before the call, because the request goes out during it.
    SupportTicketsDialog *openTickets(std::optional<qint64> initial = std::nullopt)
    {
        showing.emplace(ScaledSupportTicketsDialog::show(&host, initial));
        return waitFor<SupportTicketsDialog>([](SupportTicketsDialog *d) { return !d->isLoading(); });
    }
    // Builds the record by parsing JSON, so that it has the same form as one read from the desk's
    // answer. It waits until messages have arrived, so a test sets messages beforehand.
    TicketThreadDialog *openThread(const QJsonObject &t)
    {
        SupportTicket record = SupportTicket::fromJson(JsonDocument::fromObject(t).root());
        thread.emplace(ScaledTicketThreadDialog::show(&host, record));
        return waitFor<TicketThreadDialog>([](TicketThreadDialog *d) { return d->hasMessages(); });
    }
    // Gives the chip labels in display order: all, open, resolved. Other code here relies on the
    // same order when it clicks chips()[2].
    QStringList chipTexts(SupportTicketsDialog *dialog)
    {
        QStringList texts;
        for (TicketFilterChip *chip : dialog->chips())
            texts.append(chip->text());
        return texts;
    }

    // The open dialogs' coroutines. They are kept apart so that a directly opened conversation
    // does not replace the task of an open list.
    std::optional<QCoro::Task<>> showing;
    std::optional<QCoro::Task<>> thread;
};

} // namespace

TEST_F(SupportDialogsTest, FilterChipsCountAndFilterTheList)
{
    // Two open tickets and one resolved give the counts 3, 2 and 1. Only the first has a newest
    // message and unread replies, so the cards can be compared with and without them.
    tickets = {ticket(1, u"Printing"_s, u"open"_s, 2, u"admin"_s), ticket(2, u"Sync & Data"_s, u"open"_s),
               ticket(3, u"Other"_s, u"resolved"_s)};
    SupportTicketsDialog *dialog = openTickets();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(chipTexts(dialog), (QStringList{u"All 3"_s, u"Open 2"_s, u"Resolved 1"_s}));
    ASSERT_EQ(dialog->cards().size(), 3);

    // Cards are named for screen readers and reached by Tab; Enter opens them.
    TicketCard *first = dialog->cards()[0];
    // The name is made of the category, the status in capitals and the unread count. The count is
    // left out when it is zero, as the resolved card shows.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name),
              u"Printing, OPEN, 2 unread"_s);
    EXPECT_EQ(dialog->cards()[2]->accessibleName(), u"Other, RESOLVED"_s);
    EXPECT_EQ(first->dateText(), u"7 Apr 2026"_s);          // the newest message's day
    EXPECT_EQ(dialog->cards()[1]->dateText(), u"5 Mar 2026"_s); // no newest message: created
    EXPECT_EQ(dialog->cards()[1]->previewText(), u"The first words of ticket 2"_s);
    EXPECT_EQ(first->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    // The third chip is the resolved one, and only ticket 3 has that status.
    dialog->chips()[2]->click();
    ASSERT_EQ(dialog->cards().size(), 1);
    EXPECT_EQ(dialog->cards()[0]->ticket().id, 3);

    // The resolved ticket is gone after a reload: the filter stays and says so.
    tickets = {ticket(1, u"Printing"_s, u"open"_s)};
    syncWait(dialog->reload());
    EXPECT_EQ(dialog->filter(), SupportTicketsDialog::Filter::resolved);
    EXPECT_EQ(dialog->bodyState(), u"nothing"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"ticketsNothing"_s)->text(), u"Nothing in this filter."_s);

    // With no tickets at all the state is "empty" and not "nothing", although the resolved filter
    // was chosen earlier.
    tickets = {};
    syncWait(dialog->reload());
    EXPECT_EQ(dialog->bodyState(), u"empty"_s);

    // The desk's own message is shown in place of the list. The chips stay and read zero.
    ticketsReply = Reply::error(503, u"Support is down for maintenance"_s);
    syncWait(dialog->reload());
    EXPECT_EQ(dialog->bodyState(), u"error"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"ticketsError"_s)->text(), u"Support is down for maintenance"_s);
    EXPECT_EQ(chipTexts(dialog), (QStringList{u"All 0"_s, u"Open 0"_s, u"Resolved 0"_s}));
}

TEST_F(SupportDialogsTest, TheInitialTicketOpensOnceAndOnlyWhenListed)
{
    tickets = {ticket(1, u"Printing"_s, u"open"_s), ticket(2, u"Other"_s, u"open"_s, 1, u"admin"_s)};
    messages = {message(1, u"admin"_s, u"Hello"_s, u"2026-04-07T11:00:00"_s)};

    // Ticket 99 is not in the list, so no conversation may open for it. The guarded pointer turns
    // null if closing deletes the dialog, which the wait further down allows for.
    QPointer<SupportTicketsDialog> absent = openTickets(99);
    ASSERT_NE(absent, nullptr);
    ASSERT_TRUE(runQueuedCalls()); // a conversation is opened by a call queued by the load
    EXPECT_EQ(server.countOf(u"/support/tickets/99/messages"_s), 0);
    EXPECT_EQ(host.findChildren<TicketThreadDialog *>().size(), 0);
    KavrelDialogShell::of(absent)->closeWithoutValue();
    // The first list has to be out of sight before the next one opens, because the helper returns
    // the first visible dialog of its type.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !absent || !absent->isVisible(); }, 10000));

    SupportTicketsDialog *dialog = openTickets(2);
    ASSERT_NE(dialog, nullptr);
    TicketThreadDialog *conversation =
        waitFor<TicketThreadDialog>([](TicketThreadDialog *d) { return d->hasMessages(); });
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->ticket().id, 2);
    // Each of the two list dialogs has loaded once, so the third request for the list is the
    // reload that follows this close.
    KavrelDialogShell::of(conversation)->closeWithoutValue();
    // Closing it reloads the list; the reload opens nothing again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.countOf(u"/support/tickets"_s) >= 3; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 10000));
    syncWait(dialog->reload());
    ASSERT_TRUE(runQueuedCalls());
    // A closed conversation may still exist as a child of host, so visibility is checked and not
    // the number of dialogs.
    for (TicketThreadDialog *thread : host.findChildren<TicketThreadDialog *>())
        EXPECT_FALSE(thread->isVisible()) << "a conversation opened again";
    // One request for the messages in total: neither the reload after closing nor the one made by
    // hand fetched the conversation again.
    EXPECT_EQ(server.countOf(u"/support/tickets/2/messages"_s), 1);
}

TEST_F(SupportDialogsTest, OpeningAConversationMarksItSeen)
{
    tickets = {ticket(5, u"Printing"_s, u"open"_s, 3, u"admin"_s)};
    // Loads the unread counts into the service, so that there is a total of 3 to bring down.
    // Without it the final zero would prove nothing.
    syncWait(SupportTicketService::instance().checkNow());
    ASSERT_EQ(SupportTicketService::instance().unreadTotal(), 3);
    messages = {message(1, u"admin"_s, u"Hello"_s, u"2026-04-07T11:00:00"_s)};
    ASSERT_NE(openThread(tickets[0].toObject()), nullptr);
    EXPECT_EQ(SupportTicketService::instance().unreadTotal(), 0);
    // The service is a shared instance that outlives this test, so its state is cleared for the
    // tests that follow.
    SupportTicketService::instance().reset();
}

TEST_F(SupportDialogsTest, EnterSendsShiftEnterBreaksTheLine)
{
    QJsonObject resolved = ticket(4, u"App bug"_s, u"resolved"_s);
    // The times are chosen against noon on 7 April: 11:58:30 is 90 seconds back and reads 1m, and
    // noon the day before is 24 hours back and reads 1d.
    messages = {message(1, u"user"_s, u"It crashed"_s, u"2026-04-06T12:00:00"_s),
                message(2, u"admin"_s, u"Fixed in 2.1"_s, u"2026-04-07T11:58:30"_s)};
    TicketThreadDialog *dialog = openThread(resolved);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->bubbles().size(), 2);
    EXPECT_EQ(dialog->bubbles()[1]->findChild<QLabel *>(u"messageSender"_s)->text(), u"KAVREL SUPPORT"_s);
    EXPECT_EQ(dialog->bubbles()[0]->findChild<QLabel *>(u"messageSender"_s)->text(), u"YOU"_s);
    EXPECT_EQ(dialog->bubbles()[1]->findChild<QLabel *>(u"messageTime"_s)->text(), u"1m ago"_s);
    EXPECT_EQ(dialog->bubbles()[0]->findChild<QLabel *>(u"messageTime"_s)->text(), u"1d ago"_s);
    // Shown because the ticket is resolved. It has to disappear once a reply has reopened the
    // ticket.
    auto *note = dialog->findChild<QLabel *>(u"reopenNote"_s);
    EXPECT_TRUE(note->isVisible());

    auto *field = dialog->findChild<QPlainTextEdit *>(u"threadField"_s);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return); // empty: nothing goes (the one reply below is all)
    EXPECT_FALSE(dialog->isSending());
    EXPECT_EQ(server.countOf(u"/support/tickets/4/reply"_s), 0);

    QTest::keyClicks(field, u"Still crashing"_s);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, u"on start"_s);
    EXPECT_EQ(field->toPlainText(), u"Still crashing\non start"_s);
    EXPECT_EQ(server.countOf(u"/support/tickets/4/reply"_s), 0);

    // The reply's answer carries this status, and the dialog takes its new state from there and
    // not from a reload of the ticket.
    replyStatus = u"open"_s;
    // The keypad's Enter is a different key code from Return and comes with its own modifier. It
    // must send as well, and the modifier must not be taken for Shift.
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    // Waits for the cleared field too, because "not sending" alone is also true before a send has
    // begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isSending() && field->toPlainText().isEmpty(); }, 5000));
    const QList<Request> sent = server.requestsTo(u"/support/tickets/4/reply"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json().value(u"message"_s).toString(), u"Still crashing\non start"_s);
    // The answer's status reopens the ticket at once.
    EXPECT_EQ(dialog->findChild<TicketStatusPill *>()->text(), u"OPEN"_s);
    EXPECT_FALSE(note->isVisible());
    EXPECT_FALSE(dialog->ticket().resolvedAt);
}

TEST_F(SupportDialogsTest, AttachmentsAtMostThreeAndLockedWhileSending)
{
    messages = {message(1, u"admin"_s, u"Send us the file"_s, u"2026-04-07T11:00:00"_s)};
    TicketThreadDialog *dialog = openThread(ticket(6, u"Printing"_s, u"open"_s));
    ASSERT_NE(dialog, nullptr);
    // Three of the four are attached. The fourth path stays in the queue and is used again below.
    picks = {file(u"a.txt"_s), file(u"b.txt"_s), file(u"c.txt"_s), file(u"d.txt"_s)};
    for (int i = 0; i < 4; ++i)
        syncWait(dialog->pickAttachment());
    EXPECT_EQ(dialog->pending().size(), 3);
    EXPECT_EQ(dialog->composerError(), u"You can attach up to 3 files per message"_s);
    EXPECT_EQ(picks.size(), 1); // the fourth pick never opened

    auto chips = dialog->findChildren<PendingAttachmentChip *>();
    ASSERT_EQ(chips.size(), 3);
    // Takes out the middle file, so the dialog has to remove the right one and not simply the
    // last.
    chips[1]->removeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->pending().size() == 2; }, 2000));
    // There is room again, so this call takes the d.txt left over from before. A successful pick
    // also clears the old error.
    syncWait(dialog->pickAttachment());
    EXPECT_EQ(dialog->pending().size(), 3);
    EXPECT_TRUE(dialog->composerError().isEmpty());

    // The delay keeps the send unfinished while the locked controls are checked. Without it the
    // answer could arrive first.
    server.setMode(LoopbackCloudServer::Mode::slow);
    server.setDelay(300ms);
    // Not awaited yet: the coroutine runs up to its first wait and returns, so the dialog is now
    // in its sending state.
    auto sending = dialog->send();
    ASSERT_TRUE(dialog->isSending());
    EXPECT_FALSE(dialog->findChild<KitButton *>(u"threadAttach"_s)->isInteractive());
    for (PendingAttachmentChip *chip : dialog->findChildren<PendingAttachmentChip *>())
        EXPECT_FALSE(chip->removeButton()->isInteractive());
    // Lifts the delay before the rest of the send is awaited.
    server.setMode(LoopbackCloudServer::Mode::normal);
    syncWait(std::move(sending));
    ASSERT_EQ(server.requestsTo(u"/support/tickets/6/reply"_s).size(), 1);
    EXPECT_EQ(server.requestsTo(u"/support/tickets/6/reply"_s)[0].json().value(u"attachment_ids"_s).toArray().size(), 3);
    EXPECT_TRUE(dialog->pending().isEmpty());
}

TEST_F(SupportDialogsTest, AttachmentTiles)
{
    // One file for each path through a tile: an image that loads by itself, a document opened on
    // request, and a type that is refused.
    const QJsonArray files{
        QJsonObject{{u"id"_s, 1}, {u"file_name"_s, u"receipt.png"_s}, {u"content_type"_s, u"image/png"_s}, {u"size_bytes"_s, 900}},
        QJsonObject{{u"id"_s, 2}, {u"file_name"_s, u"../../bill.pdf"_s}, {u"content_type"_s, u"application/pdf"_s}, {u"size_bytes"_s, 2048}},
        QJsonObject{{u"id"_s, 3}, {u"file_name"_s, u"setup.exe"_s}, {u"content_type"_s, u"application/octet-stream"_s}, {u"size_bytes"_s, 1048576}},
    };
    // The status is 200 but the bytes are no picture, so the tile has to fail on decoding and not
    // on the request.
    server.route("GET", u"/support/tickets/8/attachments/1"_s,
                 [](const Request &) { return Reply{200, QByteArray("not an image")}; });
    int pdfAsks = 0;
    // The first request is refused and later ones succeed, so the same tile can show an error and
    // then recover.
    server.route("GET", u"/support/tickets/8/attachments/2"_s, [&](const Request &) {
        return ++pdfAsks == 1 ? Reply::error(404, u"That file has expired"_s) : Reply{200, QByteArray("%PDF-1.4")};
    });
    messages = {message(1, u"admin"_s, QString(), u"2026-04-07T11:00:00"_s, files)};
    TicketThreadDialog *dialog = openThread(ticket(8, u"Printing"_s, u"open"_s));
    ASSERT_NE(dialog, nullptr);
    QList<ScaledAttachmentBubbleTile *> tiles = dialog->bubbles()[0]->tiles();
    ASSERT_EQ(tiles.size(), 3);
    // No click comes before this, so the image tile fetches its file on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles[0]->imageState() == u"failed"_s; }, 5000));
    EXPECT_EQ(tiles[0]->accessibleDescription(), u"Couldn't load image"_s);

    syncWait(tiles[1]->openFile());
    EXPECT_EQ(tiles[1]->errorText(), u"That file has expired"_s);
    syncWait(tiles[1]->openFile()); // the next click tries again
    EXPECT_TRUE(tiles[1]->errorText().isEmpty());
    ASSERT_EQ(opened.size(), 1);
    // The file name in the message was "../../bill.pdf". Its folder part is dropped, so the file
    // lands directly in the private folder as bill.pdf.
    EXPECT_TRUE(opened[0].endsWith(u"/bill.pdf"_s));
    EXPECT_EQ(QDir(SupportAttachments::privateFolder()).filePath(u"bill.pdf"_s), opened[0]);

    // The type is refused before anything is fetched, which is why the server sees no request for
    // file 3 and nothing more is opened.
    syncWait(tiles[2]->openFile());
    EXPECT_EQ(tiles[2]->errorText(), u"This file type can't be opened here"_s);
    EXPECT_EQ(server.countOf(u"/support/tickets/8/attachments/3"_s), 0);
    EXPECT_EQ(opened.size(), 1);
}

TEST(MessageBubble, RelativeTime)
{
    const QDateTime now(QDate(2026, 4, 7), QTime(12, 0));
    struct Case
    {
        const char *name;
        qint64 secondsAgo;
        QString shown;
    };
    // The cases sit next to the points where the unit changes, and units are cut, not rounded: 90
    // s is 1 minute, 3599 s is 59 minutes, and 23 h 59 min is still 23 hours. From exactly seven
    // days on the date is shown, here 7 April less 7 days, 31 March.
    const Case cases[] = {
        {"in the future", -30, u"just now"_s},
        {"59 s", 59, u"just now"_s},
        {"90 s", 90, u"1m ago"_s},
        {"59 min 59 s", 3599, u"59m ago"_s},
        {"23 h 59 min", 23 * 3600 + 59 * 60, u"23h ago"_s},
        {"6 days 23 h", 6 * 86400 + 23 * 3600, u"6d ago"_s},
        {"exactly 7 days", 7 * 86400, u"31/3/2026"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A negative number of seconds gives a time after now, as a server clock running ahead
        // would.
        EXPECT_EQ(MessageBubble::relativeTime(now.addSecs(-c.secondsAgo), now), c.shown);
    }
}

// The long conversation is built as it is scrolled: from the end at first, and up to its first
// message by scrolling to the top, every message once and in order.
TEST_F(SupportDialogsTest, ALongConversationShowsEveryMessageWhenScrolledUp)
{
    const int count = 500;
    messages = QJsonArray();
    // Odd numbers come from the user and even ones from support, so message 500 is a support
    // message. They share one time, so only their place in the list tells the expected order.
    for (int n = 1; n <= count; ++n)
        messages.append(message(n, n % 2 ? u"user"_s : u"admin"_s, u"Message %1"_s.arg(n),
                                u"2026-04-07T10:00:00"_s));
    TicketThreadDialog *dialog = openThread(ticket(9, u"Printing"_s, u"open"_s));
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->messageCount(), count);
    // Reads the bubbles afresh on each call, because more are built while the test scrolls.
    auto names = [dialog] {
        QStringList shown;
        for (MessageBubble *bubble : dialog->bubbles())
            shown.append(bubble->accessibleName());
        return shown;
    };
    ASSERT_FALSE(names().isEmpty());
    EXPECT_EQ(names().last(), u"Kavrel support: Message 500"_s) << "the latest message is shown";
    auto *scroll = dialog->findChild<QScrollArea *>(u"threadMessages"_s);
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->verticalScrollBar();
    // The maximum has to be above zero, since an unfilled scroll area would have 0 equal to 0 and
    // count as being at its end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); },
                                3000))
        << "the conversation opens at its end";
    (void)QTest::qWaitFor([&] {
        // Jumps to the top again on each poll, because newly built messages lengthen the range.
        // The wait's own result is dropped: the size check below reports any shortfall.
        bar->setValue(0);
        return dialog->bubbles().size() >= count;
    }, 10000);
    const QStringList shown = names();
    ASSERT_EQ(shown.size(), count);
    // With exactly 500 names, matching each one to its number rules out gaps, repeats and wrong
    // order together.
    for (int n = 1; n <= count; ++n)
        ASSERT_EQ(shown[n - 1], (n % 2 ? u"You: Message %1"_s : u"Kavrel support: Message %1"_s).arg(n));
}
