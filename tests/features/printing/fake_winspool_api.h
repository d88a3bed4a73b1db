/*
 * Imitates the spooler functions in memory, so a print job can be followed from opening the
 * printer to closing it. The test and each api object from the factory share one state: the test
 * sets the failures beforehand and reads the call order, names and bytes afterwards. Nothing here
 * checks handles or the order of calls, so a test has to compare the calls list itself. The
 * strings of a printer listing live in the api object, not in the shared state.
 */
#pragma once

#include "features/printing/winspool_api.h"

#include <QStringList>

#include <memory>
#include <vector>

// Stands in for the Windows spooler: each function fails when told to, with the given code, and
// every call is recorded by name.
struct FakeWinspoolState
{
    std::uint32_t lastError = 0;
    bool failOpen = false;
    bool failStartDoc = false;
    bool failStartPage = false;
    bool failWrite = false;
    std::int64_t acceptBytes = -1; // a short write takes only this many; -1 takes all
    std::uint32_t errorCode = 0;   // what GetLastError answers after a failure
    QStringList calls;
    QString openedName;
    QString docName;
    QString dataType;
    QByteArray written;
    // EnumPrintersW
    QList<std::optional<QString>> printers;
    bool failEnum = false;
};

class FakeWinspoolApi final : public WinspoolApi
{
public:
    explicit FakeWinspoolApi(std::shared_ptr<FakeWinspoolState> state) : m_s(std::move(state)) {}

    // The handle is filled in even when the open fails, so a caller has to go by the return value.
    std::int32_t openPrinter(const char16_t *name, Handle *handle) override
    {
        m_s->calls.append(QStringLiteral("OpenPrinterW"));
        m_s->openedName = QString::fromUtf16(name);
        *handle = 42;
        return fail(m_s->failOpen);
    }
    std::uint32_t startDocPrinter(Handle, std::uint32_t level, const DocInfo1 &info) override
    {
        m_s->calls.append(QStringLiteral("StartDocPrinterW %1").arg(level));
        m_s->docName = QString::fromUtf16(info.docName);
        m_s->dataType = QString::fromUtf16(info.dataType);
        // The comma expression stores the error code and yields 0, which means failure here; a
        // number above 0, such as 7, is a job id.
        return m_s->failStartDoc ? (m_s->lastError = m_s->errorCode, 0u) : 7u;
    }
    std::int32_t startPagePrinter(Handle) override
    {
        m_s->calls.append(QStringLiteral("StartPagePrinter"));
        return fail(m_s->failStartPage);
    }
    std::int32_t writePrinter(Handle, const void *buffer, std::uint32_t count,
                              std::uint32_t *written) override
    {
        m_s->calls.append(QStringLiteral("WritePrinter"));
        if (m_s->failWrite) {
            *written = 0;
            return fail(true);
        }
        // A short write still reports success, and only the written count shows it: with
        // acceptBytes 3 and count 10, take is 3. The minimum is taken in 64 bits, before
        // narrowing.
        const auto take = m_s->acceptBytes < 0
                              ? count
                              : static_cast<std::uint32_t>(qMin<std::int64_t>(m_s->acceptBytes, count));
        m_s->written += QByteArray(static_cast<const char *>(buffer), take);
        *written = take;
        return 1;
    }
    std::int32_t endPagePrinter(Handle) override { return record("EndPagePrinter"); }
    std::int32_t endDocPrinter(Handle) override { return record("EndDocPrinter"); }
    std::int32_t closePrinter(Handle) override { return record("ClosePrinter"); }
    std::int32_t enumPrinters(std::uint32_t flags, std::uint32_t level, void *buffer,
                              std::uint32_t size, std::uint32_t *needed,
                              std::uint32_t *returned) override
    {
        m_s->calls.append(QStringLiteral("EnumPrintersW %1 %2").arg(flags).arg(level));
        const std::uint32_t bytes =
            static_cast<std::uint32_t>(m_s->printers.size() * sizeof(WinspoolPrinterInfo1));
        *needed = bytes;
        *returned = 0;
        // Callers ask twice: first with no buffer to learn the size needed, then with one that
        // large. An empty list asked for with no buffer also answers 0, with 0 bytes needed.
        if (!buffer || size < bytes || m_s->failEnum)
            return 0;
        m_names.clear();
        // Short strings keep their characters inside the string object, so a reallocation would
        // leave earlier records pointing at freed memory.
        m_names.reserve(static_cast<std::size_t>(m_s->printers.size()));
        auto *records = static_cast<WinspoolPrinterInfo1 *>(buffer);
        for (qsizetype i = 0; i < m_s->printers.size(); ++i) {
            const auto &name = m_s->printers[i];
            m_names.push_back(name ? name->toStdU16String() : std::u16string());
            records[i] = {0, nullptr, name ? m_names.back().data() : nullptr, nullptr};
        }
        *returned = static_cast<std::uint32_t>(m_s->printers.size());
        return 1;
    }
    std::uint32_t getLastError() override { return m_s->lastError; }

    [[nodiscard]] static WinspoolApiFactory factory(std::shared_ptr<FakeWinspoolState> state)
    {
        return [state] { return std::make_unique<FakeWinspoolApi>(state); };
    }

private:
    std::int32_t fail(bool failing)
    {
        if (!failing)
            return 1;
        m_s->lastError = m_s->errorCode;
        return 0;
    }
    std::int32_t record(const char *name)
    {
        m_s->calls.append(QString::fromLatin1(name));
        return 1;
    }

    std::shared_ptr<FakeWinspoolState> m_s;
    std::vector<std::u16string> m_names; // must outlive the listing: reserve keeps them in place
};
