#include "platform/media_module.h"

#include <QTest>

// The shipped ringtone plays (to a sound server, or to nothing when there is none) and stops.
class TestSoundPlayer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ringtonePlaysAndStops()
    {
        auto ringtone = MediaModule::startRingtone(
            MediaModule::backend({QStringLiteral(BRIVANE_MEDIA_MODULE_DIR)}));
        QVERIFY(ringtone);
        QTRY_VERIFY(ringtone->isPlaying());
        ringtone->stop();
        QVERIFY(!ringtone->isPlaying());
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_sound_player.moc"
