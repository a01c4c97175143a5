#include "app_delegate.h"
#include "state/app_model.h"
#include "app_runtime.h"
#include "calls/call_window_presenter.h"
#include "config.h"
#include "localizer.h"
#include "platform/freedesktop_notifier.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "shell/app_menu.h"
#include "shell/main_window.h"
#include "shell/status_menu.h"
#include "util/clock.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// With BRIVANE_REPORT_FIRST_SHOW set, the program prints the wall-clock time (ms since 1970) at
// which its first window was exposed, then quits: how start-up time is measured.
class FirstShowProbe : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            std::printf("first-window-shown %lld\n", QDateTime::currentMSecsSinceEpoch());
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

void bringForward(QWidget &window)
{
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(Config::productName));
    QApplication::setApplicationVersion(QString::fromUtf8(Config::marketingVersion));
    QApplication::setOrganizationDomain(Config::bundleIdentifier());
    QApplication::setDesktopFileName(Config::bundleIdentifier());
    // Closing the last window never quits: the tray stays, and a later launch brings it back.
    QApplication::setQuitOnLastWindowClosed(false);
    // SIGTERM, SIGINT and SIGHUP are caught from here on; one that arrives during start-up is
    // handled once the event loop runs, by the clean termination below.
    TerminationSignals signals;

    // Links arrive as arguments (the desktop entry's %u).
    const QStringList links = QApplication::arguments().mid(1);

    // One program per user: a later launch hands its links to the first one and ends.
    SingleInstance instance(Config::bundleIdentifier());
    if (!instance.claim() && instance.handOver(links))
        return 0;

    // Load the string table now: a missing or broken table stops the program at start-up.
    Localizer::shared();

    // The services and the state object; nothing touches the network or SIP until a session
    // starts.
    CallWindowPresenter presenter;
    AppRuntime runtime(&presenter);
    AppModel &model = runtime.model();
    presenter.setModel(&model);
    AppDelegate delegate(model, runtime.commands(), SystemClock::shared());

    // Brings the call window back (the return-to-call pill, the tray's item).
    const std::function<void()> presentCall = [&presenter] { presenter.present(); };
    MainWindow window(model, {presentCall});
    const auto activate = [&window] { bringForward(window); };
    const auto quit = [&delegate] { delegate.terminate(); };
    runtime.setActivate(activate);
    AppMenu::install(window, model, {activate, quit});
    StatusMenu tray(model, {presentCall, activate, quit});

    instance.onActivate = activate;
    instance.onOpen = [&delegate](const QStringList &opened) { delegate.openURLs(opened); };
    runtime.notifier().onActivated = [&delegate](const QHash<QString, QString> &payload) {
        delegate.notificationTapped(payload);
    };

    QObject::connect(&signals, &TerminationSignals::requested, &delegate, quit);
    // The desktop session is ending.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, quit);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             delegate.becameActive();
                     });

    FirstShowProbe probe;
    if (qEnvironmentVariableIsSet("BRIVANE_REPORT_FIRST_SHOW")) {
        window.winId(); // the native window exists from here on
        window.windowHandle()->installEventFilter(&probe);
    }

    window.winId(); // the native window exists from here on
    runtime.setMainWindow(window.windowHandle());
    window.show();
    delegate.didFinishLaunching();
    if (!links.isEmpty())
        delegate.openURLs(links);
    return QApplication::exec();
}
