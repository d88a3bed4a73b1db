/*
 * Checks how SettingsService stores one settings record, publishes it, and shares parts of it with
 * the account and the other devices. A local change is written to the settings box and published
 * at once, and a queued step then sends the changed shared fields, in snake case to the cloud and
 * in camel case to the devices. Changes that come from outside are stored and published but not
 * sent back. In-memory fakes record what goes out, so a test lets the queue drain with settle()
 * before it looks at them. The last two tests go through the real PIN hash and sign-in storage
 * over a fake keychain.
 */
#include "features/settings/settings_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/sync_guard.h"
#include "core/utils/json_view.h"
#include "core/utils/sync_wait.h"
#include "features/settings/pin_hash_store.h"
#include "features/settings/user_settings_endpoint.h"
#include "support/fake_keychain.h"
#include "support/log_capture.h"
#include "support/temp_data_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the account's endpoint and keeps the calls in the order they arrive, so a test can
// check both how many requests a change caused and what each one held.
class RecordingCloud final : public UserSettingsEndpoint
{
public:
    struct Call
    {
        QString email;
        QJsonObject changes;
    };
    QList<Call> calls;
    bool fail = false;

    QCoro::Task<> updateUserSettings(QString email, QJsonObject changes) override
    {
        // Recorded before the failure check, so a refused request still counts as a call.
        calls.append({email, changes});
        if (fail)
            throw AppException(u"Failed to update user settings"_s);
        // This statement makes the body a coroutine. An exception thrown above is therefore held
        // in the task and rethrown where the task is awaited, as with a real failed request.
        co_return;
    }
    // Whether the sign-in state reports a session (false from a sign-in until it completes).
    bool session = true;
    QCoro::Task<bool> hasSession() override { co_return session; }
};

// Keeps each broadcast as a separate object, oldest first, so tests can tell one combined
// broadcast from several small ones.
class RecordingBroadcaster final : public DeviceSyncBroadcaster
{
public:
    QList<QJsonObject> snapshots;
    void broadcastSettingsUpdate(const QJsonObject &data) override { snapshots.append(data); }
};

// PIN hashes in memory. `readDelays` lets successive reads finish out of order.
class FakePinHashStore final : public PinHashStore
{
public:
    // Each kind starts with no hash and no failure, which means "not set" and goes out as an empty
    // text. A failed read is the other state, {nullopt, true}, and is left out of what is sent.
    std::map<PinKind, PinHashRead> entries{
        {PinKind::owner, {}}, {PinKind::manager, {}}, {PinKind::employee, {}}};
    // One delay is used up per read, from the front. When the list is empty a read answers without
    // waiting.
    QList<std::chrono::milliseconds> readDelays;

    QCoro::Task<PinHashRead> read(PinKind kind) override
    {
        // The delay is taken before the wait, so overlapping reads get different ones: with 40ms
        // then 0ms, the second read finishes first. The entry is looked up after the wait and
        // reflects any save made meanwhile.
        if (!readDelays.isEmpty())
            co_await QCoro::sleepFor(readDelays.takeFirst());
        PinHashRead answer = entries[kind]; // co_return would move an lvalue out of the map
        co_return answer;
    }
    QCoro::Task<> save(PinKind kind, QString hash) override
    {
        // Saving also drops an earlier failure mark, so the next read succeeds.
        entries[kind] = {hash, false};
        co_return;
    }
    QCoro::Task<> clear(PinKind kind) override
    {
        entries[kind] = {};
        co_return;
    }
};

// Reads the record straight from the box, past the service, so a test can compare what is on disk
// with what the service holds in memory. A missing record comes back as an empty object.
QJsonObject storedMap(const QString &key = u"app_settings"_s)
{
    return HiveService::requireBox(u"settingsBox"_s).value(key).toObject();
}

// Gives each test a loaded service over an empty data folder. The service holds plain pointers to
// the fakes, which are declared before it and so are destroyed after it.
class SettingsServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The boxes are static state shared by the whole process, so they are reset before and
        // after each test to keep one test's records out of the next.
        HiveService::resetForTesting();
        service = std::make_unique<SettingsService>(&cloud, &devices, &pins);
        syncWait(service->loadSettings());
        // Connected after the load, so `published` counts the changes a test makes and nothing
        // from the start-up.
        QObject::connect(service.get(), &SettingsService::settingsChanged,
                         [this](const AppSettings &s) { published.append(s); });
    }
    void TearDown() override
    {
        // The service goes before the boxes it writes to are reset.
        service.reset();
        HiveService::resetForTesting();
    }

    // Waits for the queued sync steps (PIN reads that wait) to run to their end.
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !service->isSending(); }, 10000)); }

    AppSettings current() const { return service->getSettings(); }

    // Declared first, so the folder exists before the other members are built and is removed after
    // they are gone.
    TempDataFolder folder;
    FakeKeychain keychain{false}; // a headless machine: the stores' key comes from the key file
    RecordingCloud cloud;
    RecordingBroadcaster devices;
    FakePinHashStore pins;
    std::unique_ptr<SettingsService> service;
    QList<AppSettings> published;
};

} // namespace

// --- load ---------------------------------------------------------------------------------------

TEST_F(SettingsServiceTest, FirstStartWritesDefaultsAndASecondStartReadsThem)
{
    // The flag tells what the load found, not what the box holds now: it stays false although the
    // load has just written the defaults, as the check of the stored map shows.
    EXPECT_FALSE(service->hasStoredSettings());
    EXPECT_EQ(current(), AppSettings());
    EXPECT_EQ(storedMap(), AppSettings().toMap());

    AppSettings changed = current();
    changed.businessName = u"Spice Route"_s;
    service->saveSettings(changed);

    // A second service over the same box plays the part of a restarted program.
    SettingsService second(&cloud, &devices, &pins);
    syncWait(second.loadSettings());
    EXPECT_TRUE(second.hasStoredSettings());
    EXPECT_EQ(second.getSettings().businessName, u"Spice Route"_s);
}

TEST_F(SettingsServiceTest, UnreadableStoredRecordIsKeptAsideBeforeDefaults)
{
    struct Case
    {
        const char *name;
        QByteArray stored;
    };
    // Each text is valid JSON of the wrong shape. One bad field is enough to refuse the whole
    // record: in the first case the business name is readable, yet the service falls back to full
    // defaults.
    const Case cases[] = {
        {"a flag holding text",
         R"({"businessName":"Spice Route","gstin":"29ABCDE1234F1Z5","gstEnabled":"yes"})"},
        {"staff names holding a number", R"({"cashiers":["Asha",7],"businessStartHour":6})"},
        {"not a map", R"("settings")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Store &box = HiveService::requireBox(u"settingsBox"_s);
        // Removes the copy left by the previous case, so the one found below must come from this
        // load.
        box.remove(u"app_settings_unreadable"_s);
        box.put(u"app_settings"_s, c.stored);

        SettingsService reloaded(&cloud, &devices, &pins);
        // Capturing starts just before the load, so the count of one covers this case's load
        // alone.
        LogCapture log;
        syncWait(reloaded.loadSettings());

        EXPECT_EQ(log.matching(u"Stored settings unreadable"_s).size(), 1);
        EXPECT_FALSE(reloaded.hasStoredSettings());
        EXPECT_EQ(reloaded.getSettings(), AppSettings());
        EXPECT_EQ(storedMap(), AppSettings().toMap());
        // The unreadable record survives, byte for byte as JSON.
        ASSERT_TRUE(box.get(u"app_settings_unreadable"_s).has_value());
        EXPECT_EQ(QJsonDocument::fromJson(*box.get(u"app_settings_unreadable"_s)),
                  QJsonDocument::fromJson(c.stored));
    }
}

// --- changes and what they send -----------------------------------------------------------------

TEST_F(SettingsServiceTest, LocalFieldChangeIsStoredButNotSent)
{
    // A transform receives a copy of the current record and returns the new one. Two fields
    // changed in one transform make a single save and a single publication.
    service->updateSettings([](AppSettings s) {
        s.businessName = u"Spice Route"_s;
        s.address = u"12 MG Road"_s;
        return s;
    });
    settle();
    EXPECT_EQ(current().businessName, u"Spice Route"_s);
    EXPECT_EQ(storedMap().value("businessName"_L1).toString(), u"Spice Route"_s);
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.first().address, u"12 MG Road"_s);
    EXPECT_TRUE(cloud.calls.isEmpty());
    EXPECT_TRUE(devices.snapshots.isEmpty());
}

// A till that joined with defaults and changes one shared field must not send its GST switch
// over the account's: the other devices receive the changed fields only, without the PIN hashes.
TEST_F(SettingsServiceTest, SharedFieldChangeSendsOnlyTheChangedFields)
{
    // A hash is set so that its absence from the broadcast below means something.
    pins.entries[PinKind::owner] = {u"ownerhash"_s, false};
    service->updateSettings([](AppSettings s) {
        // The address is used to route the cloud call and is not listed among its changes. The
        // call already carries the value set in this same transform.
        s.email = u"owner@example.in"_s;
        s.businessName = u"Spice Route"_s; // local: never sent
        s.hotelModuleEnabled = true;
        s.businessStartHour = 6;
        return s;
    });
    settle();

    ASSERT_EQ(cloud.calls.size(), 1);
    EXPECT_EQ(cloud.calls[0].email, u"owner@example.in"_s);
    EXPECT_EQ(cloud.calls[0].changes,
              QJsonObject({{"hotel_module_enabled", true}, {"business_start_hour", 6}}));

    ASSERT_EQ(devices.snapshots.size(), 1);
    EXPECT_EQ(devices.snapshots[0],
              QJsonObject({{"hotelModuleEnabled", true}, {"businessStartHour", 6}}));

    // The other till takes exactly those: its GST stays on.
    SettingsService other(&cloud, &devices, &pins);
    // This service was never loaded and starts from defaults. The GSTIN has to be set along with
    // the switch, because GST does not stay on without one.
    other.updateSettings([](AppSettings s) {
        s.gstin = u"27ABCDE1234F1Z5"_s;
        s.gstEnabled = true;
        s.gstRate = 5.0;
        return s;
    });
    // Both services share one fake, but broadcasts are appended, so the first entry is still the
    // one sent by the first till.
    syncWait(other.applySharedSettingsFromApi(devices.snapshots[0]));
    EXPECT_TRUE(other.getSettings().gstEnabled);
    EXPECT_EQ(other.getSettings().gstRate, 5.0);
    EXPECT_TRUE(other.getSettings().hotelModuleEnabled);
    EXPECT_EQ(other.getSettings().businessStartHour, 6);
}

// B chose Dark and A turned dark: the theme and every other choice of one device's screen,
// printer or window stay on the device, neither sent nor taken.
TEST_F(SettingsServiceTest, ADevicesOwnChoicesNeitherLeaveNorArrive)
{
    PrinterConfig printer;
    printer.value = u"192.168.1.50"_s;
    // Used twice: to make the local change, and further down to build the record the merge is
    // expected to give.
    const auto ownChoices = [&](AppSettings s) {
        s.themeMode = AppThemeMode::dark;
        s.qrOrderingPort = 9000;
        s.logoPath = u"/home/till/logo.png"_s;
        s.printer = printer;
        s.is80mm = false;
        s.selectedCashier = u"Ravi"_s;
        s.allTimeProductSales = {{u"Dosa"_s, 120.0}};
        return s;
    };
    service->updateSettings([&](AppSettings s) {
        s.email = u"owner@example.in"_s;
        return ownChoices(s);
    });
    settle();
    EXPECT_TRUE(cloud.calls.isEmpty());
    EXPECT_TRUE(devices.snapshots.isEmpty());

    // What another till or the account sends under those names changes nothing here.
    syncWait(service->applySharedSettingsFromApi(QJsonObject{{"themeMode", 1},
                                                             {"qrOrderingPort", 8420},
                                                             {"gstin", "27ABCDE1234F1Z5"},
                                                             {"gstEnabled", true},
                                                             {"gstRate", 5.0}}));
    // The port received was 8420, so still finding 9000 shows that the key was passed over, not
    // that the values happened to agree.
    EXPECT_EQ(current().themeMode, AppThemeMode::dark);
    EXPECT_EQ(current().qrOrderingPort, 9000);
    EXPECT_TRUE(current().gstEnabled) << "the shared field next to them is taken";

    // The account's record, read at sign-in, keeps them too.
    const AppSettings account = AppSettings::fromApiResponse(
        JsonDocument::fromObject(QJsonObject{{"themeMode", 1}, {"businessName", "Dosa Point"}})
            .root());
    // The first argument supplies the shared and business fields and the second the device's own:
    // the name comes out as Dosa Point from the account, the theme as dark from the till.
    const AppSettings merged = SettingsService::withDeviceFields(account, current());
    // Comparing whole records also shows that nothing else leaks in from the device, such as its
    // local email.
    EXPECT_EQ(merged, ownChoices(account));
    EXPECT_EQ(merged.businessName, u"Dosa Point"_s);
}

// What the account lacks after a sign-in (a sign-up's GST, stored before any session) is sent to
// it; defaults are never sent, so a new till's defaults never reach the account.
TEST_F(SettingsServiceTest, FieldsTheAccountLacksAreSentWhenThisDeviceHoldsItsOwn)
{
    SignupDetails signup;
    signup.ownerName = u"Asha"_s;
    signup.email = u"owner@example.in"_s;
    signup.gstin = u"29ABCDE1234F1Z5"_s;
    service->saveFromSignup(signup);
    settle();
    // The sign-up may already have sent its fields, so the records are emptied to leave just the
    // next call's traffic.
    cloud.calls.clear();
    devices.snapshots.clear();

    // What counts is whether the account has the key, not whether the values agree. The account's
    // rate of 12 differs from the sign-up's 5, yet the rate is not sent; the missing GSTIN and GST
    // switch are.
    service->sendSharedFieldsTheAccountLacks(QJsonObject{{"gstRate", 12}, {"email", "x"}});
    settle();
    ASSERT_EQ(cloud.calls.size(), 1);
    EXPECT_EQ(cloud.calls[0].changes,
              QJsonObject({{"gstin", "29ABCDE1234F1Z5"}, {"gst_enabled", true}}));
    ASSERT_EQ(devices.snapshots.size(), 1);
    EXPECT_EQ(devices.snapshots[0],
              QJsonObject({{"gstin", "29ABCDE1234F1Z5"}, {"gstEnabled", true}}));

    cloud.calls.clear();
    // The account lacks everything here, but this service holds nothing except defaults, so there
    // is nothing of its own to offer.
    SettingsService fresh(&cloud, &devices, &pins);
    fresh.sendSharedFieldsTheAccountLacks(QJsonObject{});
    settle();
    EXPECT_TRUE(cloud.calls.isEmpty());
}

// The sign-up's GST never reached the account: sign-up ends signed out, and the first sign-in
// read the account's details before it reported a session, so the fields it lacked were dropped.
TEST_F(SettingsServiceTest, ASignUpsGstReachesTheAccountAtTheFirstSignIn)
{
    // With no session, the sign-up's fields are stored locally and no request is made.
    cloud.session = false;
    SignupDetails signup;
    signup.email = u"owner@example.in"_s;
    signup.gstin = u"29ABCDE1234F1Z5"_s;
    service->saveFromSignup(signup);
    settle();
    EXPECT_TRUE(cloud.calls.isEmpty()) << "signed out: nobody to send to";

    // The sign-in has read the details with its session but does not report it yet.
    service->sendSharedFieldsTheAccountLacks(QJsonObject{{"email", "owner@example.in"}});
    settle();
    // The request goes out although hasSession() would still answer false, because the caller has
    // just read the account's details and so knows there is a session.
    ASSERT_EQ(cloud.calls.size(), 1);
    EXPECT_EQ(cloud.calls[0].email, u"owner@example.in"_s);
    // Three fields go out where the test before had two, because this account has no rate either.
    EXPECT_EQ(
        cloud.calls[0].changes,
        QJsonObject({{"gstin", "29ABCDE1234F1Z5"}, {"gst_enabled", true}, {"gst_rate", 5.0}}));
}

TEST_F(SettingsServiceTest, ChangedFieldsTakeTheirCloudForm)
{
    // Gives the cases something to change: a second role to replace and a threshold to clear.
    service->updateSettings([](AppSettings s) {
        s.cashiers = {u"Asha"_s, u"Ravi"_s};
        s.cashierRoles = {{u"Asha"_s, StaffRole::manager}, {u"Ravi"_s, StaffRole::cashier}};
        s.discountPinThresholdPercent = 15.0;
        return s;
    });
    settle();
    cloud.calls.clear();
    devices.snapshots.clear();

    // The cloud's changes are compared as a whole, while one key is picked out of the broadcast to
    // check its spelling and form there.
    struct Case
    {
        const char *name;
        SettingsService::Transform change;
        QJsonObject cloudChanges;
        const char *snapshotKey;
        QJsonValue snapshotValue;
    };
    // The cases run in order on one service and build on each other. The last one returns the
    // record as the others left it, so it must cause no traffic.
    const Case cases[] = {
        {"a role, by name",
         [](AppSettings s) {
             // Inserting replaces Ravi's cashier role. The map is sent whole, so Asha's unchanged
             // role travels with it.
             s.cashierRoles.insert(u"Ravi"_s, StaffRole::waiter);
             return s;
         },
         {{"cashier_roles", QJsonObject{{"Asha", "manager"}, {"Ravi", "waiter"}}}},
         "cashierRoles",
         QJsonObject{{"Asha", "manager"}, {"Ravi", "waiter"}}},
        {"tab permissions",
         [](AppSettings s) {
             s.staffPermissions.insert(u"Ravi"_s, {1, 7});
             return s;
         },
         {{"staff_permissions", QJsonObject{{"Ravi", QJsonArray{1, 7}}}}},
         "staffPermissions",
         QJsonObject{{"Ravi", QJsonArray{1, 7}}}},
        {"a GST rate set, a threshold cleared",
         [](AppSettings s) {
             s.gstRate = 18.0;
             // A cleared value is sent as null. Leaving the key out would mean "not changed", and
             // the account would keep 15.
             s.discountPinThresholdPercent.reset();
             return s;
         },
         {{"gst_rate", 18.0}, {"discount_pin_threshold_percent", QJsonValue::Null}},
         "discountPinThresholdPercent",
         QJsonValue::Null},
        {"channel by name, float and start hour",
         [](AppSettings s) {
             s.notifyChannel = NotificationChannel::whatsapp;
             s.defaultOpeningFloat = 2500.5;
             s.businessStartHour = 4;
             return s;
         },
         {{"notify_channel", "whatsapp"},
          {"default_opening_float", 2500.5},
          {"business_start_hour", 4}},
         "notifyChannel",
         "whatsapp"},
        {"same values again", [](AppSettings s) { return s; }, {}, nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cloud.calls.clear();
        devices.snapshots.clear();
        service->updateSettings(c.change);
        settle();
        // No expected changes means no request at all, not a request with an empty object.
        if (c.cloudChanges.isEmpty()) {
            EXPECT_TRUE(cloud.calls.isEmpty());
            EXPECT_TRUE(devices.snapshots.isEmpty());
            continue;
        }
        ASSERT_EQ(cloud.calls.size(), 1);
        EXPECT_EQ(cloud.calls[0].changes, c.cloudChanges);
        ASSERT_EQ(devices.snapshots.size(), 1);
        EXPECT_EQ(devices.snapshots[0].value(QLatin1StringView(c.snapshotKey)), c.snapshotValue);
    }
}

TEST_F(SettingsServiceTest, NothingIsSentForAChangeAppliedAsRemote)
{
    // The guard covers this block alone and has ended by the time settle() runs. The service must
    // therefore decide while the change is being made that it is remote; a decision left to the
    // queued step would come too late and send it.
    SyncGuard::runAsRemote([&] {
        service->updateSettings([](AppSettings s) {
            s.hotelModuleEnabled = true;
            return s;
        });
        service->syncPinHashes();
    });
    settle();
    EXPECT_TRUE(current().hotelModuleEnabled);
    EXPECT_TRUE(storedMap().value("hotelModuleEnabled"_L1).toBool());
    EXPECT_EQ(published.size(), 1);
    EXPECT_TRUE(cloud.calls.isEmpty());
    EXPECT_TRUE(devices.snapshots.isEmpty());
}

TEST_F(SettingsServiceTest, CloudFailureIsLoggedAndTheChangeStands)
{
    cloud.fail = true;
    LogCapture log;
    service->updateSettings([](AppSettings s) {
        s.upiVpaId = u"spiceroute@upi"_s;
        return s;
    });
    settle();
    EXPECT_EQ(cloud.calls.size(), 1);
    // The log line joins the service's own prefix to the text of the exception the endpoint threw.
    EXPECT_EQ(log.matching(u"Shared settings sync failed: Failed to update user settings"_s).size(),
              1);
    EXPECT_EQ(devices.snapshots.size(), 1); // the broadcast does not depend on the cloud
    EXPECT_EQ(current().upiVpaId, u"spiceroute@upi"_s);
}

TEST_F(SettingsServiceTest, FailedStoreWriteKeepsTheOldRecordAndSendsNothing)
{
    // A closed box makes the write fail, and updateSettings passes the failure to its caller as an
    // exception.
    HiveService::requireBox(u"settingsBox"_s).close();
    EXPECT_THROW(service->updateSettings([](AppSettings s) {
        s.gstEnabled = true;
        return s;
    }),
                 AppException);
    settle();
    EXPECT_FALSE(current().gstEnabled);
    // Publishing and sending come after a successful write, so a failed one leaves listeners,
    // account and devices untouched.
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(cloud.calls.isEmpty());
    EXPECT_TRUE(devices.snapshots.isEmpty());
}

// --- serialised changes
// ---------------------------------------------------------------------------

// A change made by a listener while another change is being published used to be computed from
// the record of the moment and could be overwritten by the first save finishing later.
TEST_F(SettingsServiceTest, ChangeFromAListenerSeesTheChangeBeforeIt)
{
    // GST needs a GSTIN; it came from elsewhere, so it is not sent from here.
    SyncGuard::runAsRemote([&] {
        service->updateSettings([](AppSettings s) {
            s.gstin = u"27ABCDE1234F1Z5"_s;
            return s;
        });
    });
    published.clear();
    bool reacted = false;
    QObject::connect(service.get(), &SettingsService::settingsChanged, [&](const AppSettings &s) {
        // The listener's own update publishes again with GST still on. Without the flag, each
        // publication would start another update and the chain would not end.
        if (reacted || !s.gstEnabled)
            return;
        reacted = true;
        service->updateSettings([](AppSettings next) {
            next.gstRate = 5.0;
            return next;
        });
    });
    service->updateSettings([](AppSettings s) {
        s.gstEnabled = true;
        return s;
    });
    settle();

    EXPECT_TRUE(current().gstEnabled);
    EXPECT_EQ(current().gstRate, 5.0);
    EXPECT_TRUE(storedMap().value("gstEnabled"_L1).toBool());
    EXPECT_EQ(storedMap().value("gstRate"_L1).toDouble(), 5.0);
    // The first entry is the switch alone, and the second holds the switch and the rate together.
    ASSERT_EQ(published.size(), 2);
    EXPECT_TRUE(published[1].gstEnabled); // the second change was made on top of the first
    ASSERT_EQ(cloud.calls.size(), 2);
    // Each request is the difference from the record just before it, so the second carries the
    // rate and does not repeat the switch.
    EXPECT_EQ(cloud.calls[0].changes, QJsonObject({{"gst_enabled", true}}));
    EXPECT_EQ(cloud.calls[1].changes, QJsonObject({{"gst_rate", 5.0}}));
    ASSERT_EQ(devices.snapshots.size(), 2);
    EXPECT_EQ(devices.snapshots.last().value("gstRate"_L1).toDouble(), 5.0);
}

TEST_F(SettingsServiceTest, QuickChangesAndARemoteApplyInBetweenAllLand)
{
    // The first snapshot's PIN reads finish after the later ones: the broadcasts must still
    // leave the other devices with the newest record.
    pins.readDelays = {40ms, 0ms, 0ms, 0ms, 0ms, 0ms};
    service->updateSettings([](AppSettings s) {
        s.serviceChargePercent = 5.0;
        return s;
    });
    // There is no settle() between the three changes, so this one arrives while the first may
    // still be sending. The business name in it is not a shared field and is dropped.
    syncWait(service->applySharedSettingsFromApi(
        QJsonObject{{"hotelModuleEnabled", true}, {"businessName", "Elsewhere"}}));
    service->updateSettings([](AppSettings s) {
        s.upiVpaId = u"spiceroute@upi"_s;
        return s;
    });
    settle();

    const AppSettings now = current();
    EXPECT_EQ(now.serviceChargePercent, 5.0);
    EXPECT_TRUE(now.hotelModuleEnabled);
    EXPECT_EQ(now.upiVpaId, u"spiceroute@upi"_s);
    EXPECT_EQ(now.businessName, AppSettings().businessName);
    // Reading the stored map back into a record checks that disk and memory agree after the
    // interleaving.
    EXPECT_EQ(AppSettings::fromMap(JsonDocument::fromObject(storedMap()).root()), now);

    ASSERT_EQ(cloud.calls.size(), 2); // the remote apply is not sent back
    EXPECT_EQ(cloud.calls[0].changes, QJsonObject({{"service_charge_percent", 5.0}}));
    EXPECT_EQ(cloud.calls[1].changes, QJsonObject({{"upi_vpa_id", "spiceroute@upi"}}));
    ASSERT_EQ(devices.snapshots.size(), 2);
    // The broadcasts leave in the order the changes were made, each with its own field, so a
    // device that applies them in turn ends up with both.
    EXPECT_EQ(devices.snapshots[0], QJsonObject({{"serviceChargePercent", 5.0}}));
    EXPECT_EQ(devices.snapshots[1], QJsonObject({{"upiVpaId", "spiceroute@upi"}}));
}

// --- PIN hashes
// -----------------------------------------------------------------------------------

TEST_F(SettingsServiceTest, UnreadablePinHashIsLeftOutAndAClearedOneGoesOutEmpty)
{
    // The cloud call needs an address to go to; without one the hashes are broadcast to the
    // devices and nothing more.
    service->updateSettings([](AppSettings s) {
        s.email = u"owner@example.in"_s;
        return s;
    });
    pins.entries[PinKind::owner] = {u"ownerhash"_s, false};
    pins.entries[PinKind::manager] = {};                    // cleared on this device
    pins.entries[PinKind::employee] = {std::nullopt, true}; // credential store failed
    service->syncPinHashes();
    settle();

    ASSERT_EQ(cloud.calls.size(), 1);
    EXPECT_EQ(cloud.calls[0].email, u"owner@example.in"_s);
    // A cleared hash and an unreadable one must look different to the receiver: an empty text
    // deletes its hash, while a missing key leaves it alone. Sending "" after a failed read would
    // wipe a PIN that still exists.
    EXPECT_EQ(cloud.calls[0].changes,
              QJsonObject({{"owner_pin_hash", "ownerhash"}, {"manager_pin_hash", ""}}));
    ASSERT_EQ(devices.snapshots.size(), 1);
    const QJsonObject &snapshot = devices.snapshots[0];
    EXPECT_EQ(snapshot.value("ownerPinHash"_L1).toString(), u"ownerhash"_s);
    // Compared as a JSON value because toString() also gives an empty text for a missing key and
    // could not tell the two apart.
    EXPECT_EQ(snapshot.value("managerPinHash"_L1), QJsonValue(u""_s));
    EXPECT_FALSE(snapshot.contains("employeePinHash"_L1));
    EXPECT_EQ(snapshot.size(), 2); // the hashes alone
}

TEST_F(SettingsServiceTest, PinHashSyncWithoutEmailOnlyBroadcasts)
{
    service->syncPinHashes();
    settle();
    EXPECT_TRUE(cloud.calls.isEmpty());
    ASSERT_EQ(devices.snapshots.size(), 1);
    // No PIN is set in this test, so each of the three kinds goes out as an empty text.
    EXPECT_EQ(devices.snapshots[0].size(), 3);
    for (const char *key : {"ownerPinHash", "managerPinHash", "employeePinHash"})
        EXPECT_EQ(devices.snapshots[0].value(QLatin1StringView(key)), QJsonValue(u""_s)) << key;
}

// --- applying shared settings
// ---------------------------------------------------------------------

TEST_F(SettingsServiceTest, ApplyMergesOnlyTheKeysItCarries)
{
    // Two hashes are set but the data applied below names just the owner's, which shows that a
    // kind that is not named is left alone.
    pins.entries[PinKind::owner] = {u"oldowner"_s, false};
    pins.entries[PinKind::manager] = {u"oldmanager"_s, false};
    service->updateSettings([](AppSettings s) {
        s.businessName = u"Spice Route"_s;
        s.restaurantId = u"R-1"_s;
        s.gstRate = 12.0;
        s.selectedCashier = u"Asha"_s;
        return s;
    });
    settle();
    // The rate is a shared field, so the set-up itself may have been sent. Emptying the lists lets
    // the checks below prove that applying sends nothing.
    cloud.calls.clear();
    devices.snapshots.clear();

    // One key for each rule: a plain value is taken, an empty PIN hash clears the PIN, an empty id
    // and a null rate are ignored, and a field that is not shared is skipped.
    syncWait(service->applySharedSettingsFromApi(QJsonObject{
        {"hotelModuleEnabled", true},
        {"ownerPinHash", ""},
        {"restaurantId", ""},
        {"gstRate", QJsonValue::Null},
        {"businessName", "Other Place"},
    }));
    settle();

    const AppSettings now = current();
    EXPECT_TRUE(now.hotelModuleEnabled);
    EXPECT_EQ(now.businessName, u"Spice Route"_s); // not shared
    EXPECT_EQ(now.restaurantId, u"R-1"_s);         // an empty id keeps the local one
    EXPECT_EQ(now.gstRate, 12.0);                  // an empty rate keeps the local one
    EXPECT_EQ(now.selectedCashier, u"Asha"_s);
    EXPECT_FALSE(pins.entries[PinKind::owner].hash.has_value());
    EXPECT_EQ(pins.entries[PinKind::manager].hash, u"oldmanager"_s);
    EXPECT_TRUE(storedMap().value("hotelModuleEnabled"_L1).toBool());
    // If applied settings were sent on, two devices could pass the same change back and forth.
    EXPECT_TRUE(cloud.calls.isEmpty());
    EXPECT_TRUE(devices.snapshots.isEmpty());
    // The mark has to be lifted when the apply ends, or the next change made on this device would
    // be taken for a remote one and not sent.
    EXPECT_FALSE(SyncGuard::isApplyingRemote());
}

TEST_F(SettingsServiceTest, ApplyTakesTheRemoteIdAndPinHashes)
{
    // Roles arrive by name and are turned back into the enum, so "kitchenStaff" must be understood
    // as one of its values.
    syncWait(service->applySharedSettingsFromApi(QJsonObject{
        {"restaurantId", "R-9"},
        {"cashiers", QJsonArray{"Asha"}},
        {"cashierRoles", QJsonObject{{"Asha", "kitchenStaff"}}},
        {"managerPinHash", "newmanager"},
    }));
    EXPECT_EQ(current().restaurantId, u"R-9"_s);
    EXPECT_EQ(current().cashiers, QStringList{u"Asha"_s});
    EXPECT_EQ(current().roleFor(u"Asha"_s), StaffRole::kitchenStaff);
    EXPECT_EQ(pins.entries[PinKind::manager].hash, u"newmanager"_s);
}

TEST_F(SettingsServiceTest, ApplyRejectsUnreadableInput)
{
    // A text where a flag belongs is refused before anything is written, so no part of the data is
    // applied.
    EXPECT_THROW(
        syncWait(service->applySharedSettingsFromApi(QJsonObject{{"hotelModuleEnabled", "yes"}})),
        AppException);
    EXPECT_TRUE(published.isEmpty()); // nothing saved

    // The settings are saved first and the PIN hashes after them, so an exception from this call
    // does not mean that nothing changed.
    EXPECT_THROW(syncWait(service->applySharedSettingsFromApi(
                     QJsonObject{{"hotelModuleEnabled", true}, {"ownerPinHash", 42}})),
                 AppException);
    EXPECT_TRUE(current().hotelModuleEnabled); // saved before the PIN hash was refused
}

// --- the smaller operations
// -----------------------------------------------------------------------

TEST_F(SettingsServiceTest, EnsureStaffExistsIgnoresCaseAndBlanks)
{
    // Names are trimmed and compared without regard to case, and the first spelling is the one
    // kept. Of the three calls, the second finds Asha and the third has no name left after
    // trimming, so one save is made.
    service->ensureStaffExists(u"  Asha "_s);
    service->ensureStaffExists(u"asha"_s);
    service->ensureStaffExists(u"   "_s);
    EXPECT_EQ(current().cashiers, QStringList{u"Asha"_s});
    EXPECT_EQ(current().roleFor(u"Asha"_s), StaffRole::waiter);
    EXPECT_EQ(published.size(), 1); // a known name saves nothing
}

TEST_F(SettingsServiceTest, SignupSetsGstFromTheGstin)
{
    // The values are matched to the fields by position, so a field added in the middle of
    // SignupDetails would shift those after it.
    SignupDetails withGstin{u"Meera"_s, u"meera@example.in"_s, u"Spice Route"_s,
                            u""_s,      u"12 MG Road"_s,       u"+919876543210"_s,
                            u""_s,      u"29ABCDE1234F1Z5"_s,  u"FSSAI-1"_s};
    service->saveFromSignup(withGstin);
    EXPECT_TRUE(current().gstEnabled);
    EXPECT_EQ(current().gstRate, 5.0);
    EXPECT_EQ(current().fssaiNumber, u"FSSAI-1"_s);

    SignupDetails withoutGstin = withGstin;
    withoutGstin.gstin.clear();
    // A second sign-up without a GSTIN switches off the GST the first one had switched on, and
    // leaves the rate at 5.
    service->saveFromSignup(withoutGstin);
    EXPECT_FALSE(current().gstEnabled);
    EXPECT_EQ(current().gstRate, 5.0);
}

TEST_F(SettingsServiceTest, ProfileEditTakesOnlyItsKeys)
{
    service->updateSettings([](AppSettings s) {
        s.ownerName = u"Meera"_s;
        s.businessName = u"Spice Route"_s;
        s.restaurantTagline = u"Since 1998"_s;
        s.gstin = u"29ABCDE1234F1Z5"_s;
        s.gstEnabled = true;
        return s;
    });
    const AppSettings before = current();

    struct Case
    {
        const char *name;
        QJsonObject map;
        // Expectations are written as an edit of the starting record, so a field that changes
        // without being named here fails the comparison.
        std::function<AppSettings(AppSettings)> expected; // applied to `before`
    };
    // The edit uses the account's key names, so "restaurant_name" lands in businessName and
    // "phone_number" in phone. Keys that are not part of a profile, such as the theme in the first
    // case, are ignored.
    const Case cases[] = {
        {"a changed-fields map saves an unchanged copy",
         {{"theme_mode", 2}, {"owner_pin_hash", "x"}},
         [](AppSettings s) { return s; }},
        {"present texts replace their fields",
         {{"owner_name", "Arjun"},
          {"restaurant_name", "Dosa Corner"},
          {"tagline", ""},
          {"address", "4 Park St"},
          {"phone_number", "+919800000000"},
          {"helpline_number", "1800"}},
         [](AppSettings s) {
             s.ownerName = u"Arjun"_s;
             s.businessName = u"Dosa Corner"_s;
             // An empty text is a real value for the tagline and empties it, whereas the nulls in
             // the next case leave their fields as they are.
             s.restaurantTagline = u""_s;
             s.address = u"4 Park St"_s;
             s.phone = u"+919800000000"_s;
             s.helplineNumber = u"1800"_s;
             return s;
         }},
        // An empty value is no value: the field stays, the business is not renamed to "".
        {"empty values leave their fields",
         {{"owner_name", QJsonValue::Null}, {"restaurant_name", QJsonValue::Null}},
         [](AppSettings s) { return s; }},
        {"an empty GSTIN text clears it and GST",
         {{"gstin", ""}},
         [](AppSettings s) {
             // The map names just the GSTIN, but the switch has to follow, since GST cannot stay
             // on without one.
             s.gstin = u""_s;
             s.gstEnabled = false;
             return s;
         }},
        // The account is sent null for a removed GSTIN: the till removes it the same way.
        {"a GSTIN key without a value removes it and GST",
         {{"gstin", QJsonValue::Null}},
         [](AppSettings s) {
             s.gstin = u""_s;
             s.gstEnabled = false;
             return s;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Goes back to the same starting record each time, so these cases do not depend on their
        // order.
        service->saveSettings(before);
        service->updateFromProfileEdit(c.map);
        EXPECT_EQ(current(), c.expected(before));
    }

    service->updateSettings([](AppSettings s) {
        s.gstin = u""_s;
        s.gstEnabled = false;
        return s;
    });
    // Adding a GSTIN where there was none also turns GST on, although the map has no key for the
    // switch.
    service->updateFromProfileEdit(QJsonObject{{"gstin", "27AAAAA0000A1Z5"}});
    EXPECT_EQ(current().gstin, u"27AAAAA0000A1Z5"_s);
    EXPECT_TRUE(current().gstEnabled);
}

// A till billed GST with no GSTIN after a restart (a tax invoice naming no GSTIN): whichever way
// a record comes, typed here, from another device or the account, or stored by an older build,
// GST is off while no GSTIN is set, and the rate stays.
TEST_F(SettingsServiceTest, NoGstWithoutAGstin)
{
    // The transform asks for GST with no GSTIN set. The switch is turned back off, while the rate
    // from the same transform is kept.
    service->updateSettings([](AppSettings s) {
        s.gstEnabled = true;
        s.gstRate = 12.0;
        return s;
    });
    EXPECT_FALSE(current().gstEnabled);
    EXPECT_EQ(current().gstRate, 12.0);

    service->updateSettings([](AppSettings s) {
        s.gstin = u"27ABCDE1234F1Z5"_s;
        s.gstEnabled = true;
        return s;
    });
    EXPECT_TRUE(current().gstEnabled);
    // The data contradicts itself, an empty GSTIN with GST on. The removal is taken and the switch
    // gives way to it.
    syncWait(service->applySharedSettingsFromApi(
        QJsonObject{{u"gstin"_s, u""_s}, {u"gstEnabled"_s, true}}));
    EXPECT_TRUE(current().gstin.isEmpty());
    EXPECT_FALSE(current().gstEnabled);

    // The service would not save such a record itself, so it is written straight into the box and
    // must be corrected when it is loaded.
    AppSettings older = current();
    older.gstEnabled = true;
    HiveService::requireBox(QString::fromLatin1(SettingsService::BoxName))
        .putValue(QString::fromLatin1(SettingsService::SettingsKey), older.toMap());
    SettingsService restarted(&cloud, &devices, &pins);
    syncWait(restarted.loadSettings());
    EXPECT_FALSE(restarted.getSettings().gstEnabled);
    EXPECT_EQ(restarted.getSettings().gstRate, 12.0);
}

TEST_F(SettingsServiceTest, TopProductsAreTheTenBestSellers)
{
    // Twelve dishes sell 10, 20 and so on up to 120. The best ten, highest first, run from Dish 12
    // at 120 down to Dish 03 at 30, and the two lowest drop out.
    service->updateSettings([](AppSettings s) {
        for (int i = 1; i <= 12; ++i)
            s.allTimeProductSales.insert(u"Dish %1"_s.arg(i, 2, 10, QLatin1Char('0')), i * 10.0);
        return s;
    });
    const auto top = service->getTop10Products();
    ASSERT_EQ(top.size(), 10);
    EXPECT_EQ(top.first(), qMakePair(u"Dish 12"_s, 120.0));
    EXPECT_EQ(top.last(), qMakePair(u"Dish 03"_s, 30.0));
}

TEST_F(SettingsServiceTest, ClearSettingsEmptiesTheStore)
{
    Store &box = HiveService::requireBox(u"settingsBox"_s);
    // An unrelated key in the same box shows that clearing empties the whole box and not just the
    // settings record.
    box.putValue(u"g_access_token"_s, u"legacy"_s);
    service->updateSettings([](AppSettings s) {
        s.businessName = u"Spice Route"_s;
        return s;
    });
    service->clearSettings();
    // Defaults are given back and published but not written, so the box stays at zero entries.
    EXPECT_EQ(box.length(), 0);
    EXPECT_EQ(current(), AppSettings());
    EXPECT_EQ(published.last(), AppSettings());
}

// --- the credential store behind the PIN hashes and the Drive sign-in
// -----------------------------

TEST(SettingsServiceCredentials, PinHashesGoThroughTheCredentialStore)
{
    // This test and the next work without the fixture, so they reset the static stores themselves.
    // The inner scope ends the fake keychain before the closing resets.
    TempDataFolder folder;
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    {
        // Here the keychain is available, unlike in the fixture, so the hash must appear among its
        // entries.
        FakeKeychain keychain(true);
        PinHashStore &store = PinHashStore::instance();
        syncWait(store.save(PinKind::manager, u"managerhash"_s));
        EXPECT_EQ(keychain.entries.value(u"manager_pin_hash"_s), u"managerhash"_s);
        const PinHashRead stored = syncWait(store.read(PinKind::manager));
        EXPECT_EQ(stored.hash, u"managerhash"_s);
        EXPECT_FALSE(stored.failed);

        syncWait(store.clear(PinKind::manager));
        const PinHashRead cleared = syncWait(store.read(PinKind::manager));
        // No hash and no failure together mean that the PIN is not set, which differs from a store
        // that could not be read.
        EXPECT_FALSE(cleared.hash.has_value());
        EXPECT_FALSE(cleared.failed); // not set: goes out as ""
    }
    SecureStorage::resetForTesting();
    HiveService::resetForTesting();
}

TEST(SettingsServiceCredentials, LegacyDriveSignInMovesToTheCredentialStore)
{
    TempDataFolder folder;
    HiveService::resetForTesting();
    SecureStorage::resetForTesting();
    {
        FakeKeychain keychain(true);
        // Loading and the Drive sign-in need no cloud, broadcaster or PIN store, so all three may
        // be null here.
        SettingsService service(nullptr, nullptr, nullptr);
        syncWait(service.loadSettings());
        Store &box = HiveService::requireBox(u"settingsBox"_s);
        // Puts the sign-in where it used to be kept, as plain entries in the settings box, before
        // it is first asked for.
        box.putValue(u"g_access_token"_s, u"ya29.token"_s);
        box.putValue(u"g_refresh_token"_s, u"1//refresh"_s);
        box.putValue(u"g_user_email"_s, u"owner@gmail.com"_s);

        // The read does the move: it returns the sign-in, writes it to the credential store and
        // removes the three old entries from the box.
        const auto auth = syncWait(service.getGoogleAuth());
        ASSERT_TRUE(auth.has_value());
        EXPECT_EQ(auth->accessToken, u"ya29.token"_s);
        EXPECT_EQ(auth->refreshToken, u"1//refresh"_s);
        EXPECT_EQ(auth->email, u"owner@gmail.com"_s);
        // The old entries held no expiry time, so none is made up for them.
        EXPECT_FALSE(auth->expiresAt.has_value());
        EXPECT_EQ(keychain.entries.value(u"google_access_token"_s), u"ya29.token"_s);
        for (const char *key : {"g_access_token", "g_refresh_token", "g_user_email"})
            EXPECT_FALSE(box.containsKey(QString::fromLatin1(key))) << key;

        syncWait(service.clearGoogleAuth());
        // An empty answer shows that the credential store was cleared and that no old entry
        // remains in the box to be picked up again.
        EXPECT_FALSE(syncWait(service.getGoogleAuth()).has_value());
    }
    SecureStorage::resetForTesting();
    HiveService::resetForTesting();
}
