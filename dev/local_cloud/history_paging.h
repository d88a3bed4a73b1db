#pragma once

#include <QUrlQuery>
#include <QtGlobal>

#include <optional>

// The part of a history list a read asks for: "page" (from 0, 0 when missing) of "pageSize"
// (1 or more) items, else the first "limit" (0 or more), else the whole list. None when the
// paging is not of that form (a negative page, a page size below 1, a word for a number): the
// read is refused.
struct HistoryPage
{
    qsizetype first = 0;
    qsizetype count = 0;
    bool limited = false; // cut by "limit": the newest first

    [[nodiscard]] static std::optional<HistoryPage> of(const QUrlQuery &query, qsizetype total);
};

inline constexpr auto InvalidPagingMessage =
    "page must be 0 or more, pageSize 1 or more and limit 0 or more";
