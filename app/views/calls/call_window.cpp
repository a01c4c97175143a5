#include "call_window.h"

#include "audio_menu.h"
#include "call_controls.h"
#include "call_rules.h"
#include "in_call_pad.h"
#include "kit/fit_label.h"
#include "kit/symbols.h"
#include "kit/theme.h"
#include "localizer.h"
#include "rules/phone_rules.h"
#include "state/app_model.h"
#include "transfer_sheet.h"
#include "util/main_thread.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

constexpr int windowWidth = 420;
constexpr int windowHeight = 700;

QString callText(const char *key)
{
    return localized(QString::fromLatin1(key));
}

// A centred line of text that wraps on at most `maxLines` lines, the last one elided when the
// text goes on (a name from the network can be as long as a SIP header).
QLabel *textLabel(QWidget *parent, const QFont &font, double whiteAlpha = 1.0, int maxLines = 1)
{
    auto *label = new FitLabel(maxLines, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     QColor(255, 255, 255, int(std::lround(255 * whiteAlpha))));
    label->setPalette(palette);
    return label;
}

void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// A row with the given widgets centred, `spacing` apart.
QWidget *centredRow(QWidget *parent, const QList<QWidget *> &widgets, int spacing)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch();
    for (QWidget *widget : widgets) {
        widget->setParent(row);
        layout->addWidget(widget);
    }
    layout->addStretch();
    return row;
}

void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The card of a second incoming call: a rounded, nearly opaque panel with a thin light border.
class IncomingCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 20, 20);
        // No blur here: opaque, so the screen under it does not show through.
        painter.fillPath(path, QColor(50, 50, 54));
        painter.setPen(QPen(QColor(255, 255, 255, 38), 1));
        painter.drawPath(path);
    }
};

} // namespace

CallWindow::CallWindow(AppModel &model, std::function<void()> yieldForDialing, QWidget *parent)
    : QWidget(parent), m_model(model), m_yieldForDialing(std::move(yieldForDialing)),
      m_ticker(model.clock())
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    // 420 wide; at least 700 high, taller when the content needs it (see fitHeight).
    setFixedSize(windowWidth, windowHeight);
    // Closing it only hides it, even when it is the last window shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    setPalette(callWindowPalette());
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window itself holds the keyboard focus when no control has it (for the pad's keys),
    // so that activating it does not put the focus on a control that Space would press.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addStretch(1);
    buildSingle(column);
    buildConference(column);
    column->addStretch(1);
    buildControls(column);
    column->addSpacing(20);
    buildCard();
    // The card follows the shown call's name and state as they are laid out.
    m_single->installEventFilter(this);
    m_conference->installEventFilter(this);

    connect(&m_ticker, &ElapsedTicker::ticked, this, &CallWindow::refresh);
    for (auto signal :
         {&CallState::callsChanged, &CallState::conferenceChanged, &CallState::consultIDChanged,
          &CallState::mutedChanged, &CallState::showInCallPadChanged, &CallState::dtmfChanged})
        connect(&m_model.call(), signal, this, &CallWindow::refresh);
    connect(&m_model, &AppModel::textsChanged, this, &CallWindow::refresh);
    connect(&m_model.audio(), &AudioState::soundUnavailableChanged, this, &CallWindow::refresh);
    refresh();
}

QList<std::function<void()>> CallWindow::warmUpSteps()
{
    QList<std::function<void()>> steps{[this] { ensurePolished(); }};
    // Letters of the names and numbers a call shows (French and Spanish ones included), set in
    // every font once: the font files, their glyphs and their shaping are loaded from here on.
    static const QString sample = QStringLiteral(
        "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz 0123456789 +-()\u00b7\u2026\u2019'.,:"
        " \u00e0\u00e2\u00e7\u00e9\u00e8\u00ea\u00eb\u00ee\u00ef\u00f4\u00f9\u00fb\u00fc\u00e1"
        "\u00ed"
        "\u00f1\u00f3\u00fa\u00c0\u00c2\u00c7\u00c9\u00c8\u00ca\u00ce\u00d4\u00c1\u00cd\u00d1\u00d3"
        "\u00da\u00bf\u00a1");
    // The titles are measured at each of their sizes while they are laid out, but drawn at one
    // only: every size is measured ahead, the largest (where most names fit) drawn too. A title
    // drawn smaller makes its few letters as it is drawn.
    const QList<QFont> titleSizes = m_title->fonts() + m_cardTitle->fonts();
    QList<QFont> drawn{m_title->fonts().constFirst(), m_cardTitle->fonts().constFirst(),
                       RoundLook::titleFont()};
    for (const QWidget *child : findChildren<QWidget *>())
        drawn << child->font();
    QSet<QString> drawnKeys;
    for (const QFont &font : std::as_const(drawn))
        drawnKeys.insert(font.key());
    const QList<QFont> fonts = titleSizes + drawn;
    // One scratch image for every step, made once: a fresh one at each step would cost the
    // system a large allocation each time.
    auto scratch = std::make_shared<QImage>();
    const auto canvas = [scratch]() -> QImage & {
        if (scratch->isNull()) {
            *scratch = QImage(windowWidth, windowWidth, QImage::Format_ARGB32_Premultiplied);
            scratch->fill(Qt::transparent);
        }
        return *scratch;
    };
    QSet<QString> listed;
    for (const QFont &font : std::as_const(fonts)) {
        if (listed.contains(font.key()))
            continue;
        listed.insert(font.key());
        // A title's smaller sizes are only measured, and only for a long name: each size's font
        // is made ahead (the while it takes), and the few letters of such a name are measured
        // as it comes, a fraction of a millisecond at each size tried.
        if (!drawnKeys.contains(font.key())) {
            steps << [font] {
                QFontMetrics(font).boundingRect(QRect(0, 0, windowWidth, windowWidth),
                                                Qt::TextWordWrap, QStringLiteral("Aa"));
            };
            continue;
        }
        // Measured in one turn, drawn in the next: each is a while for the first font of a file.
        steps << [font] {
            QFontMetrics(font).boundingRect(QRect(0, 0, windowWidth, windowWidth), Qt::TextWordWrap,
                                            sample);
        };
        steps << [font, canvas] {
            QImage &image = canvas();
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setFont(font);
            painter.drawText(image.rect(), Qt::TextWordWrap, sample);
        };
    }
    // The controls of a ringing call, drawn once off screen (their symbols are made on the way).
    steps << [this, canvas] {
        for (QWidget *control :
             {static_cast<QWidget *>(m_decline), static_cast<QWidget *>(m_answer)})
            control->render(&canvas());
    };
    return steps;
}

void CallWindow::buildSingle(QVBoxLayout *column)
{
    m_single = new QWidget(this);
    auto *layout = new QVBoxLayout(m_single);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_title = new FittedTitle(34, 0.6, 2, m_single);
    layout->addWidget(m_title);
    m_number = textLabel(m_single, AppFont::title3(), 1.0, 2);
    layout->addWidget(m_number);
    // A reason for the end of a call can take two lines.
    m_phase = textLabel(m_single, AppFont::system(22, QFont::Normal), 1.0, 2);
    layout->addWidget(m_phase);
    // A call that rings without a ringtone says why.
    m_soundNotice = textLabel(m_single, AppFont::callout(), 0.9, 3);
    m_soundNotice->setVisible(false);
    layout->addWidget(m_soundNotice);
    m_held = new QWidget(m_single);
    m_heldLayout = new QVBoxLayout(m_held);
    m_heldLayout->setContentsMargins(0, 0, 0, 0);
    m_heldLayout->setSpacing(16);
    layout->addWidget(m_held);

    auto *lock = new QLabel;
    lock->setPixmap(Symbols::pixmap(QStringLiteral("lock.fill"), 16, QColor(255, 255, 255, 230),
                                    devicePixelRatioF()));
    m_secureText = textLabel(nullptr, AppFont::callout(), 0.9);
    m_secure = centredRow(m_single, {lock, m_secureText}, 6);
    layout->addWidget(m_secure);
    column->addWidget(m_single);
}

void CallWindow::buildConference(QVBoxLayout *column)
{
    m_conference = new QWidget(this);
    auto *layout = new QVBoxLayout(m_conference);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_conferenceTitle = textLabel(m_conference, AppFont::title());
    layout->addWidget(m_conferenceTitle);
    m_participants = textLabel(m_conference, AppFont::body());
    layout->addWidget(m_participants);
    m_members = new QWidget(m_conference);
    m_membersLayout = new QVBoxLayout(m_members);
    m_membersLayout->setContentsMargins(0, 0, 0, 0);
    m_membersLayout->setSpacing(10);
    layout->addWidget(m_members);
    column->addWidget(m_conference);
}

void CallWindow::buildControls(QVBoxLayout *column)
{
    // Decline and Answer of a ringing call.
    m_decline = new RoundButton(callText("call.decline"), QStringLiteral("phone.down.fill"),
                                CallSurface::hangup(), Qt::white, 72);
    m_answer = new RoundButton(callText("call.answer"), QStringLiteral("phone.fill"),
                               CallSurface::answer(), Qt::white, 72);
    m_incomingRow = centredRow(this, {m_decline, m_answer}, 32);
    // Tab goes from Decline to Answer, as they are seen.
    setTabOrder(m_decline, m_answer);
    column->addWidget(m_incomingRow);
    connect(m_decline, &QAbstractButton::clicked, this, [this] {
        if (m_shownCall)
            m_model.callController().decline(*m_shownCall);
    });
    connect(m_answer, &QAbstractButton::clicked, this, [this] {
        if (m_shownCall)
            answer(*m_shownCall);
    });

    m_controls = new QWidget(this);
    auto *controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(16);

    // The pad and the button that hides it.
    m_padBox = new QWidget(m_controls);
    auto *padLayout = new QVBoxLayout(m_padBox);
    padLayout->setContentsMargins(0, 0, 0, 0);
    padLayout->setSpacing(16);
    m_pad = new InCallPad(m_model, m_padBox);
    padLayout->addWidget(m_pad);
    m_hideKeypad = new InCallKey(callText("call.hideKeypad"), 17, std::nullopt, std::nullopt);
    padLayout->addWidget(centredRow(m_padBox, {m_hideKeypad}, 0));
    controls->addWidget(m_padBox);
    connect(m_hideKeypad, &QAbstractButton::clicked, this,
            [this] { m_model.callController().closeInCallPad(); });

    // The round buttons, Complete transfer, Swap and Merge, and Hang up.
    m_buttons = new QWidget(m_controls);
    auto *buttons = new QVBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(16);
    auto *grid = new QVBoxLayout;
    grid->setSpacing(22);
    const QColor control = CallSurface::control();
    m_mute =
        new RoundButton(callText("call.mute"), QStringLiteral("mic.fill"), control, Qt::white, 72);
    m_keypad = new RoundButton(callText("call.keypad"), QStringLiteral("circle.grid.3x3.fill"),
                               control, Qt::white, 72);
    m_audio = new AudioMenuButton(m_model);
    m_audio->menu()->setPalette(palette());
    grid->addWidget(centredRow(m_buttons, {m_mute, m_keypad, m_audio}, 8));
    m_hold = new RoundButton(callText("call.hold"), QStringLiteral("pause.fill"), control,
                             Qt::white, 72);
    m_transfer = new TransferButton(m_model);
    m_addCall =
        new RoundButton(callText("call.addCall"), QStringLiteral("plus"), control, Qt::white, 72);
    grid->addWidget(centredRow(m_buttons, {m_hold, m_transfer, m_addCall}, 8));
    buttons->addLayout(grid);

    m_complete =
        new PillButton(callText("call.completeTransfer"), CallSurface::answer(), Qt::white, 17, 40);
    buttons->addWidget(centredRow(m_buttons, {m_complete}, 0));
    m_swap = new PillButton(callText("call.swap"), QColor(255, 255, 255, 46), Qt::white);
    m_merge = new PillButton(callText("call.merge"), QColor(255, 255, 255, 46), Qt::white);
    m_swapRow = centredRow(m_buttons, {m_swap, m_merge}, 16);
    buttons->addWidget(m_swapRow);
    m_hangup = new RoundButton(callText("call.hangup"), QStringLiteral("phone.down.fill"),
                               CallSurface::hangup(), Qt::white, 76);
    buttons->addSpacing(8);
    buttons->addWidget(centredRow(m_buttons, {m_hangup}, 0));
    controls->addWidget(m_buttons);
    column->addWidget(m_controls);

    connect(m_mute, &QAbstractButton::clicked, this,
            [this] { m_model.callController().toggleMute(); });
    connect(m_keypad, &QAbstractButton::clicked, this,
            [this] { m_model.callController().openInCallPad(); });
    connect(m_hold, &QAbstractButton::clicked, this, [this] {
        if (m_controlsCall)
            m_model.callController().hold(*m_controlsCall, !m_controlsCall->held);
    });
    connect(m_addCall, &QAbstractButton::clicked, this, [this] {
        m_model.session().setSection(SidebarItem::Keypad);
        m_model.callController().closeInCallPad();
        if (m_yieldForDialing)
            m_yieldForDialing();
    });
    connect(m_complete, &QAbstractButton::clicked, this,
            [this] { m_model.callController().completeConsult(); });
    connect(m_swap, &QAbstractButton::clicked, this, [this] { m_model.callController().swap(); });
    connect(m_merge, &QAbstractButton::clicked, this, [this] { m_model.callController().merge(); });
    connect(m_hangup, &QAbstractButton::clicked, this, [this] {
        if (m_controlsCall)
            m_model.callController().hangup(*m_controlsCall);
    });
}

void CallWindow::buildCard()
{
    m_card = new IncomingCard(this);
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addStretch();
    m_cardCaption = textLabel(m_card, AppFont::footnote(), 0.7);
    layout->addWidget(m_cardCaption);
    m_cardTitle = new FittedTitle(22, 0.6, 2, m_card);
    layout->addWidget(m_cardTitle);
    m_cardNumber = textLabel(m_card, AppFont::subheadline(), 0.8, 2);
    layout->addWidget(m_cardNumber);
    m_cardDecline = new RoundButton(callText("call.decline"), QStringLiteral("phone.down.fill"),
                                    CallSurface::hangup(), Qt::white, 60);
    m_cardAnswer = new RoundButton(callText("call.answer"), QStringLiteral("phone.fill"),
                                   CallSurface::answer(), Qt::white, 60);
    layout->addWidget(centredRow(m_card, {m_cardDecline, m_cardAnswer}, 32));
    layout->addStretch();
    setTabOrder(m_cardDecline, m_cardAnswer);
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 8);
    m_card->setGraphicsEffect(shadow);
    m_card->hide();
    connect(m_cardDecline, &QAbstractButton::clicked, this, [this] {
        if (m_cardCall)
            m_model.callController().decline(*m_cardCall);
    });
    connect(m_cardAnswer, &QAbstractButton::clicked, this, [this] {
        if (m_cardCall)
            answer(*m_cardCall);
    });
}

void CallWindow::answer(const LiveCall &call)
{
    runOnMainThread([model = QPointer<AppModel>(&m_model), call] {
        if (model)
            model->callController().answer(call);
    });
}

void CallWindow::refresh()
{
    const QList<LiveCall> &calls = m_model.call().calls();
    const std::optional<LiveCall> primary = m_model.call().primaryCall();
    const std::optional<LiveCall> secondary = CallRules::secondaryIncoming(calls);
    const bool conference = m_model.call().conference();
    m_shownCall = CallRules::displayedCall(calls, primary);

    std::optional<LiveCall> controlsCall;
    bool ringing = false;
    if (conference) {
        showConference();
        controlsCall = primary;
    } else if (m_shownCall) {
        showSingle(*m_shownCall);
        if (m_shownCall->phase == CallPhase::Incoming)
            ringing = true;
        else if (!m_shownCall->isEnded())
            controlsCall = m_shownCall;
    }
    m_single->setVisible(!conference && m_shownCall.has_value());
    m_conference->setVisible(conference);
    // A call that starts ringing finds the focus on the window: Tab leads to Decline and Answer,
    // and no key answers or refuses it before the user chose.
    if (ringing && m_incomingRow->isHidden())
        setFocus(Qt::OtherFocusReason);
    m_incomingRow->setVisible(ringing);
    m_decline->setTitle(callText("call.decline"));
    m_answer->setTitle(callText("call.answer"));

    m_controlsCall = controlsCall;
    m_controls->setVisible(controlsCall.has_value());
    if (controlsCall) {
        showControls(*controlsCall);
    } else {
        // The controls are gone: the transfer sheet and its text go with them.
        m_transfer->closeSheet();
        m_transfer->setTarget(QString());
    }

    m_cardCall = secondary;
    if (secondary)
        showCard(*secondary);
    m_card->setVisible(secondary.has_value());
    if (secondary) {
        m_card->raise();
        if (layout())
            layout()->activate();
        placeCard();
    }
    // Laying the whole window out again is for a window on screen: a hidden one is fitted when
    // it shows (showEvent), as the first ring shows it.
    if (isVisible())
        fitHeight();
    // The running time of the shown call goes on between changes of the state.
    const bool running = isVisible() && !conference && m_shownCall &&
                         m_shownCall->phase == CallPhase::Active && !m_shownCall->held &&
                         !m_shownCall->failure;
    m_ticker.follow(running ? m_shownCall->started : std::nullopt);
}

void CallWindow::showSingle(const LiveCall &call)
{
    const QString title = CallRules::callTitle(call, callText("common.unknown"));
    m_title->setText(title);
    const QString number = CallRules::numberLine(call, title);
    setTextIfChanged(m_number, number);
    m_number->setVisible(!number.isEmpty());
    setTextIfChanged(m_phase, m_model.callController().callPhaseText(call));
    const bool silent = call.phase == CallPhase::Incoming && m_model.audio().soundUnavailable();
    if (silent)
        setTextIfChanged(m_soundNotice, callText("call.soundUnavailable"));
    m_soundNotice->setVisible(silent);

    const QList<LiveCall> held = CallRules::heldOthers(m_model.call().calls(), call);
    QStringList signature{callText("call.onHold")};
    for (const LiveCall &other : held)
        signature << other.id + u'\n' + CallRules::entryName(other);
    if (signature != m_heldSignature) {
        m_heldSignature = signature;
        clearLayout(m_heldLayout);
        for (const LiveCall &other : held) {
            auto *entry = new QWidget(m_held);
            entry->setProperty("callID", other.id);
            auto *layout = new QVBoxLayout(entry);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(2);
            QLabel *name = textLabel(entry, AppFont::headline());
            name->setText(CallRules::entryName(other));
            layout->addWidget(name);
            QLabel *state = textLabel(entry, AppFont::callout(), 0.7);
            state->setText(callText("call.onHold"));
            layout->addWidget(state);
            m_heldLayout->addWidget(entry);
        }
    }
    m_held->setVisible(!held.isEmpty());

    setTextIfChanged(m_secureText, callText("call.secure"));
    m_secure->setVisible(call.secure);
}

void CallWindow::showConference()
{
    setTextIfChanged(m_conferenceTitle, callText("call.conference"));
    setTextIfChanged(
        m_participants,
        localized(QStringLiteral("call.participants"),
                  {{QStringLiteral("count"), QString::number(m_model.call().participantCount())}}));
    QList<LiveCall> live;
    QStringList signature{callText("call.split")};
    for (const LiveCall &call : m_model.call().calls()) {
        if (!CallRules::isLive(call))
            continue;
        live << call;
        signature << call.id + u'\n' + CallRules::entryName(call);
    }
    if (signature == m_conferenceSignature)
        return;
    m_conferenceSignature = signature;
    clearLayout(m_membersLayout);
    for (const LiveCall &call : live) {
        auto *row = new QWidget(m_members);
        row->setProperty("callID", call.id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *name = new FitLabel(CallRules::entryName(call), 1, row);
        name->setFont(AppFont::body());
        layout->addWidget(name);
        layout->addStretch();
        auto *split = new PillButton(callText("call.split"), QColor(255, 255, 255, 46), Qt::white,
                                     15, 30, row);
        split->setObjectName(QStringLiteral("split"));
        const QString id = call.id;
        connect(split, &QAbstractButton::clicked, this,
                [this, id] { m_model.callController().split(id); });
        layout->addWidget(split);
        m_membersLayout->addWidget(row);
    }
}

void CallWindow::showControls(const LiveCall &call)
{
    const bool padOpen = m_model.call().showInCallPad();
    m_padBox->setVisible(padOpen);
    m_buttons->setVisible(!padOpen);
    m_pad->refresh();
    m_hideKeypad->setText(callText("call.hideKeypad"));

    const QColor control = CallSurface::control();
    m_mute->setTitle(callText("call.mute"));
    if (m_model.call().muted())
        m_mute->setLook(QStringLiteral("mic.slash.fill"), Qt::white, Qt::black);
    else
        m_mute->setLook(QStringLiteral("mic.fill"), control, Qt::white);
    m_keypad->setTitle(callText("call.keypad"));
    m_audio->refreshTexts();
    m_hold->setTitle(callText("call.hold"));
    if (call.held)
        m_hold->setLook(QStringLiteral("pause.fill"), Qt::white, Qt::black);
    else
        m_hold->setLook(QStringLiteral("pause.fill"), control, Qt::white);
    m_transfer->setTitle(callText("call.transfer"));
    m_addCall->setTitle(callText("call.addCall"));
    const QList<LiveCall> &calls = m_model.call().calls();
    m_addCall->setEnabled(CallRules::addCallEnabled(calls));
    m_addCall->setOpacity(CallRules::addCallOpacity(calls));

    m_complete->setText(callText("call.completeTransfer"));
    m_complete->parentWidget()->setVisible(m_model.call().consultID().has_value());
    m_complete->setEnabled(m_model.callController().consultCanFinish());
    m_swap->setText(callText("call.swap"));
    m_merge->setText(callText("call.merge"));
    m_swapRow->setVisible(CallRules::swapMergeShown(calls));
    m_hangup->setTitle(callText("call.hangup"));
}

void CallWindow::showCard(const LiveCall &call)
{
    setTextIfChanged(m_cardCaption, callText("call.incoming"));
    const QString title = CallRules::callTitle(call, callText("common.unknown"));
    m_cardTitle->setText(title);
    const QString number = CallRules::numberLine(call, title);
    setTextIfChanged(m_cardNumber, number);
    m_cardNumber->setVisible(!number.isEmpty());
    m_cardDecline->setTitle(callText("call.decline"));
    m_cardAnswer->setTitle(callText("call.answer"));
    placeCard();
}

void CallWindow::placeCard()
{
    const int w = width() - 2 * 16;
    m_card->layout()->activate();
    int h = m_card->layout()->heightForWidth(w) > 0 ? m_card->layout()->heightForWidth(w)
                                                    : m_card->sizeHint().height();
    // The card covers the shown call's name, number and state whole: a line half under it
    // would read as cut. Its own content stays centred in it.
    if (m_card->isVisibleTo(this)) {
        for (QWidget *header : {m_single, m_conference}) {
            if (header->isVisibleTo(this))
                h = std::max(h, header->geometry().bottom() + 1 + 8 - 16);
        }
    }
    m_card->setGeometry(16, 16, w, h);
}

QList<QWidget *> CallWindow::heldEntries() const
{
    QList<QWidget *> entries;
    for (int i = 0; i < m_heldLayout->count(); ++i) {
        if (QWidget *widget = m_heldLayout->itemAt(i)->widget())
            entries << widget;
    }
    return entries;
}

QList<QWidget *> CallWindow::conferenceRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_membersLayout->count(); ++i) {
        if (QWidget *widget = m_membersLayout->itemAt(i)->widget())
            rows << widget;
    }
    return rows;
}

void CallWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), CallSurface::background());
}

void CallWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange)
        m_model.callController().noteCallWindowKey(isActiveWindow());
    QWidget::changeEvent(event);
}

void CallWindow::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window: the calls go on and the next present shows it again.
    m_model.callController().noteCallWindowKey(false);
    event->accept();
}

void CallWindow::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

void CallWindow::hideEvent(QHideEvent *event)
{
    m_ticker.follow(std::nullopt);
    QWidget::hideEvent(event);
}

void CallWindow::keyPressEvent(QKeyEvent *event)
{
    // While the pad is open, digits, "*" and "#" typed on the keyboard are its keys.
    const QString typed = event->text();
    if (m_controlsCall && m_padBox->isVisibleTo(this) && typed.size() == 1 &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        m_pad->type(typed.front())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CallWindow::mousePressEvent(QMouseEvent *event)
{
    // A press on the background (no control took it) moves the window.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

int CallWindow::contentHeight() const
{
    // A layout keeps the size hints of the widgets in it until their own layouts are run again
    // (later, by the event loop): every level is asked afresh, so that the height is the one of
    // what the window shows now.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (child->layout())
            child->updateGeometry();
    }
    QLayout *column = layout();
    column->invalidate();
    return column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                       : column->totalSizeHint().height();
}

void CallWindow::fitHeight()
{
    // Never shorter than the window's own size; taller when the content needs it, as far as the
    // screen allows.
    int height = std::max(windowHeight, contentHeight());
    const QScreen *shown = screen();
    const QRect available = shown ? shown->availableGeometry() : QRect();
    if (available.isValid())
        height = std::min(height, std::max(windowHeight, available.height()));
    if (height != this->height())
        setFixedHeight(height);
    // A window that grew past the bottom of the screen moves up.
    if (isVisible() && available.isValid()) {
        const QRect frame = frameGeometry();
        if (frame.bottom() > available.bottom()) {
            const int top = std::max(available.top(), available.bottom() + 1 - frame.height());
            move(x(), y() + top - frame.top());
        }
    }
}

void CallWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

bool CallWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_single || watched == m_conference) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
        m_card->isVisibleTo(this))
        placeCard();
    return QWidget::eventFilter(watched, event);
}
