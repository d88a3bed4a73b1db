#pragma once

#include "features/support/support_ticket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Files going to and coming from the support desk: the pick with its limits, and the opening of
// a downloaded file with the system's default application.
namespace SupportAttachments {

inline constexpr qint64 MaxBytes = 10485760; // 10 MiB, accepted; one byte more is refused
inline constexpr auto TooLargeMessage = "That file is too large — the limit is 10MB.";
inline constexpr auto EmptyMessage = "That file is empty.";
inline constexpr auto CannotOpenMessage = "This file type can't be opened here";

// What the picker offers, and the only kinds a downloaded file is opened as.
[[nodiscard]] QStringList extensions();

// The open-file dialog: the extensions offered, the chosen file's path or none. The interface
// sets it; until then every pick is cancelled.
using OpenFilePicker = std::function<QCoro::Task<std::optional<QString>>(QStringList)>;
void setOpenFilePicker(OpenFilePicker picker);

// A picked file as a pending attachment; throws SupportAttachmentPickError when it is larger than
// MaxBytes or empty.
[[nodiscard]] PendingAttachment check(const QString &path);

// The name a downloaded file is written under: only the last part of the cloud's name (no
// folders, no "." or ".."), "attachment" when nothing is left.
[[nodiscard]] QString safeFileName(const QString &cloudName);
[[nodiscard]] bool canOpen(const QString &fileName);
// The folder of this process that downloaded files are written to (owner-only, removed at exit).
[[nodiscard]] QString privateFolder();

// Opens a file with its default application; the interface's URL opener unless set (tests).
using FileOpener = std::function<bool(const QString &path)>;
void setFileOpener(FileOpener opener);

} // namespace SupportAttachments

// The open-file dialog for one file of the offered kinds: none when cancelled or without a path.
// Throws SupportAttachmentPickError for a file too large or empty.
QCoro::Task<std::optional<PendingAttachment>> pickSupportAttachment();

// Writes the bytes, flushed, under safeFileName(fileName) in the private folder and asks the
// system to open the file. A kind the picker does not offer throws AppException("This file type
// can't be opened here") before anything is written; other failures throw AppException too.
void openAttachmentBytes(const QByteArray &bytes, const QString &fileName);
