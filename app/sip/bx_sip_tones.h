#pragma once

// The digits of one call on their way to its audio stream. The stream sends a digit as telephone
// events over a tone's worth of its own packets, counted on its own clock, and drops a digit given
// while it still sends one (or overwrites one it has not yet begun): the next digit waits until
// the stream has sent a whole tone since the last was given. On a busy machine the stream's clock
// falls behind the wall clock, so no fixed spacing in time would do.

#include <QChar>
#include <QString>

#include <cstdint>
#include <optional>

class BXSipTones
{
public:
    // The packets the stream sends for one digit: a 100-ms event in 20-ms packets (the last of
    // them, the event's end, three times), the stream's default.
    static constexpr std::uint64_t tonePackets = 7;

    void add(const QString &digits) { m_pending += digits; }
    bool idle() const { return m_pending.isEmpty(); }
    void clear()
    {
        m_pending.clear();
        m_givenAt.reset();
    }

    // The digit to give now, when the stream has sent `sent` packets in all; none while the last
    // digit given still plays (or nothing waits).
    std::optional<QChar> due(std::uint64_t sent) const;
    // The digit due was given when the stream had sent `sent` packets.
    void given(std::uint64_t sent);

private:
    QString m_pending;
    std::optional<std::uint64_t> m_givenAt;
};
