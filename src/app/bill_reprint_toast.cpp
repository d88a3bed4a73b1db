/*
 * Turns the table service's signal that a bill changed after printing into a warning toast.
 */
#include "app/bill_reprint_toast.h"

#include "design/dialogs/scaled_app_toast.h"
#include "features/tables/table_service.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace BillReprintToast {

QString text(int tableNumber)
{
    return u"Table %1's bill changed after it was printed \u2014 print the bill again"_s.arg(
        tableNumber);
}

void follow(QWidget *window, TableService *tables)
{
    TableService &service = tables ? *tables : TableService::instance();
    // The window is the connection's context, so Qt drops the connection when the window is
    // destroyed and the captured pointer isn't used afterwards.
    QObject::connect(&service, &TableService::billChangedAfterPrint, window,
                     [window](int tableNumber, const QString &) {
                         ScaledAppToast::show(window, text(tableNumber), ToastType::warning);
                     });
}

} // namespace BillReprintToast
