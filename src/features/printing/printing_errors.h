#pragma once

#include <QString>

#include <stdexcept>

// Transport failures of a printer exchange, thrown to the printer manager, which turns them
// into the errors its callers see.

// No answer within the time bound.
class PrinterTimeoutError final : public std::runtime_error
{
public:
    explicit PrinterTimeoutError(const QString &message) : std::runtime_error(message.toStdString())
    {
    }
};

// The connection could not be made or broke off.
class PrinterSocketError final : public std::runtime_error
{
public:
    explicit PrinterSocketError(const QString &message) : std::runtime_error(message.toStdString())
    {
    }
};
