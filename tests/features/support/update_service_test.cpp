/*
 * Runs UpdateService against a local HTTP server that plays both the update check and the
 * installer host, with fakes in place of the process launcher and the application exit. A check
 * asks the server with the installed version and stores the answer as the last result;
 * downloadAndInstall() then works from that stored result, so tests call checkNow() first and,
 * where they need a bad digest or address, overwrite the result with setLastResultForTest(). The
 * download passes through the downloading, verifying and launching stages, and tests read the
 * outcome from stage(), error(), the file on disk and what the fakes recorded. The cloud root and
 * one environment variable are shared by the whole process, so they are put back after use.
 */
#include "features/support/update_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "features/support/installer_launcher.h"
#include "features/support/update_repository.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/update_feed.h"
#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Reply = LoopbackCloudServer::Reply;
using Request = LoopbackCloudServer::Request;

// Has the shape of a SHA-256 digest, 64 hex digits, so answers carrying it pass the format check.
// It differs from the digest of the feed's installer, which the mismatch test relies on.
const QString Digest = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;

// Stands in for the real launcher, so no installer process is started. Tests flip the two flags
// through the shared pointer after the service has been built.
class RecordingLauncher final : public InstallerLauncher
{
public:
    // False makes the service stop after verification and keep the file instead of launching it.
    bool installing = true;
    // The result startDetached() reports; false plays a launch the system refused.
    bool starts = true;
    // Program and arguments of each attempt, in call order.
    QList<std::pair<QString, QStringList>> started;

    [[nodiscard]] bool installs() const override { return installing; }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        // Recorded before the result is returned, so a refused launch is counted as an attempt
        // too.
        started.append({program, arguments});
        return starts;
    }
};

// Collects exit codes instead of ending the process, which would take the test runner down with
// it. An empty list means the service never asked to quit.
class RecordingExit final : public AppExit
{
public:
    QList<int> codes;
    void exit(int code) override { codes.append(code); }
};

// Gives each test its own server, feed, download folder and fakes. Google Test builds a new
// fixture object per test, so files, marks and recorded launches do not carry over.
class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { feed.announce({u"9.9.9"_s, u"Faster printing"_s, false, {}, 300000}); }

    // Builds a service that believes 1.0.0 is installed and has no result yet. The callbacks
    // capture this fixture, so the service must not outlive it. The launcher and exit are shared
    // with the fixture, which lets a test inspect them after the service has acted.
    std::unique_ptr<UpdateService> makeService(std::chrono::milliseconds stall = 30s)
    {
        UpdateService::Dependencies deps;
        deps.check = [this](QString version) { return repository.checkForUpdate(version); };
        deps.installedVersion = [] { return u"1.0.0"_s; };
        deps.launcher = launcher;
        deps.exit = exit;
        // Counts the post-update marks instead of storing them, so most tests need no storage set
        // up.
        deps.markPostUpdate = [this] { ++marks; };
        deps.downloadHosts = QStringList{u"updates.example.test"_s};
        deps.downloadFolder = downloads.path();
        deps.stallTimeout = stall;
        return std::make_unique<UpdateService>(deps);
    }

    // Answers every check with this object.
    void answerChecks(const QJsonObject &answer)
    {
        // Takes the place of the answer the feed gave on the same path, so later checks see this
        // object. It is captured by value because the handler runs after the caller's temporary
        // object is gone.
        cloud.route("GET", u"/updates/windows/check"_s,
                    [answer](const Request &) { return Reply::json(answer); });
    }

    // Must match the file name the service builds from the version, or the checks that a file is
    // absent would pass for the wrong reason. The path uses forward slashes; compare it with
    // downloadedInstaller() only after toNativeSeparators().
    [[nodiscard]] QString installerPath(const QString &version = u"9.9.9"_s) const
    {
        return QDir(downloads.path()).filePath(u"Kavrel-Update-"_s + version + u".exe"_s);
    }

    // The order of these members matters: the feed refers to the server and the repository to the
    // client, so each must be declared after what it uses. Destruction runs in reverse and keeps
    // those references valid.
    LoopbackCloudServer cloud;
    UpdateFeed feed{cloud};
    ApiClient client{ApiClient::Options{.connectTimeout = 5s,
                                        .receiveTimeout = 5s,
                                        .defaultHeaders = true,
                                        .interceptors = false}};
    UpdateRepository repository{client};
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<RecordingExit> exit = std::make_shared<RecordingExit>();
    int marks = 0;
    QTemporaryDir downloads;

public:
    // The body runs after the members are built, so the server's address is already known here.
    UpdateServiceTest() { ApiClient::setCloudApiRoot(cloud.apiRoot()); }
    // The root is static and would otherwise still point at this fixture's server in the next
    // test. The destructor body runs while the server still exists.
    ~UpdateServiceTest() override { ApiClient::setCloudApiRoot({}); }
};

} // namespace

// Asks the same feed twice, as an installed 1.0.0 and as an installed 9.9.9. The feed decides from
// the version sent whether the answer is up to date, and shouldPrompt() follows that flag.
TEST_F(UpdateServiceTest, ChecksWithTheInstalledVersionAndKeepsTheAnswer)
{
    auto service = makeService();
    syncWait(service->checkNow());
    const auto checks = cloud.requestsTo(u"/updates/windows/check"_s);
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks.first().query.queryItemValue(u"current_version"_s), u"1.0.0"_s);
    ASSERT_TRUE(service->lastResult().has_value());
    EXPECT_EQ(service->lastResult()->version, u"9.9.9"_s);
    EXPECT_EQ(service->lastResult()->sha256, feed.sha256());
    EXPECT_EQ(service->lastResult()->releaseNotes, u"Faster printing"_s);
    EXPECT_FALSE(service->lastResult()->upToDate);
    EXPECT_TRUE(service->shouldPrompt());

    // The feed's own version is up to date.
    UpdateService::Dependencies deps;
    // The remaining dependencies stay at their defaults, since this service checks but never
    // downloads.
    deps.check = [this](QString version) { return repository.checkForUpdate(version); };
    deps.installedVersion = [] { return u"9.9.9"_s; };
    UpdateService current(deps);
    syncWait(current.checkNow());
    ASSERT_TRUE(current.lastResult().has_value());
    EXPECT_TRUE(current.lastResult()->upToDate);
    EXPECT_FALSE(current.shouldPrompt());
}

TEST_F(UpdateServiceTest, AnAnswerWithoutTheFlagsReadsAsUpToDate)
{
    answerChecks({{u"version"_s, u"2.0.0"_s},
                  {u"installer_url"_s, u"https://updates.example.test/k.exe"_s},
                  {u"sha256"_s, Digest}});
    auto service = makeService();
    syncWait(service->checkNow());
    ASSERT_TRUE(service->lastResult().has_value());
    EXPECT_TRUE(service->lastResult()->upToDate);
    EXPECT_FALSE(service->lastResult()->mandatory);
    EXPECT_FALSE(service->lastResult()->releaseNotes.has_value());
    EXPECT_FALSE(service->shouldPrompt());
}

// The version becomes part of the installer's file name, so only a plain version is taken.
TEST_F(UpdateServiceTest, RejectedAnswersLeaveThePreviousResult)
{
    auto service = makeService();
    syncWait(service->checkNow());
    ASSERT_TRUE(service->lastResult().has_value());
    // A copy to compare with after each refused answer; the comparison below also fails if the
    // result was emptied.
    const UpdateCheckResult good = *service->lastResult();

    // Complete and acceptable as it stands. Each case changes a single key of it, so a refusal can
    // be put down to that key.
    const QJsonObject valid{{u"version"_s, u"3.0.0"_s},
                            {u"installer_url"_s, u"https://updates.example.test/k.exe"_s},
                            {u"sha256"_s, Digest},
                            {u"up_to_date"_s, false}};
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value; // undefined: the key is left out
    };
    // Covers missing keys, wrong JSON types and malformed text. The non-hex digest is 63 letters
    // plus a g, 64 characters in all, so its length is right and the character alone must cause
    // the refusal. The 65-character version is one over the limit.
    const Case cases[] = {
        {"no sha256", "sha256", QJsonValue::Undefined},
        {"null version", "version", QJsonValue::Null},
        {"numeric version", "version", 3},
        {"path in the version", "version", u"../x"_s},
        {"backslash in the version", "version", u"..\\x"_s},
        {"empty version", "version", u""_s},
        {"version of 65 characters", "version", QString(65, u'1')},
        {"short digest", "sha256", u"abc123"_s},
        {"digest with a non-hex digit", "sha256", QString(QString(63, u'a') + u'g')},
        {"no installer address", "installer_url", QJsonValue::Undefined},
        {"mandatory as text", "mandatory", u"yes"_s},
        {"release notes as a number", "release_notes", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject answer = valid;
        if (c.value.isUndefined())
            answer.remove(QString::fromLatin1(c.key));
        else
            answer.insert(QString::fromLatin1(c.key), c.value);
        answerChecks(answer);
        // A new capture per case, so the count of one below means this answer was refused and
        // logged once.
        LogCapture log;
        syncWait(service->checkNow());
        EXPECT_EQ(service->lastResult(), good);
        EXPECT_EQ(log.matching(u"Update check skipped: "_s).size(), 1);
    }

    // Versions of every allowed character, up to 64 long, are taken.
    QJsonObject longest = valid;
    // The prefix has 9 characters and the zeros add 55, which makes exactly 64, the longest
    // version taken. It mixes a letter, digits, a dot, an underscore and a hyphen.
    longest.insert(u"version"_s, QString(u"v1.2_rc-3"_s + QString(55, u'0')));
    answerChecks(longest);
    syncWait(service->checkNow());
    EXPECT_EQ(service->lastResult()->version.size(), 64);
}

// A failing check leaves the result empty and writes one log line. The line carries the server's
// own message when the error body has one, and a fixed text otherwise.
TEST_F(UpdateServiceTest, AFailedCheckLogsTheCloudsMessage)
{
    auto service = makeService();
    cloud.route("GET", u"/updates/windows/check"_s,
                [](const Request &) { return Reply::error(503, u"Feed is resting"_s); });
    LogCapture log;
    syncWait(service->checkNow());
    EXPECT_FALSE(service->lastResult().has_value());
    EXPECT_EQ(log.matching(u"Update check skipped: Feed is resting"_s).size(), 1);

    // An empty JSON object holds no message, so the fixed text is expected. The same capture is
    // still running, but the two texts differ and each count stays at one.
    cloud.route("GET", u"/updates/windows/check"_s,
                [](const Request &) { return Reply::json(QJsonObject{}, 500); });
    syncWait(service->checkNow());
    EXPECT_EQ(log.matching(u"Update check skipped: Failed to check for updates"_s).size(), 1);
}

// Walks one service through a series of answers, because the dismissal is remembered between
// checks. The steps depend on their order: 2.0.0 must be dismissed before 2.0.1 can show that a
// dismissal covers one version and not the later one.
TEST_F(UpdateServiceTest, PromptsFollowDismissalsMandatoryAndNewerVersions)
{
    auto service = makeService();
    // Publishes an answer and checks at once, so the expectation after each call sees the new
    // result.
    auto answer = [&](const QString &version, bool mandatory, bool upToDate) {
        answerChecks({{u"version"_s, version},
                      {u"installer_url"_s, u"https://updates.example.test/k.exe"_s},
                      {u"sha256"_s, Digest},
                      {u"mandatory"_s, mandatory},
                      {u"up_to_date"_s, upToDate}});
        syncWait(service->checkNow());
    };
    EXPECT_FALSE(service->shouldPrompt()) << "no result yet";
    service->dismiss(); // without a result: nothing to remember
    answer(u"2.0.0"_s, false, false);
    EXPECT_TRUE(service->shouldPrompt());
    service->dismiss();
    EXPECT_FALSE(service->shouldPrompt()) << "the dismissed version";
    answer(u"2.0.1"_s, false, false);
    EXPECT_TRUE(service->shouldPrompt()) << "a newer version prompts again";
    // The same version as before, now mandatory, so the prompt that survives dismiss() comes from
    // the flag and not from a new version number.
    answer(u"2.0.1"_s, true, false);
    service->dismiss();
    EXPECT_TRUE(service->shouldPrompt()) << "a mandatory update is never put off";
    answer(u"2.0.1"_s, false, true);
    EXPECT_FALSE(service->shouldPrompt()) << "up to date";

    EXPECT_FALSE(service->isCleared());
    service->clear();
    EXPECT_TRUE(service->isCleared());
    // The cleared state lasts until the next answer is stored.
    answer(u"2.0.2"_s, false, false);
    EXPECT_FALSE(service->isCleared());
}

// With a launcher that does not install, a verified download ends back at idle, with the file kept
// and its path published. There is no launch, no exit and no post-update mark.
TEST_F(UpdateServiceTest, KeepsTheVerifiedInstallerWhereNothingInstalls)
{
    launcher->installing = false;
    auto service = makeService();
    int changes = 0;
    QObject::connect(service.get(), &UpdateService::changed, [&] { ++changes; });
    // Without a result there is no address or digest to work from, so the call returns without a
    // signal, an error or a request.
    syncWait(service->downloadAndInstall());
    EXPECT_EQ(changes, 0) << "nothing happens before a check has answered";
    EXPECT_EQ(feed.installerRequests(), 0);

    syncWait(service->checkNow());
    syncWait(service->downloadAndInstall());
    EXPECT_EQ(service->stage(), UpdateInstallStage::idle);
    EXPECT_FALSE(service->error().has_value());
    EXPECT_EQ(service->downloadedInstaller(), QDir::toNativeSeparators(installerPath()));
    // Hashes the file on disk, which shows that the whole installer was written and not just
    // reported as done.
    EXPECT_EQ(UpdateService::sha256Of(installerPath()), feed.sha256());
    EXPECT_TRUE(launcher->started.isEmpty());
    EXPECT_TRUE(exit->codes.isEmpty());
    EXPECT_EQ(marks, 0);
}

// Progress is a share of the announced length, so it can reach 1.0 when the server sends one.
// Without a length there is nothing to divide by and it stays at 0 while downloading, though the
// file still arrives whole.
TEST_F(UpdateServiceTest, ProgressFollowsTheLengthAndStaysAtZeroWithoutOne)
{
    launcher->installing = false;
    for (const bool length : {true, false}) {
        SCOPED_TRACE(length ? "with Content-Length" : "without Content-Length");
        feed.setSendLength(length);
        auto service = makeService();
        syncWait(service->checkNow());
        QList<std::pair<UpdateInstallStage, double>> seen;
        // Connected after the check, so the list holds the changes of the download alone. Stage
        // and progress are read together inside the signal, because the stage is idle again by the
        // time the call returns.
        QObject::connect(service.get(), &UpdateService::changed, [&] {
            seen.append({service->stage(), service->progress()});
        });
        syncWait(service->downloadAndInstall());
        ASSERT_EQ(service->stage(), UpdateInstallStage::idle);
        double highestWhileDownloading = 0;
        bool verified = false;
        for (const auto &[stage, progress] : std::as_const(seen)) {
            if (stage == UpdateInstallStage::downloading)
                highestWhileDownloading = std::max(highestWhileDownloading, progress);
            verified = verified || stage == UpdateInstallStage::verifying;
        }
        EXPECT_TRUE(verified);
        EXPECT_DOUBLE_EQ(highestWhileDownloading, length ? 1.0 : 0.0);
        EXPECT_EQ(UpdateService::sha256Of(installerPath()), feed.sha256());
    }
}

// Follows the full install path with real storage: mark, silent launch, exit with code 0. It then
// repeats the run with a launcher that refuses to start.
TEST_F(UpdateServiceTest, AnInstallingLauncherMarksStartsSilentlyAndExits)
{
    // The temporary folder and the fake keychain must be in place before HiveService::init() opens
    // the boxes. The resets drop state left by earlier tests in the process.
    TempDataFolder folder;
    FakeKeychain keychain;
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    syncWait(HiveService::init());

    // Built by hand because makeService() replaces markPostUpdate with a counter; left unset here,
    // the service writes its own mark to the box.
    UpdateService::Dependencies deps;
    deps.check = [this](QString version) { return repository.checkForUpdate(version); };
    deps.installedVersion = [] { return u"1.0.0"_s; };
    deps.launcher = launcher;
    deps.exit = exit;
    deps.downloadFolder = downloads.path(); // the mark goes to the real metadataBox
    UpdateService service(deps);
    syncWait(service.checkNow());
    // An announced digest in upper case matches the file's lower-case one.
    UpdateCheckResult upper = *service.lastResult();
    upper.sha256 = upper.sha256.toUpper();
    service.setLastResultForTest(upper);

    syncWait(service.downloadAndInstall());
    EXPECT_EQ(service.stage(), UpdateInstallStage::launching);
    ASSERT_EQ(launcher->started.size(), 1);
    EXPECT_EQ(launcher->started.first().first, installerPath());
    EXPECT_EQ(launcher->started.first().second, (QStringList{u"/SILENT"_s, u"/NORESTART"_s}));
    EXPECT_EQ(exit->codes, QList<int>{0});
    Store *metadata = HiveService::box(u"metadataBox"_s);
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->value(QString::fromLatin1(UpdateService::PendingPostUpdateRefreshKey)),
              QJsonValue(true));

    // A launch that fails keeps the mark and ends nothing.
    metadata->remove(QString::fromLatin1(UpdateService::PendingPostUpdateRefreshKey));
    launcher->starts = false;
    syncWait(service.downloadAndInstall());
    EXPECT_EQ(service.stage(), UpdateInstallStage::failed);
    EXPECT_TRUE(service.error().value_or(QString()).startsWith(u"Exception: "_s));
    // Still the single code from the first run, so the refused launch did not end the application.
    EXPECT_EQ(exit->codes, QList<int>{0});
    EXPECT_EQ(metadata->value(QString::fromLatin1(UpdateService::PendingPostUpdateRefreshKey)),
              QJsonValue(true));

    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
}

// When the file's digest is not the announced one, the file is deleted and the attempt fails
// before anything is marked, launched or ended.
TEST_F(UpdateServiceTest, AMismatchDeletesTheFileAndLaunchesNothing)
{
    auto service = makeService();
    syncWait(service->checkNow());
    // The real answer with another digest: the address still works and the download completes, so
    // the failure comes from the verification step.
    UpdateCheckResult wrong = *service->lastResult();
    wrong.sha256 = Digest;
    service->setLastResultForTest(wrong);

    syncWait(service->downloadAndInstall());
    EXPECT_EQ(service->stage(), UpdateInstallStage::failed);
    EXPECT_EQ(service->error(),
              u"Exception: Downloaded installer failed verification — please try again."_s);
    EXPECT_FALSE(QFile::exists(installerPath()));
    EXPECT_TRUE(launcher->started.isEmpty());
    EXPECT_TRUE(exit->codes.isEmpty());
    EXPECT_EQ(marks, 0);

    // A reset clears the error and keeps the progress; the next attempt starts at 0.
    service->resetInstallState();
    EXPECT_EQ(service->stage(), UpdateInstallStage::idle);
    EXPECT_FALSE(service->error().has_value());
    EXPECT_DOUBLE_EQ(service->progress(), 1.0);
    // Progress is left at 1.0 by the first attempt, so a downloading signal that reports 0.0 can
    // only come from the new attempt setting it back. The digest is still wrong and this attempt
    // fails too, which does not matter here.
    bool startedAtZero = false;
    QObject::connect(service.get(), &UpdateService::changed, [&] {
        if (service->stage() == UpdateInstallStage::downloading && !startedAtZero)
            startedAtZero = service->progress() == 0.0;
    });
    syncWait(service->downloadAndInstall());
    EXPECT_TRUE(startedAtZero);
}

// Checks the address rule directly, then shows that downloadAndInstall() applies it before any
// request goes out.
TEST_F(UpdateServiceTest, InstallersComeOnlyFromTheDownloadHost)
{
    auto service = makeService();
    struct Case
    {
        const char *url;
        bool allowed;
    };
    // A configured host needs https and must match as a whole, ignoring case, so a longer name
    // that merely begins with it is refused. Loopback addresses may use plain http on any port,
    // but not ftp. User information in the address is refused even on an allowed host, and so are
    // file and relative addresses.
    const Case cases[] = {
        {"https://updates.example.test/k.exe", true},
        {"https://UPDATES.example.test/releases/k.exe", true},
        {"http://127.0.0.1:8000/k.exe", true},
        {"http://localhost/k.exe", true},
        {"http://[::1]:9/k.exe", true},
        {"http://updates.example.test/k.exe", false},
        {"https://elsewhere.example.test/k.exe", false},
        {"https://updates.example.test.evil.test/k.exe", false},
        {"https://user@updates.example.test/k.exe", false},
        {"ftp://127.0.0.1/k.exe", false},
        {"file:///tmp/k.exe", false},
        {"/relative/k.exe", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(service->downloadAllowed(url), c.allowed);
        if (c.allowed)
            continue;
        // Set directly as the last result, so the refusal comes from the download step and not
        // from the check.
        UpdateCheckResult result{u"9.9.9"_s, url.toString(), feed.sha256(), {}, false, false};
        service->setLastResultForTest(result);
        syncWait(service->downloadAndInstall());
        EXPECT_EQ(service->stage(), UpdateInstallStage::failed);
        EXPECT_EQ(service->error(), u"Exception: Update download address not allowed"_s);
    }
    EXPECT_EQ(feed.installerRequests(), 0);
}

// The hosts come from the configuration, and the host the check itself asks is always one.
TEST_F(UpdateServiceTest, AllowedHostsComeFromConfigurationAndTheCheckRoot)
{
    struct Case
    {
        const char *configured; // nullptr: not set
        QStringList allowed;
        QStringList refused;
    };
    // The first list has a space after the comma and a host in capitals, so entries must be
    // trimmed and compared without case. It also replaces the built-in host, which is then
    // refused. The host taken from the check root is allowed in both cases.
    const Case cases[] = {
        {"mirror-a.example.test, MIRROR-B.example.test",
         {u"mirror-a.example.test"_s, u"mirror-b.example.test"_s, u"api.example.test"_s},
         {u"downloads.kavrel.app"_s, u"elsewhere.example.test"_s}},
        {nullptr,
         {u"downloads.kavrel.app"_s, u"api.example.test"_s},
         {u"mirror-a.example.test"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.configured ? c.configured : "not configured");
        if (c.configured)
            qputenv("KAVREL_UPDATE_DOWNLOAD_HOSTS", c.configured);
        else
            qunsetenv("KAVREL_UPDATE_DOWNLOAD_HOSTS");
        // The variable is already set here and stays set until the checks below are done. The host
        // list in the dependencies is left alone, since the variable is to supply it.
        UpdateService::Dependencies deps;
        deps.checkRoot = [] { return u"https://api.example.test/v1/"_s; };
        UpdateService service(deps);
        for (const QString &host : c.allowed)
            EXPECT_TRUE(service.downloadAllowed(QUrl(u"https://"_s + host + u"/k.exe"_s)))
                << host.toStdString();
        for (const QString &host : c.refused)
            EXPECT_FALSE(service.downloadAllowed(QUrl(u"https://"_s + host + u"/k.exe"_s)))
                << host.toStdString();
    }
    // The environment belongs to the process, so a value left behind would change the hosts of
    // later tests.
    qunsetenv("KAVREL_UPDATE_DOWNLOAD_HOSTS");
}

// The address rule holds for the target of a redirect as well as for the announced address. A
// refused redirect leaves no file behind.
TEST_F(UpdateServiceTest, RedirectsMustStayOnAllowedAddresses)
{
    launcher->installing = false;
    auto service = makeService();
    syncWait(service->checkNow());
    // The first address is on loopback and therefore allowed, so the refusals below are caused by
    // where the redirect leads.
    UpdateCheckResult moved = *service->lastResult();
    moved.installerUrl = u"http://127.0.0.1:%1/moved/k.exe"_s.arg(feed.hostPort());
    service->setLastResultForTest(moved);

    // One target has the right host without https, the other has https on another host; either
    // fault alone is enough to refuse it.
    for (const QString &away : {u"http://updates.example.test/k.exe"_s,
                                u"https://elsewhere.example.test/k.exe"_s}) {
        SCOPED_TRACE(away.toStdString());
        feed.setRedirect(away);
        syncWait(service->downloadAndInstall());
        EXPECT_EQ(service->stage(), UpdateInstallStage::failed);
        EXPECT_EQ(service->error(), u"Exception: Update download address not allowed"_s);
        EXPECT_FALSE(QFile::exists(installerPath()));
    }

    // The counterpart: a redirect to the feed's own installer is followed, and the file passes
    // verification.
    feed.setRedirect(feed.installerUrl(u"9.9.9"_s));
    syncWait(service->downloadAndInstall());
    EXPECT_EQ(service->stage(), UpdateInstallStage::idle);
    EXPECT_TRUE(service->downloadedInstaller().has_value());
}

TEST_F(UpdateServiceTest, ADownloadWithoutBytesForTheStallTimeFails)
{
    feed.setStallAfter(20000);
    // 300 ms instead of the usual 30 s, so the stall is reached quickly.
    auto service = makeService(300ms);
    syncWait(service->checkNow());
    syncWait(service->downloadAndInstall());
    EXPECT_EQ(service->stage(), UpdateInstallStage::failed);
    EXPECT_EQ(service->error(), u"Exception: Update download stalled — please try again."_s);
    EXPECT_FALSE(QFile::exists(installerPath()));
    EXPECT_TRUE(launcher->started.isEmpty());
}

TEST_F(UpdateServiceTest, AMissingInstallerFails)
{
    auto service = makeService();
    syncWait(service->checkNow());
    // Withdrawn after the check, so the service still holds the announced address and meets the
    // 404 during the download.
    feed.withdraw(); // the host no longer has it
    syncWait(service->downloadAndInstall());
    EXPECT_EQ(service->stage(), UpdateInstallStage::failed);
    EXPECT_EQ(service->error(), u"Exception: Update download failed (HTTP 404)"_s);
    EXPECT_FALSE(QFile::exists(installerPath()));
}

// Uses a check that answers at once without a server, so the count shows the timing of start()
// alone.
TEST_F(UpdateServiceTest, StartChecksAtOnceAndOnEveryTick)
{
    UpdateService::Dependencies deps;
    // Declared before the service, so it outlives it; the check writes to it by reference whenever
    // the timer fires.
    int checks = 0;
    deps.check = [&](QString) -> QCoro::Task<UpdateCheckResult> {
        ++checks;
        co_return UpdateCheckResult{u"2.0.0"_s, u"https://updates.example.test/k.exe"_s, Digest,
                                    {}, false, false};
    };
    deps.checkInterval = 20ms;
    UpdateService service(deps);
    service.start();
    // No event loop has run yet, so the first check must have been made inside start() itself.
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(service.isRunning());
    // Waiting runs the event loop, which the timer needs. Three checks are the immediate one plus
    // two ticks of 20 ms; the 5 s limit leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return checks >= 3; }, 5000));
}
