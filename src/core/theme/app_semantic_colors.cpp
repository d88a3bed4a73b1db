/*
 * Builds the light and dark palettes and blends colours between them. The dark palette starts as a
 * copy of the light one and overrides what must differ, so each role has a colour in both. Both
 * are built once, on first use, and handed out by const reference. lerp() walks the roles table
 * and mixes each pair through lerpColor(), so the table has to cover the whole struct.
 */
#include "core/theme/app_semantic_colors.h"

#include <algorithm>
#include <array>

namespace {

// QColor::fromRgb ignores the alpha byte and gives an opaque colour; a translucent role has to go
// through withOpacity().
QColor rgb(QRgb value)
{
    return QColor::fromRgb(value);
}

// Every role, so lerp and the tests walk the palette without listing it again.
constexpr std::array roles = {
    &AppSemanticColors::success,
    &AppSemanticColors::successContainer,
    &AppSemanticColors::warning,
    &AppSemanticColors::warningContainer,
    &AppSemanticColors::error,
    &AppSemanticColors::onError,
    &AppSemanticColors::errorContainer,
    &AppSemanticColors::onErrorContainer,
    &AppSemanticColors::accentStripe,
    &AppSemanticColors::closeHover,
    &AppSemanticColors::info,
    &AppSemanticColors::link,
    &AppSemanticColors::badge,
    &AppSemanticColors::onBadge,
    &AppSemanticColors::appBackground,
    &AppSemanticColors::surface,
    &AppSemanticColors::surfaceElevated,
    &AppSemanticColors::border,
    &AppSemanticColors::borderStrong,
    &AppSemanticColors::dialogOutline,
    &AppSemanticColors::textPrimary,
    &AppSemanticColors::textSecondary,
    &AppSemanticColors::paperPanel,
    &AppSemanticColors::paperBackground,
    &AppSemanticColors::paperCard,
    &AppSemanticColors::paperRaised,
    &AppSemanticColors::paperHairline,
    &AppSemanticColors::paperFill,
    &AppSemanticColors::ink,
    &AppSemanticColors::inkMuted,
    &AppSemanticColors::accent,
    &AppSemanticColors::accentDeep,
    &AppSemanticColors::onAccent,
    &AppSemanticColors::positive,
    &AppSemanticColors::negative,
    &AppSemanticColors::dashboardSecondary,
    &AppSemanticColors::dashboardTertiary,
    &AppSemanticColors::roomVacant,
    &AppSemanticColors::roomVacantTint,
    &AppSemanticColors::roomOccupied,
    &AppSemanticColors::roomOccupiedTint,
    &AppSemanticColors::roomReserved,
    &AppSemanticColors::roomReservedTint,
    &AppSemanticColors::roomDirty,
    &AppSemanticColors::roomDirtyTint,
    &AppSemanticColors::roomMaintenance,
    &AppSemanticColors::roomMaintenanceTint,
};

// Compares sizes, which works as long as the struct holds nothing but QColor fields. A role added
// to the struct but not to the table stops the build; otherwise lerp() would leave it an invalid
// colour.
static_assert(sizeof(AppSemanticColors) == roles.size() * sizeof(QColor),
              "every role of AppSemanticColors must be listed in roles");

// Must set every role, since makeDark() inherits whatever it does not override and a role left out
// would be invalid in both palettes.
AppSemanticColors makeLight()
{
    AppSemanticColors c;
    // Status colours are read as text on every surface: the light theme takes a deeper shade of
    // each hue, so status words reach 4.5:1 on white, the paper surfaces and their own tints.
    c.success = rgb(0xFF2F6B5A);
    c.successContainer = rgb(0xFFD9F2E7);
    c.warning = rgb(0xFF895516);
    c.warningContainer = rgb(0xFFFBEBD6);
    c.error = rgb(0xFFB12C2C);
    c.onError = rgb(0xFFFFFFFF);
    c.errorContainer = rgb(0xFFFEE2E2);
    c.onErrorContainer = rgb(0xFF991B1B);
    c.accentStripe = rgb(0xFFE5484D);
    c.closeHover = rgb(0xFFC5292E);
    c.info = rgb(0xFF3C619C);
    c.link = rgb(0xFF2563EB);
    c.badge = rgb(0xFF111827);
    c.onBadge = rgb(0xFFFFFFFF);
    c.appBackground = rgb(0xFFF7F8FA);
    c.surface = rgb(0xFFFFFFFF);
    // Same as surface in the light; only the dark palette gives raised surfaces a fill of their
    // own.
    c.surfaceElevated = rgb(0xFFFFFFFF);
    c.border = rgb(0xFFDDE2EA);
    c.borderStrong = rgb(0xFFD1D5DB);
    c.dialogOutline = rgb(0xFF73777D);
    c.textPrimary = rgb(0xFF2A2F36);
    // The one translucent role: 0.54 * 255 = 137.7, so alpha is 138 and the tone depends on what
    // lies beneath. The dark palette uses an opaque grey instead.
    c.textSecondary = withOpacity(rgb(0xFF000000), 0.54);
    c.paperPanel = rgb(0xFFF8F5EE);
    // Equal to paperPanel here but not in the dark, so mixing the two up shows only in the dark
    // theme.
    c.paperBackground = rgb(0xFFF8F5EE);
    c.paperCard = rgb(0xFFFFFFFF);
    c.paperRaised = rgb(0xFFFCFAF4);
    c.paperHairline = rgb(0xFFE6DFCE);
    c.paperFill = rgb(0xFFEDE7D9);
    c.ink = rgb(0xFF16213D);
    c.inkMuted = rgb(0xFF5B6478);
    c.accent = rgb(0xFF6E6455);
    c.accentDeep = rgb(0xFF5A5145);
    c.onAccent = rgb(0xFFFFFFFF);
    c.positive = rgb(0xFF2F6B4F);
    c.negative = rgb(0xFFA44B3F);
    c.dashboardSecondary = rgb(0xFF5B7290);
    c.dashboardTertiary = rgb(0xFF16213D);
    c.roomVacant = rgb(0xFF5CAD6B);
    c.roomVacantTint = rgb(0xFFE1F3E4);
    c.roomOccupied = rgb(0xFF6C6FD1);
    c.roomOccupiedTint = rgb(0xFFE4E4FB);
    c.roomReserved = rgb(0xFFA6589C);
    c.roomReservedTint = rgb(0xFFF5E1F1);
    c.roomDirty = rgb(0xFFC79A3D);
    c.roomDirtyTint = rgb(0xFFF5EBD2);
    c.roomMaintenance = rgb(0xFF8A7B70);
    c.roomMaintenanceTint = rgb(0xFFEDE8E3);
    return c;
}

AppSemanticColors makeDark()
{
    // Kept as they are: onError, accentStripe, closeHover, dialogOutline and the five room status
    // hues. A new role set only in makeLight() will show its light colour in the dark too.
    AppSemanticColors c = makeLight(); // the roles that keep their colour in the dark
    // On the dark surfaces the status hues read as they are, or a touch lighter.
    c.success = rgb(0xFF4EB296);
    c.warning = rgb(0xFFE3A04F);
    c.error = rgb(0xFFE18888);
    c.info = rgb(0xFF86A3D0);
    c.successContainer = rgb(0xFF1E3D30);
    c.warningContainer = rgb(0xFF4A3419);
    c.errorContainer = rgb(0xFF4A2426);
    // This is the light theme's errorContainer colour: the pair turns from dark text on a pale
    // fill to pale text on a dark one.
    c.onErrorContainer = rgb(0xFFFEE2E2);
    c.link = rgb(0xFF60A5FA);
    // The badge turns white, so onBadge must change with it; the inherited white would vanish on
    // it.
    c.badge = rgb(0xFFFFFFFF);
    c.onBadge = rgb(0xFF2A2F36);
    c.appBackground = rgb(0xFF14171C);
    c.surface = rgb(0xFF1B1F26);
    c.surfaceElevated = rgb(0xFF20242C);
    c.border = rgb(0xFF363C46);
    c.borderStrong = rgb(0xFF2A2F38);
    c.textPrimary = rgb(0xFFE8EAED);
    c.textSecondary = rgb(0xFFA8B0BC);
    c.paperPanel = rgb(0xFF0E1626);
    c.paperBackground = rgb(0xFF080B12);
    // In the dark, cards share the fill of paperPanel, while in the light paperPanel matches
    // paperBackground.
    c.paperCard = rgb(0xFF0E1626);
    c.paperRaised = rgb(0xFF1A2438);
    c.paperHairline = rgb(0xFF232F45);
    c.paperFill = rgb(0xFF1C2740);
    c.ink = rgb(0xFFEEF1F6);
    c.inkMuted = rgb(0xFF8891A3);
    // The accent becomes pale here, which is why onAccent changes from white to a dark colour.
    c.accent = rgb(0xFFB7AF9E);
    c.accentDeep = rgb(0xFFA89F8D);
    c.onAccent = rgb(0xFF0E1626);
    c.positive = rgb(0xFF8DB8A3);
    c.negative = rgb(0xFFC97B6B);
    c.dashboardSecondary = rgb(0xFF4A5B7A);
    c.dashboardTertiary = rgb(0xFF2C3650);
    // Only the tints darken; the status hues drawn with them come from makeLight().
    c.roomVacantTint = rgb(0xFF1E3626);
    c.roomOccupiedTint = rgb(0xFF2A2B4A);
    c.roomReservedTint = rgb(0xFF3A2438);
    c.roomDirtyTint = rgb(0xFF3D3018);
    c.roomMaintenanceTint = rgb(0xFF33302B);
    return c;
}

} // namespace

QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    // Keeps every mixed channel within 0..255, the range QColor accepts.
    t = std::clamp(t, 0.0, 1.0);
    // Rounds to the nearest step: 47 to 78 at t = 0.5 is 62.5 and gives 63. Alpha is mixed on its
    // own, like the other channels.
    const auto mix = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

QColor withOpacity(QColor color, double opacity)
{
    // Whole 8-bit steps, so a colour made here equals the same colour made from ARGB values.
    color.setAlpha(qRound(std::clamp(opacity, 0.0, 1.0) * 255));
    return color;
}

const AppSemanticColors &AppSemanticColors::light()
{
    static const AppSemanticColors palette = makeLight();
    return palette;
}

const AppSemanticColors &AppSemanticColors::dark()
{
    // Calls the builder and not light(), so either palette may be asked for first.
    static const AppSemanticColors palette = makeDark();
    return palette;
}

AppSemanticColors AppSemanticColors::lerp(const AppSemanticColors &other, double t) const
{
    AppSemanticColors result;
    // Each role is a member pointer, applied to both palettes and the result alike. At t = 0 or 1
    // the result equals the palette at that end.
    for (auto role : roles)
        result.*role = lerpColor(this->*role, other.*role, t);
    return result;
}
