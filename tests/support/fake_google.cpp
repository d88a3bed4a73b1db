/*
 * Plays Google's token, user info and Drive endpoints over plain HTTP on a loopback port. Bytes
 * from a socket gather in its `Pending` entry, `onReadable` cuts whole requests out of them, and
 * `handle` records each one and answers from `files`, `validTokens` and the configured failures.
 * Signing in has an order: `authorize` stores a challenge under a code, the token request proves
 * it with the verifier, and the token issued then opens the other endpoints. Everything runs on Qt
 * signals, so the event loop must turn for an answer to be sent.
 */
#include "support/fake_google.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// What one connection has sent but not yet had handled. `bodyLength` counts only while `head` is
// set; an empty `head` means the next bytes are headers.
struct Pending
{
    std::optional<FakeGoogle::Request> head; // headers read, body to come
    qsizetype bodyLength = 0;
    QByteArray buffer;
};

// One map for the whole process, keyed by socket. An entry appears with the first read and goes on
// disconnect, on a stall or on a forced abort.
QHash<QTcpSocket *, Pending> &pendingOf()
{
    static QHash<QTcpSocket *, Pending> pending;
    return pending;
}

// Other codes a test sets get "Error" as their phrase: 503 is sent as "503 Error".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Error";
    }
}

QMap<QString, QString> formOf(const QByteArray &body)
{
    QMap<QString, QString> form;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            continue;
        // Plus signs turn into spaces before the percent decoding, so an encoded plus survives:
        // "a+b%2Bc" becomes "a b+c". A repeated key keeps its last value.
        form.insert(QUrl::fromPercentEncoding(pair.left(eq)),
                    QUrl::fromPercentEncoding(QByteArray(pair.mid(eq + 1)).replace('+', ' ')));
    }
    return form;
}

// The form a PKCE challenge has: URL-safe letters and no padding, 43 characters for a SHA-256
// hash.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The parts of a multipart/related body: (headers text, content).
QList<QPair<QByteArray, QByteArray>> multipartParts(const QByteArray &type, const QByteArray &body)
{
    QList<QPair<QByteArray, QByteArray>> parts;
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return parts;
    // The rest of the header after "boundary=" is taken, so the boundary has to be its last
    // parameter.
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        // The line break before a delimiter belongs to the delimiter; searching for both together
        // keeps it out of the part's content.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headersEnd);
        if (headersEnd < 0 || next < 0)
            break;
        parts.append({body.mid(pos, headersEnd - pos),
                      body.mid(headersEnd + 4, next - headersEnd - 4)});
        // Steps over that line break to the dashes of the next delimiter, where the loop expects
        // to start.
        pos = next + 2;
    }
    return parts;
}

} // namespace

// Port 0 lets the system pick a free port, so several servers can run side by side; `root` reads
// back which one it was.
FakeGoogle::FakeGoogle() : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &FakeGoogle::onConnection);
}

FakeGoogle::~FakeGoogle()
{
    releaseStalls();
}

// Ends in a slash, so the paths in `config` are appended without a leading one.
QString FakeGoogle::root() const
{
    return u"http://127.0.0.1:%1/"_s.arg(m_server->serverPort());
}

GoogleDriveConfig FakeGoogle::config(quint16 redirectPort) const
{
    GoogleDriveConfig config;
    config.oauth.clientId = u"client-id.apps"_s;
    config.oauth.clientSecret = u"client-secret"_s;
    config.oauth.authorizationEndpoint = root() + u"o/oauth2/v2/auth"_s;
    config.oauth.tokenEndpoint = root() + u"token"_s;
    config.userInfoEndpoint = root() + u"oauth2/v2/userinfo"_s;
    config.apiRoot = root();
    config.port = redirectPort;
    return config;
}

// Stands for the user's consent in the browser, without a request being made. Codes are numbered
// from the count of stored challenges, so removing a challenge would let a number come up twice.
QString FakeGoogle::authorize(const QUrl &authorizationUrl)
{
    const QUrlQuery query(authorizationUrl);
    const QString code = u"code-%1"_s.arg(m_challenges.size() + 1);
    m_challenges.insert(code, query.queryItemValue(u"code_challenge"_s));
    return code;
}

// Includes requests that were refused or failed, since `handle` records before it decides.
QList<FakeGoogle::Request> FakeGoogle::driveRequests() const
{
    QList<Request> drive;
    for (const Request &r : requests)
        if (r.path.startsWith(u"/drive/"_s) || r.path.startsWith(u"/upload/"_s))
            drive.append(r);
    return drive;
}

void FakeGoogle::releaseStalls()
{
    // A stalled client may have hung up already; its socket is then deleted and the QPointer is
    // null.
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_stalled))
        if (socket)
            socket->abort();
    m_stalled.clear();
}

void FakeGoogle::onConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The entry must go before the socket does: a later socket at the same address would
        // otherwise inherit its leftover bytes.
        connect(socket, &QTcpSocket::disconnected, this, [socket] {
            pendingOf().remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeGoogle::onReadable(QTcpSocket *socket)
{
    Pending &pending = pendingOf()[socket];
    pending.buffer += socket->readAll();
    // A read can bring part of a request or several at once. The loop handles what is complete and
    // returns when bytes are lacking; the rest stays in the buffer for the next read.
    for (;;) {
        if (!pending.head) {
            const qsizetype end = pending.buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = pending.buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            Request request;
            request.method = first.value(0);
            const QUrl target(QString::fromLatin1(first.value(1)));
            request.path = target.path();
            request.query = QUrlQuery(target);
            // Names are stored in lower case, so lookups such as "content-length" work however the
            // client spells them.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            // Without the header this is 0, and the request is complete at the blank line.
            pending.bodyLength = request.headers.value("content-length").toLongLong();
            pending.head = request;
            pending.buffer.remove(0, end + 4);
        }
        if (pending.buffer.size() < pending.bodyLength)
            return;
        Request request = *pending.head;
        // Takes exactly the body: with 120 bytes buffered and a length of 100, the remaining 20
        // begin the next request.
        request.body = pending.buffer.left(pending.bodyLength);
        pending.buffer.remove(0, pending.bodyLength);
        pending.head.reset();
        handle(socket, request);
        // `handle` drops the entry when it stalls or aborts the connection. `pending` then refers
        // to a removed element and must not be touched again.
        if (!pendingOf().contains(socket))
            return;
    }
}

void FakeGoogle::answer(QTcpSocket *socket, int status, const QByteArray &body,
                        const QByteArray &type, bool chunked)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    // A chunked answer carries no Content-Length, so the client cannot know the total in advance.
    if (chunked) {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        constexpr qsizetype Piece = 4096;
        // Piece sizes are written in hexadecimal: 10000 bytes go out as 4096, 4096 and 1808,
        // announced as 1000, 1000 and 710.
        for (qsizetype at = 0; at < body.size(); at += Piece) {
            const QByteArray piece = body.mid(at, Piece);
            out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        out += "0\r\n\r\n";
    } else {
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    socket->write(out);
}

// The nested error object of the Drive answers, with the reason inside the `errors` list. The
// token endpoint answers with a flat error instead.
void FakeGoogle::answerError(QTcpSocket *socket, int status, const QString &reason,
                             const QString &message)
{
    const QJsonObject error{
        {u"code"_s, status},
        {u"message"_s, message},
        {u"errors"_s, QJsonArray{QJsonObject{{u"reason"_s, reason}, {u"message"_s, message}}}}};
    answer(socket, status, QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(QJsonDocument::Compact));
}

// Only membership in `validTokens` counts. The lifetime in `expiresIn` is told to the client but
// not enforced here, so a token works for as long as it is in the set.
bool FakeGoogle::authorised(const Request &request) const
{
    const QByteArray header = request.headers.value("authorization");
    return header.startsWith("Bearer ") &&
           validTokens.contains(QString::fromUtf8(header.mid(7)));
}

void FakeGoogle::handle(QTcpSocket *socket, const Request &request)
{
    // Recorded before anything can refuse it, so tests also see the attempts that failed.
    requests.append(request);
    const QString &path = request.path;

    if (path == u"/token"_s && request.method == "POST") {
        const QMap<QString, QString> form = formOf(request.body);
        QJsonObject token;
        // A grant type other than "refresh_token" is treated as the exchange of a code.
        if (form.value(u"grant_type"_s) == u"refresh_token"_s) {
            // Refused renewals count as well: after one refusal the next renewed token is
            // "access-renewed-2".
            ++refreshes;
            if (refreshStatus != 200 || form.value(u"refresh_token"_s) != refreshToken) {
                // A status set by the test wins; a wrong refresh token alone gives 400.
                answer(socket, refreshStatus != 200 ? refreshStatus : 400,
                       R"({"error":"invalid_grant"})");
                return;
            }
            token.insert(u"access_token"_s, u"access-renewed-%1"_s.arg(refreshes));
        } else {
            const QString code = form.value(u"code"_s);
            const QString verifier = form.value(u"code_verifier"_s);
            // The hash of the verifier must equal the challenge that `authorize` stored under this
            // code; an unknown code fails as well.
            const bool verified =
                m_challenges.contains(code) &&
                base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)) ==
                    m_challenges.value(code);
            if (tokenStatus != 200 || !verified) {
                answer(socket, tokenStatus != 200 ? tokenStatus : 400, R"({"error":"invalid_grant"})");
                return;
            }
            token.insert(u"access_token"_s, accessToken);
            if (!refreshToken.isEmpty())
                token.insert(u"refresh_token"_s, refreshToken);
        }
        if (expiresIn)
            token.insert(u"expires_in"_s, *expiresIn);
        // Earlier tokens stay valid beside the new one.
        validTokens.insert(token.value(u"access_token"_s).toString());
        answer(socket, 200, QJsonDocument(token).toJson(QJsonDocument::Compact));
        return;
    }
    if (path == u"/oauth2/v2/userinfo"_s) {
        if (userInfoStatus != 200 || !authorised(request)) {
            answer(socket, userInfoStatus != 200 ? userInfoStatus : 401, "{}");
            return;
        }
        // An empty `email` gives an answer without that field, not an error.
        QJsonObject info;
        if (!email.isEmpty())
            info.insert(u"email"_s, email);
        answer(socket, 200, QJsonDocument(info).toJson(QJsonDocument::Compact));
        return;
    }

    const bool drive = path.startsWith(u"/drive/v3/files"_s) || path.startsWith(u"/upload/drive/v3/files"_s);
    if (!drive) {
        answer(socket, 404, "{}");
        return;
    }
    // Each Drive request uses up one planned failure, in order, before its token is checked or a
    // file changes. With two planned, the third request is the first to get through, and a failed
    // upload leaves `files` as it was.
    if (!driveFailures.isEmpty()) {
        const Failure failure = driveFailures.takeFirst();
        // The connection stays open and silent until `releaseStalls`. Reading is disconnected so
        // that later bytes cannot start another request; the disconnect handler stays in place to
        // delete the socket.
        if (failure.stall) {
            m_stalled.append(socket);
            pendingOf().remove(socket);
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            return;
        }
        // Status 0 means no HTTP answer at all: the client sees its connection break.
        if (failure.status == 0) {
            pendingOf().remove(socket);
            socket->abort();
            return;
        }
        answerError(socket, failure.status, failure.reason, failure.message);
        return;
    }
    if (!authorised(request)) {
        answerError(socket, 401, u"authError"_s, u"Invalid Credentials"_s);
        return;
    }

    // "/upload/drive/v3/files/file-3" captures "upload/" and "file-3"; without the prefix the
    // first capture is empty. The listing path has no id and does not match.
    static const QRegularExpression byId(u"^/(upload/)?drive/v3/files/([^/]+)$"_s);
    const auto match = byId.match(path);
    // The pointer leads into `files`, so it holds only until that list changes.
    auto findFile = [this](const QString &id) -> DriveFile * {
        for (DriveFile &f : files)
            if (f.id == id)
                return &f;
        return nullptr;
    };

    if (request.method == "GET" && path == u"/drive/v3/files"_s) {
        // Just the name is read from the search expression; other conditions in it have no effect.
        static const QRegularExpression nameQuery(u"name\\s*=\\s*'([^']*)'"_s);
        const QString name = nameQuery.match(request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded))
                                 .captured(1);
        // A search that does not name this space gets an empty list, not an error.
        const bool appData =
            request.query.queryItemValue(u"spaces"_s) == u"appDataFolder"_s;
        QJsonArray found;
        for (const DriveFile &f : std::as_const(files)) {
            if (f.name != name || !appData || !f.parents.contains(u"appDataFolder"_s))
                continue;
            QJsonObject item{{u"id"_s, f.id}};
            // Drive sends sizes as strings in its JSON, so the number is converted.
            if (listSizes)
                item.insert(u"size"_s, QString::number(f.content.size()));
            found.append(item);
        }
        answer(socket, 200,
               QJsonDocument(QJsonObject{{u"files"_s, found}}).toJson(QJsonDocument::Compact));
        return;
    }
    if (request.method == "POST" && path == u"/upload/drive/v3/files"_s) {
        // Order counts: the first part is the JSON metadata, the second the file's bytes.
        const auto parts = multipartParts(request.headers.value("content-type"), request.body);
        if (parts.size() != 2) {
            answerError(socket, 400, u"badRequest"_s, u"Expected metadata and media"_s);
            return;
        }
        const QJsonObject metadata = QJsonDocument::fromJson(parts[0].second).object();
        DriveFile file;
        // A new id each time, so creating a name that exists adds a second file, and the listing
        // then returns both.
        file.id = u"file-%1"_s.arg(m_nextId++);
        file.name = metadata.value(u"name"_s).toString();
        for (const QJsonValue &p : metadata.value(u"parents"_s).toArray())
            file.parents.append(p.toString());
        file.content = parts[1].second;
        files.append(file);
        answer(socket, 200,
               QJsonDocument(QJsonObject{{u"id"_s, file.id}, {u"name"_s, file.name}})
                   .toJson(QJsonDocument::Compact));
        return;
    }
    if (match.hasMatch()) {
        DriveFile *file = findFile(match.captured(2));
        if (!file) {
            answerError(socket, 404, u"notFound"_s, u"File not found"_s);
            return;
        }
        // Replaces the whole content with the raw body, not a multipart one, and needs the upload
        // path. Name, parents and id stay.
        if (request.method == "PATCH" && !match.captured(1).isEmpty()) {
            file->content = request.body;
            answer(socket, 200, QJsonDocument(QJsonObject{{u"id"_s, file->id}}).toJson(QJsonDocument::Compact));
            return;
        }
        if (request.method == "GET" && request.query.queryItemValue(u"alt"_s) == u"media"_s) {
            // With `mediaContentLength` off the download goes out chunked, for clients that must
            // cope without a known size.
            answer(socket, 200, file->content, "application/octet-stream", !mediaContentLength);
            return;
        }
    }
    // Also reached by a known file asked for in another way, such as a GET without alt=media.
    answerError(socket, 400, u"badRequest"_s, u"Unsupported request"_s);
}
