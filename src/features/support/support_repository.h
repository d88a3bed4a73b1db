#pragma once

#include "features/support/support_api.h"
#include "features/support/support_ticket.h"

#include <QByteArray>
#include <QList>

// The support desk's operations as records and readable errors. A failure of the HTTP client
// (unreachable, time-out, an error status) becomes AppException carrying what
// extractApiErrorMessage makes of the answer, else the operation's fallback text; an answer of
// the wrong shape throws the records' own AppException.
class SupportRepository final
{
public:
    explicit SupportRepository(ApiClient &client) : m_api(client) {}
    // Over the shared cloud client.
    SupportRepository();

    QCoro::Task<QList<SupportTicket>> fetchMyTickets();
    QCoro::Task<> submitTicket(QList<qint64> attachmentIds, QString category, QString message);
    QCoro::Task<SupportAttachment> uploadAttachment(QString path, QString fileName);
    QCoro::Task<QList<SupportMessage>> fetchThread(qint64 ticketId);
    QCoro::Task<TicketReplyResult> replyToTicket(QList<qint64> attachmentIds, QString message,
                                                 qint64 ticketId);
    QCoro::Task<QByteArray> downloadAttachment(qint64 attachmentId, qint64 ticketId);

    // The records of a tickets or messages answer (the list under "tickets" or "messages").
    [[nodiscard]] static QList<SupportTicket> ticketsOf(const QByteArray &body);
    [[nodiscard]] static QList<SupportMessage> messagesOf(const QByteArray &body);

private:
    SupportApi m_api;
};
