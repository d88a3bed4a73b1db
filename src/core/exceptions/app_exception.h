#pragma once

#include <QString>

#include <exception>

// The one error type the user can meet: it carries a single readable message that screens show
// unchanged in a toast or a message box.
class AppException : public std::exception
{
public:
    explicit AppException(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
