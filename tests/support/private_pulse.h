#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <optional>

// A private PulseAudio server with one null sink ("null", its monitor "null.monitor") and one
// null source, for tests that need sound devices without a sound card. Sets PULSE_SERVER for
// this process while it lives; stopped by its PID.
class PrivatePulse
{
public:
    PrivatePulse();
    ~PrivatePulse();
    bool start();
    // Freezes the server (it keeps its clients' connections but sends and reads nothing, as on a
    // machine that holds it up) or lets it go on; callable from any thread once started.
    void setFrozen(bool frozen);
    // Runs pactl with fixed arguments against this server.
    bool pactl(const QStringList &args) const;
    // The same, with what it printed (trimmed); nothing when it failed.
    std::optional<QString> pactlOutput(const QStringList &args) const;
    // Number of playback streams (sink inputs) and capture streams (source outputs) this process
    // has open now.
    int streams(bool playback) const;
    // Number of playback streams this process has playing now (open and not corked).
    int playingStreams() const;
    // Plays a WAV file into the null sink (what its monitor then "hears"); returns at once.
    bool play(const QString &wavFile);
    // Follows the server's events from now on; returns once the watch is known to hear them. A
    // short-lived stream is counted even when a listing would come too late to see it.
    bool watchStreams();
    // Playback streams opened since watchStreams() (the tests run one player at a time).
    int playbackStreamsOpened();
    // Clients that connected to the server after `logMark` (a size of log()), counted once the
    // server is known to have handled all that came before this call: up to a mark (a module
    // loaded now, whose own pactl is not counted). -1 when the mark did not come through.
    int clientsConnectedSince(qsizetype logMark) const;
    // The server's log so far; it says what each stream asked for.
    QString log() const;
    // The buffer the playback streams opened after `logMark` (a size of log()) asked the server
    // for, in ms, in the order they connected.
    QList<double> requestedPlaybackBuffers(qsizetype logMark) const;
    // The fragment the capture streams opened after `logMark` were given by the server, in ms, in
    // the order they connected.
    QList<double> requestedCaptureFragments(qsizetype logMark) const;

private:
    QProcessEnvironment environment() const;

    QTemporaryDir dir_;
    QProcess server_;
    QProcess player_;
    QProcess watch_;
    QByteArray events_;
    QByteArray previous_;
    std::atomic<qint64> pid_{0};
};
