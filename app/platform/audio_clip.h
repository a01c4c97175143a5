#pragma once

#include "sound_player.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// One loaded voicemail recording, ready to play from its start.
class AudioClip : public SoundPlayer
{
public:
    virtual void play() = 0;
    virtual void pause() = 0;
    // Runs on the main thread each time the recording has played to its end.
    void setFinishedHandler(std::function<void()> handler) { m_finished = std::move(handler); }

protected:
    void finished()
    {
        if (m_finished)
            m_finished();
    }

private:
    std::function<void()> m_finished;
};

// Loads an audio file; resolves to nothing when the file cannot be played.
using AudioLoader = std::function<QCoro::Task<std::unique_ptr<AudioClip>>(QString path)>;
