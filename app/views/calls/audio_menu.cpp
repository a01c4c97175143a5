/*
 * A round call button that opens a menu of audio inputs and outputs. The menu is filled anew each
 * time it is about to show, from the model's current devices, and a chosen entry goes to the audio
 * controller by device id. The button's label sets its size as well as its painting, so a change
 * of text asks for both a new layout and a repaint.
 */
#include "audio_menu.h"

#include "call_controls.h"
#include "kit/symbols.h"
#include "kit/theme.h"
#include "localizer.h"
#include "state/app_model.h"

#include <QMenu>
#include <QPainter>

namespace {
// A device name as a menu item shows it: "&" would otherwise mark a mnemonic.
QString itemText(const QString &name)
{
    // "Q&A" becomes "Q&&A", which the menu draws as "Q&A".
    QString text = name;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

AudioMenuButton::AudioMenuButton(AppModel &model, QWidget *parent)
    : QToolButton(parent), m_model(model)
{
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    auto *menu = new QMenu(this);
    menu->setPalette(palette());
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &AudioMenuButton::rebuildMenu);
    refreshTexts();
}

void AudioMenuButton::refreshTexts()
{
    const QString title = localized(QStringLiteral("call.audio"));
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void AudioMenuButton::rebuildMenu()
{
    QMenu *list = menu();
    // Clearing also deletes the actions the menu owns, and their connections with them, so
    // rebuilding piles up no handlers.
    list->clear();
    const QString language = m_model.settings().language();
    auto header = [list](const QString &title) {
        QAction *action = list->addAction(title);
        // A disabled action serves as a heading that cannot be chosen.
        action->setEnabled(false);
        QFont font = action->font();
        font.setBold(true);
        action->setFont(font);
    };
    header(DesktopCopy::text(QStringLiteral("audioInput"), language));
    for (const AudioDeviceEntry &device : m_model.audio().inputs()) {
        // The id is copied for the handler, which runs after the loop's device reference has gone.
        const int id = device.id;
        connect(list->addAction(itemText(device.name)), &QAction::triggered, this,
                [this, id] { m_model.audioController().chooseInput(id); });
    }
    list->addSeparator();
    header(DesktopCopy::text(QStringLiteral("audioOutput"), language));
    for (const AudioDeviceEntry &device : m_model.audio().outputs()) {
        const int id = device.id;
        connect(list->addAction(itemText(device.name)), &QAction::triggered, this,
                [this, id] { m_model.audioController().chooseOutput(id); });
    }
}

QSize AudioMenuButton::sizeHint() const
{
    return RoundLook::sizeHint(text(), diameter);
}

void AudioMenuButton::paintEvent(QPaintEvent *)
{
    // The base class's painting is not called, so the pressed look comes only from isDown().
    QPainter painter(this);
    RoundLook::paint(painter, *this, text(), QStringLiteral("speaker.wave.2.fill"),
                     CallSurface::control(), Qt::white, diameter, isDown());
}
