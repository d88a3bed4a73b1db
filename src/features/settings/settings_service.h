#pragma once

#include "core/storage/secure_storage.h"
#include "models/app_settings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <optional>

class DeviceSyncBroadcaster;
class PinHashStore;
class UserSettingsEndpoint;
struct PinHashRead;

// The business details a new account is created with.
struct SignupDetails
{
    QString ownerName;
    QString email;
    QString businessName;
    QString tagline;
    QString address;
    QString phone;
    QString helplineNumber;
    QString gstin;
    QString fssaiNumber;
};

// Owner of the one current settings record. Every change is written to `settingsBox` before it
// is published (settingsChanged), so a listener never sees a record that is not stored. A local
// change of any of the 21 shared fields is sent to the cloud account and broadcast to the
// account's other devices as the changed fields only; changes applied from
// the cloud or another device (SyncGuard) are stored and published but never sent back.
//
// Changes are serialised: each transform sees the record left by the one before it, and a
// change requested while listeners are being told of another one is applied right after it.
// The outgoing sync runs in the order of the changes, after the change has been stored.
class SettingsService final : public QObject
{
    Q_OBJECT
public:
    using Transform = std::function<AppSettings(const AppSettings &)>;

    static constexpr auto BoxName = "settingsBox";
    static constexpr auto SettingsKey = "app_settings";
    // Where a stored record that cannot be read is kept before the defaults replace it.
    static constexpr auto UnreadableSettingsKey = "app_settings_unreadable";

    static SettingsService &instance();
    // Each null dependency means the process-wide one, looked up at each use.
    explicit SettingsService(UserSettingsEndpoint *cloud = nullptr,
                             DeviceSyncBroadcaster *devices = nullptr, PinHashStore *pins = nullptr,
                             QObject *parent = nullptr);
    ~SettingsService() override;

    // Opens `settingsBox` and makes its record current. Nothing stored: the defaults are written
    // and hasStoredSettings() is false. A stored record that cannot be read is copied under
    // UnreadableSettingsKey and logged before the defaults replace it. A store that cannot be
    // opened or written throws and leaves both the store and the current record alone.
    QCoro::Task<> loadSettings();

    [[nodiscard]] AppSettings getSettings() const { return m_current; }
    // Whether the last loadSettings found a readable stored record.
    [[nodiscard]] bool hasStoredSettings() const { return m_hasStoredSettings; }
    // The current record is the defaults (its device-only fields aside): nothing of an account
    // was ever stored, even when start-up already wrote the defaults to the store.
    [[nodiscard]] bool holdsDefaults() const;
    // `record` with the choices that belong to one device taken from `own`: who works it, the
    // logo file, the printer and paper, the theme, the window's controls, the ordering server's
    // port and its sales tally. They never travel between the tills of an account.
    [[nodiscard]] static AppSettings withDeviceFields(AppSettings record, const AppSettings &own);

    // Applies the transform to the current record and saves the result. A store failure throws
    // (as AppException) and leaves the current record. Called again from a settingsChanged
    // listener, the change is queued and applied as soon as the listeners have returned.
    void updateSettings(const Transform &transform);
    void saveSettings(const AppSettings &settings);

    // After the account's details were read: sends the shared fields the account holds no value
    // of while this device holds one of its own (not the default), to the account and the other
    // devices, as a change would. A sign-up's GST settings are stored before any session exists;
    // this is how the account comes to hold them, also while the sign-in that read the details
    // has not yet reported itself signed in. Returns at once.
    void sendSharedFieldsTheAccountLacks(const QJsonObject &accountDetails);
    // Sends the GSTIN, the GST switch and the rate as stored, changed or not, to the account and
    // the other devices: an applied GSTIN reaches every till even where it was already held.
    void shareGst();
    // The record as a till may bill with it: GST is off wherever no GSTIN is set. Every stored,
    // loaded and received record passes through it.
    [[nodiscard]] static AppSettings billable(AppSettings settings);
    // Pushes the three PIN hashes to the cloud account (when an e-mail is known) and broadcasts
    // them alone to the other devices. Does nothing inside a remote apply. Returns at once.
    void syncPinHashes();
    // True while changes are still being sent (to the account and the other devices), one
    // after the other; false once the last one has gone.
    [[nodiscard]] bool isSending() const { return m_syncRunning; }

    // Merges settings received from the cloud account or another device and stores them without
    // sending them back (the save is marked as a remote apply here, so callers need not hold the
    // mark across the wait). Then stores or deletes each PIN hash the map carries. A record or a
    // hash that would stay as it is is not written again (the account's settings, hashes
    // included, arrive with every refresh). Throws
    // AppException when the map cannot be read (nothing saved), or when a PIN-hash value is
    // neither text nor empty (after the settings were saved).
    QCoro::Task<> applySharedSettingsFromApi(QJsonObject map);

    // `base` with each shared field taken from `remote` when `map` has its key, else from
    // `local`. An empty GST rate or threshold leaves base's value.
    [[nodiscard]] static AppSettings withSharedFieldFallbacks(const QJsonObject &map,
                                                              const AppSettings &remote,
                                                              const AppSettings &local,
                                                              const AppSettings &base);

    // Saves the profile keys of a map the cloud account accepted (owner_name, restaurant_name,
    // tagline, address, phone_number, helpline_number, fssai_number, gstin); a key holding an
    // empty value leaves its field, but for `gstin`, where null or empty removes the GSTIN and
    // ends GST. A first GSTIN switches GST on; without the `gstin` key GST stays as it was.
    void updateFromProfileEdit(const QJsonObject &map);
    void saveFromSignup(const SignupDetails &details);
    // Adds a staff member with the role waiter unless the trimmed name is empty or already
    // listed (ignoring case).
    void ensureStaffExists(const QString &name);
    void updateTheme(AppThemeMode mode);
    // Empties settingsBox and makes the defaults current; nothing is written back or sent.
    void clearSettings();

    // The Drive sign-in of the backup, kept in the credential store. getGoogleAuth also moves
    // a sign-in that older installations kept in settingsBox (g_access_token, g_refresh_token,
    // g_user_email) into the credential store, then deletes those keys.
    QCoro::Task<> saveGoogleAuth(QString accessToken, QString email,
                                 std::optional<QDateTime> expiresAt = std::nullopt,
                                 std::optional<QString> refreshToken = std::nullopt);
    QCoro::Task<std::optional<SecureStorage::GoogleAuth>> getGoogleAuth();
    QCoro::Task<> clearGoogleAuth();

    // The ten products with the highest all-time sales, highest first (ties by name).
    [[nodiscard]] QList<QPair<QString, double>> getTop10Products() const;

    // The changed shared fields in their cloud form (snake_case keys); empty when none changed.
    [[nodiscard]] static QJsonObject changedSharedFields(const AppSettings &oldSettings,
                                                         const AppSettings &newSettings);
    // The 23 shared fields under their snapshot keys, without the PIN hashes.
    [[nodiscard]] static QJsonObject sharedFields(const AppSettings &settings);

signals:
    void settingsChanged(const AppSettings &settings);

private:
    struct PendingChange
    {
        Transform transform;
        bool remote = false;
    };
    struct SyncJob
    {
        enum class Kind
        {
            sharedSettings,
            pinHashes
        } kind;
        AppSettings settings;
        QJsonObject changes; // cloud keys
        QJsonObject shared;  // the same fields under their snapshot keys, for the other devices
        // Sent by a caller that has just read the account with its session (a sign-in before it
        // reports signed in): not dropped for want of one.
        bool sessionHeld = false;
    };
    void applyPending();
    void commit(const AppSettings &settings);
    void syncSharedSettingsIfChanged(const AppSettings &oldSettings,
                                     const AppSettings &newSettings);
    // Sends the shared fields `pick` chooses, with their values in `settings`.
    template <typename Pick>
    void sendSharedFields(const AppSettings &settings, const Pick &pick, bool sessionHeld = false);
    void enqueueSync(SyncJob job);
    QCoro::Task<> runSyncJobs();
    // Owner, manager and employee, in that order.
    QCoro::Task<QList<PinHashRead>> readPinHashes();

    UserSettingsEndpoint &cloud() const;
    DeviceSyncBroadcaster &devices() const;
    PinHashStore &pins() const;

    UserSettingsEndpoint *m_cloud;
    DeviceSyncBroadcaster *m_devices;
    PinHashStore *m_pins;

    AppSettings m_current;
    bool m_hasStoredSettings = false;
    std::deque<PendingChange> m_pending;
    bool m_applying = false;
    std::deque<SyncJob> m_syncJobs;
    bool m_syncRunning = false;
};
