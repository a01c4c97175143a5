#pragma once
// Real-time scheduling for the threads that carry a call's audio: the media thread, which runs the
// media graph every 10 ms, and the threads that carry audio between the engine and the sound
// server. On a busy desktop an ordinary thread waits for the processor behind every other program,
// and the audio it carries comes late.
//
// The system is asked first (it grants real time to a privileged process, or up to the user's
// RLIMIT_RTPRIO). An ordinary desktop user is refused: then the desktop's real-time service
// (rtkit, org.freedesktop.RealtimeKit1 on the system bus) is asked, as the desktop's sound server
// itself does: real time at the highest priority it allows (MaxRealtimePriority), or, when it
// refuses that, a raised nice level (MinNiceLevel). It serves only a process that limits its
// real-time threads' processor time (RLIMIT_RTTIME at most RTTimeUSecMax), which this sets before
// asking. A thread that is refused everything runs as an ordinary thread.
//
// Asking never waits: the request goes to a thread of its own, which talks to the system bus and
// ends when nothing is left to ask. The service's answer is awaited there for at most
// answerTimeoutMs; after a service that did not answer, nothing is asked of it for
// silenceWaitMs. Every outcome is a line in the log, and summary() says what each kind of thread
// was granted.
//
// From any thread.

#include <sys/types.h>

#include <chrono>
#include <string>

namespace BXRealtime {

enum class Role {
    // The media graph's thread (the media library's ticker): the highest priority granted.
    media,
    // A thread between the engine and the sound server: the lowest real-time priority.
    soundServer,
};

// How long rtkit's answer is awaited, and how long a service that did not answer is left alone.
constexpr int answerTimeoutMs = 1500;
constexpr int silenceWaitMs = 30000;
// The nice level, and the real-time priority, asked of rtkit when it cannot say what it allows.
constexpr int fallbackMaxRealtimePriority = 20;
constexpr int fallbackMinNiceLevel = -15;
constexpr long long fallbackRTTimeUSecMax = 200000;

// How long rtkit's answer is awaited for the questions asked from now on (answerTimeoutMs until
// set; tests lengthen it).
void setAnswerTimeout(std::chrono::milliseconds timeout);

// Raises the calling thread for `role`, once per thread: at once where the system allows it, else
// by asking rtkit on another thread. A thread already at a real-time priority is left as it is.
void raiseThisThread(Role role);

// The same for thread `tid` of this process, once per thread id.
void raise(pid_t tid, Role role);

// Waits until every request handed over so far has its outcome, at most `timeout`. False when
// some were still pending.
bool waitIdle(std::chrono::milliseconds timeout);

// What the threads of each role were granted since the process started, one clause per role and
// outcome with the number of threads, e.g. "media thread: real time 20 by rtkit (1); sound-server
// threads: ordinary, rtkit refused (org.freedesktop.DBus.Error.AccessDenied) (2)". Empty while
// nothing was asked.
std::string summary();

} // namespace BXRealtime
