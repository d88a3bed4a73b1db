/*
 * Turns the JSON answer of a sign-in into a LoginResponse. The shape is checked before the result
 * is built, so a malformed answer throws; an empty token text still passes here.
 */
#include "features/account/login_response.h"

#include "core/exceptions/app_exception.h"

using namespace Qt::StringLiterals;

LoginResponse LoginResponse::fromJson(JsonView json)
{
    if (!json.isObject())
        throw AppException(u"The sign-in answer is not an object"_s);
    const std::optional<QString> token = json["token"].asString();
    if (!token)
        throw AppException(u"The sign-in answer has no token"_s);
    const JsonView email = json["email"];
    if (!email.isMissing() && !email.isString())
        throw AppException(u"The sign-in answer's email is not text"_s);
    return LoginResponse{*token, json["refresh_token"].asString()};
}
