#include "platform/media_module.h"
#include "private_pulse.h"

#include <QTest>

namespace {
// A ringtone still playing when the application object goes: ended with the sound thread, then
// deleted after it.
std::unique_ptr<SoundPlayer> playingAtQuit;
} // namespace

// The shipped ringtone plays to the sound server, and stops, each time it rings: with a player
// made at the ring, or with the one the backend made and loaded ahead after its warm-up, kept
// loaded between rings. What the server has playing is the answer, not the player's word.
class TestSoundPlayer : public QObject
{
    Q_OBJECT

    PrivatePulse m_pulse;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_pulse.start()); }

    void ringtonePlaysAndStops_data()
    {
        QTest::addColumn<bool>("warmedUp");
        // In this order: the backend is the process's, and a warm-up stays done.
        QTest::newRow("made at the ring") << false;
        QTest::newRow("made ahead") << true;
    }
    void ringtonePlaysAndStops()
    {
        QFETCH(bool, warmedUp);
        MediaBackend *backend = MediaModule::backend({QStringLiteral(BRIVANE_MEDIA_MODULE_DIR)});
        QVERIFY(backend);
        if (warmedUp) {
            backend->warmUp(QUrl(QStringLiteral("qrc:/sounds/ringtone.mp3")));
            // The ringtone's player is made and loaded on the sound thread: its stream is open,
            // paused.
            QTRY_VERIFY_WITH_TIMEOUT(m_pulse.streams(true) >= 1, 30000);
            QCOMPARE(m_pulse.playingStreams(), 0);
        }
        for (int ring = 0; ring < 3; ++ring) {
            auto ringtone = MediaModule::startRingtone(backend);
            QVERIFY(ringtone);
            // Playing from the start, as far as the caller can tell, while it starts.
            QVERIFY(ringtone->isPlaying());
            // The server plays it (the ring before may still be stopping there).
            QTRY_VERIFY_WITH_TIMEOUT(m_pulse.playingStreams() >= 1, 30000);
            QVERIFY(ringtone->isPlaying());
            ringtone->stop();
            QVERIFY(!ringtone->isPlaying());
        }
    }

    // The process ends with a ringtone playing: the sound thread stops it and ends with the
    // application object, without a crash, and the handle left after it does nothing.
    void ringingAtQuit()
    {
        MediaBackend *backend = MediaModule::backend({QStringLiteral(BRIVANE_MEDIA_MODULE_DIR)});
        QVERIFY(backend);
        playingAtQuit = MediaModule::startRingtone(backend);
        QVERIFY(playingAtQuit);
        QTRY_VERIFY_WITH_TIMEOUT(m_pulse.playingStreams() >= 1, 30000);
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_sound_player.moc"
