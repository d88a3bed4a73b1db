#include "core/utils/json_padding.h"

#include <simdjson.h>

std::size_t reserveJsonPadding(QByteArray &text)
{
    const auto padding = qsizetype(simdjson::SIMDJSON_PADDING);
    // reserve() copies a shared text, and one whose room behind its end is short: room at the
    // front of the buffer (capacity() counts it) is no room for the parser.
    text.reserve(text.size() + padding);
    return std::size_t(text.size() + padding);
}
