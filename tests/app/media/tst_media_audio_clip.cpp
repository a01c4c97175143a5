/*
 * Writes small files to a temporary directory and loads each through the media module, to check
 * that a valid recording gives a clip that plays, pauses and reports its end, while unusable or
 * absent input gives a null clip. The load helper runs the loading coroutine to its end, so the
 * tests read as plain blocking code.
 */
#include "platform/media_module.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Half a second of silence as 16-bit mono PCM at 8000 Hz.
QByteArray silentWave()
{
    const quint32 samples = 4000;
    const quint32 dataBytes = samples * 2;
    QByteArray wave;
    const auto u32 = [&wave](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        wave.append(reinterpret_cast<const char *>(&le), 4);
    };
    const auto u16 = [&wave](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        wave.append(reinterpret_cast<const char *>(&le), 2);
    };
    wave.append("RIFF");
    // The size of all that follows this field: 36 header bytes plus 8000 bytes of samples, so 8036
    // in a file of 8044.
    u32(36 + dataBytes);
    wave.append("WAVEfmt ");
    u32(16);
    u16(1);        // PCM
    u16(1);        // mono
    u32(8000);     // sample rate
    u32(8000 * 2); // byte rate
    u16(2);        // block align
    u16(16);       // bits per sample
    wave.append("data");
    u32(dataBytes);
    wave.append(QByteArray(int(dataBytes), '\0'));
    return wave;
}

// The path is taken by value because the coroutine may suspend and needs its own copy. The result
// goes out through a reference, which stays valid because load() waits before its clip leaves
// scope.
QCoro::Task<> loadInto(MediaBackend *backend, QString path, std::unique_ptr<AudioClip> &out)
{
    out = co_await MediaModule::loadAudio(backend, path);
}

std::unique_ptr<AudioClip> load(const QString &path)
{
    // The program's own path: through the media module of this build.
    MediaBackend *backend = MediaModule::backend({QStringLiteral(BRIVANE_MEDIA_MODULE_DIR)});
    std::unique_ptr<AudioClip> clip;
    QCoro::waitFor(loadInto(backend, path, clip));
    return clip;
}

} // namespace

// Voicemail recordings load before they replace anything, and play and pause.
class TestMediaAudioClip : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString &name, const QByteArray &data)
    {
        QFile out(dir.filePath(name));
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(data);
        // Leaving the function closes and flushes the file, so the recording is complete on disk
        // before load() opens it.
        return out.fileName();
    }

private Q_SLOTS:
    void aRecordingLoadsPlaysAndPauses()
    {
        auto clip = load(file(QStringLiteral("vm-1"), silentWave()));
        QVERIFY(clip);
        QVERIFY(!clip->isPlaying());
        clip->play();
        // Playback may begin after play() returns, so this waits; a pause has to show at once.
        QTRY_VERIFY(clip->isPlaying());
        clip->pause();
        QVERIFY(!clip->isPlaying());
    }

    void aRecordingPlayedToItsEndSaysSo()
    {
        auto clip = load(file(QStringLiteral("vm-2"), silentWave()));
        QVERIFY(clip);
        int ends = 0;
        clip->setFinishedHandler([&ends] { ++ends; });
        clip->play();
        // The clip lasts 4000 / 8000 = 0.5 s, so ten seconds leaves room for a slow start.
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 10000);
        QVERIFY(!clip->isPlaying());
    }

    void whatCannotPlayGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not audio") << QByteArray("broken: this is no recording at all");
        QTest::newRow("empty") << QByteArray();
    }
    void whatCannotPlayGivesNothing()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!load(file(QStringLiteral("vm-bad"), data)));
    }

    void aMissingFileGivesNothing() { QVERIFY(!load(dir.filePath(QStringLiteral("missing")))); }
};

QTEST_MAIN(TestMediaAudioClip)
#include "tst_media_audio_clip.moc"
