#pragma once

#include "core/enums/enums.h"

#include <QByteArray>
#include <QString>

#include <exception>

// Why a print failed. Screens show `userMessage` of the type, never the exception's own message.
enum class PrinterErrorType
{
    offline,
    networkFailure,
    bluetoothDisconnect,
    usbDisconnect,
    invalidIp,
    unsupported,
    timeout,
    partialPrint, // a part may be on paper, or only part of it: written, never confirmed
    connectionFailure
};

template <> struct EnumTraits<PrinterErrorType>
{
    static constexpr std::string_view typeName = "PrinterErrorType";
    static constexpr auto names = std::to_array<std::string_view>(
        {"offline", "networkFailure", "bluetoothDisconnect", "usbDisconnect", "invalidIp",
         "unsupported", "timeout", "partialPrint", "connectionFailure"});
    static constexpr PrinterErrorType fallback = PrinterErrorType::connectionFailure;
};

// The text every screen shows for a failed print of this type.
[[nodiscard]] QString userMessage(PrinterErrorType type);

// A failed print: its type, a technical message and, optionally, the error it was made from.
class PrinterException : public std::exception
{
public:
    PrinterException(PrinterErrorType type, QString message, std::exception_ptr cause = {});

    [[nodiscard]] PrinterErrorType type() const noexcept { return m_type; }
    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const std::exception_ptr &cause() const noexcept { return m_cause; }
    [[nodiscard]] QString userMessage() const { return ::userMessage(m_type); }
    // "PrinterException(PrinterErrorType.timeout, Printer took too long to respond)"
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const char *what() const noexcept override { return m_text.constData(); }

    friend bool operator==(const PrinterException &a, const PrinterException &b)
    {
        return a.m_type == b.m_type && a.m_message == b.m_message;
    }

private:
    PrinterErrorType m_type;
    QString m_message;
    std::exception_ptr m_cause;
    QByteArray m_text;
};
