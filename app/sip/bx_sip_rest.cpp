#include "bx_sip_rest.h"

#include "bx_sip_guard.h"
#include "bx_sip_queue.h"

#include <belle-sip/belle-sip.h>

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

thread_local belle_sip_stack_t *madeHere = nullptr;

// How often the stack's loop looks for heap freed in bulk to hand back (see
// BXSipGuard::releaseFreedMemory): a request the stack refuses by itself while the engine rests
// wakes nothing else of ours.
constexpr unsigned int releaseCheckMs = 30'000;

// The stack's loop, asleep between the queue's work. An event file descriptor among the loop's
// sources ends the sleep when work is queued from another thread.
class StackRest final : public BXSipRest
{
public:
    StackRest(belle_sip_main_loop_t *loop, int fd, BXSipQueue &queue)
        : m_loop(loop), m_fd(fd), m_queue(queue)
    {
        belle_sip_object_ref(m_loop);
        m_source = belle_sip_socket_source_new(&StackRest::interrupted, this, m_fd,
                                               BELLE_SIP_EVENT_READ, 0);
        belle_sip_source_set_timeout_int64(m_source, -1); // a socket only, no timer
        belle_sip_object_set_name(BELLE_SIP_OBJECT(m_source), "engine queue");
        belle_sip_main_loop_add_source(m_loop, m_source);
        m_release = belle_sip_main_loop_create_timeout(m_loop, &StackRest::releaseFreed, nullptr,
                                                       releaseCheckMs, "freed memory");
    }

    ~StackRest() override
    {
        m_queue.clearIdleWait();
        belle_sip_main_loop_remove_source(m_loop, m_release);
        belle_sip_object_unref(m_release);
        belle_sip_main_loop_remove_source(m_loop, m_source);
        belle_sip_object_unref(m_source);
        belle_sip_object_unref(m_loop);
        ::close(m_fd);
    }

    void enter(NextTimer nextTimer) override
    {
        m_nextTimer = std::move(nextTimer);
        m_queue.setIdleWait(
            [this](std::optional<std::chrono::milliseconds> limit) {
                if (m_nextTimer) {
                    if (const auto timer = m_nextTimer())
                        limit = limit ? std::min(*limit, *timer) : *timer;
                }
                sleep(limit);
            },
            [fd = m_fd] {
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
            });
    }

    void leave() override
    {
        m_queue.clearIdleWait();
        m_nextTimer = nullptr;
        wake();
    }

    void wake() override
    {
        if (m_inside)
            belle_sip_main_loop_quit(m_loop);
    }

    bool inside() const override { return m_inside; }

private:
    void sleep(std::optional<std::chrono::milliseconds> limit)
    {
        // Without delayed work the stack's own timers (its keep-alive among them) wake the
        // thread; the hour is a bound for a stack that has none.
        const auto span = limit.value_or(std::chrono::hours(1));
        if (span <= std::chrono::milliseconds(0))
            return;
        // The stack counts whole milliseconds from a clock of its own: one more keeps its wake-up
        // from coming just before the queue's delayed work is due.
        const auto ms = std::min<std::int64_t>(span.count() + 1, 3'600'000);
        m_inside = true;
        belle_sip_main_loop_sleep(m_loop, int(ms));
        m_inside = false;
    }

    static int interrupted(void *self, unsigned int)
    {
        auto *rest = static_cast<StackRest *>(self);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(rest->m_fd, &count, sizeof count);
        // Inside a round of the library's iterate() this only ends that round early.
        belle_sip_main_loop_quit(rest->m_loop);
        return BELLE_SIP_CONTINUE;
    }

    static int releaseFreed(void *, unsigned int)
    {
        BXSipGuard::releaseFreedMemory();
        return BELLE_SIP_CONTINUE;
    }

    belle_sip_main_loop_t *m_loop; // Shared (a reference of our own).
    int m_fd;                      // Owned.
    BXSipQueue &m_queue;
    NextTimer m_nextTimer;
    belle_sip_source_t *m_source = nullptr;  // Owned (a reference).
    belle_sip_source_t *m_release = nullptr; // Owned (a reference).
    bool m_inside = false;
};

} // namespace

// The library makes its SIP stack with this function, on the thread that makes its core. This
// definition comes first in the process: it makes the stack with the stack's own function and
// notes it for that thread, so that the engine can rest in the stack's loop.
extern "C" belle_sip_stack_t *belle_sip_stack_new(const char *properties)
{
    using New = belle_sip_stack_t *(*)(const char *);
    static const auto make = reinterpret_cast<New>(dlsym(RTLD_NEXT, "belle_sip_stack_new"));
    if (!make)
        return nullptr;
    belle_sip_stack_t *stack = make(properties);
    madeHere = stack;
    return stack;
}

namespace BXSipStack {

belle_sip_stack *takeMadeHere()
{
    return std::exchange(madeHere, nullptr);
}

std::unique_ptr<BXSipRest> restIn(belle_sip_stack *stack, BXSipQueue &queue)
{
    belle_sip_main_loop_t *loop = stack ? belle_sip_stack_get_main_loop(stack) : nullptr;
    if (!loop)
        return nullptr;
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<StackRest>(loop, fd, queue);
}

} // namespace BXSipStack
