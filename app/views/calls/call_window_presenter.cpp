#include "call_window_presenter.h"

#include "call_window.h"
#include "kit/symbols.h"
#include "state/app_model.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>

CallWindowPresenter::CallWindowPresenter(QObject *parent) : QObject(parent) {}

CallWindowPresenter::~CallWindowPresenter() = default;

void CallWindowPresenter::setModel(AppModel *model)
{
    // The window reads the state object it was built over: it never outlives it, and never
    // shows another.
    if (model != m_model)
        m_window.reset();
    m_model = model;
}

void CallWindowPresenter::prepare()
{
    if (!m_model || m_window || m_buildQueued)
        return;
    // The first symbol drawn loads the icon theme and its engine: in this turn, and the window's
    // making in the next, so that neither turn is long.
    Symbols::pixmap(QStringLiteral("lock.fill"), 16, Qt::white);
    m_buildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_buildQueued = false;
        if (!m_model || m_window)
            return;
        build();
        warmUpLater(m_window->warmUpSteps());
    });
}

void CallWindowPresenter::build()
{
    m_window = std::make_unique<CallWindow>(*m_model, [this] { yieldForDialing(); });
}

void CallWindowPresenter::warmUpLater(QList<std::function<void()>> steps)
{
    if (steps.isEmpty())
        return;
    // The window's end ends the steps left.
    QTimer::singleShot(0, m_window.get(), [this, steps = std::move(steps)]() mutable {
        // A call that came first showed the window: what it needed is loaded.
        if (m_window->isVisible())
            return;
        steps.takeFirst()();
        warmUpLater(std::move(steps));
    });
}

void CallWindowPresenter::present()
{
    if (!m_model)
        return;
    if (!m_window)
        build();
    // A minimised window comes back too: a ringing call must be seen.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_model->callController().noteCallWindowKey(true);
}

void CallWindowPresenter::hide()
{
    if (m_window)
        m_window->hide();
}

void CallWindowPresenter::yieldForDialing()
{
    // Windows that can be the main window: plain top-level windows other than the call window,
    // main windows first.
    QList<QWidget *> kept;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget == m_window.get() || widget->windowType() != Qt::Window)
            continue;
        kept << widget;
    }
    std::stable_partition(kept.begin(), kept.end(), [](QWidget *widget) {
        return qobject_cast<QMainWindow *>(widget) != nullptr;
    });
    if (kept.isEmpty())
        return;
    const auto visible =
        std::find_if(kept.begin(), kept.end(), [](QWidget *widget) { return widget->isVisible(); });
    QWidget *chosen = visible != kept.end() ? *visible : kept.first();
    chosen->show();
    chosen->raise();
    chosen->activateWindow();
}
