#pragma once

#include "platform/sound_player.h"

#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

class SoundHost;

// The thread the sounds play on. Qt Multimedia's players talk to the sound server as they are
// made, loaded, started and stopped, and wait for its answers (a tenth of a second and more on a
// busy machine): here they do it on a thread of their own, with its own event loop, and the main
// thread only posts to it. The sound devices, every player and the player kept loaded for the
// next ring are made, used and deleted on that thread; the main thread holds a handle of each
// sound, which the sound thread keeps told whether it plays.
//
// The thread starts at its first use and ends with the application object: the sounds it still
// plays are stopped and deleted there, on the sound thread. A handle that outlives it does
// nothing. Part of the media module; made once and kept for the life of the process.
class SoundThread final : public QThread
{
public:
    SoundThread();

    // Makes the sound devices, then a player of `firstSound` loaded, paused at its start, which
    // the next playing of that sound takes (see MediaBackend::warmUp). Returns at once.
    void warmUp(const QUrl &firstSound);
    // Starts playing `source` at `volume` (0 to 1), `loops` times (-1: without end). Returns at
    // once: the sound counts as playing from then until it is stopped, or until its player says
    // it does not play (the sound or the output failed, or it played to its end).
    std::unique_ptr<SoundPlayer> play(const QUrl &source, int loops, float volume);

    // Runs `work` on the sound thread, later, in the order posted; nothing once the thread has
    // ended. Any thread.
    void post(std::function<void(SoundHost &host)> work);

protected:
    void run() override;

private:
    // Starts the thread once, and ties its end to the application object's.
    void startOnce();

    std::mutex m_mutex;
    SoundHost *m_host = nullptr; // Owned; lives on the sound thread; null once it has ended.
    bool m_started = false;
    quint64 m_lastSound = 0;
};
