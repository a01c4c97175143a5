#pragma once
// How late the media thread comes to its ticks. The media clock is the media library's ticker: the
// system's clock is ahead of it by at least the two clocks' offset, which shows at the thread's
// most punctual tick (it never runs a tick early). A tick that comes later than that comes after
// the thread was away (busy elsewhere, or not given the processor) for the difference.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

class BXTickLateness
{
public:
    // In ms, how much later than the most punctual tick so far the tick due at media time `tickMs`
    // ran, at system time `nowMs`.
    std::uint64_t away(std::uint64_t tickMs, std::uint64_t nowMs)
    {
        const std::int64_t gap = std::int64_t(nowMs) - std::int64_t(tickMs);
        m_leastGap = std::min(m_leastGap, gap);
        return std::uint64_t(gap - m_leastGap);
    }

    // The system's clock the ticks are measured against, in ms.
    static std::uint64_t clockMs()
    {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    }

    // Forgets the ticks so far: the next one is the most punctual.
    void reset() { m_leastGap = std::numeric_limits<std::int64_t>::max(); }

private:
    std::int64_t m_leastGap = std::numeric_limits<std::int64_t>::max();
};
