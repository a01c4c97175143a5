#pragma once

// How the SIP thread rests between the library's timers. The SIP stack runs a loop of its own
// (its timers: keep-alive, registration and subscription refreshes, transactions; its sockets:
// the connection to the registrar, its listening socket); the library's iterate() runs one
// round of it. At rest the SIP thread sleeps inside that loop instead of in Qt's: it wakes when
// the stack's earliest timer is due or one of its sockets is readable, and the stack handles
// that by itself (a keep-alive sent, the registrar's answer read) without the rest of the
// library's round. Work queued on the SIP thread ends the sleep, and so does anything the library
// reports meanwhile (an incoming call, a refreshed registration), through the pacer. While the
// library is busy the thread sleeps there too, between two of its rounds: what comes on a socket
// meanwhile (the registrar's answer, the next step of a TLS handshake) is handled at once rather
// than at the next round.
// Lives on the SIP thread: created, used and destroyed there only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BXSipQueue;
struct belle_sip_stack;

class BXSipRest
{
public:
    virtual ~BXSipRest() = default;
    // The time left until the thread's next timer of its own, none when there is none.
    using NextTimer = std::function<std::optional<std::chrono::milliseconds>()>;
    // From the thread's next idle moment on, it sleeps in the stack's loop; no longer than
    // `nextTimer` says (the pacer's next run of the library while it is busy), so that the
    // thread's Qt timers then run.
    virtual void enter(NextTimer nextTimer = {}) = 0;
    // Back to Qt's dispatcher; ends a sleep under way (the caller may be inside it).
    virtual void leave() = 0;
    // Ends a sleep under way (the caller may be inside it): the thread's Qt events that are
    // ready run, then it sleeps in the stack's loop again.
    virtual void wake() = 0;
    // Whether the thread is asleep in the stack's loop now (the caller is called from inside).
    virtual bool inside() const = 0;
};

namespace BXSipStack {

// The SIP stack made on the calling thread since the last call (none: nullptr). The library makes
// its stack as its core is made; the engine takes it right after, on the same thread.
belle_sip_stack *takeMadeHere();

// A rest in the stack's loop, or nullptr when the stack cannot be used for it.
std::unique_ptr<BXSipRest> restIn(belle_sip_stack *stack, BXSipQueue &queue);

} // namespace BXSipStack
