/*
 * Keeps the last answer of the periodic update check and takes an installer from download to
 * launch. checkNow() stores an answer in m_lastResult; the prompt questions and
 * downloadAndInstall() read it from there. The install flow runs download, digest check and launch
 * in that order, and an exception from any of these steps ends in the failed stage with its text
 * in m_error. State is set before `changed` is emitted, so listeners can read it straight from the
 * service.
 */
#include "features/support/update_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/signal_await.h"
#include "features/cloud/api_client.h"
#include "features/support/installer_launcher.h"
#include "features/support/update_repository.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/evp.h>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr auto BuiltInDownloadHost = "downloads.kavrel.app";

UpdateService *registered = nullptr;

QString textForm(const std::exception_ptr &error)
{
    return u"Exception: "_s + AppException::from(error).message();
}

// Catches everything itself, so a storage error cannot reach downloadAndInstall() and turn a
// verified update into a failed one. A null box means no mark is written.
void writePostUpdateMark()
{
    try {
        Store *metadata = HiveService::box(u"metadataBox"_s);
        if (metadata)
            metadata->putValue(QString::fromLatin1(UpdateService::PendingPostUpdateRefreshKey),
                               true);
    } catch (...) {
        // The installation goes on without the mark.
    }
}

// A folder only this user can read, kept after the process ends (the installer runs from it).
QString privateDownloadFolder()
{
    // One folder serves the whole process, so a retry of the same version meets its earlier file,
    // which download() removes. If creation fails the text stays empty and the next call tries
    // again.
    static QString folder;
    if (folder.isEmpty()) {
        QTemporaryDir dir(QDir::temp().filePath(u"kavrel-update-XXXXXX"_s));
        if (!dir.isValid())
            throw AppException(u"Could not create a folder for the update"_s);
        // Without this, the QTemporaryDir destructor would delete the folder at the end of this
        // block, before anything is downloaded.
        dir.setAutoRemove(false);
        folder = dir.path();
    }
    return folder;
}

} // namespace

UpdateService &UpdateService::instance()
{
    // The shared service is created on the first call, even while another one is registered, and
    // as a child of qApp it is destroyed with the application object.
    static UpdateService *shared = new UpdateService(qApp);
    return registered ? *registered : *shared;
}

void UpdateService::setInstance(UpdateService *service)
{
    registered = service;
}

UpdateService::UpdateService(QObject *parent) : UpdateService(Dependencies{}, parent) {}

// Fills each unset dependency with its default, so later code calls them without testing. `check`
// is the exception: it may stay empty, and checkNow() then uses a repository.
UpdateService::UpdateService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.launcher)
        m_deps.launcher = InstallerLauncher::platform();
    if (!m_deps.exit)
        m_deps.exit = AppExit::platform();
    if (!m_deps.markPostUpdate)
        m_deps.markPostUpdate = writePostUpdateMark;
    if (!m_deps.installedVersion)
        m_deps.installedVersion = [] { return QCoreApplication::applicationVersion(); };
    if (!m_deps.checkRoot)
        m_deps.checkRoot = [] { return ApiClient::cloudApiRoot(); };
    // A list passed in is taken as it is, even when empty; only an unset one leads to the
    // environment variable and then the built-in host.
    if (m_deps.downloadHosts) {
        m_downloadHosts = *m_deps.downloadHosts;
    } else {
        // A run of commas and spaces counts as one separator: "a, B" gives "a" and "B",
        // lower-cased below to match the form downloadAllowed() compares. A variable with
        // separators alone gives an empty list and so the built-in host.
        static const QRegularExpression separators(u"[,\\s]+"_s);
        m_downloadHosts = qEnvironmentVariable("KAVREL_UPDATE_DOWNLOAD_HOSTS")
                              .split(separators, Qt::SkipEmptyParts);
        if (m_downloadHosts.isEmpty())
            m_downloadHosts = {QString::fromLatin1(BuiltInDownloadHost)};
    }
    for (QString &host : m_downloadHosts)
        host = host.trimmed().toLower();
}

UpdateService::~UpdateService() = default;

void UpdateService::start()
{
    checkNow();
    // A second start() replaces the timer instead of adding one, so checks do not double up.
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_deps.checkInterval);
    connect(m_timer, &QTimer::timeout, this, [this] { checkNow(); });
    m_timer->start();
}

bool UpdateService::isRunning() const
{
    return m_timer && m_timer->isActive();
}

// Even reading the installed version lies inside the try, because start() and the timer drop the
// returned task and nobody would see an exception.
QCoro::Task<> UpdateService::checkNow()
{
    try {
        const QString installed = m_deps.installedVersion();
        UpdateCheckResult result;
        if (m_deps.check) {
            result = co_await m_deps.check(installed);
        } else {
            // Lives in the coroutine's frame, so it stays alive until its awaited request has
            // finished.
            UpdateRepository repository;
            result = co_await repository.checkForUpdate(installed);
        }
        // Reached only with a complete answer; a failure leaves both the last result and
        // m_continuedForNow alone and emits nothing.
        m_lastResult = std::move(result);
        m_continuedForNow = false; // a required update asks again
    } catch (...) {
        qDebug().noquote() << u"Update check skipped: "_s +
                                  AppException::from(std::current_exception()).message();
        co_return;
    }
    emit changed();
}

bool UpdateService::installs() const
{
    return m_deps.launcher->installs();
}

bool UpdateService::shouldPrompt() const
{
    if (!m_lastResult || m_lastResult->upToDate)
        return false;
    // An unset m_dismissedVersion differs from any version. After dismissing 2.1 the answer 2.1
    // stays quiet and 2.2 prompts again; a mandatory update prompts in spite of a dismissal.
    return m_lastResult->mandatory || m_lastResult->version != m_dismissedVersion;
}

bool UpdateService::isCleared() const
{
    return m_lastResult && m_lastResult->version == m_clearedVersion;
}

void UpdateService::dismiss()
{
    // Remembers the version, not a flag, so a newer answer is not covered. With no result, an
    // earlier dismissal is forgotten.
    m_dismissedVersion = m_lastResult ? std::optional(m_lastResult->version) : std::nullopt;
    emit changed();
}

void UpdateService::clear()
{
    m_clearedVersion = m_lastResult ? std::optional(m_lastResult->version) : std::nullopt;
    emit changed();
}

void UpdateService::resetInstallState()
{
    // Leaves m_progress and m_downloadedInstaller as they are; the next downloadAndInstall()
    // resets both.
    m_stage = UpdateInstallStage::idle;
    m_error.reset();
    emit changed();
}

void UpdateService::continueForNow()
{
    if (m_stage != UpdateInstallStage::failed)
        return;
    m_continuedForNow = true;
    emit changed();
}

void UpdateService::setLastResultForTest(std::optional<UpdateCheckResult> result)
{
    m_lastResult = std::move(result);
    m_continuedForNow = false;
    emit changed();
}

void UpdateService::setInstallStateForTest(UpdateInstallStage stage, double progress,
                                           std::optional<QString> error)
{
    m_stage = stage;
    m_progress = progress;
    m_error = std::move(error);
    emit changed();
}

void UpdateService::setStage(UpdateInstallStage stage)
{
    m_stage = stage;
    emit changed();
}

// Applied to the first address and again to each redirect target. User info in the address is
// refused outright. Host names must match exactly, so a subdomain of a listed host does not pass.
// A listed host over plain HTTP fails the first test and then the loopback test too.
bool UpdateService::downloadAllowed(const QUrl &url) const
{
    if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (scheme == u"https"_s && !host.isEmpty() &&
        (m_downloadHosts.contains(host) || host == QUrl(m_deps.checkRoot()).host().toLower()))
        return true;
    if (scheme == u"http"_s || scheme == u"https"_s) {
        // The local cloud on this machine.
        if (host == u"localhost"_s)
            return true;
        // Parses a literal IP address without any name lookup; for a host name the result is null
        // and the address is refused.
        const QHostAddress address(host);
        return !address.isNull() && address.isLoopback();
    }
    return false;
}

QCoro::Task<> UpdateService::downloadAndInstall()
{
    if (!m_lastResult)
        co_return;
    const UpdateCheckResult result = *m_lastResult; // later checks do not change this flow
    // Set directly rather than through setStage(), so the single `changed` below shows the new
    // stage together with cleared progress, error and kept installer.
    m_stage = UpdateInstallStage::downloading;
    m_progress = 0;
    m_error.reset();
    m_downloadedInstaller.reset();
    emit changed();
    try {
        const QString folder =
            m_deps.downloadFolder.isEmpty() ? privateDownloadFolder() : m_deps.downloadFolder;
        // The version becomes part of the file name, which is why fromJson limits its characters:
        // 2.4.1 gives Kavrel-Update-2.4.1.exe.
        const QString path =
            QDir(folder).filePath(u"Kavrel-Update-"_s + result.version + u".exe"_s);
        co_await download(QUrl(result.installerUrl), path);

        setStage(UpdateInstallStage::verifying);
        // fromJson accepts upper-case digits while sha256Of() gives lower case, hence the
        // conversion. On a mismatch the file is deleted, so it cannot be mistaken for a verified
        // installer.
        if (sha256Of(path) != result.sha256.toLower()) {
            QFile::remove(path);
            throw AppException(u"Downloaded installer failed verification — please try again."_s);
        }
        // Asked only after verification, so the path offered to the user is that of a file whose
        // digest matched. It is set before the stage change, whose signal tells listeners to read
        // it.
        if (!m_deps.launcher->installs()) {
            // This build keeps the verified installer for the user and goes on running.
            m_downloadedInstaller = QDir::toNativeSeparators(path);
            setStage(UpdateInstallStage::idle);
            co_return;
        }
        setStage(UpdateInstallStage::launching);
        // Written before the launch because the application quits right after it.
        m_deps.markPostUpdate();
        if (!m_deps.launcher->startDetached(path, {u"/SILENT"_s, u"/NORESTART"_s}))
            throw AppException(u"The installer could not be started — please try again."_s);
        m_deps.exit->exit(0);
    } catch (...) {
        m_error = textForm(std::current_exception());
        m_stage = UpdateInstallStage::failed;
        emit changed();
    }
}

// Returns with the complete file at `path` or throws. The address is judged first, so a refused
// one touches neither the disk nor the network.
QCoro::Task<> UpdateService::download(QUrl url, QString path)
{
    if (!downloadAllowed(url))
        throw AppException(u"Update download address not allowed"_s);

    QFile::remove(path); // an earlier attempt's file
    QFile file(path);
    // NewOnly makes open() fail if something already exists at the path, so the removal above has
    // to come first. Only the owner may read or write the new file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw AppException(u"Could not save the update: "_s + file.errorString());

    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    // With this policy the reply waits at each redirect until redirectAllowed is emitted, which
    // gives the handler below its chance to check the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);

    enum class Stop { none, redirect, stalled, write };
    // Why this code aborted the reply, if it did. Each handler sets it before abort(), since
    // abort() makes the reply finish and the code after the wait reads the value.
    Stop stop = Stop::none;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(m_deps.stallTimeout);
    connect(&stall, &QTimer::timeout, reply, [&stop, reply] {
        stop = Stop::stalled;
        reply->abort();
    });
    connect(reply, &QNetworkReply::redirected, reply, [this, &stop, reply](const QUrl &to) {
        if (downloadAllowed(to)) {
            emit reply->redirectAllowed();
        } else {
            stop = Stop::redirect;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [&stop, &file, &stall, reply] {
        // Each arrival restarts the timer, so it limits silence and not total time: at 30 seconds,
        // a slow download with data every 20 seconds goes on.
        stall.start();
        // Moves each piece to disk as it comes, so the whole installer is never held in memory. A
        // short write, as on a full disk, ends the download.
        const QByteArray bytes = reply->readAll();
        if (file.write(bytes) != bytes.size()) {
            stop = Stop::write;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) {
                // Without a length the reply reports the bytes received as the total once it
                // ends: the progress stays 0 until verifying.
                if (total <= 0 || !reply->header(QNetworkRequest::ContentLengthHeader).isValid())
                    return;
                // Gives a fraction from 0 to 1: 3 of 4 bytes is 0.75, where whole-number division
                // would give 0.
                m_progress = double(received) / double(total);
                emit changed();
            });
    stall.start();
    // A reply that has already finished will not send the signal again, so waiting for it would
    // never end. When the wait reports false the reply is gone, and the branch uses only locals.
    if (!reply->isFinished() && !co_await SignalAwait(reply, &QNetworkReply::finished)) {
        // The reply went with the service's network manager.
        file.close();
        QFile::remove(path);
        throw AppException(u"Update download stopped — please try again."_s);
    }
    stall.stop();
    // The handlers refer to locals of this coroutine, so they must be cut off before it ends.
    // deleteLater() acts only once the event loop runs again; the reply stays readable below
    // because nothing after this point suspends.
    reply->disconnect();
    reply->deleteLater();

    const QNetworkReply::NetworkError error = reply->error();
    // Is 0 when no HTTP response arrived, for example after a failed connection.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Picks up bytes still buffered in the reply after the last readyRead.
    if (stop == Stop::none && error == QNetworkReply::NoError && status >= 200 && status < 300)
        file.write(reply->readAll());
    file.close();
    const bool complete = stop == Stop::none && error == QNetworkReply::NoError &&
                          status >= 200 && status < 300 && file.error() == QFileDevice::NoError;
    if (complete)
        co_return;
    QFile::remove(path);
    // Our own reason comes first: abort() also leaves the reply with a cancelled error, which
    // would otherwise hide the real cause.
    switch (stop) {
    case Stop::redirect:
        throw AppException(u"Update download address not allowed"_s);
    case Stop::stalled:
        throw AppException(u"Update download stalled — please try again."_s);
    case Stop::write:
        throw AppException(u"Could not save the update: "_s + file.errorString());
    case Stop::none:
        break;
    }
    // A 404 is reported by its number. Status 0, or a 200 whose connection broke midway, falls
    // through to the network error's text.
    if (status != 0 && (status < 200 || status >= 300))
        throw AppException(u"Update download failed (HTTP %1)"_s.arg(status));
    throw AppException(u"Update download failed: "_s + reply->errorString());
}

QString UpdateService::sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(u"Could not read the downloaded update: "_s + file.errorString());
    // The smart pointer frees the context on the throwing paths as well.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw AppException(u"Could not check the downloaded update"_s);
    // Reads 1 MiB at a time, so memory use does not grow with the file. A file of 2.5 MiB takes
    // three reads with data and a fourth that returns 0 and ends the loop.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            throw AppException(u"Could not read the downloaded update: "_s + file.errorString());
        if (read == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    // SHA-256 fills 32 bytes, which toHex() turns into 64 lower-case characters, the length
    // fromJson demands of the expected digest.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}
