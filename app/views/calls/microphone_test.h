#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QWidget>

class AppModel;
class QComboBox;
class QLabel;
class QPushButton;

// The state of one microphone test: the last level the engine reported and three flags. Owned
// by its screen, so it starts over whenever the screen is built again. Main thread.
class MicTester : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    double level() const { return m_level; }
    bool listening() const { return m_listening; }
    bool denied() const { return m_denied; }
    bool failed() const { return m_failed; }

    // Each setter emits `changed` when the value changes; the level is kept within 0 and 1.
    void setLevel(double level);
    void setListening(bool listening);
    void setDenied(bool denied);
    void setFailed(bool failed);

Q_SIGNALS:
    void changed();

private:
    double m_level = 0;
    bool m_listening = false;
    bool m_denied = false;
    bool m_failed = false;
};

// The meter of the microphone level: a capsule track 14 high in the quaternary fill, with a
// green capsule from its leading edge as wide as the larger of 8 and the level's share.
class MicLevelMeter : public QWidget
{
    Q_OBJECT
public:
    static constexpr int meterHeight = 14;
    static constexpr int stubWidth = 8;

    explicit MicLevelMeter(QWidget *parent = nullptr);
    void setLevel(double level);
    double level() const { return m_level; }
    // The green part for the current width.
    QRectF fillRect() const;

    QSize sizeHint() const override { return {200, meterHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_level = 0;
};

// The screen of the microphone section: the microphone and speaker pickers, a live level meter
// while the microphone is heard on the speaker, and a test tone. The devices are the state
// object's; the test runs in the engine through the state object. The test stops when a call
// begins, when either device changes, when the screen is hidden and when it is destroyed.
class MicrophoneTest : public QWidget
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the screen.
    explicit MicrophoneTest(AppModel &model, QWidget *parent = nullptr);
    ~MicrophoneTest() override;

    // Starts the monitor (asking for the microphone first), or stops the test when it runs or
    // is starting. The engine's answer comes later; the screen waits for nothing meanwhile (the
    // listen button offers the stop, the tone is not offered).
    QCoro::Task<> toggleListen();
    // Stops the tone and the monitor and resets the tester; a start's late answer is ignored.
    void stopTest();
    // Plays the test tone; a refusal, when it comes, shows the failure notice.
    void playTone();
    // Whether a start of the monitor waits for the engine's answer.
    bool starting() const { return m_starting; }

    MicTester &tester() { return m_tester; }
    QComboBox *microphonePicker() const { return m_inputs; }
    QComboBox *speakerPicker() const { return m_outputs; }
    QPushButton *listenButton() const { return m_listen; }
    QPushButton *playButton() const { return m_play; }
    MicLevelMeter *meter() const { return m_meter; }
    QLabel *duringCallNotice() const { return m_duringCall; }
    QLabel *deniedNotice() const { return m_denied; }
    QLabel *failedNotice() const { return m_failed; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void retext();
    void fillPickers();
    void applyColors();
    QString text(const char *key) const;

    AppModel &m_model;
    MicTester m_tester;
    // Counts the starts and stops of the monitor, so that a late answer knows it is stale.
    quint64 m_attempt = 0;
    bool m_starting = false;
    QLabel *m_title;
    QLabel *m_hint;
    QLabel *m_inputsTitle;
    QLabel *m_outputsTitle;
    QLabel *m_levelTitle;
    QLabel *m_duringCall;
    QLabel *m_denied;
    QLabel *m_failed;
    QComboBox *m_inputs;
    QComboBox *m_outputs;
    MicLevelMeter *m_meter;
    QPushButton *m_listen;
    QPushButton *m_play;
};
