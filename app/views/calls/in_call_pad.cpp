/*
 * Lays out twelve tone keys under a line of the digits typed so far. Clicks and keys typed through
 * type() both go to the call controller's pressInCallKey(), and the line is read back from the
 * model's dtmf(). The class connects no signal to refresh(), so whoever owns the pad has to call
 * it when the digits change.
 */
#include "in_call_pad.h"

#include "call_controls.h"
#include "kit/double_click_guard.h"
#include "kit/theme.h"
#include "state/app_model.h"

#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The order sets both the grid place and the index into m_keys.
const QString padKeys = QStringLiteral("123456789*0#");
} // namespace

InCallPad::InCallPad(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_digits = new QLabel(this);
    m_digits->setTextFormat(Qt::PlainText);
    m_digits->setAlignment(Qt::AlignCenter);
    m_digits->setFont(AppFont::system(36, QFont::Normal));
    m_digits->setFixedHeight(44);
    column->addWidget(m_digits);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    for (int i = 0; i < padKeys.size(); ++i) {
        const QString character = padKeys.mid(i, 1);
        auto *key = new InCallKey(character, 22, 68, 48, this);
        key->setObjectName(QStringLiteral("key-") + character);
        DoubleClickGuard::countEveryPress(key);
        connect(key, &QAbstractButton::clicked, this,
                [this, character] { m_model.callController().pressInCallKey(character); });
        grid->addWidget(key, i / 3, i % 3, Qt::AlignCenter);
        // Appended in the order of padKeys, which key() relies on.
        m_keys << key;
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnMinimumWidth(c, 76);
    auto *gridRow = new QHBoxLayout;
    gridRow->addStretch();
    gridRow->addLayout(grid);
    gridRow->addStretch();
    column->addLayout(gridRow);
    refresh();
}

void InCallPad::refresh()
{
    // A space keeps the line's height while nothing is typed.
    const QString typed =
        m_model.call().dtmf().isEmpty() ? QStringLiteral(" ") : m_model.call().dtmf();
    // Skips the label update when nothing changed.
    if (m_digits->text() != typed)
        m_digits->setText(typed);
}

// Returns false for a character without a key, and then sends nothing.
bool InCallPad::type(QChar character)
{
    InCallKey *pressed = key(character);
    if (!pressed)
        return false;
    m_model.callController().pressInCallKey(QString(character));
    // The key shows the press for a moment, as under the pointer.
    pressed->setDown(true);
    // The key is the timer's context, so a key destroyed within the 120 ms is not touched.
    QTimer::singleShot(120, pressed, [pressed] { pressed->setDown(false); });
    return true;
}

InCallKey *InCallPad::key(QChar character) const
{
    // "0" has index 10; "+" gives -1 and so null.
    const qsizetype index = padKeys.indexOf(character);
    return index < 0 ? nullptr : m_keys.value(index);
}
