#pragma once

#include "kit/elapsed_ticker.h"
#include "state/call_types.h"

#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class AudioMenuButton;
class FittedTitle;
class InCallKey;
class InCallPad;
class PillButton;
class QLabel;
class QVBoxLayout;
class RoundButton;
class TransferButton;

// The content of the call window: the screen of one call (or of the conference) and, above it,
// the card of a second incoming call. Its widgets are built once and updated in place from the
// state object on each of its changes and at every second of the running time it shows, so an open
// menu or the transfer sheet's text survive. Every press calls one operation of the state
// object. The window is 420 wide and 700 high, taller when its content needs it (two calls, a
// consultation, a conference), dark, and moved by dragging its background.
class CallWindow : public QWidget
{
    Q_OBJECT
public:
    // `yieldForDialing`: brings another window of the application forward for dialling.
    CallWindow(AppModel &model, std::function<void()> yieldForDialing, QWidget *parent = nullptr);

    // Reads the state object again and updates every widget in place.
    void refresh();
    // What showing the first call would otherwise load in the turn that shows it, as small steps
    // to run one per turn of the event loop while the window is hidden: the style's polish, each
    // font of the window with the glyphs of the names and texts it shows, and the symbols of a
    // ringing call's controls. Changes nothing shown. The steps use the window: run them while it
    // lives.
    QList<std::function<void()>> warmUpSteps();

    // The call the single-call screen shows, the call the controls act on, and the card's call.
    std::optional<LiveCall> shownCall() const { return m_shownCall; }
    std::optional<LiveCall> controlsCall() const { return m_controlsCall; }
    std::optional<LiveCall> cardCall() const { return m_cardCall; }
    // Ticks while the window is shown with a running call time.
    const ElapsedTicker &ticker() const { return m_ticker; }

    FittedTitle *titleLabel() const { return m_title; }
    QLabel *numberLabel() const { return m_number; }
    QLabel *phaseLabel() const { return m_phase; }
    // Says that the call rings without a ringtone (no sound can play).
    QLabel *soundNotice() const { return m_soundNotice; }
    QLabel *secureMark() const { return m_secureText; }
    QWidget *secureRow() const { return m_secure; }
    QWidget *singleScreen() const { return m_single; }
    QWidget *conferenceScreen() const { return m_conference; }
    QLabel *participantsLabel() const { return m_participants; }
    QWidget *incomingRow() const { return m_incomingRow; }
    QWidget *controls() const { return m_controls; }
    QWidget *card() const { return m_card; }
    FittedTitle *cardTitle() const { return m_cardTitle; }
    QLabel *cardNumber() const { return m_cardNumber; }
    // Held entries and conference rows: one widget each, in list order.
    QList<QWidget *> heldEntries() const;
    QList<QWidget *> conferenceRows() const;

    RoundButton *declineButton() const { return m_decline; }
    RoundButton *answerButton() const { return m_answer; }
    RoundButton *cardDeclineButton() const { return m_cardDecline; }
    RoundButton *cardAnswerButton() const { return m_cardAnswer; }
    RoundButton *muteButton() const { return m_mute; }
    RoundButton *keypadButton() const { return m_keypad; }
    RoundButton *holdButton() const { return m_hold; }
    RoundButton *addCallButton() const { return m_addCall; }
    RoundButton *hangupButton() const { return m_hangup; }
    AudioMenuButton *audioMenu() const { return m_audio; }
    TransferButton *transferButton() const { return m_transfer; }
    PillButton *completeButton() const { return m_complete; }
    PillButton *swapButton() const { return m_swap; }
    PillButton *mergeButton() const { return m_merge; }
    InCallPad *pad() const { return m_pad; }
    InCallKey *hideKeypadButton() const { return m_hideKeypad; }

    // The height the content takes at the window's width.
    int contentHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSingle(QVBoxLayout *column);
    void buildConference(QVBoxLayout *column);
    void buildControls(QVBoxLayout *column);
    void buildCard();
    void showSingle(const LiveCall &call);
    void showConference();
    void showControls(const LiveCall &call);
    void showCard(const LiveCall &call);
    void placeCard();
    void fitHeight();
    void answer(const LiveCall &call);

    AppModel &m_model;
    std::function<void()> m_yieldForDialing;
    ElapsedTicker m_ticker;
    std::optional<LiveCall> m_shownCall;
    std::optional<LiveCall> m_controlsCall;
    std::optional<LiveCall> m_cardCall;
    QStringList m_heldSignature;
    QStringList m_conferenceSignature;

    QWidget *m_single = nullptr;
    FittedTitle *m_title = nullptr;
    QLabel *m_number = nullptr;
    QLabel *m_phase = nullptr;
    QLabel *m_soundNotice = nullptr;
    QWidget *m_held = nullptr;
    QVBoxLayout *m_heldLayout = nullptr;
    QWidget *m_secure = nullptr;
    QLabel *m_secureText = nullptr;

    QWidget *m_conference = nullptr;
    QLabel *m_conferenceTitle = nullptr;
    QLabel *m_participants = nullptr;
    QWidget *m_members = nullptr;
    QVBoxLayout *m_membersLayout = nullptr;

    QWidget *m_incomingRow = nullptr;
    RoundButton *m_decline = nullptr;
    RoundButton *m_answer = nullptr;

    QWidget *m_controls = nullptr;
    QWidget *m_padBox = nullptr;
    InCallPad *m_pad = nullptr;
    InCallKey *m_hideKeypad = nullptr;
    QWidget *m_buttons = nullptr;
    RoundButton *m_mute = nullptr;
    RoundButton *m_keypad = nullptr;
    AudioMenuButton *m_audio = nullptr;
    RoundButton *m_hold = nullptr;
    TransferButton *m_transfer = nullptr;
    RoundButton *m_addCall = nullptr;
    PillButton *m_complete = nullptr;
    QWidget *m_swapRow = nullptr;
    PillButton *m_swap = nullptr;
    PillButton *m_merge = nullptr;
    RoundButton *m_hangup = nullptr;

    QWidget *m_card = nullptr;
    QLabel *m_cardCaption = nullptr;
    FittedTitle *m_cardTitle = nullptr;
    QLabel *m_cardNumber = nullptr;
    RoundButton *m_cardDecline = nullptr;
    RoundButton *m_cardAnswer = nullptr;
};
