/*
 * Plays both halves of an app update on the loopback interface: the check endpoint, routed on the
 * local cloud server, and a small HTTP host the check's installer URL points to. announce() sets
 * the release and its digest, and both halves read them; withdraw() clears them, after which
 * checks say up to date and downloads get 404. Installer content is either given bytes or a
 * pattern generated on demand, so a large installer needs no memory of its size.
 */
#include "local_cloud/update_feed.h"

#include "local_cloud/loopback_cloud_server.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 Chunk = 64 * 1024;

} // namespace

UpdateFeed::UpdateFeed(LoopbackCloudServer &cloud, QObject *parent)
    : QObject(parent), m_cloud(cloud), m_host(std::make_unique<QTcpServer>())
{
    // Port 0 lets the system pick a free port; installerUrl() reads the chosen one back through
    // hostPort().
    m_host->listen(QHostAddress::LocalHost, 0);
    connect(m_host.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_host->nextPendingConnection())
            serve(socket);
    });
    m_cloud.route("GET", u"/updates/windows/check"_s, [this](const LoopbackCloudServer::Request &r) {
        const QString current = r.query.queryItemValue(u"current_version"_s);
        // A plain inequality, not an ordering: with 2.0 announced, a client on 2.1 is offered 2.0
        // as well.
        if (m_release && current != m_release->version) {
            QJsonObject answer{{u"version"_s, m_release->version},
                               {u"installer_url"_s, installerUrl(m_release->version)},
                               {u"sha256"_s, m_sha256},
                               {u"mandatory"_s, m_release->mandatory},
                               {u"up_to_date"_s, false}};
            if (m_release->releaseNotes)
                answer.insert(u"release_notes"_s, *m_release->releaseNotes);
            return LoopbackCloudServer::Reply::json(answer);
        }
        // Without a release the caller's own version is echoed, with the SHA-256 of empty input as
        // a well-formed digest.
        const QString version = m_release ? m_release->version : current;
        const QString digest =
            m_release ? m_sha256
                      : QString::fromLatin1(
                            QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex());
        return LoopbackCloudServer::Reply::json(
            QJsonObject{{u"version"_s, version},
                        {u"installer_url"_s, installerUrl(version)},
                        {u"sha256"_s, digest},
                        {u"mandatory"_s, false},
                        {u"up_to_date"_s, true}});
    });
}

UpdateFeed::~UpdateFeed() = default;

quint16 UpdateFeed::hostPort() const
{
    return m_host->serverPort();
}

QString UpdateFeed::installerUrl(const QString &version) const
{
    return u"http://127.0.0.1:%1/installers/%2.exe"_s.arg(hostPort()).arg(version);
}

// Each byte depends only on its absolute offset (byte 0 is 0x00, byte 1 is 0xBB), so hashing and
// serving agree however the range is cut into chunks.
void UpdateFeed::generate(qint64 offset, char *out, qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        const quint64 at = quint64(offset + i);
        out[i] = char((at * 2654435761ULL) >> 13 ^ at >> 7);
    }
}

void UpdateFeed::announce(Release release)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Given bytes win and overwrite the size; otherwise the size alone decides how much pattern is
    // hashed. A size of 150000 is hashed as 65536, 65536 and 18928 bytes.
    if (!release.bytes.isEmpty()) {
        release.size = release.bytes.size();
        hash.addData(release.bytes);
    } else {
        QByteArray chunk(Chunk, Qt::Uninitialized);
        for (qint64 at = 0; at < release.size; at += Chunk) {
            const qint64 n = std::min(Chunk, release.size - at);
            generate(at, chunk.data(), n);
            hash.addData(QByteArrayView(chunk.constData(), n));
        }
    }
    m_sha256 = QString::fromLatin1(hash.result().toHex());
    m_release = std::move(release);
}

void UpdateFeed::withdraw()
{
    m_release.reset();
    m_sha256.clear();
}

void UpdateFeed::serve(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Shared by successive readyRead calls, since a request head may arrive in pieces.
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
        if (request->endsWith("\r\n\r\n"))
            return; // answered already
        request->append(socket->readAll());
        if (!request->contains("\r\n\r\n"))
            return;
        // Cutting right after the blank line also marks the request as answered: the endsWith test
        // above then ignores later input.
        request->truncate(request->indexOf("\r\n\r\n") + 4);
        const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
        const QString path = line.size() >= 2 ? QString::fromUtf8(line[1]) : QString();
        ++m_installerRequests;
        if (m_redirect && path.startsWith(u"/moved/"_s)) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_redirect->toUtf8() +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (!m_release || path != u"/installers/%1.exe"_s.arg(m_release->version)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // The running download keeps its own copy, so announce() or withdraw() midway does not
        // change it.
        const Release release = *m_release;
        const qint64 total = release.size;
        // With a stall after 1000 of 5000 bytes, the head still promises 5000 but only 1000 are
        // sent.
        const qint64 limit = m_stallAfter ? std::min(*m_stallAfter, total) : total;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        if (m_sendLength)
            head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        // Written a chunk at a time as the socket drains.
        auto sent = std::make_shared<qint64>(0);
        auto pump = [socket, release, total, limit, sent] {
            // Stops queuing at 256 KiB unsent, so memory stays bounded with a slow reader;
            // bytesWritten resumes it.
            while (*sent < limit && socket->bytesToWrite() < 4 * Chunk) {
                const qint64 n = std::min(Chunk, limit - *sent);
                if (!release.bytes.isEmpty()) {
                    socket->write(release.bytes.constData() + *sent, n);
                } else {
                    QByteArray chunk(n, Qt::Uninitialized);
                    generate(*sent, chunk.data(), n);
                    socket->write(chunk);
                }
                *sent += n;
            }
            // Compared with the total, not the limit: a stalled download stays open instead of
            // ending.
            if (*sent >= total && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    });
}
