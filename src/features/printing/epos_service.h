#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

// Time bounds and port of the ePOS-Print exchange; tests shorten them.
struct EposServiceOptions
{
    quint16 port = 80;                              // the printers' HTTP port
    std::chrono::milliseconds sendTimeout{5000};    // the whole exchange
    std::chrono::milliseconds connectTimeout{2000}; // the availability check
};

// Prints on printers that take ePOS-Print XML over HTTP: one POST per receipt part, to
// "/cgi-bin/epos/service.cgi?devid=local_printer&timeout=10000" on the printer's address. The one
// HTTP client is made on first use and lives with the service.
class EPOSService final : public QObject
{
public:
    using Options = EposServiceOptions;

    static EPOSService &instance();
    explicit EPOSService(Options options = {}, QObject *parent = nullptr);
    ~EPOSService() override;

    // True when the printer answers status 200 with a `response` element whose `success` is
    // "true"; false for any other answer. Throws PrinterTimeoutError when no answer came within
    // the time bound and PrinterSocketError when the printer could not be reached.
    QCoro::Task<bool> send(QString address, QString text);

    // Whether a TCP connection to the printer's HTTP port opens within the time bound; it is
    // closed at once. Never throws.
    QCoro::Task<bool> isReachable(QString address);

    // The first element named `response` carries success="true"; a parse error gives false.
    [[nodiscard]] static bool parseSuccess(const QByteArray &body);

private:
    QNetworkAccessManager &client();

    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_client;
};
