#include "app_harness.h"
#include "platform/pulse_device_watch.h"
#include "platform/system_observers.h"
#include "private_pulse.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// The audio devices are followed on the sound server itself: an output or input that comes or
// goes reaches the state object, which lists the engine's devices again.
class TestPulseDeviceWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Devices that come and go on a real server, each reported on the main thread.
    void devicesThatComeAndGoAreReported_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("argument");
        QTest::newRow("output") << "module-null-sink"
                                << "sink_name=headset";
        QTest::newRow("input") << "module-null-source"
                               << "source_name=microphone";
    }
    void devicesThatComeAndGoAreReported()
    {
        QFETCH(QString, module);
        QFETCH(QString, argument);
        PrivatePulse pulse;
        QVERIFY(pulse.start());
        int changes = 0;
        bool onMainThread = true;
        std::unique_ptr<QObject> watch = PulseDeviceWatch::start([&] {
            ++changes;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        });
        QVERIFY(watch);
        // The subscription is in place some time after the server is reached, which nothing
        // here sees (on a busy machine, after the first device came): the device is added, and
        // taken away again, until the watch has heard of one.
        for (int attempts = 1;; ++attempts) {
            QVERIFY(pulse.pactl({QStringLiteral("load-module"), module, argument}));
            if (QTest::qWaitFor([&] { return changes > 0; }, 500))
                break;
            QVERIFY2(attempts < 40, "no device change reached the watch");
            QVERIFY(pulse.pactl({QStringLiteral("unload-module"), module}));
        }
        const int added = changes;
        QVERIFY(pulse.pactl({QStringLiteral("unload-module"), module}));
        QTRY_VERIFY_WITH_TIMEOUT(changes > added, 20000);
        QVERIFY(onMainThread);
        // Gone while the server still talks: nothing more, no crash.
        watch.reset();
        QVERIFY(pulse.pactl({QStringLiteral("load-module"), module, argument}));
    }

    // A sound server that cannot be reached: nothing is watched, the log says so once, and
    // nothing breaks.
    void anUnreachableServerGivesNoWatch()
    {
        QTemporaryDir dir;
        const QByteArray before = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + dir.filePath(QStringLiteral("none")).toUtf8());
        QTest::ignoreMessage(QtWarningMsg, "audio devices not watched: no connection to the "
                                           "sound server");
        std::unique_ptr<QObject> watch = PulseDeviceWatch::start([] {});
        qputenv("PULSE_SERVER", before);
        QVERIFY(!watch);
    }

    // The observers start the watch when asked to (when the engine is made), once, and a change
    // leads to the engine's devices listed again.
    void theObserversHandAChangeToTheStateObject()
    {
        AppHarness h;
        int watches = 0;
        std::function<void()> changed;
        SystemObservers observers(&h.model, [&](std::function<void()> report) {
            ++watches;
            changed = std::move(report);
            return std::make_unique<QObject>();
        });
        observers.start();
        QCOMPARE(watches, 0);
        observers.watchAudioDevices();
        observers.watchAudioDevices();
        QCOMPARE(watches, 1);
        h.sip.take();
        changed();
        // Handed on later, then the rescan waits on the state object's clock.
        QStringList sent;
        QTRY_VERIFY([&] {
            h.clock.advance(0.25);
            sent << h.sip.take();
            return sent.contains(QStringLiteral("list-devices rescan"));
        }());
    }
};

QTEST_MAIN(TestPulseDeviceWatch)
#include "tst_pulse_device_watch.moc"
