/*
 * Reads a printer's type and value from a JSON map with fallbacks and writes them back under the
 * same two keys, "type" and "value".
 */
#include "models/printer_config.h"

#include "core/utils/safe_map_parser.h"

using namespace Qt::StringLiterals;

PrinterConfig PrinterConfig::fromMap(JsonView map)
{
    PrinterConfig config;
    config.type = Enums::fromJson<PrinterType>(map["type"], PrinterType::serial);
    config.value = SafeMapParser::safeString(map["value"]);
    return config;
}

QJsonObject PrinterConfig::toMap() const
{
    return QJsonObject{{u"type"_s, Enums::name(type)}, {u"value"_s, value}};
}
