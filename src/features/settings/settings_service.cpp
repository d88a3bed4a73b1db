#include "features/settings/settings_service.h"

#include "core/enums/enums.h"
#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/storage/store_error.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/sync_guard.h"
#include "core/utils/json_view.h"
#include "features/settings/pin_hash_store.h"
#include "features/settings/user_settings_endpoint.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <exception>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(settingsSyncLog, "settings_sync")
Q_LOGGING_CATEGORY(settingsLog, "settings")

namespace {

// --- cloud and snapshot forms of the shared values -------------------------------------------

QJsonValue jsonOf(bool v)
{
    return v;
}
QJsonValue jsonOf(int v)
{
    return v;
}
QJsonValue jsonOf(double v)
{
    return v;
}
QJsonValue jsonOf(const QString &v)
{
    return v;
}
QJsonValue jsonOf(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue jsonOf(const QStringList &v)
{
    return QJsonArray::fromStringList(v);
}
QJsonValue jsonOf(AppThemeMode v)
{
    return Enums::index(v); // by position, as the other devices and the account expect
}
QJsonValue jsonOf(NotificationChannel v)
{
    return Enums::name(v);
}
template <typename Map> QJsonValue jsonOfRoles(const Map &roles)
{
    QJsonObject out;
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        out.insert(it.key(), Enums::name(it.value()));
    return out;
}
template <typename Map> QJsonValue jsonOfPermissions(const Map &permissions)
{
    QJsonObject out;
    for (auto it = permissions.cbegin(); it != permissions.cend(); ++it) {
        QJsonArray tabs;
        for (const auto tab : it.value())
            tabs.append(static_cast<int>(tab));
        out.insert(it.key(), tabs);
    }
    return out;
}

// copyWith semantics: a value that can be none replaces the field only when it is set.
template <typename T> void takeShared(T &target, const T &source)
{
    target = source;
}
template <typename T> void takeShared(std::optional<T> &target, const std::optional<T> &source)
{
    if (source)
        target = source;
}

struct SharedField
{
    const char *snapshotKey; // the field's name, also its key in remote maps
    const char *cloudKey;
    QJsonValue (*value)(const AppSettings &);
    void (*take)(AppSettings &target, const AppSettings &source);
};

#define KAVREL_SHARED_FIELD(field, cloud, ...)                                                     \
    SharedField                                                                                    \
    {                                                                                              \
#field, cloud, [](const AppSettings &s) -> QJsonValue { return __VA_ARGS__(s.field); },    \
            [](AppSettings &t, const AppSettings &s) { takeShared(t.field, s.field); }       \
    }

// The fields an account shares between its devices, in the order they are sent: what every till
// bills, pays and guards alike. The choices of one device (withDeviceFields) are not here.
const std::array<SharedField, 22> &sharedFieldTable()
{
    static const std::array<SharedField, 22> table = {
        KAVREL_SHARED_FIELD(cashiers, "cashiers", jsonOf),
        KAVREL_SHARED_FIELD(cashierRoles, "cashier_roles", jsonOfRoles),
        KAVREL_SHARED_FIELD(staffPermissions, "staff_permissions", jsonOfPermissions),
        KAVREL_SHARED_FIELD(qrOrderingEnabled, "qr_ordering_enabled", jsonOf),
        KAVREL_SHARED_FIELD(qrOrderingCloudEnabled, "qr_ordering_cloud_enabled", jsonOf),
        KAVREL_SHARED_FIELD(hotelModuleEnabled, "hotel_module_enabled", jsonOf),
        KAVREL_SHARED_FIELD(upiVpaId, "upi_vpa_id", jsonOf),
        KAVREL_SHARED_FIELD(discountPinThresholdPercent, "discount_pin_threshold_percent", jsonOf),
        KAVREL_SHARED_FIELD(cashOutPinThreshold, "cash_out_pin_threshold", jsonOf),
        KAVREL_SHARED_FIELD(employeePinEnabled, "employee_pin_enabled", jsonOf),
        // Set through the account's details; every till's bills print it.
        KAVREL_SHARED_FIELD(gstin, "gstin", jsonOf),
        KAVREL_SHARED_FIELD(gstEnabled, "gst_enabled", jsonOf),
        KAVREL_SHARED_FIELD(gstRate, "gst_rate", jsonOf),
        KAVREL_SHARED_FIELD(serviceChargePercent, "service_charge_percent", jsonOf),
        KAVREL_SHARED_FIELD(businessStartHour, "business_start_hour", jsonOf),
        KAVREL_SHARED_FIELD(defaultOpeningFloat, "default_opening_float", jsonOf),
        KAVREL_SHARED_FIELD(twilioAccountSid, "twilio_account_sid", jsonOf),
        KAVREL_SHARED_FIELD(twilioAuthToken, "twilio_auth_token", jsonOf),
        KAVREL_SHARED_FIELD(twilioFromNumber, "twilio_from_number", jsonOf),
        KAVREL_SHARED_FIELD(twilioWhatsappNumber, "twilio_whatsapp_number", jsonOf),
        KAVREL_SHARED_FIELD(notifyCustomerEnabled, "notify_customer_enabled", jsonOf),
        KAVREL_SHARED_FIELD(notifyChannel, "notify_channel", jsonOf),
    };
    return table;
}

#undef KAVREL_SHARED_FIELD

constexpr std::array<PinKind, 3> pinKinds = {PinKind::owner, PinKind::manager, PinKind::employee};
constexpr std::array<const char *, 3> pinSnapshotKeys = {"ownerPinHash", "managerPinHash",
                                                         "employeePinHash"};
constexpr std::array<const char *, 3> pinCloudKeys = {"owner_pin_hash", "manager_pin_hash",
                                                      "employee_pin_hash"};

// A hash that could not be read is left out: receivers delete a PIN on "", so sending "" for a
// failed read would wipe that PIN on every device. A PIN that is not set goes out as "".
void insertPinHashes(QJsonObject &target, const QList<PinHashRead> &reads,
                     const std::array<const char *, 3> &keys)
{
    for (qsizetype i = 0; i < reads.size(); ++i) {
        if (reads[i].failed)
            continue;
        target.insert(QLatin1StringView(keys[static_cast<std::size_t>(i)]),
                      reads[i].hash.value_or(QString()));
    }
}

QString errorText(const std::exception &e)
{
    if (const auto *app = dynamic_cast<const AppException *>(&e))
        return app->message();
    if (const auto *store = dynamic_cast<const StoreError *>(&e))
        return store->message();
    return QString::fromUtf8(e.what());
}

// Started without being awaited: a failure is only logged. Touches nothing but its arguments,
// so it may outlive the service that started it.
QCoro::Task<> sendCloudUpdate(UserSettingsEndpoint &endpoint, QString email, QJsonObject changes,
                              QString failurePrefix)
{
    try {
        co_await endpoint.updateUserSettings(std::move(email), std::move(changes));
    } catch (const std::exception &e) {
        qCWarning(settingsSyncLog).noquote() << failurePrefix + errorText(e);
    } catch (...) {
        qCWarning(settingsSyncLog).noquote() << failurePrefix + u"unknown error"_s;
    }
}

Store &settingsBox()
{
    return HiveService::requireBox(QString::fromLatin1(SettingsService::BoxName));
}

void writeRecord(Store &box, const AppSettings &settings)
{
    try {
        box.putValue(QString::fromLatin1(SettingsService::SettingsKey), settings.toMap());
    } catch (const StoreError &e) {
        throw AppException(u"Could not save settings: "_s + e.message());
    }
}

// A profile value that replaces its field: none for a missing key and for an empty value, which
// leave the field as it is.
std::optional<QString> optionalText(const QJsonObject &map, QLatin1StringView key)
{
    const QJsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return v.isString() ? v.toString() : v.toVariant().toString();
}

} // namespace

SettingsService &SettingsService::instance()
{
    static SettingsService *service = new SettingsService(nullptr, nullptr, nullptr, qApp);
    return *service;
}

SettingsService::SettingsService(UserSettingsEndpoint *cloud, DeviceSyncBroadcaster *devices,
                                 PinHashStore *pins, QObject *parent)
    : QObject(parent), m_cloud(cloud), m_devices(devices), m_pins(pins)
{
}

SettingsService::~SettingsService() = default;

UserSettingsEndpoint &SettingsService::cloud() const
{
    return m_cloud ? *m_cloud : UserSettingsEndpoint::instance();
}

DeviceSyncBroadcaster &SettingsService::devices() const
{
    return m_devices ? *m_devices : DeviceSyncBroadcaster::instance();
}

PinHashStore &SettingsService::pins() const
{
    return m_pins ? *m_pins : PinHashStore::instance();
}

// --- load -----------------------------------------------------------------------------------

QCoro::Task<> SettingsService::loadSettings()
{
    QPointer self(this);
    // An open that fails (a locked file, a wrong key) throws here: nothing is overwritten.
    Store *box = co_await HiveService::openBox(QString::fromLatin1(BoxName));
    if (!self)
        co_return;
    const QString key = QString::fromLatin1(SettingsKey);
    const std::optional<QByteArray> stored = box->get(key);

    if (stored) {
        QString problem;
        try {
            const JsonDocument doc = JsonDocument::parse(*stored);
            if (doc.root().isObject()) {
                m_current = billable(AppSettings::fromMap(doc.root()));
                m_hasStoredSettings = true;
                Q_EMIT settingsChanged(m_current);
                co_return;
            }
            problem = u"not a map"_s;
        } catch (const std::exception &e) {
            problem = errorText(e);
        }
        // Keep what was there before the defaults replace it: staff, GST and business details
        // can be recovered by hand. A failed copy stops here and writes nothing.
        const QString side = QString::fromLatin1(UnreadableSettingsKey);
        if (JsonDocument::tryParse(*stored))
            box->put(side, *stored);
        else
            box->putValue(side, QString::fromUtf8(*stored));
        qCWarning(settingsLog).noquote()
            << u"⚠️ Stored settings unreadable (%1); kept under %2, defaults written"_s.arg(
                   problem, side);
        // The user is told at start that the record was set aside.
        HiveService::reportSetAside(box->name());
    }

    const AppSettings defaults;
    writeRecord(*box, defaults);
    m_current = defaults;
    m_hasStoredSettings = false;
    Q_EMIT settingsChanged(m_current);
}

bool SettingsService::holdsDefaults() const
{
    const AppSettings defaults;
    return withDeviceFields(m_current, defaults) == defaults;
}

AppSettings SettingsService::withDeviceFields(AppSettings record, const AppSettings &own)
{
    record.selectedCashier = own.selectedCashier;
    record.assignedCashier = own.assignedCashier;
    record.logoPath = own.logoPath;
    record.printer = own.printer;
    record.is80mm = own.is80mm;
    record.themeMode = own.themeMode;
    record.fabEnabled = own.fabEnabled;
    record.bottomNavEnabled = own.bottomNavEnabled;
    record.qrOrderingPort = own.qrOrderingPort;
    record.allTimeProductSales = own.allTimeProductSales;
    return record;
}

// --- changes --------------------------------------------------------------------------------

void SettingsService::updateSettings(const Transform &transform)
{
    m_pending.push_back({transform, SyncGuard::isApplyingRemote()});
    if (m_applying)
        return; // a listener's change: applied once the current change has been published
    applyPending();
}

void SettingsService::saveSettings(const AppSettings &settings)
{
    updateSettings([settings](const AppSettings &) { return settings; });
}

void SettingsService::applyPending()
{
    m_applying = true;
    const auto done = qScopeGuard([this] { m_applying = false; });
    std::exception_ptr callersError;
    bool first = true;
    while (!m_pending.empty()) {
        const PendingChange change = std::move(m_pending.front());
        m_pending.pop_front();
        const auto apply = [&] { commit(change.transform(m_current)); };
        try {
            if (change.remote)
                SyncGuard::runAsRemote(apply);
            else
                apply();
        } catch (const std::exception &e) {
            if (first)
                callersError = std::current_exception(); // the caller's own change
            else // a queued change's caller has already returned: it can only be logged
                qCWarning(settingsLog).noquote() << u"Settings update failed: "_s + errorText(e);
        }
        first = false;
    }
    if (callersError)
        std::rethrow_exception(callersError);
}

AppSettings SettingsService::billable(AppSettings settings)
{
    // A tax invoice names the GSTIN it was charged under: without one no till charges GST. The
    // rate stays for when a GSTIN is applied again.
    if (settings.gstin.trimmed().isEmpty())
        settings.gstEnabled = false;
    return settings;
}

void SettingsService::shareGst()
{
    if (SyncGuard::isApplyingRemote())
        return;
    sendSharedFields(m_current, [](const SharedField &field) {
        const QLatin1StringView key(field.snapshotKey);
        return key == "gstin"_L1 || key == "gstEnabled"_L1 || key == "gstRate"_L1;
    });
}

void SettingsService::commit(const AppSettings &incoming)
{
    const AppSettings settings = billable(incoming);
    const AppSettings old = m_current;
    writeRecord(settingsBox(), settings); // stored before anyone sees it
    m_current = settings;
    Q_EMIT settingsChanged(m_current);
    syncSharedSettingsIfChanged(old, settings);
}

void SettingsService::updateTheme(AppThemeMode mode)
{
    updateSettings([mode](AppSettings s) {
        s.themeMode = mode;
        return s;
    });
}

void SettingsService::ensureStaffExists(const QString &name)
{
    const QString trimmed = name.trimmed();
    const auto known = [&trimmed](const AppSettings &s) {
        return std::any_of(s.cashiers.cbegin(), s.cashiers.cend(), [&](const QString &c) {
            return c.compare(trimmed, Qt::CaseInsensitive) == 0;
        });
    };
    if (trimmed.isEmpty() || known(m_current))
        return;
    updateSettings([trimmed, known](AppSettings s) {
        if (known(s)) // added by a change queued before this one
            return s;
        s.cashiers.append(trimmed);
        s.cashierRoles.insert(trimmed, StaffRole::waiter);
        return s;
    });
}

void SettingsService::updateFromProfileEdit(const QJsonObject &map)
{
    const auto ownerName = optionalText(map, "owner_name"_L1);
    const auto businessName = optionalText(map, "restaurant_name"_L1);
    const auto tagline = optionalText(map, "tagline"_L1);
    const auto address = optionalText(map, "address"_L1);
    const auto phone = optionalText(map, "phone_number"_L1);
    const auto helpline = optionalText(map, "helpline_number"_L1);
    const auto fssai = optionalText(map, "fssai_number"_L1);
    // A removed GSTIN (null, as the account is sent it, or empty) ends GST and a first one starts
    // it; a GSTIN replaced by another leaves GST as the owner's switch set it. Without the key it
    // stays as it is.
    const QJsonValue gstinValue = map.value("gstin"_L1);
    const bool hasGstinKey = !gstinValue.isUndefined();
    const bool gstinGiven = gstinValue.isString() && !gstinValue.toString().isEmpty();
    const std::optional<QString> gstin =
        hasGstinKey ? std::optional<QString>(gstinGiven ? gstinValue.toString() : QString())
                    : std::nullopt;
    updateSettings([=](AppSettings s) {
        if (ownerName)
            s.ownerName = *ownerName;
        if (businessName)
            s.businessName = *businessName;
        if (tagline)
            s.restaurantTagline = *tagline;
        if (address)
            s.address = *address;
        if (phone)
            s.phone = *phone;
        if (helpline)
            s.helplineNumber = *helpline;
        if (fssai)
            s.fssaiNumber = *fssai;
        const bool hadGstin = !s.gstin.isEmpty();
        if (gstin)
            s.gstin = *gstin;
        if (hasGstinKey && !gstinGiven) {
            s.gstEnabled = false;
        } else if (hasGstinKey && !hadGstin) {
            s.gstEnabled = true;
        }
        return s;
    });
}

void SettingsService::saveFromSignup(const SignupDetails &d)
{
    updateSettings([d](AppSettings s) {
        s.ownerName = d.ownerName;
        s.email = d.email;
        s.businessName = d.businessName;
        s.restaurantTagline = d.tagline;
        s.address = d.address;
        s.phone = d.phone;
        s.helplineNumber = d.helplineNumber;
        s.gstin = d.gstin;
        s.fssaiNumber = d.fssaiNumber;
        s.gstEnabled = !d.gstin.isEmpty();
        if (s.gstEnabled && !s.gstRate)
            s.gstRate = 5.0;
        return s;
    });
}

void SettingsService::clearSettings()
{
    settingsBox().clear();
    m_current = AppSettings();
    Q_EMIT settingsChanged(m_current);
}

QList<QPair<QString, double>> SettingsService::getTop10Products() const
{
    QList<QPair<QString, double>> all;
    for (auto it = m_current.allTimeProductSales.cbegin();
         it != m_current.allTimeProductSales.cend(); ++it)
        all.append({it.key(), it.value()});
    std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (all.size() > 10)
        all.resize(10);
    return all;
}

// --- Drive sign-in -------------------------------------------------------------------------

namespace {
constexpr auto legacyAccessToken = "g_access_token";
constexpr auto legacyRefreshToken = "g_refresh_token";
constexpr auto legacyUserEmail = "g_user_email";

std::optional<QString> legacyText(Store &box, const char *key)
{
    const QJsonValue v = box.value(QString::fromLatin1(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}
} // namespace

QCoro::Task<> SettingsService::saveGoogleAuth(QString accessToken, QString email,
                                              std::optional<QDateTime> expiresAt,
                                              std::optional<QString> refreshToken)
{
    co_await SecureStorage::saveGoogleAuth(std::move(accessToken), std::move(email),
                                           std::move(refreshToken), std::move(expiresAt));
}

QCoro::Task<std::optional<SecureStorage::GoogleAuth>> SettingsService::getGoogleAuth()
{
    if (auto stored = co_await SecureStorage::getGoogleAuth())
        co_return stored;

    Store &box = settingsBox();
    const auto accessToken = legacyText(box, legacyAccessToken);
    const auto email = legacyText(box, legacyUserEmail);
    if (!accessToken || !email)
        co_return std::nullopt;
    const auto refreshToken = legacyText(box, legacyRefreshToken);
    co_await SecureStorage::saveGoogleAuth(*accessToken, *email, refreshToken, std::nullopt);
    // The store may have been closed while the credential store was written.
    if (Store *open = HiveService::box(QString::fromLatin1(BoxName)))
        open->removeAll({QString::fromLatin1(legacyAccessToken),
                         QString::fromLatin1(legacyRefreshToken),
                         QString::fromLatin1(legacyUserEmail)});
    co_return SecureStorage::GoogleAuth{*accessToken, refreshToken, *email, std::nullopt};
}

QCoro::Task<> SettingsService::clearGoogleAuth()
{
    co_await SecureStorage::clearGoogleAuth();
    if (Store *box = HiveService::box(QString::fromLatin1(BoxName)))
        box->removeAll({QString::fromLatin1(legacyAccessToken),
                        QString::fromLatin1(legacyRefreshToken),
                        QString::fromLatin1(legacyUserEmail)});
}

// --- merge from the cloud or another device -------------------------------------------------

AppSettings SettingsService::withSharedFieldFallbacks(const QJsonObject &map,
                                                      const AppSettings &remote,
                                                      const AppSettings &local,
                                                      const AppSettings &base)
{
    AppSettings merged = base;
    for (const SharedField &field : sharedFieldTable()) {
        const bool fromRemote = map.contains(QLatin1StringView(field.snapshotKey));
        field.take(merged, fromRemote ? remote : local);
    }
    return merged;
}

QCoro::Task<> SettingsService::applySharedSettingsFromApi(QJsonObject map)
{
    // Unreadable: throws before anything is saved.
    const AppSettings remote = AppSettings::fromApiResponse(JsonDocument::fromObject(map).root());

    // Merged with the record current when the change is applied; marked remote, so nothing is
    // sent back. Copies: from a listener the change is queued and outlives this frame.
    const auto merge = [remote, map](const AppSettings &local) {
        AppSettings base = local;
        if (!remote.restaurantId.isEmpty())
            base.restaurantId = remote.restaurantId;
        return withSharedFieldFallbacks(map, remote, local, base);
    };
    // The account's settings arrive with every refresh: what would stay as it is is not written.
    const bool unchanged = !m_applying && m_pending.empty() && merge(m_current) == m_current;
    if (!unchanged)
        SyncGuard::runAsRemote([&] { updateSettings(merge); });

    for (std::size_t i = 0; i < pinKinds.size(); ++i) {
        const QLatin1StringView key(pinSnapshotKeys[i]);
        if (!map.contains(key))
            continue;
        const QJsonValue value = map.value(key);
        const bool set = value.isString() && !value.toString().isEmpty();
        if (!set && !value.isNull() && !value.isString())
            throw AppException(u"Unreadable %1 in shared settings"_s.arg(key));
        // Nor is a hash the credential store already holds (or a cleared one it does not).
        const PinHashRead stored = co_await pins().read(pinKinds[i]);
        if (!stored.failed && stored.hash.value_or(QString()) == (set ? value.toString() : QString()))
            continue;
        if (set)
            co_await pins().save(pinKinds[i], value.toString());
        else
            co_await pins().clear(pinKinds[i]);
    }
}

// --- outgoing sync --------------------------------------------------------------------------

QJsonObject SettingsService::changedSharedFields(const AppSettings &oldSettings,
                                                 const AppSettings &newSettings)
{
    QJsonObject changes;
    for (const SharedField &field : sharedFieldTable()) {
        // Compared in their cloud form: lists and maps by content, numbers by value, an empty
        // number differs from any number.
        const QJsonValue now = field.value(newSettings);
        if (now != field.value(oldSettings))
            changes.insert(QLatin1StringView(field.cloudKey), now);
    }
    return changes;
}

QJsonObject SettingsService::sharedFields(const AppSettings &settings)
{
    QJsonObject out;
    for (const SharedField &field : sharedFieldTable())
        out.insert(QLatin1StringView(field.snapshotKey), field.value(settings));
    return out;
}

void SettingsService::syncSharedSettingsIfChanged(const AppSettings &oldSettings,
                                                  const AppSettings &newSettings)
{
    if (SyncGuard::isApplyingRemote())
        return;
    sendSharedFields(newSettings, [&](const SharedField &field) {
        // Compared in their cloud form: lists and maps by content, numbers by value, an empty
        // number differs from any number.
        return field.value(newSettings) != field.value(oldSettings);
    });
}

void SettingsService::sendSharedFieldsTheAccountLacks(const QJsonObject &accountDetails)
{
    const AppSettings defaults;
    sendSharedFields(
        m_current,
        [&](const SharedField &field) {
            // A field the account never held reads as its default everywhere: only a value of this
            // device's own (GST switched on at sign-up, say) is news to the account.
            return !accountDetails.contains(QLatin1StringView(field.snapshotKey)) &&
                   field.value(m_current) != field.value(defaults);
        },
        true);
}

template <typename Pick>
void SettingsService::sendSharedFields(const AppSettings &settings, const Pick &pick,
                                       bool sessionHeld)
{
    QJsonObject changes;
    QJsonObject shared;
    for (const SharedField &field : sharedFieldTable()) {
        if (!pick(field))
            continue;
        changes.insert(QLatin1StringView(field.cloudKey), field.value(settings));
        shared.insert(QLatin1StringView(field.snapshotKey), field.value(settings));
    }
    if (changes.isEmpty())
        return;
    enqueueSync({SyncJob::Kind::sharedSettings, settings, std::move(changes), std::move(shared),
                 sessionHeld});
}

void SettingsService::syncPinHashes()
{
    if (SyncGuard::isApplyingRemote())
        return;
    enqueueSync({SyncJob::Kind::pinHashes, m_current, {}, {}});
}

void SettingsService::enqueueSync(SyncJob job)
{
    m_syncJobs.push_back(std::move(job));
    if (!m_syncRunning)
        runSyncJobs(); // runs on by itself; reading the PIN hashes is its only wait
}

QCoro::Task<QList<PinHashRead>> SettingsService::readPinHashes()
{
    QList<PinHashRead> reads;
    PinHashStore &store = pins();
    for (const PinKind kind : pinKinds) {
        try {
            reads.append(co_await store.read(kind));
        } catch (const std::exception &e) {
            qCWarning(settingsSyncLog).noquote() << u"PIN hash read failed: "_s + errorText(e);
            reads.append(PinHashRead{std::nullopt, true});
        }
    }
    co_return reads;
}

// One job at a time, in the order the changes were stored, so the other devices never receive
// an older snapshot after a newer one.
QCoro::Task<> SettingsService::runSyncJobs()
{
    QPointer self(this);
    m_syncRunning = true;
    while (self && !m_syncJobs.empty()) {
        const SyncJob job = std::move(m_syncJobs.front());
        m_syncJobs.pop_front();

        // Without a signed-in account there is nobody to send to: nothing is sent or logged.
        const bool signedIn = job.sessionHeld || co_await cloud().hasSession();
        if (!self)
            co_return;
        if (job.kind == SyncJob::Kind::sharedSettings) {
            if (signedIn)
                sendCloudUpdate(cloud(), job.settings.email, job.changes,
                                u"Shared settings sync failed: "_s);
            // Only what changed: the other devices take exactly these fields, so a device that
            // joined with defaults never sends them over the account's own.
            devices().broadcastSettingsUpdate(job.shared);
            continue;
        }

        const QList<PinHashRead> hashes = co_await readPinHashes();
        if (!self)
            co_return;
        if (signedIn && !job.settings.email.isEmpty()) {
            QJsonObject update;
            insertPinHashes(update, hashes, pinCloudKeys);
            if (!update.isEmpty())
                sendCloudUpdate(cloud(), job.settings.email, update, u"PIN hash sync failed: "_s);
        }
        QJsonObject snapshot;
        insertPinHashes(snapshot, hashes, pinSnapshotKeys);
        devices().broadcastSettingsUpdate(snapshot);
    }
    if (self)
        m_syncRunning = false;
}
