#pragma once

#include <QWidget>

// The thin glowing frame around the whole window content: a cyan line at 85 % and, inside it, a
// faint line (white at 8 % in dark, black at 12 % in light). The lines are drawn over the edge
// of the framed child and never take clicks.
class NeonWindowBorder final : public QWidget
{
    Q_OBJECT
public:
    explicit NeonWindowBorder(QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    QWidget *m_child;
    QWidget *m_lines = nullptr;
};
