#pragma once

#include "audio_clip.h"
#include "sound_player.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// The system's camera as the media module drives it for the QR pairing: set up once, then only
// started and stopped. Main thread.
class CameraCapture
{
public:
    virtual ~CameraCapture() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Sounds, recordings and the camera, through Qt Multimedia in the media
// module, which the program loads when one of them is first needed (see MediaModule): Qt
// Multimedia and what it loads stay out of the program's start. Everything is called on the main
// thread, and every handler runs there (the sounds themselves play on a thread of their own). What
// the backend hands out may outlive nothing but the process (the module is never unloaded).
class MediaBackend
{
public:
    virtual ~MediaBackend() = default;

    // Makes what the first player would otherwise make (Qt's media back end, the sound devices),
    // then a player with `firstSound` loaded, paused at its start, so that playing that sound
    // (the ringtone) only starts it. That player holds the output's stream, paused, and when the
    // sound ends it is kept, loaded again, for the next time. An empty `firstSound` makes no
    // player. Returns at once: the sounds are made and played on a thread of their own, so that
    // no turn of the main thread waits for the sound server.
    virtual void warmUp(const QUrl &firstSound) = 0;

    // Starts playing `source` at `volume` (0 to 1), `loops` times (-1: without end), to the
    // default output. Returns at once (see warmUp): the sound counts as playing from then until
    // stopped, or until its player finds it cannot play.
    virtual std::unique_ptr<SoundPlayer> play(const QUrl &source, int loops, float volume) = 0;

    // Loads an audio file and resolves once it is ready to play, or to nothing when it cannot be
    // played (not audio, unreadable, or no answer from the media back end within `timeout`
    // seconds).
    virtual QCoro::Task<std::unique_ptr<AudioClip>> loadClip(QString path, double timeout) = 0;

    // The system's default camera, not started: its pictures go to `frame`, and `failed` runs
    // when it stops working. Null when there is no camera.
    virtual std::unique_ptr<CameraCapture>
    openDefaultCamera(std::function<void(const QImage &)> frame, std::function<void()> failed) = 0;
};
