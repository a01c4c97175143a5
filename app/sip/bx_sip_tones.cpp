#include "bx_sip_tones.h"

std::optional<QChar> BXSipTones::due(std::uint64_t sent) const
{
    if (m_pending.isEmpty())
        return std::nullopt;
    // A count below the last one is a new stream (the call's media restarted): the digit the old
    // one sent is gone with it, and the new one sends nothing yet.
    if (m_givenAt && sent >= *m_givenAt && sent - *m_givenAt < tonePackets)
        return std::nullopt;
    return m_pending.front();
}

void BXSipTones::given(std::uint64_t sent)
{
    if (m_pending.isEmpty())
        return;
    m_pending.remove(0, 1);
    m_givenAt = sent;
}
