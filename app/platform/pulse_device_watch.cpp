/*
 * Tells the caller when the sound server's devices change. `start` resolves libpulse's functions,
 * then makes a Watch, which owns a mainloop with its own thread and a context connected to the
 * server. Once the context is ready it subscribes, and the events that matter are queued to the
 * thread the Watch lives on, where the caller's function runs. Deleting the Watch stops the thread
 * before its members go.
 */
#include "pulse_device_watch.h"

#include "util/library_functions.h"

#include <QLoggingCategory>

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <optional>

namespace {
Q_LOGGING_CATEGORY(pulseWatch, "brivane.audio.devices")

// The few functions of libpulse used here, resolved once for the process.
struct Pulse {
    // decltype uses only the declared type of each function and never refers to the function
    // itself, so these fields add no link dependency on libpulse.
    decltype(&pa_threaded_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_threaded_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_threaded_mainloop_start) mainloopStart = nullptr;
    decltype(&pa_threaded_mainloop_stop) mainloopStop = nullptr;
    decltype(&pa_threaded_mainloop_lock) mainloopLock = nullptr;
    decltype(&pa_threaded_mainloop_unlock) mainloopUnlock = nullptr;
    decltype(&pa_threaded_mainloop_get_api) mainloopApi = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_get_state) contextState = nullptr;
    decltype(&pa_context_set_state_callback) setStateCallback = nullptr;
    decltype(&pa_context_set_subscribe_callback) setSubscribeCallback = nullptr;
    decltype(&pa_context_subscribe) subscribe = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;

    // Null when the library or one of its functions is missing (the log says which).
    static const Pulse *shared()
    {
        // The result is kept whether loading worked or not, so a missing library is looked for
        // once per process. Later calls get the same answer, and the address stays valid until the
        // process exits.
        static const std::optional<Pulse> pulse = load();
        return pulse ? &*pulse : nullptr;
    }

private:
    static std::optional<Pulse> load()
    {
        Pulse p;
        if (!loadLibraryFunctions(QStringLiteral("pulse"), 0,
                                  {{p.mainloopNew, "pa_threaded_mainloop_new"},
                                   {p.mainloopFree, "pa_threaded_mainloop_free"},
                                   {p.mainloopStart, "pa_threaded_mainloop_start"},
                                   {p.mainloopStop, "pa_threaded_mainloop_stop"},
                                   {p.mainloopLock, "pa_threaded_mainloop_lock"},
                                   {p.mainloopUnlock, "pa_threaded_mainloop_unlock"},
                                   {p.mainloopApi, "pa_threaded_mainloop_get_api"},
                                   {p.contextNew, "pa_context_new"},
                                   {p.contextUnref, "pa_context_unref"},
                                   {p.contextConnect, "pa_context_connect"},
                                   {p.contextDisconnect, "pa_context_disconnect"},
                                   {p.contextState, "pa_context_get_state"},
                                   {p.setStateCallback, "pa_context_set_state_callback"},
                                   {p.setSubscribeCallback, "pa_context_set_subscribe_callback"},
                                   {p.subscribe, "pa_context_subscribe"},
                                   {p.operationUnref, "pa_operation_unref"}},
                                  pulseWatch(), "audio devices not watched"))
            return std::nullopt;
        return p;
    }
};

// One connection to the server, subscribed to its sinks, sources and server events. Lives on the
// main thread; its callbacks run on the mainloop's thread, which is stopped before it goes.
class Watch final : public QObject
{
public:
    Watch(const Pulse &pulse, std::function<void()> changed)
        : m_pulse(pulse), m_changed(std::move(changed))
    {}

    // The order matters. The callbacks are cleared and the context dropped under the loop's lock,
    // as its thread may be using them. The lock is released before the stop, which waits for that
    // thread: holding it there could block both for good. After the stop nothing can post to this
    // object, and QObject's destructor discards the calls still queued. This also cleans up after
    // a `start` that failed halfway, when the loop or the context may be null.
    ~Watch() override
    {
        if (!m_loop)
            return;
        if (m_context) {
            m_pulse.mainloopLock(m_loop);
            m_pulse.setStateCallback(m_context, nullptr, nullptr);
            m_pulse.setSubscribeCallback(m_context, nullptr, nullptr);
            m_pulse.contextDisconnect(m_context);
            m_pulse.contextUnref(m_context);
            m_pulse.mainloopUnlock(m_loop);
        }
        m_pulse.mainloopStop(m_loop);
        m_pulse.mainloopFree(m_loop);
    }

    // Leaves whatever it made in the members when a step fails; the destructor releases it. No
    // lock is taken because the loop's thread starts only in the last step.
    bool start()
    {
        m_loop = m_pulse.mainloopNew();
        if (!m_loop)
            return false;
        m_context = m_pulse.contextNew(m_pulse.mainloopApi(m_loop), "brivane-devices");
        if (!m_context)
            return false;
        // Set before connecting, so that no change of state is missed.
        m_pulse.setStateCallback(m_context, &Watch::stateChanged, this);
        // No server started for us; one that is not there yet is waited for.
        if (m_pulse.contextConnect(m_context, nullptr,
                                   pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL),
                                   nullptr) < 0)
            return false;
        // True means that the thread runs, not that the server answered: the connection completes
        // later and shows up in `stateChanged`.
        return m_pulse.mainloopStart(m_loop) >= 0;
    }

private:
    // On the mainloop's thread.
    static void stateChanged(pa_context *context, void *data)
    {
        auto *watch = static_cast<Watch *>(data);
        const Pulse &p = watch->m_pulse;
        switch (p.contextState(context)) {
        case PA_CONTEXT_READY: {
            watch->m_ready = true;
            // Installed before the subscription is asked for, so that the first event already
            // finds its handler.
            p.setSubscribeCallback(context, &Watch::event, watch);
            // Streams are left out of the mask, so a program that starts or stops playing causes
            // no event here.
            const auto mask =
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                       PA_SUBSCRIPTION_MASK_SERVER);
            // The operation only tracks the request; giving up this reference does not end the
            // subscription.
            if (pa_operation *operation = p.subscribe(context, mask, nullptr, nullptr))
                p.operationUnref(operation);
            break;
        }
        case PA_CONTEXT_FAILED:
            // A failed connection is reported by start().
            if (watch->m_ready)
                qCWarning(pulseWatch,
                          "audio devices no longer watched: the sound server went away");
            break;
        default:
            break;
        }
    }

    // On the mainloop's thread. Volume and port changes of a device are not a change of the
    // devices.
    static void event(pa_context *, pa_subscription_event_type_t type, uint32_t, void *data)
    {
        // The type packs two fields: what the event concerns in the low bits, and what happened to
        // it above them. A removed source is 0x21, facility 1 (source) and kind 0x20 (remove), and
        // is passed on. A volume change of a sink is 0x10, facility 0 and kind 0x10 (change), and
        // is dropped. A changed server is 0x17 and passes whatever its kind.
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool device =
            facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE;
        const bool comesOrGoes =
            kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE;
        // The server's change events carry a new default input or output.
        if ((device && comesOrGoes) || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            // Only the pointer is used on this thread; `m_changed` is read inside the queued call,
            // on the watch's own thread. Events are not merged: two devices that appear together
            // give two calls.
            auto *watch = static_cast<Watch *>(data);
            // Dropped with the watch when it goes first.
            QMetaObject::invokeMethod(
                watch,
                [watch] {
                    // Calling an empty std::function would throw.
                    if (watch->m_changed)
                        watch->m_changed();
                },
                Qt::QueuedConnection);
        }
    }

    // Refers to the table kept by `Pulse::shared`, which outlives every watch.
    const Pulse &m_pulse;
    std::function<void()> m_changed;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    // Whether the server was reached (mainloop's thread).
    bool m_ready = false;
};
} // namespace

namespace PulseDeviceWatch {

std::unique_ptr<QObject> start(std::function<void()> changed)
{
    // Loading has already been given the log category and the message for a failure, so no second
    // warning is written here.
    const Pulse *pulse = Pulse::shared();
    if (!pulse)
        return nullptr;
    auto watch = std::make_unique<Watch>(*pulse, std::move(changed));
    // On failure the unique_ptr deletes the half-made watch, whose destructor frees the loop and
    // the context.
    if (!watch->start()) {
        qCWarning(pulseWatch, "audio devices not watched: no connection to the sound server");
        return nullptr;
    }
    // The caller sees only a QObject; its virtual destructor is what makes deleting it run the
    // shutdown in ~Watch.
    return watch;
}

} // namespace PulseDeviceWatch
