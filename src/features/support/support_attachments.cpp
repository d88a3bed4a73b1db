/*
 * Handles support files in both directions. A path from the installed picker has to pass the size
 * check before it becomes a pending attachment. A downloaded file gets a cleaned name, is matched
 * against the extension list, is written to a temporary folder and then goes to the opener. The
 * picker, the opener and the folder are static objects shared by the whole process.
 */
#include "features/support/support_attachments.h"

#include "core/app/url_opener.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

SupportAttachments::OpenFilePicker &picker()
{
    static SupportAttachments::OpenFilePicker value;
    return value;
}

SupportAttachments::FileOpener &opener()
{
    static SupportAttachments::FileOpener value;
    return value;
}

} // namespace

QStringList SupportAttachments::extensions()
{
    return {u"jpg"_s, u"jpeg"_s, u"png"_s, u"webp"_s, u"heic"_s,
            u"gif"_s, u"pdf"_s,  u"csv"_s, u"txt"_s};
}

void SupportAttachments::setOpenFilePicker(OpenFilePicker value)
{
    picker() = std::move(value);
}

void SupportAttachments::setFileOpener(FileOpener value)
{
    opener() = std::move(value);
}

PendingAttachment SupportAttachments::check(const QString &path)
{
    const QFileInfo info(path);
    // Exactly 10485760 bytes still passes. A path without a file has size 0, so it ends in the
    // empty-file error below.
    if (info.size() > MaxBytes)
        throw SupportAttachmentPickError(QString::fromUtf8(TooLargeMessage));
    if (info.size() == 0)
        throw SupportAttachmentPickError(QString::fromUtf8(EmptyMessage));
    return {info.absoluteFilePath(), info.fileName()};
}

QString SupportAttachments::safeFileName(const QString &cloudName)
{
    // Both separators: the name comes from the cloud and may have been written on any system.
    QString name = cloudName;
    // For example, docs\2024\bill.pdf becomes docs/2024/bill.pdf and then bill.pdf, while a name
    // that ends in a separator leaves nothing and takes the fallback.
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1).trimmed();
    name.remove(QChar(0));
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return u"attachment"_s;
    return name;
}

bool SupportAttachments::canOpen(const QString &fileName)
{
    // Only the last dot counts: SCAN.PDF is accepted, while bill.pdf.exe and a name without a dot
    // are refused.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    return extensions().contains(fileName.mid(dot + 1).toLower());
}

QString SupportAttachments::privateFolder()
{
    // Static, because the opened application still needs the file after the call returns;
    // QTemporaryDir deletes the folder when it is destroyed. An invalid folder is not kept for
    // good: the next call tries to create another.
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder || !folder->isValid())
        folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(u"kavrel-support-XXXXXX"_s));
    if (!folder->isValid())
        throw AppException(u"Could not save that file"_s);
    return folder->path();
}

QCoro::Task<std::optional<PendingAttachment>> pickSupportAttachment()
{
    // A copy, so that setting another picker during the wait does not destroy the function still
    // in use.
    const SupportAttachments::OpenFilePicker pick = picker();
    if (!pick)
        co_return std::nullopt;
    const std::optional<QString> path = co_await pick(SupportAttachments::extensions());
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return SupportAttachments::check(*path);
}

void openAttachmentBytes(const QByteArray &bytes, const QString &fileName)
{
    // The extension is tested on the cleaned name, because that is the name the system will see.
    const QString name = SupportAttachments::safeFileName(fileName);
    if (!SupportAttachments::canOpen(name))
        throw AppException(QString::fromUtf8(SupportAttachments::CannotOpenMessage));
    const QString path = QDir(SupportAttachments::privateFolder()).filePath(name);
    // QSaveFile puts the bytes under the final name only on commit, so a failed write leaves no
    // partial file there. An earlier download of the same name is replaced.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppException(u"Could not save that file"_s);
    const SupportAttachments::FileOpener open = opener();
    const bool handed = open ? open(path) : UrlOpener::open(QUrl::fromLocalFile(path));
    if (!handed)
        throw AppException(u"Could not open that file"_s);
}
