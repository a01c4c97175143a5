#include "platform/media_module.h"

#include <QTest>

// The shipped ringtone plays (to a sound server, or to nothing when there is none) and stops, each
// time it rings: with a player made at the ring, or with the one the backend made and loaded
// ahead after its warm-up, kept loaded between rings.
class TestSoundPlayer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
            // The ringtone's player is made, then loaded, in later turns.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents();
        }
        for (int ring = 0; ring < 3; ++ring) {
            auto ringtone = MediaModule::startRingtone(backend);
            QVERIFY(ringtone);
            // Its player is made (or taken) in the next turn.
            QCoreApplication::sendPostedEvents();
            QTRY_VERIFY(ringtone->isPlaying());
            ringtone->stop();
            QVERIFY(!ringtone->isPlaying());
            QCoreApplication::sendPostedEvents();
        }
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_sound_player.moc"
