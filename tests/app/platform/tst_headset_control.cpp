/*
 * Drives HeadsetControl with made-up HID reports and a clock set by hand, then compares what it
 * calls, logs and writes back with expected lists. Most tests build a Rig, start its control and
 * emit the source's signals; button input enters through inputReport, and light changes come out
 * in source->writes as hex text. Rig's hook handler changes the control's call flags while a
 * report is being handled, so the outcome of a later report depends on the earlier ones. Attaching
 * a device logs a line and writes light reports, which is why several tests clear those lists
 * after start().
 */
#include "fake_clock.h"
#include "fake_hid_device_source.h"
#include "headset_descriptors.h"
#include "platform/headset_control.h"

#include <QTest>

namespace {

using FakeSource = FakeHidDeviceSource;

// The parsed result is dereferenced, so the descriptor passed in must be one that HidDescriptor
// accepts.
HidDeviceInfo device(const QString &path, const QByteArray &descriptor,
                     const QString &product = QStringLiteral("Desk Headset"))
{
    const auto parsed = HidDescriptor::parse(descriptor);
    Q_ASSERT(parsed);
    return {path, product, *parsed};
}

// Any name other than "numbered" selects the unnumbered descriptor; the tables call that one
// "array" because its buttons are reported as array slots.
QByteArray descriptorNamed(const QString &name)
{
    return name == QLatin1String("numbered") ? HeadsetDescriptors::numbered()
                                             : HeadsetDescriptors::unnumbered();
}

// A control over a fake source with a clock the test moves, standing in for the application:
// the hook switch answers a ringing call or ends the live one, as the application does.
struct Rig {
    // Members are initialised in the order they are declared, so source and clock must stay above
    // control, whose initialiser uses both.
    FakeSource *source = new FakeSource;
    FakeClock clock;
    HeadsetControl control{source, clock};
    QStringList lines;
    int hooks = 0;
    int mutes = 0;
    bool ringingCall = false;

    Rig()
    {
        // The handlers capture this, so a Rig has to stay at the address where it was built.
        control.log = [this](const QString &line) { lines.append(line); };
        control.onHook = [this] {
            ++hooks;
            if (ringingCall) {
                // Answering turns the ringing call into a live one, which a later hook event can
                // end. In the other branch the live call is cleared, and with no call at all the
                // event still counts in hooks but changes nothing.
                ringingCall = false;
                control.ringing = false;
                control.offHook = true;
            } else {
                control.offHook = false;
            }
        };
        control.onMute = [this] { ++mutes; };
    }
};

} // namespace

class TestHeadsetControl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsOnceMatchingTelephony()
    {
        Rig rig;
        rig.source->present = {
            device(QStringLiteral("/dev/hidraw3"), HeadsetDescriptors::numbered())};
        // Devices already present are not listed until start() is called.
        QVERIFY(rig.control.devices().isEmpty());
        rig.control.start();
        // The second call must have no effect: the source is started once, and the device is
        // listed and logged once.
        rig.control.start();
        QCOMPARE(rig.source->starts, 1);
        QCOMPARE(rig.source->page, 0x0B);
        QCOMPARE(rig.control.devices(), (QList<HeadsetDevice>{{QStringLiteral("/dev/hidraw3"),
                                                               QStringLiteral("Desk Headset")}}));
        QCOMPARE(rig.lines, QStringList{QStringLiteral("headset: Desk Headset connected")});
    }

    void openFailureIsLogged_data()
    {
        // The status is unsigned because 0xE00002C1 does not fit a signed 32-bit int. The log
        // shows it as eight lower-case hex digits padded with zeros, so 13 becomes 0x0000000d.
        QTest::addColumn<uint>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("permission") << 13u << QStringLiteral("headset: HID open failed 0x0000000d");
        QTest::newRow("high bit") << 0xE00002C1u
                                  << QStringLiteral("headset: HID open failed 0xe00002c1");
    }

    void openFailureIsLogged()
    {
        QFETCH(uint, status);
        QFETCH(QString, line);
        Rig rig;
        rig.source->status = status;
        rig.control.start();
        QCOMPARE(rig.lines, QStringList{line});
        // A headset that cannot be opened later is reported the same way.
        rig.lines.clear();
        Q_EMIT rig.source->openFailed(QStringLiteral("/dev/hidraw1"), 13);
        QCOMPARE(rig.lines, QStringList{QStringLiteral("headset: HID open failed 0x0000000d")});
    }

    void nothingHappensBeforeStart()
    {
        Rig rig;
        // The signal arrives while the control is not started, so the device is neither listed nor
        // logged.
        Q_EMIT rig.source->deviceAdded(
            device(QStringLiteral("/dev/hidraw0"), HeadsetDescriptors::numbered()));
        QVERIFY(rig.control.devices().isEmpty());
        QVERIFY(rig.lines.isEmpty());
    }

    // The hook switch and mute button, as report sequences with the time of each report.
    // Each step is "<milliseconds> <report in hex>", or "<milliseconds> live" when the
    // application shows a live call.
    void inputRule_data()
    {
        // In a report of the numbered descriptor the first byte is the report number. In 020100
        // the number is 02, and in the byte after it bit 0 is the hook switch and bit 1 the mute
        // button, so 020300 holds both down.
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QString>("call"); // "ringing", "live" or "none" before the first report
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("hooks");
        QTest::addColumn<int>("mutes");
        QTest::addColumn<QStringList>("lines");

        const QString hook1 = QStringLiteral("headset: hook switch 1");
        const QString hook0 = QStringLiteral("headset: hook switch 0");
        const QString mute1 = QStringLiteral("headset: mute 1");
        const QString mute0 = QStringLiteral("headset: mute 0");
        const QString numbered = QStringLiteral("numbered");
        const QString array = QStringLiteral("array");

        // The press answers and makes the call live. The release comes 300 ms later, within the
        // one second in which it is only logged, so hooks stays at 1.
        QTest::newRow("button pressed and released within 0.3 s answers once")
            << numbered << "ringing" << QStringList{"0 020100", "300 020000"} << 1 << 0
            << QStringList{hook1, hook0};
        // Here the release is past that second and the answered call is still live, so it fires
        // the hook again and hooks reaches 2.
        QTest::newRow("switch put back 20 s later ends the call")
            << numbered << "ringing" << QStringList{"0 020100", "20000 020000"} << 2 << 0
            << QStringList{hook1, hook0};
        // The limit itself still belongs to the quiet period: 1000 ms does nothing, and 1001 ms in
        // the next row ends the call.
        QTest::newRow("switch put back exactly 1.0 s later does nothing")
            << numbered << "ringing" << QStringList{"0 020100", "1000 020000"} << 1 << 0
            << QStringList{hook1, hook0};
        QTest::newRow("switch put back 1.001 s later ends the call")
            << numbered << "ringing" << QStringList{"0 020100", "1001 020000"} << 2 << 0
            << QStringList{hook1, hook0};
        // Only the time between the two reports counts, so a button held for 1.5 s is treated like
        // a handset put back.
        QTest::newRow("button held past a second after answering ends the call on release")
            << numbered << "ringing" << QStringList{"0 020100", "1500 020000"} << 2 << 0
            << QStringList{hook1, hook0};
        // The press is passed on although nothing rings, and leaves offHook false. The release is
        // late enough to count but finds no call to end.
        QTest::newRow("release without a live call does nothing")
            << numbered << "none" << QStringList{"0 020100", "60000 020000"} << 1 << 0
            << QStringList{hook1, hook0};
        QTest::newRow("press during a live call ends it, the release does nothing")
            << numbered << "live" << QStringList{"0 020100", "200 020000"} << 1 << 0
            << QStringList{hook1, hook0};
        // Only a change of state acts. The switch is already down at 100 and 5000 ms, so those
        // reports neither log nor call the handler.
        QTest::newRow("a repeated report does not answer again")
            << numbered << "ringing" << QStringList{"0 020100", "100 020100", "5000 020100"} << 1
            << 0 << QStringList{hook1};
        // A newly attached device is taken to be on hook, so a first report of 0 is no change,
        // even with a call live.
        QTest::newRow("a first report on hook does not end the call")
            << numbered << "live" << QStringList{"0 020000", "3000 020000"} << 0 << 0
            << QStringList{};
        // The release at 20 s ends the first call. By 40 s another call is live, but the switch
        // was already up, so the same report must not end that one.
        QTest::newRow("a repeated release does not end a later call")
            << numbered << "ringing"
            << QStringList{"0 020100", "20000 020000", "30000 live", "40000 020000"} << 2 << 0
            << QStringList{hook1, hook0};
        QTest::newRow("mute press acts, its release only logs")
            << numbered << "live" << QStringList{"0 020200", "150 020000"} << 0 << 1
            << QStringList{mute1, mute0};
        // The repeat at 50 ms is no change. The release at 100 ms lets the press at 150 ms count
        // again, which makes two mutes and no closing "mute 0" line.
        QTest::newRow("a repeated mute report does not toggle again")
            << numbered << "live"
            << QStringList{"0 020200", "50 020200", "100 020000", "150 020200"} << 0 << 2
            << QStringList{mute1, mute0, mute1};
        QTest::newRow("hook and mute in one report act in descriptor order")
            << numbered << "ringing" << QStringList{"0 020300"} << 1 << 1
            << QStringList{hook1, mute1};
        // These reports set bits of report 2 other than the hook and mute bits. They must not even
        // be logged.
        QTest::newRow("other telephony usages are ignored")
            << numbered << "ringing" << QStringList{"0 020C00", "10 020005", "20 020000"} << 0 << 0
            << QStringList{};
        QTest::newRow("other usage pages are ignored")
            << numbered << "ringing" << QStringList{"0 0101", "10 0102", "20 0100"} << 0 << 0
            << QStringList{};
        QTest::newRow("an unknown report number is ignored")
            << numbered << "ringing" << QStringList{"0 0901", "10 09FF"} << 0 << 0 << QStringList{};
        // A lone 02 has the report number but neither of the two data bytes that report 2 carries.
        QTest::newRow("a report cut short is ignored")
            << numbered << "ringing" << QStringList{"0 02", "10 0101"} << 0 << 0 << QStringList{};
        // In the array form a slot holds the index of a pressed button instead of a bit for each
        // button. As these rows read the byte, a slot is two bits wide, 1 names the hook switch, 2
        // the mute button and 0 nothing.
        QTest::newRow("array: hook press and release")
            << array << "ringing" << QStringList{"0 01", "200 00"} << 1 << 0
            << QStringList{hook1, hook0};
        // 09 is 1 in the first slot and 2 in the second: hook and mute together. Going back to 01
        // releases mute alone. The hook press had already ended the call, so its release after two
        // seconds finds nothing to end.
        QTest::newRow("array: hook held while mute is pressed")
            << array << "live" << QStringList{"0 01", "100 09", "200 01", "2000 00"} << 1 << 1
            << QStringList{hook1, mute1, mute0, hook0};
        // 05 puts 1 in both slots. Dropping to 01 empties one of them while the other still names
        // the hook, so there is no release until 00.
        QTest::newRow("array: the same usage in two slots counts once")
            << array << "ringing" << QStringList{"0 05", "100 01", "200 00"} << 1 << 0
            << QStringList{hook1, hook0};
        // 3 lies beyond the two buttons, so it is no press, and the 00 after it is no release.
        QTest::newRow("array: a value outside the range names nothing")
            << array << "ringing" << QStringList{"0 03", "100 00"} << 0 << 0 << QStringList{};
    }

    void inputRule()
    {
        QFETCH(QString, descriptor);
        QFETCH(QString, call);
        QFETCH(QStringList, steps);
        Rig rig;
        const QString path = QStringLiteral("/dev/hidraw0");
        rig.source->present = {device(path, descriptorNamed(descriptor))};
        rig.control.start();
        // Drops the "connected" line from start(), so that only lines caused by the steps are
        // compared.
        rig.lines.clear();
        rig.ringingCall = call == QLatin1String("ringing");
        rig.control.ringing = rig.ringingCall;
        rig.control.offHook = call == QLatin1String("live");

        // Step times are counted from this one moment, not from the step before, so "20000" means
        // 20 s after the start of the row.
        const QDateTime base = rig.clock.now();
        for (const QString &step : std::as_const(steps)) {
            const QStringList parts = step.split(u' ');
            rig.clock.set(base.addMSecs(parts[0].toInt()));
            if (parts[1] == QLatin1String("live")) { // the application took another call
                // Only the flag changes and no report is sent, so the control's memory of the
                // switch position is untouched.
                rig.control.offHook = true;
                continue;
            }
            Q_EMIT rig.source->inputReport(path, QByteArray::fromHex(parts[1].toLatin1()));
        }
        QTEST(rig.hooks, "hooks");
        QTEST(rig.mutes, "mutes");
        QTEST(rig.lines, "lines");
    }

    // Broken or hostile devices: each report acts at most once per usage, only usages inside
    // the telephony collection act, and a report shorter than the descriptor declares acts on
    // nothing. Steps are reports in hex, in order.
    void craftedDevices_data()
    {
        // The clock is never moved in these rows, so a hook release is always within its quiet
        // second, and no call is set up. One press therefore gives exactly one hook.
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("hooks");
        QTest::addColumn<int>("mutes");
        QTest::addColumn<QStringList>("lines");

        const QString hook1 = QStringLiteral("headset: hook switch 1");
        const QString hook0 = QStringLiteral("headset: hook switch 0");
        const QString mute1 = QStringLiteral("headset: mute 1");
        const QString mute0 = QStringLiteral("headset: mute 0");
        // Repeats the bytes and returns hex text, because the steps are decoded only when they are
        // sent. This also lets a row join pieces, as in 1535 zero bytes followed by "80".
        const auto repeated = [](const char *hex, int times) {
            return QString::fromLatin1(QByteArray::fromHex(hex).repeated(times).toHex());
        };

        // Two bits carry the same usage, and it counts as pressed while either is set. 01, 03 and
        // 02 in a row are therefore one long press, and only 00 releases it: two presses in all.
        QTest::newRow("a usage repeated over a report count acts once")
            << HeadsetDescriptors::repeatedMute() << QStringList{"03", "00", "01", "03", "02", "00"}
            << 0 << 2 << QStringList{mute1, mute0, mute1, mute0};
        // 1536 bytes of eight bits make the 12,288 switches. The report has no number in front, so
        // all its bytes are data.
        QTest::newRow("12,288 hook switches in one report act once")
            << HeadsetDescriptors::hookFlood()
            << QStringList{repeated("FF", 1536), repeated("FF", 1536), repeated("00", 1536)} << 1
            << 0 << QStringList{hook1, hook0};
        // The second report clears every switch but the top bit of the last byte. The hook must
        // stay down for that one, so the release is logged only after the third report.
        QTest::newRow("one of 12,288 hook switches held keeps the hook down")
            << HeadsetDescriptors::hookFlood()
            << QStringList{repeated("01", 1536), repeated("00", 1535) + "80", repeated("00", 1536)}
            << 1 << 0 << QStringList{hook1, hook0};
        // Each slot is a whole byte here, and 01 in all 255 of them is still a single press.
        QTest::newRow("255 array slots naming the hook switch act once")
            << HeadsetDescriptors::hookArrayFlood()
            << QStringList{repeated("01", 255), repeated("01", 255), repeated("00", 255)} << 1 << 0
            << QStringList{hook1, hook0};
        // Reports 2 and 3 carry the usages outside the collection and leave no trace. Report 1
        // then shows that the device's proper mute button still works.
        QTest::newRow("telephony usages outside the telephony collection do nothing")
            << HeadsetDescriptors::strayTelephonyUsages()
            << QStringList{"0201", "0200", "0301", "0300", "0101"} << 0 << 1 << QStringList{mute1};
        // 0201 and 0203 lack the last byte of report 2. They are dropped whole, although the hook
        // and mute bits did arrive; the full 020100 then acts as the first press.
        QTest::newRow("a report shorter than declared acts on nothing")
            << HeadsetDescriptors::numbered() << QStringList{"0201", "0203", "020100"} << 1 << 0
            << QStringList{hook1};
        // 254 bytes are one short of the declared 255, so even the slots that did arrive are not
        // read.
        QTest::newRow("a short array report acts on nothing")
            << HeadsetDescriptors::hookArrayFlood() << QStringList{repeated("01", 254), "00"} << 0
            << 0 << QStringList{};
        // Only the declared length matters: the first data byte is read as usual and the extra
        // ones are ignored.
        QTest::newRow("a longer report counts")
            << HeadsetDescriptors::repeatedMute() << QStringList{"01FFFF"} << 0 << 1
            << QStringList{mute1};
    }

    void craftedDevices()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QStringList, steps);
        Rig rig;
        const QString path = QStringLiteral("/dev/hidraw3");
        rig.source->present = {device(path, descriptor)};
        rig.control.start();
        rig.lines.clear();
        for (const QString &step : std::as_const(steps))
            Q_EMIT rig.source->inputReport(path, QByteArray::fromHex(step.toLatin1()));
        QTEST(rig.hooks, "hooks");
        QTEST(rig.mutes, "mutes");
        QTEST(rig.lines, "lines");
    }

    void eitherOfTwoHeadsetsAnswers()
    {
        Rig rig;
        rig.source->present = {
            device(QStringLiteral("/dev/hidraw0"), HeadsetDescriptors::numbered()),
            device(QStringLiteral("/dev/hidraw1"), HeadsetDescriptors::unnumbered())};
        rig.control.start();
        QCOMPARE(rig.control.devices().size(), 2);
        // The switch position is kept for each device. The press on the second headset leaves it
        // down, yet the press on the first is still a change of its own and fires the hook again.
        Q_EMIT rig.source->inputReport(QStringLiteral("/dev/hidraw1"), QByteArray::fromHex("01"));
        QCOMPARE(rig.hooks, 1);
        Q_EMIT rig.source->inputReport(QStringLiteral("/dev/hidraw0"),
                                       QByteArray::fromHex("020100"));
        QCOMPARE(rig.hooks, 2);
    }

    // Lights: each change sends the whole output report, keeping the lights set before.
    void lights_data()
    {
        // In the numbered output report the lights are bits of the byte after the report number:
        // 17 (off-hook) is 01, 18 (ring) is 02, 09 (mute) is 04 and 20 (hold) is 08.
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QStringList>("changes"); // "<usage in hex> <0|1>"
        QTest::addColumn<QStringList>("reports");

        // The byte grows 01, 03, 07 as lights come on, then drops to 06 and 04 as off-hook and
        // ring go out. The mute bit survives because each report is built from the remembered
        // state.
        QTest::newRow("numbered: lights add up")
            << "numbered" << QStringList{"17 1", "18 1", "09 1", "17 0", "18 0"}
            << QStringList{"02 01", "02 03", "02 07", "02 06", "02 04"};
        // An unchanged light is still written; the control does not filter out repeats.
        QTest::newRow("numbered: setting a light twice sends it twice")
            << "numbered" << QStringList{"18 1", "18 1"} << QStringList{"02 02", "02 02"};
        // Usages 19 and 4b have no bit in this descriptor, so those calls write nothing and leave
        // the remembered byte at zero for the ring light that follows.
        QTest::newRow("numbered: a light the device lacks sends nothing")
            << "numbered" << QStringList{"19 1", "4b 1", "18 1"} << QStringList{"02 02"};
        QTest::newRow("numbered: hold light is kept when the others change")
            << "numbered" << QStringList{"20 1", "09 1", "09 0"}
            << QStringList{"02 08", "02 0c", "02 08"};
        // Without report numbers a leading 00 is still written. Ring is bit 0 and mute bit 1 in
        // this layout, so the same usages give other bytes than on the numbered device, and a zero
        // byte fills up the report.
        QTest::newRow("unnumbered: report number 0 and the padding bytes")
            << "array" << QStringList{"18 1", "09 1", "18 0"}
            << QStringList{"00 01 00", "00 03 00", "00 02 00"};
        QTest::newRow("unnumbered: no off-hook light")
            << "array" << QStringList{"17 1", "17 0"} << QStringList{};
    }

    void lights()
    {
        QFETCH(QString, descriptor);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, reports);
        Rig rig;
        const QString path = QStringLiteral("/dev/hidraw5");
        rig.source->present = {device(path, descriptorNamed(descriptor))};
        rig.control.start();
        // Attaching has already written the initial lights; without this they would stand in front
        // of the expected reports.
        rig.source->writes.clear();
        const HeadsetDevice headset = rig.control.devices().value(0);
        for (const QString &change : std::as_const(changes)) {
            const QStringList parts = change.split(u' ');
            rig.control.setLED(parts[0].toInt(nullptr, 16), parts[1] == QLatin1String("1"),
                               headset);
        }
        QStringList sent;
        for (const auto &[to, report] : std::as_const(rig.source->writes)) {
            QCOMPARE(to, path);
            sent.append(QString::fromLatin1(report));
        }
        QCOMPARE(sent, reports);
    }

    void attachShowsTheCurrentState_data()
    {
        QTest::addColumn<bool>("ringing");
        QTest::addColumn<bool>("offHook");
        QTest::addColumn<bool>("muted");
        // Three reports are expected for each attach because every light is set by its own call,
        // and each report repeats the bits set so far.
        QTest::addColumn<QStringList>("reports"); // ring, then off-hook, then mute

        QTest::newRow("idle") << false << false << false << QStringList{"02 00", "02 00", "02 00"};
        QTest::newRow("ringing") << true << false << false
                                 << QStringList{"02 02", "02 02", "02 02"};
        // Nothing rings, so the first report is 00. Off-hook then adds 01, and mute adds 04 to
        // give 05.
        QTest::newRow("live and muted")
            << false << true << true << QStringList{"02 00", "02 01", "02 05"};
        // The mute light is shown only while a call is live, so being muted alone leaves all three
        // reports at zero.
        QTest::newRow("muted without a live call")
            << false << false << true << QStringList{"02 00", "02 00", "02 00"};
        QTest::newRow("ringing during a live call")
            << true << true << false << QStringList{"02 02", "02 03", "02 03"};
    }

    void attachShowsTheCurrentState()
    {
        Rig rig;
        rig.control.start();
        QFETCH(bool, ringing);
        QFETCH(bool, offHook);
        QFETCH(bool, muted);
        // The flags are set after start() and before the device appears, so the reports can only
        // come from the attach reading the current state.
        rig.control.ringing = ringing;
        rig.control.offHook = offHook;
        rig.control.muted = muted;
        Q_EMIT rig.source->deviceAdded(
            device(QStringLiteral("/dev/hidraw2"), HeadsetDescriptors::numbered()));
        QStringList sent;
        for (const auto &write : std::as_const(rig.source->writes))
            sent.append(QString::fromLatin1(write.second));
        QTEST(sent, "reports");
    }

    void attachAndDetach()
    {
        Rig rig;
        rig.control.start();
        const QString first = QStringLiteral("/dev/hidraw0");
        const QString second = QStringLiteral("/dev/hidraw1");
        Q_EMIT rig.source->deviceAdded(device(first, HeadsetDescriptors::numbered()));
        // The same path announced twice is one device: it is listed once, logged once and gets its
        // three light reports once.
        Q_EMIT rig.source->deviceAdded(device(first, HeadsetDescriptors::numbered()));
        QCOMPARE(rig.control.devices().size(), 1);
        QCOMPARE(rig.source->writes.size(), 3);
        // With an empty product name the log falls back to the word "headset", while the listed
        // device keeps the empty name.
        Q_EMIT rig.source->deviceAdded(device(second, HeadsetDescriptors::unnumbered(), QString()));
        QCOMPARE(rig.lines, (QStringList{QStringLiteral("headset: Desk Headset connected"),
                                         QStringLiteral("headset: headset connected")}));
        QCOMPARE(rig.control.devices(),
                 (QList<HeadsetDevice>{{first, QStringLiteral("Desk Headset")}, {second, {}}}));

        // Removal: nothing logged, no light touched, its reports and lights no longer count.
        rig.source->writes.clear();
        rig.lines.clear();
        // Kept from before the removal, as a caller might still hold it, to check that setting a
        // light through it does nothing.
        const HeadsetDevice removed = rig.control.devices().value(0);
        Q_EMIT rig.source->deviceRemoved(first);
        QCOMPARE(rig.control.devices(), (QList<HeadsetDevice>{{second, {}}}));
        Q_EMIT rig.source->inputReport(first, QByteArray::fromHex("020100"));
        rig.control.setLED(HeadsetControl::ringLED, true, removed);
        QCOMPARE(rig.hooks, 0);
        QVERIFY(rig.lines.isEmpty());
        QVERIFY(rig.source->writes.isEmpty());
        // Removing a path that was not attached must leave the others in place.
        Q_EMIT rig.source->deviceRemoved(QStringLiteral("/dev/hidraw9"));
        QCOMPARE(rig.control.devices().size(), 1);

        // Attached again: listed last, logged, lights set again, its input state starts over.
        rig.control.ringing = true;
        Q_EMIT rig.source->deviceAdded(device(first, HeadsetDescriptors::numbered()));
        QCOMPARE(rig.control.devices().value(1).path, first);
        QCOMPARE(rig.lines, QStringList{QStringLiteral("headset: Desk Headset connected")});
        QCOMPARE(rig.source->writes.size(), 3);
        QCOMPARE(rig.source->writes.first().second, QByteArray("02 02"));
        // The same report was ignored while the device was detached. It counts now as a first
        // press, because the earlier one left no state behind.
        Q_EMIT rig.source->inputReport(first, QByteArray::fromHex("020100"));
        QCOMPARE(rig.hooks, 1);
    }

    void lightsOfOneDeviceLeaveTheOtherAlone()
    {
        Rig rig;
        rig.source->present = {
            device(QStringLiteral("/dev/hidraw0"), HeadsetDescriptors::numbered()),
            device(QStringLiteral("/dev/hidraw1"), HeadsetDescriptors::numbered())};
        rig.control.start();
        rig.source->writes.clear();
        const auto devices = rig.control.devices();
        rig.control.setLED(HeadsetControl::offHookLED, true, devices[0]);
        rig.control.setLED(HeadsetControl::ringLED, true, devices[1]);
        rig.control.setLED(HeadsetControl::muteLED, true, devices[0]);
        using Write = std::pair<QString, QByteArray>;
        // The light state is kept for each device: the ring light on the second does not pick up
        // the first one's 01, and the first goes from 01 to 05 without the second one's 02.
        QCOMPARE(rig.source->writes, (QList<Write>{{QStringLiteral("/dev/hidraw0"), "02 01"},
                                                   {QStringLiteral("/dev/hidraw1"), "02 02"},
                                                   {QStringLiteral("/dev/hidraw0"), "02 05"}}));
    }

    void withoutFunctionsNothingFails()
    {
        // Built without Rig so that log, onHook and onMute stay unset. The steps below reach the
        // places that would call them: an open failure, an attach, and a press of both buttons
        // with its release.
        auto *source = new FakeSource;
        FakeClock clock;
        HeadsetControl control(source, clock);
        source->present = {device(QStringLiteral("/dev/hidraw0"), HeadsetDescriptors::numbered())};
        // A failing status does not hide devices the source still reports, so one is listed at the
        // end.
        source->status = 1;
        control.start();
        control.offHook = true;
        Q_EMIT source->inputReport(QStringLiteral("/dev/hidraw0"), QByteArray::fromHex("020300"));
        Q_EMIT source->inputReport(QStringLiteral("/dev/hidraw0"), QByteArray::fromHex("020000"));
        QCOMPARE(control.devices().size(), 1);
    }

    void nullSourceHasNoDevices()
    {
        FakeClock clock;
        HeadsetControl control(new NullHidDeviceSource, clock);
        QStringList lines;
        control.log = [&](const QString &line) { lines.append(line); };
        control.start();
        QVERIFY(control.devices().isEmpty());
        QVERIFY(lines.isEmpty());
        // The device given here was never attached. The call has nowhere to send its report and
        // must simply return.
        control.setLED(HeadsetControl::ringLED, true, {QStringLiteral("/dev/hidraw0"), {}});
    }
};

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(TestHeadsetControl)
#include "tst_headset_control.moc"
