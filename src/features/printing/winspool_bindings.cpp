// The Windows spooler functions, bound on first use of each binding object.
#include "features/printing/winspool_api.h"

#ifdef Q_OS_WIN

#include <windows.h>

namespace {

// Adapts the spooler's C functions to WinspoolApi through function pointers looked up at run time.
// The methods call their pointers unchecked, so an object may be used only after ready() has
// returned true.
class WinspoolBindings final : public WinspoolApi
{
public:
    // GetModuleHandleW adds no reference to kernel32.dll, whereas LoadLibraryW does for the
    // spooler library; that is why the destructor frees only the latter.
    WinspoolBindings()
        : m_winspool(LoadLibraryW(L"winspool.drv")), m_kernel(GetModuleHandleW(L"kernel32.dll"))
    {
        bind(m_open, m_winspool, "OpenPrinterW");
        bind(m_startDoc, m_winspool, "StartDocPrinterW");
        bind(m_startPage, m_winspool, "StartPagePrinter");
        bind(m_write, m_winspool, "WritePrinter");
        bind(m_endPage, m_winspool, "EndPagePrinter");
        bind(m_endDoc, m_winspool, "EndDocPrinter");
        bind(m_close, m_winspool, "ClosePrinter");
        bind(m_enum, m_winspool, "EnumPrintersW");
        bind(m_lastError, m_kernel, "GetLastError");
    }
    ~WinspoolBindings() override
    {
        if (m_winspool)
            FreeLibrary(m_winspool);
    }

    // One function that was not found makes the whole object unusable, since a job that could open
    // a queue but not close it would be worse than none.
    [[nodiscard]] bool ready() const
    {
        return m_open && m_startDoc && m_startPage && m_write && m_endPage && m_endDoc &&
               m_close && m_enum && m_lastError;
    }

    std::int32_t openPrinter(const char16_t *name, Handle *handle) override
    {
        // The interface carries handles as integers, so the real HANDLE is received in a local and
        // converted. The output is written on failure too; callers must go by the return value.
        HANDLE h = nullptr;
        // The Windows signature takes a non-const string, hence the cast; the last argument, null,
        // asks for the printer's defaults.
        const BOOL ok = m_open(reinterpret_cast<LPWSTR>(const_cast<char16_t *>(name)), &h,
                               nullptr);
        *handle = reinterpret_cast<Handle>(h);
        return ok;
    }
    std::uint32_t startDocPrinter(Handle handle, std::uint32_t level,
                                  const DocInfo1 &info) override
    {
        // The fields are copied by name, so DocInfo1 need not match the Windows structure in
        // memory. The strings are not copied and must live through the call.
        DOC_INFO_1W doc{};
        doc.pDocName = reinterpret_cast<LPWSTR>(const_cast<char16_t *>(info.docName));
        doc.pOutputFile = reinterpret_cast<LPWSTR>(const_cast<char16_t *>(info.outputFile));
        doc.pDatatype = reinterpret_cast<LPWSTR>(const_cast<char16_t *>(info.dataType));
        return m_startDoc(reinterpret_cast<HANDLE>(handle), level,
                          reinterpret_cast<LPBYTE>(&doc));
    }
    std::int32_t startPagePrinter(Handle handle) override
    {
        return m_startPage(reinterpret_cast<HANDLE>(handle));
    }
    std::int32_t writePrinter(Handle handle, const void *buffer, std::uint32_t count,
                              std::uint32_t *written) override
    {
        // DWORD and std::uint32_t are distinct types on Windows, so their pointers do not convert;
        // a local takes the count, and 0 is reported if the call sets nothing.
        DWORD done = 0;
        const BOOL ok =
            m_write(reinterpret_cast<HANDLE>(handle), const_cast<void *>(buffer), count, &done);
        *written = done;
        return ok;
    }
    std::int32_t endPagePrinter(Handle handle) override
    {
        return m_endPage(reinterpret_cast<HANDLE>(handle));
    }
    std::int32_t endDocPrinter(Handle handle) override
    {
        return m_endDoc(reinterpret_cast<HANDLE>(handle));
    }
    std::int32_t closePrinter(Handle handle) override
    {
        return m_close(reinterpret_cast<HANDLE>(handle));
    }
    std::int32_t enumPrinters(std::uint32_t flags, std::uint32_t level, void *buffer,
                              std::uint32_t size, std::uint32_t *needed,
                              std::uint32_t *returned) override
    {
        DWORD n = 0;
        DWORD r = 0;
        const BOOL ok = m_enum(flags, nullptr, level, static_cast<LPBYTE>(buffer), size, &n, &r);
        *needed = n;
        *returned = r;
        return ok;
    }
    // The last error belongs to the calling thread and later calls may replace it, so it must be
    // read right after the failing call, on the same thread.
    std::uint32_t getLastError() override { return m_lastError(); }

private:
    // A library that did not load leaves the slot null, which ready() then reports.
    template <typename F> static void bind(F &slot, HMODULE module, const char *name)
    {
        slot = module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
    }

    HMODULE m_winspool = nullptr;
    HMODULE m_kernel = nullptr;
    // Each type must match the exported function exactly, WINAPI calling convention included: the
    // cast in bind() hides a mismatch from the compiler.
    BOOL(WINAPI *m_open)(LPWSTR, LPHANDLE, LPVOID) = nullptr;
    DWORD(WINAPI *m_startDoc)(HANDLE, DWORD, LPBYTE) = nullptr;
    BOOL(WINAPI *m_startPage)(HANDLE) = nullptr;
    BOOL(WINAPI *m_write)(HANDLE, LPVOID, DWORD, LPDWORD) = nullptr;
    BOOL(WINAPI *m_endPage)(HANDLE) = nullptr;
    BOOL(WINAPI *m_endDoc)(HANDLE) = nullptr;
    BOOL(WINAPI *m_close)(HANDLE) = nullptr;
    BOOL(WINAPI *m_enum)(DWORD, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) = nullptr;
    DWORD(WINAPI *m_lastError)() = nullptr;
};

} // namespace

// Each call of the factory loads and binds anew, so a job or listing owns its bindings alone.
WinspoolApiFactory systemWinspoolApi()
{
    return []() -> std::unique_ptr<WinspoolApi> {
        auto bindings = std::make_unique<WinspoolBindings>();
        // Incomplete bindings are reported as no spooler at all.
        if (!bindings->ready())
            return nullptr;
        return bindings;
    };
}

#endif
