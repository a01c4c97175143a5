/*
 * Checks how headset button reports and audio device choices turn into model state, stored
 * settings and engine commands. Each slot builds its own harness, drives the call or audio
 * controller, then compares the commands that h.sip recorded. take() returns that record and
 * empties it, so a slot calls it just before the step under test to drop the commands of its
 * setup. Headset tests that need raw reports use Rig, where a report goes from the fake HID source
 * through the control to the call controller. Device tests fill h.sip.devices before refreshing,
 * because the model learns names and numbers from that list.
 */
#include "app_harness.h"
#include "fake_hid_device_source.h"
#include "headset_descriptors.h"
#include "platform/headset_control.h"

#include <QTest>

#include <qcoro/qcorotask.h>

// The headset's buttons and the choice of audio devices, kept by number and by name.
class TestAppModelAudio : public QObject
{
    Q_OBJECT

    static BXAudioDevice device(int id, const char *name, bool input, bool output)
    {
        return BXAudioDevice{id, QString::fromUtf8(name), input, output};
    }

    // Lists a talking call without any invitation: an Active report for an identifier not seen
    // before is enough to create it. The calls made this way share the number 1001, so tests tell
    // them apart by identifier.
    static void active(AppHarness &h, const char *id)
    {
        h.model.callController().updateCall(QString::fromLatin1(id), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
    }

    // Keeps the commands that begin with the prefix, in their original order. The match is at the
    // start and case-sensitive: "devices" keeps "devices -1 7" but drops "list-devices rescan".
    static QStringList only(const QStringList &commands, const char *prefix)
    {
        QStringList kept;
        for (const QString &command : commands) {
            if (command.startsWith(QLatin1String(prefix)))
                kept << command;
        }
        return kept;
    }

    // A headset on a fake HID source, wired to the state object as the application wires it.
    struct Rig {
        FakeHidDeviceSource *source = new FakeHidDeviceSource; // Owned by the control.
        // Separate from the harness's own clock. Advancing it moves the time the control sees, and
        // so the length of a hook press, without running the model's timers.
        FakeClock headsetClock;
        // Members are built in the order they are declared and destroyed in reverse. The control
        // needs the source and the clock, and the harness needs the control's address, so moving
        // any of these lines would hand out something not yet built.
        HeadsetControl control{source, headsetClock};
        AppHarness h{&control};
        // Used both to list the device and to send its reports; the two must agree for a report to
        // belong to the headset.
        const QString path = QStringLiteral("/dev/hidraw3");
        Rig()
        {
            // The result is dereferenced on the next line without a check, so the fixture has to
            // be a descriptor that parses.
            const auto descriptor = HidDescriptor::parse(HeadsetDescriptors::numbered());
            source->present.append({path, QStringLiteral("Headset"), *descriptor});
            // Comes last, so that the headset is already present when the model is connected to
            // the control.
            h.model.audioController().wireHeadset();
        }
        // Report 2 (two bytes): bit 0 the hook switch, bit 1 phone mute.
        void report(const char *hex)
        {
            // The text is decoded to three bytes, the first being the report number. "020100" is
            // report 2 with the hook bit set, "020200" is report 2 with the mute bit set, and
            // "020000" releases both.
            Q_EMIT source->inputReport(path, QByteArray::fromHex(hex));
            // No event loop runs between the lines of a test, so queued events are delivered by
            // hand. Answering, for one, runs as a queued task, and without this the comparisons
            // after report() would come too early.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents();
        }
    };

private Q_SLOTS:
    void choiceIsReadAtConstruction()
    {
        AppHarness h;
        QCOMPARE(h.model.audio().inputID(), 0);
        QCOMPARE(h.model.audio().outputID(), 0);
        h.defaults.setValue(QStringLiteral("audioInput"), 3);
        h.defaults.setValue(QStringLiteral("audioOutput"), 5);
        // The harness built its model while the defaults were empty, so that one stays at 0. A
        // second model on the same fakes is needed to see the values 3 and 5, which must be
        // written before it is constructed.
        AppServices services;
        services.sip = &h.sip;
        services.clock = &h.clock;
        services.defaults = &h.defaults;
        AppModel model(services);
        QCOMPARE(model.audio().inputID(), 3);
        QCOMPARE(model.audio().outputID(), 5);
    }

    // The hook switch answers the first ringing call, holding the talking one first.
    void hookAnswersTheRingingCall()
    {
        Rig rig;
        AppHarness &h = rig.h;
        active(h, "a");
        h.model.callController().incoming(QStringLiteral("c"), QStringLiteral("1002"), QString(),
                                          false);
        h.sip.take();
        rig.report("020100");
        // Only the hold commands are compared, since the answer and the rewiring are recorded as
        // well. "a" is put on hold because it was talking when "c" was picked up.
        QCOMPARE(only(h.sip.take(), "held"), QStringList{QStringLiteral("held true a")});
        // Calls are listed in the order they arrived, so index 1 is "c" and index 0 is "a".
        QCOMPARE(h.model.call().calls()[1].phase, CallPhase::Connecting);
        QVERIFY(h.model.call().calls()[0].held);
    }

    // With two calls ringing, the hook takes the one that came first: "c" is answered and "d" is
    // left alone.
    void hookAnswersEvenTheSecondInvitation()
    {
        AppHarness h;
        h.model.callController().incoming(QStringLiteral("c"), QStringLiteral("1002"), QString(),
                                          false);
        h.model.callController().incoming(QStringLiteral("d"), QStringLiteral("1003"), QString(),
                                          false);
        h.sip.take();
        h.model.callController().headsetHook();
        QVERIFY(h.sip.commands.isEmpty()); // answering runs as a task of its own
        QCoreApplication::sendPostedEvents();
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("answer c")});
    }

    void hookHangsUpThePrimaryCall()
    {
        AppHarness h;
        active(h, "a");
        active(h, "b");
        QList<LiveCall> calls = h.model.call().calls();
        // Held is written straight into the list, so no hold command is sent. It makes "b" the
        // only talking call and therefore the one the hook ends.
        calls[0].held = true;
        seed(h.model).setCalls(calls);
        h.sip.take();
        h.model.callController().headsetHook();
        const QStringList commands = h.sip.take();
        // Only the first two commands matter here: the talking call is hung up before the held one
        // is resumed. Whatever is recorded after them is not compared.
        QCOMPARE(commands.mid(0, 2), (QStringList{QStringLiteral("hangup b 603 Decline"),
                                                  QStringLiteral("held false a")}));
        // A lone held call is hung up next.
        calls = h.model.call().calls();
        // The resumed "a" is still at index 0. Marking it held again leaves no talking call, and
        // the hook then has to fall back on the held one.
        calls[0].held = true;
        seed(h.model).setCalls(calls);
        h.sip.take();
        h.model.callController().headsetHook();
        QCOMPARE(h.sip.take().first(), QStringLiteral("hangup a 603 Decline"));
        // An ended call can stay listed for a while, so the test asks for live calls rather than
        // for an empty list.
        QVERIFY(!h.model.call().hasLiveCall());
    }

    void buttonsWithoutCallDoNothing()
    {
        Rig rig;
        AppHarness &h = rig.h;
        rig.report("020100");
        // This report sets the mute bit and clears the hook bit at once, so the release of the
        // hook without a call is covered too.
        rig.report("020200");
        QVERIFY(h.sip.commands.isEmpty());
        QVERIFY(!h.model.call().muted());
    }

    // The mute button flips mute for all calls and rewires; the lights follow.
    void muteButtonTogglesMuteDuringACall()
    {
        Rig rig;
        AppHarness &h = rig.h;
        active(h, "a");
        h.sip.take();
        rig.report("020200");
        QVERIFY(h.model.call().muted());
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral(
                                   "wire muted=true active=[a] held=[] conference=false")});
        // The fake source keeps a write as spaced hex text, so this compares five characters, not
        // two bytes. Only the latest write is looked at.
        QCOMPARE(rig.source->writes.last().second, QByteArray("02 05"));
        // Lets the button go before the second press. The release must not toggle by itself: if it
        // did, press, release and press would flip mute three times and leave it on.
        rig.report("020000");
        rig.report("020200");
        QVERIFY(!h.model.call().muted());
    }

    // Putting the handset back after a press more than 1 s before ends the call.
    void hookReleaseEndsTheCall()
    {
        Rig rig;
        AppHarness &h = rig.h;
        h.model.callController().incoming(QStringLiteral("c"), QStringLiteral("1002"), QString(),
                                          false);
        // The press both answers the call and starts the time that the later release is measured
        // against.
        rig.report("020100");
        QCOMPARE(h.model.call().calls()[0].phase, CallPhase::Connecting);
        h.model.callController().updateCall(QStringLiteral("c"), CallPhase::Active, 200, QString());
        h.sip.take();
        // Moves the control's clock, not the harness's, because the control times the press. 1.5 s
        // is past the 1 s limit, so the release counts as hanging up.
        rig.headsetClock.advance(1.5);
        rig.report("020000");
        QCOMPARE(h.sip.take().first(), QStringLiteral("hangup c 603 Decline"));
    }

    void refreshListsDevicesWithoutCommandWhenNothingChosen()
    {
        AppHarness h;
        h.sip.devices = {device(0, "Built-in", true, true), device(1, "USB Mic", true, false),
                         device(2, "HDMI", false, true)};
        // True asks the engine to look for devices again, false only reads its list. With no
        // choice stored on either side, no "devices" command follows the listing.
        h.model.audioController().refreshDevices(true);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("list-devices rescan")});
        // A device that both records and plays, like number 0, appears in both lists; the others
        // appear on one side only.
        QCOMPARE(h.model.audio().inputs(),
                 (QList<AudioDeviceEntry>{{0, QStringLiteral("Built-in")},
                                          {1, QStringLiteral("USB Mic")}}));
        QCOMPARE(h.model.audio().outputs(),
                 (QList<AudioDeviceEntry>{{0, QStringLiteral("Built-in")},
                                          {2, QStringLiteral("HDMI")}}));
    }

    // Until the user chooses, the pickers show the devices the engine uses by default, without
    // storing them or sending a choice; a side that was chosen keeps its choice.
    void enginesDefaultsShownUntilChosen_data()
    {
        QTest::addColumn<QString>("storedInput");
        QTest::addColumn<QString>("storedOutput");
        QTest::addColumn<int>("inputID");
        QTest::addColumn<int>("outputID");
        // The numbers are the expected result and, for a chosen side, also the stored choice. With
        // nothing chosen they are the engine's defaults, 3 for input and 2 for output.
        QTest::newRow("nothing chosen") << QString() << QString() << 3 << 2;
        QTest::newRow("input chosen") << QStringLiteral("USB Mic") << QString() << 1 << 2;
        QTest::newRow("output chosen") << QString() << QStringLiteral("Built-in") << 3 << 0;
        QTest::newRow("both chosen")
            << QStringLiteral("USB Mic") << QStringLiteral("Built-in") << 1 << 0;
    }

    void enginesDefaultsShownUntilChosen()
    {
        QFETCH(QString, storedInput);
        QFETCH(QString, storedOutput);
        QFETCH(int, inputID);
        QFETCH(int, outputID);
        AppHarness h;
        // Device 0 is listed first, but the engine records from device 3 and plays on 2.
        BXAudioDevice webcam = device(3, "Webcam", true, false);
        webcam.defaultInput = true;
        BXAudioDevice hdmi = device(2, "HDMI", false, true);
        hdmi.defaultOutput = true;
        h.sip.devices = {device(0, "Built-in", true, true), device(1, "USB Mic", true, false), hdmi,
                         webcam};
        // The key is written only for a side with a stored name. The later contains() checks can
        // then tell a stored choice from a default that is merely shown.
        if (!storedInput.isEmpty()) {
            h.defaults.setValue(QStringLiteral("audioInput"), inputID);
            h.defaults.setValue(QStringLiteral("audioInputName"), storedInput);
        }
        if (!storedOutput.isEmpty()) {
            h.defaults.setValue(QStringLiteral("audioOutput"), outputID);
            h.defaults.setValue(QStringLiteral("audioOutputName"), storedOutput);
        }
        h.sip.take();
        h.model.audioController().refreshDevices(true);
        QCOMPARE(h.model.audio().inputID(), inputID);
        QCOMPARE(h.model.audio().outputID(), outputID);
        // A refresh must not turn a shown default into a choice: the key exists afterwards only if
        // the test itself wrote it.
        QCOMPARE(h.defaults.contains(QStringLiteral("audioInput")), !storedInput.isEmpty());
        QCOMPARE(h.defaults.contains(QStringLiteral("audioOutput")), !storedOutput.isEmpty());
        // A side never chosen is still sent as "leave as it is".
        const QStringList sent = only(h.sip.take(), "devices");
        // The row "input chosen" expects "devices 1 -1" and the row "both chosen" expects "devices
        // 1 0". With nothing chosen there must be no such command at all.
        if (storedInput.isEmpty() && storedOutput.isEmpty())
            QVERIFY(sent.isEmpty());
        else
            QCOMPARE(sent, QStringList{QStringLiteral("devices %1 %2")
                                           .arg(storedInput.isEmpty() ? -1 : inputID)
                                           .arg(storedOutput.isEmpty() ? -1 : outputID)});
    }

    // A ringing call is enough: a rescan is requested, yet the command goes out without "rescan",
    // so the engine's devices are not searched again while a call is up.
    void rescanDuringACallOnlyReadsTheList()
    {
        AppHarness h;
        h.model.callController().incoming(QStringLiteral("c"), QStringLiteral("1002"), QString(),
                                          false);
        h.sip.take();
        h.model.audioController().refreshDevices(true);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("list-devices")});
    }

    // A stored name finds its device again under a new number; the other side, never chosen,
    // is left as the engine has it.
    void storedNameFollowsANewNumber()
    {
        AppHarness h;
        // Number 2 is stored but no longer listed. The name, compared whole with its comma, is
        // found at number 7, which replaces 2 in the model and in the command.
        h.defaults.setValue(QStringLiteral("audioOutput"), 2);
        h.defaults.setValue(QStringLiteral("audioOutputName"),
                            QStringLiteral("Dock, Analog Stereo"));
        h.sip.devices = {device(0, "Built-in", true, true),
                         device(7, "Dock, Analog Stereo", false, true)};
        h.model.audioController().refreshDevices(false);
        QCOMPARE(h.model.audio().outputID(), 7);
        QCOMPARE(h.sip.take(),
                 (QStringList{QStringLiteral("list-devices"), QStringLiteral("devices -1 7")}));
    }

    void missingDeviceKeepsItsOldNumber()
    {
        AppHarness h;
        // Number 4 must be listed when it is chosen. The refresh then brings a list without it,
        // and the choice stays 4 and is sent again rather than falling back to device 0.
        seed(h.model).setInputs({{4, QStringLiteral("Headset Mic")}});
        h.model.audioController().chooseInput(4);
        h.sip.devices = {device(0, "Built-in", true, true)};
        h.sip.take();
        h.model.audioController().refreshDevices(false);
        QCOMPARE(h.model.audio().inputID(), 4);
        QCOMPARE(h.sip.take(),
                 (QStringList{QStringLiteral("list-devices"), QStringLiteral("devices 4 -1")}));
    }

    // Choosing only a microphone never moves the speaker.
    void choosingAnInputKeepsTheSpeaker()
    {
        AppHarness h;
        h.sip.devices = {device(0, "Built-in", true, true), device(1, "USB Mic", true, false)};
        h.model.audioController().refreshDevices(false);
        // With a call talking, a new choice is followed by a rewire, so the command list below
        // holds two entries instead of one.
        active(h, "a");
        h.sip.take();
        h.model.audioController().chooseInput(1);
        QCOMPARE(h.model.audio().inputID(), 1);
        QCOMPARE(h.defaults.value(QStringLiteral("audioInput")).toInt(), 1);
        QCOMPARE(h.defaults.value(QStringLiteral("audioInputName")).toString(),
                 QStringLiteral("USB Mic"));
        QVERIFY(!h.defaults.contains(QStringLiteral("audioOutput")));
        QCOMPARE(h.sip.take(), (QStringList{QStringLiteral("devices 1 -1"),
                                            QStringLiteral("wire muted=false active=[a] held=[] "
                                                           "conference=false")}));
        // The earlier microphone choice is sent along with the new speaker: "devices 1 0", not
        // "devices -1 0".
        h.model.audioController().chooseOutput(0);
        QCOMPARE(h.sip.take().first(), QStringLiteral("devices 1 0"));
        QCOMPARE(h.defaults.value(QStringLiteral("audioOutputName")).toString(),
                 QStringLiteral("Built-in"));
    }

    // A number that is not listed has no name to store. The number 9 is taken as given and the old
    // name stays, so number and name then refer to different devices.
    void choosingAnUnlistedNumberKeepsTheStoredName()
    {
        AppHarness h;
        h.defaults.setValue(QStringLiteral("audioInputName"), QStringLiteral("USB Mic"));
        seed(h.model).setInputs({{1, QStringLiteral("USB Mic")}});
        h.model.audioController().chooseInput(9);
        QCOMPARE(h.model.audio().inputID(), 9);
        QCOMPARE(h.defaults.value(QStringLiteral("audioInput")).toInt(), 9);
        QCOMPARE(h.defaults.value(QStringLiteral("audioInputName")).toString(),
                 QStringLiteral("USB Mic"));
        QCOMPARE(h.sip.take().first(), QStringLiteral("devices 9 -1"));
    }

    // Device changes in a burst lead to one rescan, 0.8 s after the last; the choice made by
    // name survives the new numbering.
    void choiceIsKeptAcrossADeviceListChange()
    {
        AppHarness h;
        h.sip.devices = {device(0, "Built-in", true, true), device(1, "USB Headset", true, true)};
        h.model.audioController().refreshDevices(false);
        h.model.audioController().chooseInput(1);
        h.model.audioController().chooseOutput(1);
        h.sip.take();

        // The headset is unplugged and plugged in again: it comes back under a new number.
        h.sip.devices = {device(0, "Built-in", true, true), device(2, "HDMI", false, true),
                         device(3, "USB Headset", true, true)};
        // The changes come at 0, 0.3 and 0.6 s and the loop ends at 0.9 s. The first change is
        // then more than 0.8 s old, so the empty record shows that each change starts the wait
        // again.
        for (int i = 0; i < 3; ++i) {
            h.model.audioController().audioDevicesChanged();
            h.clock.advance(0.3);
        }
        QVERIFY(h.sip.commands.isEmpty());
        // This reaches 1.35 s, 0.75 s after the last change and still too early. The next step
        // reaches 1.45 s, past the due time of 1.4 s.
        h.clock.advance(0.45);
        QVERIFY(h.sip.commands.isEmpty());
        h.clock.advance(0.1);
        QCOMPARE(h.sip.take(), (QStringList{QStringLiteral("list-devices rescan"),
                                            QStringLiteral("devices 3 3")}));
        QCOMPARE(h.model.audio().inputID(), 3);
        QCOMPARE(h.model.audio().outputID(), 3);
        // Leaves time for the waits of the first two changes to run out, had they not been
        // replaced: no second rescan may follow.
        h.clock.advance(5);
        QVERIFY(h.sip.commands.isEmpty());
    }
};

// Provides main() with a QCoreApplication, which the queued events need, and without a GUI. The
// moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAppModelAudio)
#include "tst_app_model_audio.moc"
