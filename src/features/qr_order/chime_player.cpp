/*
 * Plays WAV data held in memory through a sound effect that needs a file. A sound that differs
 * from the last one written goes to a new temporary file, which becomes the effect's source;
 * repeating the same sound reuses the file. The effect is created on the first play, so a player
 * that is never used opens no audio.
 */
#include "features/qr_order/chime_player.h"

#include "core/utils/log_channels.h"

#include <QDir>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

#include <exception>

namespace {

// The sound effect reads files only: each distinct sound is written once to a file private to
// this process, kept until the player goes.
class SoundEffectPlayer final : public ChimePlayer
{
public:
    void play(const QByteArray &wav, double volume) override
    {
        try {
            if (!m_effect)
                m_effect = std::make_unique<QSoundEffect>();
            // If the new sound cannot be written, nothing plays and the previous file and source
            // stay in place.
            if (wav != m_written && !write(wav))
                return;
            m_effect->stop();
            m_effect->setVolume(float(volume));
            m_effect->play();
        } catch (const std::exception &e) {
            qCDebug(logQrOrder).noquote() << "Chime not played:" << e.what();
        } catch (...) {
        }
    }
    void stop() override
    {
        if (m_effect)
            m_effect->stop();
    }

private:
    bool write(const QByteArray &wav)
    {
        std::unique_ptr<QTemporaryFile> file = writeSoundFile(wav);
        if (!file)
            return false;
        // The effect stops and moves to the new file first, because replacing m_file deletes the
        // old one.
        m_effect->stop();
        m_effect->setSource(QUrl::fromLocalFile(file->fileName()));
        m_file = std::move(file);
        m_written = wav;
        return true;
    }

    std::unique_ptr<QSoundEffect> m_effect;
    std::unique_ptr<QTemporaryFile> m_file;
    QByteArray m_written;
};

} // namespace

std::unique_ptr<QTemporaryFile> ChimePlayer::writeSoundFile(const QByteArray &wav)
{
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/kavrel-chime-XXXXXX.wav"));
    // A short write, as on a full disk, counts as a failure too.
    if (!file->open() || file->write(wav) != wav.size() || !file->flush())
        return nullptr;
    // Closing keeps the file on disk; it is removed when the returned object is destroyed.
    file->close();
    return file;
}

std::unique_ptr<ChimePlayer> ChimePlayer::create()
{
    return std::make_unique<SoundEffectPlayer>();
}
