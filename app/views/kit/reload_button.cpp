#include "reload_button.h"

#include "state/app_model.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"

#include <QEvent>

ReloadButton::ReloadButton(AppModel *model, std::function<void()> action, QWidget *parent)
    : QToolButton(parent), m_model(model), m_action(std::move(action))
{
    setAutoRaise(true);
    setIconSize(QSize(18, 18));
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    connect(&model->session(), &SessionState::loadingListChanged, this, &ReloadButton::refresh);
    connect(model, &AppModel::textsChanged, this, &ReloadButton::refresh);
    refresh();
}

void ReloadButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void ReloadButton::refresh()
{
    setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), Theme::label(palette()), 18));
    if (!m_model)
        return;
    setEnabled(!m_model->session().loadingList());
    const QString help = m_model->localizer().text(QStringLiteral("common.search"));
    setToolTip(TextLayout::toolTip(help));
    setAccessibleName(help);
}
