#pragma once

#include "call_presenter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppModel;
class CallWindow;

// The owner of the call window: creates it at the first present and keeps it for the life of
// the process; between calls it is only hidden. Main thread.
class CallWindowPresenter : public QObject, public CallPresenter
{
    Q_OBJECT
public:
    explicit CallWindowPresenter(QObject *parent = nullptr);
    ~CallWindowPresenter() override;

    // The state object the window shows, Not owned; set before the first present. Another one,
    // or none, deletes the window built over the one before.
    void setModel(AppModel *model);

    // Shows the window (built on first use) in front and marks it the key window.
    void present() override;
    // Loads the symbols' theme now, builds the window, hidden, in the next turn of the event loop
    // ahead of the first present (which then only shows it), and in later turns, one step a
    // turn, loads what its first showing would (CallWindow::warmUpSteps).
    void prepare() override;
    // Hides the window, when there is one.
    void hide() override;
    // Brings another window of the application forward (the main window first), leaving the
    // call window where it is.
    void yieldForDialing();

    // The window, once made.
    CallWindow *window() const { return m_window.get(); }

private:
    void build();
    void warmUpLater(QList<std::function<void()>> steps);

    QPointer<AppModel> m_model;
    std::unique_ptr<CallWindow> m_window;
    bool m_buildQueued = false;
};
