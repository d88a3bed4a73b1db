#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class SearchBox;

// The look a category tile settles on: its fill and the width of its left bar.
struct CategoryTileLook
{
    QColor fill;
    double bar = 0;
    [[nodiscard]] CategoryTileLook lerp(const CategoryTileLook &other, double t) const;
    friend bool operator==(const CategoryTileLook &, const CategoryTileLook &) = default;
};

// One category of the billing screen's sidebar and category bar: the name (up to three lines),
// filled firebrick with a darker bar at its left while selected, grey otherwise (a deeper grey
// under the mouse). Fill and bar change over 180 ms.
class ScaledBillCategoryTile final : public KitButton
{
    Q_OBJECT
public:
    ScaledBillCategoryTile(const QString &name, bool selected, QWidget *parent = nullptr);

    void set(const QString &name, bool selected);
    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] CategoryTileLook look() const { return m_look.target(); }
    [[nodiscard]] QString accessibleLabel() const override { return m_name; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    [[nodiscard]] CategoryTileLook lookFor(bool hovered) const;

    QString m_name;
    bool m_selected = false;
    Transition<CategoryTileLook> m_look;
};

// The category sidebar: a search field ("Search categories...") over a scrolling list of tiles.
// The query is kept while the screen hands in new categories or a new selection; the selected
// category stays selected while the query hides its tile.
class ScaledCategorySelectorWithSearch final : public QWidget
{
    Q_OBJECT
public:
    using SelectAction = std::function<void(const QString &)>;

    ScaledCategorySelectorWithSearch(const QStringList &categories, const QString &selected,
                                     SelectAction onSelect, QWidget *parent = nullptr);

    void setCategories(const QStringList &categories, const QString &selected);
    [[nodiscard]] QString query() const { return m_query; }
    // The names listed for the query: all with an empty query, else those containing it
    // ignoring case, in the given order. The query is not trimmed.
    [[nodiscard]] QStringList filteredCategories() const;
    void clearSearch();

    [[nodiscard]] SearchBox *searchBox() const { return m_search; }
    [[nodiscard]] QList<ScaledBillCategoryTile *> tiles() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QStringList m_categories;
    QString m_selected;
    QString m_query;
    SelectAction m_onSelect;
    SearchBox *m_search;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_column;
    QList<ScaledBillCategoryTile *> m_tiles;
};
