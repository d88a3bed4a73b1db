/*
 * Turns the support desk's JSON into records and checks each value's type before using it. The
 * require helpers throw AppException when a value is missing or of the wrong type, while the
 * optional ones take null or a missing key as absent. Records nest, a ticket reading its preview
 * and a message its attachments, so one bad inner field fails the whole outer record.
 */
#include "features/support/support_ticket.h"

#include "core/utils/iso_time.h"

using namespace Qt::StringLiterals;

namespace {

// Must not return: callers dereference an optional right after the check that leads here, and
// noreturn tells the compiler that this path ends.
[[noreturn]] void reject(const char *key, const char *expected)
{
    throw AppException(u"Unexpected answer from support: \"%1\" is not %2"_s.arg(
        QString::fromLatin1(key), QString::fromLatin1(expected)));
}

void requireObject(JsonView json, const char *what)
{
    if (!json.isObject())
        throw AppException(u"Unexpected answer from support: a %1 is not an object"_s.arg(
            QString::fromLatin1(what)));
}

// The isWhole check has to come first, because asWhole is dereferenced without another test.
qint64 requireWhole(JsonView json, const char *key)
{
    const JsonView value = json[key];
    if (!value.isWhole())
        reject(key, "a whole number");
    return *value.asWhole();
}

QString requireText(JsonView json, const char *key)
{
    const JsonView value = json[key];
    if (!value.isString())
        reject(key, "a text");
    return *value.asString();
}

// Fails in two distinguishable ways: a value that is not a string is "not a date-time", and a
// string that does not parse is "not an ISO-8601 date-time".
QDateTime requireTime(JsonView json, const char *key)
{
    const JsonView value = json[key];
    if (!value.isString())
        reject(key, "a date-time");
    std::optional<QDateTime> time = IsoTime::parse(*value.asString());
    if (!time)
        reject(key, "an ISO-8601 date-time");
    return *time;
}

std::optional<QString> optionalText(JsonView json, const char *key)
{
    const JsonView value = json[key];
    if (value.isNullOrMissing())
        return std::nullopt;
    if (!value.isString())
        reject(key, "a text");
    return value.asString();
}

// Only null or a missing key counts as absent; a value that is present but malformed still throws
// instead of being dropped.
std::optional<QDateTime> optionalTime(JsonView json, const char *key)
{
    if (json[key].isNullOrMissing())
        return std::nullopt;
    return requireTime(json, key);
}

} // namespace

// Units change at 1024 and 1048576 bytes: 1023 gives "1023 B", 2048 gives "2 KB" and 1572864 gives
// "1.5 MB". Kilobytes are rounded to a whole number, megabytes to one decimal.
QString SupportAttachment::displaySize(qint64 bytes)
{
    if (bytes < 1024)
        return u"%1 B"_s.arg(bytes);
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + u" MB"_s;
    return QString::number(double(bytes) / 1024.0, 'f', 0) + u" KB"_s;
}

SupportTicketPreview SupportTicketPreview::fromJson(JsonView json)
{
    requireObject(json, "last message");
    return {requireText(json, "sender"), requireText(json, "body"), requireTime(json, "created_at")};
}

SupportAttachment SupportAttachment::fromJson(JsonView json)
{
    requireObject(json, "file");
    SupportAttachment a;
    a.id = requireWhole(json, "id");
    a.fileName = requireText(json, "file_name");
    a.contentType = requireText(json, "content_type");
    a.sizeBytes = requireWhole(json, "size_bytes");
    return a;
}

SupportMessage SupportMessage::fromJson(JsonView json)
{
    requireObject(json, "message");
    // The id is checked but not kept: a message without a whole-number id is refused, although the
    // record has no use for the value.
    requireWhole(json, "id");
    SupportMessage m;
    m.sender = requireText(json, "sender");
    m.body = requireText(json, "body");
    m.createdAt = requireTime(json, "created_at");
    const JsonView files = json["attachments"];
    // Null or a missing key means no files and leaves the list empty. Any other value has to be a
    // list, and each element must pass the attachment's own checks.
    if (!files.isNullOrMissing()) {
        if (!files.isArray())
            reject("attachments", "a list");
        for (const JsonView file : files.elements())
            m.attachments.append(SupportAttachment::fromJson(file));
    }
    return m;
}

SupportTicket SupportTicket::fromJson(JsonView json)
{
    requireObject(json, "ticket");
    SupportTicket t;
    t.id = requireWhole(json, "id");
    t.category = requireText(json, "category");
    t.message = requireText(json, "message");
    t.status = requireText(json, "status");
    t.adminResponse = optionalText(json, "admin_response");
    t.createdAt = requireTime(json, "created_at");
    t.resolvedAt = optionalTime(json, "resolved_at");
    // The preview stays unset when the answer has none; if one is present, it must be complete.
    if (!json["last_message"].isNullOrMissing())
        t.lastMessage = SupportTicketPreview::fromJson(json["last_message"]);
    // Without a count the record keeps its default, but a count of another type is refused, not
    // read as zero.
    const JsonView unread = json["unread_count"];
    if (!unread.isNullOrMissing()) {
        if (!unread.isWhole())
            reject("unread_count", "a whole number");
        t.unreadCount = int(*unread.asWhole());
    }
    return t;
}

TicketReplyResult TicketReplyResult::fromJson(JsonView json)
{
    requireObject(json, "reply answer");
    const JsonView reopened = json["reopened"];
    // The flag is checked but not carried into the result. Unlike the optional fields above, only
    // a missing key is accepted here; an explicit null is not a bool and is refused.
    if (!reopened.isMissing() && !reopened.isBool())
        reject("reopened", "true or false");
    return {requireText(json, "status")};
}
