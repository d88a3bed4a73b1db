#pragma once

#include <QTemporaryDir>

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The support desk of the local cloud: each account's tickets with their conversations and
// attachments, kept for the life of the process (the attachments' bytes in files of a temporary
// folder, at most attachmentCap() bytes of them per account). Answers are status and JSON as the
// cloud account's "/support/tickets" paths give them; the desk's own side (answer()) is what
// kavrel-cloud-dev offers a developer in place of the real support team.
//
// A ticket is "open" until the desk resolves it; a reply of the user to a resolved ticket opens
// it again. unread_count counts the desk's messages since the user last read the conversation.
class SupportDesk final
{
public:
    using Clock = std::function<QDateTime()>; // UTC now

    struct Answer
    {
        int status = 200;
        QByteArray body; // JSON, or a file's bytes
    };

    struct File
    {
        QString name;
        QString contentType;
        QByteArray bytes;
    };

    static constexpr qint64 DefaultAttachmentCap = 100LL * 1024 * 1024;

    SupportDesk();
    ~SupportDesk();
    SupportDesk(const SupportDesk &) = delete;
    SupportDesk &operator=(const SupportDesk &) = delete;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The bytes of attachments one account may keep; an upload past it answers 413.
    void setAttachmentCap(qint64 bytes) { m_attachmentCap = bytes; }
    [[nodiscard]] qint64 attachmentCap() const { return m_attachmentCap; }

    // `owner` is the account the request comes from ("" without one).
    Answer tickets(const QString &owner) const;
    Answer submit(const QString &owner, const QJsonObject &body);
    Answer upload(const QString &owner, const File &file);
    Answer thread(const QString &owner, qint64 ticketId);
    Answer reply(const QString &owner, qint64 ticketId, const QJsonObject &body);
    Answer download(const QString &owner, qint64 ticketId, qint64 attachmentId) const;

    // The desk answers a ticket of the account `owner`: {"message": text, "resolve": true|false,
    // "file_name": optional name, "file_text": its text}; another account's ticket is not found.
    Answer answer(const QString &owner, qint64 ticketId, const QJsonObject &body);

private:
    struct Message
    {
        qint64 id = 0;
        QString sender; // "user" or "admin"
        QString body;
        QDateTime createdAt;
        QList<qint64> attachmentIds;
    };
    struct Ticket
    {
        qint64 id = 0;
        QString owner;
        QString category;
        QString message;
        QString status = QStringLiteral("open");
        QDateTime createdAt;
        std::optional<QDateTime> resolvedAt;
        QList<Message> messages;
        int unread = 0;
    };
    struct Attachment
    {
        qint64 id = 0;
        QString owner;
        QString name;
        QString contentType;
        qint64 size = 0;
    };

    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] QJsonObject ticketJson(const Ticket &ticket) const;
    [[nodiscard]] QJsonObject attachmentJson(const Attachment &attachment) const;
    // The attachments named by "attachment_ids" when all are the owner's; else nothing.
    [[nodiscard]] std::optional<QList<qint64>> attachmentsOf(const QString &owner,
                                                             const QJsonObject &body) const;
    Ticket *ticketOf(const QString &owner, qint64 id);
    // Keeps the file's bytes on disk; none when they cannot be written.
    std::optional<Attachment> keep(const QString &owner, const File &file);
    [[nodiscard]] QString pathOf(qint64 attachmentId) const;

    Clock m_clock;
    QList<Ticket> m_tickets;
    QHash<qint64, Attachment> m_attachments;
    QHash<QString, qint64> m_attachmentBytes; // per account
    qint64 m_attachmentCap = DefaultAttachmentCap;
    std::unique_ptr<QTemporaryDir> m_files;
    qint64 m_nextTicket = 1;
    qint64 m_nextMessage = 1;
    qint64 m_nextAttachment = 1;
};
