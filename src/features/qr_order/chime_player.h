#pragma once

#include <QByteArray>

#include <memory>

class QTemporaryFile;

// One audio output for the counter's chimes. Playing stops what the player still sounds and
// starts the given WAV file from its beginning; without an audio device it stays silent. Never
// throws: the alerts work without sound.
class ChimePlayer
{
public:
    virtual ~ChimePlayer() = default;
    // `volume` from 0 to 1.
    virtual void play(const QByteArray &wav, double volume) = 0;
    virtual void stop() = 0;

    // The platform's player (a sound effect fed from a private copy of the file).
    [[nodiscard]] static std::unique_ptr<ChimePlayer> create();
    // That private copy: a file in the system's temporary folder (the working folder may be
    // read-only, such as a program folder), removed with the object; null when it cannot be
    // written.
    [[nodiscard]] static std::unique_ptr<QTemporaryFile> writeSoundFile(const QByteArray &wav);
};
