#pragma once

#include <QByteArray>

// Opens a PDF locally before it is uploaded for extraction. Throws ImportFormatException: "That
// PDF is too large to import — keep it under 50 pages and 20 MB." over the caps, "Could not read
// that PDF — please check it and try again." when it is damaged or locked.
class PdfImportCheck final
{
public:
    static constexpr qint64 MaxBytes = 20LL * 1024 * 1024;
    static constexpr int MaxPages = 50;
    static constexpr auto TooLargeMessage =
        "That PDF is too large to import — keep it under 50 pages and 20 MB.";
    static constexpr auto UnreadableMessage =
        "Could not read that PDF — please check it and try again.";

    static void check(const QByteArray &bytes);
};
