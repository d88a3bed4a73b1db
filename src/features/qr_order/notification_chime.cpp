/*
 * Synthesises the chimes and plays them. A list of notes is mixed into 16-bit samples, wrapped as
 * a WAV file in memory and handed to a player. Order arrivals have one player while calls and
 * their reminders share another, so an order does not cut off a call. Both players are made on
 * first use and can be released and made again.
 */
#include "features/qr_order/notification_chime.h"

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// WAV numbers are little-endian, so the bytes are ordered explicitly, whatever the host's own
// order.
void appendWavLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendWavLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

NotificationChime &NotificationChime::instance()
{
    // Kept for the process, but its players go with the application object: audio objects left
    // to static destruction would outlive the audio system they belong to.
    static NotificationChime *chime = [] {
        auto *shared = new NotificationChime;
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [shared] { shared->releasePlayers(); });
        return shared;
    }();
    return *chime;
}

// A sound played after this makes a new player through the factory.
void NotificationChime::releasePlayers()
{
    m_orderPlayer.reset();
    m_callPlayer.reset();
}

// An empty factory selects the platform's player.
NotificationChime::NotificationChime(PlayerFactory factory)
    : m_factory(factory ? std::move(factory) : PlayerFactory(&ChimePlayer::create))
{
}

NotificationChime::~NotificationChime() = default;

void NotificationChime::playOrderArrived()
{
    playAt(m_orderPlayer, buildOrderArrivedWav(), 1.0);
}

void NotificationChime::play()
{
    playAt(m_callPlayer, buildChimeWav(), 1.0);
}

// The same sound as play() at 55 percent volume; sharing its player, it restarts a call chime that
// still sounds.
void NotificationChime::playReminder()
{
    playAt(m_callPlayer, buildChimeWav(), 0.55);
}

void NotificationChime::playAt(std::unique_ptr<ChimePlayer> &player, const QByteArray &sound,
                               double volume)
{
    try {
        // If the factory gives no player, the next sound asks it again.
        if (!player)
            player = m_factory();
        if (!player)
            return;
        player->stop(); // a player still sounding starts again from the beginning
        player->play(sound, volume);
    } catch (...) {
        // No audio: the banners still show.
    }
}

// Rendered once and then reused. The notes overlap, the second starting at 0.12 s while the first
// lasts until 0.22 s; the last ends at 0.56 s, leaving 0.06 s of silence.
const QByteArray &NotificationChime::buildOrderArrivedWav()
{
    static const QByteArray wav = wrapPcmAsWav(
        renderNotes({{0.00, 0.22, 1046.5}, {0.12, 0.22, 1318.51}, {0.24, 0.32, 1567.98}}, 0.62));
    return wav;
}

const QByteArray &NotificationChime::buildChimeWav()
{
    static const QByteArray wav =
        wrapPcmAsWav(renderNotes({{0.00, 0.28, 1318.51}, {0.16, 0.34, 1567.98}}, 0.55));
    return wav;
}

// Start, duration and length are in seconds, frequency in hertz. Notes are added into one buffer,
// so overlapping ones sound together.
QList<qint16> NotificationChime::renderNotes(const QList<Note> &notes, double length)
{
    const auto count = qsizetype(std::llround(length * SampleRate));
    std::vector<double> mix(size_t(count), 0.0);
    for (const Note &note : notes) {
        const auto first = qsizetype(std::llround(note.start * SampleRate));
        const auto n = qsizetype(std::llround(note.duration * SampleRate));
        // A note running past the length is cut there instead of writing beyond the buffer.
        for (qsizetype j = 0; j < n && first + j < count; ++j) {
            const double t = double(j) / SampleRate;
            // The volume rises over the first 10 ms, which avoids a click, and decays from the
            // start: at 5 ms it is 0.5 × 0.97, at 0.22 s about 0.27.
            const double envelope = std::min(1.0, t / 0.01) * std::exp(-6.0 * t);
            mix[size_t(first + j)] +=
                envelope * std::sin(2.0 * std::numbers::pi * note.frequency * t) * 0.5;
        }
    }
    QList<qint16> samples;
    samples.reserve(count);
    // Each note peaks at no more than 0.5, but three together could exceed 1; clamping keeps the
    // value within 16 bits.
    for (const double value : mix)
        samples.append(qint16(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0)));
    return samples;
}

// For 100 samples the data takes 200 bytes, the RIFF size is 236 (the 44-byte header less its
// first 8 bytes, plus the data) and the whole file 244.
QByteArray NotificationChime::wrapPcmAsWav(const QList<qint16> &samples)
{
    const auto dataSize = quint32(samples.size() * 2);
    QByteArray out;
    out.reserve(qsizetype(44 + dataSize));
    out.append("RIFF");
    appendWavLe32(out, dataSize + 36);
    out.append("WAVE");
    out.append("fmt ");
    appendWavLe32(out, 16);
    appendWavLe16(out, 1); // PCM
    appendWavLe16(out, 1); // mono
    appendWavLe32(out, SampleRate);
    // Bytes per second, then bytes per sample frame (2) and bits per sample (16); the three must
    // agree with the mono 16-bit data.
    appendWavLe32(out, SampleRate * 2);
    appendWavLe16(out, 2);
    appendWavLe16(out, 16);
    out.append("data");
    appendWavLe32(out, dataSize);
    // The cast keeps the bit pattern of negative samples: -1 is written as FF FF.
    for (const qint16 sample : samples)
        appendWavLe16(out, quint16(sample));
    return out;
}
