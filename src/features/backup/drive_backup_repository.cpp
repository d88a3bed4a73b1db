/*
 * Stores one backup file in the hidden app data folder of the user's Google Drive and fetches it
 * back. Both directions follow the same path: get an authorised API object, list the folder by
 * file name, run the transfer, then turn the result into a BackupOutcome. Each network reply
 * passes through finish(), which watches for stalls and reduces the reply to an Answer; classify()
 * then picks the error type. A network failure is tried once more after a pause, while other
 * outcomes return at once. Coroutines here pass content, callbacks and buffers by reference, so
 * the awaiting caller's frame must keep them alive until the transfer ends.
 */
#include "features/backup/drive_backup_repository.h"

#include "core/utils/huge_pages.h"

#include "core/utils/release_in_background.h"
#include "core/utils/run_in_background.h"
#include "core/utils/signal_await.h"
#include "features/backup/google_auth_service.h"

#include <QCoroTimer>
#include <QDebug>
#include <QHttpMultiPart>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <simdjson.h>

#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The upload body: reads the content in chunks of at most 64 KiB without copying it and reports
// sent ÷ total × 0.95 after each chunk the upload takes. The last 0.05 comes once Drive accepted
// the file.
class ProgressStream final : public QIODevice
{
public:
    ProgressStream(const QByteArray &bytes, DriveBackupRepository::Progress onProgress,
                   QObject *parent)
        : QIODevice(parent), m_bytes(bytes), m_onProgress(std::move(onProgress))
    {
        // Unbuffered makes each read land directly in the caller's memory. With QIODevice's own
        // buffer the content would be copied again, and progress would count bytes the upload had
        // not taken yet.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Random access with a known size lets the network manager announce the length and read
    // straight from here; a sequential body would first be collected in memory.
    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        // The smallest of the room offered, the chunk limit and what is left. With 100,000 bytes
        // and 64 KiB chunks, the reads give 65,536 and then 34,464 bytes, reporting about 0.62 and
        // then 0.95.
        const qint64 n = std::min({maxSize, qint64(DriveBackupRepository::ChunkSize),
                                   qint64(m_bytes.size()) - at});
        // At the end -1 tells the reader there is no more; 0 answers a read that asked for
        // nothing. Empty content leaves here too, so the division below never sees a zero size.
        if (n <= 0)
            return at >= m_bytes.size() ? -1 : 0;
        std::memcpy(data, m_bytes.constData() + at, size_t(n));
        const qint64 sent = at + n;
        if (sent > m_reported && m_onProgress) {
            m_reported = sent;
            m_onProgress(double(sent) / double(m_bytes.size()) * 0.95);
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes; // shares the caller's bytes
    DriveBackupRepository::Progress m_onProgress;
    // Highest position reported so far: if the body is rewound and sent again, progress does not
    // step back. Each attempt makes a new stream, so a retry counts from the start.
    qint64 m_reported = 0;
};

// Owns a reply unless its network manager took it along first (the repository closing).
class HeldReply
{
public:
    explicit HeldReply(QNetworkReply *reply = nullptr) : m_reply(reply) {}
    // A copy would delete the reply while the other holder still uses it.
    HeldReply(const HeldReply &) = delete;
    HeldReply &operator=(const HeldReply &) = delete;
    ~HeldReply() { delete m_reply.data(); }
    void reset(QNetworkReply *reply)
    {
        delete m_reply.data();
        m_reply = reply;
    }
    [[nodiscard]] QNetworkReply *get() const { return m_reply.data(); }
    QNetworkReply *operator->() const { return m_reply.data(); }

private:
    // Becomes null by itself when the manager deletes the reply, which turns the delete in the
    // destructor into a no-op instead of a double delete.
    QPointer<QNetworkReply> m_reply;
};

void logDriveTransfer(const QString &line)
{
    qInfo().noquote() << line;
}

QString driveListQuery(bool withSize)
{
    return u"q=name%20%3D%20'"_s + QString::fromLatin1(DriveBackupRepository::FileName) +
           u"'&spaces=appDataFolder&fields="_s +
           (withSize ? u"files(id,%20size)"_s : u"files(id)"_s);
}

} // namespace

// A status of 0 in `failure` means that no HTTP answer was obtained. `body` is also filled for
// HTTP errors, and for a download it holds only what `onData` had not already taken.
struct DriveBackupRepository::Answer
{
    bool ok = false;
    Failure failure;
    QByteArray body;
};

// For status 403, reason "quotaExceeded" and message "Full" this gives "HTTP 403 quotaExceeded:
// Full". Without a status the message stands alone.
QString DriveBackupRepository::Failure::text() const
{
    if (status == 0)
        return message;
    QString text = u"HTTP %1"_s.arg(status);
    if (!reason.isEmpty())
        text += u' ' + reason;
    if (!message.isEmpty())
        text += u": "_s + message;
    return text;
}

// The order of the tests matters. A 403 counts as a full quota only if its reason or message says
// so, and invalid_grant is tested before status 0, so a refused grant is never taken for a network
// failure and retried.
BackupErrorType DriveBackupRepository::classify(const Failure &failure)
{
    const QString reason = failure.reason.toLower();
    const QString message = failure.message.toLower();
    if (failure.status == 403 &&
        (reason.contains(u"quota"_s) || message.contains(u"quota"_s)))
        return BackupErrorType::quotaExceeded;
    if (failure.status == 401)
        return BackupErrorType::authExpired;
    if (reason.contains(u"invalid_grant"_s) || message.contains(u"invalid_grant"_s))
        return BackupErrorType::authExpired;
    if (failure.status == 0)
        return BackupErrorType::networkFailure;
    return BackupErrorType::unknown;
}

DriveBackupRepository &DriveBackupRepository::instance()
{
    // Created on first use and never deleted, so no destructor runs during static teardown.
    static auto *repository = new DriveBackupRepository;
    return *repository;
}

DriveBackupRepository::DriveBackupRepository(GoogleAuthService *auth, Options options)
    : m_auth(auth), m_options(options), m_network(new QNetworkAccessManager)
{
}

DriveBackupRepository::~DriveBackupRepository()
{
    // The replies are children of the manager and go with it, which wakes any finish() still
    // waiting on one.
    delete m_network;
}

GoogleAuthService &DriveBackupRepository::auth() const
{
    // Looked up at each call, so a repository built without an auth service does not create the
    // shared one until it needs it.
    return m_auth ? *m_auth : GoogleAuthService::instance();
}

// Waits for the reply and reduces every ending to an Answer. The timer limits silence, not total
// time: with a limit of 30 s, a ten-minute transfer passes as long as something moves within each
// 30 s.
QCoro::Task<DriveBackupRepository::Answer>
DriveBackupRepository::finish(QNetworkReply *reply, const std::function<void()> &onData)
{
    bool stalled = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(m_options.stallTimeout);
    QObject::connect(&watchdog, &QTimer::timeout, reply, [&stalled, reply] {
        stalled = true;
        // Aborting makes the reply emit finished, so the wait below ends normally and `stalled`
        // tells the two endings apart.
        reply->abort();
    });
    const auto progressed = [&watchdog] { watchdog.start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, &watchdog, progressed);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &watchdog, progressed);
    QObject::connect(reply, &QNetworkReply::readyRead, &watchdog, [&watchdog, onData] {
        watchdog.start();
        if (onData)
            onData();
    });
    watchdog.start();
    Answer answer;
    // A reply that has already finished will not signal again, so waiting for it would never end.
    // When the wait answers false the reply is gone and must not be touched.
    if (!reply->isFinished() && !co_await SignalAwait(reply, &QNetworkReply::finished)) {
        // The reply went with the network manager: the repository is closing.
        answer.failure.message = u"Network error: the transfer was dropped"_s;
        co_return answer;
    }
    watchdog.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before the status: a transfer that stalls after its headers arrived still carries a
    // code such as 200 and would otherwise pass as a success.
    if (stalled) {
        answer.failure.message = u"Drive transfer timeout: no progress for %1 s"_s.arg(
            m_options.stallTimeout.count() / 1000.0);
        co_return answer;
    }
    // No HTTP status came back. `failure.status` stays 0, which classify() maps to a network
    // failure unless the text names invalid_grant.
    if (!status.isValid()) {
        answer.failure.message = u"Network error: "_s + reply->errorString();
        co_return answer;
    }
    answer.body = reply->readAll();
    const int code = status.toInt();
    if (code >= 200 && code < 300) {
        answer.ok = true;
        co_return answer;
    }
    answer.failure.status = code;
    // Google's error body: {"error": {"errors": [{"reason"}], "message"}} from Drive,
    // {"error": "invalid_grant", "error_description"} from the token service.
    const QJsonObject root = QJsonDocument::fromJson(answer.body).object();
    // A body that is not JSON gives an empty object here, so reason and message stay empty and the
    // failure reads as just "HTTP 502", for example.
    const QJsonValue error = root.value(u"error"_s);
    if (error.isObject()) {
        const QJsonObject e = error.toObject();
        answer.failure.message = e.value(u"message"_s).toString();
        const QJsonArray errors = e.value(u"errors"_s).toArray();
        if (!errors.isEmpty())
            answer.failure.reason = errors.first().toObject().value(u"reason"_s).toString();
        // Without an entry in `errors`, the error's own status word serves as the reason.
        if (answer.failure.reason.isEmpty())
            answer.failure.reason = e.value(u"status"_s).toString();
    } else if (error.isString()) {
        answer.failure.reason = error.toString();
        answer.failure.message = root.value(u"error_description"_s).toString();
    }
    co_return answer;
}

// Answers the raw listing for the caller to parse. The reply is deleted on return; the body lives
// on in the Answer.
QCoro::Task<DriveBackupRepository::Answer> DriveBackupRepository::findBackup(const DriveApi &api,
                                                                               bool withSize)
{
    HeldReply reply(m_network->get(api.request(u"drive/v3/files"_s, driveListQuery(withSize))));
    co_return co_await finish(reply.get());
}

QCoro::Task<BackupOutcome> DriveBackupRepository::upload(QByteArray content, Progress onProgress)
{
    // Unmapping a file of hundreds of MB takes tens of ms: not on the UI thread.
    const auto release = qScopeGuard([&content] { releaseInBackground(std::move(content)); });
    // Each attempt lists the folder again. If the first one created the file but its answer was
    // lost, the second finds that file and overwrites it instead of adding a duplicate.
    for (int attempt = 1;; ++attempt) {
        const BackupOutcome outcome = co_await tryUpload(content, onProgress);
        if (outcome.success || outcome.errorType != BackupErrorType::networkFailure)
            co_return outcome;
        // The detailed text is dropped from this outcome; each attempt has already logged it.
        if (attempt == 2)
            co_return BackupOutcome::failure(BackupErrorType::networkFailure);
        co_await QCoro::sleepFor(m_options.retryPause);
    }
}

QCoro::Task<BackupOutcome> DriveBackupRepository::download(Progress onProgress)
{
    for (int attempt = 1;; ++attempt) {
        const BackupOutcome outcome = co_await tryDownload(onProgress);
        if (outcome.success || outcome.errorType != BackupErrorType::networkFailure)
            co_return outcome;
        if (attempt == 2)
            co_return BackupOutcome::failure(BackupErrorType::networkFailure);
        co_await QCoro::sleepFor(m_options.retryPause);
    }
}

QCoro::Task<BackupOutcome> DriveBackupRepository::tryUpload(const QByteArray &content,
                                                            const Progress &onProgress)
{
    const std::optional<DriveApi> api = co_await auth().getDriveApi();
    if (!api)
        co_return BackupOutcome::failure(BackupErrorType::notSignedIn);

    // One exit for failed requests: the log and the outcome carry the same text.
    const auto failed = [](const Failure &failure) {
        logDriveTransfer(u"❌ [Backup] Upload failed: "_s + failure.text());
        return BackupOutcome::failure(classify(failure), failure.text());
    };

    const Answer listed = co_await findBackup(*api, false);
    if (!listed.ok)
        co_return failed(listed.failure);
    const QJsonArray found =
        QJsonDocument::fromJson(listed.body).object().value(u"files"_s).toArray();

    HeldReply reply;
    // An existing file is overwritten in place and keeps its id. If the list held several, only
    // the first is replaced.
    if (!found.isEmpty()) {
        const QString id = found.first().toObject().value(u"id"_s).toString();
        QNetworkRequest request =
            api->request(u"upload/drive/v3/files/"_s + id, u"uploadType=media"_s);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        auto *body = new ProgressStream(content, onProgress, nullptr);
        reply.reset(m_network->sendCustomRequest(request, "PATCH", body));
        // The manager reads the body during the transfer but does not own it. The reply exists
        // only after sending, so the parent is set now and the body is deleted together with the
        // reply.
        body->setParent(reply.get());
    } else {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::RelatedType);
        QHttpPart metadata;
        metadata.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=UTF-8");
        metadata.setBody(QJsonDocument(QJsonObject{{u"name"_s, QString::fromLatin1(FileName)},
                                                   {u"parents"_s, QJsonArray{u"appDataFolder"_s}}})
                             .toJson(QJsonDocument::Compact));
        QHttpPart media;
        media.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        // Ownership forms a chain: the stream belongs to the multipart, which below is given to
        // the reply. Deleting the reply frees all three.
        media.setBodyDevice(new ProgressStream(content, onProgress, multipart));
        // Metadata must come before the media: Drive expects the parts of a related upload in this
        // order.
        multipart->append(metadata);
        multipart->append(media);
        reply.reset(m_network->post(
            api->request(u"upload/drive/v3/files"_s, u"uploadType=multipart"_s), multipart));
        multipart->setParent(reply.get());
    }
    const Answer stored = co_await finish(reply.get());
    if (!stored.ok)
        co_return failed(stored.failure);
    // Closes the gap from 0.95, now that the file has been accepted.
    if (onProgress)
        onProgress(1.0);
    co_return BackupOutcome::ok();
}

QCoro::Task<BackupOutcome> DriveBackupRepository::tryDownload(const Progress &onProgress)
{
    const std::optional<DriveApi> api = co_await auth().getDriveApi();
    if (!api)
        co_return BackupOutcome::failure(BackupErrorType::notSignedIn);

    const auto failed = [](const Failure &failure) {
        logDriveTransfer(u"❌ [Backup] Download failed: "_s + failure.text());
        return BackupOutcome::failure(classify(failure), failure.text());
    };

    const Answer listed = co_await findBackup(*api, true);
    if (!listed.ok)
        co_return failed(listed.failure);
    const QJsonArray found =
        QJsonDocument::fromJson(listed.body).object().value(u"files"_s).toArray();
    if (found.isEmpty())
        co_return BackupOutcome::failure(BackupErrorType::noBackupFound);
    const QJsonObject file = found.first().toObject();
    const QString id = file.value(u"id"_s).toString();
    const QJsonValue sizeValue = file.value(u"size"_s);
    bool readable = false;
    // Drive sends the size as text, such as "1048576"; a plain number is accepted as well, and a
    // missing field gives 0.
    qint64 size = sizeValue.isString() ? sizeValue.toString().toLongLong(&readable)
                                       : qint64(sizeValue.toDouble());
    // Zero stands for an unknown size: nothing is reserved and no progress is reported before the
    // final 1.0.
    if ((sizeValue.isString() && !readable) || size < 0)
        size = 0;

    HeldReply reply(m_network->get(api->request(u"drive/v3/files/"_s + id, u"alt=media"_s)));
    // The network thread buffers at most this much for the reply: a file of hundreds of MB that
    // arrives faster than the UI thread takes it is then copied a piece at a time, never in one
    // turn of the event loop that lasts seconds.
    reply->setReadBufferSize(DownloadBufferSize);
    QByteArray bytes;
    // With room for the JSON parser's padding, so that the restore reads the file in place.
    if (size > 0) {
        bytes.reserve(size + qsizetype(simdjson::SIMDJSON_PADDING));
        HugePages::advise(bytes);
    }
    QNetworkReply *raw = reply.get();
    // Runs inside finish() whenever data arrives. It holds references to locals of this coroutine,
    // which stays suspended until finish() is done.
    const std::function<void()> onData = [raw, &bytes, size, &onProgress] {
        // Only a successful answer is the file; an error's body is read by finish().
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.toInt() < 200 || status.toInt() >= 300)
            return;
        // What is buffered now, once: the buffer refills while this runs.
        const qint64 available = raw->bytesAvailable();
        if (available <= 0)
            return;
        const qsizetype at = bytes.size();
        // Grow, read into the new space, then trim to what really came: if 65,536 bytes were
        // announced and 60,000 read, the last 5,536 are cut off. A read error of -1 restores the
        // old length.
        bytes.resize(at + qsizetype(available));
        const qint64 read = raw->read(bytes.data() + at, available);
        bytes.resize(at + qsizetype(std::max<qint64>(read, 0)));
        // Capped because the file may turn out longer than the listed size.
        if (size > 0 && onProgress)
            onProgress(std::min(1.0, double(bytes.size()) / double(size)));
    };
    // (Named first: GCC 12 miscompiles a lambda made inside a co_await.)
    QCoro::Task<Answer> fetching = finish(raw, onData);
    const Answer fetched = co_await std::move(fetching);
    if (!fetched.ok)
        co_return failed(fetched.failure);
    // The tail that was still unread when the reply finished. Bytes taken by `onData` are no
    // longer in the reply, so nothing is appended twice.
    bytes += fetched.body;
    if (onProgress)
        onProgress(1.0);
    // A pass over hundreds of MB: on a thread of its own, the file untouched meanwhile.
    const char *text = bytes.constData();
    const auto length = size_t(bytes.size());
    QCoro::Task<bool> checking =
        runInBackground([text, length] { return simdjson::validate_utf8(text, length); },
                        u"backup-download-check"_s);
    // Reported as unknown rather than as a network failure, so download() does not fetch the same
    // file again.
    if (!co_await std::move(checking)) {
        const QString error = u"The backup file is not UTF-8 text"_s;
        logDriveTransfer(u"❌ [Backup] Download failed: "_s + error);
        co_return BackupOutcome::failure(BackupErrorType::unknown, error);
    }
    co_return BackupOutcome::ok(std::move(bytes));
}
