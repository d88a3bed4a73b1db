/*
 * Lists printer names by asking the spooler twice, first for the buffer size and then for the
 * records, and copies the names out before that buffer is released.
 */
#include "features/printing/windows_printer_discovery.h"

#include <vector>

namespace {
constexpr std::uint32_t LocalAndConnections = 6; // PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS
}

QStringList WindowsPrinterDiscovery::discover(const WinspoolApiFactory &api)
{
    QStringList names;
    try {
        const std::unique_ptr<WinspoolApi> spooler = api ? api() : nullptr;
        if (!spooler)
            return names;
        std::uint32_t needed = 0;
        std::uint32_t returned = 0;
        // The result is ignored on purpose: a call without a buffer is expected to fail and only
        // has to set `needed`, where 0 means there is nothing to list.
        spooler->enumPrinters(LocalAndConnections, 1, nullptr, 0, &needed, &returned);
        if (needed == 0)
            return names;
        // Aligned for the records at its start; released on every path.
        std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) /
                                          sizeof(std::uint64_t));
        if (!spooler->enumPrinters(LocalAndConnections, 1, buffer.data(), needed, &needed,
                                   &returned))
            return names;
        const auto *records = reinterpret_cast<const WinspoolPrinterInfo1 *>(buffer.data());
        // Bounds the loop by what the bytes could hold, whatever count was returned.
        const std::size_t fit = needed / sizeof(WinspoolPrinterInfo1);
        for (std::size_t i = 0; i < returned && i < fit; ++i) {
            if (records[i].name)
                names.append(QString::fromUtf16(records[i].name));
        }
    } catch (...) {
        // A failure halfway through gives an empty list, not a partial one.
        names.clear();
    }
    return names;
}
