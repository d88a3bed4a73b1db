// Lifetimes checked under AddressSanitizer and UndefinedBehaviorSanitizer, each case in a
// process of its own (ctest runs this program once per case; see CMakeLists.txt here):
//
//   chime        a chime played, then the application object destroyed and the process ended:
//                the players must go while the audio system they belong to is still there.
//   device-sync  the device-sync "auth" step waits for the device id while its socket goes (a
//                sign-out; the cloud closing the connection; a sign-out and the service
//                destroyed); then the id arrives, and nothing reads what the socket left behind.
//   signal-twice a task waits for a signal that fires twice before the first queued call is
//                delivered: the first call ends the task, and the second reaches nothing of it
//                (with and without a timeout).
//   vendor-flush a flush asked for while one runs waits for its end; the running flush ends, and
//                another one that ends at once (no session) announces its end as well before
//                the first announcement is delivered.
//   sender-gone  a task waits for a signal of a sender that is destroyed meanwhile (with and
//                without a timeout; after firing twice, its calls still queued): the wait ends
//                once, the task ends and its frame goes in that same call, and nothing queued
//                after reaches it. Then a flush waiting for the running one while the service
//                goes: the wait ends and reads nothing of the service.
//
// The device-sync and vendor-data sync services are compiled into this program with the
// sanitizers; everything else comes from the project's library. Qt Multimedia is not instrumented,
// so the chime case turns on its sample cache's trace, whose line for a released sample reads that
// sample: a sample the cache had already freed then faults under the sanitizer instead of passing
// unnoticed.
//
// Exit status 0: the case ran as described and the sanitizers had nothing to say.
#include "core/utils/signal_await.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/qr_order/notification_chime.h"
#include "features/sync/device_sync_service.h"
#include "signal_emitter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <qcoro/qcorotimer.h>

#include <coroutine>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QtMessageHandler defaultHandler = nullptr;

// The audio system's own trace is only there to be read; it is not worth printing.
void quietAudioTrace(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && std::strncmp(context.category, "qt.multimedia", 13) == 0)
        return;
    defaultHandler(type, context, text);
}

int chime(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(u"qt.multimedia.samplecache.debug=true"_s);
    defaultHandler = qInstallMessageHandler(quietAudioTrace);
    {
        QGuiApplication app(argc, argv);
        NotificationChime::instance().playOrderArrived();
        NotificationChime::instance().play();
        QTimer::singleShot(200ms, &app, &QCoreApplication::quit); // the chimes under way
        app.exec();
    }
    std::puts("chime: the application object is gone; the process ends");
    return 0; // the statics go now
}

// --- device sync ----------------------------------------------------------------------------

int idRequests = 0;
bool idKnown = false;
bool idGiven = false;

// Not a capturing lambda: the service's options (where the callable lives) may be gone before
// the id is given.
QCoro::Task<QString> deviceIdOnceKnown()
{
    ++idRequests;
    while (!idKnown)
        co_await QCoro::sleepFor(5ms);
    idGiven = true;
    co_return u"device-a"_s;
}

bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10s);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool fail(const char *what)
{
    std::fprintf(stderr, "device-sync: %s\n", what);
    return false;
}

enum class Gone
{
    signOut,
    cloudCloses,
    signOutAndServiceDestroyed,
};

bool authStepOutlivedBy(Gone gone, QWebSocketServer &cloud, QList<QWebSocket *> &accepted,
                        int &authFrames)
{
    idRequests = 0;
    idKnown = false;
    idGiven = false;
    authFrames = 0;
    accepted.clear();
    int reconnectsScheduled = 0;

    DeviceSyncService::Options options;
    options.token = []() -> QCoro::Task<QString> { co_return u"access-0"_s; };
    options.deviceId = [] { return deviceIdOnceKnown(); };
    options.address = QUrl(u"ws://127.0.0.1:%1/ws/sync"_s.arg(cloud.serverPort()));
    options.wait = [&reconnectsScheduled](DeviceSyncService::Wait) {
        ++reconnectsScheduled;
        return DeviceSyncService::Wait(1h); // no second connection within the case
    };
    options.flush = []() -> QCoro::Task<> { co_return; };
    options.refresh = []() -> QCoro::Task<> { co_return; };
    auto service = std::make_unique<DeviceSyncService>(options, SyncOwners{});
    service->start();
    if (!waitFor([] { return idRequests == 1; }))
        return fail("the auth step never asked for the device id");
    if (!waitFor([&] { return !accepted.isEmpty(); }))
        return fail("the cloud never saw the connection");

    switch (gone) {
    case Gone::signOut:
        service->stop();
        break;
    case Gone::cloudCloses:
        accepted.first()->abort();
        if (!waitFor([&] { return reconnectsScheduled == 1; }))
            return fail("the closed connection was never noticed");
        break;
    case Gone::signOutAndServiceDestroyed:
        service->stop();
        service.reset();
        break;
    }
    // The socket is deleted, and with it its connections.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    idKnown = true;
    if (!waitFor([] { return idGiven; }))
        return fail("the device id was never given");
    QCoreApplication::processEvents();
    if (authFrames != 0)
        return fail("an auth frame went out on a connection that was already gone");
    return true;
}

int deviceSync(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QWebSocketServer cloud(u"cloud"_s, QWebSocketServer::NonSecureMode);
    if (!cloud.listen(QHostAddress::LocalHost, 0)) {
        fail("no port on 127.0.0.1");
        return 2;
    }
    QList<QWebSocket *> accepted;
    int authFrames = 0;
    QObject::connect(&cloud, &QWebSocketServer::newConnection, &cloud, [&] {
        while (QWebSocket *socket = cloud.nextPendingConnection()) {
            socket->setParent(&cloud);
            accepted << socket;
            QObject::connect(
                socket, &QWebSocket::textMessageReceived, socket, [&](const QString &text) {
                    if (QJsonDocument::fromJson(text.toUtf8()).object().value(u"type"_s) ==
                        u"auth"_s)
                        ++authFrames;
                });
        }
    });

    const struct
    {
        const char *name;
        Gone gone;
    } cases[] = {
        {"signed out while waiting for the device id", Gone::signOut},
        {"the cloud closed the connection meanwhile", Gone::cloudCloses},
        {"signed out and the service destroyed meanwhile", Gone::signOutAndServiceDestroyed},
    };
    for (const auto &c : cases) {
        std::printf("device-sync: %s\n", c.name);
        std::fflush(stdout);
        if (!authStepOutlivedBy(c.gone, cloud, accepted, authFrames))
            return 2;
    }
    return 0;
}

// --- a signal fired twice before its first queued call arrives ------------------------------

int signalTwice(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const bool timed : {false, true}) {
        SignalEmitter emitter;
        std::optional<int> got;
        bool ended = false;
        QCoro::Task<> waiting = [](SignalEmitter &from, bool timed, std::optional<int> &got,
                                   bool &ended) -> QCoro::Task<> {
            if (timed) {
                const std::optional<int> value =
                    co_await SignalAwait(&from, &SignalEmitter::one, 10s);
                got = value;
            } else {
                const std::optional<int> value = co_await SignalAwait(&from, &SignalEmitter::one);
                got = value;
            }
            ended = true;
        }(emitter, timed, got, ended);
        emitter.fireOne(1);
        emitter.fireOne(2);
        if (!waitFor([&] { return ended; }))
            return fail("the wait never ended"), 2;
        QCoreApplication::processEvents(); // the second call, had it stayed queued
        if (got != 1)
            return fail("the wait ended without the first value"), 2;
    }
    std::puts("signal-twice: the second call reached nothing");
    return 0;
}

int senderGone(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    struct Case
    {
        const char *name;
        bool timed;
        int fired; // times the signal fired before the sender went
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"gone", false, 0, std::nullopt},
        {"gone, timed", true, 0, std::nullopt},
        {"fired twice, then gone", false, 2, 1},
        {"fired twice, then gone, timed", true, 2, 1},
    };
    for (const Case &c : cases) {
        auto sender = std::make_unique<SignalEmitter>();
        int ends = 0;
        std::optional<int> got = -1;
        // Not held: its frame goes as soon as it ends, inside the call that resumed it.
        [](SignalEmitter *from, bool timed, std::optional<int> &got, int &ends) -> QCoro::Task<> {
            if (timed) {
                const std::optional<int> value =
                    co_await SignalAwait(from, &SignalEmitter::one, 1h);
                got = value;
            } else {
                const std::optional<int> value = co_await SignalAwait(from, &SignalEmitter::one);
                got = value;
            }
            ++ends;
        }(sender.get(), c.timed, got, ends);
        for (int i = 1; i <= c.fired; ++i)
            sender->fireOne(i);
        sender.reset();
        if (!waitFor([&] { return ends > 0; }))
            return fail(c.name), 2;
        QCoreApplication::processEvents(); // whatever else was queued
        if (ends != 1 || got != c.expected)
            return fail(c.name), 2;
    }

    // The running flush never gets past its session check; a second one waits for its end.
    auto service = std::make_unique<VendorDataSyncService>(
        nullptr, [] { return static_cast<Store *>(nullptr); },
        []() -> QCoro::Task<bool> {
            co_await std::suspend_always{};
            co_return false;
        });
    QCoro::Task<> running = service->flushPending();
    QCoro::Task<> waiting = service->flushPending();
    QCoreApplication::processEvents();
    if (waiting.isReady())
        return fail("the second flush did not wait"), 2;
    service.reset();
    if (!waitFor([&] { return waiting.isReady(); }))
        return fail("the waiting flush never ended"), 2;
    QCoreApplication::processEvents();
    std::puts("sender-gone: each wait ended once and nothing reached what went");
    return 0;
}

int vendorFlush(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool open = false;
    int sessionChecks = 0;
    // The first flush's session check waits until the test opens it; later ones answer at once.
    auto session = [&open, &sessionChecks]() -> QCoro::Task<bool> {
        if (++sessionChecks == 1) {
            while (!open)
                co_await QCoro::sleepFor(5ms);
        }
        co_return false;
    };
    VendorDataSyncService service(
        nullptr, [] { return static_cast<Store *>(nullptr); }, session);
    QCoro::Task<> running = service.flushPending();
    QCoro::Task<> waiting = service.flushPending(); // waits for the running flush to end
    bool followed = false;
    QObject::connect(&service, &VendorDataSyncService::flushFinished, &service, [&] {
        if (std::exchange(followed, true))
            return;
        service.flushPending(); // another flush right after: it ends at once
    });
    open = true;
    if (!waitFor([&] { return waiting.isReady() && running.isReady(); }))
        return fail("the waiting flush never ended"), 2;
    QCoreApplication::processEvents(); // the second announcement, had it stayed queued
    if (!followed || sessionChecks != 3)
        return fail("the flushes did not run as the case describes"), 2;
    std::puts("vendor-flush: the second announcement reached nothing");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (which == "chime")
        return chime(argc, argv);
    if (which == "device-sync")
        return deviceSync(argc, argv);
    if (which == "signal-twice")
        return signalTwice(argc, argv);
    if (which == "vendor-flush")
        return vendorFlush(argc, argv);
    if (which == "sender-gone")
        return senderGone(argc, argv);
    std::fprintf(stderr, "usage: %s chime|device-sync|signal-twice|vendor-flush|sender-gone\n",
                 argv[0]);
    return 2;
}
