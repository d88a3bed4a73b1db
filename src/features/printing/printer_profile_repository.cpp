/*
 * Keeps printer profiles as JSON in a key-value store, where one reserved key holds the id of the
 * default profile. Finding the default therefore takes two reads, first the id and then the
 * profile under it. The look-up first lets the migration run, which saves through the same method
 * as any other profile.
 */
#include "features/printing/printer_profile_repository.h"

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "features/settings/settings_service.h"

using namespace Qt::StringLiterals;

PrinterProfileRepository &PrinterProfileRepository::instance()
{
    static PrinterProfileRepository repository;
    return repository;
}

PrinterProfileRepository::PrinterProfileRepository(Store *store, LegacyPrinterSource legacy)
    : m_store(store), m_legacy(std::move(legacy))
{
    // The settings are read only when the migration calls this, not while the repository is being
    // built.
    if (!m_legacy)
        m_legacy = [] { return SettingsService::instance().getSettings().printer; };
}

Store &PrinterProfileRepository::store() const
{
    return m_store ? *m_store : HiveService::requireBox(QString::fromLatin1(BoxName));
}

void PrinterProfileRepository::saveProfile(const PrinterProfile &original)
{
    // An address is kept as the printer is reached, without the blanks it was typed or carried
    // over with. Other kinds name a port, a device or an installed printer exactly as the
    // system lists it, and are kept as they are.
    PrinterProfile profile = original;
    if (profile.connectionType == PrinterConnectionType::network ||
        profile.connectionType == PrinterConnectionType::eposHttp)
        profile.value = profile.value.trimmed();
    Store &box = store();
    // The profile goes in before the id that points to it: if this write throws, the previous
    // default still stands.
    box.putValue(profile.id, profile.toMap());
    box.putValue(QString::fromLatin1(DefaultProfileKey), profile.id);
}

std::optional<PrinterProfile> PrinterProfileRepository::getDefaultProfile()
{
    migrateLegacyIfNeeded();
    Store &box = store();
    // Read after the migration, which may just have written this key.
    const std::optional<QByteArray> id = box.get(QString::fromLatin1(DefaultProfileKey));
    if (!id)
        return std::nullopt;
    const JsonDocument idDoc = JsonDocument::parse(*id);
    if (idDoc.root().isNull())
        return std::nullopt;
    // The id is stored as a JSON value, so its parsed text is the key, not the raw bytes.
    const std::optional<QByteArray> stored = box.get(idDoc.root().textForm());
    if (!stored)
        return std::nullopt;
    const JsonDocument doc = JsonDocument::parse(*stored);
    if (doc.root().isNull())
        return std::nullopt;
    return PrinterProfile::fromMap(doc.root());
}

void PrinterProfileRepository::migrateLegacyIfNeeded()
{
    Store &box = store();
    const std::optional<QByteArray> id = box.get(QString::fromLatin1(DefaultProfileKey));
    // This check keeps the migration from repeating: each conversion makes a fresh id, so without
    // it every look-up would add another profile.
    if (id && !JsonDocument::parse(*id).root().isNullOrMissing())
        return;
    const std::optional<PrinterConfig> legacy = m_legacy();
    if (!legacy || legacy->value.trimmed().isEmpty())
        return;
    saveProfile(PrinterProfile::fromLegacyConfig(*legacy));
}
