#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

// The small markup of receipt texts. A line may start with any run of Centre, Bold and Large;
// each one present switches its property on for the whole line. On a line without such a
// prefix, BoldOn and BoldOff switch bold on and off inside the line (the line starts plain).
// The printers, the ePOS output and the previews read it back through here.
class ReceiptMarkup final
{
public:
    ReceiptMarkup() = delete;

    static constexpr QChar Centre{0x01};
    static constexpr QChar Bold{0x02};
    static constexpr QChar Large{0x03};
    static constexpr QChar BoldOn{0x04};
    static constexpr QChar BoldOff{0x05};

    struct Line
    {
        bool centered = false;
        bool bold = false;
        bool large = false;
        QString text;
        friend bool operator==(const Line &, const Line &) = default;
    };
    struct Segment
    {
        QString text;
        bool bold = false;
        friend bool operator==(const Segment &, const Segment &) = default;
    };

    [[nodiscard]] static bool isPrefix(QChar c) { return c == Centre || c == Bold || c == Large; }
    [[nodiscard]] static bool isMarkup(QChar c) { return c.unicode() >= 1 && c.unicode() <= 5; }

    // The line is not empty and starts with a prefix character.
    [[nodiscard]] static bool hasMarkup(QStringView line);
    [[nodiscard]] static bool hasInlineBold(QStringView line);
    // The leading prefix run as flags, and the rest of the line.
    [[nodiscard]] static Line parse(QStringView line);
    // Pieces of text and their weight, in order; empty pieces are dropped.
    [[nodiscard]] static QList<Segment> parseInlineSegments(QStringView line);

    // Text that came from a person (names, notes, addresses, comments) made safe to lay out:
    // line feed, carriage return and tab become a blank, every other control character
    // (the markup characters and printer command bytes included) is dropped.
    [[nodiscard]] static QString clean(QStringView text);
};
