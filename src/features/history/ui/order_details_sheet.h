#pragma once

#include "core/enums/enums.h"
#include "features/history/past_order_service.h"
#include "models/app_settings.h"
#include "models/billing_result.h"
#include "models/order_record.h"
#include "models/receipt_data.h"
#include "features/history/ui/order_record_metatype.h"

#include <QDateTime>
#include <QMetaType>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class FlatDialogButton;
class PrintContext;
class QCheckBox;
class QPushButton;
class QVBoxLayout;

Q_DECLARE_METATYPE(PastOrderService::RefundRequest)

// One closed order from the history as an on-screen tax invoice, with what can still be done to
// it: print it again (tax invoice, customer receipt), send it over WhatsApp, take a saved service
// charge off it, refund it (in full or by lines) and void it. The sheet never writes the store
// itself: PastOrderService does, after the confirmation and (for refunds and voids) the manager
// PIN. A change closes the sheet: after a refund or a service-charge removal with the order as
// read back, after a void with nothing. The sheet keeps its own small state (service charge
// shown or not, a refund or update running, a void running); everything else is drawn from the
// record on every redraw.
class OrderDetailsSheet final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SheetWidth = 900;
    using QWidget::show;

    // Empty members: the process-wide services.
    struct Dependencies
    {
        PastOrderService *service = nullptr;
        std::function<QCoro::Task<bool>(QWidget *context, QString reason)> managerPin;
        std::function<AppSettings()> settings;
        std::function<QDateTime()> now;
        std::function<QCoro::Task<>(std::shared_ptr<PrintContext>, ReceiptData, ReceiptType)>
            print;
        std::function<QByteArray(bool includeServiceCharge, const ReceiptData &)> makePdf;
        std::function<QString(const QByteArray &)> savePdf;
        std::function<QCoro::Task<std::optional<QString>>(QWidget *context)> askPhone;
        std::function<QCoro::Task<bool>(QString path, QString phone, ReceiptData)> shareBill;
    };

    // Opens the sheet titled "Order #<id>" and completes when it closes: with the re-read
    // record after a refund or a service-charge removal, else with nothing.
    static QCoro::Task<std::optional<OrderRecord>> show(QWidget *context, OrderRecord record);
    // What show() builds sheets with (tests); empty members keep the process-wide services.
    static void setDependencies(Dependencies deps);

    explicit OrderDetailsSheet(OrderRecord record, QWidget *parent = nullptr);
    OrderDetailsSheet(OrderRecord record, Dependencies deps, QWidget *parent = nullptr);

    [[nodiscard]] const OrderRecord &record() const { return m_record; }
    [[nodiscard]] bool includeServiceCharge() const { return m_includeServiceCharge; }
    [[nodiscard]] bool isProcessing() const { return m_processing; }
    [[nodiscard]] bool isVoiding() const { return m_voiding; }

    // Derived from the record on every use.
    [[nodiscard]] bool hasServiceCharge() const { return m_record.serviceChargePercent > 0; }
    [[nodiscard]] BillingResult billing() const;
    [[nodiscard]] OrderType effectiveOrderType() const;

    void toggleServiceCharge(bool value);

    QCoro::Task<> openRefundDialog();
    QCoro::Task<> voidOrder();
    QCoro::Task<> saveOrderWithoutServiceCharge();
    QCoro::Task<> printReceipt(OrderRecord record, ReceiptType type);
    QCoro::Task<> sendBillViaWhatsApp(OrderRecord record);
    using OutputAction = std::function<QCoro::Task<>(OrderRecord)>;
    QCoro::Task<> handleActionWithUpdateCheck(OutputAction action);

    // Tests: the texts shown, top to bottom; the labels of the actions card; a control by name.
    [[nodiscard]] QStringList shownTexts() const;
    [[nodiscard]] QStringList actionLabels() const;
    [[nodiscard]] FlatDialogButton *actionButton(const QString &label) const;
    [[nodiscard]] QPushButton *voidButton() const { return m_voidButton; }
    [[nodiscard]] QCheckBox *serviceChargeSwitch() const { return m_switch; }

    [[nodiscard]] QSize sizeHint() const override;

private:
    void rebuild();
    void setProcessing(bool on);
    void setVoiding(bool on);
    void toast(const QString &message, ToastType type);
    void closeWith(const std::optional<OrderRecord> &record);
    [[nodiscard]] AppSettings settings() const;
    [[nodiscard]] PastOrderService &service() const;
    [[nodiscard]] QWidget *buildContent();

    OrderRecord m_record;
    Dependencies m_deps;
    bool m_includeServiceCharge;
    bool m_processing = false;
    bool m_voiding = false;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column;
    QPushButton *m_voidButton = nullptr;
    QCheckBox *m_switch = nullptr;
};
