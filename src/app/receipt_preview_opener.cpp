/*
 * Registers the callback that opens a receipt preview. The place it is pushed is chosen anew at
 * each call: the current tab's page stack while tabs are showing, otherwise the anchor widget.
 */
#include "app/receipt_preview_opener.h"

#include "app/home_screen.h"
#include "app/tab_page_stack.h"
#include "features/printing/ui/receipt_preview_screen.h"
#include "features/printing/ui/widget_print_context.h"

void installReceiptPreviewOpener()
{
    WidgetPrintContext::setPreviewOpener([](QWidget *anchor, ReceiptType type, ReceiptData data) {
        QWidget *navigator = anchor;
        if (HomeScreen *home = HomeScreen::home(); home && home->showsTabs())
            if (TabPageStack *stack = home->pageStack(home->currentTab()))
                navigator = stack;
        return ReceiptPreviewScreen::open(navigator, type, std::move(data));
    });
}
