/*
 * Checks how a theme choice travels through ThemeController, and what the themes it applies
 * contain. A choice goes to the settings record first: if that fails, neither the mode nor the
 * preference file changes, whereas a failure to write the file stops nothing.
 * RecordingThemeSettings stands in for the record and a lambda for the desktop's dark setting, so
 * each test controls both. The later tests compare the built palettes with a table of documented
 * colours, check the blend between palettes and the dashboard variant, and check the user id
 * digest.
 */
#include "core/exceptions/app_exception.h"
#include "core/helpers/utility_helper.h"
#include "core/theme/shared_theme_preference.h"
#include "core/theme/theme_builder.h"
#include "core/theme/theme_controller.h"
#include "support/temp_data_folder.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// Records what the controller stores in the settings record; can be told to fail.
class RecordingThemeSettings final : public ThemeSettings
{
public:
    [[nodiscard]] AppThemeMode themeMode() const override { return stored; }
    void updateTheme(AppThemeMode mode) override
    {
        // Throwing before anything is recorded leaves both updates and stored as they were, like a
        // record that refused the save.
        if (failSave)
            throw AppException(u"Settings could not be saved"_s);
        updates.append(mode);
        stored = mode;
    }

    // What themeMode() reports. A test may set it directly to play a record saved earlier, which
    // adds nothing to updates.
    AppThemeMode stored = AppThemeMode::light;
    QList<AppThemeMode> updates;
    bool failSave = false;
};

// A file that cannot be opened reads as empty, so the tests use an empty result to mean that no
// preference was written.
QByteArray readPreference(const TempDataFolder &folder)
{
    QFile file(QDir(folder.dataFolder()).filePath(u"theme_preference.json"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

TEST(ThemeController, ChoosingAModeStoresItTwiceThenApplies)
{
    struct Case
    {
        const char *name;
        AppThemeMode mode;
        bool systemDark;
        QByteArray file;
        bool dark;
    };
    // The light case runs on a dark desktop to show that an explicit choice ignores it. The two
    // system cases differ only in the desktop's answer, yet write the same file: the mode is
    // stored, not the brightness it led to.
    const Case cases[] = {
        {"dark", AppThemeMode::dark, false, R"({"themeMode":2})", true},
        {"light", AppThemeMode::light, true, R"({"themeMode":1})", false},
        {"system on a dark desktop", AppThemeMode::system, true, R"({"themeMode":0})", true},
        {"system on a light desktop", AppThemeMode::system, false, R"({"themeMode":0})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        RecordingThemeSettings settings;
        // The record starts at a different mode from the one chosen, so the choice is a real
        // change to it. The controller itself still starts light, because init() is not called
        // here.
        settings.stored = c.mode == AppThemeMode::light ? AppThemeMode::dark : AppThemeMode::light;
        ThemeController controller(settings, [&] { return c.systemDark; });
        QSignalSpy themeSpy(&controller, &ThemeController::themeChanged);

        controller.setThemeMode(c.mode);

        EXPECT_EQ(settings.updates, QList<AppThemeMode>{c.mode});
        EXPECT_EQ(readPreference(folder), c.file);
        EXPECT_EQ(controller.mode(), c.mode);
        EXPECT_EQ(controller.isDark(), c.dark);
        EXPECT_EQ(controller.currentTheme().isDark(), c.dark);
        // The signal follows the visible theme, not the mode: going from light to system on a
        // light desktop changes the mode but emits nothing.
        EXPECT_EQ(themeSpy.count(), c.dark ? 1 : 0); // it starts light
    }
}

TEST(ThemeController, StartsLightUntilInitReadsTheSettingsRecord)
{
    TempDataFolder folder;
    RecordingThemeSettings settings;
    settings.stored = AppThemeMode::dark;
    // The record already says dark, but constructing the controller does not apply it; only init()
    // below does.
    ThemeController controller(settings, [] { return false; });
    EXPECT_FALSE(controller.isDark());
    EXPECT_EQ(controller.mode(), AppThemeMode::light);

    controller.init();
    EXPECT_TRUE(controller.isDark());
    EXPECT_EQ(controller.currentTheme().semanticColors(), AppSemanticColors::dark());
    EXPECT_TRUE(readPreference(folder).isEmpty()) << "the file is written only on a change";
}

// The settings record comes first, so its failure reaches the caller before anything else has
// changed. Otherwise the file could name a mode that the record never took.
TEST(ThemeController, FailedSettingsSaveKeepsModeAndWritesNoFile)
{
    TempDataFolder folder;
    RecordingThemeSettings settings;
    settings.failSave = true;
    ThemeController controller(settings, [] { return false; });

    EXPECT_THROW(controller.setThemeMode(AppThemeMode::dark), AppException);
    EXPECT_EQ(controller.mode(), AppThemeMode::light);
    EXPECT_FALSE(controller.isDark());
    EXPECT_TRUE(readPreference(folder).isEmpty());
}

TEST(ThemeController, UnwritablePreferenceFileIsIgnored)
{
    TempDataFolder folder;
    // A plain file where the data folder should be: the folder cannot be made.
    QDir().mkpath(QFileInfo(folder.dataFolder()).path());
    // Opening for writing creates the file but not its parent folder, which is why the parent was
    // made first.
    QFile blocker(folder.dataFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    RecordingThemeSettings settings;
    ThemeController controller(settings, [] { return false; });
    // Unlike a failed settings save, a failed file write is not passed on: the record holds the
    // mode and the theme is applied all the same.
    EXPECT_NO_THROW(controller.setThemeMode(AppThemeMode::dark));
    EXPECT_TRUE(controller.isDark());
    EXPECT_EQ(settings.stored, AppThemeMode::dark);
    // Proves that the blocker works: asking for the file directly throws, so setThemeMode() did
    // have a failure to absorb.
    EXPECT_THROW((void)SharedThemePreference::file(), AppException);
}

TEST(ThemeController, SystemModeFollowsTheDesktopWhenItChanges)
{
    TempDataFolder folder;
    RecordingThemeSettings settings;
    // Captured by reference below, so assigning to it later changes what the controller is told
    // the next time it asks.
    bool desktopDark = false;
    ThemeController controller(settings, [&] { return desktopDark; });
    controller.setThemeMode(AppThemeMode::system);
    ASSERT_FALSE(controller.isDark());

    // Created after the switch to system mode, so it counts only what the refresh emits.
    QSignalSpy spy(&controller, &ThemeController::themeChanged);
    desktopDark = true;
    // Changing the variable notifies nobody; the controller asks for the desktop's setting again
    // when this is called.
    controller.refreshSystemScheme();
    EXPECT_TRUE(controller.isDark());
    EXPECT_EQ(spy.count(), 1);

    controller.setThemeMode(AppThemeMode::light); // an explicit choice no longer follows
    // The desktop goes to light and back to dark with a refresh each time, so a controller still
    // following it would end up dark.
    desktopDark = false;
    controller.refreshSystemScheme();
    desktopDark = true;
    controller.refreshSystemScheme();
    EXPECT_FALSE(controller.isDark());
}

TEST(AppSemanticColors, LerpRunsFromFirstToSecondPalette)
{
    const AppSemanticColors &light = AppSemanticColors::light();
    const AppSemanticColors &dark = AppSemanticColors::dark();
    // The ends must be exact, not merely close: at 0.0 and 1.0 the result equals one palette in
    // every role.
    EXPECT_EQ(light.lerp(dark, 0.0), light);
    EXPECT_EQ(light.lerp(dark, 1.0), dark);
    // surface #FFFFFF -> #1B1F26: halfway is the channel midpoint.
    const QColor mid = light.lerp(dark, 0.5).surface;
    // Red is (255 + 27) / 2 = 141, or 0x8D, and green (255 + 31) / 2 = 143, or 0x8F. Blue comes to
    // 146.5 and rounds up to 147, or 0x93.
    EXPECT_EQ(mid, QColor(0x8D, 0x8F, 0x93));
    const AppThemeExtension extension{light};
    EXPECT_EQ(extension.lerp(AppThemeExtension{dark}, 1.0).colors, dark);
}

// Every role of both palettes, as documented: "#RRGGBB", or "#RRGGBB at N%" for a colour with
// that opacity; the status colours (success, warning, error, info) are the documented hues in
// the shades that read as text on the theme's surfaces. Checked through the themes, where screens
// find their palette.
TEST(AppThemes, SemanticPalettesHoldTheDocumentedColours)
{
    // Turns a table entry into the same text form as the colour under test, with alpha first.
    // "#000000 at 54%" splits in two, loses its percent sign, and 54 * 255 / 100 = 137.7 rounds to
    // alpha 138, giving "#8a000000". An entry without " at " stays opaque.
    const auto documented = [](const char *text) {
        const QStringList parts = QString::fromLatin1(text).split(u" at "_s);
        QColor colour(parts.first());
        if (parts.size() == 2) {
            const double percent = QStringView(parts.last()).chopped(1).toDouble();
            colour.setAlpha(qRound(percent * 255 / 100));
        }
        return colour.name(QColor::HexArgb);
    };
    struct Role
    {
        const char *name;
        // A pointer to member, so that one row reads the same role from both the light and the
        // dark palette.
        QColor AppSemanticColors::*colour;
        const char *light;
        const char *dark;
    };
    const Role roles[] = {
        {"success", &AppSemanticColors::success, "#2F6B5A", "#4EB296"},
        {"successContainer", &AppSemanticColors::successContainer, "#D9F2E7", "#1E3D30"},
        {"warning", &AppSemanticColors::warning, "#895516", "#E3A04F"},
        {"warningContainer", &AppSemanticColors::warningContainer, "#FBEBD6", "#4A3419"},
        {"error", &AppSemanticColors::error, "#B12C2C", "#E18888"},
        {"onError", &AppSemanticColors::onError, "#FFFFFF", "#FFFFFF"},
        {"errorContainer", &AppSemanticColors::errorContainer, "#FEE2E2", "#4A2426"},
        {"onErrorContainer", &AppSemanticColors::onErrorContainer, "#991B1B", "#FEE2E2"},
        {"accentStripe", &AppSemanticColors::accentStripe, "#E5484D", "#E5484D"},
        {"closeHover", &AppSemanticColors::closeHover, "#C5292E", "#C5292E"},
        {"info", &AppSemanticColors::info, "#3C619C", "#86A3D0"},
        {"link", &AppSemanticColors::link, "#2563EB", "#60A5FA"},
        {"badge", &AppSemanticColors::badge, "#111827", "#FFFFFF"},
        {"onBadge", &AppSemanticColors::onBadge, "#FFFFFF", "#2A2F36"},
        {"appBackground", &AppSemanticColors::appBackground, "#F7F8FA", "#14171C"},
        {"surface", &AppSemanticColors::surface, "#FFFFFF", "#1B1F26"},
        {"surfaceElevated", &AppSemanticColors::surfaceElevated, "#FFFFFF", "#20242C"},
        {"border", &AppSemanticColors::border, "#DDE2EA", "#363C46"},
        {"borderStrong", &AppSemanticColors::borderStrong, "#D1D5DB", "#2A2F38"},
        {"dialogOutline", &AppSemanticColors::dialogOutline, "#73777D", "#73777D"},
        {"textPrimary", &AppSemanticColors::textPrimary, "#2A2F36", "#E8EAED"},
        {"textSecondary", &AppSemanticColors::textSecondary, "#000000 at 54%", "#A8B0BC"},
        {"paperPanel", &AppSemanticColors::paperPanel, "#F8F5EE", "#0E1626"},
        {"paperBackground", &AppSemanticColors::paperBackground, "#F8F5EE", "#080B12"},
        {"paperCard", &AppSemanticColors::paperCard, "#FFFFFF", "#0E1626"},
        {"paperRaised", &AppSemanticColors::paperRaised, "#FCFAF4", "#1A2438"},
        {"paperHairline", &AppSemanticColors::paperHairline, "#E6DFCE", "#232F45"},
        {"paperFill", &AppSemanticColors::paperFill, "#EDE7D9", "#1C2740"},
        {"ink", &AppSemanticColors::ink, "#16213D", "#EEF1F6"},
        {"inkMuted", &AppSemanticColors::inkMuted, "#5B6478", "#8891A3"},
        {"accent", &AppSemanticColors::accent, "#6E6455", "#B7AF9E"},
        {"accentDeep", &AppSemanticColors::accentDeep, "#5A5145", "#A89F8D"},
        {"onAccent", &AppSemanticColors::onAccent, "#FFFFFF", "#0E1626"},
        {"positive", &AppSemanticColors::positive, "#2F6B4F", "#8DB8A3"},
        {"negative", &AppSemanticColors::negative, "#A44B3F", "#C97B6B"},
        {"dashboardSecondary", &AppSemanticColors::dashboardSecondary, "#5B7290", "#4A5B7A"},
        {"dashboardTertiary", &AppSemanticColors::dashboardTertiary, "#16213D", "#2C3650"},
        {"roomVacant", &AppSemanticColors::roomVacant, "#5CAD6B", "#5CAD6B"},
        {"roomVacantTint", &AppSemanticColors::roomVacantTint, "#E1F3E4", "#1E3626"},
        {"roomOccupied", &AppSemanticColors::roomOccupied, "#6C6FD1", "#6C6FD1"},
        {"roomOccupiedTint", &AppSemanticColors::roomOccupiedTint, "#E4E4FB", "#2A2B4A"},
        {"roomReserved", &AppSemanticColors::roomReserved, "#A6589C", "#A6589C"},
        {"roomReservedTint", &AppSemanticColors::roomReservedTint, "#F5E1F1", "#3A2438"},
        {"roomDirty", &AppSemanticColors::roomDirty, "#C79A3D", "#C79A3D"},
        {"roomDirtyTint", &AppSemanticColors::roomDirtyTint, "#F5EBD2", "#3D3018"},
        {"roomMaintenance", &AppSemanticColors::roomMaintenance, "#8A7B70", "#8A7B70"},
        {"roomMaintenanceTint", &AppSemanticColors::roomMaintenanceTint, "#EDE8E3", "#33302B"},
    };
    // Compares the table's size with the palette's, counting one QColor per row. A colour added to
    // AppSemanticColors without a row here fails this check instead of going untested.
    EXPECT_EQ(std::size(roles) * sizeof(QColor), sizeof(AppSemanticColors))
        << "every role of the palette is in the table";

    const AppSemanticColors light = LightTheme::build().semanticColors();
    const AppSemanticColors dark = DarkTheme::build().semanticColors();
    for (const Role &role : roles) {
        SCOPED_TRACE(role.name);
        EXPECT_EQ((light.*role.colour).name(QColor::HexArgb), documented(role.light));
        EXPECT_EQ((dark.*role.colour).name(QColor::HexArgb), documented(role.dark));
    }
}

TEST(AppThemes, DocumentedColoursAndDashboardVariant)
{
    const AppTheme light = LightTheme::build();
    const AppTheme dark = DarkTheme::build();
    EXPECT_FALSE(light.isDark());
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(light.colorScheme.primary, QColor(0x25, 0x63, 0xEB));
    EXPECT_EQ(dark.colorScheme.primary, QColor(0x3B, 0x82, 0xF6));
    EXPECT_EQ(light.components.dialogOrCard(), QColor(Qt::white)) << "no dialog colour: card";
    EXPECT_EQ(dark.components.dialogOrCard(), QColor(0x26, 0x2B, 0x34));
    EXPECT_EQ(light.textTheme.bodyMedium.color, QColor(Qt::black)); // text secondary
    EXPECT_EQ(dark.textTheme.titleSmall.size, 12);

    // The dashboard variant is derived from a finished theme: it points some roles at that theme's
    // own semantic colours and carries the error colour over unchanged.
    const AppTheme dashboard = DashboardTheme::of(dark);
    EXPECT_EQ(dashboard.colorScheme.primary, dark.semanticColors().accent);
    EXPECT_EQ(dashboard.colorScheme.onTertiary, dark.semanticColors().ink);
    EXPECT_EQ(dashboard.pageBackground, dark.semanticColors().paperBackground);
    EXPECT_EQ(dashboard.colorScheme.error, dark.colorScheme.error) << "other roles stay";
}

TEST(UtilityHelper, GenerateUserIdIsTheSha1OfTheIdentifier)
{
    EXPECT_EQ(UtilityHelper::generateUserId(QString()),
              u"da39a3ee5e6b4b0d3255bfef95601890afd80709"_s);
    const QString id = UtilityHelper::generateUserId(u"owner@spiceroute.in"_s);
    // A SHA-1 digest is 20 bytes, written as two hex digits each.
    EXPECT_EQ(id.size(), 40);
    EXPECT_EQ(id, UtilityHelper::generateUserId(u"owner@spiceroute.in"_s));
    EXPECT_EQ(id, id.toLower());
    // The identifier is hashed as given, with no folding of case, so one capital letter yields a
    // different id. Callers must pass the same spelling each time to reach the same user.
    EXPECT_NE(id, UtilityHelper::generateUserId(u"Owner@spiceroute.in"_s));
}
