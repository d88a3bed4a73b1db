/*
 * Runs each support request through ApiClient::withFallback with a failure text of its own, then
 * converts the answer's JSON to records. Answers that hold a list go through listOf, single
 * records through objectOf and their fromJson. Submitting ignores the answer, and downloading
 * returns the raw body. ticketsOf and messagesOf apply the same conversion to a body already at
 * hand, without a request.
 */
#include "features/support/support_repository.h"

using namespace Qt::StringLiterals;

namespace {

// Text that does not parse and valid JSON with another root, such as a list, end in the same
// exception, so callers can use the root as an object without a further check.
JsonDocument objectOf(const QByteArray &body)
{
    std::optional<JsonDocument> document = JsonDocument::tryParse(body);
    if (!document || !document->root().isObject())
        throw AppException(u"Unexpected answer from support: not a JSON object"_s);
    return std::move(*document);
}

// A large answer was decoded on the client's worker thread already.
JsonDocument objectOf(const ApiResponse &response)
{
    // The body is parsed only when the client left no decoded document, which avoids parsing a
    // large answer a second time on this thread.
    if (!response.decoded)
        return objectOf(response.body);
    // The response is const, so the document is copied here and the copy is moved out.
    std::optional<JsonDocument> document = response.decoded;
    if (!document || !document->root().isObject())
        throw AppException(u"Unexpected answer from support: not a JSON object"_s);
    return std::move(*document);
}

// Gives all records or none: one malformed element throws from its fromJson, and the records read
// before it are dropped. An empty list is valid and gives an empty result, but a missing key is
// refused like any other value that is not a list.
template <typename Record>
QList<Record> listOf(const JsonDocument &document, const char *key)
{
    const JsonView list = document.root()[key];
    if (!list.isArray())
        throw AppException(u"Unexpected answer from support: \"%1\" is not a list"_s.arg(
            QString::fromLatin1(key)));
    QList<Record> records;
    records.reserve(list.size());
    for (const JsonView element : list.elements())
        records.append(Record::fromJson(element));
    return records;
}

} // namespace

SupportRepository::SupportRepository() : SupportRepository(ApiClient::client()) {}

QList<SupportTicket> SupportRepository::ticketsOf(const QByteArray &body)
{
    return listOf<SupportTicket>(objectOf(body), "tickets");
}

QList<SupportMessage> SupportRepository::messagesOf(const QByteArray &body)
{
    return listOf<SupportMessage>(objectOf(body), "messages");
}

QCoro::Task<QList<SupportTicket>> SupportRepository::fetchMyTickets()
{
    // A QCoro task starts when its function is called, so the request is already under way when
    // withFallback receives it.
    const ApiResponse response = co_await ApiClient::withFallback(
        m_api.fetchMyTickets(), u"Failed to load your reports"_s);
    co_return listOf<SupportTicket>(objectOf(response), "tickets");
}

QCoro::Task<> SupportRepository::submitTicket(QList<qint64> attachmentIds, QString category,
                                              QString message)
{
    // The answer is not examined: returning without an exception is the only sign of success.
    co_await ApiClient::withFallback(
        m_api.submitTicket(std::move(attachmentIds), std::move(category), std::move(message)),
        u"Failed to submit your report"_s);
}

QCoro::Task<SupportAttachment> SupportRepository::uploadAttachment(QString path, QString fileName)
{
    // The file is read inside the awaited task, so a failed read also passes through withFallback.
    const ApiResponse response = co_await ApiClient::withFallback(
        m_api.uploadAttachment(std::move(path), std::move(fileName)),
        u"Failed to upload that file"_s);
    const JsonDocument document = objectOf(response);
    co_return SupportAttachment::fromJson(document.root());
}

QCoro::Task<QList<SupportMessage>> SupportRepository::fetchThread(qint64 ticketId)
{
    const ApiResponse response = co_await ApiClient::withFallback(
        m_api.fetchThread(ticketId), u"Failed to load this conversation"_s);
    co_return listOf<SupportMessage>(objectOf(response), "messages");
}

QCoro::Task<TicketReplyResult> SupportRepository::replyToTicket(QList<qint64> attachmentIds,
                                                                QString message, qint64 ticketId)
{
    const ApiResponse response = co_await ApiClient::withFallback(
        m_api.replyToTicket(std::move(attachmentIds), std::move(message), ticketId),
        u"Failed to send your reply"_s);
    const JsonDocument document = objectOf(response);
    co_return TicketReplyResult::fromJson(document.root());
}

QCoro::Task<QByteArray> SupportRepository::downloadAttachment(qint64 attachmentId, qint64 ticketId)
{
    const ApiResponse response = co_await ApiClient::withFallback(
        m_api.downloadAttachment(attachmentId, ticketId), u"Failed to load that file"_s);
    // These are the file's own bytes, so there is no JSON step and no check of their shape.
    co_return response.body;
}
