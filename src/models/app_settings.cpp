/*
 * Turns a settings map into an AppSettings record and back, and answers the small questions asked
 * of that record. Both fromMap and fromApiResponse wrap the map in a Reader, let readCommon fill
 * the fields the two forms share, and then set the remaining fields by their own rules. A value
 * the Reader rejects raises AppException, so the half-filled record is dropped. toMap writes the
 * form fromMap reads, so keys and enum positions must agree between the two. The lookups at the
 * end work on the finished record and change nothing.
 */
#include "models/app_settings.h"

#include "core/exceptions/app_exception.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// realTagline compares against this text exactly; a tagline that differs in case or spacing counts
// as a real one.
const QString placeholderTagline = u"Modern Indian Dining"_s;

// Strict readers of one entry of a settings map: null or missing gives the default, the right
// kind gives its value, anything else throws one readable AppException.
class Reader
{
public:
    // The map check comes first so that settings of the wrong kind are an error and not a record
    // made entirely of defaults.
    explicit Reader(JsonView map) : m_map(map)
    {
        if (!map.isObject())
            throw AppException(u"Settings could not be read: they are not a map."_s);
    }

    // Hands out the raw value with no kind check, for callers that apply their own rule, such as
    // the notifyChannel conversions.
    [[nodiscard]] JsonView operator[](const char *key) const { return m_map[key]; }

    // Being noreturn, it lets each reader dereference the value straight after its kind check.
    // Static, because fromApiResponse also calls it without going through a reader method. The
    // three-argument arg() fills all places in one pass, so a percent sign inside a key is not
    // taken for another place.
    [[noreturn]] static void wrongType(const char *key, JsonView value, const char *expected)
    {
        throw AppException(u"Settings could not be read: \"%1\" holds a %2 instead of a %3."_s.arg(
            QString::fromLatin1(key), QString::fromLatin1(value.typeName()),
            QString::fromLatin1(expected)));
    }

    // The default replaces only null or a missing key. A present empty text is returned as it is,
    // so a stored businessName of "" stays "".
    [[nodiscard]] QString text(const char *key, const QString &defaultValue = {}) const
    {
        const JsonView value = m_map[key];
        if (value.isNullOrMissing())
            return defaultValue;
        if (!value.isString())
            wrongType(key, value, "text");
        return *value.asString();
    }

    // Keeps "no value" apart from an empty text; the kind check is left to text(), which throws
    // for anything that is not text.
    [[nodiscard]] std::optional<QString> optionalText(const char *key) const
    {
        if (m_map[key].isNullOrMissing())
            return std::nullopt;
        return text(key);
    }

    // Any value's text form (cloud identifiers may arrive as numbers).
    [[nodiscard]] QString anyText(const char *key) const
    {
        // Has no kind check, unlike text(): an fssaiNumber sent as the number 12345 is taken in
        // its text form and does not raise an error.
        const JsonView value = m_map[key];
        return value.isNullOrMissing() ? QString() : value.textForm();
    }

    // Accepts a JSON true or false only. A 1 or the text "true" raises the error and is not
    // converted.
    [[nodiscard]] bool flag(const char *key, bool defaultValue) const
    {
        const JsonView value = m_map[key];
        if (value.isNullOrMissing())
            return defaultValue;
        if (!value.isBool())
            wrongType(key, value, "flag");
        return *value.asBool();
    }

    // A whole number; one beyond the int range is clamped rather than converted.
    [[nodiscard]] int whole(const char *key, int defaultValue) const
    {
        return wholeOf(key, m_map[key], defaultValue);
    }

    // Takes the value itself, not just its key, so that permissions() can use it for list items;
    // the key then serves only the error message.
    [[nodiscard]] static int wholeOf(const char *key, JsonView value, int defaultValue)
    {
        if (value.isNullOrMissing())
            return defaultValue;
        if (!value.isWhole())
            wrongType(key, value, "whole number");
        // Clamping happens in 64 bits, before the cast, so the cast can't change the value:
        // 3000000000 becomes 2147483647. The explicit qint64 is needed because the limits are int
        // and the value is not, which would leave the template type ambiguous.
        return static_cast<int>(std::clamp<qint64>(
            *value.asWhole(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    // None and 0 stay different results here, which matters for fields such as gstRate where "not
    // set" is a state of its own.
    [[nodiscard]] std::optional<double> optionalNumber(const char *key) const
    {
        const JsonView value = m_map[key];
        if (value.isNullOrMissing())
            return std::nullopt;
        if (!value.isNumber())
            wrongType(key, value, "number");
        return *value.asNumber();
    }

    [[nodiscard]] double number(const char *key, double defaultValue) const
    {
        // The default covers only null or missing; a value of the wrong kind has already thrown
        // inside optionalNumber().
        return optionalNumber(key).value_or(defaultValue);
    }

    [[nodiscard]] std::optional<PrinterConfig> printer(const char *key) const
    {
        const JsonView value = m_map[key];
        if (value.isNullOrMissing())
            return std::nullopt;
        // Only the outer kind is checked here; what the map holds is judged by
        // PrinterConfig::fromMap.
        if (!value.isObject())
            wrongType(key, value, "map");
        return PrinterConfig::fromMap(value);
    }

    // Keeps the order and any repeated names. One item that is not text rejects the whole list,
    // and the message gives the list's key, not the item's place in it.
    [[nodiscard]] QStringList textList(const char *key) const
    {
        const JsonView value = m_map[key];
        QStringList list;
        if (value.isNullOrMissing())
            return list;
        if (!value.isArray())
            wrongType(key, value, "list");
        for (const JsonView item : value.elements()) {
            if (!item.isString())
                wrongType(key, item, "text");
            list.append(*item.asString());
        }
        return list;
    }

    // Stored form: a position 0 to 3; cloud form: a role name. Anything else is manager.
    [[nodiscard]] QMap<QString, StaffRole> roles(const char *key, bool byName) const
    {
        // A value that names no role still leaves its member in the result, as manager, where the
        // other map readers throw. The byName flag must fit the source: fromMap passes false,
        // fromApiResponse true.
        QMap<QString, StaffRole> roles;
        for (const JsonMember member : m_map[key].members()) {
            roles.insert(member.key(), byName ? Enums::fromJson<StaffRole>(member.value)
                                              : Enums::fromJsonIndex<StaffRole>(member.value));
        }
        return roles;
    }

    // Builds one tab list per member. A member with an empty list still gets an entry, and
    // permissionsFor relies on that to tell "no tabs" from "nothing recorded".
    [[nodiscard]] QMap<QString, QList<int>> permissions(const char *key) const
    {
        QMap<QString, QList<int>> permissions;
        for (const JsonMember member : m_map[key].members()) {
            QList<int> tabs;
            for (const JsonView item : member.value.elements()) {
                // This check must come before wholeOf(), which would turn a null item into its
                // default: [2, null] would then open tabs 2 and 0 instead of being refused.
                if (!item.isWhole())
                    wrongType(key, item, "whole number");
                tabs.append(wholeOf(key, item, 0));
            }
            permissions.insert(member.key(), tabs);
        }
        return permissions;
    }

    [[nodiscard]] QMap<QString, double> sales(const char *key) const
    {
        QMap<QString, double> sales;
        for (const JsonMember member : m_map[key].members()) {
            const JsonView amount = member.value;
            // A null amount is refused as well; it is not counted as 0.
            if (!amount.isNumber())
                wrongType(key, amount, "number");
            sales.insert(member.key(), *amount.asNumber());
        }
        return sales;
    }

    [[nodiscard]] AppThemeMode theme(const char *key) const
    {
        const JsonView value = m_map[key];
        // Missing is settled here, so the default of 1 handed to whole() below is not what decides
        // the theme.
        if (value.isNullOrMissing())
            return AppThemeMode::light;
        // Clamping can't bring a huge number into the valid range: 5000000000 becomes 2147483647,
        // which the test below still rejects, and the message shows the clamped figure.
        const int position = whole(key, 1);
        const std::optional<AppThemeMode> mode = Enums::fromIndex<AppThemeMode>(position);
        if (!mode) {
            throw AppException(
                u"Settings could not be read: \"%1\" holds %2, outside 0 to 2."_s.arg(
                    QString::fromLatin1(key), QString::number(position)));
        }
        return *mode;
    }

private:
    JsonView m_map;
};

// The fields both forms read alike.
AppSettings readCommon(const Reader &r)
{
    // The defaults given below repeat the member initializers in the header, so that an empty map
    // and a default-constructed record agree; change both together. Fields whose rule differs
    // between the two forms are not set here, and a caller that forgets one silently leaves its
    // initializer in place.
    AppSettings s;
    s.restaurantId = r.text("restaurantId");
    s.address = r.text("address");
    s.phone = r.text("phone");
    s.gstEnabled = r.flag("gstEnabled", false);
    s.gstRate = r.optionalNumber("gstRate");
    s.serviceChargePercent = r.number("serviceChargePercent", 0.0);
    s.is80mm = r.flag("is80mm", true);
    s.printer = r.printer("printer");
    s.cashiers = r.textList("cashiers");
    s.staffPermissions = r.permissions("staffPermissions");
    s.businessStartHour = r.whole("businessStartHour", 11);
    s.defaultOpeningFloat = r.number("defaultOpeningFloat", 0.0);
    s.ownerName = r.text("ownerName");
    s.email = r.text("email");
    s.helplineNumber = r.text("helplineNumber");
    s.fabEnabled = r.flag("fabEnabled", false);
    s.bottomNavEnabled = r.flag("bottomNavEnabled", true);
    s.themeMode = r.theme("themeMode");
    s.discountPinThresholdPercent = r.optionalNumber("discountPinThresholdPercent");
    s.cashOutPinThreshold = r.optionalNumber("cashOutPinThreshold");
    s.employeePinEnabled = r.flag("employeePinEnabled", false);
    s.upiVpaId = r.text("upiVpaId");
    s.twilioAccountSid = r.text("twilioAccountSid");
    s.twilioAuthToken = r.text("twilioAuthToken");
    s.twilioFromNumber = r.text("twilioFromNumber");
    s.twilioWhatsappNumber = r.text("twilioWhatsappNumber");
    s.notifyCustomerEnabled = r.flag("notifyCustomerEnabled", false);
    s.qrOrderingEnabled = r.flag("qrOrderingEnabled", true);
    s.qrOrderingPort = r.whole("qrOrderingPort", 8420);
    s.qrOrderingCloudEnabled = r.flag("qrOrderingCloudEnabled", true);
    s.hotelModuleEnabled = r.flag("hotelModuleEnabled", false);
    return s;
}

// Writes none as an explicit null, so the key is still present in the map and optionalNumber()
// reads it back as none, not as 0.
QJsonValue optionalNumberValue(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Only an absent change keeps the old value; a present but empty text or list overwrites the
// field. Field and change must share the same T, so a field that is itself optional can't be
// passed here.
template <typename T> void assignIf(T &field, const std::optional<T> &change)
{
    if (change)
        field = *change;
}

} // namespace

// An empty text passes through unchanged, so callers get "" for none, for empty and for the
// placeholder alike.
QString realTagline(const std::optional<QString> &value)
{
    if (!value || *value == placeholderTagline)
        return {};
    return *value;
}

AppSettings AppSettings::fromMap(JsonView map)
{
    const Reader r(map);
    // Common fields come first; the lines after it fill in what readCommon leaves out.
    AppSettings s = readCommon(r);
    // The same name as the member initializer, so a map without the key matches the defaults
    // record. The cloud form uses "" instead.
    s.businessName = r.text("businessName", u"THE KAVREL"_s);
    s.restaurantTagline = realTagline(r.optionalText("restaurantTagline"));
    s.gstin = r.text("gstin");
    s.fssaiNumber = r.text("fssaiNumber");
    s.logoPath = r.text("logoPath");
    s.selectedCashier = r.text("selectedCashier");
    s.assignedCashier = r.text("assignedCashier");
    // Positions, as toMap writes them with Enums::index. Reordering StaffRole would therefore
    // change the meaning of roles already stored.
    s.cashierRoles = r.roles("cashierRoles", false);
    s.allTimeProductSales = r.sales("allTimeProductSales");
    // A stored position below 2 names the channel; anything else is sms.
    s.notifyChannel = Enums::fromJsonIndex<NotificationChannel>(r["notifyChannel"]);
    return s;
}

AppSettings AppSettings::fromApiResponse(JsonView map)
{
    const Reader r(map);
    AppSettings s = readCommon(r);
    // This assignment is needed even when the key is missing: the record arrives with the
    // initializer "THE KAVREL", which must not pass for a name sent by the account.
    s.businessName = r.text("businessName");
    // Taken without realTagline, so the placeholder text survives here, while fromMap would turn
    // it into "".
    s.restaurantTagline = r.text("restaurantTagline");
    s.gstin = r.anyText("gstin");
    s.fssaiNumber = r.anyText("fssaiNumber");
    // The logo file and the staff working this device belong to the device, not the account.
    s.logoPath.clear();
    s.selectedCashier.clear();
    s.assignedCashier.clear();
    // Role names here, not positions; toMap output fed to this method would not be read by the
    // same rule.
    s.cashierRoles = r.roles("cashierRoles", true);
    s.notifyChannel = Enums::fromJson<NotificationChannel>(r["notifyChannel"]);
    // The container's kind is tested here because sales() itself checks only the amounts inside
    // it. Null or missing is allowed and leaves the sales to the reader below.
    const JsonView sales = r["allTimeProductSales"];
    if (!sales.isNullOrMissing() && !sales.isObject())
        Reader::wrongType("allTimeProductSales", sales, "map");
    s.allTimeProductSales = r.sales("allTimeProductSales");
    return s;
}

QJsonObject AppSettings::toMap() const
{
    // Maps and lists are built up first, since the object below is made in a single expression.
    // Roles go out by position to fit roles() with byName false.
    QJsonObject roles;
    for (auto it = cashierRoles.cbegin(); it != cashierRoles.cend(); ++it)
        roles.insert(it.key(), Enums::index(it.value()));
    QJsonObject permissions;
    for (auto it = staffPermissions.cbegin(); it != staffPermissions.cend(); ++it) {
        // A member without tabs is written as an empty array and not skipped, so the entry
        // survives a round trip.
        QJsonArray tabs;
        for (const int tab : it.value())
            tabs.append(tab);
        permissions.insert(it.key(), tabs);
    }
    QJsonObject sales;
    for (auto it = allTimeProductSales.cbegin(); it != allTimeProductSales.cend(); ++it)
        sales.insert(it.key(), it.value());

    // Each key must be spelled exactly as in readCommon or fromMap. A mismatch raises no error:
    // the reader sees a missing key and quietly uses the default.
    return QJsonObject{
        {u"businessName"_s, businessName},
        {u"restaurantId"_s, restaurantId},
        {u"restaurantTagline"_s, restaurantTagline},
        {u"address"_s, address},
        {u"phone"_s, phone},
        {u"gstin"_s, gstin},
        {u"gstEnabled"_s, gstEnabled},
        {u"gstRate"_s, optionalNumberValue(gstRate)},
        {u"serviceChargePercent"_s, serviceChargePercent},
        {u"fssaiNumber"_s, fssaiNumber},
        {u"logoPath"_s, logoPath},
        {u"is80mm"_s, is80mm},
        {u"printer"_s, printer ? QJsonValue(printer->toMap()) : QJsonValue(QJsonValue::Null)},
        {u"cashiers"_s, QJsonArray::fromStringList(cashiers)},
        {u"selectedCashier"_s, selectedCashier},
        {u"assignedCashier"_s, assignedCashier},
        {u"cashierRoles"_s, roles},
        {u"staffPermissions"_s, permissions},
        {u"businessStartHour"_s, businessStartHour},
        {u"defaultOpeningFloat"_s, defaultOpeningFloat},
        {u"ownerName"_s, ownerName},
        {u"email"_s, email},
        {u"helplineNumber"_s, helplineNumber},
        {u"fabEnabled"_s, fabEnabled},
        {u"bottomNavEnabled"_s, bottomNavEnabled},
        {u"themeMode"_s, Enums::index(themeMode)},
        {u"allTimeProductSales"_s, sales},
        {u"discountPinThresholdPercent"_s, optionalNumberValue(discountPinThresholdPercent)},
        {u"cashOutPinThreshold"_s, optionalNumberValue(cashOutPinThreshold)},
        {u"employeePinEnabled"_s, employeePinEnabled},
        {u"upiVpaId"_s, upiVpaId},
        {u"twilioAccountSid"_s, twilioAccountSid},
        {u"twilioAuthToken"_s, twilioAuthToken},
        {u"twilioFromNumber"_s, twilioFromNumber},
        {u"twilioWhatsappNumber"_s, twilioWhatsappNumber},
        {u"notifyCustomerEnabled"_s, notifyCustomerEnabled},
        {u"notifyChannel"_s, Enums::index(notifyChannel)},
        {u"qrOrderingEnabled"_s, qrOrderingEnabled},
        {u"qrOrderingPort"_s, qrOrderingPort},
        {u"qrOrderingCloudEnabled"_s, qrOrderingCloudEnabled},
        {u"hotelModuleEnabled"_s, hotelModuleEnabled},
    };
}

// Works on a full copy, so a field with no line below keeps its value. A new field in Changes has
// no effect until it gets a line here.
AppSettings AppSettings::copyWith(const Changes &c) const
{
    AppSettings s = *this;
    assignIf(s.businessName, c.businessName);
    assignIf(s.restaurantId, c.restaurantId);
    assignIf(s.restaurantTagline, c.restaurantTagline);
    assignIf(s.address, c.address);
    assignIf(s.phone, c.phone);
    assignIf(s.gstin, c.gstin);
    assignIf(s.gstEnabled, c.gstEnabled);
    // gstRate is optional in the record too, so assignIf does not fit. None in Changes means
    // "keep", so this line can set a rate but not remove one.
    if (c.gstRate)
        s.gstRate = c.gstRate;
    assignIf(s.serviceChargePercent, c.serviceChargePercent);
    assignIf(s.fssaiNumber, c.fssaiNumber);
    assignIf(s.logoPath, c.logoPath);
    assignIf(s.cashiers, c.cashiers);
    assignIf(s.selectedCashier, c.selectedCashier);
    assignIf(s.assignedCashier, c.assignedCashier);
    assignIf(s.cashierRoles, c.cashierRoles);
    assignIf(s.staffPermissions, c.staffPermissions);
    assignIf(s.businessStartHour, c.businessStartHour);
    assignIf(s.defaultOpeningFloat, c.defaultOpeningFloat);
    assignIf(s.ownerName, c.ownerName);
    assignIf(s.email, c.email);
    assignIf(s.helplineNumber, c.helplineNumber);
    assignIf(s.themeMode, c.themeMode);
    assignIf(s.allTimeProductSales, c.allTimeProductSales);
    // None already means "keep", so removing a threshold needs its own flag. The flag is tested
    // first and wins: with the flag set and 15 given, the result is none.
    if (c.clearDiscountPinThreshold)
        s.discountPinThresholdPercent.reset();
    else if (c.discountPinThresholdPercent)
        s.discountPinThresholdPercent = c.discountPinThresholdPercent;
    if (c.clearCashOutPinThreshold)
        s.cashOutPinThreshold.reset();
    else if (c.cashOutPinThreshold)
        s.cashOutPinThreshold = c.cashOutPinThreshold;
    assignIf(s.employeePinEnabled, c.employeePinEnabled);
    assignIf(s.upiVpaId, c.upiVpaId);
    assignIf(s.twilioAccountSid, c.twilioAccountSid);
    assignIf(s.twilioAuthToken, c.twilioAuthToken);
    assignIf(s.twilioFromNumber, c.twilioFromNumber);
    assignIf(s.twilioWhatsappNumber, c.twilioWhatsappNumber);
    assignIf(s.notifyCustomerEnabled, c.notifyCustomerEnabled);
    assignIf(s.notifyChannel, c.notifyChannel);
    assignIf(s.qrOrderingEnabled, c.qrOrderingEnabled);
    assignIf(s.qrOrderingPort, c.qrOrderingPort);
    assignIf(s.qrOrderingCloudEnabled, c.qrOrderingCloudEnabled);
    assignIf(s.hotelModuleEnabled, c.hotelModuleEnabled);
    return s;
}

// Falls back to manager, the same role that roles() gives an unreadable entry.
StaffRole AppSettings::roleFor(const QString &name) const
{
    return cashierRoles.value(name, StaffRole::manager);
}

// None means the member has no entry at all, while an empty list means an entry that names no
// tabs. Callers must treat the two as different answers.
std::optional<QList<int>> AppSettings::permissionsFor(const QString &name) const
{
    const auto it = staffPermissions.constFind(name);
    if (it == staffPermissions.cend())
        return std::nullopt;
    return it.value();
}

// The assigned name wins whenever it is set: assigned "A" with selected "B" gives "A", and "B" is
// used only once the assignment is empty.
QString AppSettings::cashierOnRecord() const
{
    return assignedCashier.isEmpty() ? selectedCashier : assignedCashier;
}

// Never returns an empty name, unlike cashierOnRecord(), whose empty result is what leads to
// "Owner" here.
QString AppSettings::memberAtTill() const
{
    const QString member = cashierOnRecord();
    return member.isEmpty() ? u"Owner"_s : member;
}

bool AppSettings::twilioConfigured() const
{
    // Only the chosen channel's number counts, so a filled twilioFromNumber does not help when the
    // channel is whatsapp. Both branches are members of this record, so the reference stays valid
    // for the whole call.
    const QString &sender =
        notifyChannel == NotificationChannel::whatsapp ? twilioWhatsappNumber : twilioFromNumber;
    return !twilioAccountSid.isEmpty() && !twilioAuthToken.isEmpty() && !sender.isEmpty();
}
