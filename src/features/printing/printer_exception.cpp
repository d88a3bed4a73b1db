/*
 * Turns a type of print failure into the sentence a screen shows, and builds the exception that
 * carries that type with a technical message.
 */
#include "features/printing/printer_exception.h"

using namespace Qt::StringLiterals;

QString userMessage(PrinterErrorType type)
{
    switch (type) {
    case PrinterErrorType::offline:
        return u"Printer is offline — check power and cable"_s;
    case PrinterErrorType::networkFailure:
        return u"Could not reach the network printer"_s;
    case PrinterErrorType::bluetoothDisconnect:
        return u"Bluetooth printer disconnected"_s;
    case PrinterErrorType::usbDisconnect:
        return u"USB/serial printer disconnected"_s;
    case PrinterErrorType::invalidIp:
        return u"Invalid printer IP address"_s;
    case PrinterErrorType::unsupported:
        return u"This printer type isn't supported on this device"_s;
    case PrinterErrorType::timeout:
        return u"Printer took too long to respond"_s;
    case PrinterErrorType::partialPrint:
        return u"Receipt may have printed only partially"_s;
    case PrinterErrorType::connectionFailure:
        return u"Could not connect to the printer"_s;
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return u"Could not connect to the printer"_s;
}

// m_text is made from toString(), which reads m_type and m_message, so it must stay declared after
// both: members are initialised in declaration order. what() returns a pointer into it, valid as
// long as the exception lives.
PrinterException::PrinterException(PrinterErrorType type, QString message,
                                   std::exception_ptr cause)
    : m_type(type), m_message(std::move(message)), m_cause(std::move(cause)),
      m_text(toString().toUtf8())
{
}

QString PrinterException::toString() const
{
    return u"PrinterException("_s + Enums::text(m_type) + u", "_s + m_message + u')';
}
