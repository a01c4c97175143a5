/*
 * Checks how a macOS-style pane address becomes a start of the desktop's settings program, with
 * nothing really started. Each row passes an address to SystemSettings::open with a lambda that
 * records the program and arguments and reports success. An address without a matching panel must
 * give false and leave the record empty.
 */
#include "platform/system_settings.h"

#include <QTest>

class TestSystemSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void panes_data()
    {
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QStringList>("arguments"); // empty: nothing opens
        QTest::newRow("microphone")
            << "com.apple.preference.security?Privacy_Microphone" << QStringList{"sound"};
        QTest::newRow("notifications")
            << "com.apple.preference.notifications" << QStringList{"notifications"};
        QTest::newRow("unknown") << "com.apple.preference.network" << QStringList{};
        QTest::newRow("blank inside") << "com.apple.preference notifications" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void panes()
    {
        QFETCH(QString, anchor);
        QFETCH(QStringList, arguments);
        QString startedProgram;
        QStringList startedArguments;
        const bool opened =
            SystemSettings::open(anchor, [&](const QString &program, const QStringList &args) {
                startedProgram = program;
                startedArguments = args;
                return true;
            });
        // The empty list doubles as the sign of a refusal, so a start without arguments fails this
        // comparison.
        QCOMPARE(opened, !arguments.isEmpty());
        QCOMPARE(startedArguments, arguments);
        if (opened)
            QCOMPARE(startedProgram, QStringLiteral("gnome-control-center"));
    }
};

QTEST_GUILESS_MAIN(TestSystemSettings)
#include "tst_system_settings.moc"
