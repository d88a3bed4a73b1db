#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"
#include "models/printer_config.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// How a receipt printer is reached. Stored by name; the position is its index.
enum class PrinterConnectionType
{
    serial,         // serial port name ("COM3"), ESC/POS bytes
    network,        // IPv4 address, raw TCP to port 9100, ESC/POS bytes
    eposHttp,       // IPv4 address, ePOS-Print XML over HTTP
    bluetooth,      // device address, ESC/POS bytes
    windowsSpooler, // installed printer's name, raw spooler job
    macCups         // CUPS queue name, raw `lp` job
};

template <> struct EnumTraits<PrinterConnectionType>
{
    static constexpr std::string_view typeName = "PrinterConnectionType";
    static constexpr auto names = std::to_array<std::string_view>(
        {"serial", "network", "eposHttp", "bluetooth", "windowsSpooler", "macCups"});
    static constexpr PrinterConnectionType fallback = PrinterConnectionType::serial;
};

// The first type whose name equals the text exactly; anything else (none included) is serial.
[[nodiscard]] PrinterConnectionType connectionTypeFromName(const std::optional<QString> &name);

// What a printer can do. A plain value; the defaults are the shared default capabilities.
struct PrinterCapabilities
{
    int paperWidthMm = 80;
    int charsPerLine = 48;
    QString codepage = QStringLiteral("UTF-8");
    bool supportsCut = true;
    bool supportsCashDrawer = false;
    bool supportsBarcode = false;
    bool supportsQr = false;
    bool supportsRasterLogo = false;

    [[nodiscard]] static const PrinterCapabilities &defaults();

    // 48 characters per line above 58 mm, else 32; every other field at its default.
    [[nodiscard]] static PrinterCapabilities forPaperWidth(int paperWidthMm);

    // Missing or null gives the defaults, and so does each missing key. Throws AppException
    // when a present value has the wrong kind.
    [[nodiscard]] static PrinterCapabilities fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const;

    struct Flags
    {
        std::optional<bool> supportsCashDrawer{};
        std::optional<bool> supportsBarcode{};
        std::optional<bool> supportsQr{};
        std::optional<bool> supportsRasterLogo{};
    };
    // Replaces the given flags; width, characters per line, code page and cut always stay.
    [[nodiscard]] PrinterCapabilities copyWith(const Flags &flags) const;

    // Raster logo width in dots for this paper: 576 above 58 mm, else 384.
    [[nodiscard]] int logoWidthDots() const { return paperWidthMm > 58 ? 576 : 384; }

    friend bool operator==(const PrinterCapabilities &, const PrinterCapabilities &) = default;
};

// The stored description of one receipt printer.
struct PrinterProfile
{
    QString id; // version-4 UUID: the store key and the key of the printer's queue and status
    QString name;
    PrinterConnectionType connectionType = PrinterConnectionType::network;
    QString value; // where the printer is, read according to connectionType; empty: none chosen
    PrinterCapabilities capabilities;
    std::optional<QString> role; // kept and carried through copies; nothing reads it

    // Fresh id, "Receipt Printer", network, no value, default capabilities.
    [[nodiscard]] static PrinterProfile create();
    // Fresh id, "Default Printer", network for a network choice and serial otherwise, the value
    // copied unchanged.
    [[nodiscard]] static PrinterProfile fromLegacyConfig(const PrinterConfig &config);

    // A missing id gives a fresh one (not written back), a missing name "Printer", a missing
    // value "". Throws AppException when a present value has the wrong kind.
    [[nodiscard]] static PrinterProfile fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const;

    struct Changes
    {
        std::optional<QString> name{};
        std::optional<PrinterConnectionType> connectionType{};
        std::optional<QString> value{};
        std::optional<PrinterCapabilities> capabilities{};
    };
    // The id and the role are always kept.
    [[nodiscard]] PrinterProfile copyWith(const Changes &changes) const;

    friend bool operator==(const PrinterProfile &, const PrinterProfile &) = default;
};
