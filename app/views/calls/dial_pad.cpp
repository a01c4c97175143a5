/*
 * Builds the keypad screen and turns clicks, typed keys and pastes into edits of the dial text
 * held by the model. A clicked key reaches tap() and a typed character handleKey(); both end in
 * append(), which applies the length limit, while deleting, pasting and calling are handed to the
 * model. Nothing here writes the new number to the display directly: the dialChanged signal leads
 * to refresh(), which reads it back. Long presses are measured by an event filter on the button
 * and asked for in its click handler. Typing needs the pad to hold the focus, so it takes it when
 * shown and after a key click.
 */
#include "dial_pad.h"

#include "config.h"
#include "kit/double_click_guard.h"
#include "kit/grapheme.h"
#include "kit/symbols.h"
#include "state/app_model.h"
#include "util/clock.h"
#include "util/main_thread.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The characters that typing can enter. handleKey() and event() both test against this string, so
// a character added here is claimed from shortcuts and entered alike.
const QString dialable = QStringLiteral("0123456789*#+");
constexpr int keyColumnWidth = 96;
constexpr int slotWidth = 120;
constexpr int slotHeight = 48;
constexpr int callDiameter = 74;

// Counts graphemes, not UTF-16 units. The comparison is strict, so a number already at the limit
// takes no further character.
bool belowLimit(const QString &dial)
{
    return Grapheme::count(dial) < Config::maxDialDigits;
}

// The delete button: a bezel-less text button, 17 regular in the label colour, padded 18 by 12;
// dimmed while pressed.
class PlainTextButton : public QAbstractButton
{
public:
    PlainTextButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        // A click must not take the focus from the pad, or typing would stop working after a
        // delete.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(AppFont::system(17));
        // Padding counts on both sides: 2 × 18 = 36 across and 2 × 12 = 24 down. A text 50 wide
        // thus gives a button 86 wide. The font has to be the one paintEvent() draws with, or the
        // text would not fit its box.
        return {metrics.horizontalAdvance(text()) + 36, metrics.height() + 24};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = Theme::label(palette());
        if (isDown())
            color.setAlphaF(0.5f);
        painter.setPen(color);
        painter.setFont(AppFont::system(17));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The green call button: a circle 74 across with the telephone symbol (28) in white. Only the
// circle takes presses.
class CallButton : public QAbstractButton
{
public:
    CallButton(const QString &accessible, QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(callDiameter, callDiameter);
        setAccessibleName(accessible);
        // A tooltip may be taken for rich text by its content; escaped, no character of the label
        // can open a tag.
        setToolTip(accessible.toHtmlEscaped());
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = CallSurface::answer();
        if (isDown())
            fill = fill.darker(115);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(0, 0, callDiameter, callDiameter));
        const double side = 28;
        // Centres the symbol: (74 - 28) / 2 = 23, so it covers 23 to 51 on both axes. `side` is a
        // double, which keeps the division exact for odd differences.
        const QRectF symbol((callDiameter - side) / 2, (callDiameter - side) / 2, side, side);
        Symbols::paint(&painter, symbol, QStringLiteral("phone.fill"), Qt::white);
    }
    // The widget is a square, so its corners are excluded by distance from the centre (37, 37). A
    // press at (5, 5) is about 45 away, beyond the radius of 37, and does not count; one at (37,
    // 2) is 35 away and does.
    bool hitButton(const QPoint &pos) const override
    {
        return QLineF(QPointF(pos), QPointF(callDiameter / 2.0, callDiameter / 2.0)).length() <=
               callDiameter / 2.0;
    }
};

// The dial font at another size. fittedPixelSize() measures with it and paintEvent() draws with
// it, so both agree on the width.
QFont dialFont(int pixelSize)
{
    QFont font = AppFont::dial();
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

// LongPressWatch

LongPressWatch::LongPressWatch(Clock &clock, QAbstractButton *button)
    : QObject(button), m_clock(clock)
{
    // The filter sees the button's events before the button handles them, so the press is recorded
    // by the time a click is emitted. The button is also the parent and deletes the watch with
    // itself.
    button->installEventFilter(this);
}

// Call it once per click, from the click handler: it compares the recorded start with the clock
// and then clears it, so a second call for the same click returns false. The bound is inclusive:
// held for 449 ms is a tap, for 450 ms a long press. Without a recorded press the result is false.
bool LongPressWatch::takeLongPress()
{
    const bool held = m_pressedAt.isValid() && !m_moved &&
                      m_pressedAt.msecsTo(m_clock.now()) >= qint64(longPressSeconds * 1000);
    m_pressedAt = {};
    m_moved = false;
    return held;
}

// Watches without consuming: the base class returns false, so the button still gets its events and
// clicks as usual.
bool LongPressWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Other mouse buttons do not start a press, so they cannot restart the timing of a left
        // press either.
        if (mouse->button() == Qt::LeftButton) {
            m_pressedAt = m_clock.now();
            m_origin = mouse->position();
            m_moved = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The flag stays set until the next press or takeLongPress(). A pointer that strays 12
        // from the origin and comes back has still moved, and the press counts as a tap however
        // long it lasts.
        if (m_pressedAt.isValid() && QLineF(m_origin, mouse->position()).length() > longPressSlop)
            m_moved = true;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// DialPadKey

DialPadKey::DialPadKey(const QString &digit, const QString &letters, QWidget *parent)
    : DialKeyButton(parent), m_digit(digit), m_letters(letters)
{
    // Gives "2, ABC" for a key with letters and just "1" for one without.
    setAccessibleName(letters.isEmpty() ? digit : digit + QStringLiteral(", ") + letters);
}

void DialPadKey::paintEvent(QPaintEvent *event)
{
    // The round key without text, then the digit over its letters.
    DialKeyButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont digitFont = AppFont::system(32);
    const QFontMetrics digitMetrics(digitFont);
    QFont letterFont = AppFont::system(10, QFont::DemiBold);
    letterFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const QFontMetrics letterMetrics(letterFont);
    // Zero for keys without letters, so that their digit is centred alone in the key.
    const int letterHeight = m_letters.isEmpty() ? 0 : letterMetrics.height();
    const int total = digitMetrics.height() + letterHeight;
    // The two lines are centred as one block. With a digit line of 38 and a letter line of 12 in a
    // key 72 high, the block is 50 high, starts at 11, and the letters start at 49.
    const int top = (height() - total) / 2;
    painter.setFont(digitFont);
    painter.setPen(Theme::label(palette()));
    painter.drawText(QRect(0, top, width(), digitMetrics.height()), Qt::AlignCenter, m_digit);
    if (!m_letters.isEmpty()) {
        painter.setFont(letterFont);
        painter.setPen(Theme::secondaryLabel(palette()));
        painter.drawText(QRect(0, top + digitMetrics.height(), width(), letterHeight),
                         Qt::AlignCenter, m_letters);
    }
}

// DialDisplay

DialDisplay::DialDisplay(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The top margin of 32 is added again in sizeHint(); change both together, or the line no
    // longer gets the full height of the font.
    setContentsMargins(0, 32, 0, 0);
}

void DialDisplay::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    update();
}

// Tries each size from the full one downwards and returns the first at which the text fits. At a
// full size of 40 the smallest is 16: 40 down to 17 are measured, and 16 is returned unmeasured,
// so the text may still be too wide there. The dial font has to be set in pixels, since Qt reports
// a pixel size of -1 for a font set in points.
int DialDisplay::fittedPixelSize() const
{
    const int full = AppFont::dial().pixelSize();
    const int smallest = int(std::ceil(full * 0.4));
    const int width = contentsRect().width();
    for (int size = full; size > smallest; --size) {
        if (QFontMetrics(dialFont(size)).horizontalAdvance(m_text) <= width)
            return size;
    }
    return smallest;
}

QSize DialDisplay::sizeHint() const
{
    return {300, QFontMetrics(AppFont::dial()).height() + 32};
}

QSize DialDisplay::minimumSizeHint() const
{
    // Far narrower than the preferred width, because the text shrinks to fit; the height stays the
    // same.
    return {100, sizeHint().height()};
}

void DialDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = dialFont(fittedPixelSize());
    const QRect box = contentsRect();
    painter.setFont(font);
    painter.setPen(Theme::label(palette()));
    // Still too wide at the smallest size: cut at the end rather than overflow.
    const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideLeft, box.width());
    painter.drawText(box, Qt::AlignCenter, shown);
}

// DialPad

DialPad::DialPad(AppModel &model, Clock &clock, QWidget *parent)
    : QWidget(parent), m_model(model), m_clock(clock)
{
    // Accepts the focus by Tab and by click, which the keyboard handling below depends on.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 16, 32, 16);
    column->setSpacing(12);

    m_display = new DialDisplay(this);
    column->addWidget(m_display);

    m_notice = new QWidget(this);
    auto *notice = new QVBoxLayout(m_notice);
    notice->setContentsMargins(32, 0, 32, 0);
    notice->setSpacing(8);
    m_noticeText = new QLabel(text("call.micPermission"), m_notice);
    m_noticeText->setTextFormat(Qt::PlainText);
    m_noticeText->setWordWrap(true);
    m_noticeText->setAlignment(Qt::AlignHCenter);
    m_noticeText->setFont(AppFont::callout());
    notice->addWidget(m_noticeText);
    m_settings = new QPushButton(text("settings.openSystemSettings"), m_notice);
    m_settings->setAutoDefault(false);
    // Reachable with Tab, but a click on it does not take the focus from the pad.
    m_settings->setFocusPolicy(Qt::TabFocus);
    // The click handler sets the message both ways, so a later attempt that succeeds hides the
    // message of an earlier one that failed.
    connect(m_settings, &QPushButton::clicked, this, [this] {
        // Where the desktop has no settings program, the notice says so.
        m_settingsMissing->setVisible(!m_model.openSystemSettings(microphoneSettingsAnchor()));
    });
    notice->addWidget(m_settings, 0, Qt::AlignHCenter);
    m_settingsMissing = new QLabel(text("settings.systemSettingsUnavailable"), m_notice);
    m_settingsMissing->setTextFormat(Qt::PlainText);
    m_settingsMissing->setWordWrap(true);
    m_settingsMissing->setAlignment(Qt::AlignHCenter);
    m_settingsMissing->setFont(AppFont::footnote());
    m_settingsMissing->setForegroundRole(QPalette::PlaceholderText);
    m_settingsMissing->hide();
    notice->addWidget(m_settingsMissing);
    column->addWidget(m_notice);

    auto *keys = new QWidget(this);
    auto *grid = new QGridLayout(keys);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(18);
    const auto &table = defaultKeys();
    for (int i = 0; i < table.size(); ++i) {
        const auto &[digit, letters] = table.at(i);
        auto *key = new DialPadKey(digit, letters, keys);
        key->setObjectName(QStringLiteral("key-") + digit);
        DoubleClickGuard::countEveryPress(key);
        // One watch per key, as each holds the state of a single press.
        auto *watch = new LongPressWatch(m_clock, key);
        // The digit is copied into the lambda by an explicit capture, since `digit` is a
        // structured binding that ends with the loop pass.
        connect(key, &QAbstractButton::clicked, this,
                [this, watch, digit = digit] { tap(digit, watch->takeLongPress()); });
        // Fills the grid row by row: "0" has index 10 and lands in row 10 / 3 = 3, column 10 % 3 =
        // 1, under the "8".
        grid->addWidget(key, i / 3, i % 3, Qt::AlignCenter);
        m_keys << key;
    }
    // Has to come before the size hint is read below, since the minimum widths are part of it: 3 ×
    // 96 plus 2 gaps of 22 make at least 332.
    for (int c = 0; c < 3; ++c)
        grid->setColumnMinimumWidth(c, keyColumnWidth);
    // The keys keep their size: a short window never squeezes them over one another.
    keys->setMinimumSize(keys->sizeHint());
    column->addWidget(keys, 0, Qt::AlignHCenter);

    auto *bottom = new QWidget(this);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(28);
    // A slot of fixed size around the delete button. Hiding the button when nothing is dialled
    // therefore does not shift the call button.
    auto *left = new QWidget(bottom);
    left->setFixedSize(slotWidth, slotHeight);
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *erase = new PlainTextButton(text("dialer.delete"), left);
    erase->setObjectName(QStringLiteral("delete"));
    DoubleClickGuard::countEveryPress(erase);
    auto *eraseWatch = new LongPressWatch(m_clock, erase);
    // A long press empties the number, a short one removes from its end through the controller.
    // The watch is asked first, which also clears it for the next press.
    connect(erase, &QAbstractButton::clicked, this, [this, eraseWatch] {
        if (eraseWatch->takeLongPress())
            m_model.call().setDial(QString());
        else
            m_model.callController().backspace();
    });
    leftLayout->addWidget(erase, 0, Qt::AlignCenter);
    m_delete = erase;
    m_call = new CallButton(text("dialer.call"), bottom);
    m_call->setObjectName(QStringLiteral("call"));
    connect(m_call, &QAbstractButton::clicked, this, &DialPad::call);
    // Stays empty and balances the left slot. The row is 120 + 28 + 74 + 28 + 120 = 370 wide, so
    // the centre of the call button at 120 + 28 + 37 = 185 is the middle.
    auto *right = new QWidget(bottom);
    right->setFixedSize(slotWidth, slotHeight);
    row->addWidget(left, 0, Qt::AlignVCenter);
    row->addWidget(m_call, 0, Qt::AlignVCenter);
    row->addWidget(right, 0, Qt::AlignVCenter);
    column->addWidget(bottom, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&m_model, &AppModel::textsChanged, this, &DialPad::retext);
    // Needs the labels and buttons created above. The display is filled separately by refresh().
    retext();
    connect(&m_model.call(), &CallState::dialChanged, this, &DialPad::refresh);
    connect(&m_model.audio(), &AudioState::micDeniedChanged, this, &DialPad::refresh);
    // The signals report later changes; this call shows the state the model already has.
    refresh();
}

// Built once on first use and kept until the program ends, so the returned reference stays valid.
// The letters of "0" are "+", the character its long press enters.
const QList<std::pair<QString, QString>> &DialPad::defaultKeys()
{
    static const QList<std::pair<QString, QString>> keys{
        {QStringLiteral("1"), QString()},
        {QStringLiteral("2"), QStringLiteral("ABC")},
        {QStringLiteral("3"), QStringLiteral("DEF")},
        {QStringLiteral("4"), QStringLiteral("GHI")},
        {QStringLiteral("5"), QStringLiteral("JKL")},
        {QStringLiteral("6"), QStringLiteral("MNO")},
        {QStringLiteral("7"), QStringLiteral("PQRS")},
        {QStringLiteral("8"), QStringLiteral("TUV")},
        {QStringLiteral("9"), QStringLiteral("WXYZ")},
        {QStringLiteral("*"), QString()},
        {QStringLiteral("0"), QStringLiteral("+")},
        {QStringLiteral("#"), QString()},
    };
    return keys;
}

QString DialPad::microphoneSettingsAnchor()
{
    return QStringLiteral("com.apple.preference.security?Privacy_Microphone");
}

QString DialPad::text(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

// Searches by the digit printed on the key. Returns null for anything else, also for "+", which is
// a long press of "0" and has no key.
DialPadKey *DialPad::key(const QString &digit) const
{
    for (DialPadKey *key : m_keys) {
        if (key->digit() == digit)
            return key;
    }
    return nullptr;
}

// Sets the translated texts again after a change of texts. Any new text given to a widget in the
// constructor has to be repeated here.
void DialPad::retext()
{
    setWindowTitle(text("tabs.keypad"));
    m_noticeText->setText(text("call.micPermission"));
    m_settings->setText(text("settings.openSystemSettings"));
    m_settingsMissing->setText(text("settings.systemSettingsUnavailable"));
    m_delete->setText(text("dialer.delete"));
    m_delete->setAccessibleName(m_delete->text());
    // The size hint is measured from the text, so the layout has to ask for it again.
    m_delete->updateGeometry();
    m_call->setAccessibleName(text("dialer.call"));
    m_call->setToolTip(m_call->accessibleName().toHtmlEscaped());
}

// Display, delete button and notice all follow the model here. Whether anything is dialled is
// judged by dial(), not by the display, which holds a blank when empty.
void DialPad::refresh()
{
    const QString shown = m_model.call().dialDisplay();
    // A blank keeps the line's height while nothing is dialled.
    m_display->setText(shown.isEmpty() ? QStringLiteral(" ") : shown);
    m_delete->setVisible(!m_model.call().dial().isEmpty());
    m_notice->setVisible(m_model.audio().micDenied());
}

// At the limit the character is dropped without a message.
void DialPad::append(const QString &character)
{
    const QString dial = m_model.call().dial();
    if (belowLimit(dial))
        m_model.call().setDial(dial + character);
}

// The long press of "0" is decided at the release, so the press enters one character: "+" when
// held long enough, "0" otherwise. Nothing is entered or removed before that.
void DialPad::tap(const QString &digit, bool longPress)
{
    // `longPress` matters for "0" alone; any other key held long enters its own digit.
    append(digit == QLatin1String("0") && longPress ? QStringLiteral("+") : digit);
    // Brings the focus back to the pad, for instance from the settings button, so that typing can
    // go on after a click.
    setFocus(Qt::MouseFocusReason);
}

// The closure captures a guarded pointer to the model and not the pad, so it does nothing if the
// model is gone by the time it runs and does not mind a destroyed pad.
void DialPad::call()
{
    runOnMainThread([model = QPointer<AppModel>(&m_model)] {
        if (model)
            model->callController().pressCall();
    });
}

void DialPad::contextMenuEvent(QContextMenuEvent *event)
{
    // Paste with the mouse as well as with Ctrl+V.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("dialPadMenu"));
    // popup() returns at once while the menu is still open, so the menu lives on the heap and
    // deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *paste = menu->addAction(text("common.paste"));
    paste->setShortcut(QKeySequence::Paste);
    connect(paste, &QAction::triggered, this, &DialPad::paste);
    menu->popup(event->globalPos());
    event->accept();
}

void DialPad::paste()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // The text does not pass through append(), so neither `dialable` nor belowLimit() is applied
    // to it here; pasteDial() gets it whole.
    m_model.callController().pasteDial(clipboard ? clipboard->text() : QString());
}

// Deletion is tested first, so its key never reaches the character test. A result of true means
// the key belongs to the pad, not that the number changed: a digit typed at the limit is dropped
// and still returns true.
bool DialPad::handleKey(const QString &characters, bool isDelete, bool clears, bool isReturn)
{
    if (isDelete) {
        if (clears)
            m_model.call().setDial(QString());
        else
            m_model.callController().backspace();
        return true;
    }
    // The size test is needed because contains() searches for a substring: an empty string would
    // match, and so would "12".
    if (characters.size() == 1 && dialable.contains(characters)) {
        append(characters);
        return true;
    }
    if (isReturn) {
        call();
        return true;
    }
    return false;
}

namespace {

struct KeyPress {
    QString characters;
    bool isDelete = false;
    bool clears = false;
    bool isReturn = false;
};

// Reduces a key event to what handleKey() needs. event() and keyPressEvent() both use it, so the
// claim on a key and its handling rest on the same reading.
KeyPress readKey(const QKeyEvent *event)
{
    KeyPress press;
    press.characters = event->text();
    const int key = event->key();
    // A digit typed with Ctrl or Alt held counts as the plain digit, whatever text the
    // keyboard layout gives it.
    if (press.characters.isEmpty() || press.characters.at(0).isNonCharacter() ||
        press.characters.at(0).category() == QChar::Other_Control) {
        // The codes of these Qt keys equal the characters' own codes, so the key converts
        // directly: Qt::Key_5 is 0x35, which is "5".
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Asterisk ||
            key == Qt::Key_NumberSign || key == Qt::Key_Plus)
            press.characters = QChar(key);
    }
    // Also recognises deletion by the control characters backspace (0x08) and delete (0x7f). This
    // has to follow the substitution above: a digit key that arrived with the text 0x7f is a plain
    // digit by now and does not delete.
    press.isDelete = key == Qt::Key_Backspace || key == Qt::Key_Delete ||
                     press.characters.contains(QChar(0x08)) ||
                     press.characters.contains(QChar(0x7f));
    // Set for any key pressed with Ctrl or Alt; handleKey() looks at it just for deletions.
    press.clears = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    press.isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    return press;
}

} // namespace

bool DialPad::event(QEvent *event)
{
    // The keys the pad uses win over the window's shortcuts while it holds the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const KeyPress press = readKey(keyEvent);
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of a
        // shortcut. Keep this list in step with keyPressEvent() and handleKey(): a key handled
        // there but missing here could be taken by a shortcut first.
        if (keyEvent->matches(QKeySequence::Paste) || press.isDelete || press.isReturn ||
            (press.characters.size() == 1 && dialable.contains(press.characters))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void DialPad::keyPressEvent(QKeyEvent *event)
{
    // Paste is handled here because handleKey() has no case for it.
    if (event->matches(QKeySequence::Paste)) {
        paste();
        event->accept();
        return;
    }
    const KeyPress press = readKey(event);
    // Keys the pad does not use go to the base class, which ignores them so that the parent can
    // have them.
    if (handleKey(press.characters, press.isDelete, press.clears, press.isReturn))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void DialPad::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Lets the user type as soon as the pad appears, without a click first.
    setFocus(Qt::OtherFocusReason);
}
