#pragma once

#include <QString>

#include <optional>

// Printer addresses as people type them.
class PrinterAddress final
{
public:
    PrinterAddress() = delete;

    // The dotted IPv4 address with every part read as a decimal number from 0 to 255, leading
    // zeros included ("192.168.001.050" is 192.168.1.50, never octal); nothing for any other
    // text. Surrounding white space is ignored.
    [[nodiscard]] static std::optional<QString> normalizedIpv4(const QString &text);

    // The host to connect to: the normalised IPv4 address, else the trimmed text.
    [[nodiscard]] static QString host(const QString &text);
};
