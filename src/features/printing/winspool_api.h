#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The Windows spooler functions that raw printing and the printer listing use. On Windows,
// WinspoolBindings binds them from "winspool.drv" and "kernel32.dll"; elsewhere there are none,
// and tests drive the job and the listing through a fake.
class WinspoolApi
{
public:
    using Handle = std::uintptr_t;

    // DOC_INFO_1 as the job passes it: document name, output file (none), data type.
    struct DocInfo1
    {
        const char16_t *docName = nullptr;
        const char16_t *outputFile = nullptr;
        const char16_t *dataType = nullptr;
    };

    virtual ~WinspoolApi() = default;

    virtual std::int32_t openPrinter(const char16_t *name, Handle *handle) = 0; // 0 = failure
    virtual std::uint32_t startDocPrinter(Handle handle, std::uint32_t level,
                                          const DocInfo1 &info) = 0; // job id, 0 = failure
    virtual std::int32_t startPagePrinter(Handle handle) = 0;
    virtual std::int32_t writePrinter(Handle handle, const void *buffer, std::uint32_t count,
                                      std::uint32_t *written) = 0;
    virtual std::int32_t endPagePrinter(Handle handle) = 0;
    virtual std::int32_t endDocPrinter(Handle handle) = 0;
    virtual std::int32_t closePrinter(Handle handle) = 0;
    // EnumPrintersW at level 1: with no buffer it reports the bytes needed; with one it fills
    // PRINTER_INFO_1 records (flags, then description, name and comment pointers).
    virtual std::int32_t enumPrinters(std::uint32_t flags, std::uint32_t level, void *buffer,
                                      std::uint32_t size, std::uint32_t *needed,
                                      std::uint32_t *returned) = 0;
    virtual std::uint32_t getLastError() = 0;
};

// PRINTER_INFO_1 as EnumPrintersW level 1 fills it.
struct WinspoolPrinterInfo1
{
    std::uint32_t flags;
    char16_t *description;
    char16_t *name;
    char16_t *comment;
};

// Makes the bindings for one job or one listing; none where there is no Windows spooler.
using WinspoolApiFactory = std::function<std::unique_ptr<WinspoolApi>()>;
[[nodiscard]] WinspoolApiFactory systemWinspoolApi();

// The readable message of a spooler error code ("This printer queue no longer exists — ...").
[[nodiscard]] QString winspoolErrorMessage(std::uint32_t code);
// "<step> failed — <message> (Windows error <code>)"
[[nodiscard]] QString winspoolStepDetail(const QString &step, std::uint32_t code);
