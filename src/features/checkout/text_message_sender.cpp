/*
 * Supplies a text message sender that reports failure until another is registered with
 * setInstance().
 */
#include "features/checkout/text_message_sender.h"

using namespace Qt::StringLiterals;

namespace {
TextMessageSender *registered = nullptr;
} // namespace

// Has nothing to wait for, so the caller gets the failure and its message without delay.
QCoro::Task<TextMessageResult> TextMessageSender::sendMessage(QString, AppSettings, QString)
{
    co_return TextMessageResult{false, u"Text messages are not set up yet"_s};
}

TextMessageSender &TextMessageSender::instance()
{
    static TextMessageSender standIn;
    return registered ? *registered : standIn;
}

void TextMessageSender::setInstance(TextMessageSender *sender)
{
    registered = sender;
}
