/*
 * Checks which desktop settings program SystemSettings::open starts for a macOS-style preference
 * anchor. The choice depends on XDG_CURRENT_DESKTOP and on the programs that can be found. Both
 * steps that would touch the machine, finding a program and starting it, go through a Launcher
 * whose two functions are replaced here, so a run opens no real window. The table test compares
 * the recorded command line with the expected one, and a separate test covers a program that is
 * found but fails to start.
 */
#include "platform/system_settings.h"

#include <QTest>

namespace {
const QString microphone = QStringLiteral("com.apple.preference.security?Privacy_Microphone");
const QString notifications = QStringLiteral("com.apple.preference.notifications");
} // namespace

class TestSystemSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Which settings program opens, on which desktop, with which programs installed.
    void panes_data()
    {
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("desktop"); // XDG_CURRENT_DESKTOP
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("started"); // path and arguments; empty: nothing opens
        // Holds programs of several desktops at once, so in the rows that use it the desktop's
        // name has to decide, not what happens to be installed.
        const QStringList everything{"gnome-control-center", "systemsettings", "pavucontrol",
                                     "xfce4-notifyd-config", "cinnamon-settings"};
        QTest::newRow("GNOME, microphone") << microphone << "GNOME" << everything
                                           << QStringList{"/usr/bin/gnome-control-center", "sound"};
        // XDG_CURRENT_DESKTOP can be a colon-separated list: "ubuntu:GNOME" has to be recognised
        // by its second entry.
        QTest::newRow("Ubuntu's GNOME, notifications")
            << notifications << "ubuntu:GNOME" << everything
            << QStringList{"/usr/bin/gnome-control-center", "notifications"};
        QTest::newRow("Plasma, microphone")
            << microphone << "KDE" << everything
            << QStringList{"/usr/bin/systemsettings", "kcm_pulseaudio"};
        QTest::newRow("Plasma, notifications")
            << notifications << "KDE" << everything
            << QStringList{"/usr/bin/systemsettings", "kcm_notifications"};
        QTest::newRow("older Plasma")
            << notifications << "KDE" << QStringList{"systemsettings5"}
            << QStringList{"/usr/bin/systemsettings5", "kcm_notifications"};
        QTest::newRow("XFCE, microphone")
            << microphone << "XFCE" << everything << QStringList{"/usr/bin/pavucontrol"};
        QTest::newRow("XFCE, notifications") << notifications << "XFCE" << everything
                                             << QStringList{"/usr/bin/xfce4-notifyd-config"};
        QTest::newRow("Cinnamon") << notifications << "X-Cinnamon" << everything
                                  << QStringList{"/usr/bin/cinnamon-settings", "notifications"};
        QTest::newRow("own program missing: another desktop's")
            << microphone << "XFCE" << QStringList{"gnome-control-center"}
            << QStringList{"/usr/bin/gnome-control-center", "sound"};
        // Both programs are installed, but pavucontrol is the one expected for the microphone; a
        // notifications anchor has to pass over it.
        QTest::newRow("unknown desktop")
            << notifications << "Hyprland" << QStringList{"pavucontrol", "xfce4-notifyd-config"}
            << QStringList{"/usr/bin/xfce4-notifyd-config"};
        QTest::newRow("nothing installed")
            << microphone << "GNOME" << QStringList{} << QStringList{};
        QTest::newRow("unknown anchor") << "com.apple.preference.network"
                                        << "GNOME" << everything << QStringList{};
        QTest::newRow("blank inside") << "com.apple.preference notifications"
                                      << "GNOME" << everything << QStringList{};
        QTest::newRow("empty anchor") << ""
                                      << "GNOME" << everything << QStringList{};
    }
    void panes()
    {
        QFETCH(QString, anchor);
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, started);
        // Changes the environment of the whole test process and is not restored, so each row sets
        // it before calling open().
        qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
        QStringList run;
        SystemSettings::Launcher launcher;
        // An empty string stands for a program that is not installed.
        launcher.locate = [&](const QString &program) {
            return installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
        };
        launcher.start = [&](const QString &path, const QStringList &arguments) {
            // The path comes first, so one call to start leaves at least one entry. An empty list
            // therefore proves that nothing was started, as the rows with an empty "started"
            // require.
            run = QStringList{path} + arguments;
            return true;
        };
        const bool opened = SystemSettings::open(anchor, launcher);
        QCOMPARE(opened, !started.isEmpty());
        QCOMPARE(run, started);
    }

    void aProgramThatDoesNotStartIsNotOpened()
    {
        SystemSettings::Launcher launcher;
        launcher.locate = [](const QString &program) {
            return QStringLiteral("/usr/bin/") + program;
        };
        // Every program is found here, whatever the desktop, so the false result can come from the
        // failed start.
        launcher.start = [](const QString &, const QStringList &) { return false; };
        QVERIFY(!SystemSettings::open(notifications, launcher));
    }
};

QTEST_GUILESS_MAIN(TestSystemSettings)
#include "tst_system_settings.moc"
