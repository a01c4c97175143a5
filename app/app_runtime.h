#pragma once

#include <QPointer>

#include <memory>

class AppModel;
class CallPresenter;
class QWindow;

// The running application's services and its one state object, built in the order the state
// object needs them. Nothing here touches the network or SIP: the engine is created, not
// started, and the REST client holds no request. Main thread; one per process, kept until the
// process ends.
class AppRuntime
{
public:
    // `presenter`: the call window's owner (from the views), Not owned; may be null.
    explicit AppRuntime(CallPresenter *presenter = nullptr);
    ~AppRuntime();

    AppModel &model();
    // The main window, which message notifications bring forward and whose being in front
    // decides whether a conversation counts as seen. Not owned; may go away.
    void setMainWindow(QWindow *window);

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};
