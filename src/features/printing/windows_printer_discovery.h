#pragma once

#include "features/printing/winspool_api.h"

#include <QStringList>

// The printers installed on Windows (local ones and printer connections).
class WindowsPrinterDiscovery final
{
public:
    WindowsPrinterDiscovery() = delete;

    // Their names in the spooler's order; empty where there is no spooler or on any failure.
    // Synchronous: the printer manager's installation check calls it.
    [[nodiscard]] static QStringList discover(const WinspoolApiFactory &api = systemWinspoolApi());
};
