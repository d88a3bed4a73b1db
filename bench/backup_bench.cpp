// A year's backup and restore through Drive, from the click to "Done", as the owner meets them in
// Settings → Backup & Sync: the year of history of the other benchmarks (~120,000 paid bills in
// 12 month stores; KAVREL_BENCH_DATA=<dir> keeps it), a Drive on 127.0.0.1 that keeps the file
// on disk, and the section driven as a person would (button, question, password). Figures: the
// time from the click to the end, the longest UI-thread stall meanwhile, and for the upload the
// growth of the process's resident memory against the file's size (a second whole copy of the
// file during the upload would make it at least 1).
#include "core/utils/sync_wait.h"
#include "features/backup/backup_manager.h"
#include "features/backup/backup_passphrase_service.h"
#include "features/backup/drive_backup_repository.h"
#include "features/backup/google_auth_service.h"
#include "features/backup/ui/backup_settings_section.h"
#include "features/settings/settings_service.h"
#include "features/backup/backup_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/year_of_history.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString Password = u"tiffin-centre-2024"_s;

// Drive v3 for the benchmark on a thread of its own: list, update as a media upload and get as
// full media, of the one file "f1". The file goes to disk as it arrives and is sent from disk, so
// the fake adds no copy of it to the process's memory.
class DiskDrive final
{
public:
    explicit DiskDrive(QString path) : m_path(std::move(path))
    {
        m_thread.start();
        m_server.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_server,
            [this] {
                QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
                    while (QTcpSocket *socket = m_server.nextPendingConnection())
                        serve(socket);
                });
                m_server.listen(QHostAddress::LocalHost, 0);
                m_port = m_server.serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~DiskDrive()
    {
        QMetaObject::invokeMethod(
            &m_server, [this] { m_server.close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    [[nodiscard]] QString root() const { return u"http://127.0.0.1:%1/"_s.arg(m_port); }
    [[nodiscard]] qint64 fileSize() const { return QFileInfo(m_path).size(); }

private:
    struct Connection
    {
        QByteArray head;
        bool inBody = false;
        qint64 remaining = 0;
        std::unique_ptr<QFile> upload;
        std::unique_ptr<QFile> download;
    };

    void serve(QTcpSocket *socket)
    {
        auto connection = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket, connection] { read(socket, *connection); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, connection] {
            // Sends the file a megabyte at a time as the socket drains.
            QFile *file = connection->download.get();
            while (file && socket->bytesToWrite() < 4 * 1024 * 1024 && !file->atEnd())
                socket->write(file->read(1024 * 1024));
            if (file && file->atEnd())
                connection->download.reset();
        });
    }

    void read(QTcpSocket *socket, Connection &c)
    {
        for (;;) {
            if (!c.inBody) {
                c.head += socket->readAll();
                const qsizetype end = c.head.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                QByteArray rest = c.head.mid(end + 4);
                const QList<QByteArray> lines = c.head.left(end).split('\n');
                c.head.clear();
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                const QByteArray method = first.value(0);
                const QUrl target(QString::fromLatin1(first.value(1)));
                qint64 length = 0;
                for (const QByteArray &line : lines)
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (method == "PATCH") {
                    c.inBody = true;
                    c.remaining = length;
                    c.upload = std::make_unique<QFile>(m_path + u".part"_s);
                    c.upload->open(QIODevice::WriteOnly | QIODevice::Truncate);
                    c.upload->write(rest);
                    c.remaining -= rest.size();
                } else {
                    answerGet(socket, c, target);
                    c.head = rest;
                    if (rest.isEmpty())
                        return;
                    continue;
                }
            } else {
                const QByteArray chunk = socket->read(std::min<qint64>(c.remaining, 1 << 20));
                if (chunk.isEmpty())
                    return;
                c.upload->write(chunk);
                c.remaining -= chunk.size();
            }
            if (c.inBody && c.remaining <= 0) {
                c.inBody = false;
                c.upload->close();
                c.upload.reset();
                QFile::remove(m_path);
                QFile::rename(m_path + u".part"_s, m_path);
                reply(socket, R"({"id":"f1","name":"kavrel_backup.tgx"})");
            }
            if (!socket->bytesAvailable())
                return;
        }
    }

    void answerGet(QTcpSocket *socket, Connection &c, const QUrl &target)
    {
        if (QUrlQuery(target).queryItemValue(u"alt"_s) == u"media"_s) {
            c.download = std::make_unique<QFile>(m_path);
            c.download->open(QIODevice::ReadOnly);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: " +
                          QByteArray::number(c.download->size()) + "\r\n\r\n");
            emit socket->bytesWritten(0);
            return;
        }
        reply(socket, R"({"files":[{"id":"f1","size":")" + QByteArray::number(fileSize()) +
                          R"("}]})");
    }

    static void reply(QTcpSocket *socket, const QByteArray &body)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QString m_path;
    QThread m_thread;
    QTcpServer m_server;
    quint16 m_port = 0;
};

// The process's resident memory, sampled every 2 ms on a thread of its own.
class RssSampler final
{
public:
    RssSampler()
        : m_thread([this] {
              while (!m_stop) {
                  const qint64 now = current();
                  {
                      const std::lock_guard lock(m_mutex);
                      m_samples.push_back({m_clock.nsecsElapsed(), now});
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~RssSampler()
    {
        m_stop = true;
        m_thread.join();
    }
    [[nodiscard]] qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }
    // The last sample before `from` and the highest from then to `to`, in bytes.
    [[nodiscard]] std::pair<qint64, qint64> baseAndPeak(qint64 from, qint64 to)
    {
        const std::lock_guard lock(m_mutex);
        qint64 base = 0;
        qint64 peak = 0;
        for (const auto &[at, rss] : m_samples) {
            if (at <= from)
                base = rss;
            else if (at <= to)
                peak = std::max(peak, rss);
        }
        return {base, std::max(base, peak)};
    }
    static qint64 current()
    {
        QFile statm(u"/proc/self/statm"_s);
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
    }

private:
    QElapsedTimer m_clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    std::atomic_bool m_stop = false;
    std::mutex m_mutex;
    std::vector<std::pair<qint64, qint64>> m_samples;
    std::thread m_thread;
};

QWidget *visible(const QString &name)
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

struct Run
{
    double clickToDoneS = 0;
    double longestStallMs = 0;
    bool ok = false;
    qint64 startNs = 0;
    qint64 uploadStartNs = -1; // when the section first showed the upload stage
    qint64 verifyStartNs = -1; // when the section first showed the restore's verifying stage
    qint64 doneNs = 0;
};

// Clicks `button`, answers the questions and the password prompt as they appear, and waits for
// the section to end the operation. A 1 ms timer on the UI thread measures its longest stall.
// What the person does comes from that timer, right after it has taken its measure: input is a
// turn of its own, never joined to whatever the turn before it painted.
Run drive(BackupSettingsSection &section, const QString &button, RssSampler &rss)
{
    Run run;
    QElapsedTimer clock;
    QAbstractButton *first = nullptr;
    const auto act = [&] {
        if (!clock.isValid()) {
            run.startNs = rss.elapsedNs();
            clock.start();
            first->click();
            return;
        }
        if (auto *ok = qobject_cast<QAbstractButton *>(visible(u"backupConfirmOk"_s)))
            ok->click();
        if (auto *field = qobject_cast<QLineEdit *>(visible(u"backupPassword"_s));
            field && field->text().isEmpty()) {
            field->setText(Password);
            if (auto *go = qobject_cast<QAbstractButton *>(visible(u"backupPasswordRestore"_s)))
                go->click();
        }
    };

    // The section shows its buttons again once it has read its state after the last operation.
    while (!(first = qobject_cast<QAbstractButton *>(visible(button))) || section.state().loading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

    QElapsedTimer sinceTick;
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            run.longestStallMs = std::max(run.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        if (++ticks % 8 == 0)
            act();
    });
    ticker.start();

    bool started = false;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (run.uploadStartNs < 0 && section.state().progressText == u"Uploading…"_s)
            run.uploadStartNs = rss.elapsedNs();
        if (run.verifyStartNs < 0 && section.state().progressText == u"Verifying…"_s)
            run.verifyStartNs = rss.elapsedNs();
        if (section.state().action != BackupAction::none)
            started = true;
        else if (started && !section.state().loading && visible(button))
            break;
    }
    run.doneNs = rss.elapsedNs();
    run.clickToDoneS = double(clock.nsecsElapsed()) / 1e9;
    run.ok = section.state().lastOutcome && section.state().lastOutcome->success;
    return run;
}

struct Bench
{
    Year &data = year();
    DiskDrive disk{QDir(data.folder.path()).filePath(u"drive_kavrel_backup.tgx"_s)};
    SettingsService settings;
    std::unique_ptr<GoogleAuthService> auth;
    std::unique_ptr<DriveBackupRepository> repository;
    std::unique_ptr<BackupManager> manager;
    QWidget host;
    BackupSettingsSection *section = nullptr;

    Bench()
    {
        syncWait(settings.loadSettings());
        GoogleDriveConfig config;
        config.oauth.clientId = u"bench-client"_s;
        config.oauth.authorizationEndpoint = disk.root() + u"auth"_s;
        config.oauth.tokenEndpoint = disk.root() + u"token"_s;
        config.userInfoEndpoint = disk.root() + u"userinfo"_s;
        config.apiRoot = disk.root();
        auth = std::make_unique<GoogleAuthService>(config, GoogleAuthService::UrlOpener{},
                                                   GoogleAuthService::Clock{},
                                                   GoogleAuthService::Options{}, &settings);
        syncWait(settings.saveGoogleAuth(u"bench-token"_s, u"owner@example.com"_s,
                                         QDateTime::currentDateTime().addDays(1),
                                         u"bench-refresh"_s));
        syncWait(BackupPassphraseService::setPassphrase(Password));
        repository = std::make_unique<DriveBackupRepository>(auth.get());
        manager = std::make_unique<BackupManager>(repository.get(), auth.get());
        BackupSectionDependencies deps;
        deps.manager = manager.get();
        deps.auth = auth.get();
        host.resize(1100, 860);
        section = new BackupSettingsSection(&host, deps);
        section->resize(1000, 800);
        host.show();
        while (section->state().loading)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Clicked only once on screen, as a person would.
        while (!host.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
};

// Left to the end of the process: its widgets must not outlive the application object.
Bench &bench()
{
    static auto *b = new Bench;
    return *b;
}

void backupAYearThroughDrive(benchmark::State &state)
{
    Bench &b = bench();
    Run run;
    double growth = 0;
    for (auto _ : state) {
        RssSampler rss;
        run = drive(*b.section, u"backupNowButton"_s, rss);
        if (!run.ok || run.uploadStartNs < 0) {
            state.SkipWithError("the backup failed");
            return;
        }
        const auto [base, peak] = rss.baseAndPeak(run.uploadStartNs, run.doneNs);
        growth = double(peak - base);
    }
    const double file = double(b.disk.fileSize());
    state.counters["click_to_done_s"] = run.clickToDoneS;
    state.counters["to_upload_s"] = double(run.uploadStartNs - run.startNs) / 1e9;
    state.counters["upload_s"] = double(run.doneNs - run.uploadStartNs) / 1e9;
    state.counters["longest_stall_ms"] = run.longestStallMs;
    state.counters["file_MB"] = file / 1e6;
    state.counters["upload_rss_growth_MB"] = growth / 1e6;
    state.counters["upload_rss_growth_per_file"] = growth / file;
    state.counters["load_1min"] = oneMinuteLoad();
}
BENCHMARK(backupAYearThroughDrive)->Unit(benchmark::kSecond)->Iterations(1);

void restoreAYearThroughDrive(benchmark::State &state)
{
    Bench &b = bench();
    if (b.disk.fileSize() <= 0)
        (void)drive(*b.section, u"backupNowButton"_s, *std::make_unique<RssSampler>());
    Run run;
    for (auto _ : state) {
        RssSampler rss;
        run = drive(*b.section, u"restoreButton"_s, rss);
        if (!run.ok) {
            state.SkipWithError("the restore failed");
            return;
        }
    }
    state.counters["click_to_done_s"] = run.clickToDoneS;
    state.counters["download_s"] = double(run.verifyStartNs - run.startNs) / 1e9;
    state.counters["verify_and_write_s"] = double(run.doneNs - run.verifyStartNs) / 1e9;
    state.counters["longest_stall_ms"] = run.longestStallMs;
    state.counters["file_MB"] = double(b.disk.fileSize()) / 1e6;
    state.counters["load_1min"] = oneMinuteLoad();
}
BENCHMARK(restoreAYearThroughDrive)->Unit(benchmark::kSecond)->Iterations(1);

// The parts apart, on the same year: the build of the encrypted file, and its restore.
void buildEncryptedBackupOfAYear(benchmark::State &state)
{
    (void)year();
    const QByteArray key = BackupService::legacyKey();
    qsizetype size = 0;
    for (auto _ : state)
        size = syncWait(BackupService::buildEncryptedBackupString(key, QByteArray(16, 's'))).size();
    state.counters["file_MB"] = double(size) / 1e6;
}
BENCHMARK(buildEncryptedBackupOfAYear)->Unit(benchmark::kSecond)->Iterations(1);

void restoreBackupOfAYear(benchmark::State &state)
{
    (void)year();
    const QByteArray key = BackupService::legacyKey();
    const QByteArray file =
        syncWait(BackupService::buildEncryptedBackupString(key, QByteArray(16, 's')));
    for (auto _ : state) {
        const bool ok = syncWait(BackupService::restoreFromEncryptedString(
            file, [key](QByteArray) -> QCoro::Task<QByteArray> { co_return key; }));
        if (!ok)
            state.SkipWithError("restore failed");
    }
}
BENCHMARK(restoreBackupOfAYear)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
