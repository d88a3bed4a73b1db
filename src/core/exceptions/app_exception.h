#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error type the user can meet: it carries a single readable message that screens show
// unchanged in a toast or a message box.
class AppException : public std::exception
{
public:
    explicit AppException(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }

    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

    // Turns any caught error into one readable message:
    //   an AppException             itself
    //   an ApiClientError           a connection problem: "Could not reach the server. Check your
    //                               internet connection and try again."; otherwise the reply's
    //                               extracted message, else "Something went wrong. Please try
    //                               again."
    //   a std::runtime_error or     its what() text with the first "Exception: " removed
    //   std::logic_error (StoreError and other message carriers included)
    //   anything else               "Something went wrong. Please try again."
    // Use inside a catch block: `catch (...) { show(AppException::from(std::current_exception()));
    // }`
    [[nodiscard]] static AppException from(const std::exception_ptr &error);
    [[nodiscard]] static AppException from(const std::exception &error);

    static constexpr auto GenericMessage = "Something went wrong. Please try again.";
    static constexpr auto UnreachableMessage =
        "Could not reach the server. Check your internet connection and try again.";

private:
    QString m_message;
    QByteArray m_utf8;
};
