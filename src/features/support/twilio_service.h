#pragma once

#include "features/support/text_message_sender.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

using TwilioSendResult = TextMessageResult;

// One text message, by SMS or WhatsApp (the settings' channel), through Twilio's Messages
// resource with the account and sender numbers of the settings record given. One attempt per
// call, no queue; every outcome is an answer, nothing is thrown.
//
// The auth token goes out only as the password of the "Authorization" header, which is built
// here: the request's address carries no credentials (Qt puts the address into its error
// texts), and no log line or error text carries the token.
class TwilioService final : public QObject, public TextMessageSender
{
    Q_OBJECT
public:
    static constexpr auto NotConfigured = "Twilio is not configured yet";
    static constexpr auto NoRecipient = "No customer phone number on this order";

    struct Options
    {
        // Twilio's REST API root; empty: KAVREL_TWILIO_API_URL, else Twilio's public root.
        QString apiRoot;
        // A send without an answer by then fails (Qt's client never gives up by itself, and the
        // end-of-day summary waits on the send).
        std::chrono::milliseconds timeout{20000};
    };

    static TwilioService &instance();
    TwilioService();
    explicit TwilioService(Options options, QObject *parent = nullptr);
    ~TwilioService() override;

    QCoro::Task<TextMessageResult> sendMessage(QString body, AppSettings settings,
                                               QString phone) override;

    // The sender and recipient form: as typed when it starts with "+", else the Indian mobile
    // form, else "+" and every digit.
    [[nodiscard]] static QString normalizePhone(const QString &text);
    // Twilio's "message" of a refused request, or nothing.
    [[nodiscard]] static std::optional<QString> extractError(const QByteArray &responseBody);
    // Configured, and the SID is letters and digits only (it names the account in the path).
    [[nodiscard]] static bool isUsable(const AppSettings &settings);
    [[nodiscard]] QString apiRoot() const;

private:
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
