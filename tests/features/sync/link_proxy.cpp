/*
 * Relays bytes between a till and the cloud over paired local sockets, delaying or holding some of
 * them on command. Each accepted client gets a Pair with a cloud socket of its own; up carries the
 * client's bytes, and down carries the cloud's, writing them on at once or queueing them for arm
 * and flush. LinkProxy owns the thread and runs its calls there, blocking until they are done,
 * except for the download delay, which is an atomic. Pairs are touched on that thread alone, so
 * they need no lock.
 */
#include "link_proxy.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace tills {

// The relay itself, on the proxy's thread. No Q_OBJECT: everything runs through lambdas.
class LinkRelay : public QObject
{
public:
    explicit LinkRelay(quint16 cloudPort) : m_cloudPort(cloudPort) {}

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_server->listen(QHostAddress::LocalHost, 0);
        m_clock.start();
        return m_server->serverPort();
    }

    void cut()
    {
        m_cut = true;
        // Iterates over a copy, because drop removes each pair from m_pairs.
        const QList<Pair *> open = m_pairs;
        for (Pair *pair : open)
            drop(pair);
    }
    // Dropped connections stay dropped; the till has to connect again.
    void restore() { m_cut = false; }
    void delayDownloads(int ms) { m_delayMs = ms; }
    void holdPushes() { m_holdPushes = true; }
    void releasePushes()
    {
        m_holdPushes = false;
        for (Pair *pair : std::as_const(m_pairs)) {
            pair->pushHeld = false;
            // The exchange empties the buffer, so a second release cannot send the same bytes
            // again.
            if (pair->cloud && !pair->upHeld.isEmpty())
                pair->cloud->write(std::exchange(pair->upHeld, {}));
        }
    }

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> cloud;
        bool download = false;                     // the request in flight is a download
        QList<std::pair<qint64, QByteArray>> held; // answers held back, with when they may go
        bool pushHeld = false; // a push is held: everything the till sends on waits in upHeld
        QByteArray upHeld;
        QTimer *release = nullptr;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            if (m_cut) {
                client->abort();
                client->deleteLater();
                continue;
            }
            auto *pair = new Pair;
            pair->client = client;
            pair->cloud = new QTcpSocket(this);
            pair->release = new QTimer(this);
            pair->release->setSingleShot(true);
            m_pairs << pair;
            QObject::connect(pair->release, &QTimer::timeout, this, [this, pair] { flush(pair); });
            QObject::connect(client, &QTcpSocket::readyRead, this, [this, pair] { up(pair); });
            QObject::connect(pair->cloud, &QTcpSocket::readyRead, this,
                             [this, pair] { down(pair); });
            QObject::connect(client, &QTcpSocket::disconnected, this, [this, pair] { drop(pair); });
            QObject::connect(pair->cloud, &QTcpSocket::disconnected, this,
                             [this, pair] { closeWhenSent(pair); });
            // A refused connection emits errorOccurred without disconnected, so both signals are
            // needed to close the client's side.
            QObject::connect(pair->cloud, &QTcpSocket::errorOccurred, this,
                             [this, pair](QAbstractSocket::SocketError) { closeWhenSent(pair); });
            // Client bytes that arrive before the cloud socket connects stay unread in the client
            // socket until this call picks them up.
            QObject::connect(pair->cloud, &QTcpSocket::connected, this, [this, pair] { up(pair); });
            pair->cloud->connectToHost(QHostAddress::LocalHost, m_cloudPort);
        }
    }

    void up(Pair *pair)
    {
        if (!m_pairs.contains(pair) || !pair->client || !pair->cloud ||
            pair->cloud->state() != QAbstractSocket::ConnectedState)
            return;
        const QByteArray bytes = pair->client->readAll();
        if (bytes.isEmpty())
            return;
        // A request starts with its method; the download is the one answer held back.
        if (bytes.startsWith("GET ") || bytes.startsWith("POST ") || bytes.startsWith("PUT ") ||
            bytes.startsWith("DELETE ") || bytes.startsWith("PATCH ")) {
            // A chunk that continues a request leaves this as it was, so the answer is judged by
            // the request's first chunk.
            pair->download = bytes.startsWith("GET /vendor-data/bootstrap");
            if (m_holdPushes && isPush(bytes))
                pair->pushHeld = true;
        }
        // Later bytes on the connection queue behind the held push too, which keeps the stream in
        // order.
        if (pair->pushHeld) {
            pair->upHeld.append(bytes);
            return;
        }
        pair->cloud->write(bytes);
    }

    static bool isPush(const QByteArray &request)
    {
        // Searching from index 5 skips the space after POST, so "POST /vendor-data/x/upsert
        // HTTP/1.1" gives "POST /vendor-data/x/upsert".
        const QByteArray target = request.left(request.indexOf(' ', 5));
        return target.startsWith("POST /vendor-data/") &&
               (target.endsWith("/upsert") || target.endsWith("/delete"));
    }

    void down(Pair *pair)
    {
        if (!m_pairs.contains(pair) || !pair->cloud)
            return;
        const QByteArray bytes = pair->cloud->readAll();
        if (bytes.isEmpty())
            return;
        const int delay = m_delayMs.load();
        // Bytes bypass the queue only while it is empty; otherwise undelayed ones would overtake a
        // held answer.
        if (pair->held.isEmpty() && !(pair->download && delay > 0)) {
            if (pair->client)
                pair->client->write(bytes);
            return;
        }
        // With a 500 ms delay, a chunk read at 1200 is due at 1700; an undelayed one read at 1300
        // is due at once but still waits behind it.
        pair->held.append({m_clock.elapsed() + (pair->download ? delay : 0), bytes});
        arm(pair);
    }

    void arm(Pair *pair)
    {
        // A running timer is already set for the oldest chunk, so later chunks must not restart
        // it.
        if (pair->held.isEmpty() || pair->release->isActive())
            return;
        pair->release->start(int(qMax<qint64>(0, pair->held.first().first - m_clock.elapsed())));
    }

    void flush(Pair *pair)
    {
        if (!m_pairs.contains(pair))
            return;
        // The timer may fire slightly early, so due times are checked again and arm waits out the
        // rest.
        while (!pair->held.isEmpty() && pair->held.first().first <= m_clock.elapsed()) {
            if (pair->client)
                pair->client->write(pair->held.takeFirst().second);
            else
                pair->held.removeFirst();
        }
        // Finishes the close that closeWhenSent put off. Since drop frees the pair, arm must not
        // run after it.
        if (pair->held.isEmpty() && pair->cloud &&
            pair->cloud->state() != QAbstractSocket::ConnectedState) {
            drop(pair);
            return;
        }
        arm(pair);
    }

    // The cloud closed its side: what it sent still reaches the till, then the till's side closes.
    void closeWhenSent(Pair *pair)
    {
        // One failure can emit both errorOccurred and disconnected; the second call compares only
        // the pointer and never reads the freed pair.
        if (!m_pairs.contains(pair))
            return;
        if (pair->held.isEmpty())
            drop(pair);
    }

    void drop(Pair *pair)
    {
        if (!m_pairs.removeOne(pair))
            return;
        for (QTcpSocket *socket : {pair->client.data(), pair->cloud.data()}) {
            if (!socket)
                continue;
            // Disconnected first, because abort can emit disconnected at once and call back into
            // this relay.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        pair->release->stop();
        pair->release->deleteLater();
        delete pair;
    }

    quint16 m_cloudPort;
    QTcpServer *m_server = nullptr;
    QList<Pair *> m_pairs;
    QElapsedTimer m_clock;
    bool m_cut = false;
    bool m_holdPushes = false;
    std::atomic<int> m_delayMs{0};
};

LinkProxy::LinkProxy(quint16 cloudPort)
{
    // Created without a parent, which moveToThread requires; listen later makes the server on
    // m_thread.
    m_relay = new LinkRelay(cloudPort);
    m_relay->moveToThread(&m_thread);
    m_thread.start();
    // Blocking means m_port is set before the constructor returns, so root can read it without a
    // lock.
    QMetaObject::invokeMethod(
        m_relay, [this] { m_port = m_relay->listen(); }, Qt::BlockingQueuedConnection);
}

LinkProxy::~LinkProxy()
{
    // Runs before quit, because the blocking call needs the thread's event loop to answer it.
    QMetaObject::invokeMethod(
        m_relay, [this] { delete m_relay; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString LinkProxy::root() const
{
    return u"http://127.0.0.1:%1/"_s.arg(m_port);
}

void LinkProxy::cut()
{
    QMetaObject::invokeMethod(
        m_relay, [this] { m_relay->cut(); }, Qt::BlockingQueuedConnection);
}

void LinkProxy::restore()
{
    QMetaObject::invokeMethod(
        m_relay, [this] { m_relay->restore(); }, Qt::BlockingQueuedConnection);
}

void LinkProxy::delayDownloads(int ms)
{
    // Called directly from the caller's thread; chunks already queued keep their due times.
    m_relay->delayDownloads(ms);
}

void LinkProxy::holdPushes()
{
    QMetaObject::invokeMethod(
        m_relay, [this] { m_relay->holdPushes(); }, Qt::BlockingQueuedConnection);
}

void LinkProxy::releasePushes()
{
    QMetaObject::invokeMethod(
        m_relay, [this] { m_relay->releasePushes(); }, Qt::BlockingQueuedConnection);
}

} // namespace tills
