#include "audio_menu.h"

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
    update();
}

void AudioMenuButton::rebuildMenu()
{
    QMenu *list = menu();
    list->clear();
    const QString language = m_model.settings().language();
    auto header = [list](const QString &title) {
        QAction *action = list->addAction(title);
        action->setEnabled(false);
        QFont font = action->font();
        font.setBold(true);
        action->setFont(font);
    };
    header(DesktopCopy::text(QStringLiteral("audioInput"), language));
    for (const AudioDeviceEntry &device : m_model.audio().inputs()) {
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

void AudioMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.7);
    const QFont titleFont = AppFont::system(13, QFont::Medium);
    const QFontMetrics metrics(titleFont);
    const int symbolSize = 22;
    const int total = symbolSize + 8 + metrics.height();
    const int top = (height() - total) / 2;
    Symbols::paint(&painter, QRectF((width() - symbolSize) / 2.0, top, symbolSize, symbolSize),
                   QStringLiteral("speaker.wave.2.fill"), Qt::white);
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, top + symbolSize + 8, width(), metrics.height()), Qt::AlignCenter,
                     text());
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(Theme::accent(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
}
