#pragma once

#include "design/icons/app_icons.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// One entry of the settings screen's list: where it is grouped, its title (the key), its caption
// and icon, and whether it is hidden while a staff member is active on the device.
struct SettingsSectionEntry
{
    QString group;
    QString title;
    QString caption;
    AppIcon icon;
    bool ownerOnly = false;
};

// The sections that other subsystems give the settings screen, keyed by the entry's title: the
// screen lists each registered entry in its group and builds the section with its factory when
// the entry is chosen. Registered once at start-up (home_tab_pages.cpp).
namespace SettingsSections {

using Factory = std::function<QWidget *(QWidget *parent)>;

struct Registration
{
    SettingsSectionEntry entry;
    Factory factory;
};

// A second registration under the same title replaces the first.
void registerSection(SettingsSectionEntry entry, Factory factory);
// In the order registered.
[[nodiscard]] QList<Registration> registered();
[[nodiscard]] std::optional<Registration> find(const QString &title);
// Forgets every registration (tests).
void reset();

} // namespace SettingsSections
