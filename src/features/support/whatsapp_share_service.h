#pragma once

#include "models/receipt_data.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

// Sends a bill to the customer's WhatsApp without talking to WhatsApp: the bill's PDF goes on the
// clipboard as a file, and WhatsApp's click-to-chat address opens for the customer's number with
// a thank-you text filled in. The cashier presses Ctrl+V in the chat to attach the PDF.
class WhatsAppShareService final
{
public:
    // The click-to-chat service's address, without a path.
    static constexpr auto DefaultChatAddress = "https://wa.me";

    // Puts one file on the clipboard as a file drop; true on success.
    using ClipboardCopier = std::function<bool(const QString &path)>;

    static WhatsAppShareService &instance();
    // An empty copier: copyFileToClipboard.
    explicit WhatsAppShareService(QString chatAddress = QString::fromLatin1(DefaultChatAddress),
                                  ClipboardCopier copier = {});

    // True when the chat was opened. A number that is not an Indian mobile number answers false
    // without touching the clipboard; a clipboard failure does not stop the chat from opening.
    QCoro::Task<bool> shareBill(QString path, QString phone, ReceiptData receipt);

    // "91" and the ten digits, or empty when the text is not one Indian mobile number.
    [[nodiscard]] static QString normalizePhone(const QString &phone);
    // The thank-you text: its first two lines, the bill's dishes as the printed bill lists them,
    // and its closing line.
    [[nodiscard]] static QString buildMessage(const ReceiptData &receipt);
    // The click-to-chat address for the digits with the text, percent-encoded as a URI component.
    [[nodiscard]] QUrl chatLink(const QString &digits, const QString &message) const;

private:
    QString m_chatAddress;
    ClipboardCopier m_copier;
};

// Puts the file on the system clipboard as a file drop (on Windows the CF_HDROP block below,
// elsewhere its file URL); true on success.
bool copyFileToClipboard(const QString &path);

// The Windows CF_HDROP block for one file: the DROPFILES header (list offset 20, drop point 0, 0,
// not in the non-client area, wide names) followed by the path in UTF-16 little-endian and two
// zero code units (end of the path, end of the list): 2·n + 24 bytes for n code units.
[[nodiscard]] QByteArray dropFilesBlock(const QString &path);
