/*
 * Plays a support desk for several accounts, with tickets and their messages in memory and
 * attachment bytes in a temporary folder. A file is uploaded first, and submit or reply then names
 * its id; attachmentsOf lets through just ids that belong to the same owner. The desk's side is
 * answer, which raises the unread count and may resolve the ticket; thread clears that count, and
 * a user's reply opens the ticket again. Requests come back as a status with a body, which is JSON
 * except for a successful download.
 */
#include "local_cloud/support_desk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SupportDesk::Answer refusal(int status, const QString &detail)
{
    return {status, json(QJsonObject{{u"detail"_s, detail}})};
}

// Times go out in UTC with milliseconds, whatever zone they came in: 14:30 at +02:00 becomes
// 12:30:00.000Z.
QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// 10 * 1024 * 1024 bytes. upload compares with >, so a file of exactly this size passes.
constexpr qint64 MaxFileBytes = 10485760;

} // namespace

// The folder lives as long as the desk: QTemporaryDir deletes it with its files on destruction.
SupportDesk::SupportDesk() : m_files(std::make_unique<QTemporaryDir>()) {}

SupportDesk::~SupportDesk() = default;

// The file on disk is named by id alone, so two uploads called "photo.png" do not collide and the
// sender's file name never becomes part of a path.
QString SupportDesk::pathOf(qint64 attachmentId) const
{
    return m_files->filePath(QString::number(attachmentId));
}

std::optional<SupportDesk::Attachment> SupportDesk::keep(const QString &owner, const File &file)
{
    Attachment a{m_nextAttachment, owner, file.name, file.contentType, qint64(file.bytes.size())};
    QFile out(pathOf(a.id));
    // write() may just fill a buffer, so flush() is needed to notice a full disk before the file
    // is reported as kept.
    if (!m_files->isValid() || !out.open(QIODevice::WriteOnly) ||
        out.write(file.bytes) != file.bytes.size() || !out.flush())
        return std::nullopt;
    // The id, the entry and the account's total change only after the bytes are written. A failed
    // attempt costs the account nothing, and the next one reuses the id and overwrites whatever
    // was left under it.
    ++m_nextAttachment;
    m_attachments.insert(a.id, a);
    m_attachmentBytes[owner] += a.size;
    return a;
}

QDateTime SupportDesk::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QJsonObject SupportDesk::attachmentJson(const Attachment &a) const
{
    return {{u"id"_s, a.id},
            {u"file_name"_s, a.name},
            {u"content_type"_s, a.contentType},
            {u"size_bytes"_s, a.size}};
}

QJsonObject SupportDesk::ticketJson(const Ticket &t) const
{
    QJsonObject object{{u"id"_s, t.id},
                       {u"category"_s, t.category},
                       {u"message"_s, t.message},
                       {u"status"_s, t.status},
                       {u"created_at"_s, iso(t.createdAt)},
                       {u"unread_count"_s, t.unread}};
    // An open ticket carries resolved_at as null, whereas admin_response is left out altogether
    // until the desk has answered.
    object.insert(u"resolved_at"_s, t.resolvedAt ? QJsonValue(iso(*t.resolvedAt)) : QJsonValue());
    // Walking backwards finds the desk's newest answer. After user, admin, user it is the second
    // message, while last_message below is the third.
    for (auto m = t.messages.crbegin(); m != t.messages.crend(); ++m) {
        if (m->sender == u"admin"_s) {
            object.insert(u"admin_response"_s, m->body);
            break;
        }
    }
    if (!t.messages.isEmpty()) {
        const Message &last = t.messages.constLast();
        object.insert(u"last_message"_s, QJsonObject{{u"sender"_s, last.sender},
                                                     {u"body"_s, last.body},
                                                     {u"created_at"_s, iso(last.createdAt)}});
    }
    return object;
}

// The pointer leads into m_tickets, so it must not be held across an append to that list. Another
// owner's ticket gives null just like an unknown id, and callers answer 404 for both.
SupportDesk::Ticket *SupportDesk::ticketOf(const QString &owner, qint64 id)
{
    for (Ticket &t : m_tickets)
        if (t.id == id && t.owner == owner)
            return &t;
    return nullptr;
}

// Nullopt means a bad list and an empty list means no attachments, so callers must test the two
// apart. One unknown or foreign id rejects the whole list.
std::optional<QList<qint64>> SupportDesk::attachmentsOf(const QString &owner,
                                                        const QJsonObject &body) const
{
    QList<qint64> ids;
    const QJsonValue list = body.value(u"attachment_ids"_s);
    // Leaving the key out is fine, but an explicit null is not an array and is refused.
    if (!list.isUndefined() && !list.isArray())
        return std::nullopt;
    for (const QJsonValue &id : list.toArray()) {
        // An entry that is not a whole number, such as "3" or 2.5, is looked up as -1.
        const auto found = m_attachments.constFind(id.toInteger(-1));
        if (found == m_attachments.cend() || found->owner != owner)
            return std::nullopt;
        ids.append(found->id);
    }
    return ids;
}

SupportDesk::Answer SupportDesk::tickets(const QString &owner) const
{
    QJsonArray list;
    // Newest first, as a desk's inbox reads.
    for (auto t = m_tickets.crbegin(); t != m_tickets.crend(); ++t)
        if (t->owner == owner)
            list.append(ticketJson(*t));
    return {200, json(QJsonObject{{u"tickets"_s, list}})};
}

SupportDesk::Answer SupportDesk::submit(const QString &owner, const QJsonObject &body)
{
    const QString category = body.value(u"category"_s).toString().trimmed();
    const QString message = body.value(u"message"_s).toString();
    const std::optional<QList<qint64>> files = attachmentsOf(owner, body);
    if (category.isEmpty())
        return refusal(422, u"Choose a category"_s);
    if (!files)
        return refusal(422, u"Unknown attachment"_s);
    if (message.trimmed().isEmpty() && files->isEmpty())
        return refusal(422, u"Describe the issue or attach a file"_s);
    Ticket t;
    t.id = m_nextTicket++;
    t.owner = owner;
    t.category = category;
    t.message = message;
    t.createdAt = now();
    // The ticket's text is also its first message, since thread reads the messages alone. Both
    // carry the same time because the clock was read once.
    t.messages.append({m_nextMessage++, u"user"_s, message, t.createdAt, *files});
    m_tickets.append(t);
    return {201, json(ticketJson(t))};
}

SupportDesk::Answer SupportDesk::upload(const QString &owner, const File &file)
{
    if (file.bytes.isEmpty())
        return refusal(422, u"That file is empty."_s);
    if (file.bytes.size() > MaxFileBytes)
        return refusal(413, u"That file is too large — the limit is 10MB."_s);
    // Reaching the cap exactly is allowed: with a cap of 100 bytes and 90 held, 10 more pass and
    // 11 are refused. The total covers all files the account has kept, attached to a ticket or
    // not.
    if (m_attachmentBytes.value(owner) + file.bytes.size() > m_attachmentCap)
        return refusal(413, u"This account's attachments are full — the limit is %1MB."_s.arg(
                                m_attachmentCap / (1024 * 1024)));
    File named = file;
    if (named.name.isEmpty())
        named.name = u"attachment"_s;
    if (named.contentType.isEmpty())
        named.contentType = u"application/octet-stream"_s;
    const std::optional<Attachment> a = keep(owner, named);
    if (!a)
        return refusal(500, u"The file could not be kept."_s);
    return {201, json(attachmentJson(*a))};
}

SupportDesk::Answer SupportDesk::thread(const QString &owner, qint64 ticketId)
{
    Ticket *t = ticketOf(owner, ticketId);
    if (!t)
        return refusal(404, u"Ticket not found"_s);
    t->unread = 0; // read now
    QJsonArray list;
    for (const Message &m : std::as_const(t->messages)) {
        QJsonArray files;
        // Each id here came from attachmentsOf or keep, so its entry was in m_attachments when the
        // message was added.
        for (const qint64 id : m.attachmentIds)
            files.append(attachmentJson(m_attachments.value(id)));
        list.append(QJsonObject{{u"id"_s, m.id},
                                {u"sender"_s, m.sender},
                                {u"body"_s, m.body},
                                {u"created_at"_s, iso(m.createdAt)},
                                {u"attachments"_s, files}});
    }
    return {200, json(QJsonObject{{u"messages"_s, list}})};
}

SupportDesk::Answer SupportDesk::reply(const QString &owner, qint64 ticketId,
                                       const QJsonObject &body)
{
    Ticket *t = ticketOf(owner, ticketId);
    if (!t)
        return refusal(404, u"Ticket not found"_s);
    const QString message = body.value(u"message"_s).toString();
    const std::optional<QList<qint64>> files = attachmentsOf(owner, body);
    if (!files)
        return refusal(422, u"Unknown attachment"_s);
    if (message.trimmed().isEmpty() && files->isEmpty())
        return refusal(422, u"Write a message or attach a file"_s);
    // Read before the status is overwritten, so that the caller learns whether this reply reopened
    // a resolved ticket or continued an open one.
    const bool reopened = t->status == u"resolved"_s;
    t->status = u"open"_s;
    t->resolvedAt.reset();
    t->messages.append({m_nextMessage++, u"user"_s, message, now(), *files});
    return {200, json(QJsonObject{{u"status"_s, t->status}, {u"reopened"_s, reopened}})};
}

SupportDesk::Answer SupportDesk::download(const QString &owner, qint64 ticketId,
                                          qint64 attachmentId) const
{
    // Access goes through the messages of the owner's ticket: a file that was uploaded but not yet
    // sent with a message answers 404, as does one attached to a different ticket.
    bool listed = false;
    for (const Ticket &t : m_tickets) {
        if (t.id != ticketId || t.owner != owner)
            continue;
        for (const Message &m : t.messages)
            listed = listed || m.attachmentIds.contains(attachmentId);
    }
    if (!listed)
        return refusal(404, u"File not found"_s);
    QFile in(pathOf(attachmentId));
    if (!in.open(QIODevice::ReadOnly))
        return refusal(404, u"File not found"_s);
    return {200, in.readAll()};
}

SupportDesk::Answer SupportDesk::answer(const QString &owner, qint64 ticketId,
                                        const QJsonObject &body)
{
    Ticket *t = nullptr;
    for (Ticket &candidate : m_tickets)
        if (candidate.id == ticketId && candidate.owner == owner)
            t = &candidate;
    if (!t)
        return refusal(404, u"Ticket not found"_s);
    const QString message = body.value(u"message"_s).toString();
    QList<qint64> files;
    const QString fileName = body.value(u"file_name"_s).toString();
    if (!fileName.isEmpty()) {
        // The desk sends its file as text within the request, not as an uploaded id. It is kept
        // under the ticket's owner, so it counts towards that account's total and the owner may
        // attach it again in a reply.
        const std::optional<Attachment> a =
            keep(t->owner,
                 File{fileName, u"text/plain"_s, body.value(u"file_text"_s).toString().toUtf8()});
        if (!a)
            return refusal(500, u"The file could not be kept."_s);
        files.append(a->id);
    }
    // A named file is enough without a message. This refusal is reached only when no file was
    // kept, so it leaves none behind.
    if (message.trimmed().isEmpty() && files.isEmpty())
        return refusal(422, u"Write an answer"_s);
    t->messages.append({m_nextMessage++, u"admin"_s, message, now(), files});
    t->unread += 1;
    // Without "resolve" the status stays as it was: a further answer to a resolved ticket does not
    // reopen it.
    if (body.value(u"resolve"_s).toBool()) {
        t->status = u"resolved"_s;
        t->resolvedAt = now();
    }
    return {200, json(ticketJson(*t))};
}
