#pragma once

#include "features/printing/ui/torn_edge_clipper.h"

#include <QWidget>

#include <optional>

// A receipt sheet: its content with a small margin (a larger one at the bottom, above the torn
// edge) on off-white paper, clipped by TornEdgeClipper and raised above the backdrop by a soft
// shadow. The paper is the same in the light and the dark theme, as real paper is.
class ReceiptPaperFrame final : public QWidget
{
    Q_OBJECT
public:
    // Room around the sheet for its shadow, on every side.
    static constexpr int ShadowMargin = 12;

    // width: the sheet's width in logical pixels; none fills the width the widget is given.
    ReceiptPaperFrame(QWidget *child, std::optional<int> width, QWidget *parent = nullptr);

    [[nodiscard]] std::optional<int> paperWidth() const { return m_width; }
    [[nodiscard]] QWidget *child() const { return m_child; }
    // Where the sheet is drawn, inside the shadow margin.
    [[nodiscard]] QRect sheetRect() const;
    // The outline the sheet is clipped to, in widget coordinates.
    [[nodiscard]] QPainterPath sheetPath() const;

    // The colours of the paper and of the ink printed on it.
    [[nodiscard]] static QColor paperColor();
    [[nodiscard]] static QColor inkColor();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    std::optional<int> m_width;
    TornEdgeClipper m_clipper;
};
