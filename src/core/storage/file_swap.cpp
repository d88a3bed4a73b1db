/*
 * Flushes files and swaps one over another, with one implementation for Windows and one for POSIX
 * systems. In both, replace() flushes the new file before moving it and gives up with the target
 * untouched when that flush fails. A failed flush or move comes back as false plus the system's
 * reason, stored if the caller passed a string for it.
 */
#include "core/storage/file_swap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

#ifdef Q_OS_WIN

bool FileSwap::flush(const QString &path, QString *error)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // FlushFileBuffers needs a handle with write access, although nothing is written here. The
    // sharing flags let other handles go on reading and writing the file.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        setError(error, u"Cannot open %1 (error %2)"_s.arg(path).arg(GetLastError()));
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    if (!flushed)
        setError(error, u"Cannot flush %1 (error %2)"_s.arg(path).arg(GetLastError()));
    // Closed after the message is built, since CloseHandle can change what GetLastError returns.
    CloseHandle(file);
    return flushed;
}

bool FileSwap::replace(const QString &replacement, const QString &target, QString *error)
{
    if (!flush(replacement, error))
        return false;
    const std::wstring from = QDir::toNativeSeparators(replacement).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    // ReplaceFileW needs a target that exists, so the first file at a path is moved there instead;
    // write-through makes that move return once it is on disk.
    const bool moved = QFileInfo::exists(target)
                           ? ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                           : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved)
        setError(error, u"Cannot put %1 in place of %2 (error %3)"_s.arg(replacement, target)
                            .arg(GetLastError()));
    return moved;
}

#else

bool FileSwap::flush(const QString &path, QString *error)
{
    // Read access is enough for fsync, and it lets a folder be opened as well, which replace()
    // relies on below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error,
                 u"Cannot open %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const bool flushed = ::fsync(fd) == 0;
    if (!flushed)
        setError(error,
                 u"Cannot flush %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    return flushed;
}

bool FileSwap::replace(const QString &replacement, const QString &target, QString *error)
{
    if (!flush(replacement, error))
        return false;
    // The old file stays open here until a pool thread closes it: freeing the blocks of a file
    // of hundreds of megabytes takes the kernel a while, which the caller does not wait for.
    const int old = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
    // With no old file `old` is -1, and the rename simply gives the new file its name.
    if (std::rename(QFile::encodeName(replacement).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        // The reason is taken from errno before close() can overwrite it.
        setError(error, u"Cannot put %1 in place of %2: %3"_s.arg(
                            replacement, target, QString::fromLocal8Bit(std::strerror(errno))));
        if (old >= 0)
            ::close(old);
        return false;
    }
    if (old >= 0)
        QThreadPool::globalInstance()->start([old] { ::close(old); });
    // The rename is in the folder's entries: flushed so that it outlives a power cut. It has
    // happened either way, so a failure here is not the swap's.
    (void)flush(QFileInfo(target).absolutePath());
    return true;
}

#endif
