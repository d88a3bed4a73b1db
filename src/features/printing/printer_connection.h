#pragma once

#include "features/printing/pending_print.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Carries finished printer bytes to one printer. The printer manager makes one per printer,
// opens it, keeps it in its pool and closes it when it drops it. A connection is held through a
// shared pointer, and every operation keeps its connection alive until it ends, because a time
// budget that runs out leaves the operation running.
class PrinterConnection
{
public:
    virtual ~PrinterConnection() = default;

    // Prepares the transport; throws when it cannot.
    virtual QCoro::Task<> open() = 0;
    // Releases the transport; never throws.
    virtual QCoro::Task<> close() = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    // True when every byte was handed over; false otherwise, errors included. Never throws.
    virtual QCoro::Task<bool> sendRaw(QByteArray bytes) = 0;
    // A readable account of the last failed sendRaw, where the kind can tell one.
    [[nodiscard]] virtual std::optional<QString> lastError() const { return std::nullopt; }
    // Every byte of the last (or current) sendRaw was written to the printer: if it failed, only
    // its end is unsure, and sending it again may print it twice. False where the kind cannot
    // tell.
    [[nodiscard]] virtual bool lastSendWroteAll() const { return false; }
    // Not one byte of the last sendRaw reached the printer: it refused the job, and sending it
    // again can print it at most once. False where the kind cannot tell.
    [[nodiscard]] virtual bool lastSendWroteNothing() const { return false; }
    // The last sendRaw wrote every byte and the printer still held the stream open when it gave
    // up waiting: its outcome, still being watched. Null otherwise, and where the kind cannot
    // watch.
    [[nodiscard]] virtual std::shared_ptr<PendingPrint> lastSendPending() const { return nullptr; }
};
