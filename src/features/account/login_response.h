#pragma once

#include "core/utils/json_view.h"

#include <QString>

#include <optional>

// The answer of a sign-in: the access token and, when the account sends one, the refresh token.
struct LoginResponse
{
    QString token;
    std::optional<QString> refreshToken;

    // Needs an object with a text "token"; "refresh_token" is read when it is text, and an
    // "email" that is present must be text. Throws AppException when the answer does not hold.
    [[nodiscard]] static LoginResponse fromJson(JsonView json);
    friend bool operator==(const LoginResponse &, const LoginResponse &) = default;
};
