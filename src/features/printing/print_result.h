#pragma once

#include "core/enums/enums.h"
#include "features/printing/pending_print.h"
#include "features/printing/printer_exception.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The answer of every print entry point; printing never throws.
struct PrintResult
{
    bool success = false;
    std::optional<PrinterException> error; // present exactly when success is false
    // The parts of the job that reached the printer, in print order: every part after a
    // success; after a failure, those the printer confirmed before it dropped out (a KOT & Bill
    // whose bill failed says kot).
    QList<ReceiptType> printedParts{};
    // The parts written whole whose end the printer never confirmed: they may or may not be on
    // paper, so nothing sent them again by itself. A job with one is never a success.
    QList<ReceiptType> unsureParts{};
    // Beside each unsure part, in the same order: the watch of its stream where the printer
    // still held it open, which settles later (printed, not printed, or still unknown once the
    // printer's own time-out passed); null where there is nothing left to learn.
    QList<std::shared_ptr<PendingPrint>> unsureWatches{};

    [[nodiscard]] static PrintResult ok(QList<ReceiptType> printed = {})
    {
        return {true, std::nullopt, std::move(printed), {}};
    }
    [[nodiscard]] static PrintResult failed(PrinterException error,
                                            QList<ReceiptType> printed = {},
                                            QList<ReceiptType> unsure = {})
    {
        return {false, std::move(error), std::move(printed), std::move(unsure)};
    }
    // Whether that part of the job reached the printer.
    [[nodiscard]] bool delivered(ReceiptType part) const
    {
        return success || printedParts.contains(part);
    }
    // What a screen shows for a failed result: the type's user message, or "Print failed".
    [[nodiscard]] QString failureMessage() const
    {
        return error ? error->userMessage() : QStringLiteral("Print failed");
    }
    // The same for a job of that type, naming its parts where they fared differently: "Receipt
    // may have printed only partially — the KOT may not have printed; the bill did not print".
    [[nodiscard]] QString failureMessage(ReceiptType job) const;
    // "the KOT", "the bill", "the tax invoice".
    [[nodiscard]] static QString partName(ReceiptType part);
};

enum class PrinterConnectionStatus
{
    disconnected,
    connecting,
    connected,
    reconnecting,
    error,
    unavailable
};

template <> struct EnumTraits<PrinterConnectionStatus>
{
    static constexpr std::string_view typeName = "PrinterConnectionStatus";
    static constexpr auto names = std::to_array<std::string_view>(
        {"disconnected", "connecting", "connected", "reconnecting", "error", "unavailable"});
    static constexpr PrinterConnectionStatus fallback = PrinterConnectionStatus::disconnected;
};

// The words the screens show for a status: "Not connected", "Connecting…", ...
[[nodiscard]] QString statusLabel(PrinterConnectionStatus status);

// One published status of one printer. Two values never compare equal, so every publication
// reaches the listeners.
struct PrinterStatusInfo
{
    PrinterConnectionStatus status = PrinterConnectionStatus::disconnected;
    std::optional<PrinterException> error;
    QDateTime changedAt;

    [[nodiscard]] static PrinterStatusInfo initial()
    {
        return {PrinterConnectionStatus::disconnected, std::nullopt,
                QDateTime::currentDateTime()};
    }
};

class ValidateIp final
{
public:
    ValidateIp() = delete;
    // Exactly four parts separated by "." and each a whole number from 0 to 255 of up to three
    // digits ("001" too), read as the connections read it: surrounding blanks are ignored.
    [[nodiscard]] static bool isValidIp(const QString &text);
};
