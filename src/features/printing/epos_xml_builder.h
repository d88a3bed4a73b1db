#pragma once

#include <QString>
#include <QStringView>

// The ePOS-Print request document of one receipt text: one left-aligned text element per line,
// printed plain (the markup is removed), then a feed and a cut.
class EposXmlBuilder final
{
public:
    EposXmlBuilder() = delete;

    // The text is split at every line feed (a trailing line feed gives a last, empty line).
    [[nodiscard]] static QString build(const QString &text);

    // One line as element content: markup removed, "&", "<", ">" and the double quote written
    // as entities (ampersand first), and characters that XML cannot carry dropped.
    [[nodiscard]] static QString cleanLine(QStringView line);
};
