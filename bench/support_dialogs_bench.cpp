// The support dialogs, fed from the bytes of a cloud answer, in a 1600x900 window: from the reply
// (its parse into records) to the first paint of the window. Timed: the tickets list with 300
// tickets (cards, filter counts) and one conversation of 500 messages, one in ten carrying a file.
// Figures only; p50/p99 per reply.
#include "support/bench_support.h"

#include "features/cloud/api_client.h"
#include "features/support/support_repository.h"
#include "features/support/ui/support_tickets_dialog.h"
#include "features/support/ui/ticket_thread_dialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Drops every message, so that logging does not add to the timed work.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A third of the tickets are resolved: 100 of 300, with 200 open. The six categories take turns,
// 50 tickets each, and every fourth ticket has two unread messages. Ages run from `count` hours
// down to one hour, so the newest ticket comes last in the reply.
QByteArray ticketsReply(int count, const QDateTime &now)
{
    const QStringList categories = {u"Billing & Subscription"_s, u"Printing"_s, u"Sync & Data"_s,
                                    u"Orders & Menu"_s, u"App bug"_s, u"Other"_s};
    QJsonArray tickets;
    for (int n = 0; n < count; ++n) {
        QJsonObject t{{u"id"_s, n + 1},
                      {u"category"_s, categories[n % categories.size()]},
                      {u"message"_s, u"The bill printer stops after the first copy on table %1 and "
                                     "the KOT goes to the wrong station"_s.arg(n % 20 + 1)},
                      {u"status"_s, n % 3 ? u"open"_s : u"resolved"_s},
                      {u"created_at"_s, iso(now.addSecs(-3600LL * (count - n)))},
                      {u"unread_count"_s, n % 4 == 0 ? 2 : 0}};
        // Every second ticket has a last message, from admin and user in turn. It is dated at a
        // sixth of the ticket's age, so it always follows the ticket: the last of 300 is an hour
        // old, its message ten minutes.
        if (n % 2)
            t.insert(u"last_message"_s,
                     QJsonObject{{u"sender"_s, n % 4 == 1 ? u"admin"_s : u"user"_s},
                                 {u"body"_s, u"Please update the printer profile and try again; "
                                             "we have pushed a fix for the paper width."_s},
                                 {u"created_at"_s, iso(now.addSecs(-600LL * (count - n)))}});
        tickets.append(t);
    }
    return QJsonDocument(QJsonObject{{u"tickets"_s, tickets}}).toJson(QJsonDocument::Compact);
}

// Messages a minute apart, the oldest first, with user and admin taking turns. Every fifth is a
// single word and the others are long enough to differ clearly in height from it.
QByteArray messagesReply(int count, const QDateTime &now)
{
    QJsonArray messages;
    for (int n = 0; n < count; ++n) {
        QJsonArray files;
        // Messages 10, 20, 30 and so on get one file, 50 among 500; the others send an empty list.
        if (n % 10 == 9)
            files.append(QJsonObject{{u"id"_s, n}, {u"file_name"_s, u"printer-log-%1.pdf"_s.arg(n)},
                                     {u"content_type"_s, u"application/pdf"_s},
                                     {u"size_bytes"_s, 20480 + n}});
        messages.append(QJsonObject{
            {u"id"_s, n + 1},
            {u"sender"_s, n % 2 ? u"admin"_s : u"user"_s},
            {u"body"_s, n % 5 == 0 ? u"Thanks"_s
                                   : u"The second copy of the bill still skips the GST line when "
                                     "the order has a discount; it happened again at table %1."_s.arg(n % 20)},
            {u"created_at"_s, iso(now.addSecs(-60LL * (count - n)))},
            {u"attachments"_s, files}});
    }
    return QJsonDocument(QJsonObject{{u"messages"_s, messages}}).toJson(QJsonDocument::Compact);
}

// The host window of one benchmark. The message handler is global to the process, so the
// destructor puts the previous one back for the next benchmark.
struct Window
{
    // Declared before `window`, so messages from creating the widget are dropped too.
    QtMessageHandler previous = qInstallMessageHandler(quiet);
    QWidget window;

    Window()
    {
        // Nothing answers here: the dialogs' own first loads fail at once and leave them idle.
        ApiClient::setCloudApiRoot(u"http://127.0.0.1:9/"_s);
        window.resize(1600, 900);
        window.show();
    }
    ~Window()
    {
        ApiClient::setCloudApiRoot({});
        qInstallMessageHandler(previous);
    }
    // Turns the event loop for at least 300 ms, so that the failed first loads and the first
    // layout are over before timing starts. The 20 ms bounds one call; a call with nothing to do
    // returns at once.
    static void settle()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

void ticketsReplyToFirstPaint(benchmark::State &state)
{
    Window w;
    // The window owns the dialog and deletes it when `w` goes.
    auto *dialog = new SupportTicketsDialog(std::nullopt, &w.window);
    dialog->setGeometry(480, 60, 640, 780);
    dialog->show();
    Window::settle();
    const QByteArray body = ticketsReply(300, QDateTime::currentDateTime());
    std::vector<double> micros;
    // The dialog stays open between passes, so from the second pass on the reply replaces a list
    // that is already full.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The parse belongs to the measured time; building the reply above does not.
        dialog->showLoaded(SupportRepository::ticketsOf(body));
        // repaint() paints at once instead of queuing the paint for a later turn of the event
        // loop, so it falls inside the sample.
        w.window.repaint();
        micros.push_back(microsSince(start));
        // Checked after the sample is taken: p50 and p99 leave this out, though the library's own
        // time per iteration includes it.
        if (dialog->cards().size() != 300)
            state.SkipWithError("the list does not show 300 cards");
    }
    reportPercentiles(state, micros);
}
// A fixed 30 passes, so the 99th percentile rests on the slowest one or two.
BENCHMARK(ticketsReplyToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(30);

void conversationOf500MessagesToFirstPaint(benchmark::State &state)
{
    Window w;
    const QDateTime now = QDateTime::currentDateTime();
    SupportTicket ticket;
    ticket.id = 1;
    ticket.category = u"Printing"_s;
    ticket.status = u"open"_s;
    // Two days old, so the ticket precedes its oldest message, which is 500 minutes old.
    ticket.createdAt = now.addDays(-2);
    auto *dialog = new TicketThreadDialog(ticket, &w.window);
    dialog->setGeometry(480, 40, 640, 820);
    dialog->show();
    Window::settle();
    const QByteArray body = messagesReply(500, now);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        dialog->showMessages(SupportRepository::messagesOf(body));
        w.window.repaint();
        micros.push_back(microsSince(start));
        // All 500 messages must be held, but only some bubbles are asked for, not one per message.
        if (dialog->messageCount() != 500 || dialog->bubbles().isEmpty())
            state.SkipWithError("the conversation does not hold 500 messages");
    }
    reportPercentiles(state, micros);
}
BENCHMARK(conversationOf500MessagesToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

// The BENCHMARK lines register their functions before main starts; the QApplication made in this
// call has to exist before a benchmark creates its widgets.
int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
