/*
 * Derives a fixed-length user id by hashing the identifier exactly as given, letter case included.
 */
#include "core/helpers/utility_helper.h"

#include <QCryptographicHash>

QString UtilityHelper::generateUserId(const QString &identifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha1).toHex());
}
