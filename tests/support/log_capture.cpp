/*
 * Swaps Qt's message handler for a static function that appends each message to the living
 * capture's list without passing it on; the file-level pointers let that function find the list,
 * and the destructor restores the replaced handler.
 */
#include "support/log_capture.h"

namespace {
LogCapture *active = nullptr;
QStringList *activeLines = nullptr;
} // namespace

LogCapture::LogCapture()
{
    active = this;
    activeLines = &m_lines;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    active = nullptr;
    activeLines = nullptr;
}

QStringList LogCapture::matching(const QString &text) const
{
    QStringList found;
    for (const QString &line : m_lines) {
        if (line.contains(text))
            found << line;
    }
    return found;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (activeLines)
        activeLines->append(message);
}
