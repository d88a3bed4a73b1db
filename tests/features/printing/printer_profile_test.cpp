/*
 * Pins how printer settings are read, written and kept as the default. The first tests work on
 * values and JSON maps alone. The fixture tests run a repository against a box opened for each
 * test, with a callback that plays the old printer setting and counts how often it is asked. They
 * save or migrate through the repository, then look into the box itself, so both the answer and
 * the stored form are held.
 */
#include "features/printing/printer_profile.h"
#include "features/printing/printer_profile_repository.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/sync_wait.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The document is a named local so that it is still there while fromMap reads from its root.
PrinterProfile read(const QByteArray &json)
{
    const JsonDocument doc = JsonDocument::parse(json);
    return PrinterProfile::fromMap(doc.root());
}

} // namespace

TEST(PrinterCapabilities, DefaultsPaperWidthsAndCopies)
{
    const PrinterCapabilities d = PrinterCapabilities::defaults();
    EXPECT_EQ(d.paperWidthMm, 80);
    EXPECT_EQ(d.charsPerLine, 48);
    EXPECT_EQ(d.codepage, u"UTF-8"_s);
    EXPECT_TRUE(d.supportsCut);
    EXPECT_FALSE(d.supportsCashDrawer || d.supportsBarcode || d.supportsQr || d.supportsRasterLogo);

    struct Case
    {
        int mm, chars, logoDots;
    };
    // 59 is the probe: 58 gives 32 characters, while one millimetre more already gets the 48 of
    // the wide paper. Both logo widths come to 12 dots a character: 32 x 12 = 384 and 48 x 12 =
    // 576.
    for (const Case c : {Case{58, 32, 384}, Case{59, 48, 576}, Case{80, 48, 576}}) {
        SCOPED_TRACE(c.mm);
        const auto caps = PrinterCapabilities::forPaperWidth(c.mm);
        EXPECT_EQ(caps.paperWidthMm, c.mm);
        EXPECT_EQ(caps.charsPerLine, c.chars);
        EXPECT_EQ(caps.logoWidthDots(), c.logoDots);
    }

    // The code page survives a copy of the flags and is lost when the paper width changes.
    PrinterCapabilities cp437 = d;
    cp437.codepage = u"CP437"_s;
    // copyWith changes what the braces name and keeps the rest, so the code page set above and the
    // unset cash drawer flag both carry over.
    const auto flagged = cp437.copyWith({.supportsQr = true, .supportsRasterLogo = true});
    EXPECT_EQ(flagged.codepage, u"CP437"_s);
    EXPECT_TRUE(flagged.supportsQr && flagged.supportsRasterLogo);
    EXPECT_FALSE(flagged.supportsCashDrawer);
    // forPaperWidth is given a width and nothing else, so it has no way to know the CP437 chosen
    // earlier.
    EXPECT_EQ(PrinterCapabilities::forPaperWidth(58).codepage, u"UTF-8"_s);
}

TEST(PrinterCapabilities, MapReadsMissingKeysAsDefaults)
{
    // Only the width: 48 characters stay, not the 32 of a 58 mm paper.
    const JsonDocument only = JsonDocument::parse(R"({"paperWidthMm":58})");
    const auto caps = PrinterCapabilities::fromMap(only.root());
    EXPECT_EQ(caps.paperWidthMm, 58);
    EXPECT_EQ(caps.charsPerLine, 48);
    // A view with nothing in it reads the same as a map without keys.
    EXPECT_EQ(PrinterCapabilities::fromMap(JsonView()), PrinterCapabilities::defaults());

    // Width, characters and code page differ from the defaults 80, 48 and UTF-8. Missing keys read
    // as defaults, so a key lost on the way would go unnoticed if the value equalled its default.
    PrinterCapabilities all{58, 32, u"CP1252"_s, false, true, true, true, true};
    const JsonDocument doc = JsonDocument::fromObject(all.toMap());
    EXPECT_EQ(PrinterCapabilities::fromMap(doc.root()), all);
    // One key for each of the eight values above; a field added to the map has to be counted here
    // too.
    EXPECT_EQ(all.toMap().keys().size(), 8);
}

TEST(PrinterProfile, MapRoundTripAndLenientReads)
{
    PrinterProfile p = PrinterProfile::create();
    EXPECT_EQ(p.name, u"Receipt Printer"_s);
    EXPECT_EQ(p.connectionType, PrinterConnectionType::network);
    EXPECT_TRUE(p.value.isEmpty());
    EXPECT_FALSE(p.role.has_value());
    // The repository files each profile under its id, so two new profiles with one id would
    // overwrite each other.
    EXPECT_NE(p.id, PrinterProfile::create().id);

    // Role and type move off their starting values so that the round trip below would show either
    // one being dropped.
    p.role = u"kitchen"_s;
    p.connectionType = PrinterConnectionType::eposHttp;
    const QJsonObject map = p.toMap();
    EXPECT_EQ(map[u"connectionType"_s], u"eposHttp"_s);
    // Goes through JSON text instead of handing the map straight back, so the parser takes part as
    // well.
    EXPECT_EQ(read(QJsonDocument(map).toJson()), p);

    // Copies keep id and role.
    const auto copy = p.copyWith({.name = u"Counter"_s, .value = u"10.0.0.9"_s});
    EXPECT_EQ(copy.id, p.id);
    EXPECT_EQ(copy.role, p.role);
    EXPECT_EQ(copy.name, u"Counter"_s);

    struct Case
    {
        const char *name;
        QByteArray json;
        PrinterConnectionType type;
    };
    // An unknown or missing type falls back to serial, although create() starts with network.
    // Names match by exact case, hence "Network" counts as unknown.
    const Case cases[] = {
        {"unknown type", R"({"id":"a","connectionType":"usb"})", PrinterConnectionType::serial},
        {"no type", R"({"id":"a"})", PrinterConnectionType::serial},
        {"wrong case", R"({"id":"a","connectionType":"Network"})", PrinterConnectionType::serial},
        {"cups", R"({"id":"a","connectionType":"macCups"})", PrinterConnectionType::macCups},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read1 = read(c.json);
        EXPECT_EQ(read1.connectionType, c.type);
        // The fallback name for a stored map is "Printer", distinct from the "Receipt Printer" of
        // create() and the "Default Printer" of a migrated choice.
        EXPECT_EQ(read1.name, u"Printer"_s);
        EXPECT_EQ(read1.value, u""_s);
        EXPECT_EQ(read1.capabilities, PrinterCapabilities::defaults());
    }

    // Without an id every read draws another one.
    EXPECT_NE(read(R"({"name":"X"})").id, read(R"({"name":"X"})").id);

    // Leniency covers absent keys, not wrong types: the text "48" is not turned into a number, 1
    // is not taken for true, and a list is no capabilities map.
    for (const QByteArray &bad : {QByteArray(R"({"id":"a","name":7})"),
                                  QByteArray(R"({"id":"a","capabilities":{"charsPerLine":"48"}})"),
                                  QByteArray(R"({"id":"a","capabilities":{"supportsCut":1}})"),
                                  QByteArray(R"({"id":"a","capabilities":[]})")}) {
        SCOPED_TRACE(bad.constData());
        EXPECT_THROW((void)read(bad), AppException);
    }
}

TEST(PrinterProfile, FromLegacyConfig)
{
    // The address is copied as it stands, leading blank included. Trimming happens later, when the
    // repository stores the profile.
    const auto net = PrinterProfile::fromLegacyConfig({PrinterType::network, u" 192.168.1.50"_s});
    EXPECT_EQ(net.name, u"Default Printer"_s);
    EXPECT_EQ(net.connectionType, PrinterConnectionType::network);
    EXPECT_EQ(net.value, u" 192.168.1.50"_s); // not trimmed
    const auto ser = PrinterProfile::fromLegacyConfig({PrinterType::serial, u"COM3"_s});
    EXPECT_EQ(ser.connectionType, PrinterConnectionType::serial);
}

// --- repository against the real store ----------------------------------------------------------

class PrinterProfileRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: clear what an earlier test left in the service, wait for init to
        // finish, and only then ask for the box.
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        box = &HiveService::requireBox(u"printerProfilesBox"_s);
    }
    // Runs before the fixture's members are destroyed, so the data folder and keychain still exist
    // while the service is reset.
    void TearDown() override { HiveService::resetForTesting(); }

    PrinterProfileRepository repository()
    {
        // The callback reads `legacy` when it is called, not when the repository is built, so a
        // test may change the old setting afterwards. Every call here gives a new repository over
        // the same box.
        return PrinterProfileRepository(box, [this] {
            ++legacyReads;
            return legacy;
        });
    }

    // Folder and keychain are built before SetUp runs, so they are in place when the service
    // starts.
    TempDataFolder folder;
    FakeKeychain keychain{false};
    // Borrowed from HiveService, not owned by the fixture.
    Store *box = nullptr;
    std::optional<PrinterConfig> legacy;
    int legacyReads = 0;
};

TEST_F(PrinterProfileRepositoryTest, NoDefaultAndNoLegacyChoice)
{
    auto repo = repository();
    EXPECT_FALSE(repo.getDefaultProfile().has_value());
    EXPECT_FALSE(repo.getDefaultProfile().has_value());
    EXPECT_EQ(legacyReads, 2); // asks again on every call
    EXPECT_EQ(box->length(), 0);

    // An address of blanks counts as no choice, and nothing is written for it.
    legacy = PrinterConfig{PrinterType::network, u"   "_s};
    EXPECT_FALSE(repo.getDefaultProfile().has_value());
    EXPECT_EQ(box->length(), 0);
}

TEST_F(PrinterProfileRepositoryTest, LegacyChoiceMigratesOnce)
{
    legacy = PrinterConfig{PrinterType::network, u"192.168.1.50"_s};
    auto repo = repository();
    const auto first = repo.getDefaultProfile();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->name, u"Default Printer"_s);
    EXPECT_EQ(first->connectionType, PrinterConnectionType::network);
    EXPECT_EQ(first->value, u"192.168.1.50"_s);
    EXPECT_EQ(first->capabilities, PrinterCapabilities::defaults());

    // The old setting changes after the migration: a second read of it would bring up COM9 instead
    // of the stored address.
    legacy = PrinterConfig{PrinterType::serial, u"COM9"_s};
    const auto again = repository().getDefaultProfile(); // a second instance reads the store
    ASSERT_TRUE(again.has_value());
    // The comparison takes in the generated id, so this is the stored profile and not a fresh one
    // with the same address.
    EXPECT_EQ(again, first);
    EXPECT_EQ(legacyReads, 1);
}

TEST_F(PrinterProfileRepositoryTest, SavedProfileBecomesDefaultAndOldOnesStay)
{
    auto repo = repository();
    auto a = PrinterProfile::create();
    a.value = u"10.0.0.5"_s;
    repo.saveProfile(a);
    auto b = PrinterProfile::create();
    b.connectionType = PrinterConnectionType::windowsSpooler;
    b.value = u"EPSON TM-T82"_s;
    b.capabilities = PrinterCapabilities::forPaperWidth(58);
    repo.saveProfile(b);

    // Saving is what makes a profile the default; there is no separate call for it.
    EXPECT_EQ(repo.getDefaultProfile(), b);
    EXPECT_TRUE(box->containsKey(a.id)); // never deleted
    // The box holds two kinds of entry: each profile's map under its own id, and the id of the
    // default under this reserved key.
    EXPECT_EQ(box->value(u"__default_profile_id__"_s).toString(), b.id);
    EXPECT_EQ(box->value(b.id).toObject(), b.toMap());
    EXPECT_EQ(legacyReads, 0);
}

// An address carried over or typed with blanks (" 192.168.1.50") used to be stored so and then
// failed every print as "Invalid printer IP address".
TEST_F(PrinterProfileRepositoryTest, AddressesAreStoredWithoutTheirBlanks)
{
    legacy = PrinterConfig{PrinterType::network, u" 192.168.1.50"_s};
    auto repo = repository();
    const auto migrated = repo.getDefaultProfile();
    ASSERT_TRUE(migrated.has_value());
    EXPECT_EQ(migrated->value, u"192.168.1.50"_s);

    struct Case
    {
        PrinterConnectionType kind;
        QString typed;
        QString stored;
    };
    const Case cases[] = {
        {PrinterConnectionType::network, u"  10.0.0.5 "_s, u"10.0.0.5"_s},
        {PrinterConnectionType::eposHttp, u"10.0.0.6\t"_s, u"10.0.0.6"_s},
        // Names are matched exactly against what the system lists: kept as they are.
        {PrinterConnectionType::windowsSpooler, u" EPSON TM-T82"_s, u" EPSON TM-T82"_s},
    };
    for (const auto &c : cases) {
        auto profile = PrinterProfile::create();
        profile.connectionType = c.kind;
        profile.value = c.typed;
        repo.saveProfile(profile);
        // Each round saves a new profile, which becomes the default, so this reads back the one
        // just saved.
        EXPECT_EQ(repo.getDefaultProfile()->value, c.stored);
        // Looks at the stored map too, so trimming on reading alone would not pass.
        EXPECT_EQ(box->value(profile.id).toObject().value(u"value"_s).toString(), c.stored);
    }
}

TEST_F(PrinterProfileRepositoryTest, DefaultKeyWithoutItsMap)
{
    box->putValue(u"__default_profile_id__"_s, u"gone"_s);
    legacy = PrinterConfig{PrinterType::network, u"192.168.1.50"_s};
    auto repo = repository();
    // An id that leads nowhere gives no profile. It does not fall back to the old setting, and the
    // entry is left as it was.
    EXPECT_FALSE(repo.getDefaultProfile().has_value());
    EXPECT_EQ(legacyReads, 0); // the key exists: no migration
    EXPECT_EQ(box->length(), 1);
}

TEST_F(PrinterProfileRepositoryTest, UnreadableStoredProfileReachesTheCaller)
{
    // A number as the name is a wrong type, which fromMap refuses.
    box->putValue(u"p1"_s, QJsonObject{{u"id"_s, u"p1"_s}, {u"name"_s, 42}});
    box->putValue(u"__default_profile_id__"_s, u"p1"_s);
    auto repo = repository();
    // A damaged profile is reported by the exception and not passed off as "no default", unlike
    // the missing map in the test before.
    EXPECT_THROW((void)repo.getDefaultProfile(), AppException);
}
