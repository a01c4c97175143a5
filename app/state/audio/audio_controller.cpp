// The choice of audio devices.
#include "state/audio/audio_controller.h"

#include "diagnostic_log.h"
#include "platform/headset_control.h"
#include "sip/sip_commands.h"
#include "state/call_state.h"
#include "util/main_thread.h"

#include <QPointer>
#include <QSettings>

namespace {

const QString inputKey = QStringLiteral("audioInput");
const QString outputKey = QStringLiteral("audioOutput");
const QString inputNameKey = QStringLiteral("audioInputName");
const QString outputNameKey = QStringLiteral("audioOutputName");
constexpr double deviceRescanDelaySeconds = 0.8;

// The id of the first device with exactly this name.
std::optional<int> idNamed(const QList<AudioDeviceEntry> &devices, const QString &name)
{
    for (const AudioDeviceEntry &device : devices) {
        if (device.name == name)
            return device.id;
    }
    return std::nullopt;
}

// Nothing for a key that was never stored, which applyDevices must tell apart from a name stored
// as empty text.
std::optional<QString> storedName(const QSettings &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

} // namespace

// The body may use only m_services: the parameter has been moved from. loadUserDefaults
// dereferences the defaults pointer at once, so it must be set before construction.
AudioController::AudioController(Services services, const CallState &call, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_call(call)
{
    loadUserDefaults();
}

// Writes the fields directly, so no change signal goes out. A missing key reads as 0, the same as
// a stored 0; that is why sendDeviceChoice asks the defaults whether the key exists instead of
// looking at the id.
void AudioController::loadUserDefaults()
{
    m_audio.m_inputID = defaults().value(inputKey, 0).toInt();
    m_audio.m_outputID = defaults().value(outputKey, 0).toInt();
}

// A side the user never chose stays on the device the engine uses by default: it is sent as
// "leave as it is" rather than as device 0.
void AudioController::sendDeviceChoice()
{
    // Both sides go out in one call, so a change of one has to say something about the other. With
    // input 3 stored and no output ever chosen, the engine gets (3, -1).
    const int input = defaults().contains(inputKey) ? m_audio.m_inputID : keepDevice;
    const int output = defaults().contains(outputKey) ? m_audio.m_outputID : keepDevice;
    m_services.sip->setInputDevice(input, output);
}

// During a live call the request still goes out, but without the rescan, so the lists are filled
// either way.
void AudioController::refreshDevices(bool rescan)
{
    // The engine answers from its own thread, once it has the list (after its start).
    m_services.sip->audioDevices(
        rescan && !m_call.hasLiveCall(),
        [self = QPointer<AudioController>(this)](QList<BXAudioDevice> devices) {
            // The controller may be gone by the time the answer comes.
            if (self)
                self->applyDevices(devices);
        });
}

// The order matters: the lists are set first because the name lookups below search them, then the
// engine's defaults fill the sides never chosen, and a stored name has the last word.
void AudioController::applyDevices(const QList<BXAudioDevice> &devices)
{
    QList<AudioDeviceEntry> inputs;
    QList<AudioDeviceEntry> outputs;
    for (const BXAudioDevice &device : devices) {
        // A device that both captures and plays lands in both lists under the same id.
        if (device.input)
            inputs.append({device.id, device.name});
        if (device.output)
            outputs.append({device.id, device.name});
    }
    m_audio.setInputs(inputs);
    m_audio.setOutputs(outputs);
    // A side the user never chose shows the device the engine uses by default (not stored).
    for (const BXAudioDevice &device : devices) {
        if (device.defaultInput && !defaults().contains(inputKey))
            m_audio.setInputID(device.id);
        if (device.defaultOutput && !defaults().contains(outputKey))
            m_audio.setOutputID(device.id);
    }
    // A stored name wins over the stored id. If input 2 was saved as "Headset" and that name is
    // now listed with id 5, the input becomes 5, while the defaults keep 2. A name not in the list
    // leaves the current id as it is.
    const std::optional<QString> inputName = storedName(defaults(), inputNameKey);
    const std::optional<QString> outputName = storedName(defaults(), outputNameKey);
    if (inputName) {
        if (const std::optional<int> id = idNamed(m_audio.m_inputs, *inputName))
            m_audio.setInputID(*id);
    }
    if (outputName) {
        if (const std::optional<int> id = idNamed(m_audio.m_outputs, *outputName))
            m_audio.setOutputID(*id);
    }
    // Sent once for both sides, after both lookups, so the engine gets the ids just matched. With
    // no name stored, nothing is sent.
    if (inputName || outputName)
        sendDeviceChoice();
}

void AudioController::chooseInput(int id)
{
    m_audio.setInputID(id);
    // Must be stored before sendDeviceChoice, which would send keepDevice for a side whose key is
    // missing.
    defaults().setValue(inputKey, id);
    for (const AudioDeviceEntry &device : std::as_const(m_audio.m_inputs)) {
        if (device.id == id) {
            defaults().setValue(inputNameKey, device.name);
            break;
        }
    }
    // The engine learns the new device before the live calls are told to move to it.
    sendDeviceChoice();
    if (m_services.devicesChosen)
        m_services.devicesChosen();
}

// Works as chooseInput does for the other side. The input is sent along too: choosing output 4
// with no input ever chosen sends (-1, 4).
void AudioController::chooseOutput(int id)
{
    m_audio.setOutputID(id);
    defaults().setValue(outputKey, id);
    for (const AudioDeviceEntry &device : std::as_const(m_audio.m_outputs)) {
        if (device.id == id) {
            defaults().setValue(outputNameKey, device.name);
            break;
        }
    }
    sendDeviceChoice();
    if (m_services.devicesChosen)
        m_services.devicesChosen();
}

void AudioController::startMicMonitor(std::function<void(float)> handler,
                                      std::function<void(bool)> started)
{
    m_services.sip->startMicMonitor(std::move(handler), std::move(started));
}

void AudioController::playTestTone(std::function<void(bool)> played)
{
    m_services.sip->playTestTone(std::move(played));
}

void AudioController::stopAudioTest()
{
    m_services.sip->stopAudioTest();
}

void AudioController::audioDevicesChanged()
{
    // Each change cancels the wait before it and starts a new one, so only the last of a burst
    // reaches the rescan.
    if (m_deviceRescan)
        m_deviceRescan->cancel();
    m_deviceRescan = makeCancelToken();
    rescanDevicesLater(m_deviceRescan);
}

QCoro::Task<> AudioController::rescanDevicesLater(CancelToken token)
{
    // Taken before the wait, because the controller can be destroyed while the coroutine sleeps;
    // after it, no member may be touched until self has been checked.
    const QPointer<AudioController> self(this);
    const bool waited = co_await m_services.clock->sleep(deviceRescanDelaySeconds, token);
    if (!self || !waited || token->isCancelled())
        co_return;
    // Forgets the token only while it is still this wait's own, so that a newer wait can still be
    // cancelled.
    if (m_deviceRescan == token)
        m_deviceRescan.reset();
    refreshDevices(true);
}

void AudioController::noteMicrophoneDenied()
{
    m_audio.setMicDenied(true);
}

// The published flag is the opposite of the argument: true clears soundUnavailable.
void AudioController::noteSoundAvailable(bool available)
{
    m_audio.setSoundUnavailable(!available);
}

void AudioController::wireHeadset()
{
    HeadsetControl *headset = m_services.headset;
    if (!headset)
        return;
    // The handlers stay with the headset, so they hold a guarded pointer rather than the
    // controller itself.
    const QPointer<AudioController> self(this);
    // The press is passed to the main thread, and both the controller and its callback are checked
    // there, when the turn runs, not when the button was pressed.
    headset->onHook = [self] {
        runOnMainThread([self] {
            if (self && self->m_services.headsetHook)
                self->m_services.headsetHook();
        });
    };
    headset->onMute = [self] {
        runOnMainThread([self] {
            if (self && self->m_services.headsetMute)
                self->m_services.headsetMute();
        });
    };
    headset->log = [self](const QString &line) {
        if (self && self->m_services.log)
            self->m_services.log->write(line);
    };
    // Started last, so that the handlers are in place before the first press or log line.
    headset->start();
}
