#pragma once

#include <QStackedWidget>

// The pages of one home tab: its first page at the bottom, pages pushed over it (a bill, an
// order's details), only the top one shown.
class TabPageStack final : public QStackedWidget
{
    Q_OBJECT
public:
    explicit TabPageStack(QWidget *parent = nullptr);

    // The stack takes the page and shows it.
    void push(QWidget *page);
    // Replaces the top page (not the first page: then it pushes).
    void replaceTop(QWidget *page);
    // Closes the top page unless it is the first one.
    void pop();
    // Closes every page pushed over the first one.
    void popToFirst();
    [[nodiscard]] int depth() const { return count(); }
    [[nodiscard]] QWidget *firstPage() const { return widget(0); }
    [[nodiscard]] QWidget *topPage() const { return currentWidget(); }
};
