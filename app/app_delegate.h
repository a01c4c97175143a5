#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class AppModel;
class Clock;
class SipCommands;

// Turns the program's life-cycle events into calls on the state object: the end of launching,
// opened links, the program becoming active, tapped notifications and the termination request.
// Holds no state of its own beyond the termination in progress. Main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // All Not owned; they outlive the delegate.
    AppDelegate(AppModel &model, SipCommands &sip, Clock &clock, QObject *parent = nullptr);

    // Makes the program the default "tel" handler (by default through the desktop entry), then
    // one task: the permissions, then the session's launch.
    void didFinishLaunching();
    // One task that hands the links to the state object in their order.
    void openURLs(const QStringList &links);
    // The program became active: a failed restore is tried again, then the visible section is
    // reloaded.
    void becameActive();
    // A tapped notification's payload: a message thread opens when it has a "kind" and the
    // session that posted it is the one signed in.
    void notificationTapped(const QHash<QString, QString> &payload);
    // Unregisters, stops the engine and quits 0.4 s later, or once the engine is down when its
    // teardown takes longer (the main thread goes on turning meanwhile). Nothing cancels it; a
    // second request while one runs adds nothing.
    void terminate();
    bool terminating() const { return m_terminating; }

    std::function<void()> makeDefaultTelHandler;
    // Ends the event loop (QCoreApplication::quit by default).
    std::function<void()> quit;

private:
    void quitWhenDone();

    AppModel &m_model;
    SipCommands &m_sip;
    Clock &m_clock;
    bool m_terminating = false;
    bool m_engineStopped = false;
    bool m_graceOver = false;
    bool m_quit = false;
};
