#pragma once

#include "state/call_types.h"
#include "state/published.h"

#include <QList>
#include <QObject>

// The audio devices: the lists of inputs and outputs, the chosen ones and the microphone access.
// Published state only: read by the screens, written by AudioController. Main thread only.
class AudioState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool micDenied READ micDenied NOTIFY micDeniedChanged)
    Q_PROPERTY(bool soundUnavailable READ soundUnavailable NOTIFY soundUnavailableChanged)
    Q_PROPERTY(QList<AudioDeviceEntry> inputs READ inputs NOTIFY inputsChanged)
    Q_PROPERTY(QList<AudioDeviceEntry> outputs READ outputs NOTIFY outputsChanged)
    Q_PROPERTY(int inputID READ inputID NOTIFY inputIDChanged)
    Q_PROPERTY(int outputID READ outputID NOTIFY outputIDChanged)

public:
    bool micDenied() const { return m_micDenied; }
    // The program cannot play sounds (its media module is missing or refused): calls ring
    // without a ringtone.
    bool soundUnavailable() const { return m_soundUnavailable; }
    const QList<AudioDeviceEntry> &inputs() const { return m_inputs; }
    const QList<AudioDeviceEntry> &outputs() const { return m_outputs; }
    int inputID() const { return m_inputID; }
    int outputID() const { return m_outputID; }

Q_SIGNALS:
    void micDeniedChanged();
    void soundUnavailableChanged();
    void inputsChanged();
    void outputsChanged();
    void inputIDChanged();
    void outputIDChanged();

private:
    friend class AudioController;
    friend class StateSeed;

    AudioState() = default;

    void setMicDenied(bool value)
    {
        publish(this, m_micDenied, value, &AudioState::micDeniedChanged);
    }
    void setSoundUnavailable(bool value)
    {
        publish(this, m_soundUnavailable, value, &AudioState::soundUnavailableChanged);
    }
    void setInputs(const QList<AudioDeviceEntry> &value)
    {
        publish(this, m_inputs, value, &AudioState::inputsChanged);
    }
    void setOutputs(const QList<AudioDeviceEntry> &value)
    {
        publish(this, m_outputs, value, &AudioState::outputsChanged);
    }
    // Chosen through AudioController (chooseInput, chooseOutput) or followed from the engine.
    void setInputID(int value) { publish(this, m_inputID, value, &AudioState::inputIDChanged); }
    void setOutputID(int value) { publish(this, m_outputID, value, &AudioState::outputIDChanged); }

    bool m_micDenied{false};
    bool m_soundUnavailable{false};
    QList<AudioDeviceEntry> m_inputs;
    QList<AudioDeviceEntry> m_outputs;
    int m_inputID{0};
    int m_outputID{0};
};
