// The audio device pickers of the microphone test and the settings over the real engine, on a
// private sound server whose first device cannot record.
#include "private_pulse.h"

#include "calls/microphone_test.h"
#include "settings/settings_view.h"
#include "sip/engine_commands.h"
#include "sip/sip_engine.h"
#include "state/app_model.h"
#include "util/clock.h"
#include "view_test.h"

#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One sound server and one engine serve all rows, while each row builds its own model, settings
// file and screen. The names found in initTestCase are what the pickers are compared with.
class TestAudioPickersSip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ViewTest::useTestFont();
        QVERIFY(m_pulse.start());
        // The microphone is the null source; the null sink, listed first, only plays.
        QVERIFY(m_pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")}));
        QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("null")}));
        // The engine starts after the server's defaults are set, so that the default flags read
        // below reflect them.
        m_engine = std::make_unique<SipEngine>();
        QVERIFY(m_engine->core().startWithCAFile(QString()));
        const QList<BXAudioDevice> devices = m_engine->core().audioDevices();
        QVERIFY(!devices.isEmpty());
        // The test rests on this order: a microphone picker that fell back to the first device, or
        // to id 0, would land on one that cannot record.
        QCOMPARE(devices.first().id, 0);
        QVERIFY2(!devices.first().input, qPrintable(devices.first().name));
        for (const BXAudioDevice &device : devices) {
            if (device.defaultInput)
                m_input = device.name;
            if (device.defaultOutput)
                m_output = device.name;
        }
        // An empty combo box has an empty currentText, so an empty expected name would let the
        // later comparisons pass with nothing listed.
        QVERIFY(!m_input.isEmpty());
        QVERIFY(!m_output.isEmpty());
    }

    // Ends the engine while the sound server, still held by m_pulse, is there.
    void cleanupTestCase() { m_engine.reset(); }

    // With nothing chosen, each screen shows the devices the engine uses, whether the engine's
    // list came before the screen (at the engine's start) or while it is shown; nothing is
    // stored, and the engine keeps its devices.
    void firstVisitShowsTheEnginesDevices_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("listedBefore");
        QTest::newRow("microphone test, listed before") << false << true;
        QTest::newRow("microphone test, listed while shown") << false << false;
        QTest::newRow("settings, listed before") << true << true;
        QTest::newRow("settings, listed while shown") << true << false;
    }
    void firstVisitShowsTheEnginesDevices()
    {
        QFETCH(bool, settings);
        QFETCH(bool, listedBefore);
        // A new folder for each row means no device choice is carried over from the row before.
        QTemporaryDir dir;
        EngineCommands commands(m_engine->core());
        SystemClock clock;
        QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        AppServices services;
        services.sip = &commands;
        services.clock = &clock;
        services.defaults = &defaults;
        // Declared after the services it is given pointers to, so it is destroyed before them; the
        // screen, declared later still, goes before the model.
        AppModel model(services);
        model.wireSIP(*m_engine);
        // Waits for the inputs to reach the model, so the screen is built with the list already
        // there.
        if (listedBefore) {
            model.audioController().refreshDevices(false);
            QTRY_VERIFY(!model.audio().inputs().isEmpty());
        }

        std::unique_ptr<QWidget> screen;
        QComboBox *input = nullptr;
        QComboBox *output = nullptr;
        if (settings) {
            auto *view = new SettingsView(model, SettingsSeams{});
            input = view->findChild<QComboBox *>(QStringLiteral("inputPicker"));
            output = view->findChild<QComboBox *>(QStringLiteral("outputPicker"));
            screen.reset(view);
        } else {
            auto *view = new MicrophoneTest(model);
            input = view->microphonePicker();
            output = view->speakerPicker();
            screen.reset(view);
        }
        QVERIFY(input && output);
        screen->setPalette(ViewTest::lightPalette());
        screen->resize(720, 900);
        screen->show();
        // The microphone test gets no refresh from here: in its "listed while shown" row the list
        // has to arrive without the test asking, or the comparison below times out.
        if (!listedBefore && settings)
            model.audioController().refreshDevices(false);
        QTRY_COMPARE(input->currentText(), m_input);
        QTRY_COMPARE(output->currentText(), m_output);
        // A later rescan (a device plugged in) changes nothing of it.
        model.audioController().refreshDevices(true);
        // The picker holds exactly one entry for each input, with no extra entry for a default.
        QTRY_VERIFY(input->count() == model.audio().inputs().size());
        ViewTest::settle();
        QCOMPARE(input->currentText(), m_input);
        // Selecting an entry from code also emits currentIndexChanged, so showing the engine's
        // device must not be taken for a choice and stored.
        QVERIFY(!defaults.contains(QStringLiteral("audioInput")));
        QVERIFY(!defaults.contains(QStringLiteral("audioOutput")));
        // Asks the engine directly, as the picker's text alone would not show that its default
        // input had moved.
        for (const BXAudioDevice &device : m_engine->core().audioDevices()) {
            if (device.defaultInput)
                QCOMPARE(device.name, m_input);
        }
        // Reached only when the checks above pass, since a failed one returns. The first row saves
        // calls-audio_pickers-microphone_test-listed-before.png.
        ViewTest::save(screen.get(),
                       QStringLiteral("calls-audio_pickers-%1-%2")
                           .arg(settings ? "settings" : "microphone_test",
                                listedBefore ? "listed-before" : "listed-while-shown"));
    }

private:
    PrivatePulse m_pulse;
    std::unique_ptr<SipEngine> m_engine;
    QString m_input;
    QString m_output;
};

QTEST_MAIN(TestAudioPickersSip)
#include "tst_audio_pickers_sip.moc"
