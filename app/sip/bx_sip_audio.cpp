// The engine's audio devices and the audio test (a tone, the microphone's level).
#include "bx_sip_core.h"

#include "bx_sip_core_private.h"
#include "bx_sip_queue.h"
#include "bx_sip_state.h"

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
        QList<BXAudioDevice> devices;
        if (m_state && m_state->media)
            devices = m_state->media->devices(rescan);
        if (deliver)
            answer([devices, deliver] { deliver(devices); });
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
    return m_queue->performAndWait<bool>([this] {
        if (!m_state || !m_state->media)
            return false;
        const std::int64_t id = m_state->media->playTone();
        if (id < 0)
            return false;
        m_queue->performAfter(std::chrono::milliseconds(1300), [this, id] {
            if (m_state && m_state->media)
                m_state->media->stopTone(id);
        });
        return true;
    });
}

bool BXSipCore::startMicMonitor()
{
    if (!m_up.load())
        return false;
    return m_queue->performAndWait<bool>([this] {
        if (!m_state || !m_state->media)
            return false;
        return m_state->media->startMonitor();
    });
}

void BXSipCore::stopAudioTest()
{
    if (!m_up.load())
        return;
    setLevelHandler(nullptr);
    m_queue->performAndWait([this] {
        if (!m_state || !m_state->media)
            return;
        m_state->media->stopTone();
        m_state->media->stopMonitor();
    });
}
