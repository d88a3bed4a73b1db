#pragma once

#include "features/cloud/api_client.h"

#include <QList>
#include <QString>

// The six support-desk requests of the cloud account, on the client given (the shared one: its
// JSON headers, the account's authorisation and its time-outs). Answers are the client's;
// failures its ApiClientError.
class SupportApi final
{
public:
    static constexpr auto TicketsPath = "/support/tickets";

    explicit SupportApi(ApiClient &client) : m_client(&client) {}

    QCoro::Task<ApiResponse> fetchMyTickets();
    QCoro::Task<ApiResponse> submitTicket(QList<qint64> attachmentIds, QString category,
                                          QString message);
    // A multipart form with one file part "file", read from the path and sent under fileName.
    // Throws AppException when the file cannot be read.
    QCoro::Task<ApiResponse> uploadAttachment(QString path, QString fileName);
    QCoro::Task<ApiResponse> fetchThread(qint64 ticketId);
    QCoro::Task<ApiResponse> replyToTicket(QList<qint64> attachmentIds, QString message,
                                           qint64 ticketId);
    QCoro::Task<ApiResponse> downloadAttachment(qint64 attachmentId, qint64 ticketId);

    // The form's body: the file name's quotes escaped and its line breaks dropped, so that a
    // name cannot end the header or add one.
    [[nodiscard]] static QByteArray multipartBody(const QByteArray &boundary,
                                                  const QString &fileName,
                                                  const QByteArray &contentType,
                                                  const QByteArray &bytes);

private:
    ApiClient *m_client;
};
