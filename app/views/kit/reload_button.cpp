/*
 * Runs a given action on a click and keeps its own look in step with outside state. Each list's
 * loading signal, the model's text signal and a palette change all lead to the same refresh, which
 * sets everything again rather than tracking what changed.
 */
#include "reload_button.h"

#include "kit/list_errors.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "state/app_model.h"

#include <QEvent>

ReloadButton::ReloadButton(AppModel *model, QList<const ListStatus *> lists,
                           std::function<void()> action, QWidget *parent)
    : QToolButton(parent), m_model(model), m_lists(std::move(lists)), m_action(std::move(action))
{
    setAutoRaise(true);
    setIconSize(QSize(18, 18));
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    for (const ListStatus *status : std::as_const(m_lists))
        connect(status, &ListStatus::loadingChanged, this, &ReloadButton::refresh);
    connect(model, &AppModel::textsChanged, this, &ReloadButton::refresh);
    refresh();
}

void ReloadButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The icon is a pixmap already tinted with the palette's label colour, so it has to be made
    // again for new colours.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void ReloadButton::refresh()
{
    setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), Theme::label(palette()), 18));
    if (!m_model)
        return;
    setEnabled(!ListErrors::loading(m_lists));
    const QString help = m_model->localizer().text(QStringLiteral("common.search"));
    setToolTip(TextLayout::toolTip(help));
    setAccessibleName(help);
}
