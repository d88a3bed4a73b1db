/*
 * Hands out the application's sender of text messages: the registered one if there is one, else a
 * shared fallback object that answers each send with a fixed error.
 */
#include "features/support/text_message_sender.h"

using namespace Qt::StringLiterals;

namespace {
TextMessageSender *registeredSender = nullptr;
} // namespace

QCoro::Task<TextMessageResult> TextMessageSender::sendMessage(QString, AppSettings, QString)
{
    co_return TextMessageResult{false, u"Text messages are not set up yet"_s};
}

TextMessageSender &TextMessageSender::instance()
{
    static TextMessageSender standIn;
    return registeredSender ? *registeredSender : standIn;
}

void TextMessageSender::setInstance(TextMessageSender *sender)
{
    registeredSender = sender;
}
