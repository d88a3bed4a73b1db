#pragma once

#include "features/qr_order/chime_player.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

// The counter's audible alerts, synthesised in memory: the order-arrived sound for new QR orders
// and the chime for waiter calls (softer as a reminder). Two players sound independently: a new
// order never cuts a waiter call's chime short. Each sound is built once per process and each
// player made at its first use; audio failures are the player's to swallow.
class NotificationChime final
{
public:
    using PlayerFactory = std::function<std::unique_ptr<ChimePlayer>()>;

    struct Note
    {
        double start = 0;    // seconds
        double duration = 0; // seconds
        double frequency = 0; // Hz
    };

    static constexpr int SampleRate = 44100;

    static NotificationChime &instance();
    // Null factory: the platform's players.
    explicit NotificationChime(PlayerFactory factory = {});
    ~NotificationChime();

    void playOrderArrived(); // volume 1.0, order player
    void play();             // volume 1.0, call player
    void playReminder();     // volume 0.55, call player
    // Lets both players go; the next play makes new ones. The shared chime does it when the
    // application object goes, before the audio system's own statics are torn down.
    void releasePlayers();

    [[nodiscard]] static const QByteArray &buildOrderArrivedWav();
    [[nodiscard]] static const QByteArray &buildChimeWav();
    // Mono 16-bit PCM of `length` seconds: each note a sine with a 10 ms attack and e^-6t decay
    // at half amplitude, the notes added, then clamped.
    [[nodiscard]] static QList<qint16> renderNotes(const QList<Note> &notes, double length);
    [[nodiscard]] static QByteArray wrapPcmAsWav(const QList<qint16> &samples);

private:
    void playAt(std::unique_ptr<ChimePlayer> &player, const QByteArray &sound, double volume);

    PlayerFactory m_factory;
    std::unique_ptr<ChimePlayer> m_orderPlayer;
    std::unique_ptr<ChimePlayer> m_callPlayer;
};
