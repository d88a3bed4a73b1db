/*
 * Words a failed HTTP exchange as the exception's what() text, decodes its reply body on demand
 * and picks a readable message from the decoded JSON. The body stays as raw bytes, so each
 * decodedBody() call parses it again. Extraction tries object, list and plain text in turn and
 * ends at the caller's fallback.
 */
#include "core/exceptions/api_client_error.h"

#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace {

std::string describe(ApiClientError::Kind kind, int statusCode, const QString &detail)
{
    // The kind is printed as its enum position: badResponse with status 404 gives "HTTP request
    // failed (kind 4, status 404)".
    QString text = u"HTTP request failed (kind %1"_s.arg(static_cast<int>(kind));
    if (statusCode != 0)
        text += u", status %1"_s.arg(statusCode);
    text += u")"_s;
    if (!detail.isEmpty())
        text += u": "_s + detail;
    return text.toStdString();
}

std::optional<QString> fromList(JsonView list)
{
    for (const JsonView item : list.elements()) {
        if (item.isObject()) {
            if (const std::optional<QString> msg = item["msg"].asString())
                return msg;
        } else if (item.isString() && !item.stringView().empty()) {
            return item.asString();
        }
    }
    return std::nullopt;
}

} // namespace

ApiClientError::ApiClientError(Kind kind, std::optional<QByteArray> responseBody, int statusCode,
                               const QString &detail)
    : std::runtime_error(describe(kind, statusCode, detail)), m_kind(kind),
      m_body(std::move(responseBody)), m_statusCode(statusCode)
{
}

bool ApiClientError::isConnectionProblem() const noexcept
{
    // A bad certificate is not counted here, so AppException::from looks for a reply body instead.
    switch (m_kind) {
    case Kind::connectionTimeout:
    case Kind::sendTimeout:
    case Kind::receiveTimeout:
    case Kind::connectionError:
        return true;
    default:
        return false;
    }
}

JsonDocument ApiClientError::decodedBody() const
{
    if (!m_body || m_body->isEmpty())
        return {};
    if (std::optional<JsonDocument> json = JsonDocument::tryParse(*m_body))
        return std::move(*json);
    // Text that is not JSON becomes a JSON string, which extractApiErrorMessage then returns
    // whole.
    return JsonDocument::fromValue(QJsonValue(QString::fromUtf8(*m_body)));
}

QString extractApiErrorMessage(JsonView body, const QString &fallback)
{
    if (body.isObject()) {
        for (const char *key : {"detail", "error", "message"}) {
            const JsonView entry = body[key];
            if (entry.isString() && !entry.stringView().empty())
                return *entry.asString();
            if (entry.isArray() && entry.size() > 0) {
                // A list without a usable item does not end the search: {"detail": [1], "error":
                // "Busy"} gives "Busy".
                if (const std::optional<QString> message = fromList(entry))
                    return *message;
            }
        }
        return fallback;
    }
    if (body.isArray())
        return fromList(body).value_or(fallback);
    if (body.isString() && !body.stringView().empty())
        return *body.asString();
    return fallback;
}
