// A voicemail played from the recents screen as the program plays it: a real window, a real
// recording served by the loopback service, decoded and played by the engine's own sound writer
// on a private sound server. Play opens a stream and the button turns to pause; pause closes it;
// played to its end, the stream is gone and the button offers to play again. Nothing of a media
// stack is loaded for it.
#include "directory/recents_view.h"

#include "directory_test.h"
#include "platform/call_sounds.h"
#include "private_pulse.h"
#include "sip/engine_commands.h"
#include "sip/sip_engine.h"

#include <QDialog>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <cmath>
#include <vector>

using namespace DirectoryTest;

namespace {

// `seconds` of a 440 Hz tone as a 16-bit WAV file at 8 kHz, as a voice mail service records.
QByteArray recording(double seconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vm.wav"));
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    std::vector<short> samples(std::size_t(seconds * info.samplerate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(12000 * std::sin(2 * M_PI * 440 * double(i) / info.samplerate));
    sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    QFile written(path);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

bool mapsMediaStack()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray mapped = maps.readAll();
    return mapped.contains("libQt6Multimedia") || mapped.contains("libgstreamer");
}

} // namespace

class TestVoicemailSound : public QObject
{
    Q_OBJECT

    PrivatePulse m_pulse;
    std::unique_ptr<SipEngine> m_engine;

private Q_SLOTS:
    void initTestCase()
    {
        ViewTest::useTestFont();
        QVERIFY(m_pulse.start());
        // Its sound writer and decoder need no running engine.
        m_engine = std::make_unique<SipEngine>();
    }

    void cleanupTestCase() { m_engine.reset(); }

    void playPauseAndPlayedToItsEnd_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void playPauseAndPlayedToItsEnd()
    {
        QFETCH(LanguagePreference, language);
        const QString code =
            language == LanguagePreference::Fr ? QStringLiteral("fr") : QStringLiteral("es");
        ServiceAppHarness h;
        EngineCommands engine(m_engine->core());
        h.app.audioLoader = [&engine](QString path) {
            return CallSounds::loadRecording(engine, std::move(path));
        };
        h.model.settings().setPreference(language);
        h.model.applyLanguage();
        seed(h.model).setSignedIn(true);
        seed(h.model).setVoicemailOn(true);
        h.model.notePath(QStringLiteral("wired"), false);
        const QByteArray audio = recording(1.5);
        QVERIFY(!audio.isEmpty());
        h.server.replace("GET", "/audio/9", ScriptedReply{200, audio, {}});
        Voicemail voicemail;
        voicemail.id = FlexID(QStringLiteral("9"));
        voicemail.listened = true;
        voicemail.date = QStringLiteral("2026-03-01T09:30:00Z");
        voicemail.caller = QStringLiteral("5145550199");
        voicemail.duration = 2;
        voicemail.audioURL = h.server.baseURL().toString() + QStringLiteral("/audio/9");
        seed(h.model).setVoicemails({voicemail});
        h.snapshot(QStringLiteral("voicemails"), QList<Voicemail>{voicemail});

        RecentsView view(h.model);
        show(&view);
        view.setShowsVoicemail(true);
        QListView *list = view.voicemailList();
        QTRY_VERIFY(list->isVisible() && list->model()->rowCount() == 1);
        auto *delegate = qobject_cast<VoicemailDelegate *>(list->itemDelegate());
        const QString play = h.model.localizer().text(QStringLiteral("recents.play"));
        const QString pause = h.model.localizer().text(QStringLiteral("recents.pause"));
        QCOMPARE(delegate->playText(view.voicemails()->at(0)), play);
        QVERIFY(m_pulse.watchStreams());

        // Play: downloaded, decoded, a stream plays it; the button pauses.
        clickZone(list, 0, VoicemailDelegate::Play);
        QTRY_COMPARE_WITH_TIMEOUT(h.model.voicemail().playingVoicemail(),
                                  std::optional<QString>(QStringLiteral("9")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_pulse.playingStreams(), 1, 30000);
        QCOMPARE(delegate->playText(view.voicemails()->at(0)), pause);
        ViewTest::save(&view, QStringLiteral("directory-voicemail-sound-playing-") + code);

        // Pause: the stream closes; the button plays again.
        clickZone(list, 0, VoicemailDelegate::Play);
        QTRY_COMPARE(h.model.voicemail().playingVoicemail(), std::optional<QString>());
        QTRY_COMPARE_WITH_TIMEOUT(m_pulse.streams(true), 0, 30000);
        QCOMPARE(delegate->playText(view.voicemails()->at(0)), play);
        ViewTest::save(&view, QStringLiteral("directory-voicemail-sound-paused-") + code);

        // Played again, from the start, to its end: the stream is gone and the button offers to
        // play it once more.
        clickZone(list, 0, VoicemailDelegate::Play);
        QTRY_COMPARE_WITH_TIMEOUT(h.model.voicemail().playingVoicemail(),
                                  std::optional<QString>(QStringLiteral("9")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(h.model.voicemail().playingVoicemail(), std::optional<QString>(),
                                  60000);
        QTRY_COMPARE_WITH_TIMEOUT(m_pulse.streams(true), 0, 30000);
        QCOMPARE(delegate->playText(view.voicemails()->at(0)), play);
        ViewTest::save(&view, QStringLiteral("directory-voicemail-sound-played-") + code);
        QCOMPARE(m_pulse.playbackStreamsOpened(), 2);
        QVERIFY(!mapsMediaStack());
    }
};

QTEST_MAIN(TestVoicemailSound)
#include "tst_voicemail_sound.moc"
