#pragma once

#include "features/support/support_ticket.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SupportRepository;

// The user's support tickets as the notification centre reads them: polled at start and every
// 600 seconds (and on return to the foreground while signed in), with the unread total and the
// latest ticket the support desk answered. All state is in memory; `changed` follows every
// change.
//
// Unread rule: a ticket counts its cloud unread_count when that is at least 1, it has a newest
// message, and that message is later than the time recorded when the user last looked at it.
class SupportTicketService final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds CheckInterval{600};

    using Fetch = std::function<QCoro::Task<QList<SupportTicket>>()>;

    static SupportTicketService &instance();
    // Tests: the tickets' fetch and the timer's interval; no fetch means the shared repository's.
    explicit SupportTicketService(Fetch fetch = {},
                                  std::chrono::milliseconds interval = CheckInterval,
                                  QObject *parent = nullptr);
    ~SupportTicketService() override;

    // A check at once (not awaited) and one on every tick of a fresh periodic timer.
    void start();
    // Never fails: a failure only logs "Support ticket check skipped: <error>".
    QCoro::Task<> checkNow();
    void markSeen(const SupportTicket &ticket);
    void dismiss();
    void clear();
    // Forgets every ticket and mark (sign-out), so the next account starts empty; a check still
    // on its way for the previous account is dropped when it answers.
    void reset();

    [[nodiscard]] const QList<SupportTicket> &tickets() const { return m_tickets; }
    [[nodiscard]] int unreadTotal() const { return m_unreadTotal; }
    [[nodiscard]] const std::optional<SupportTicket> &latestAnswered() const
    {
        return m_latestAnswered;
    }
    [[nodiscard]] bool isNewlyAnsweredCleared() const;
    [[nodiscard]] bool isRunning() const;

signals:
    void changed();

private:
    void recount();

    Fetch m_fetch;
    std::chrono::milliseconds m_interval;
    QTimer *m_timer = nullptr;
    std::unique_ptr<SupportRepository> m_repository;
    QList<SupportTicket> m_tickets;
    int m_unreadTotal = 0;
    std::optional<SupportTicket> m_latestAnswered;
    QHash<qint64, QDateTime> m_seenAt;
    std::optional<qint64> m_clearedTicketId;
    std::optional<QDateTime> m_clearedMessageAt;
    quint64 m_generation = 0; // raised by reset(); a check answers only its own generation
};
