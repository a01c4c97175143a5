// The choice of audio devices.
#include "state/app_model.h"

#include "sip/sip_commands.h"

#include <QSettings>

namespace {

// A choice is stored twice, by id and by name. The id key also marks that the user has chosen at
// all; the name finds the device again when its id has changed.
const QString inputKey = QStringLiteral("audioInput");
const QString outputKey = QStringLiteral("audioOutput");
const QString inputNameKey = QStringLiteral("audioInputName");
const QString outputNameKey = QStringLiteral("audioOutputName");
constexpr double deviceRescanDelaySeconds = 0.8;

// The id of the first device with exactly this name.
std::optional<int> idNamed(const QList<AudioDeviceEntry> &devices, const QString &name)
{
    // The comparison is case-sensitive, and of two devices with the same name the earlier one in
    // the list wins.
    for (const AudioDeviceEntry &device : devices) {
        if (device.name == name)
            return device.id;
    }
    return std::nullopt;
}

// Tells a key that was never stored, which gives nothing, from a stored empty text, which counts
// as a name.
std::optional<QString> storedName(const QSettings &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

} // namespace

QSettings &AppModel::defaults() const
{
    return *m_services.defaults;
}

void AppModel::loadUserDefaults()
{
    // A missing or non-numeric value becomes 0. The fields are written directly rather than
    // through the setters that applyDevices uses.
    m_audio.m_inputID = defaults().value(inputKey, 0).toInt();
    m_audio.m_outputID = defaults().value(outputKey, 0).toInt();
}

// A side the user never chose stays on the device the engine uses by default: it is sent as
// "leave as it is" rather than as device 0.
void AppModel::sendDeviceChoice()
{
    // Each side is decided by itself: with only output 5 chosen, the engine gets keepDevice for
    // the input and 5 for the output.
    const int input = defaults().contains(inputKey) ? m_audio.m_inputID : keepDevice;
    const int output = defaults().contains(outputKey) ? m_audio.m_outputID : keepDevice;
    m_services.sip->setInputDevice(input, output);
}

void AppModel::refreshDevices(bool rescan)
{
    // The engine answers from its own thread, once it has the list (after its start).
    m_services.sip->audioDevices(rescan && !call().hasLiveCall(),
                                 [self = QPointer<AppModel>(this)](QList<BXAudioDevice> devices) {
                                     if (self)
                                         self->applyDevices(devices);
                                 });
}

// Fills both lists, then settles the selection in two steps: engine defaults for sides without a
// choice, then stored names. If "Headset" was saved as id 3 and now has id 5, the selection
// becomes 5 and is sent to the engine, while the stored id remains 3.
void AppModel::applyDevices(const QList<BXAudioDevice> &devices)
{
    QList<AudioDeviceEntry> inputs;
    QList<AudioDeviceEntry> outputs;
    for (const BXAudioDevice &device : devices) {
        // Two separate tests, since one device can be both input and output and then belongs in
        // both lists.
        if (device.input)
            inputs.append({device.id, device.name});
        if (device.output)
            outputs.append({device.id, device.name});
    }
    // The lists must be set before the name lookups below, which search them.
    m_audio.setInputs(inputs);
    m_audio.setOutputs(outputs);
    // A side the user never chose shows the device the engine uses by default (not stored).
    for (const BXAudioDevice &device : devices) {
        if (device.defaultInput && !defaults().contains(inputKey))
            m_audio.setInputID(device.id);
        if (device.defaultOutput && !defaults().contains(outputKey))
            m_audio.setOutputID(device.id);
    }
    const std::optional<QString> inputName = storedName(defaults(), inputNameKey);
    const std::optional<QString> outputName = storedName(defaults(), outputNameKey);
    if (inputName) {
        // A stored name that is not in the list leaves the selected id as it was.
        if (const std::optional<int> id = idNamed(m_audio.m_inputs, *inputName))
            m_audio.setInputID(*id);
    }
    if (outputName) {
        if (const std::optional<int> id = idNamed(m_audio.m_outputs, *outputName))
            m_audio.setOutputID(*id);
    }
    // Without any stored name the engine is sent nothing and stays on the devices it uses.
    if (inputName || outputName)
        sendDeviceChoice();
}

void AppModel::chooseInput(int id)
{
    m_audio.setInputID(id);
    defaults().setValue(inputKey, id);
    for (const AudioDeviceEntry &device : std::as_const(m_audio.m_inputs)) {
        if (device.id == id) {
            defaults().setValue(inputNameKey, device.name);
            break;
        }
    }
    // Must follow the setValue above: sendDeviceChoice checks the stored key and would send
    // keepDevice on a first choice. Live calls are rewired last, once the engine has the new
    // device.
    sendDeviceChoice();
    m_calls->rewire();
}

void AppModel::chooseOutput(int id)
{
    m_audio.setOutputID(id);
    defaults().setValue(outputKey, id);
    for (const AudioDeviceEntry &device : std::as_const(m_audio.m_outputs)) {
        if (device.id == id) {
            defaults().setValue(outputNameKey, device.name);
            break;
        }
    }
    // The same order as for the input: store, send, then rewire.
    sendDeviceChoice();
    m_calls->rewire();
}

bool AppModel::startMicMonitor(std::function<void(float)> handler)
{
    return m_services.sip->startMicMonitor(std::move(handler));
}

bool AppModel::playTestTone()
{
    return m_services.sip->playTestTone();
}

void AppModel::stopAudioTest()
{
    m_services.sip->stopAudioTest();
}

// Gathers a burst of change notices into one rescan by cancelling the wait in progress. Notices at
// 0, 0.3 and 0.5 seconds lead to a single rescan at about 1.3 seconds.
void AppModel::audioDevicesChanged()
{
    if (m_deviceRescan)
        m_deviceRescan->cancel();
    m_deviceRescan = makeCancelToken();
    rescanDevicesLater(m_deviceRescan);
}

QCoro::Task<> AppModel::rescanDevicesLater(CancelToken token)
{
    const QPointer<AppModel> self(this);
    const bool waited = co_await m_services.clock->sleep(deviceRescanDelaySeconds, token);
    // The model may have been destroyed during the sleep, so self is tested before any member is
    // touched. A cancelled wait ends here, leaving the rescan to the newer one.
    if (!self || !waited || token->isCancelled())
        co_return;
    // Only this wait's own token is cleared, never one that a later notice has put in its place.
    if (m_deviceRescan == token)
        m_deviceRescan.reset();
    refreshDevices(true);
}
