/*
 * Turns a receipt into a thank-you text and a click-to-chat link, and puts the bill's file on the
 * system clipboard. shareBill drives it: it reduces the phone to digits, has the file copied, then
 * opens the link built from those digits and the message. The copying is a free function with two
 * builds: on Windows it hands the system a hand-laid DROPFILES block through functions looked up
 * at run time, elsewhere it gives Qt's clipboard a file URL. The service holds just the chat
 * address and an optional replacement for that copy step.
 */
#include "features/support/whatsapp_share_service.h"

#include "core/app/url_opener.h"
#include "core/utils/indian_phone.h"
#include "features/printing/receipt_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

WhatsAppShareService &WhatsAppShareService::instance()
{
    static WhatsAppShareService service;
    return service;
}

WhatsAppShareService::WhatsAppShareService(QString chatAddress, ClipboardCopier copier)
    : m_chatAddress(std::move(chatAddress)), m_copier(std::move(copier))
{
}

QString WhatsAppShareService::normalizePhone(const QString &phone)
{
    return IndianPhone::digitsOnly(phone).value_or(QString());
}

QString WhatsAppShareService::buildMessage(const ReceiptData &receipt)
{
    // The total is fixed to two decimals, so 250 reads "₹250.00". The asterisks around the
    // restaurant name are WhatsApp's bold marks.
    QStringList lines{u"Thank you for choosing *"_s + receipt.restaurantName + u"* today!"_s,
                      u"Here's your receipt for Order #"_s + receipt.orderId + u" — ₹"_s +
                          QString::number(receipt.finalTotal, 'f', 2) + u"."_s};
    // The dishes as the printed bill lists them: one line per dish, its variant and add-ons
    // under it.
    for (const ReceiptItem &dish : ReceiptItem::perDish(receipt.items)) {
        lines << QString::number(dish.qty) + u" x "_s + dish.name.trimmed() + u" — ₹"_s +
                     ReceiptHelpers::money(dish.amount());
        // A missing variant and one of blanks alone are treated alike: neither adds a line.
        if (const QString variant = dish.variant.value_or(QString()).trimmed(); !variant.isEmpty())
            lines << u"   "_s + variant;
        for (const SelectedAddOn &addOn : dish.addons.value_or(QList<SelectedAddOn>{}))
            lines << u"   "_s + QString::number(addOn.quantity) + u" x "_s + addOn.addOnName;
    }
    lines << u"It was a pleasure having you — we hope to welcome you back soon!"_s;
    return lines.join(u'\n');
}

QUrl WhatsAppShareService::chatLink(const QString &digits, const QString &message) const
{
    // A URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped, so "#"
    // cannot end the address early and a line break travels as %0A.
    const QByteArray text = QUrl::toPercentEncoding(message, "!*'()");
    // Trailing slashes are cut because one is added below; an address given with or without them
    // yields the same link.
    QString base = m_chatAddress;
    while (base.endsWith(u'/'))
        base.chop(1);
    // The text is already escaped, so the address is read as encoded bytes: "Order #12" went in as
    // "Order%20%2312" and must not be escaped a second time. Strict mode makes a malformed address
    // an invalid URL instead of a repaired one.
    return QUrl::fromEncoded(base.toUtf8() + '/' + digits.toLatin1() + "?text=" + text,
                             QUrl::StrictMode);
}

QCoro::Task<bool> WhatsAppShareService::shareBill(QString path, QString phone, ReceiptData receipt)
{
    const QString digits = normalizePhone(phone);
    if (digits.isEmpty())
        co_return false;
    // Without the file on the clipboard the chat still opens; there is just nothing to paste.
    if (m_copier)
        m_copier(path);
    else
        copyFileToClipboard(path);
    co_return UrlOpener::open(chatLink(digits, buildMessage(receipt)));
}

QByteArray dropFilesBlock(const QString &path)
{
    const qsizetype units = path.size();
    // Twenty header bytes, two per code unit and four closing zeros. A path of 8 units gives 40
    // bytes: the path fills bytes 20 to 35, and 36 to 39 keep the zero fill.
    QByteArray block(2 * units + 24, '\0');
    char *data = block.data();
    // Each field is written at its byte offset in a fixed byte order, so the result depends
    // neither on the host's byte order nor on struct padding, and the function needs no Windows
    // header.
    qToLittleEndian<quint32>(20, data);     // where the file list starts
    qToLittleEndian<quint32>(0, data + 4);  // drop point x
    qToLittleEndian<quint32>(0, data + 8);  // drop point y
    qToLittleEndian<quint32>(0, data + 12); // not in the non-client area
    qToLittleEndian<quint32>(1, data + 16); // the names are UTF-16
    // Code units are copied one by one, so a character outside the basic plane keeps its surrogate
    // pair and counts as two units.
    for (qsizetype i = 0; i < units; ++i)
        qToLittleEndian<quint16>(path.at(i).unicode(), data + 20 + 2 * i);
    // The two zero code units behind the path are already there.
    return block;
}

#ifdef Q_OS_WIN

namespace {

// The clipboard and global-memory functions, looked up on first use from their libraries; a
// fresh set for every copy.
struct WindowsClipboardBindings
{
    using OpenClipboardFn = int(WINAPI *)(HWND);
    using EmptyClipboardFn = int(WINAPI *)();
    using SetClipboardDataFn = HANDLE(WINAPI *)(UINT, HANDLE);
    using CloseClipboardFn = int(WINAPI *)();
    using GlobalAllocFn = HGLOBAL(WINAPI *)(UINT, SIZE_T);
    using GlobalLockFn = LPVOID(WINAPI *)(HGLOBAL);
    using GlobalUnlockFn = BOOL(WINAPI *)(HGLOBAL);
    using GlobalFreeFn = HGLOBAL(WINAPI *)(HGLOBAL);

    WindowsClipboardBindings()
        : user32(LoadLibraryW(L"user32.dll")), kernel32(LoadLibraryW(L"kernel32.dll"))
    {
    }
    // Gives back the references the constructor took. Pointers from lookUp must not be called
    // after this, which is why the copy function keeps the bindings alive for its whole body.
    ~WindowsClipboardBindings()
    {
        if (user32)
            FreeLibrary(user32);
        if (kernel32)
            FreeLibrary(kernel32);
    }
    // Null for a library that did not load as well as for a name it does not export, so a caller
    // has one check to make. Fn must match the function's real signature; the cast cannot verify
    // it.
    template <typename Fn> Fn lookUp(HMODULE library, const char *name) const
    {
        return library ? reinterpret_cast<Fn>(GetProcAddress(library, name)) : nullptr;
    }

    HMODULE user32;
    HMODULE kernel32;
};

} // namespace

// The block is allocated and filled before the clipboard is opened, so a failure up to that point
// leaves the clipboard's present content alone. Until setClipboardData accepts the handle it
// belongs to this function, and each failing exit after the allocation frees it.
bool copyFileToClipboard(const QString &path)
{
    WindowsClipboardBindings win;
    const auto openClipboard = win.lookUp<WindowsClipboardBindings::OpenClipboardFn>(win.user32, "OpenClipboard");
    const auto emptyClipboard = win.lookUp<WindowsClipboardBindings::EmptyClipboardFn>(win.user32, "EmptyClipboard");
    const auto setClipboardData = win.lookUp<WindowsClipboardBindings::SetClipboardDataFn>(win.user32, "SetClipboardData");
    const auto closeClipboard = win.lookUp<WindowsClipboardBindings::CloseClipboardFn>(win.user32, "CloseClipboard");
    const auto globalAlloc = win.lookUp<WindowsClipboardBindings::GlobalAllocFn>(win.kernel32, "GlobalAlloc");
    const auto globalLock = win.lookUp<WindowsClipboardBindings::GlobalLockFn>(win.kernel32, "GlobalLock");
    const auto globalUnlock = win.lookUp<WindowsClipboardBindings::GlobalUnlockFn>(win.kernel32, "GlobalUnlock");
    const auto globalFree = win.lookUp<WindowsClipboardBindings::GlobalFreeFn>(win.kernel32, "GlobalFree");
    if (!openClipboard || !emptyClipboard || !setClipboardData || !closeClipboard || !globalAlloc ||
        !globalLock || !globalUnlock || !globalFree)
        return false;

    const QByteArray block = dropFilesBlock(path);
    HGLOBAL handle = globalAlloc(0x0042, SIZE_T(block.size())); // movable, zero-filled
    if (!handle)
        return false;
    void *memory = globalLock(handle);
    if (!memory) {
        globalFree(handle);
        return false;
    }
    memcpy(memory, block.constData(), size_t(block.size()));
    // The memory has to be unlocked before the clipboard can take the handle.
    globalUnlock(handle);
    // Opening fails while another window holds the clipboard open; there is no retry here.
    if (!openClipboard(nullptr)) {
        globalFree(handle);
        return false;
    }
    emptyClipboard();
    // On success the system takes over the handle, and freeing it afterwards would pull the data
    // from under the clipboard. Null means it was refused and is still ours to free.
    const HANDLE owned = setClipboardData(15 /* CF_HDROP */, handle);
    closeClipboard();
    if (owned)
        return true; // the clipboard owns the block now
    globalFree(handle);
    return false;
}

#else

bool copyFileToClipboard(const QString &path)
{
    // Qt's clipboard needs a GUI application. With no application object, or a console one, the
    // cast gives null and the copy answers false.
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (!clipboard)
        return false;
    // Created without a parent because setMimeData takes ownership; it must not be deleted here.
    auto *mime = new QMimeData;
    const QUrl file = QUrl::fromLocalFile(path);
    mime->setUrls({file});
    // What file managers paste as a copied file.
    mime->setData(u"x-special/gnome-copied-files"_s, "copy\n" + file.toEncoded());
    clipboard->setMimeData(mime);
    return true;
}

#endif
