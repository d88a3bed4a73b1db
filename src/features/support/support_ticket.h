#pragma once

#include "core/exceptions/app_exception.h"
#include "core/utils/json_view.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The support desk's records as the cloud account sends them. Each reader is strict: a required
// key that is missing or of another type, or a time that is not ISO-8601, throws AppException,
// and one bad element rejects the whole reply that holds it.

// The newest message of a ticket.
struct SupportTicketPreview
{
    QString sender; // "admin" for the support desk
    QString body;
    QDateTime createdAt;

    [[nodiscard]] static SupportTicketPreview fromJson(JsonView json);
    friend bool operator==(const SupportTicketPreview &, const SupportTicketPreview &) = default;
};

// A file kept with the support desk.
struct SupportAttachment
{
    qint64 id = 0;
    QString fileName;
    QString contentType;
    qint64 sizeBytes = 0;

    [[nodiscard]] bool isImage() const { return contentType.startsWith(QStringLiteral("image/")); }
    // "1023 B", "2 KB", "1.0 MB".
    [[nodiscard]] QString displaySize() const { return displaySize(sizeBytes); }
    [[nodiscard]] static QString displaySize(qint64 bytes);
    [[nodiscard]] static SupportAttachment fromJson(JsonView json);
    friend bool operator==(const SupportAttachment &, const SupportAttachment &) = default;
};

// One message of a conversation. The cloud's message id is checked, not kept.
struct SupportMessage
{
    QString sender;
    QString body; // may be empty when the message only carries files
    QDateTime createdAt;
    QList<SupportAttachment> attachments;

    [[nodiscard]] bool isFromAdmin() const { return sender == QStringLiteral("admin"); }
    [[nodiscard]] static SupportMessage fromJson(JsonView json);
};

// One reported problem.
struct SupportTicket
{
    qint64 id = 0;
    QString category;
    QString message; // the report's first message
    QString status;  // "resolved" when closed; anything else is open
    std::optional<QString> adminResponse;
    QDateTime createdAt;
    std::optional<QDateTime> resolvedAt;
    std::optional<SupportTicketPreview> lastMessage;
    int unreadCount = 0; // the support desk's messages the user has not read, counted by the cloud

    [[nodiscard]] bool isResolved() const { return status == QStringLiteral("resolved"); }
    [[nodiscard]] static SupportTicket fromJson(JsonView json);
    friend bool operator==(const SupportTicket &, const SupportTicket &) = default;
};

// The answer to a reply: the ticket's status after it.
struct TicketReplyResult
{
    QString status;

    [[nodiscard]] static TicketReplyResult fromJson(JsonView json);
};

// A file picked for a report or a reply and not sent yet.
struct PendingAttachment
{
    QString path; // full path on disk
    QString name; // the file's name

    friend bool operator==(const PendingAttachment &, const PendingAttachment &) = default;
};

// A refused pick: too large or empty.
class SupportAttachmentPickError : public AppException
{
public:
    using AppException::AppException;
};
