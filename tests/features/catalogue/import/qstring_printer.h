#pragma once

#include <QString>

#include <ostream>

// Failing comparisons of texts print the text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
