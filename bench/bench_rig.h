#pragma once

// What the benchmark programs share: the application state object over a silent SIP engine,
// how the resident memory splits, and a main for the programs that draw windows.
#include "process_memory.h"
#include "sip/sip_commands.h"
#include "state/app_model.h"
#include "state_seed.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace BenchRig {

// An engine that does nothing and has no devices: for measuring the state object and the views
// without SIP.
class SilentSipCommands final : public SipCommands
{
public:
    void registerHost(const QString &, int, const QString &, const QString &, const QString &, int,
                      const QString &) override
    {}
    void updateDisplay(const QString &) override {}
    void unregister() override {}
    void placeCall(const QString &, bool) override {}
    void answerCall(const QString &) override {}
    void hangupCall(const QString &, int, const QString &) override {}
    void setHeld(bool, const QString &) override {}
    void sendDTMF(const QString &, const QString &) override {}
    void transferCall(const QString &, const QString &) override {}
    void transferCallReplacing(const QString &, const QString &) override {}
    void setMuted(bool, const QStringList &, const QStringList &, bool) override {}
    void setInputDevice(int, int) override {}
    void handleNetworkChange() override {}
    void subscribeBLF(const QStringList &, const QString &) override {}
    void unsubscribeBLF() override {}
    void audioDevices(bool, std::function<void(QList<BXAudioDevice>)> deliver) override
    {
        deliver({});
    }
    void start(const QString &, const QString &, std::function<void(bool)> started) override
    {
        started(true);
    }
    void stop(std::function<void()> stopped) override
    {
        if (stopped)
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(stopped));
    }
};

// A company of `count` extensions with French names (every 50th a parking slot), each name
// followed by `nameSuffix`.
inline QList<ExtensionRow> directory(int count, const QString &nameSuffix = {})
{
    static const char *first[] = {"Jean", "Éric", "Hélène", "Marc", "Zoë", "François", "Amélie"};
    static const char *last[] = {"Tremblay", "Gagnon", "Roy", "Côté", "Bouchard", "Gauthier"};
    QList<ExtensionRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        ExtensionRow row;
        row.type = i % 50 == 0 ? ExtensionType::Park : ExtensionType::Station;
        row.number = QString::number(1000 + i);
        row.name = QString::fromUtf8(first[i % 7]) + QLatin1Char(' ') +
                   QString::fromUtf8(last[(i / 7) % 6]) + nameSuffix;
        row.blf = true;
        rows.append(row);
    }
    return rows;
}

// An application state object with no service and the silent SIP engine; its defaults live in a
// temporary file.
struct SilentModel {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    SilentSipCommands sip;
    AppModel model{[this] {
        AppServices services;
        services.sip = &sip;
        services.defaults = &defaults;
        return services;
    }()};
};

// This process's resident memory split as the kernel counts it (/proc/self/smaps_rollup), in KiB:
// anonymous (heap, stacks, written pages of libraries) and the rest, backed by files (the code
// and read-only data of the program and its libraries, fonts, ICU's data). -1 when unreadable.
struct Residency {
    qint64 anonymousKiB = -1;
    qint64 fileKiB = -1;
};
inline Residency residency()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return {};
    qint64 rss = -1;
    Residency split;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        if (words[0] == "Rss:")
            rss = words[1].toLongLong();
        else if (words[0] == "Anonymous:")
            split.anonymousKiB = words[1].toLongLong();
    }
    if (rss < 0 || split.anonymousKiB < 0)
        return {};
    split.fileKiB = rss - split.anonymousKiB;
    return split;
}

// Runs the registered benchmarks in an application drawing offscreen (unless a platform is
// set), in DejaVu Sans at 13 pixels so the figures compare between machines.
inline int runWindowed(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace BenchRig
