#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"
#include "models/printer_config.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The one settings record of the installation. An immutable value: a change makes a new record
// through copyWith, and SettingsService stores and publishes it. A default-constructed record
// is the defaults record; designated initializers name the fields that differ (every member
// has an initializer, so leaving members out does not warn):
//     AppSettings{.businessName = u"Cafe"_s, .gstEnabled = true}
//
// Two map forms: the stored form (toMap / fromMap, kept under `app_settings` in `settingsBox`)
// and the cloud form read by fromApiResponse (the account's user details and the shared
// snapshot of other devices; camelCase keys).
struct AppSettings
{
    QString businessName = QStringLiteral("THE KAVREL");
    QString restaurantId{};
    QString restaurantTagline{};
    QString address{};
    QString phone{};
    QString gstin{};
    bool gstEnabled = false;
    std::optional<double> gstRate{};
    double serviceChargePercent = 0.0;
    QString fssaiNumber{};
    QString logoPath{};
    bool is80mm = true;                     // carried unchanged; nothing depends on it
    std::optional<PrinterConfig> printer{}; // single printer of older installations
    QStringList cashiers{};                 // every staff member, in the order added
    QString selectedCashier{};              // working the device now; empty: the owner
    QString assignedCashier{};              // named as cashier on bills; empty: none
    QMap<QString, StaffRole> cashierRoles{};
    QMap<QString, QList<int>> staffPermissions{}; // home tab numbers each member may open
    int businessStartHour = 11;
    double defaultOpeningFloat = 0.0;
    QString ownerName{};
    QString email{};
    QString helplineNumber{};
    bool fabEnabled = false;      // carried unchanged; nothing depends on it
    bool bottomNavEnabled = true; // carried unchanged; nothing depends on it
    AppThemeMode themeMode = AppThemeMode::light;
    QMap<QString, double> allTimeProductSales{}; // rupees per product name
    std::optional<double> discountPinThresholdPercent{};
    std::optional<double> cashOutPinThreshold{};
    bool employeePinEnabled = false;
    QString upiVpaId{};
    QString twilioAccountSid{};
    QString twilioAuthToken{};
    QString twilioFromNumber{};
    QString twilioWhatsappNumber{};
    bool notifyCustomerEnabled = false;
    NotificationChannel notifyChannel = NotificationChannel::sms;
    bool qrOrderingEnabled = true;
    int qrOrderingPort = 8420;
    bool qrOrderingCloudEnabled = true;
    bool hotelModuleEnabled = false;

    // The fields copyWith may change; a field left as none keeps its value. `is80mm`, `printer`,
    // `fabEnabled` and `bottomNavEnabled` are always copied. The clear flags set a threshold to
    // none whatever value is given beside them.
    struct Changes
    {
        std::optional<QString> businessName{};
        std::optional<QString> restaurantId{};
        std::optional<QString> restaurantTagline{};
        std::optional<QString> address{};
        std::optional<QString> phone{};
        std::optional<QString> gstin{};
        std::optional<bool> gstEnabled{};
        std::optional<double> gstRate{};
        std::optional<double> serviceChargePercent{};
        std::optional<QString> fssaiNumber{};
        std::optional<QString> logoPath{};
        std::optional<QStringList> cashiers{};
        std::optional<QString> selectedCashier{};
        std::optional<QString> assignedCashier{};
        std::optional<QMap<QString, StaffRole>> cashierRoles{};
        std::optional<QMap<QString, QList<int>>> staffPermissions{};
        std::optional<int> businessStartHour{};
        std::optional<double> defaultOpeningFloat{};
        std::optional<QString> ownerName{};
        std::optional<QString> email{};
        std::optional<QString> helplineNumber{};
        std::optional<AppThemeMode> themeMode{};
        std::optional<QMap<QString, double>> allTimeProductSales{};
        std::optional<double> discountPinThresholdPercent{};
        std::optional<double> cashOutPinThreshold{};
        std::optional<bool> employeePinEnabled{};
        std::optional<QString> upiVpaId{};
        std::optional<QString> twilioAccountSid{};
        std::optional<QString> twilioAuthToken{};
        std::optional<QString> twilioFromNumber{};
        std::optional<QString> twilioWhatsappNumber{};
        std::optional<bool> notifyCustomerEnabled{};
        std::optional<NotificationChannel> notifyChannel{};
        std::optional<bool> qrOrderingEnabled{};
        std::optional<int> qrOrderingPort{};
        std::optional<bool> qrOrderingCloudEnabled{};
        std::optional<bool> hotelModuleEnabled{};
        bool clearDiscountPinThreshold = false;
        bool clearCashOutPinThreshold = false;
    };

    // Reads the stored form. A missing key or null gives the field's default. Throws
    // AppException when a present value has the wrong type or themeMode lies outside 0 to 2;
    // no partial record is made.
    [[nodiscard]] static AppSettings fromMap(JsonView map);
    // The stored form: all 41 keys, none values as null, roles, theme and channel by position.
    [[nodiscard]] QJsonObject toMap() const;
    // Reads the cloud form (camelCase keys): business name defaults to "", the tagline is taken
    // as sent, the device's own logo path and staff selection are always "", roles and channel
    // go by name, and product sales must be numbers with a fraction. Unknown keys are ignored.
    // Throws AppException like fromMap.
    [[nodiscard]] static AppSettings fromApiResponse(JsonView map);

    [[nodiscard]] AppSettings copyWith(const Changes &changes) const;

    // The member's role; manager for a name without one (the empty owner name included).
    [[nodiscard]] StaffRole roleFor(const QString &name) const;
    [[nodiscard]] std::optional<QList<int>> permissionsFor(const QString &name) const;
    [[nodiscard]] StaffRole selectedCashierRole() const { return roleFor(selectedCashier); }
    // The name printed as cashier: the assigned cashier, else the one working the device.
    [[nodiscard]] QString cashierOnRecord() const;
    // Who signs what is done at the till: the cashier on record, else the owner (no staff member
    // active means the owner is signed in).
    [[nodiscard]] QString memberAtTill() const;
    // Both account values and the sender of the chosen channel are set.
    [[nodiscard]] bool twilioConfigured() const;

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};

// The tagline to show: "" for none and for the placeholder "Modern Indian Dining".
[[nodiscard]] QString realTagline(const std::optional<QString> &value);
