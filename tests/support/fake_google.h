#pragma once

#include "features/backup/google_auth_service.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrlQuery>

#include <optional>

class QTcpServer;
class QTcpSocket;

// Google for tests, on 127.0.0.1 with a port of its own: the authorisation step the test plays
// as the browser (authorize), the token endpoint (checks `code_verifier` against the challenge,
// renews with a refresh token), user-info, and Drive v3's files: list, create (multipart),
// update (media) and get (full media, with or without Content-Length). Failures on demand: a
// status with Google's error body, a dropped connection, a stall that never answers.
class FakeGoogle final : public QObject
{

public:
    struct Request
    {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };
    struct DriveFile
    {
        QString id;
        QString name;
        QStringList parents;
        QByteArray content;
    };
    // What the next Drive request meets instead of its answer.
    struct Failure
    {
        int status = 0;      // 0: the connection is dropped without an answer
        QString reason;      // Google's error reason ("storageQuotaExceeded")
        QString message;     // Google's error message
        bool stall = false;  // never answered
    };

    FakeGoogle();
    ~FakeGoogle() override;

    [[nodiscard]] QString root() const; // "http://127.0.0.1:<port>/"
    // Endpoints under root(); the redirect on `port` (0: any free port the test picked).
    [[nodiscard]] GoogleDriveConfig config(quint16 redirectPort) const;

    // The browser's part: reads the authorisation address, keeps its challenge and answers the
    // code that the token endpoint takes with the matching verifier.
    QString authorize(const QUrl &authorizationUrl);

    // Token endpoint.
    QString accessToken = QStringLiteral("access-1");
    QString refreshToken = QStringLiteral("refresh-1");
    std::optional<int> expiresIn = 3599;
    int tokenStatus = 200;
    int refreshStatus = 200;
    int refreshes = 0;
    // User-info.
    QString email = QStringLiteral("owner@example.com");
    int userInfoStatus = 200;

    // Drive.
    QList<DriveFile> files;
    bool listSizes = true;        // list answers carry "size"
    bool mediaContentLength = true; // full-media answers carry Content-Length (else chunked)
    QList<Failure> driveFailures; // met by the next Drive requests, one each
    QSet<QString> validTokens;    // tokens Drive takes; the issued ones join

    QList<Request> requests;
    [[nodiscard]] QList<Request> driveRequests() const;

    // Drops every connection held open by a stall.
    void releaseStalls();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void answer(QTcpSocket *socket, int status, const QByteArray &body,
                const QByteArray &type = "application/json", bool chunked = false);
    void answerError(QTcpSocket *socket, int status, const QString &reason, const QString &message);
    [[nodiscard]] bool authorised(const Request &request) const;

    QTcpServer *m_server;
    QMap<QString, QString> m_challenges; // code -> challenge
    int m_nextId = 1;
    QList<QPointer<QTcpSocket>> m_stalled;
};
