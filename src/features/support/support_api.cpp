/*
 * Turns support-desk calls into HTTP requests and returns the client's answer as it came. Listing,
 * submitting, reading and replying use the client's get and post, with JSON bodies where there is
 * something to send. Upload and download fill an ApiRequest by hand, because they need their own
 * headers or a raw body, and mark it as a transfer. Submitting and replying name files by
 * attachment id only, so a file has to be uploaded before the text that refers to it.
 */
#include "features/support/support_api.h"

#include "core/exceptions/app_exception.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// An empty list gives an empty JSON array, so attachment_ids is in the body even when there are no
// files.
QJsonArray idList(const QList<qint64> &ids)
{
    QJsonArray list;
    for (const qint64 id : ids)
        list.append(id);
    return list;
}

QString ticketPath(qint64 ticketId)
{
    return QString::fromLatin1(SupportApi::TicketsPath) + u'/' + QString::number(ticketId);
}

// Goes byte by byte over the UTF-8 form. That cannot split a character, since the bytes of a
// multi-byte character never equal a quote, CR or LF. For example, a"b.png becomes a%22b.png.
QByteArray escapedFileName(const QString &name)
{
    QByteArray out;
    for (const char c : name.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c != '\r' && c != '\n')
            out += c;
    }
    return out;
}

} // namespace

QCoro::Task<ApiResponse> SupportApi::fetchMyTickets()
{
    co_return co_await m_client->get(QString::fromLatin1(TicketsPath));
}

QCoro::Task<ApiResponse> SupportApi::submitTicket(QList<qint64> attachmentIds, QString category,
                                                  QString message)
{
    QJsonObject body;
    body.insert(u"category"_s, category);
    body.insert(u"message"_s, message);
    body.insert(u"attachment_ids"_s, idList(attachmentIds));
    co_return co_await m_client->post(QString::fromLatin1(TicketsPath), body);
}

QCoro::Task<ApiResponse> SupportApi::uploadAttachment(QString path, QString fileName)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(u"Could not read %1"_s.arg(fileName));
    const QByteArray bytes = file.readAll();
    file.close();
    const QByteArray contentType =
        QMimeDatabase().mimeTypeForFileNameAndData(fileName, bytes).name().toUtf8();
    // A new random UUID gives 32 hex digits for each upload, so the boundary is not expected to
    // occur in the file's own bytes, where it would end the part early.
    const QByteArray boundary = "----KavrelForm" + QUuid::createUuid().toRfc4122().toHex();
    ApiRequest request;
    request.method = "POST";
    request.path = QString::fromLatin1(TicketsPath) + u"/attachments"_s;
    request.rawBody = multipartBody(boundary, fileName, contentType, bytes);
    // The header must name the same boundary the body was built with, or the receiver cannot find
    // the part.
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.transfer = true;
    co_return co_await m_client->send(std::move(request));
}

QCoro::Task<ApiResponse> SupportApi::fetchThread(qint64 ticketId)
{
    co_return co_await m_client->get(ticketPath(ticketId) + u"/messages"_s);
}

QCoro::Task<ApiResponse> SupportApi::replyToTicket(QList<qint64> attachmentIds, QString message,
                                                   qint64 ticketId)
{
    QJsonObject body;
    body.insert(u"message"_s, message);
    body.insert(u"attachment_ids"_s, idList(attachmentIds));
    co_return co_await m_client->post(ticketPath(ticketId) + u"/reply"_s, body);
}

QCoro::Task<ApiResponse> SupportApi::downloadAttachment(qint64 attachmentId, qint64 ticketId)
{
    ApiRequest request;
    request.method = "GET";
    request.path = ticketPath(ticketId) + u"/attachments/"_s + QString::number(attachmentId);
    request.setHeader("Accept", "*/*");
    request.transfer = true;
    co_return co_await m_client->send(std::move(request));
}

QByteArray SupportApi::multipartBody(const QByteArray &boundary, const QString &fileName,
                                     const QByteArray &contentType, const QByteArray &bytes)
{
    QByteArray body;
    // The extra 256 bytes are room for the boundaries and part headers; a longer file name only
    // costs a reallocation.
    body.reserve(bytes.size() + 256);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" +
            escapedFileName(fileName) + "\"\r\n";
    body += "Content-Type: " + (contentType.isEmpty() ? QByteArray("application/octet-stream")
                                                      : contentType) + "\r\n\r\n";
    // The bytes go in unencoded, after the blank line that ends the part's headers. The closing
    // boundary differs from the opening one by its two trailing dashes.
    body += bytes;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}
