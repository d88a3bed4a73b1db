#pragma once

#include <QWidget>

// The thin glowing frame around the whole window content: a cyan line at 85 % and, inside it, a
// faint line (white at 8 % in dark, black at 12 % in light). The lines are drawn over the edge
// of what they frame and never take clicks.
//
// Either wrap a widget (NeonWindowBorder(child)), or draw the frame over a window that lays out
// its own content (NeonWindowBorder::drawOver(mainWindow)).
class NeonWindowBorder final : public QWidget
{
    Q_OBJECT
public:
    explicit NeonWindowBorder(QWidget *child, QWidget *parent = nullptr);

    // Draws the frame over the edges of widget, kept on top of its children and its size.
    static QWidget *drawOver(QWidget *widget);

    [[nodiscard]] QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
};
