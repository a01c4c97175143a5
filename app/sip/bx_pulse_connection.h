#pragma once
// A connection of the engine's own to the sound server for one stream: its own thread (the sound
// library's threaded main loop), its context and the stream. The connection's thread runs at the
// lowest real-time priority where the system or the desktop's real-time service grants it
// (bx_realtime.h), as the media thread does, so that a busy desktop does not hold up what it
// carries between the server and the media thread.

#include <mediastreamer2/msfilter.h>
#include <pulse/pulseaudio.h>

#include <cstdint>

#include <functional>
#include <optional>
#include <string>

struct _MSSndCard;

// The media library's data of each of its PulseAudio devices: the server's names of the sink and
// of the source (either may be null).
struct BXPulseDeviceData {
    char *sink;
    char *source;
};

struct BXPulseConnection {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;

    enum class Direction { playback, record };

    // Connects to the server and opens a stream named `name` on `device` (the server's default
    // when empty). `prepare` sets the stream's callbacks before it connects, with the loop locked.
    // False when anything failed; close() then undoes what was done.
    bool open(const char *name, const std::string &device, Direction direction,
              const pa_buffer_attr &attr, pa_stream_flags_t flags,
              const std::function<void(pa_stream *)> &prepare);
    void close();
    // What the context says went wrong, for the log.
    const char *error() const;
};

// The data of one of the media library's devices when it is one of its PulseAudio devices; null
// for any other.
const BXPulseDeviceData *bxPulseDataOf(const _MSSndCard *card);

// Asks the sound server one thing on a short-lived connection of its own: `ask` is called once the
// connection is ready and starts the query (null when it could not); the query's callback sets
// `done` when it has its answer. Waits at most a second. False when the server did not answer by
// then.
bool bxPulseAsk(const char *name, const std::function<pa_operation *(pa_context *)> &ask,
                const bool &done);

// The names of the sound server's default sink and source, which the desktop's settings choose;
// nothing when the server did not say within a second.
struct BXPulseDefaults {
    std::string sink;
    std::string source;
};
std::optional<BXPulseDefaults> bxPulseServerDefaults();

// Raises the calling thread to the lowest real-time priority, once per thread, where the system or
// the desktop's real-time service grants it; never waits for the service.
void bxPulseRaiseThisThread();

// The media library's own connection to the sound server runs on a thread it starts itself, at
// the ordinary priority: on a busy desktop that thread waits for the processor while holding the
// lock the real-time media thread needs. Every sound-server connection thread of the process
// ("threaded-ml", the sound library's name for them) still at the ordinary priority is raised as
// bxPulseRaiseThisThread() raises its own.
void bxPulseRaiseSoundServerThreads();

// The media-filter methods a stream's filter answers, over filter data of type T with a
// BXPulseConnection `pulse` and a float `gain`. The format is set before the stream opens. The
// stream's volume is the server's: the application never sets it; the value is kept for a caller
// that reads it back.
template <class T> struct BXPulseFilter {
    static T &of(MSFilter *f) { return *static_cast<T *>(f->data); }
    static int setRate(MSFilter *f, void *arg)
    {
        if (of(f).pulse.stream)
            return -1;
        of(f).pulse.spec.rate = std::uint32_t(*static_cast<int *>(arg));
        return 0;
    }
    static int getRate(MSFilter *f, void *arg)
    {
        *static_cast<int *>(arg) = int(of(f).pulse.spec.rate);
        return 0;
    }
    static int setChannels(MSFilter *f, void *arg)
    {
        if (of(f).pulse.stream)
            return -1;
        of(f).pulse.spec.channels = std::uint8_t(*static_cast<int *>(arg));
        return 0;
    }
    static int getChannels(MSFilter *f, void *arg)
    {
        *static_cast<int *>(arg) = of(f).pulse.spec.channels;
        return 0;
    }
    static int setGain(MSFilter *f, void *arg)
    {
        of(f).gain = *static_cast<float *>(arg);
        return 0;
    }
    static int getGain(MSFilter *f, void *arg)
    {
        *static_cast<float *>(arg) = of(f).gain;
        return 0;
    }
};
