// The engine's audio devices and the audio test (a tone, the microphone's level).
#include "bx_sip_core.h"

#include "bx_sip_core_private.h"
#include "bx_sip_queue.h"
#include "bx_sip_state.h"

// Blocks the caller until the queue has run the lookup, and gives an empty list when the engine is
// not up or has no media. Unlike audioDevicesLater, it does not wait for the sound server's
// defaults to be known.
QList<BXAudioDevice> BXSipCore::audioDevicesRescan(bool rescan)
{
    if (!m_up.load())
        return {};
    return m_queue->performAndWait<QList<BXAudioDevice>>([this, rescan] {
        if (!m_state || !m_state->media)
            return QList<BXAudioDevice>();
        return m_state->media->devices(rescan);
    });
}

void BXSipCore::audioDevicesLater(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver)
{
    m_queue->perform([this, rescan, deliver = std::move(deliver)] {
        if (!m_state || !m_state->media) {
            if (deliver)
                answer([deliver] { deliver({}); });
            return;
        }
        // A list asked for with a rescan (the devices shown, or changed) looks for them the first
        // time; the one asked for at the start waits until something needs them (a call, the
        // audio test, a list shown). Either comes once the sound server has said which devices
        // are its defaults: the SIP thread does not wait for it meanwhile.
        const bool lookNow = rescan && !m_state->media->detected();
        if (lookNow)
            m_state->media->detect();
        // The first look is not followed by a second scan: with rescan true and nothing detected
        // yet, detect() runs and false is passed on here; once detected, the same request passes
        // true and devices() rescans.
        m_state->media->whenDefaultsKnown([this, rescan = rescan && !lookNow, deliver] {
            QList<BXAudioDevice> devices;
            // Checked again because this callback may run later than the check above, when the
            // media may be gone; deliver then gets an empty list.
            if (m_state && m_state->media)
                devices = m_state->media->devices(rescan);
            if (deliver)
                answer([devices, deliver] { deliver(devices); });
        });
    });
}

void BXSipCore::setInputDevice(int input, int output)
{
    perform([=](BXSipState &s) {
        if (s.media)
            s.media->choose(input, output);
    });
}

bool BXSipCore::playTestTone()
{
    if (!m_up.load())
        return false;
    return m_queue->performAndWait<bool>(
        [this, hook = m_testOptions.beforeAudioTest] { return playToneHere(hook); });
}

bool BXSipCore::playToneHere(const std::function<void()> &hook)
{
    if (hook)
        hook();
    if (!m_state || !m_state->media)
        return false;
    const std::int64_t id = m_state->media->playTone();
    // A negative id means no tone started, so no check for its end is scheduled.
    if (id < 0)
        return false;
    stopToneWhenOver(id, std::chrono::steady_clock::now());
    return true;
}

void BXSipCore::playTestTone(std::function<void(bool)> played)
{
    answerAudioTest(&BXSipCore::playToneHere, std::move(played));
}

void BXSipCore::startMicMonitor(std::function<void(bool)> started)
{
    answerAudioTest(&BXSipCore::startMonitorHere, std::move(started));
}

// Shared path of the two asynchronous starts: `step` is the same member function the blocking form
// runs, called on the queue. `done` may be empty; otherwise it gets its result through answer(),
// also when the engine is down, where it is false.
void BXSipCore::answerAudioTest(AudioTestStep step, std::function<void(bool)> done)
{
    if (!m_up.load()) {
        answer([done] {
            if (done)
                done(false);
        });
        return;
    }
    m_queue->perform([this, step, hook = m_testOptions.beforeAudioTest, done = std::move(done)] {
        const bool ok = (this->*step)(hook);
        answer([ok, done] {
            if (done)
                done(ok);
        });
    });
}

bool BXSipCore::startMonitorHere(const std::function<void()> &hook)
{
    if (hook)
        hook();
    return m_state && m_state->media && m_state->media->startMonitor();
}

void BXSipCore::stopAudioTestHere(const std::function<void()> &hook)
{
    if (hook)
        hook();
    if (!m_state || !m_state->media)
        return;
    m_state->media->stopTone();
    m_state->media->stopMonitor();
}

void BXSipCore::stopAudioTestLater()
{
    if (!m_up.load())
        return;
    setLevelHandler(nullptr);
    m_queue->perform([this, hook = m_testOptions.beforeAudioTest] { stopAudioTestHere(hook); });
}

// Looks every 50 ms whether the tone has finished and queues itself again until it has, so the
// queue is free between looks. `asked` is handed on unchanged, so the elapsed time counts from the
// start of the tone: about 150 ms at the third look, not 50.
void BXSipCore::stopToneWhenOver(std::int64_t generation,
                                 std::chrono::steady_clock::time_point asked)
{
    m_queue->performAfter(std::chrono::milliseconds(50), [this, generation, asked] {
        if (!m_state || !m_state->media)
            return;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - asked);
        if (BXSipMedia::toneOver(m_state->media->tonePlayedMs(generation), since.count()))
            m_state->media->stopTone(generation);
        else
            stopToneWhenOver(generation, asked);
    });
}

bool BXSipCore::startMicMonitor()
{
    if (!m_up.load())
        return false;
    return m_queue->performAndWait<bool>(
        [this, hook = m_testOptions.beforeAudioTest] { return startMonitorHere(hook); });
}

void BXSipCore::stopAudioTest()
{
    if (!m_up.load())
        return;
    // The handler is cleared before the stop is queued, as in stopAudioTestLater; here the caller
    // then also waits until tone and monitor have been told to stop.
    setLevelHandler(nullptr);
    m_queue->performAndWait(
        [this, hook = m_testOptions.beforeAudioTest] { stopAudioTestHere(hook); });
}
