#pragma once

#include "models/app_settings.h"
#include "models/order_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

// The PDF sales report of one period on A4: the business header and "Page n of m" footer on
// every page, run 1 with the information box, the financial summary, the breakdown tables that
// have rows, the discount and service-charge blocks and the voided orders, then (when there are
// orders) run 2 on a new page with every order. Both runs are laid out before anything is
// drawn, so every page knows the whole page count. Text is set in Roboto Regular and Bold,
// embedded.
class PdfReportBuilder final
{
public:
    PdfReportBuilder() = delete;

    using SettingsSource = std::function<AppSettings()>;
    using Clock = std::function<QDateTime()>; // local now

    // Throws when a font cannot be read. Null sources mean the current settings and the clock
    // (which also makes the report's reference).
    [[nodiscard]] static QByteArray build(const QList<OrderRecord> &orders,
                                          const QString &periodLabel,
                                          const QList<OrderRecord> &voidedOrders = {},
                                          const SettingsSource &settings = {},
                                          const Clock &clock = {});

    // The same document, laid out and drawn on a thread of its own while the caller's event loop
    // goes on; the fonts and the settings are read on the caller's thread before it starts. The
    // clock is called on that thread. Throws what build() throws.
    [[nodiscard]] static QCoro::Task<QByteArray>
    buildInBackground(QList<OrderRecord> orders, QString periodLabel,
                      QList<OrderRecord> voidedOrders = {}, SettingsSource settings = {},
                      Clock clock = {});

    // "RP" and the last six digits of the milliseconds since 1970.
    [[nodiscard]] static QString reportRef(qint64 msSinceEpoch);
};
