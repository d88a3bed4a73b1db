#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One new QR order the counter has not acknowledged.
struct QrOrderAlert
{
    QString orderId; // the running order that received the lines
    int table = 0;
    int itemCount = 0; // units the customer ordered
    friend bool operator==(const QrOrderAlert &, const QrOrderAlert &) = default;
};

// The new-order alerts waiting for "Got it", in memory for the life of the process. At most one
// per order: a further order onto the same running order replaces its alert at the end. Every
// change replaces the list whole and signals it.
class QrOrderNotificationService final : public QObject
{
    Q_OBJECT
public:
    static QrOrderNotificationService &instance();
    explicit QrOrderNotificationService(QObject *parent = nullptr);

    [[nodiscard]] QList<QrOrderAlert> pending() const { return m_pending; }
    void notify(int itemCount, const QString &orderId, int table);
    void dismiss(const QString &orderId);

signals:
    void pendingChanged();

private:
    QList<QrOrderAlert> m_pending;
};
