#include "bx_sip_guard.h"

#include <belle-sip/belle-sip.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

namespace {

thread_local std::function<void(const std::string &)> threadLog;

// The heap's free bytes (over every arena) right after the last hand-back, or the least seen
// since: what was freed since then is measured from here.
std::atomic<std::size_t> freeSinceRelease{0};

std::size_t heapFree()
{
    return mallinfo2().fordblks;
}

void release()
{
    malloc_trim(0);
    freeSinceRelease = heapFree();
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The library's listener, as the stack would have called it, and the provider it listens to.
struct Wrapped {
    belle_sip_listener_callbacks_t inner{};
    void *context = nullptr;
    belle_sip_listener_t *listener = nullptr;
    belle_sip_provider_t *provider = nullptr;
};

std::mutex wrappedMutex;
std::vector<Wrapped *> wrappedListeners; // Owned; each deleted when its listener goes.

// The first header of the request longer than its limit, as "name (N bytes or more)"; empty
// when every header fits. Each header is written into a buffer one byte over its limit, so a
// header of any length costs at most that much.
std::string oversized(belle_sip_request_t *request)
{
    std::string found;
    belle_sip_list_t *headers = belle_sip_message_get_all_headers(BELLE_SIP_MESSAGE(request));
    std::vector<char> buffer;
    for (belle_sip_list_t *item = headers; item && found.empty(); item = item->next) {
        auto *header = static_cast<belle_sip_header_t *>(item->data);
        const char *name = belle_sip_header_get_name(header);
        const std::size_t limit = BXSipGuard::limitFor(name ? name : "");
        buffer.assign(limit + 2, '\0');
        std::size_t length = 0;
        const belle_sip_error_code written = belle_sip_object_marshal(
            BELLE_SIP_OBJECT(header), buffer.data(), buffer.size(), &length);
        if (written != BELLE_SIP_OK || length > limit)
            found = std::string(name ? name : "?") + " (over " + std::to_string(limit) + " bytes)";
    }
    belle_sip_list_free(headers);
    return found;
}

// Answers a request the library must not see; an ACK is only dropped.
void refuse(const Wrapped &wrapped, belle_sip_request_t *request, const std::string &why)
{
    const char *method = belle_sip_request_get_method(request);
    const std::string name = method ? method : "?";
    if (threadLog)
        threadLog("sip: incoming " + name + " refused: " + why);
    if (name == "ACK" || !wrapped.provider)
        return;
    belle_sip_response_t *response = belle_sip_response_create_from_request(request, 400);
    if (!response)
        return;
    belle_sip_object_ref(response);
    belle_sip_response_set_reason_phrase(response, "Header Too Long");
    belle_sip_provider_send_response(wrapped.provider, response);
    belle_sip_object_unref(response);
}

void onRequest(void *context, const belle_sip_request_event_t *event)
{
    auto *wrapped = static_cast<Wrapped *>(context);
    belle_sip_request_t *request = belle_sip_request_event_get_request(event);
    if (request) {
        const std::string why = oversized(request);
        if (!why.empty()) {
            refuse(*wrapped, request, why);
            // Reading such a request costs the stack's parser a great deal of memory (some 56 MB
            // for a 60,000-character From), freed by now but kept by the allocator in the middle
            // of this thread's heap, where nothing else reuses it soon: handed back to the system.
            release();
            return;
        }
    }
    if (wrapped->inner.process_request_event)
        wrapped->inner.process_request_event(wrapped->context, event);
}

void onDialogTerminated(void *context, const belle_sip_dialog_terminated_event_t *event)
{
    auto *wrapped = static_cast<Wrapped *>(context);
    if (wrapped->inner.process_dialog_terminated)
        wrapped->inner.process_dialog_terminated(wrapped->context, event);
}

void onIoError(void *context, const belle_sip_io_error_event_t *event)
{
    auto *wrapped = static_cast<Wrapped *>(context);
    if (wrapped->inner.process_io_error)
        wrapped->inner.process_io_error(wrapped->context, event);
}

void onResponse(void *context, const belle_sip_response_event_t *event)
{
    auto *wrapped = static_cast<Wrapped *>(context);
    if (wrapped->inner.process_response_event)
        wrapped->inner.process_response_event(wrapped->context, event);
}

void onTimeout(void *context, const belle_sip_timeout_event_t *event)
{
    auto *wrapped = static_cast<Wrapped *>(context);
    if (wrapped->inner.process_timeout)
        wrapped->inner.process_timeout(wrapped->context, event);
}

void onTransactionTerminated(void *context, const belle_sip_transaction_terminated_event_t *event)
{
    auto *wrapped = static_cast<Wrapped *>(context);
    if (wrapped->inner.process_transaction_terminated)
        wrapped->inner.process_transaction_terminated(wrapped->context, event);
}

void onAuthRequested(void *context, belle_sip_auth_event_t *event)
{
    auto *wrapped = static_cast<Wrapped *>(context);
    if (wrapped->inner.process_auth_requested)
        wrapped->inner.process_auth_requested(wrapped->context, event);
}

void onDestroyed(void *context)
{
    auto *wrapped = static_cast<Wrapped *>(context);
    if (wrapped->inner.listener_destroyed)
        wrapped->inner.listener_destroyed(wrapped->context);
    {
        std::lock_guard lock(wrappedMutex);
        std::erase(wrappedListeners, wrapped);
    }
    delete wrapped;
}

constexpr belle_sip_listener_callbacks_t guardCallbacks{
    onDialogTerminated,      onIoError,       onRequest,  onResponse, onTimeout,
    onTransactionTerminated, onAuthRequested, onDestroyed};

} // namespace

// The library makes its request handler with this function of the stack. This definition comes
// first in the process: it makes the handler with the stack's own function, with the guard in
// front of it.
extern "C" belle_sip_listener_t *
belle_sip_listener_create_from_callbacks(const belle_sip_listener_callbacks_t *callbacks,
                                         void *context)
{
    using Create = belle_sip_listener_t *(*)(const belle_sip_listener_callbacks_t *, void *);
    static const auto create =
        reinterpret_cast<Create>(dlsym(RTLD_NEXT, "belle_sip_listener_create_from_callbacks"));
    if (!create)
        return nullptr;
    if (!callbacks)
        return create(callbacks, context);
    auto *wrapped = new Wrapped;
    wrapped->inner = *callbacks;
    wrapped->context = context;
    belle_sip_listener_t *listener = create(&guardCallbacks, wrapped);
    if (!listener) {
        delete wrapped;
        return nullptr;
    }
    wrapped->listener = listener;
    std::lock_guard lock(wrappedMutex);
    wrappedListeners.push_back(wrapped);
    return listener;
}

// The library attaches its handler to the stack's provider with this function: the guard keeps
// the provider, through which it answers the requests it refuses.
extern "C" void belle_sip_provider_add_sip_listener(belle_sip_provider_t *provider,
                                                    belle_sip_listener_t *listener)
{
    using Add = void (*)(belle_sip_provider_t *, belle_sip_listener_t *);
    static const auto add =
        reinterpret_cast<Add>(dlsym(RTLD_NEXT, "belle_sip_provider_add_sip_listener"));
    if (add)
        add(provider, listener);
    std::lock_guard lock(wrappedMutex);
    for (Wrapped *wrapped : wrappedListeners) {
        if (wrapped->listener == listener)
            wrapped->provider = provider;
    }
}

namespace BXSipGuard {

std::size_t limitFor(std::string_view name)
{
    // Headers that name a party, in full and compact forms.
    static constexpr std::string_view parties[] = {"From",
                                                   "f",
                                                   "To",
                                                   "t",
                                                   "Contact",
                                                   "m",
                                                   "P-Asserted-Identity",
                                                   "P-Preferred-Identity",
                                                   "Remote-Party-ID",
                                                   "Referred-By",
                                                   "b",
                                                   "Refer-To",
                                                   "r",
                                                   "Reply-To",
                                                   "Diversion"};
    for (std::string_view party : parties) {
        if (sameName(name, party))
            return partyHeaderLimit;
    }
    return headerLimit;
}

void setThreadLog(std::function<void(const std::string &)> log)
{
    threadLog = std::move(log);
}

void releaseFreedMemory()
{
    const std::size_t free = heapFree();
    std::size_t since = freeSinceRelease.load();
    if (free > since + releaseThreshold) {
        release();
        return;
    }
    // Freed memory taken up again: the next measure starts lower.
    while (free < since && !freeSinceRelease.compare_exchange_weak(since, free)) {
    }
}

} // namespace BXSipGuard
