/*
 * Polls the support desk's tickets and remembers, between checks, when each ticket was last seen,
 * which one was answered latest and which answer was cleared. A successful check replaces the
 * ticket list, picks the latest answer, recounts the unread total and only then emits changed, so
 * listeners read settled values. Marking tickets seen goes through the same recount, while
 * clearing affects only the notice for the latest answer.
 */
#include "features/support/support_ticket_service.h"

#include "features/support/support_repository.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

using namespace Qt::StringLiterals;

SupportTicketService &SupportTicketService::instance()
{
    static SupportTicketService *service = new SupportTicketService({}, CheckInterval, qApp);
    return *service;
}

SupportTicketService::SupportTicketService(Fetch fetch, std::chrono::milliseconds interval,
                                           QObject *parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_interval(interval)
{
}

SupportTicketService::~SupportTicketService() = default;

void SupportTicketService::start()
{
    checkNow();
    // A repeated start replaces the timer, so two timers never tick side by side. On the first
    // call the pointer is null and the delete does nothing.
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, [this] { checkNow(); });
    m_timer->start();
}

bool SupportTicketService::isRunning() const
{
    return m_timer && m_timer->isActive();
}

QCoro::Task<> SupportTicketService::checkNow()
{
    // Remembered before the await, because reset() can run while the fetch is on its way; the
    // comparison after it then drops the late answer.
    const quint64 generation = m_generation;
    QList<SupportTicket> fetched;
    try {
        if (m_fetch) {
            fetched = co_await m_fetch();
        } else {
            if (!m_repository)
                m_repository = std::make_unique<SupportRepository>();
            fetched = co_await m_repository->fetchMyTickets();
        }
    } catch (...) {
        qDebug().noquote() << u"Support ticket check skipped: "_s +
                                  AppException::from(std::current_exception()).message();
        co_return;
    }
    if (generation != m_generation)
        co_return; // signed out meanwhile: these are the previous account's tickets
    m_tickets = std::move(fetched);
    // Only tickets whose newest message came from the desk compete, and the strict comparison
    // keeps the first of two equal times. When none qualifies, the previous latest answer stays.
    const SupportTicket *latest = nullptr;
    for (const SupportTicket &t : std::as_const(m_tickets)) {
        if (!t.lastMessage || t.lastMessage->sender != u"admin"_s)
            continue;
        if (!latest || t.lastMessage->createdAt > latest->lastMessage->createdAt)
            latest = &t;
    }
    if (latest)
        m_latestAnswered = *latest;
    recount();
    emit changed();
}

void SupportTicketService::recount()
{
    // A ticket with 3 unread and a newest message at 10:05 adds 3 if it was last seen at 10:00,
    // but nothing if seen at 10:05, since equal times count as seen.
    int total = 0;
    for (const SupportTicket &t : std::as_const(m_tickets)) {
        if (t.unreadCount < 1 || !t.lastMessage)
            continue;
        const auto seen = m_seenAt.constFind(t.id);
        if (seen == m_seenAt.cend() || t.lastMessage->createdAt > *seen)
            total += t.unreadCount;
    }
    m_unreadTotal = total;
}

void SupportTicketService::markSeen(const SupportTicket &ticket)
{
    if (ticket.lastMessage)
        m_seenAt.insert(ticket.id, ticket.lastMessage->createdAt);
    recount();
    emit changed();
}

void SupportTicketService::dismiss()
{
    for (const SupportTicket &t : std::as_const(m_tickets))
        if (t.lastMessage)
            m_seenAt.insert(t.id, t.lastMessage->createdAt);
    recount();
    emit changed();
}

void SupportTicketService::clear()
{
    // Id and message time are stored together, so a newer message on the same ticket no longer
    // matches and isNewlyAnsweredCleared() turns false again.
    m_clearedTicketId.reset();
    m_clearedMessageAt.reset();
    if (m_latestAnswered) {
        m_clearedTicketId = m_latestAnswered->id;
        if (m_latestAnswered->lastMessage)
            m_clearedMessageAt = m_latestAnswered->lastMessage->createdAt;
    }
    emit changed();
}

bool SupportTicketService::isNewlyAnsweredCleared() const
{
    if (!m_latestAnswered || m_latestAnswered->id != m_clearedTicketId)
        return false;
    const std::optional<QDateTime> at =
        m_latestAnswered->lastMessage ? std::optional(m_latestAnswered->lastMessage->createdAt)
                                      : std::nullopt;
    return at == m_clearedMessageAt;
}

void SupportTicketService::reset()
{
    ++m_generation;
    m_tickets.clear();
    m_unreadTotal = 0;
    m_latestAnswered.reset();
    m_seenAt.clear();
    m_clearedTicketId.reset();
    m_clearedMessageAt.reset();
    emit changed();
}
