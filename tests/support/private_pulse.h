#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private PulseAudio server with one null sink ("null", its monitor "null.monitor") and one
// null source, for tests that need sound devices without a sound card. Sets PULSE_SERVER for
// this process while it lives; stopped by its PID.
class PrivatePulse
{
public:
    PrivatePulse();
    ~PrivatePulse();
    bool start();
    // Runs pactl with fixed arguments against this server.
    bool pactl(const QStringList &args) const;
    // Number of playback streams (sink inputs) and capture streams (source outputs) this process
    // has open now.
    int streams(bool playback) const;
    // Plays a WAV file into the null sink (what its monitor then "hears"); returns at once.
    bool play(const QString &wavFile);

private:
    QProcessEnvironment environment() const;

    QTemporaryDir dir_;
    QProcess server_;
    QProcess player_;
    QByteArray previous_;
};
