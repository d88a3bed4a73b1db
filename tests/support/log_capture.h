#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects every log line written while it lives (qDebug, qInfo, qWarning...), for tests of the
// system's log lines. Nested captures are not supported.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] const QStringList &lines() const { return m_lines; }
    // The lines that contain `text`.
    [[nodiscard]] QStringList matching(const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
