#pragma once

#include "design/buttons/kit_button.h"
#include "features/billing/ui/billing_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// Fills the triangle from the middle of the top edge to the bottom-right and bottom-left corners
// in its colour. A painter object: the mark that holds it repaints only when the colour changes.
class TrianglePainter final
{
public:
    explicit TrianglePainter(const QColor &color) : m_color(color) {}
    void paint(QPainter &painter, const QRectF &box) const;
    [[nodiscard]] bool shouldRepaint(const TrianglePainter &old) const
    {
        return old.m_color != m_color;
    }
    [[nodiscard]] QColor color() const { return m_color; }

private:
    QColor m_color;
};

// The food-type mark: a square outline with a filled shape in the type's colour: a circle (veg),
// a rounded upright oblong (egg) or a triangle (non-veg).
class FoodMark final : public QWidget
{
    Q_OBJECT
public:
    FoodMark(FoodType type, double size, QWidget *parent = nullptr);

    void setType(FoodType type);
    [[nodiscard]] FoodType type() const { return m_type; }
    static void paint(QPainter &painter, const QRectF &box, FoodType type, const QColor &color);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FoodType m_type;
    double m_size;
};

class FoodTypeFilterRow;

// The panel of the food-type filter: "FOOD TYPE" with "Clear" while a type is chosen, then a row
// per type (mark, label, check box). A row toggles its type; every change is handed on at once.
class FoodTypeFilterPanel final : public QWidget
{
    Q_OBJECT
public:
    using ChangeAction = std::function<void(const FoodTypeSet &)>;

    FoodTypeFilterPanel(const FoodTypeSet &selected, ChangeAction onChanged,
                        QWidget *parent = nullptr);

    [[nodiscard]] const FoodTypeSet &workingSet() const { return m_working; }
    void toggle(FoodType type);
    void clearAll();
    [[nodiscard]] FoodTypeFilterRow *row(FoodType type) const;
    [[nodiscard]] KitButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    FoodTypeSet m_working;
    ChangeAction m_onChanged;
    KitButton *m_clear;
    QList<FoodTypeFilterRow *> m_rows;
};

// One type of the filter panel; its accessible name is the label, its state checked or not.
class FoodTypeFilterRow final : public KitButton
{
    Q_OBJECT
public:
    FoodTypeFilterRow(FoodType type, QWidget *parent = nullptr);

    [[nodiscard]] FoodType type() const { return m_type; }
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return isChecked(); }
    [[nodiscard]] QString accessibleLabel() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FoodType m_type;
};

// The food-type filter button right of the item count: "Filter" or "Filter · 2", an arrow up
// while its panel is open, filled red while a type is chosen. A tap opens the panel over the
// window (a tap outside it closes it), or closes it.
class FoodTypeFilterButton final : public KitButton
{
    Q_OBJECT
public:
    using ChangeAction = std::function<void(const FoodTypeSet &)>;

    FoodTypeFilterButton(const FoodTypeSet &selected, ChangeAction onChanged,
                         QWidget *parent = nullptr);
    ~FoodTypeFilterButton() override;

    void setSelected(const FoodTypeSet &selected);
    [[nodiscard]] QString label() const;
    [[nodiscard]] bool isPanelOpen() const { return m_layer != nullptr; }
    [[nodiscard]] FoodTypeFilterPanel *panel() const { return m_panel; }
    void openPanel();
    void closePanel();

    [[nodiscard]] QString accessibleLabel() const override { return label(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FoodTypeSet m_selected;
    ChangeAction m_onChanged;
    QPointer<QWidget> m_layer;
    QPointer<FoodTypeFilterPanel> m_panel;
};
