#pragma once

#include <QByteArray>

#include <cstddef>

// Gives `text` room for the JSON parser's padding behind its end, so that a large text is read
// in place; copied only when it has no such room or is shared. Answers the capacity to hand the
// parser along with the text.
std::size_t reserveJsonPadding(QByteArray &text);
