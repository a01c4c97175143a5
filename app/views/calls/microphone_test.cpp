/*
 * Runs the microphone test screen: device pickers, a level meter, a button that starts and stops
 * listening, and one that plays a tone. The audio controller does the work and answers through
 * callbacks, which store their results in the tester; its changed signal then leads to refresh(),
 * which sets the widgets. Starting is asynchronous, so each start takes a number from m_attempt
 * and stopTest() raises it, which makes late answers recognisable. A device change, a live call,
 * and hiding or destroying the screen all stop the test.
 */
#include "microphone_test.h"

#include "kit/change_watch.h"
#include "kit/theme.h"
#include "state/app_model.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int maxColumnWidth = 640;

QLabel *textLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text, so that markup characters in a translation show as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    // Both roles: on a text background (the main window's detail area) labels draw with Text.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

// Shows the devices in the picker and selects `chosen` (nothing when it is not listed), without
// a change signal: only the user's own choice chooses a device.
void fill(QComboBox *picker, const QList<AudioDeviceEntry> &devices, int chosen)
{
    const QSignalBlocker blocker(picker);
    // The list is rebuilt only if an id, a name or the count differs; otherwise the items stay and
    // just the selection is set again.
    bool same = picker->count() == devices.size();
    for (int i = 0; same && i < devices.size(); ++i)
        same = picker->itemData(i).toInt() == devices.at(i).id &&
               picker->itemText(i) == devices.at(i).name;
    if (!same) {
        picker->clear();
        for (const AudioDeviceEntry &device : devices)
            picker->addItem(device.name, device.id);
    }
    // findData() gives -1 for a device that is not listed, and an index of -1 clears the
    // selection.
    picker->setCurrentIndex(picker->findData(chosen));
    picker->setEnabled(!devices.isEmpty());
}

} // namespace

// MicTester

void MicTester::setLevel(double level)
{
    // Clamped before the comparison, so 1.2 followed by 1.5 is 1.0 twice and signals once. The
    // setters below also signal real changes alone, which spares needless refreshes.
    level = std::clamp(level, 0.0, 1.0);
    if (level == m_level)
        return;
    m_level = level;
    Q_EMIT changed();
}

void MicTester::setListening(bool listening)
{
    if (listening == m_listening)
        return;
    m_listening = listening;
    Q_EMIT changed();
}

void MicTester::setDenied(bool denied)
{
    if (denied == m_denied)
        return;
    m_denied = denied;
    Q_EMIT changed();
}

void MicTester::setFailed(bool failed)
{
    if (failed == m_failed)
        return;
    m_failed = failed;
    Q_EMIT changed();
}

// MicLevelMeter

MicLevelMeter::MicLevelMeter(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(meterHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MicLevelMeter::setLevel(double level)
{
    level = std::clamp(level, 0.0, 1.0);
    if (level == m_level)
        return;
    m_level = level;
    update();
}

QRectF MicLevelMeter::fillRect() const
{
    const double w = std::max<double>(stubWidth, m_level * width());
    return {0, 0, std::min<double>(w, width()), double(meterHeight)};
}

void MicLevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the height as radius gives the track and the bar round ends.
    const double radius = meterHeight / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, Theme::quaternaryFill(palette()));
    QPainterPath level;
    level.addRoundedRect(fillRect(), radius, radius);
    painter.fillPath(level, CallSurface::answer());
}

// MicrophoneTest

MicrophoneTest::MicrophoneTest(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setWindowTitle(text("micTest.title"));

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(this);
    columnWidget->setMaximumWidth(maxColumnWidth);
    outer->addWidget(columnWidget, 1);
    outer->addStretch(0);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);

    m_title = textLabel(text("micTest.title"), AppFont::title2(), columnWidget);
    column->addWidget(m_title);
    m_hint = textLabel(text("micTest.hint"), AppFont::body(), columnWidget);
    column->addWidget(m_hint);
    m_duringCall = textLabel(text("micTest.duringCall"), AppFont::callout(), columnWidget);
    setTextColor(m_duringCall, CallSurface::hangup());
    column->addWidget(m_duringCall);
    m_denied = textLabel(text("micTest.denied"), AppFont::callout(), columnWidget);
    column->addWidget(m_denied);
    m_failed = textLabel(text("micTest.failed"), AppFont::callout(), columnWidget);
    setTextColor(m_failed, CallSurface::hangup());
    column->addWidget(m_failed);

    // The two pickers share their columns, so that both lists start at the same place.
    auto *pickers = new QGridLayout;
    pickers->setHorizontalSpacing(12);
    pickers->setVerticalSpacing(20);
    pickers->setColumnStretch(1, 1);
    // Builds one row and stores its widgets in the members passed by reference. The label's text
    // also names the combo box for accessibility; retext() has to keep the two equal.
    auto picker = [&](int row, const char *title, QComboBox *&combo, QLabel *&label) {
        label = textLabel(text(title), AppFont::body(), columnWidget);
        label->setWordWrap(false);
        combo = new QComboBox(columnWidget);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(16);
        combo->setAccessibleName(label->text());
        label->setBuddy(combo);
        pickers->addWidget(label, row, 0);
        pickers->addWidget(combo, row, 1);
    };
    picker(0, "micTest.microphone", m_inputs, m_inputsTitle);
    picker(1, "micTest.speaker", m_outputs, m_outputsTitle);
    column->addLayout(pickers);

    auto *levelBlock = new QVBoxLayout;
    levelBlock->setSpacing(8);
    m_levelTitle = textLabel(text("micTest.level"), AppFont::footnote(), columnWidget);
    levelBlock->addWidget(m_levelTitle);
    m_meter = new MicLevelMeter(columnWidget);
    levelBlock->addWidget(m_meter);
    column->addLayout(levelBlock);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_listen = new QPushButton(columnWidget);
    m_listen->setAutoDefault(false);
    m_play = new QPushButton(text("micTest.play"), columnWidget);
    m_play->setAutoDefault(false);
    buttons->addWidget(m_listen);
    buttons->addWidget(m_play);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    // A device is chosen only by the user's own choice; the test stops first.
    connect(m_inputs, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_inputs->itemData(index);
        // An index without an item has no id, and there is then nothing to choose.
        if (!id.isValid())
            return;
        // The test stops before the switch, so the monitor does not run on while its device is
        // exchanged.
        stopTest();
        m_model.audioController().chooseInput(id.toInt());
    });
    connect(m_outputs, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_outputs->itemData(index);
        if (!id.isValid())
            return;
        stopTest();
        m_model.audioController().chooseOutput(id.toInt());
    });
    connect(m_listen, &QPushButton::clicked, this, [this] { toggleListen(); });
    connect(m_play, &QPushButton::clicked, this, &MicrophoneTest::playTone);

    // Any change of a chosen device, also one the state object makes, stops the test.
    onChangeCompat(
        this, &m_model.audio(), &AudioState::inputIDChanged,
        [this] { return m_model.audio().inputID(); }, [this](int) { stopTest(); });
    onChangeCompat(
        this, &m_model.audio(), &AudioState::outputIDChanged,
        [this] { return m_model.audio().outputID(); }, [this](int) { stopTest(); });
    onChangeCompat(
        this, &m_model.call(), &CallState::callsChanged,
        [this] { return m_model.call().hasLiveCall(); },
        [this](bool live) {
            // Reacts to the start of a live call alone; when the call ends, the test stays stopped
            // until the user starts it again.
            if (live)
                stopTest();
        });

    // A change of either list or either chosen device refills both pickers; fill() leaves
    // unchanged items alone.
    connect(&m_model.audio(), &AudioState::inputsChanged, this, &MicrophoneTest::fillPickers);
    connect(&m_model.audio(), &AudioState::outputsChanged, this, &MicrophoneTest::fillPickers);
    connect(&m_model.audio(), &AudioState::inputIDChanged, this, &MicrophoneTest::fillPickers);
    connect(&m_model.audio(), &AudioState::outputIDChanged, this, &MicrophoneTest::fillPickers);
    connect(&m_model.call(), &CallState::callsChanged, this, &MicrophoneTest::refresh);
    connect(&m_model, &AppModel::textsChanged, this, &MicrophoneTest::retext);
    // Through this connection the tester's setters are enough to update the widgets.
    connect(&m_tester, &MicTester::changed, this, &MicrophoneTest::refresh);
    fillPickers();
    applyColors();
    refresh();
}

// These labels carry colours of their own, which would stay as they were when the theme changes;
// changeEvent() therefore calls this again. The palettes are set on the labels, not on this
// widget, so that does not loop.
void MicrophoneTest::applyColors()
{
    setTextColor(m_hint, Theme::secondaryLabel(palette()));
    setTextColor(m_levelTitle, Theme::secondaryLabel(palette()));
}

void MicrophoneTest::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Calls the controller directly instead of stopTest(), which would also update the tester and the
// widgets of a screen that is going away.
MicrophoneTest::~MicrophoneTest()
{
    // Leaving the section destroys the screen: neither its monitor nor its tone goes on.
    m_model.audioController().stopAudioTest();
}

QString MicrophoneTest::text(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

void MicrophoneTest::fillPickers()
{
    fill(m_inputs, m_model.audio().inputs(), m_model.audio().inputID());
    fill(m_outputs, m_model.audio().outputs(), m_model.audio().outputID());
}

void MicrophoneTest::retext()
{
    setWindowTitle(text("micTest.title"));
    m_title->setText(text("micTest.title"));
    m_hint->setText(text("micTest.hint"));
    m_duringCall->setText(text("micTest.duringCall"));
    m_denied->setText(text("micTest.denied"));
    m_failed->setText(text("micTest.failed"));
    m_inputsTitle->setText(text("micTest.microphone"));
    m_inputs->setAccessibleName(m_inputsTitle->text());
    m_outputsTitle->setText(text("micTest.speaker"));
    m_outputs->setAccessibleName(m_outputsTitle->text());
    m_levelTitle->setText(text("micTest.level"));
    m_play->setText(text("micTest.play"));
    // The listen button's text depends on the state, so refresh() sets it instead of the lines
    // above.
    refresh();
}

void MicrophoneTest::refresh()
{
    const bool live = m_model.call().hasLiveCall();
    m_duringCall->setVisible(live);
    m_denied->setVisible(m_tester.denied());
    m_failed->setVisible(m_tester.failed());
    // A monitor still starting counts as on: the button offers to stop it, and the tone cannot be
    // played meanwhile.
    const bool on = m_tester.listening() || m_starting;
    m_listen->setText(text(on ? "micTest.stop" : "micTest.listen"));
    m_listen->setEnabled(!live);
    m_play->setEnabled(!live && !on);
    m_meter->setLevel(m_tester.level());
}

// Starts listening, or stops it if it runs or is starting. The permission request suspends the
// coroutine, and the window may be closed or the button clicked again before it resumes.
QCoro::Task<> MicrophoneTest::toggleListen()
{
    m_tester.setFailed(false);
    // A monitor still starting stops as a running one does.
    if (m_tester.listening() || m_starting) {
        stopTest();
        co_return;
    }
    // Taken before the wait, since `this` may no longer exist after it.
    const QPointer<MicrophoneTest> self(this);
    AppModel *model = &m_model;
    const quint64 attempt = ++m_attempt;
    const bool granted = co_await model->callController().ensureMicrophone();
    // `self` is tested first because m_attempt is a member. If a first click waits as attempt 1
    // and a second click begins attempt 2, the first resumes, finds 1 != 2 and leaves the start to
    // the second.
    if (!self || attempt != m_attempt)
        co_return;
    if (!granted) {
        // The notice stays until a later attempt is granted access.
        m_tester.setDenied(true);
        co_return;
    }
    m_tester.setDenied(false);
    const QPointer<MicTester> tester(&m_tester);
    // Set before the start is requested, so that the answer, whenever it comes, finds the flag to
    // clear.
    m_starting = true;
    refresh();
    // The engine answers later: the window goes on meanwhile. An answer to a start that was
    // stopped since changes nothing.
    m_model.audioController().startMicMonitor(
        [tester](float level) {
            if (tester)
                tester->setLevel(level);
        },
        [self, attempt](bool started) {
            // stopTest() raised the number if the test was stopped meanwhile. This answer then
            // must not show a stopped monitor as listening, nor clear m_starting for a newer
            // start.
            if (!self || attempt != self->m_attempt)
                return;
            self->m_starting = false;
            self->m_tester.setListening(started);
            self->m_tester.setFailed(!started);
            self->refresh();
        });
}

// May be called when nothing runs, as hideEvent() and the device changes do. Raising the number
// first invalidates a pending permission request and a pending start alike: a start made as
// attempt 3 finds 4 when its answer arrives.
void MicrophoneTest::stopTest()
{
    ++m_attempt;
    m_starting = false;
    m_model.audioController().stopAudioTest();
    m_tester.setListening(false);
    m_tester.setLevel(0);
    // Needed although the tester signals its changes: stopping a monitor that was still starting
    // may change nothing in the tester, only m_starting.
    refresh();
}

void MicrophoneTest::playTone()
{
    // The answer may come after the screen is destroyed. It takes no attempt number, because it
    // sets just the failure notice and not the listening state.
    const QPointer<MicrophoneTest> self(this);
    m_model.audioController().playTestTone([self](bool played) {
        if (self)
            self->m_tester.setFailed(!played);
    });
}

void MicrophoneTest::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Devices may have come or gone while the screen was hidden.
    m_model.audioController().refreshDevices(true);
}

void MicrophoneTest::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden screen must not go on listening; showing it again does not restart the test.
    stopTest();
}
