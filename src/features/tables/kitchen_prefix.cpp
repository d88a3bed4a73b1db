/*
 * Keeps one short string in the device's own metadata box, checking it with isValid both before it
 * is stored and after it is loaded.
 */
#include "features/tables/kitchen_prefix.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/storage/stored_device_id.h"

using namespace Qt::StringLiterals;

namespace {

Store *metadata()
{
    return HiveService::box(QString::fromLatin1(StoredDeviceId::BoxName));
}

} // namespace

std::optional<QString> KitchenPrefix::read()
{
    Store *store = metadata();
    if (!store)
        return std::nullopt;
    const QJsonValue stored = store->value(QString::fromLatin1(Key));
    // A stored value of another type or shape counts as no prefix, just like one never set.
    if (!stored.isString() || !isValid(stored.toString()))
        return std::nullopt;
    return stored.toString().toUpper();
}

bool KitchenPrefix::isValid(const QString &prefix)
{
    if (prefix.isEmpty() || prefix.size() > MaxLength)
        return false;
    // Only ASCII passes, so "É" is refused; lower case is accepted because write() upper-cases
    // afterwards.
    for (const QChar c : prefix)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

void KitchenPrefix::write(const QString &prefix)
{
    // Trimmed before the check, which refuses spaces: " ab " is stored as "AB".
    const QString trimmed = prefix.trimmed();
    if (!isValid(trimmed))
        throw AppException(u"The prefix is one to three letters or digits"_s);
    Store *store = metadata();
    if (!store)
        throw AppException(u"The prefix could not be saved"_s);
    store->putValue(QString::fromLatin1(Key), trimmed.toUpper());
}

QString KitchenPrefix::firstFree(const QSet<QString> &taken)
{
    // Round 0 tries bare letters, round 1 appends 1: with A to Z all taken, the result is "A1".
    // Matching is case-sensitive, so `taken` must hold upper-case prefixes.
    for (int round = 0;; ++round) {
        for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
            const QString candidate =
                QString(QChar(letter)) + (round == 0 ? QString() : QString::number(round));
            if (!taken.contains(candidate))
                return candidate;
        }
    }
}
