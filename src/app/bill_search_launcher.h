#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// How the top menu bar opens the bill search (ScaledBillSearchDialog::show): a task that ends
// when the dialog has closed. The bill search registers itself with setOpener(); until then an
// empty "Search Bills" dialog stands in.
class BillSearchLauncher final
{
public:
    BillSearchLauncher() = delete;

    using Opener = std::function<QCoro::Task<>(QWidget *context)>;

    static QCoro::Task<> show(QWidget *context);
    // An empty opener restores the stand-in.
    static void setOpener(Opener opener);
};
