/*
 * Builds printer profiles and their capabilities, from scratch or from an older printer choice,
 * and turns them into JSON maps and back. Reading a profile hands its nested capabilities map to
 * the capabilities reader, and each absent field except the id and role takes a fixed default. The
 * keys written by each toMap are the ones its fromMap looks up, so a key renamed on one side alone
 * would silently read as its default. The copy methods start from the whole object and replace
 * only what the caller set.
 */
#include "features/printing/printer_profile.h"

#include "models/strict_map_reader.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

QString newId()
{
    // The braces are left out because this text is itself the key the profile is stored under.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

PrinterConnectionType connectionTypeFromName(const std::optional<QString> &name)
{
    if (!name)
        return PrinterConnectionType::serial;
    return Enums::fromName<PrinterConnectionType>(QStringView(*name),
                                                  PrinterConnectionType::serial);
}

// --- capabilities -------------------------------------------------------------------------------

const PrinterCapabilities &PrinterCapabilities::defaults()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const PrinterCapabilities value;
    return value;
}

PrinterCapabilities PrinterCapabilities::forPaperWidth(int paperWidthMm)
{
    PrinterCapabilities caps;
    caps.paperWidthMm = paperWidthMm;
    // The bound is exclusive: 58 gives 32 characters and 80 gives 48. logoWidthDots splits at the
    // same width, so the two must change together or text and logo would disagree about the paper.
    caps.charsPerLine = paperWidthMm > 58 ? 48 : 32;
    return caps;
}

PrinterCapabilities PrinterCapabilities::fromMap(JsonView map)
{
    PrinterCapabilities caps;
    // Tested before the map check, so a profile without capabilities is readable while a list or a
    // number in their place is an error.
    if (map.isNullOrMissing())
        return caps;
    if (!map.isObject())
        StrictMapReader(map, "printer capabilities").fail("capabilities", map, "a map");
    const StrictMapReader r(map, "printer capabilities");
    // Each fallback is the value caps already holds from the struct's initialisers, so defaults
    // are changed there and not here. Fields do not derive from one another: a map holding only a
    // paperWidthMm of 58 keeps 48 characters per line, unlike forPaperWidth(58), which gives 32.
    caps.paperWidthMm = r.whole("paperWidthMm").value_or(caps.paperWidthMm);
    caps.charsPerLine = r.whole("charsPerLine").value_or(caps.charsPerLine);
    caps.codepage = r.text("codepage").value_or(caps.codepage);
    caps.supportsCut = r.flag("supportsCut").value_or(caps.supportsCut);
    caps.supportsCashDrawer = r.flag("supportsCashDrawer").value_or(caps.supportsCashDrawer);
    caps.supportsBarcode = r.flag("supportsBarcode").value_or(caps.supportsBarcode);
    caps.supportsQr = r.flag("supportsQr").value_or(caps.supportsQr);
    caps.supportsRasterLogo = r.flag("supportsRasterLogo").value_or(caps.supportsRasterLogo);
    return caps;
}

QJsonObject PrinterCapabilities::toMap() const
{
    return {
        {u"paperWidthMm"_s, paperWidthMm},
        {u"charsPerLine"_s, charsPerLine},
        {u"codepage"_s, codepage},
        {u"supportsCut"_s, supportsCut},
        {u"supportsCashDrawer"_s, supportsCashDrawer},
        {u"supportsBarcode"_s, supportsBarcode},
        {u"supportsQr"_s, supportsQr},
        {u"supportsRasterLogo"_s, supportsRasterLogo},
    };
}

PrinterCapabilities PrinterCapabilities::copyWith(const Flags &flags) const
{
    PrinterCapabilities caps = *this;
    // Only an empty optional keeps the old flag; one that holds false switches the flag off.
    caps.supportsCashDrawer = flags.supportsCashDrawer.value_or(supportsCashDrawer);
    caps.supportsBarcode = flags.supportsBarcode.value_or(supportsBarcode);
    caps.supportsQr = flags.supportsQr.value_or(supportsQr);
    caps.supportsRasterLogo = flags.supportsRasterLogo.value_or(supportsRasterLogo);
    return caps;
}

// --- profile ------------------------------------------------------------------------------------

PrinterProfile PrinterProfile::create()
{
    // The values are matched to the members by position, so they must follow the order in which
    // the struct declares them.
    return PrinterProfile{newId(),
                          u"Receipt Printer"_s,
                          PrinterConnectionType::network,
                          QString(),
                          PrinterCapabilities::defaults(),
                          std::nullopt};
}

PrinterProfile PrinterProfile::fromLegacyConfig(const PrinterConfig &config)
{
    return PrinterProfile{newId(),
                          u"Default Printer"_s,
                          config.type == PrinterType::network ? PrinterConnectionType::network
                                                              : PrinterConnectionType::serial,
                          config.value,
                          PrinterCapabilities::defaults(),
                          std::nullopt};
}

PrinterProfile PrinterProfile::fromMap(JsonView map)
{
    const StrictMapReader r(map, "printer profile");
    // A null or missing map is an error here, whereas the capabilities reader accepts it.
    if (!map.isObject())
        r.fail("profile", map, "a map");
    PrinterProfile profile;
    const std::optional<QString> id = r.text("id");
    profile.id = id ? *id : newId();
    profile.name = r.text("name").value_or(u"Printer"_s);
    profile.connectionType = connectionTypeFromName(r.text("connectionType"));
    profile.value = r.text("value").value_or(u""_s);
    profile.capabilities = PrinterCapabilities::fromMap(map["capabilities"]);
    profile.role = r.text("role");
    return profile;
}

QJsonObject PrinterProfile::toMap() const
{
    // An absent role is written as an explicit null, so the key is present in every stored map.
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"connectionType"_s, Enums::name(connectionType)},
        {u"value"_s, value},
        {u"capabilities"_s, capabilities.toMap()},
        {u"role"_s, role ? QJsonValue(*role) : QJsonValue(QJsonValue::Null)},
    };
}

PrinterProfile PrinterProfile::copyWith(const Changes &changes) const
{
    PrinterProfile profile = *this;
    profile.name = changes.name.value_or(name);
    profile.connectionType = changes.connectionType.value_or(connectionType);
    // An empty string counts as a change and clears the value; only an unset optional keeps it.
    profile.value = changes.value.value_or(value);
    profile.capabilities = changes.capabilities.value_or(capabilities);
    return profile;
}
