#pragma once

#include <QPainterPath>
#include <QSizeF>

// The outline of a receipt sheet whose bottom edge is torn off in a zig-zag: straight top and
// sides, and teeth one tooth size wide and deep along the bottom, the first reaching the very
// bottom at the right.
class TornEdgeClipper final
{
public:
    static constexpr qreal DefaultToothSize = 8;

    explicit TornEdgeClipper(qreal toothSize = DefaultToothSize) : m_tooth(toothSize) {}

    [[nodiscard]] qreal toothSize() const { return m_tooth; }
    // The clip outline of a rectangle of this size. When the width is not a multiple of the
    // tooth size the last tooth ends left of the sheet and the closing stroke brings the outline
    // back to the left side.
    [[nodiscard]] QPainterPath getClip(const QSizeF &size) const;

private:
    qreal m_tooth;
};
