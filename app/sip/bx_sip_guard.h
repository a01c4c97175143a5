#pragma once

// Incoming SIP requests with headers longer than the library can take are refused here, before
// the library sees them: an INVITE whose From display name runs past about a thousand characters
// makes the library build an address it cannot parse and crash while it sets up the call. The
// guard sits between the SIP stack and the library's request handler (the stack's listener is
// wrapped when the library creates it), answers such a request 400 "Header Too Long" itself and
// hands everything else on unchanged. It serves every engine of the process; each engine's SIP
// thread gives it a log of its own.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace BXSipGuard {

// The longest header line (name, colon and value, as the stack writes it) taken in an incoming
// request. Headers that name a party become the library's addresses and are held shorter.
inline constexpr std::size_t partyHeaderLimit = 1024;
inline constexpr std::size_t headerLimit = 4096;

// The limit for a header of this name (any case, compact forms too).
std::size_t limitFor(std::string_view name);

// Where refusals made on the calling thread are logged; an empty function logs nothing. Set and
// cleared on the engine's SIP thread.
void setThreadLog(std::function<void(const std::string &line)> log);

// How much heap freed since the last hand-back makes the next one.
inline constexpr std::size_t releaseThreshold = std::size_t(16) << 20;

// Hands the heap's free memory back to the system when more than `releaseThreshold` was freed
// since the last time: what the stack read of a hostile message and freed, wherever the message
// was dropped (refused here, or refused by the stack's own parser before any listener sees it),
// stays otherwise with the allocator in the middle of the thread's heap. Cheap when nothing was
// freed; called when a SIP thread comes to rest, and every 30 s from the stack's loop. Any
// thread.
void releaseFreedMemory();

} // namespace BXSipGuard
