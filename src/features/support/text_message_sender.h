#pragma once

#include "models/app_settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The outcome of one text message.
struct TextMessageResult
{
    bool success = false;
    QString error; // why it was not sent; empty on success
};

// Sends a text message (SMS, or WhatsApp when the settings' channel says so) to a customer's
// phone with the messaging settings of the record given. Never fails towards the caller: every
// failure is an answer.
//
// The messaging service registers itself with setInstance(); until then the stand-in is this
// base class, which sends nothing and answers that messaging is not set up.
class TextMessageSender
{
public:
    virtual ~TextMessageSender() = default;

    virtual QCoro::Task<TextMessageResult> sendMessage(QString body, AppSettings settings,
                                                       QString phone);

    static TextMessageSender &instance();
    // nullptr restores the stand-in. The sender must outlive its registration.
    static void setInstance(TextMessageSender *sender);
};
