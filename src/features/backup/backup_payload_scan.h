#pragma once

#include <QByteArrayView>

#include <string_view>
#include <vector>

// Finds the month stores in a backup's payload text without parsing it: a year of bills is most
// of the payload, and a JSON parser's index of the whole of it costs more than reading the
// months apart, a few at once. The scan follows strings (escapes included) and brackets only;
// it does not check the text, so what it finds is read by a parser afterwards.
namespace BackupPayloadScan {

// The object of one month store: `{` at `open`, its `}` at `close` (offsets in the text).
struct MonthObject
{
    qsizetype open = 0;
    qsizetype close = 0;
    std::string_view name; // as written in the text
};

// The objects held at `data.orders.<name>` of the root object, in the text's order, whose name
// is written plainly as a month store's ("orders_" + four digits + "_" + two digits, without
// escapes). Empty when the brackets do not pair up.
[[nodiscard]] std::vector<MonthObject> monthObjects(QByteArrayView json);

} // namespace BackupPayloadScan
