// The stay history with 5,000 stays read from the loopback cloud account (HTTP on 127.0.0.1), in
// a 1600x900 window: one keystroke in the search box, from the key event to the ledger repainted
// (the filter re-run, the list's rows laid out again and the visible part painted). Timed: the
// first letter typed into an empty box (most stays still match) and a third letter that narrows
// the list to a few hundred. Each is undone (Backspace, not timed) before the next.
// Figures only; p50/p99 per keystroke.
#include "support/bench_support.h"
#include "local_cloud/loopback_cloud_server.h"

#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/rooms/cloud_room_folio_source.h"
#include "features/rooms/ui/room_history_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int Stays = 5000;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QString utc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// The account's stays over two years on 60 rooms: names from a pool, one stay in six with
// companions, some checked in late or out early (their rows carry a second line).
QJsonArray historyOfStays(const QDateTime &now)
{
    const QStringList first = {u"Asha"_s,   u"Ravi"_s,  u"Meena"_s,   u"Vikram"_s, u"Priya"_s,
                               u"Arun"_s,   u"Kavya"_s, u"Suresh"_s,  u"Deepa"_s,  u"Rahul"_s,
                               u"Anjali"_s, u"Manoj"_s, u"Lakshmi"_s, u"Naveen"_s, u"Pooja"_s,
                               u"Sanjay"_s, u"Divya"_s, u"Kiran"_s,   u"Farah"_s,  u"Joseph"_s};
    const QStringList last = {u"Rao"_s,    u"Sharma"_s, u"Iyer"_s,   u"Menon"_s, u"Reddy"_s,
                              u"Nair"_s,   u"Gupta"_s,  u"Pillai"_s, u"Das"_s,   u"Khan"_s,
                              u"Mathew"_s, u"Joshi"_s,  u"Patel"_s,  u"Kumar"_s, u"Bose"_s};
    QJsonArray stays;
    for (int n = 0; n < Stays; ++n) {
        const QString room = QString::number((n % 4 + 1) * 100 + n % 15 + 1);
        const QDateTime in = now.addSecs(-3600LL * 3 * (Stays - n) - 7200);
        const QDateTime out = in.addDays(1 + n % 4);
        QJsonObject stay{
            {u"bookingId"_s, u"stay-%1"_s.arg(n, 5, 10, QChar(u'0'))},
            {u"roomNumber"_s, room},
            {u"guestName"_s, QString(first[n % first.size()] + u' ' + last[(n / 7) % last.size()])},
            {u"guestPhone"_s, u"9%1"_s.arg(100000000 + n * 7919 % 900000000)},
            {u"checkIn"_s, utc(in)},
            {u"checkOut"_s, utc(out)},
            {u"ratePerNightSnapshot"_s, n % 3 ? 2400 : 4800},
            {u"finalRoomCharge"_s, (n % 3 ? 2400 : 4800) * (1 + n % 4)},
            {u"ordersTotal"_s, 120.5 * (n % 9)},
            {u"ordersCount"_s, n % 9},
            {u"status"_s, u"checkedOut"_s},
        };
        if (n % 6 == 0)
            stay.insert(u"additionalGuests"_s,
                        QJsonArray{QJsonObject{{u"name"_s, first[(n + 3) % first.size()]},
                                               {u"phone"_s, u"98765 %1"_s.arg(10000 + n % 90000)}},
                                   QJsonObject{{u"name"_s, first[(n + 5) % first.size()]}}});
        if (n % 10 == 3)
            stay.insert(u"actualCheckOut"_s, utc(in.addSecs(6 * 3600)));
        if (n % 12 == 5)
            stay.insert(u"actualCheckIn"_s, utc(in.addDays(1)));
        stays.append(stay);
    }
    return stays;
}

// The screen's local figures are read through the shared services, made once on the first data
// folder this process opened: every benchmark works on that folder, dropped with the application.
std::unique_ptr<BenchDataFolder> &sharedFolder()
{
    static std::unique_ptr<BenchDataFolder> folder;
    return folder;
}

BenchDataFolder &dataFolder()
{
    std::unique_ptr<BenchDataFolder> &folder = sharedFolder();
    if (!folder) {
        folder = std::make_unique<BenchDataFolder>();
        qAddPostRoutine([] { sharedFolder().reset(); });
    }
    return *folder;
}

struct Fixture
{
    BenchDataFolder &folder = dataFolder();
    QtMessageHandler previousHandler = qInstallMessageHandler(quiet);
    LoopbackCloudServer server;
    std::unique_ptr<VendorDataSyncService> vendorData;
    std::unique_ptr<CloudRoomFolioSource> cloud;
    std::unique_ptr<QStackedWidget> stack;
    RoomHistoryScreen *screen = nullptr;
    int ledgerPaints = 0;

    Fixture()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QJsonArray stays = historyOfStays(now);
        ApiClient::setCloudApiRoot(server.apiRoot());
        server.route(
            "GET", u"/vendor-data/room-bookings/history"_s,
            [stays](const LoopbackCloudServer::Request &) {
                return LoopbackCloudServer::Reply::json(QJsonObject{{u"bookings"_s, stays}});
            });
        vendorData = std::make_unique<VendorDataSyncService>(
            nullptr, Outbox::StoreSource{}, []() -> QCoro::Task<bool> { co_return true; });
        cloud = std::make_unique<CloudRoomFolioSource>(vendorData.get());
        stack = std::make_unique<QStackedWidget>();
        stack->resize(1600, 900);
        stack->addWidget(new QWidget(stack.get()));
        stack->show();
        RoomScreenServices services{cloud.get(), nullptr, nullptr, [now] { return now; }};
        screen = RoomHistoryScreen::open(stack->widget(0), services);
        QElapsedTimer waited;
        waited.start();
        while (screen->isLoading() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        settle();
    }
    ~Fixture()
    {
        stack.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cloud.reset();
        vendorData.reset();
        ApiClient::setCloudApiRoot({});
        qInstallMessageHandler(previousHandler);
    }

    [[nodiscard]] bool loaded() const
    {
        return !screen->isLoading() && screen->shownRows().size() == Stays;
    }

    // Lets the event loop take what a key left behind: the list's delayed layout and the
    // coalesced repaint of the window.
    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    void press(Qt::Key key, const QString &text)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(screen->searchField(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(screen->searchField(), &up);
    }
};

// Counts the paints of the ledger's viewport, so a keystroke whose repaint did not happen in
// the timed part is caught rather than reported as fast.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(int &count) : m_count(count) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int &m_count;
};

// `before` in the box; `key` typed (timed), then taken back with Backspace (not timed).
void keystroke(benchmark::State &state, const QString &before, Qt::Key key, const QString &text)
{
    Fixture f;
    if (!f.loaded()) {
        state.SkipWithError("the stay history did not load");
        return;
    }
    PaintCounter counter(f.ledgerPaints);
    f.screen->ledger()->viewport()->installEventFilter(&counter);
    f.screen->searchField()->setFocus();
    f.screen->searchField()->setText(before);
    Fixture::settle();
    std::vector<double> micros;
    qsizetype shown = 0;
    for (auto _ : state) {
        const int paintsBefore = f.ledgerPaints;
        const auto start = std::chrono::steady_clock::now();
        f.press(key, text);
        Fixture::settle();
        micros.push_back(microsSince(start));

        state.PauseTiming();
        shown = f.screen->shownRows().size();
        if (f.ledgerPaints == paintsBefore)
            state.SkipWithError("the ledger was not repainted");
        f.press(Qt::Key_Backspace, {});
        Fixture::settle();
        state.ResumeTiming();
    }
    state.counters["rows_shown"] = static_cast<double>(shown);
    reportPercentiles(state, micros);
    f.screen->ledger()->viewport()->removeEventFilter(&counter);
}

void firstLetterOver5000Stays(benchmark::State &state)
{
    keystroke(state, {}, Qt::Key_A, u"a"_s);
}
BENCHMARK(firstLetterOver5000Stays)->Unit(benchmark::kMillisecond)->Iterations(100);

void thirdLetterOver5000Stays(benchmark::State &state)
{
    keystroke(state, u"ra"_s, Qt::Key_V, u"v"_s);
}
BENCHMARK(thirdLetterOver5000Stays)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
