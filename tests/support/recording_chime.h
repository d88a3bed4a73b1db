#pragma once

#include "features/qr_order/notification_chime.h"

#include <QStringList>

#include <memory>

// Chimes whose players write what they were told into one log: "<player> stop",
// "<player> play <order|chime> <volume>". Players are named in the order they were made.
struct RecordingChime
{
    QStringList log;
    int playersMade = 0;
    NotificationChime chime{[this] {
        class Player final : public ChimePlayer
        {
        public:
            Player(QStringList &log, QString name) : m_log(log), m_name(std::move(name)) {}
            void play(const QByteArray &wav, double volume) override
            {
                const QString sound = wav == NotificationChime::buildOrderArrivedWav()
                                          ? QStringLiteral("order")
                                          : QStringLiteral("chime");
                m_log << QStringLiteral("%1 play %2 %3").arg(m_name, sound).arg(volume);
            }
            void stop() override { m_log << m_name + QStringLiteral(" stop"); }

        private:
            QStringList &m_log;
            QString m_name;
        };
        return std::unique_ptr<ChimePlayer>(
            new Player(log, QStringLiteral("player%1").arg(++playersMade)));
    }};

    [[nodiscard]] QStringList plays() const { return log.filter(QStringLiteral(" play ")); }
};
