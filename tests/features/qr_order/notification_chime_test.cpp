#include "support/recording_chime.h"

#include "features/qr_order/chime_player.h"
#include "features/qr_order/notification_chime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

quint32 le32(const QByteArray &wav, int offset)
{
    return qFromLittleEndian<quint32>(wav.constData() + offset);
}

qint16 sampleAt(const QByteArray &wav, int index)
{
    return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index);
}

} // namespace

TEST(NotificationChime, TheSoundsAreWholeWavFiles)
{
    struct Case
    {
        const char *name;
        const QByteArray &wav;
        quint32 size, riff, data;
    };
    const Case cases[] = {
        {"order arrived", NotificationChime::buildOrderArrivedWav(), 54728, 54720, 54684},
        {"chime", NotificationChime::buildChimeWav(), 48554, 48546, 48510},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(quint32(c.wav.size()), c.size);
        EXPECT_EQ(c.wav.left(4), "RIFF");
        EXPECT_EQ(le32(c.wav, 4), c.riff);
        EXPECT_EQ(c.wav.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(c.wav, 16), 16u);
        EXPECT_EQ(qFromLittleEndian<quint16>(c.wav.constData() + 20), 1); // PCM
        EXPECT_EQ(qFromLittleEndian<quint16>(c.wav.constData() + 22), 1); // mono
        EXPECT_EQ(le32(c.wav, 24), 44100u);
        EXPECT_EQ(le32(c.wav, 28), 88200u);
        EXPECT_EQ(qFromLittleEndian<quint16>(c.wav.constData() + 32), 2);
        EXPECT_EQ(qFromLittleEndian<quint16>(c.wav.constData() + 34), 16);
        EXPECT_EQ(c.wav.mid(36, 4), "data");
        EXPECT_EQ(le32(c.wav, 40), c.data);
        EXPECT_EQ(sampleAt(c.wav, 0), 0); // the attack starts from silence
    }
    // Built once: every play hands over the same bytes.
    EXPECT_EQ(&NotificationChime::buildChimeWav(), &NotificationChime::buildChimeWav());
}

TEST(NotificationChime, OverlappingNotesAddBeforeClamping)
{
    const NotificationChime::Note first{0.00, 0.22, 1046.5};
    const NotificationChime::Note second{0.12, 0.22, 1318.51};
    const QList<qint16> both = NotificationChime::renderNotes({first, second}, 0.62);
    const QList<qint16> alone1 = NotificationChime::renderNotes({first}, 0.62);
    const QList<qint16> alone2 = NotificationChime::renderNotes({second}, 0.62);
    ASSERT_EQ(both.size(), 27342);
    EXPECT_EQ(alone2[5291], 0);
    EXPECT_EQ(alone2[5292], 0); // the second note starts at sample 5,292 (sin 0)
    EXPECT_NE(alone2[5300], 0);
    for (int i : {5300, 6000, 8000}) {
        SCOPED_TRACE(i);
        EXPECT_LE(std::abs(both[i] - (alone1[i] + alone2[i])), 1); // each rounded on its own
    }
    // Louder than full scale is clamped, not wrapped.
    const NotificationChime::Note loud{0.0, 0.1, 440};
    const QList<qint16> clamped = NotificationChime::renderNotes({loud, loud, loud}, 0.1);
    EXPECT_EQ(*std::max_element(clamped.begin(), clamped.end()), 32767);
    EXPECT_EQ(*std::min_element(clamped.begin(), clamped.end()), -32767);
}

TEST(NotificationChime, TwoPlayersEachRestartingItsOwnSound)
{
    RecordingChime recording;
    recording.chime.play();
    recording.chime.playOrderArrived();
    recording.chime.play();
    recording.chime.playReminder();
    EXPECT_EQ(recording.log, (QStringList{
                                 u"player1 stop"_s, u"player1 play chime 1"_s,
                                 u"player2 stop"_s, u"player2 play order 1"_s,
                                 // the order left the chime alone; a second chime restarts it
                                 u"player1 stop"_s, u"player1 play chime 1"_s,
                                 u"player1 stop"_s, u"player1 play chime 0.55"_s,
                             }));
    EXPECT_EQ(recording.playersMade, 2);
}

TEST(NotificationChime, WithoutAnAudioDeviceItIsSilentNeverAnError)
{
    NotificationChime chime; // the platform's players
    EXPECT_NO_THROW({
        chime.playOrderArrived();
        chime.play();
        chime.playReminder();
    });
    const std::unique_ptr<ChimePlayer> player = ChimePlayer::create();
    EXPECT_NO_THROW(player->play(NotificationChime::buildChimeWav(), 1.0));
    EXPECT_NO_THROW(player->stop());
}

// The sound file goes to the system's temporary folder, whatever the working folder is (a
// program folder may not be writable), and goes with its object.
TEST(ChimePlayer, TheSoundFileIsWrittenToTheTemporaryFolder)
{
    QTemporaryDir working;
    ASSERT_TRUE(working.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    std::unique_ptr<QTemporaryFile> file =
        ChimePlayer::writeSoundFile(NotificationChime::buildChimeWav());
    QDir::setCurrent(previous);

    ASSERT_NE(file, nullptr);
    const QString path = QFileInfo(file->fileName()).absoluteFilePath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QDir(working.path()).entryList(QDir::Files).isEmpty());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), NotificationChime::buildChimeWav());
    written.close();
    file.reset();
    EXPECT_FALSE(QFile::exists(path));
}

// The players can be let go before the audio system goes (the shared chime does it when the
// application object goes); a later play makes new ones.
TEST(NotificationChime, ReleasedPlayersAreGoneAndMadeAgainOnTheNextPlay)
{
    QStringList log;
    int made = 0;
    NotificationChime chime([&] {
        class Player final : public ChimePlayer
        {
        public:
            Player(QStringList &log, QString name) : m_log(log), m_name(std::move(name)) {}
            ~Player() override { m_log << m_name + QStringLiteral(" gone"); }
            void play(const QByteArray &, double) override {}
            void stop() override {}

        private:
            QStringList &m_log;
            QString m_name;
        };
        return std::unique_ptr<ChimePlayer>(new Player(log, QStringLiteral("player%1").arg(++made)));
    });
    chime.playOrderArrived();
    chime.play();
    chime.releasePlayers();
    EXPECT_EQ(log, (QStringList{QStringLiteral("player1 gone"), QStringLiteral("player2 gone")}));
    chime.play();
    EXPECT_EQ(made, 3);
}
