#pragma once

#include "features/printing/pending_print.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The raw side of one printer stream once Qt has let go of it: what ending the stream needs of
// the system. Qt reads a reset as a close, and a printer's own close says nothing of what it
// took, so the end is read here. One implementation per system (POSIX sockets, Winsock); the
// ending itself (watchStreamEnd) is the same on every one.
class PrinterStream : public QObject
{
    Q_OBJECT
public:
    enum class Read
    {
        nothingYet, // nothing to read now
        data,       // the printer said something of its own (a status byte)
        ended,      // the printer ended its side
        reset,      // the printer reset the stream
    };

    // Looks at the stream without taking anything and without waiting. The look takes a pending
    // reset with it: after it a read ends as if cleanly, so the reset is seen here or never.
    [[nodiscard]] virtual Read peek() = 0;
    // Takes what there is to read, without waiting.
    [[nodiscard]] virtual Read read() = 0;
    // Ends this side of the stream after the bytes written.
    virtual void endWriting() = 0;
    // Bytes written that the printer has not taken yet; none where the system cannot tell.
    [[nodiscard]] virtual std::optional<qint64> untaken() = 0;

signals:
    // There is something to read: data, the printer's end, or a reset.
    void readable();
};

// Takes the connected socket's stream from Qt (the socket is aborted; the stream lives on) after
// `written` bytes went out on it. Null when the system would not hand it over.
using PrinterStreamTaker =
    std::function<std::unique_ptr<PrinterStream>(QTcpSocket &socket, qint64 written)>;
[[nodiscard]] std::unique_ptr<PrinterStream> takePrinterStream(QTcpSocket &socket, qint64 written);

// Ends the stream after a part written whole and watches for the printer's answer, for up to
// `printerTimeout`: its clean close after it took every byte (printed), a reset, an end before
// the stream's or before it took every byte (failed), or nothing in that time (unknown); a close
// whose untaken bytes the system cannot count is unknown too. Settles `pending` once, with the
// reason when it did not print; runs on by itself, so the sender can stop waiting earlier.
QCoro::Task<> watchStreamEnd(std::unique_ptr<PrinterStream> stream,
                             std::chrono::milliseconds printerTimeout,
                             std::shared_ptr<PendingPrint> pending);
