#pragma once

#include "core/utils/json_view.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// A failed exchange of the cloud account's HTTP client: the transport's kind of failure and,
// when a reply arrived, its body. The HTTP client raises it; AppException::from turns it into
// the message the user sees.
class ApiClientError : public std::runtime_error
{
public:
    enum class Kind
    {
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badResponse, // a reply with an error status
        cancel,
        connectionError,
        unknown,
    };

    ApiClientError(Kind kind, std::optional<QByteArray> responseBody, int statusCode = 0,
                   const QString &detail = {});

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] int statusCode() const noexcept { return m_statusCode; }
    [[nodiscard]] bool hasResponse() const noexcept { return m_body.has_value(); }
    [[nodiscard]] const std::optional<QByteArray> &responseBody() const noexcept { return m_body; }
    // The server could not be reached at all (time-outs and connection errors).
    [[nodiscard]] bool isConnectionProblem() const noexcept;

    // The decoded body: its JSON value, a body that is not JSON as a text, and nothing (the
    // missing view) without a reply or with an empty one.
    [[nodiscard]] JsonDocument decodedBody() const;

private:
    Kind m_kind;
    std::optional<QByteArray> m_body;
    int m_statusCode;
};

// The readable message of a failed cloud call from its decoded reply body, else `fallback`:
// - a map: the first of "detail", "error", "message" that is a non-empty text, or a non-empty
//   list in which the list rule finds a message;
// - a list: the list rule; a non-empty text: itself; anything else (nothing included): fallback.
// List rule: the first item that is a map with a text "msg" (also an empty one) gives that text,
// or the first item that is a non-empty text gives itself.
[[nodiscard]] QString extractApiErrorMessage(JsonView body, const QString &fallback);
