#pragma once

#include <QObject>
#include <QString>

// Cancels one cloud request (and the repeat of it after a token refresh) from outside: a screen
// that goes away, or the request watchdog. Cancelling twice keeps the first reason.
class CancelToken final : public QObject
{
    Q_OBJECT
public:
    explicit CancelToken(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    [[nodiscard]] const QString &reason() const { return m_reason; }

    void cancel(const QString &reason)
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_reason = reason;
        Q_EMIT cancelled(reason);
    }

Q_SIGNALS:
    void cancelled(const QString &reason);

private:
    bool m_cancelled = false;
    QString m_reason;
};
