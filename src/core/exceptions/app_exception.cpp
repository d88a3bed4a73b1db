/*
 * Reduces a caught error to one AppException by testing its dynamic type, the more specific types
 * first. The exception_ptr overload rethrows to regain that type and passes standard exceptions to
 * the reference overload, which does the sorting.
 */
#include "core/exceptions/app_exception.h"

#include "core/exceptions/api_client_error.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString withoutExceptionPrefix(const char *text)
{
    QString message = QString::fromUtf8(text);
    const qsizetype at = message.indexOf(u"Exception: "_s);
    if (at >= 0)
        message.remove(at, 11);
    return message;
}

} // namespace

AppException AppException::from(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return *app;
    if (const auto *api = dynamic_cast<const ApiClientError *>(&error)) {
        if (api->isConnectionProblem())
            return AppException(QString::fromLatin1(UnreachableMessage));
        const JsonDocument body = api->decodedBody();
        return AppException(
            extractApiErrorMessage(body.root(), QString::fromLatin1(GenericMessage)));
    }
    // ApiClientError is itself a runtime_error, so this test must stay below its branch; otherwise
    // users would see the technical what() text.
    if (dynamic_cast<const std::runtime_error *>(&error) != nullptr ||
        dynamic_cast<const std::logic_error *>(&error) != nullptr) {
        return AppException(withoutExceptionPrefix(error.what()));
    }
    return AppException(QString::fromLatin1(GenericMessage));
}

AppException AppException::from(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined behaviour, so it is answered before the try.
    if (!error)
        return AppException(QString::fromLatin1(GenericMessage));
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return from(e);
    } catch (...) {
        return AppException(QString::fromLatin1(GenericMessage));
    }
}
