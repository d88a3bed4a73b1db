/*
 * Turns a read's query into a window clamped to the list's `total` items, so a caller can index
 * from `first` up to `first + count` without checking bounds again.
 */
#include "local_cloud/history_paging.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The whole number of a query item at or above `least`; none when it is missing or not one.
std::optional<qint64> numberAtLeast(const QUrlQuery &query, const QString &key, qint64 least)
{
    bool ok = false;
    // A missing item reads as an empty string, which fails the conversion like a word does.
    const qint64 value = query.queryItemValue(key).trimmed().toLongLong(&ok);
    if (!ok || value < least)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<HistoryPage> HistoryPage::of(const QUrlQuery &query, qsizetype total)
{
    HistoryPage page;
    page.count = total;
    // "pageSize" wins over "limit"; "page" without it is ignored.
    if (query.hasQueryItem(u"pageSize"_s)) {
        const std::optional<qint64> size = numberAtLeast(query, u"pageSize"_s, 1);
        const std::optional<qint64> number =
            query.hasQueryItem(u"page"_s) ? numberAtLeast(query, u"page"_s, 0) : qint64(0);
        // With both factors within int, the product below cannot overflow qint64.
        if (!size || !number || *size > std::numeric_limits<int>::max() ||
            *number > std::numeric_limits<int>::max())
            return std::nullopt;
        page.first = std::min<qint64>(*number * *size, total);
        // Of 25 items by 10, page 2 gives 20 and 5, page 3 gives 25 and 0.
        page.count = std::min<qint64>(*size, total - page.first);
    } else if (query.hasQueryItem(u"limit"_s)) {
        const std::optional<qint64> limit = numberAtLeast(query, u"limit"_s, 0);
        if (!limit)
            return std::nullopt;
        page.count = std::min<qint64>(*limit, total);
        page.limited = true;
    }
    return page;
}
