#pragma once

#include <QLayout>
#include <QList>

// Lays its widgets out in rows, left to right, starting a new row when the next one would not
// fit the width; every widget gets its preferred size, so nothing is squeezed. Rows start at the
// left, or are centred with setCentered(true). Contents margins are kept around the rows.
class FlowLayout final : public QLayout
{
public:
    FlowLayout(QWidget *parent, int hSpacing, int vSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    [[nodiscard]] int count() const override { return static_cast<int>(m_items.size()); }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    void setCentered(bool centered) { m_centered = centered; }

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_hSpacing;
    int m_vSpacing;
    bool m_centered = false;
};
