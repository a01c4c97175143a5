/*
 * Connects a real HeadsetControl to a fake HID source and reads the light reports it writes. Tests
 * seed calls or the mute flag into the state object, which passes them to the control; a report
 * goes out when the lights change.
 */
#include "app_harness.h"
#include "fake_hid_device_source.h"
#include "headset_descriptors.h"
#include "platform/headset_control.h"

#include <QTest>

// The headset's ring, off-hook and mute lights follow the calls and the mute state.
class TestAppModelHeadset : public QObject
{
    Q_OBJECT

    struct Rig {
        FakeHidDeviceSource *source = new FakeHidDeviceSource; // Owned by the control.
        FakeClock headsetClock;
        // Members are built in the order declared, and that order matters: the control needs the
        // source and the clock, and the harness needs the control. Destruction runs backwards, so
        // the harness goes first.
        HeadsetControl control{source, headsetClock};
        AppHarness h{&control};
        Rig()
        {
            const auto descriptor = HidDescriptor::parse(HeadsetDescriptors::numbered());
            source->present.append(
                {QStringLiteral("/dev/hidraw3"), QStringLiteral("Headset"), *descriptor});
            control.start();
            // Drops what starting the control wrote, so tests see only reports caused by their own
            // changes.
            source->writes.clear();
        }
        // The light report last written: off-hook 0x01, ring 0x02, mute 0x04.
        QByteArray lights() const
        {
            return source->writes.isEmpty() ? QByteArray() : source->writes.last().second;
        }
    };

    static LiveCall call(const char *id, const char *phase)
    {
        LiveCall c;
        c.id = QString::fromLatin1(id);
        c.phase = CallPhases::fromRawValue(QString::fromLatin1(phase)).value();
        return c;
    }

private Q_SLOTS:
    void lightsFollowCallsAndMute()
    {
        Rig rig;
        seed(rig.h.model).setMuted(true);
        QCOMPARE(rig.source->writes.size(), 3);
        QCOMPARE(rig.lights(), QByteArray("02 00")); // muted, but no call: mute light off
        seed(rig.h.model).setCalls({call("a", "active")});
        // Off-hook 0x01 plus mute 0x04 gives 05; the incoming call below adds ring 0x02, giving
        // 07.
        QCOMPARE(rig.lights(), QByteArray("02 05"));
        seed(rig.h.model).setCalls({call("a", "active"), call("b", "incoming")});
        QCOMPARE(rig.lights(), QByteArray("02 07"));
        seed(rig.h.model).setMuted(false);
        QCOMPARE(rig.lights(), QByteArray("02 03"));
        seed(rig.h.model).setCalls({call("a", "ended")});
        QCOMPARE(rig.lights(), QByteArray("02 00"));
    }

    void unchangedLightsAreLeftAlone()
    {
        Rig rig;
        seed(rig.h.model).setCalls({call("a", "active")});
        const auto written = rig.source->writes.size();
        // Outgoing calls, dialling or ringing at the far end, count as off-hook and do not light
        // the ring, so the report stays the same.
        seed(rig.h.model).setCalls({call("a", "active"), call("b", "calling")});
        seed(rig.h.model).setCalls({call("b", "ringing")});
        QCOMPARE(rig.source->writes.size(), written);
    }

    void sameListStillSyncs()
    {
        Rig rig;
        seed(rig.h.model).setCalls({call("a", "incoming")});
        rig.source->writes.clear();
        rig.control.ringing = false; // the lights were changed behind the state object's back
        // Setting an equal list must still reach the control, or the ring light would stay off.
        seed(rig.h.model).setCalls(rig.h.model.call().calls());
        QCOMPARE(rig.lights(), QByteArray("02 02"));
        QVERIFY(rig.control.ringing);
    }
};

QTEST_GUILESS_MAIN(TestAppModelHeadset)
#include "tst_app_model_headset.moc"
