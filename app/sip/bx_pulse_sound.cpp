#include "bx_pulse_sound.h"

#include "bx_pulse_connection.h"

#include <QCoreApplication>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The sounds whose threads still run, and their end.
std::mutex runningMutex;
std::condition_variable runningEnded;
int running = 0;

// One sound, shared by its handle and its thread.
struct Sound {
    SipSoundClip clip;
    // Told on the main thread when the sound ends by itself.
    std::function<void()> ended;
    std::atomic<bool> playing{true};
    std::atomic<bool> stopped{false};

    // The loop of the open connection: set while the thread waits on it, so that a stop can wake
    // it.
    std::mutex loopMutex;
    pa_threaded_mainloop *loop = nullptr;

    // On the connection's thread, with its loop locked.
    pa_threaded_mainloop *connection = nullptr;
    std::size_t position = 0;
    int loopsLeft = -1;
    bool written = false;
    bool drained = false;

    void wake()
    {
        std::lock_guard lock(loopMutex);
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        pa_threaded_mainloop_signal(loop, 0);
        pa_threaded_mainloop_unlock(loop);
    }
};

// The server asks for `bytes` more: the clip from where it is, from its start again while loops
// are left, then the end of the stream once all of it is written.
void write(pa_stream *stream, std::size_t bytes, Sound &sound)
{
    const SipSoundClip &clip = sound.clip;
    const std::size_t frameBytes = sizeof(std::int16_t) * std::size_t(clip.channels);
    while (!sound.written && bytes >= frameBytes) {
        const std::size_t frames = std::min(bytes / frameBytes, clip.frames - sound.position);
        pa_stream_write(stream, clip.samples + sound.position * std::size_t(clip.channels),
                        frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= frames * frameBytes;
        sound.position += frames;
        if (sound.position == clip.frames) {
            sound.position = 0;
            if (sound.loopsLeft > 0 && --sound.loopsLeft == 0)
                sound.written = true;
        }
    }
    if (!sound.written)
        return;
    // Once: no more requests come after the last write.
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_operation *drain = pa_stream_drain(
        stream,
        [](pa_stream *, int, void *data) {
            auto *played = static_cast<Sound *>(data);
            played->drained = true;
            pa_threaded_mainloop_signal(played->connection, 0);
        },
        &sound);
    if (drain) {
        pa_operation_unref(drain);
    } else {
        sound.drained = true;
        pa_threaded_mainloop_signal(sound.connection, 0);
    }
}

// The sound's thread: connects, plays until the sound is stopped, played or lost, and disconnects.
void run(const std::shared_ptr<Sound> &sound)
{
    pthread_setname_np(pthread_self(), "sound");
    const SipSoundClip &clip = sound->clip;
    BXPulseConnection pulse;
    pulse.spec = {PA_SAMPLE_S16LE, std::uint32_t(clip.rate), std::uint8_t(clip.channels)};
    const std::uint32_t bufferBytes = std::uint32_t(
        pa_usec_to_bytes(pa_usec_t(BXPulseSound::serverBufferMs) * 1000, &pulse.spec));
    const pa_buffer_attr attr{std::uint32_t(-1), bufferBytes, std::uint32_t(-1), std::uint32_t(-1),
                              std::uint32_t(-1)};
    Sound *played = sound.get();
    const bool open =
        pulse.open("sound", std::string(), BXPulseConnection::Direction::playback, attr,
                   PA_STREAM_ADJUST_LATENCY, [played, &pulse](pa_stream *stream) {
                       // The stream asks for its first audio as it connects, with the loop locked;
                       // the connection's thread ends before the sound is let go.
                       played->connection = pulse.loop;
                       pa_stream_set_write_callback(
                           stream,
                           [](pa_stream *s, std::size_t bytes, void *data) {
                               write(s, bytes, *static_cast<Sound *>(data));
                           },
                           played);
                   });
    if (open) {
        // A server or stream lost wakes the wait too: the connection's state callbacks signal.
        {
            std::lock_guard lock(sound->loopMutex);
            sound->loop = pulse.loop;
        }
        pa_threaded_mainloop_lock(pulse.loop);
        while (!sound->stopped && !sound->drained &&
               PA_STREAM_IS_GOOD(pa_stream_get_state(pulse.stream)) &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(pulse.context)))
            pa_threaded_mainloop_wait(pulse.loop);
        pa_threaded_mainloop_unlock(pulse.loop);
        std::lock_guard lock(sound->loopMutex);
        sound->loop = nullptr;
    }
    sound->playing = false;
    pulse.close();
    if (!sound->ended || sound->stopped)
        return;
    if (QCoreApplication *app = QCoreApplication::instance())
        // Stopped meanwhile (on the main thread, where this runs): not told.
        QMetaObject::invokeMethod(
            app,
            [sound] {
                if (!sound->stopped && sound->ended)
                    sound->ended();
            },
            Qt::QueuedConnection);
}

class PulseSound final : public SipSound
{
public:
    explicit PulseSound(std::shared_ptr<Sound> sound) : m_sound(std::move(sound)) {}
    ~PulseSound() override { stop(); }
    void stop() override
    {
        m_sound->stopped = true;
        m_sound->playing = false;
        m_sound->wake();
    }
    bool isPlaying() const override { return m_sound->playing; }

private:
    std::shared_ptr<Sound> m_sound;
};

} // namespace

namespace BXPulseSound {

std::unique_ptr<SipSound> play(const SipSoundClip &clip, int loops, std::function<void()> ended)
{
    if (clip.empty() || loops == 0)
        return nullptr;
    auto sound = std::make_shared<Sound>();
    sound->clip = clip;
    sound->ended = std::move(ended);
    sound->loopsLeft = loops;
    {
        std::lock_guard lock(runningMutex);
        ++running;
    }
    std::thread([sound] {
        run(sound);
        std::lock_guard lock(runningMutex);
        --running;
        runningEnded.notify_all();
    }).detach();
    return std::make_unique<PulseSound>(std::move(sound));
}

bool waitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(runningMutex);
    return runningEnded.wait_for(lock, timeout, [] { return running == 0; });
}

} // namespace BXPulseSound
