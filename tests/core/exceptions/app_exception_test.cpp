/*
 * Checks how failures become the one message a user reads. extractApiErrorMessage picks a text out
 * of a server's JSON body or returns the caller's fallback, and AppException::from turns a caught
 * error into an AppException, using the body's text for a bad response. Both are driven by tables:
 * the first feeds bodies straight in, the second throws real exceptions through fromThrown and
 * compares the resulting message.
 */
#include "core/exceptions/api_client_error.h"
#include "core/exceptions/app_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Throws for real and converts inside the handler, because std::current_exception() is null once
// no exception is being handled.
QString fromThrown(const std::function<void()> &thrower)
{
    try {
        thrower();
    } catch (...) {
        return AppException::from(std::current_exception()).message();
    }
    // ADD_FAILURE records the failure without leaving the function, so a return value is still
    // needed.
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// Both texts are spelled out here, so a change of wording in the code under test fails these
// checks.
const QString generic = u"Something went wrong. Please try again."_s;
const QString unreachable =
    u"Could not reach the server. Check your internet connection and try again."_s;

} // namespace

TEST(ApiErrorMessage, Extract)
{
    struct Case
    {
        const char *name;
        const char *body; // JSON text; nullptr: no body at all
        QString expected;
    };
    // A field without usable text gives way to a later one: an empty detail yields to error, and
    // so does the list [1,2]. In a detail list the first entry with a msg wins, so {"loc":1} is
    // skipped and "field required" is taken before "b". An empty msg in that list still counts as
    // found, unlike an empty detail.
    const Case cases[] = {
        {"nothing", nullptr, u"fb"_s},
        {"null", "null", u"fb"_s},
        {"detail text", R"({"detail":"Invalid PIN","error":"x"})", u"Invalid PIN"_s},
        {"empty detail, error text", R"({"detail":"","error":"Token expired"})",
         u"Token expired"_s},
        {"message only", R"({"message":"Try later"})", u"Try later"_s},
        {"detail list of maps", R"({"detail":[{"loc":1},{"msg":"field required"},{"msg":"b"}]})",
         u"field required"_s},
        {"empty msg still counts", R"({"detail":[{"msg":""}],"error":"e"})", u""_s},
        {"list without messages falls through", R"({"detail":[1,2],"error":"e"})", u"e"_s},
        {"empty list falls through", R"({"detail":[],"message":"m"})", u"m"_s},
        {"detail is a number", R"({"detail":5})", u"fb"_s},
        {"empty map", "{}", u"fb"_s},
        {"list of texts", R"(["","first","second"])", u"first"_s},
        {"list of numbers", "[1,2,3]", u"fb"_s},
        {"text", R"("Service unavailable")", u"Service unavailable"_s},
        {"empty text", R"("")", u"fb"_s},
        {"number", "503", u"fb"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JsonDocument doc = c.body ? JsonDocument::parse(c.body) : JsonDocument();
        EXPECT_EQ(extractApiErrorMessage(doc.root(), u"fb"_s), c.expected);
    }
}

TEST(AppException, FromAnyCaughtError)
{
    using Kind = ApiClientError::Kind;
    struct Case
    {
        const char *name;
        std::function<void()> thrower;
        QString expected;
    };
    // Only a leading "Exception: " is cut, so the second one in the same text stays. A receive
    // time-out reads as unreachable even with a body, and std::bad_alloc gets the generic text
    // although it has a what().
    const Case cases[] = {
        {"app exception unchanged", [] { throw AppException(u"Table is busy"_s); },
         u"Table is busy"_s},
        {"plain message", [] { throw std::runtime_error("Printer offline"); },
         u"Printer offline"_s},
        {"first Exception: prefix removed",
         [] { throw std::runtime_error("Exception: Bad PIN (Exception: kept)"); },
         u"Bad PIN (Exception: kept)"_s},
        {"logic error", [] { throw std::invalid_argument("Invalid amount"); }, u"Invalid amount"_s},
        {"not a message carrier", [] { throw std::bad_alloc(); }, generic},
        {"not an exception", [] { throw 42; }, generic},
        {"connection time-out", [] { throw ApiClientError(Kind::connectionTimeout, std::nullopt); },
         unreachable},
        {"send time-out", [] { throw ApiClientError(Kind::sendTimeout, std::nullopt); },
         unreachable},
        {"receive time-out", [] { throw ApiClientError(Kind::receiveTimeout, "{}"); }, unreachable},
        {"connection error", [] { throw ApiClientError(Kind::connectionError, std::nullopt); },
         unreachable},
        {"bad response with detail",
         [] { throw ApiClientError(Kind::badResponse, R"({"detail":"Email taken"})", 409); },
         u"Email taken"_s},
        {"bad response, plain text body",
         [] { throw ApiClientError(Kind::badResponse, "Gateway down", 502); }, u"Gateway down"_s},
        {"bad response without message",
         [] { throw ApiClientError(Kind::badResponse, R"({"ok":false})", 500); }, generic},
        {"cancelled without response", [] { throw ApiClientError(Kind::cancel, std::nullopt); },
         generic},
        {"bad certificate", [] { throw ApiClientError(Kind::badCertificate, std::nullopt); },
         generic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromThrown(c.thrower), c.expected);
    }
}

TEST(AppException, KeepsMessageAndWhat)
{
    const AppException e(u"₹ total mismatch"_s);
    EXPECT_EQ(e.message(), u"₹ total mismatch"_s);
    // The rupee sign is outside Latin-1, so this byte comparison holds only if what() is encoded
    // in UTF-8.
    EXPECT_STREQ(e.what(), "₹ total mismatch");
    EXPECT_EQ(AppException::from(e).message(), e.message());
    // A null exception_ptr is accepted and gives the generic text.
    EXPECT_EQ(AppException::from(std::exception_ptr()).message(), generic);
}
