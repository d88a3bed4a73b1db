/*
 * Checks how an AppSettings record is read from JSON, written back, copied and queried. It is read
 * in two forms with different rules: the stored form through fromMap, whose counterpart is toMap,
 * and the cloud form through fromApiResponse. The tests feed short JSON literals through
 * readStored or readCloud, or start from the filled record of everythingSet and send it through a
 * round trip. Most round-trip checks compare whole records with ==, so a field lost on the way
 * shows up without a check of its own. The stored form writes roles and the notify channel as
 * numbers, the cloud form as names, and mixing them up gives fallback values rather than errors.
 */
#include "models/app_settings.h"

#include "core/exceptions/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The parsed document is a temporary that lives until the return expression is finished, so root()
// is only used while its document still exists. Splitting this up means keeping the document in a
// variable for as long as its root is read.
AppSettings readStored(const QByteArray &json)
{
    return AppSettings::fromMap(JsonDocument::parse(json).root());
}

// Same lifetime rule as readStored, but with the reader for account data, so one JSON text can
// give different records through the two helpers.
AppSettings readCloud(const QByteArray &json)
{
    return AppSettings::fromApiResponse(JsonDocument::parse(json).root());
}

// Every field away from its default.
AppSettings everythingSet()
{
    // Designated initializers must follow the declaration order of AppSettings, so a new field
    // goes in at its declared place. Ravi is selected while Asha is assigned, which lets the
    // helper tests tell the two apart. Meena has an empty permission list, which is not the same
    // as having no entry. 2500.5 and 7.5 would show up a conversion to whole numbers.
    return AppSettings{
        .businessName = u"Spice Route"_s,
        .restaurantId = u"R-42"_s,
        .restaurantTagline = u"Coastal kitchen"_s,
        .address = u"12 MG Road, Kochi"_s,
        .phone = u"+919876543210"_s,
        .gstin = u"32ABCDE1234F1Z5"_s,
        .gstEnabled = true,
        .gstRate = 18.0,
        .serviceChargePercent = 7.5,
        .fssaiNumber = u"11223344556677"_s,
        .logoPath = u"/home/owner/logo.png"_s,
        .is80mm = false,
        .printer = PrinterConfig{PrinterType::network, u"192.168.1.50:9100"_s},
        .cashiers = {u"Asha"_s, u"Ravi"_s, u"Meena"_s},
        .selectedCashier = u"Ravi"_s,
        .assignedCashier = u"Asha"_s,
        .cashierRoles = {{u"Asha"_s, StaffRole::cashier},
                         {u"Ravi"_s, StaffRole::waiter},
                         {u"Meena"_s, StaffRole::kitchenStaff}},
        .staffPermissions = {{u"Ravi"_s, {1, 2, 7}}, {u"Meena"_s, {}}},
        .businessStartHour = 6,
        .defaultOpeningFloat = 2500.5,
        .ownerName = u"Latha"_s,
        .email = u"owner@spiceroute.in"_s,
        .helplineNumber = u"1800-123"_s,
        .fabEnabled = true,
        .bottomNavEnabled = false,
        .themeMode = AppThemeMode::dark,
        .allTimeProductSales = {{u"Masala Dosa"_s, 15230.5}, {u"Filter Coffee"_s, 800.0}},
        .discountPinThresholdPercent = 15.0,
        .cashOutPinThreshold = 2000.0,
        .employeePinEnabled = true,
        .upiVpaId = u"spice@upi"_s,
        .twilioAccountSid = u"AC123"_s,
        .twilioAuthToken = u"token"_s,
        .twilioFromNumber = u"+15550001111"_s,
        .twilioWhatsappNumber = u"+15550002222"_s,
        .notifyCustomerEnabled = true,
        .notifyChannel = NotificationChannel::whatsapp,
        .qrOrderingEnabled = false,
        .qrOrderingPort = 9000,
        .qrOrderingCloudEnabled = false,
        .hotelModuleEnabled = true,
    };
}

} // namespace

TEST(AppSettings, EmptyMapGivesTheDefaultsRecord)
{
    const AppSettings s = readStored("{}");
    EXPECT_EQ(s, AppSettings{});
    // The comparison above would still pass if a default were changed in the class, because both
    // sides would change together. These literal values pin the defaults themselves.
    EXPECT_EQ(s.businessName, u"THE KAVREL"_s);
    EXPECT_EQ(s.businessStartHour, 11);
    EXPECT_EQ(s.themeMode, AppThemeMode::light);
    EXPECT_TRUE(s.qrOrderingEnabled);
    EXPECT_TRUE(s.qrOrderingCloudEnabled);
    EXPECT_EQ(s.qrOrderingPort, 8420);
    EXPECT_EQ(s.notifyChannel, NotificationChannel::sms);
    // The optional numbers start without a value, which is distinct from a rate or threshold of
    // zero.
    EXPECT_FALSE(s.gstRate.has_value());
    EXPECT_FALSE(s.discountPinThresholdPercent.has_value());
    EXPECT_FALSE(s.cashOutPinThreshold.has_value());
    EXPECT_TRUE(s.is80mm);
    EXPECT_TRUE(s.bottomNavEnabled);

    // Every key present but empty reads the same.
    EXPECT_EQ(AppSettings::fromMap(JsonDocument::fromObject(AppSettings{}.toMap()).root()),
              AppSettings{});
}

TEST(AppSettings, StoredFormHasExactlyTheDocumentedKeys)
{
    const QStringList expected{
        u"businessName"_s,
        u"restaurantId"_s,
        u"restaurantTagline"_s,
        u"address"_s,
        u"phone"_s,
        u"gstin"_s,
        u"gstEnabled"_s,
        u"gstRate"_s,
        u"serviceChargePercent"_s,
        u"fssaiNumber"_s,
        u"logoPath"_s,
        u"is80mm"_s,
        u"printer"_s,
        u"cashiers"_s,
        u"selectedCashier"_s,
        u"assignedCashier"_s,
        u"cashierRoles"_s,
        u"staffPermissions"_s,
        u"businessStartHour"_s,
        u"defaultOpeningFloat"_s,
        u"ownerName"_s,
        u"email"_s,
        u"helplineNumber"_s,
        u"fabEnabled"_s,
        u"bottomNavEnabled"_s,
        u"themeMode"_s,
        u"allTimeProductSales"_s,
        u"discountPinThresholdPercent"_s,
        u"cashOutPinThreshold"_s,
        u"employeePinEnabled"_s,
        u"upiVpaId"_s,
        u"twilioAccountSid"_s,
        u"twilioAuthToken"_s,
        u"twilioFromNumber"_s,
        u"twilioWhatsappNumber"_s,
        u"notifyCustomerEnabled"_s,
        u"notifyChannel"_s,
        u"qrOrderingEnabled"_s,
        u"qrOrderingPort"_s,
        u"qrOrderingCloudEnabled"_s,
        u"hotelModuleEnabled"_s,
    };
    // QJsonObject returns its keys in sorted order, so the expected list, kept in field order for
    // reading, has to be sorted before the comparison.
    QStringList sorted = expected;
    sorted.sort();
    // Both an untouched and a filled record must give the same keys: a field without a value is
    // still written, and a key added to or dropped from toMap fails here until the list is changed
    // too.
    EXPECT_EQ(AppSettings{}.toMap().keys(), sorted);
    EXPECT_EQ(everythingSet().toMap().keys(), sorted);

    const QJsonObject defaults = AppSettings{}.toMap();
    // isNull() is false for a key that is absent, so this proves that an unset rate is written as
    // an explicit null.
    EXPECT_TRUE(defaults[u"gstRate"_s].isNull());
    EXPECT_TRUE(defaults[u"printer"_s].isNull());
    // These numbers are what saved records contain: light is 1, dark is 2, sms is 0 and whatsapp
    // is 1. Renumbering the enumerators would change the meaning of data already stored.
    EXPECT_EQ(defaults[u"themeMode"_s], 1);
    EXPECT_EQ(defaults[u"notifyChannel"_s], 0);

    const QJsonObject full = everythingSet().toMap();
    EXPECT_EQ(full[u"cashierRoles"_s].toObject()[u"Meena"_s], 3);
    EXPECT_EQ(full[u"themeMode"_s], 2);
    EXPECT_EQ(full[u"notifyChannel"_s], 1);
    // The printer type is stored by name, unlike the other enums here. The extra parentheses keep
    // the commas inside the braces from being taken as macro argument separators.
    EXPECT_EQ(full[u"printer"_s].toObject(),
              (QJsonObject{{u"type"_s, u"network"_s}, {u"value"_s, u"192.168.1.50:9100"_s}}));
}

TEST(AppSettings, StoredFormRoundTripsThroughText)
{
    const AppSettings original = everythingSet();
    // Going through bytes matters because the text drops the fraction of a whole real: the GST
    // rate 18.0 is written as 18, and the reader must still give back 18.0.
    const QByteArray text = QJsonDocument(original.toMap()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(readStored(text), original);

    // The placeholder tagline is the one field that does not survive.
    const AppSettings placeholder =
        original.copyWith({.restaurantTagline = u"Modern Indian Dining"_s});
    const AppSettings back =
        AppSettings::fromMap(JsonDocument::fromObject(placeholder.toMap()).root());
    // The stored reader turns the placeholder into a blank tagline. Putting the tagline back must
    // then make the records equal, which shows that no other field changed.
    EXPECT_EQ(back.restaurantTagline, u""_s);
    EXPECT_EQ(back.copyWith({.restaurantTagline = u"Modern Indian Dining"_s}), placeholder);
}

TEST(AppSettings, StoredFormReadingRules)
{
    // Written before the QR-ordering keys existed.
    const AppSettings old = readStored(R"({"businessName":"Old Cafe","gstEnabled":true})");
    // A missing flag takes the record's default, which is true here, and not a plain false.
    EXPECT_TRUE(old.qrOrderingEnabled);
    EXPECT_TRUE(old.qrOrderingCloudEnabled);
    EXPECT_EQ(old.qrOrderingPort, 8420);
    EXPECT_EQ(old.businessName, u"Old Cafe"_s);

    // Only a whole number in range selects a role: 2 is waiter, while 7, a name and the real 1.0
    // all end up as manager. The parser therefore has to keep 1.0 apart from 1. Since roleFor also
    // answers manager for a name without an entry, these checks do not tell whether the bad
    // entries are kept.
    const AppSettings roles = readStored(R"({"cashierRoles":{"a":2,"b":7,"c":"waiter","d":1.0}})");
    EXPECT_EQ(roles.roleFor(u"a"_s), StaffRole::waiter);
    EXPECT_EQ(roles.roleFor(u"b"_s), StaffRole::manager);
    EXPECT_EQ(roles.roleFor(u"c"_s), StaffRole::manager);
    EXPECT_EQ(roles.roleFor(u"d"_s), StaffRole::manager);
    // A list in place of the role map reads as no roles at all and does not throw, unlike the
    // sales map, where wrong types are errors.
    EXPECT_TRUE(readStored(R"({"cashierRoles":[1,2]})").cashierRoles.isEmpty());

    struct Channel
    {
        const char *json;
        NotificationChannel expected;
    };
    // Here only the number 1 gives whatsapp. Other numbers, null, a missing key and even the
    // channel's name fall back to sms, because names belong to the cloud form.
    for (const Channel &c : {Channel{R"({"notifyChannel":1})", NotificationChannel::whatsapp},
                             Channel{R"({"notifyChannel":0})", NotificationChannel::sms},
                             Channel{R"({"notifyChannel":5})", NotificationChannel::sms},
                             Channel{R"({"notifyChannel":"whatsapp"})", NotificationChannel::sms},
                             Channel{R"({"notifyChannel":null})", NotificationChannel::sms},
                             Channel{"{}", NotificationChannel::sms}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readStored(c.json).notifyChannel, c.expected);
    }

    EXPECT_EQ(readStored(R"({"restaurantTagline":"Modern Indian Dining"})").restaurantTagline,
              u""_s);
    // A real field accepts a whole number, so 18 reads as 18.0.
    EXPECT_EQ(readStored(R"({"gstRate":18})").gstRate, 18.0);
    EXPECT_EQ(readStored(R"({"gstRate":12.5})").gstRate, 12.5);
    EXPECT_EQ(readStored(R"({"serviceChargePercent":5})").serviceChargePercent, 5.0);
    // With light as 1 and dark as 2, this completes the accepted range of 0 to 2. Values just
    // outside it, 3 and -1, are rejected further down.
    EXPECT_EQ(readStored(R"({"themeMode":0})").themeMode, AppThemeMode::system);
    // An unknown printer type becomes serial and a missing value becomes blank. Only a printer
    // that is not a map is an error.
    EXPECT_EQ(readStored(R"({"printer":{"type":"bluetooth"}})").printer,
              (PrinterConfig{PrinterType::serial, u""_s}));

    // Ravi's list is read as it stands. Meena's text is no list, so she gets an entry with no
    // permissions, while Asha has no entry and gives no value. Callers can thus tell "nothing
    // allowed" from "never set".
    const AppSettings perms = readStored(
        R"({"staffPermissions":{"Ravi":[1,7],"Meena":"all"},"allTimeProductSales":{"Tea":40,"Vada":12.5}})");
    EXPECT_EQ(perms.permissionsFor(u"Ravi"_s), (QList<int>{1, 7}));
    EXPECT_EQ(perms.permissionsFor(u"Meena"_s), QList<int>{});
    EXPECT_FALSE(perms.permissionsFor(u"Asha"_s).has_value());
    EXPECT_EQ(perms.allTimeProductSales.value(u"Tea"_s), 40.0);
    EXPECT_EQ(perms.allTimeProductSales.value(u"Vada"_s), 12.5);

    // A start hour beyond the int range is clamped, never converted out of range.
    EXPECT_EQ(readStored(R"({"businessStartHour":99999999999})").businessStartHour,
              std::numeric_limits<int>::max());
}

TEST(AppSettings, WrongTypesAreRejected)
{
    // Each case holds one fault that must stop the whole read: numbers in quotes are not
    // converted, 11.5 is not rounded to an hour, one bad element spoils its list, and the root
    // itself must be a map. A field that should fall back instead belongs in the reading rules
    // above.
    const char *cases[] = {
        R"({"gstEnabled":"true"})",
        R"({"businessName":5})",
        R"({"cashiers":["Asha",3]})",
        R"({"cashiers":"Asha"})",
        R"({"businessStartHour":11.5})",
        R"({"qrOrderingPort":"8420"})",
        R"({"gstRate":"18"})",
        R"({"themeMode":3})",
        R"({"themeMode":-1})",
        R"({"themeMode":"dark"})",
        R"({"allTimeProductSales":{"Tea":"40"}})",
        R"({"staffPermissions":{"Ravi":[1,"2"]}})",
        R"({"staffPermissions":{"Ravi":[1.5]}})",
        R"({"printer":"network"})",
        R"({"defaultOpeningFloat":true})",
        R"([1,2])",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        try {
            (void)readStored(json);
            // This failure is not fatal, so the remaining cases still run. The try block, unlike
            // EXPECT_THROW, gives access to the message, which must not be empty.
            ADD_FAILURE() << "read without an error";
        } catch (const AppException &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(AppSettings, CloudFormReadingRules)
{
    const AppSettings empty = readCloud("{}");
    // A cloud record without a name gives a blank one, where the stored form would fill in the
    // default name. The next check shows that this is the only difference from the defaults.
    EXPECT_EQ(empty.businessName, u""_s);
    EXPECT_EQ(empty, AppSettings{}.copyWith({.businessName = u""_s}));

    // One record mixes good values, wrong ones and keys that AppSettings does not know. Unknown
    // keys such as somethingNew are ignored and do not fail the read.
    const AppSettings s = readCloud(R"({
        "businessName": "Spice Route", "restaurantId": "R-42",
        "restaurantTagline": "Modern Indian Dining",
        "gstin": 32123, "fssaiNumber": null,
        "logoPath": "/somewhere/else.png", "selectedCashier": "Ravi", "assignedCashier": "Asha",
        "cashiers": ["Asha", "Ravi", "Meena"],
        "cashierRoles": {"Asha": "cashier", "Ravi": "chef", "Meena": 2},
        "staffPermissions": {"Ravi": [1, 2]},
        "notifyChannel": "whatsapp", "themeMode": 2,
        "allTimeProductSales": {"Tea": 40.0, "Vada": 12.5},
        "discountPinThresholdPercent": 10, "cashOutPinThreshold": 2500.5,
        "gstRate": 5, "qrOrderingPort": 9001,
        "ownerPinHash": "abc", "somethingNew": {"x": 1}
    })");
    EXPECT_EQ(s.businessName, u"Spice Route"_s);
    EXPECT_EQ(s.restaurantTagline, u"Modern Indian Dining"_s); // taken unchanged
    // The cloud reader takes a number for this text field and writes it out as digits, and it
    // reads null as blank. The stored reader is stricter with text: a numeric businessName throws
    // there.
    EXPECT_EQ(s.gstin, u"32123"_s);
    EXPECT_EQ(s.fssaiNumber, u""_s);
    EXPECT_EQ(s.logoPath, u""_s); // device-only fields are never taken from the account
    EXPECT_EQ(s.selectedCashier, u""_s);
    EXPECT_EQ(s.assignedCashier, u""_s);
    EXPECT_EQ(s.roleFor(u"Asha"_s), StaffRole::cashier);
    // "chef" is not a known role name, so it falls back to manager.
    EXPECT_EQ(s.roleFor(u"Ravi"_s), StaffRole::manager);
    EXPECT_EQ(s.roleFor(u"Meena"_s), StaffRole::manager); // positions are not names
    EXPECT_EQ(s.notifyChannel, NotificationChannel::whatsapp);
    // The theme is still a number in the cloud form, although the channel beside it is a name.
    EXPECT_EQ(s.themeMode, AppThemeMode::dark);
    EXPECT_EQ(s.allTimeProductSales.value(u"Tea"_s), 40.0);
    EXPECT_EQ(s.discountPinThresholdPercent, 10.0);
    EXPECT_EQ(s.cashOutPinThreshold, 2500.5);
    EXPECT_EQ(s.gstRate, 5.0);
    EXPECT_EQ(s.qrOrderingPort, 9001);
    EXPECT_EQ(s.permissionsFor(u"Ravi"_s), (QList<int>{1, 2}));

    // The number 1 means whatsapp in the stored form but is no channel name, so here it falls back
    // to sms.
    EXPECT_EQ(readCloud(R"({"notifyChannel":1})").notifyChannel, NotificationChannel::sms);
    EXPECT_EQ(readCloud(R"({"notifyChannel":"SMS"})").notifyChannel, NotificationChannel::sms);

    // A whole-rupee sales figure is a number like any other (JSON writers drop a ".0"), so it
    // must not make the whole record unreadable.
    EXPECT_EQ(readCloud(R"({"allTimeProductSales":{"Tea":40}})").allTimeProductSales.value(u"Tea"_s),
              40.0);
    // Leniency ends here: a quoted amount, a list for the sales map, a number for a flag and a
    // theme out of range all throw, as in the stored form.
    EXPECT_THROW((void)readCloud(R"({"allTimeProductSales":{"Tea":"40"}})"), AppException);
    EXPECT_THROW((void)readCloud(R"({"allTimeProductSales":[1]})"), AppException);
    EXPECT_THROW((void)readCloud(R"({"gstEnabled":1})"), AppException);
    EXPECT_THROW((void)readCloud(R"({"themeMode":7})"), AppException);
}

TEST(AppSettings, CloudFormCarriesTheSharedFields)
{
    // The same record written with role and channel names reads back field for field, except
    // for the fields that belong to the device.
    const AppSettings original = everythingSet();
    // Starts from the stored map and replaces just the parts that the cloud form spells
    // differently.
    QJsonObject cloud = original.toMap();
    QJsonObject roles;
    for (auto it = original.cashierRoles.cbegin(); it != original.cashierRoles.cend(); ++it)
        roles.insert(it.key(), Enums::name(it.value()));
    cloud[u"cashierRoles"_s] = roles;
    cloud[u"notifyChannel"_s] = Enums::name(original.notifyChannel);
    // Qt writes 800.0 as "800"; the cloud sends reals with their fraction.
    cloud.remove(u"allTimeProductSales"_s);
    QByteArray text = QJsonDocument(cloud).toJson(QJsonDocument::Compact);
    // Removes the closing brace of the compact text so that another member can be appended. The
    // raw text that follows starts with a comma, which is valid because other members precede it,
    // and its last brace closes the record again.
    text.chop(1);
    text += R"(,"allTimeProductSales":{"Masala Dosa":15230.5,"Filter Coffee":800.0}})";

    const AppSettings read = readCloud(text);
    // The device's own three fields are present in the text with real values, so finding them
    // blank shows that the reader skips them.
    EXPECT_EQ(read, original.copyWith(
                        {.logoPath = u""_s, .selectedCashier = u""_s, .assignedCashier = u""_s}));
}

TEST(AppSettings, CopyWith)
{
    const AppSettings base = everythingSet();
    EXPECT_EQ(base.copyWith({}), base);

    // Only the fields named in the change set differ from the base. Setting them back to the old
    // values, with 9000 as the old port, must restore an equal record.
    const AppSettings changed =
        base.copyWith({.businessName = u"New Name"_s, .qrOrderingPort = 8500});
    EXPECT_EQ(changed.businessName, u"New Name"_s);
    EXPECT_EQ(changed.qrOrderingPort, 8500);
    EXPECT_EQ(changed.copyWith({.businessName = base.businessName, .qrOrderingPort = 9000}), base);

    // Leaving a value out of the changes means "keep", so emptying a threshold needs a flag of its
    // own. The flag wins even when a new value, here 10.0, is given with it, and it leaves the
    // other threshold alone.
    const AppSettings cleared =
        base.copyWith({.discountPinThresholdPercent = 10.0, .clearDiscountPinThreshold = true});
    EXPECT_FALSE(cleared.discountPinThresholdPercent.has_value());
    EXPECT_EQ(cleared.cashOutPinThreshold, 2000.0);
    const AppSettings clearedCash = base.copyWith({.clearCashOutPinThreshold = true});
    EXPECT_FALSE(clearedCash.cashOutPinThreshold.has_value());
    EXPECT_EQ(clearedCash.discountPinThresholdPercent, 15.0);

    // Leaving a threshold out keeps it; legacy fields are always carried.
    EXPECT_EQ(base.copyWith({.gstEnabled = false}).discountPinThresholdPercent, 15.0);
    EXPECT_EQ(base.copyWith({.gstEnabled = false}).printer, base.printer);
    EXPECT_FALSE(base.copyWith({.gstEnabled = false}).is80mm);
}

TEST(AppSettings, DerivedHelpers)
{
    const AppSettings s = everythingSet();
    EXPECT_EQ(s.roleFor(u"Meena"_s), StaffRole::kitchenStaff);
    // A name without a role, blank included, counts as manager, and so does a record with no
    // cashier selected.
    EXPECT_EQ(s.roleFor(u"Nobody"_s), StaffRole::manager);
    EXPECT_EQ(s.roleFor(u""_s), StaffRole::manager);
    EXPECT_EQ(s.selectedCashierRole(), StaffRole::waiter);
    EXPECT_EQ(AppSettings{}.selectedCashierRole(), StaffRole::manager);

    // The assigned cashier comes first, then the selected one, then a blank name.
    EXPECT_EQ(s.cashierOnRecord(), u"Asha"_s);
    EXPECT_EQ(s.copyWith({.assignedCashier = u""_s}).cashierOnRecord(), u"Ravi"_s);
    EXPECT_EQ(AppSettings{}.cashierOnRecord(), u""_s);

    struct Case
    {
        const char *name;
        // Applied to the filled record, which uses whatsapp and has all Twilio fields set, so each
        // case lists only what it takes away or switches.
        AppSettings::Changes changes;
        bool configured;
    };
    // Account id and token are needed on both channels, but only the sender number of the chosen
    // channel counts: a missing whatsapp number does not matter for sms.
    const Case cases[] = {
        {"whatsapp with both senders", {}, true},
        {"whatsapp without its sender", {.twilioWhatsappNumber = u""_s}, false},
        {"sms without whatsapp sender",
         {.twilioWhatsappNumber = u""_s, .notifyChannel = NotificationChannel::sms},
         true},
        {"sms without its sender",
         {.twilioFromNumber = u""_s, .notifyChannel = NotificationChannel::sms},
         false},
        {"no account id", {.twilioAccountSid = u""_s}, false},
        {"no auth token", {.twilioAuthToken = u""_s}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.copyWith(c.changes).twilioConfigured(), c.configured);
    }

    // No tagline and the placeholder both give a blank text, and other text passes through
    // unchanged.
    EXPECT_EQ(realTagline(std::nullopt), u""_s);
    EXPECT_EQ(realTagline(u"Modern Indian Dining"_s), u""_s);
    EXPECT_EQ(realTagline(u"Since 1952"_s), u"Since 1952"_s);
}

TEST(PrinterConfig, MapForm)
{
    const PrinterConfig network{PrinterType::network, u"10.0.0.5"_s};
    EXPECT_EQ(PrinterConfig::fromMap(JsonDocument::fromObject(network.toMap()).root()), network);
    // An unknown type falls back to serial but keeps its value, so the address text is not lost.
    EXPECT_EQ(PrinterConfig::fromMap(JsonDocument::parse(R"({"type":"usb","value":"x"})").root()),
              (PrinterConfig{PrinterType::serial, u"x"_s}));
    EXPECT_EQ(PrinterConfig::fromMap(JsonDocument::parse("{}").root()), PrinterConfig{});
    // text() puts the type's name in front, unlike the plain "network" that the map form stores.
    EXPECT_EQ(Enums::text(PrinterType::serial), u"PrinterType.serial"_s);
}
