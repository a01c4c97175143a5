/*
 * Reaches the PulseAudio server in two ways. Short questions run on a private main loop turned by
 * the calling thread itself, while a BXPulseConnection keeps a threaded loop, a context and a
 * stream until close(). Its state callbacks run on the loop's thread and signal the thread that
 * waits in open(). The rest recognises the media library's PulseAudio cards and raises the
 * priority of threads that serve sound.
 */
#include "bx_pulse_connection.h"

#include "bx_realtime.h"

#include <mediastreamer2/mssndcard.h>

#include <dirent.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The media library's PulseAudio device kind, which it exports.
extern "C" MSSndCardDesc pulse_card_desc;

namespace {

void wake(void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

} // namespace

// The card's data is an untyped pointer, so the cast holds only because the card's kind is first
// compared, by address, with the library's PulseAudio kind.
const BXPulseDeviceData *bxPulseDataOf(const _MSSndCard *card)
{
    if (!card || card->desc != &pulse_card_desc || !card->data)
        return nullptr;
    return static_cast<const BXPulseDeviceData *>(card->data);
}

// `done` is a reference to the caller's own variable, which the callback started by `ask` sets;
// the loop reads it anew each round. Callbacks run inside the dispatch below, on this same thread,
// so no lock is needed. False means that no answer came within the second or the connection
// failed.
bool bxPulseAsk(const char *name, const std::function<pa_operation *(pa_context *)> &ask,
                const bool &done)
{
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool asked = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (!done && std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                pa_operation *op = ask(context);
                if (!op)
                    break;
                // Gives up only this reference: the request goes on and its callback still comes.
                pa_operation_unref(op);
            }
            // Waits at most 50 ms at a time, so that the deadline holds.
            pa_mainloop_prepare(loop, 50000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
    }
    if (context) {
        // The context goes before the loop it runs on, and both before returning, so that no late
        // callback can write to the caller's variables.
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return done;
}

std::optional<BXPulseDefaults> bxPulseServerDefaults()
{
    struct Query {
        bool done = false;
        BXPulseDefaults defaults;
    } query;
    const bool answered = bxPulseAsk(
        "default devices",
        [&query](pa_context *context) {
            return pa_context_get_server_info(
                context,
                [](pa_context *, const pa_server_info *info, void *q) {
                    auto *query = static_cast<Query *>(q);
                    if (info) {
                        query->defaults.sink =
                            info->default_sink_name ? info->default_sink_name : "";
                        query->defaults.source =
                            info->default_source_name ? info->default_source_name : "";
                    }
                    // Set even when the server sent no info, so that a refused request ends the
                    // wait at once with empty names; nullopt is left for no answer at all.
                    query->done = true;
                },
                &query);
        },
        query.done);
    if (!answered)
        return std::nullopt;
    return query.defaults;
}

void bxPulseRaiseThisThread()
{
    BXRealtime::raiseThisThread(BXRealtime::Role::soundServer);
}

void bxPulseRaiseSoundServerThreads()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent *entry = readdir(tasks)) {
        char *end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are no thread numbers.
        if (tid <= 0 || !end || *end != '\0')
            continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        std::FILE *comm = std::fopen(path.c_str(), "re");
        // A thread may have ended since the directory was read.
        if (!comm)
            continue;
        char name[32] = {};
        const bool read = std::fgets(name, sizeof name, comm) != nullptr;
        std::fclose(comm);
        // Only the first 11 characters are compared, because fgets keeps the line's newline.
        // Threads already under another scheduling policy are left alone.
        if (read && std::strncmp(name, "threaded-ml", 11) == 0 &&
            sched_getscheduler(pid_t(tid)) == SCHED_OTHER)
            BXRealtime::raise(pid_t(tid), BXRealtime::Role::soundServer);
    }
    closedir(tasks);
}

// True only once the stream is ready. On failure, what was made so far stays in the fields, for
// error() to read and close() to free.
bool BXPulseConnection::open(const char *name, const std::string &device, Direction direction,
                             const pa_buffer_attr &attr, pa_stream_flags_t flags,
                             const std::function<void(pa_stream *)> &prepare)
{
    loop = pa_threaded_mainloop_new();
    if (!loop)
        return false;
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), nullptr);
    if (!context)
        return false;
    // The connection's thread raises itself when it first runs a callback. The first state
    // change comes inside pa_context_connect(), on the thread that opens the connection (the
    // engine's), which stays as it is.
    pa_context_set_state_callback(
        context,
        [](pa_context *, void *loop) {
            auto *threaded = static_cast<pa_threaded_mainloop *>(loop);
            if (pa_threaded_mainloop_in_thread(threaded))
                bxPulseRaiseThisThread();
            wake(loop);
        },
        loop);
    // Held from before the loop's thread starts: only the waits below release it, so no state
    // change can slip in between reading a state and waiting for the next.
    pa_threaded_mainloop_lock(loop);
    bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
              pa_threaded_mainloop_start(loop) >= 0;
    while (ok) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(loop);
    }
    if (ok)
        stream = pa_stream_new(context, name, &spec, nullptr);
    if (stream) {
        pa_stream_set_state_callback(
            stream, [](pa_stream *, void *loop) { wake(loop); }, loop);
        // Before connecting, so that the callbacks it sets are in place when the first audio
        // moves.
        if (prepare)
            prepare(stream);
        // A null name lets the server choose its default device.
        const char *dev = device.empty() ? nullptr : device.c_str();
        ok = (direction == Direction::playback
                  ? pa_stream_connect_playback(stream, dev, &attr, flags, nullptr, nullptr)
                  : pa_stream_connect_record(stream, dev, &attr, flags)) >= 0;
        while (ok) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                ok = false;
            else
                pa_threaded_mainloop_wait(loop);
        }
    } else {
        ok = false;
    }
    pa_threaded_mainloop_unlock(loop);
    return ok;
}

void BXPulseConnection::close()
{
    // Stopping joins the loop's thread, so the caller must neither hold the loop's lock nor be on
    // that thread. Afterwards the rest can be taken down without the lock: the loop goes last,
    // since disconnecting can still signal it.
    if (loop)
        pa_threaded_mainloop_stop(loop);
    if (stream) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    if (loop) {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
}

// Ask before close(), which clears the context and with it the reason.
const char *BXPulseConnection::error() const
{
    return context ? pa_strerror(pa_context_errno(context)) : "no sound server";
}
