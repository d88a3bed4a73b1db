#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"

#include <QJsonObject>
#include <QString>

// The single-printer choice of older installations, still carried in the settings record for
// the one-time move to printer profiles.
struct PrinterConfig
{
    PrinterType type = PrinterType::serial;
    QString value{}; // serial port name or network address

    // Lenient: a type that matches no name reads as serial; a missing value as "".
    [[nodiscard]] static PrinterConfig fromMap(JsonView map);
    // {"type": the type's name, "value": value}
    [[nodiscard]] QJsonObject toMap() const;

    friend bool operator==(const PrinterConfig &, const PrinterConfig &) = default;
};
