#pragma once

#include "features/printing/print_context.h"
#include "features/printing/receipt_print_queue.h"

#include <QList>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorosignal.h>

// A screen that asks for prints: keeps its toasts ("<type>: <text>") and the previews it was
// asked to show. A preview stays open until closePreview() when holdPreviews is set, else it
// closes at once.
class RecordingPrintContext final : public QObject, public PrintContext
{
    Q_OBJECT
public:
    bool shown = true;
    bool holdPreviews = false;
    QStringList toasts;
    QList<std::pair<ReceiptType, ReceiptData>> previews;
    int previewsClosed = 0;
    QStringList failures;                      // the messages of failed prints
    QList<std::function<void()>> retries;      // their retries (empty when nothing is left)
    QStringList againLabels;                   // the labels of their second actions, or ""
    QList<std::function<void()>> printAgains;  // what may have printed, offered apart
    QStringList failureBills;                  // the bills they named ("Table 5"), or ""
    QStringList noticeBills;                   // the bills the print notices named, or ""

    [[nodiscard]] bool isShown() const override { return shown; }
    void showToast(ToastType type, const QString &message) override
    {
        toasts << Enums::name(type) + QStringLiteral(": ") + message;
    }
    QCoro::Task<> showReceiptPreview(ReceiptType type, ReceiptData data) override
    {
        previews.append({type, std::move(data)});
        if (holdPreviews)
            co_await qCoro(this, &RecordingPrintContext::previewClosed);
        ++previewsClosed;
    }
    void showPrintFailure(const QString &message, std::function<void()> retry,
                          const QString &againLabel = {}, std::function<void()> printAgain = {},
                          const QString &bill = {}) override
    {
        failures << message;
        retries << std::move(retry);
        againLabels << againLabel;
        printAgains << std::move(printAgain);
        failureBills << bill;
    }
    // Kept as toasts are, the bill apart.
    void showPrintNotice(ToastType type, const QString &message, const QString &bill = {}) override
    {
        showToast(type, message);
        noticeBills << bill;
    }
    void closePreview() { emit previewClosed(); }

signals:
    void previewClosed();
};

// A print queue that answers each job with the result it is given, after an optional wait, and
// records the jobs ("<type> <orderId> <profile id>").
class RecordingPrintQueue final : public ReceiptPrintQueue
{
public:
    PrintResult answer = PrintResult::ok();
    QStringList jobs;
    QList<ReceiptData> receipts;

    QCoro::Task<PrintResult> printJob(ReceiptData data, PrinterProfile profile,
                                      ReceiptType type) override
    {
        jobs << Enums::name(type) + QLatin1Char(' ') + data.orderId + QLatin1Char(' ') + profile.id;
        receipts << data;
        PrintResult result = answer; // a copy: co_return of a member would move it out
        co_return result;
    }
};
