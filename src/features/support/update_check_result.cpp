/*
 * Turns the JSON answer of an update check into an UpdateCheckResult or throws AppException at the
 * first field that does not fit. The two helpers read one field each, and fromJson adds the checks
 * on form. Since the record is returned only at the end, a caller never sees a half-filled one.
 */
#include "features/support/update_check_result.h"

#include "core/exceptions/app_exception.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// JSON null counts as missing. An empty text passes here; for the version and the digest the
// patterns in fromJson turn it away.
QString requiredText(JsonView map, const char *key)
{
    const JsonView value = map[key];
    if (value.isNullOrMissing())
        throw AppException(u"Unexpected update answer: \"%1\" is missing"_s.arg(
            QString::fromLatin1(key)));
    if (!value.isString())
        throw AppException(u"Unexpected update answer: \"%1\" is not a text"_s.arg(
            QString::fromLatin1(key)));
    return *value.asString();
}

// Gives `absent` for a missing or null field, but a wrong type such as "true" in quotes or 1
// throws instead of falling back.
bool flag(JsonView map, const char *key, bool absent)
{
    const JsonView value = map[key];
    if (value.isNullOrMissing())
        return absent;
    if (!value.isBool())
        throw AppException(u"Unexpected update answer: \"%1\" is not true or false"_s.arg(
            QString::fromLatin1(key)));
    return *value.asBool();
}

} // namespace

UpdateCheckResult UpdateCheckResult::fromJson(JsonView map)
{
    if (!map.isObject())
        throw AppException(u"Unexpected update answer: not a JSON object"_s);
    static const QRegularExpression versionForm(u"^[A-Za-z0-9._-]{1,64}$"_s);
    static const QRegularExpression digestForm(u"^[0-9A-Fa-f]{64}$"_s);

    UpdateCheckResult result;
    result.version = requiredText(map, "version");
    if (!versionForm.match(result.version).hasMatch())
        throw AppException(u"Unexpected update answer: \"version\" is not a version"_s);
    result.installerUrl = requiredText(map, "installer_url");
    result.sha256 = requiredText(map, "sha256");
    if (!digestForm.match(result.sha256).hasMatch())
        throw AppException(u"Unexpected update answer: \"sha256\" is not a SHA-256 digest"_s);
    // Optional: missing or null leaves the notes unset, while an empty text is kept as a set,
    // empty value.
    const JsonView notes = map["release_notes"];
    if (!notes.isNullOrMissing()) {
        if (!notes.isString())
            throw AppException(u"Unexpected update answer: \"release_notes\" is not a text"_s);
        result.releaseNotes = *notes.asString();
    }
    // The defaults lean towards no update: an answer with neither flag gives mandatory = false and
    // upToDate = true, so requiresUpdate() is false.
    result.mandatory = flag(map, "mandatory", false);
    result.upToDate = flag(map, "up_to_date", true);
    return result;
}
