// The microphone test screen over the state object and a recording engine.
#include "app_harness.h"
#include "calls/dial_pad.h"
#include "calls/microphone_test.h"
#include "kit/theme.h"
#include "shell/main_window.h"
#include "shell/section_factory.h"
#include "view_test.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString t(const char *key)
{
    return AppHarness::text(key);
}

LiveCall activeCall()
{
    LiveCall call;
    call.id = "a";
    call.phase = CallPhase::Active;
    call.number = "5145550199";
    return call;
}

// The engine uses the built-in microphone and the headset by default.
const QList<BXAudioDevice> devices{
    {1, "Built-in Microphone", true, false, true, false},
    {2, "USB Headset", true, true, false, true},
    {3, "Speakers", false, true},
};

// The same devices with the engine's defaults moved to `input` and `output`, as after a device
// came or went: the state object follows them for sides the user never chose.
QList<BXAudioDevice> defaultsOn(int input, int output)
{
    QList<BXAudioDevice> moved = devices;
    for (BXAudioDevice &device : moved) {
        device.defaultInput = device.input && device.id == input;
        device.defaultOutput = device.output && device.id == output;
    }
    return moved;
}

struct Fixture {
    AppHarness h;
    std::unique_ptr<MicrophoneTest> screen;
    explicit Fixture(bool withDevices = true, bool dark = false)
    {
        if (withDevices) {
            h.sip.devices = devices;
            h.model.audioController().refreshDevices(false);
        }
        screen = std::make_unique<MicrophoneTest>(h.model);
        screen->setPalette(ViewTest::palette(dark));
        screen->resize(720, 640);
        screen->show();
        settle();
    }
    void listen()
    {
        QTest::mouseClick(screen->listenButton(), Qt::LeftButton);
        settle();
    }
    // Chooses a picker's row as the user does.
    static void choose(QComboBox *picker, int row)
    {
        picker->setCurrentIndex(row);
        Q_EMIT picker->activated(row);
    }
};

} // namespace

class TestMicrophoneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    // Which controls are enabled and which notices show, by microphone access, the engine's
    // answer, a live call and the device lists.
    void enableMatrix_data()
    {
        QTest::addColumn<QString>("access");
        QTest::addColumn<bool>("monitorStarts");
        QTest::addColumn<bool>("press");
        QTest::addColumn<bool>("liveCall");
        QTest::addColumn<bool>("withDevices");
        // Expected.
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("listenEnabled");
        QTest::addColumn<bool>("playEnabled");
        QTest::addColumn<bool>("denied");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("pickersEnabled");

        QTest::newRow("idle") << "granted" << true << false << false << true << false << true
                              << true << false << false << true;
        QTest::newRow("listening") << "granted" << true << true << false << true << true << true
                                   << false << false << false << true;
        QTest::newRow("asked and granted") << "ask-yes" << true << true << false << true << true
                                           << true << false << false << false << true;
        QTest::newRow("refused") << "denied" << true << true << false << true << false << true
                                 << true << true << false << true;
        QTest::newRow("asked and refused") << "ask-no" << true << true << false << true << false
                                           << true << true << true << false << true;
        QTest::newRow("engine refuses") << "granted" << false << true << false << true << false
                                        << true << true << false << true << true;
        QTest::newRow("live call") << "granted" << true << false << true << true << false << false
                                   << false << false << false << true;
        QTest::newRow("no devices") << "granted" << true << false << false << false << false << true
                                    << true << false << false << false;
        QTest::newRow("listening without devices")
            << "granted" << true << true << false << false << true << true << false << false
            << false << false;
    }
    void enableMatrix()
    {
        QFETCH(QString, access);
        QFETCH(bool, monitorStarts);
        QFETCH(bool, press);
        QFETCH(bool, liveCall);
        QFETCH(bool, withDevices);
        QFETCH(bool, listening);
        QFETCH(bool, listenEnabled);
        QFETCH(bool, playEnabled);
        QFETCH(bool, denied);
        QFETCH(bool, failed);
        QFETCH(bool, pickersEnabled);

        Fixture f(withDevices);
        if (access == "denied") {
            f.h.microphone.authorization = MicAuthorization::Denied;
        } else if (access.startsWith("ask")) {
            f.h.microphone.authorization = MicAuthorization::NotDetermined;
            f.h.microphone.answer = access == "ask-yes";
        }
        f.h.sip.monitorAnswer = monitorStarts;
        if (liveCall)
            seed(f.h.model).setCalls({activeCall()});
        if (press)
            f.listen();

        MicrophoneTest &s = *f.screen;
        QCOMPARE(s.tester().listening(), listening);
        QCOMPARE(s.listenButton()->text(), t(listening ? "micTest.stop" : "micTest.listen"));
        QCOMPARE(s.listenButton()->isEnabled(), listenEnabled);
        QCOMPARE(s.playButton()->isEnabled(), playEnabled);
        QCOMPARE(s.deniedNotice()->isVisible(), denied);
        QCOMPARE(s.failedNotice()->isVisible(), failed);
        QCOMPARE(s.duringCallNotice()->isVisible(), liveCall);
        QCOMPARE(s.microphonePicker()->isEnabled(), pickersEnabled);
        QCOMPARE(s.speakerPicker()->isEnabled(), pickersEnabled);
        QCOMPARE(f.h.sip.commands.contains("mic-monitor"), press && !denied);
        QCOMPARE(f.h.microphone.requests, access.startsWith("ask") && press ? 1 : 0);
    }

    // The pickers list the devices of the rescan made when the screen shows, and the chosen
    // ones are selected.
    void pickers()
    {
        Fixture f;
        QVERIFY(f.h.sip.commands.contains("list-devices rescan"));
        QComboBox *in = f.screen->microphonePicker();
        QComboBox *out = f.screen->speakerPicker();
        QCOMPARE(in->count(), 2);
        QCOMPARE(in->itemText(0), QString("Built-in Microphone"));
        QCOMPARE(in->itemText(1), QString("USB Headset"));
        QCOMPARE(out->count(), 2);
        QCOMPARE(out->itemText(1), QString("Speakers"));

        // The user's choice goes to the state object, which stores and applies it.
        f.h.sip.take();
        Fixture::choose(in, 1);
        Fixture::choose(out, 1);
        QCOMPARE(f.h.model.audio().inputID(), 2);
        QCOMPARE(f.h.model.audio().outputID(), 3);
        QCOMPARE(f.h.defaults.value("audioInputName").toString(), QString("USB Headset"));
        QCOMPARE(f.h.defaults.value("audioOutputName").toString(), QString("Speakers"));
        QVERIFY(f.h.sip.commands.contains("devices 2 3"));

        // A later showing during a live call lists without rescanning.
        seed(f.h.model).setCalls({activeCall()});
        f.screen->hide();
        f.h.sip.take();
        f.screen->show();
        QVERIFY(f.h.sip.commands.contains("list-devices"));
        QVERIFY(!f.h.sip.commands.contains("list-devices rescan"));
    }

    // On the first visit, with nothing chosen, the pickers show the devices the engine uses by
    // default, even when the first device listed cannot record; nothing is stored or sent.
    void firstVisitShowsTheEnginesDevices_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void firstVisitShowsTheEnginesDevices()
    {
        QFETCH(bool, dark);
        AppHarness h;
        QVERIFY(!h.defaults.contains("audioInput"));
        h.sip.devices = {{0, "HDMI Output", false, true},
                         {1, "Built-in Microphone", true, false, true, false},
                         {2, "Speakers", false, true, false, true}};
        MicrophoneTest screen(h.model);
        screen.setPalette(ViewTest::palette(dark));
        screen.resize(720, 640);
        screen.show();
        settle();
        QCOMPARE(screen.microphonePicker()->currentText(), QString("Built-in Microphone"));
        QCOMPARE(screen.speakerPicker()->currentText(), QString("Speakers"));
        QVERIFY(!h.defaults.contains("audioInput"));
        QVERIFY(!h.defaults.contains("audioOutput"));
        QVERIFY(h.sip.commands.filter(QRegularExpression("^devices ")).isEmpty());
        ViewTest::save(&screen, dark ? "calls-microphone_test-first-visit-dark"
                                     : "calls-microphone_test-first-visit");
    }

    // Refilling the pickers (each device change) chooses nothing: the state object's choice
    // stays, nothing is stored and no device command goes out.
    void refillChoosesNothing()
    {
        Fixture f;
        f.h.sip.devices = defaultsOn(2, 2);
        f.h.model.audioController().refreshDevices(false);
        QCOMPARE(f.h.model.audio().inputID(), 2);
        f.h.sip.take();

        // A device comes in front of the chosen one, and another leaves.
        seed(f.h.model).setInputs({{7, "Webcam"}, {2, "USB Headset"}, {1, "Built-in Microphone"}});
        seed(f.h.model).setOutputs({{2, "USB Headset"}});
        QCOMPARE(f.screen->microphonePicker()->currentText(), QString("USB Headset"));
        QCOMPARE(f.screen->speakerPicker()->currentText(), QString("USB Headset"));
        QCOMPARE(f.h.model.audio().inputID(), 2);
        QCOMPARE(f.h.model.audio().outputID(), 2);
        QVERIFY(!f.h.defaults.contains("audioInput"));
        QVERIFY(!f.h.defaults.contains("audioOutput"));
        QVERIFY(f.h.sip.commands.filter(QRegularExpression("^devices ")).isEmpty());

        // A rescan with the list changed does the same.
        f.h.sip.devices = {{5, "Dock", true, true}, {2, "USB Headset", true, true}};
        f.h.model.audioController().refreshDevices(true);
        QCOMPARE(f.screen->microphonePicker()->currentText(), QString("USB Headset"));
        QVERIFY(!f.h.defaults.contains("audioInput"));
        QVERIFY(f.h.sip.commands.filter(QRegularExpression("^devices ")).isEmpty());

        // A chosen device that is gone shows no selection, and still chooses nothing.
        seed(f.h.model).setInputs({{5, "Dock"}});
        QCOMPARE(f.screen->microphonePicker()->currentIndex(), -1);
        QCOMPARE(f.h.model.audio().inputID(), 2);
        QVERIFY(!f.h.defaults.contains("audioInput"));
    }

    // The engine's levels move the meter; at 0 a stub of 8 shows, at 1 the whole track.
    void level()
    {
        Fixture f;
        f.listen();
        QVERIFY(f.screen->tester().listening());
        MicLevelMeter *meter = f.screen->meter();
        QCOMPARE(meter->height(), MicLevelMeter::meterHeight);
        QCOMPARE(meter->fillRect().width(), double(MicLevelMeter::stubWidth));

        QVERIFY(f.h.sip.emitLevel(0.6f));
        QCOMPARE(f.screen->tester().level(), double(0.6f));
        QCOMPARE(meter->fillRect().width(), double(0.6f) * meter->width());
        settle();
        ViewTest::save(f.screen.get(), "calls-microphone_test-running");
        const QImage image = meter->grab().toImage();
        const int y = MicLevelMeter::meterHeight / 2;
        QCOMPARE(image.pixelColor(int(meter->width() * 0.3), y), CallSurface::answer());
        QVERIFY(image.pixelColor(int(meter->width() * 0.8), y) != CallSurface::answer());

        QVERIFY(f.h.sip.emitLevel(1.0f));
        QCOMPARE(meter->fillRect().width(), double(meter->width()));
        QVERIFY(f.h.sip.emitLevel(0.0f));
        QCOMPARE(meter->fillRect().width(), double(MicLevelMeter::stubWidth));

        // Stop: the engine drops the handler and the meter goes back to rest.
        QVERIFY(f.h.sip.emitLevel(0.4f));
        f.listen();
        QVERIFY(f.h.sip.commands.contains("stop-audio-test"));
        QVERIFY(!f.screen->tester().listening());
        QCOMPARE(f.screen->tester().level(), 0.0);
        QVERIFY(!f.h.sip.emitLevel(0.9f));
        QCOMPARE(f.screen->listenButton()->text(), t("micTest.listen"));
        QVERIFY(f.screen->playButton()->isEnabled());
    }

    // The test tone: each press starts it again; a refusal shows the failure until a tone
    // starts or the listen button is pressed.
    void tone()
    {
        Fixture f;
        ViewTest::save(f.screen.get(), "calls-microphone_test-idle");
        f.h.sip.take();
        QTest::mouseClick(f.screen->playButton(), Qt::LeftButton);
        QTest::mouseClick(f.screen->playButton(), Qt::LeftButton);
        QCOMPARE(f.h.sip.take(), QStringList({"test-tone", "test-tone"}));
        QVERIFY(!f.screen->failedNotice()->isVisible());

        f.h.sip.toneAnswer = false;
        QTest::mouseClick(f.screen->playButton(), Qt::LeftButton);
        QTRY_VERIFY(f.screen->failedNotice()->isVisible());
        QCOMPARE(f.screen->failedNotice()->text(), t("micTest.failed"));
        settle();
        ViewTest::save(f.screen.get(), "calls-microphone_test-failed");
        f.h.sip.toneAnswer = true;
        QTest::mouseClick(f.screen->playButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.screen->failedNotice()->isVisible());

        f.h.sip.toneAnswer = false;
        QTest::mouseClick(f.screen->playButton(), Qt::LeftButton);
        QTRY_VERIFY(f.screen->failedNotice()->isVisible());
        f.listen();
        QVERIFY(!f.screen->failedNotice()->isVisible());
        // While listening the tone is not offered.
        QVERIFY(!f.screen->playButton()->isEnabled());
    }

    // The engine answers later (its thread may be busy): meanwhile the screen offers the stop and
    // not the tone; a stop pressed before the answer stops the monitor once it has started, and
    // the late answer leaves the test stopped. A start that is answered shows the monitor.
    void theEnginesLateAnswer()
    {
        Fixture f;
        f.h.sip.holdAudioAnswers = true;
        f.h.sip.take();
        f.listen();
        QTRY_VERIFY(f.screen->starting());
        QVERIFY(!f.screen->tester().listening());
        QCOMPARE(f.screen->listenButton()->text(), t("micTest.stop"));
        QVERIFY(!f.screen->playButton()->isEnabled());
        ViewTest::save(f.screen.get(), "calls-microphone_test-starting");
        f.listen();
        QCOMPARE(f.h.sip.take(), QStringList({"mic-monitor", "stop-audio-test"}));
        QCOMPARE(f.h.sip.answerAudioTest(), 1);
        settle();
        QVERIFY(!f.screen->starting());
        QVERIFY(!f.screen->tester().listening());
        QVERIFY(!f.screen->failedNotice()->isVisible());
        QCOMPARE(f.screen->listenButton()->text(), t("micTest.listen"));
        QVERIFY(f.screen->playButton()->isEnabled());

        f.listen();
        QTRY_VERIFY(f.screen->starting());
        QCOMPARE(f.h.sip.answerAudioTest(), 1);
        QVERIFY(f.screen->tester().listening());
        QVERIFY(!f.screen->starting());
        QCOMPARE(f.screen->listenButton()->text(), t("micTest.stop"));
        QVERIFY(f.h.sip.emitLevel(0.5f));
        QCOMPARE(f.screen->tester().level(), 0.5);
    }

    // A change of either chosen device stops the test: the user's own choice also applies the
    // device; a change made by the state object only stops.
    void deviceChangeStops_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("user picks a microphone") << "user-input";
        QTest::newRow("user picks a speaker") << "user-output";
        QTest::newRow("state object moves the input") << "model-input";
        QTest::newRow("state object moves the output") << "model-output";
    }
    void deviceChangeStops()
    {
        QFETCH(QString, change);
        Fixture f;
        f.listen();
        QVERIFY(f.screen->tester().listening());
        f.h.sip.take();
        if (change == "user-input")
            Fixture::choose(f.screen->microphonePicker(), 1);
        else if (change == "user-output")
            Fixture::choose(f.screen->speakerPicker(), 1);
        else {
            f.h.sip.devices = change == "model-input" ? defaultsOn(2, 2) : defaultsOn(1, 3);
            f.h.model.audioController().refreshDevices(false);
        }

        QVERIFY(!f.screen->tester().listening());
        QCOMPARE(f.screen->listenButton()->text(), t("micTest.listen"));
        QVERIFY(!f.h.sip.emitLevel(0.5f));
        QStringList commands = f.h.sip.take();
        // The device list asked for before the state object moved.
        commands.removeAll("list-devices");
        QCOMPARE(commands.value(0), QString("stop-audio-test"));
        if (change.startsWith("user")) {
            QVERIFY(commands.filter(QRegularExpression("^devices ")).size() == 1);
            QVERIFY(f.h.defaults.contains(change == "user-input" ? "audioInput" : "audioOutput"));
        } else {
            QVERIFY(commands.filter(QRegularExpression("^devices ")).isEmpty());
            QVERIFY(!f.h.defaults.contains("audioInput"));
            QVERIFY(!f.h.defaults.contains("audioOutput"));
        }
        QCOMPARE(f.screen->microphonePicker()->currentData().toInt(), f.h.model.audio().inputID());
        QCOMPARE(f.screen->speakerPicker()->currentData().toInt(), f.h.model.audio().outputID());
    }

    // A call that begins while listening stops the test; both buttons wait for the call to end.
    void callStops()
    {
        Fixture f;
        f.listen();
        f.h.sip.take();
        seed(f.h.model).setCalls({activeCall()});
        QVERIFY(f.h.sip.commands.contains("stop-audio-test"));
        QVERIFY(!f.screen->tester().listening());
        QVERIFY(f.screen->duringCallNotice()->isVisible());
        QVERIFY(!f.screen->listenButton()->isEnabled());
        QVERIFY(!f.screen->playButton()->isEnabled());
        // The pickers stay usable during the call.
        QVERIFY(f.screen->microphonePicker()->isEnabled());
        settle();
        ViewTest::save(f.screen.get(), "calls-microphone_test-during-call");

        f.h.sip.take();
        seed(f.h.model).setCalls({});
        QVERIFY(f.h.sip.commands.isEmpty());
        QVERIFY(!f.screen->duringCallNotice()->isVisible());
        QVERIFY(f.screen->listenButton()->isEnabled());
        QVERIFY(f.screen->playButton()->isEnabled());
    }

    // Leaving the section destroys the screen: the monitor and any tone stop, and the next
    // screen starts idle. Hiding it stops the test too.
    void leavingStops()
    {
        Fixture f;
        f.listen();
        QVERIFY(f.h.sip.emitLevel(0.5f));
        f.screen->hide();
        QVERIFY(!f.screen->tester().listening());
        QVERIFY(!f.h.sip.emitLevel(0.5f));

        f.screen->show();
        f.listen();
        f.h.sip.take();
        f.screen.release()->deleteLater();
        settle();
        QVERIFY(f.h.sip.commands.contains("stop-audio-test"));
        QVERIFY(!f.h.sip.emitLevel(0.5f));

        // The next screen starts idle, and a tone alone is stopped as well.
        auto *second = new MicrophoneTest(f.h.model);
        second->show();
        QCOMPARE(second->tester().listening(), false);
        QCOMPARE(second->listenButton()->text(), t("micTest.listen"));
        QTest::mouseClick(second->playButton(), Qt::LeftButton);
        QCOMPARE(f.h.sip.take().last(), QString("test-tone"));
        second->deleteLater();
        settle();
        QVERIFY(f.h.sip.commands.contains("stop-audio-test"));
    }

    // The microphone section of the main window shows the test.
    void microphoneSection()
    {
        AppHarness h;
        std::unique_ptr<QWidget> screen(
            SectionFactory::standard().build(SidebarItem::Microphone, h.model));
        QVERIFY(qobject_cast<MicrophoneTest *>(screen.get()));
        QCOMPARE(screen->windowTitle(), t("micTest.title"));
        auto *test = static_cast<MicrophoneTest *>(screen.get());
        h.model.settings().setPreference(LanguagePreference::En);
        h.model.applyLanguage();
        QCOMPARE(screen->windowTitle(), QString("Microphone test"));
        QCOMPARE(test->listenButton()->text(), QString("Test microphone"));
        QCOMPARE(test->playButton()->text(), QString("Play test tone"));
    }

    // In the main window: the keypad section shows the pad, typing goes to it, and leaving the
    // microphone section while listening stops the test.
    void inMainWindow()
    {
        AppHarness h;
        h.sip.devices = devices;
        seed(h.model).setSignedIn(true);
        QTemporaryDir dir;
        QSettings frame(dir.filePath("frame.ini"), QSettings::IniFormat);
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        window.resize(1100, 860);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        h.model.session().setSection(SidebarItem::Keypad);
        settle();
        auto *pad = qobject_cast<DialPad *>(window.detail());
        QVERIFY(pad);
        QVERIFY(pad->hasFocus());
        QTest::keyClicks(pad, "5145550199");
        QCOMPARE(h.model.call().dial(), QString("5145550199"));
        settle();
        ViewTest::save(&window, "calls-dial_pad-main-window");

        h.model.session().setSection(SidebarItem::Microphone);
        settle();
        auto *test = qobject_cast<MicrophoneTest *>(window.detail());
        QVERIFY(test);
        QCOMPARE(window.detailTitle()->text(), t("micTest.title"));
        QTest::mouseClick(test->listenButton(), Qt::LeftButton);
        QVERIFY(h.sip.emitLevel(0.5f));
        settle();
        ViewTest::save(&window, "calls-microphone_test-main-window");
        // The hint keeps its secondary colour on the main window's detail background.
        QLabel *hint = nullptr;
        for (QLabel *label : test->findChildren<QLabel *>())
            if (label->text() == t("micTest.hint"))
                hint = label;
        QVERIFY(hint);
        QCOMPARE(hint->palette().color(hint->foregroundRole()),
                 Theme::secondaryLabel(window.palette()));
        h.sip.take();
        h.model.session().setSection(SidebarItem::Keypad);
        settle();
        QVERIFY(h.sip.commands.contains("stop-audio-test"));
        QVERIFY(!h.sip.emitLevel(0.5f));
        // The dial text survives the trip.
        QCOMPARE(qobject_cast<DialPad *>(window.detail())->display()->text(),
                 h.model.call().dialDisplay());
    }

    // The texts and the column's place in the top-leading corner, at most 640 wide.
    void layout()
    {
        Fixture f(true, true);
        QCOMPARE(f.screen->windowTitle(), t("micTest.title"));
        f.screen->resize(1100, 700);
        settle();
        QVERIFY(f.screen->meter()->width() <= 640 - 64);
        QCOMPARE(f.screen->meter()->mapTo(f.screen.get(), QPoint(0, 0)).x(), 32);
        QVERIFY(f.screen->listenButton()->y() > f.screen->meter()->y());
        f.listen();
        QVERIFY(f.h.sip.emitLevel(0.35f));
        settle();
        ViewTest::save(f.screen.get(), "calls-microphone_test-running-dark");
    }
};

QTEST_MAIN(TestMicrophoneTest)
#include "tst_microphone_test.moc"
