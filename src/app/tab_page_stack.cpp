/*
 * Keeps a tab's pages as a stack on QStackedWidget's indexes: these methods leave index 0 in place
 * and treat the highest index as the top page.
 */
#include "app/tab_page_stack.h"

TabPageStack::TabPageStack(QWidget *parent) : QStackedWidget(parent) {}

void TabPageStack::push(QWidget *page)
{
    addWidget(page);
    setCurrentWidget(page);
}

void TabPageStack::replaceTop(QWidget *page)
{
    if (count() > 1) {
        QWidget *top = widget(count() - 1);
        removeWidget(top);
        top->deleteLater();
    }
    push(page);
}

void TabPageStack::pop()
{
    if (count() <= 1)
        return;
    QWidget *top = widget(count() - 1);
    // removeWidget only takes the page out; deleteLater waits, so a page may close itself from its
    // own handler.
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
}

void TabPageStack::popToFirst()
{
    while (count() > 1)
        pop();
}
