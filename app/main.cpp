#include "app_delegate.h"
#include "app_runtime.h"
#include "calls/call_window_presenter.h"
#include "config.h"
#include "kit/dialog_file_picker.h"
#include "kit/double_click_guard.h"
#include "kit/symbols.h"
#include "kit/theme.h"
#include "localizer.h"
#include "platform/freedesktop_notifier.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "shell/app_menu.h"
#include "shell/main_window.h"
#include "shell/status_menu.h"
#include "state/app_model.h"
#include "store/keychain_store.h"
#include "util/clock.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// With BRIVANE_REPORT_FIRST_SHOW set, the program prints the wall-clock time (ms since 1970) at
// which its first window was drawn, then quits: how start-up time is measured. Set to "online",
// with a stored session it goes on until the line is online and prints that time too.
void reportStartUp(AppRuntime &runtime, AppModel &model)
{
    const auto stamp = [](const char *what, qint64 at) {
        std::printf("%s %lld\n", what, at);
        std::fflush(stdout);
    };
    if (!runtime.firstFrameShown()) {
        QCoreApplication::exit(3);
        return;
    }
    // The frame's own time: what waited for it has run since.
    stamp("first-window-shown", runtime.firstFrameAt());
    if (qEnvironmentVariable("BRIVANE_REPORT_FIRST_SHOW") != QLatin1String("online") ||
        !model.session().signedIn()) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    const auto reportOnline = [&model, stamp] {
        if (model.session().registration() != Registration::Online)
            return;
        stamp("online", QDateTime::currentMSecsSinceEpoch());
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    QObject::connect(&model.session(), &SessionState::registrationChanged, qApp, reportOnline);
    reportOnline();
}

// `--version` and `--help` (`-h`) print their text and end the program before anything else,
// so that they work without a display, a bus or a running instance, as command-line programs do.
// Returns the exit status when one of them was given.
std::optional<int> answerInformationOption(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--version") {
            std::printf("%s %s\n", Config::productName, Config::marketingVersion);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (argument == "--help" || argument == "-h") {
            const QString language = LanguageResolver::resolve(LanguagePreference::System,
                                                               QLocale::system().uiLanguages());
            const QByteArray help =
                DesktopCopy::text(QStringLiteral("commandLineHelp"), language).toUtf8();
            std::fwrite(help.constData(), 1, std::size_t(help.size()), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return std::nullopt;
}

// What the first window draws, whichever it is (the sign-in's or the main one): the fonts'
// configuration and files and the symbols' theme. Loaded while the secret store is still reading
// the stored session that decides which window comes: the runtime waits for that answer, and this
// work would otherwise come after it.
void loadWhatTheFirstWindowDraws()
{
    for (const QFont *font : {&AppFont::body(), &AppFont::headline()})
        QFontMetrics(*font).horizontalAdvance(QStringLiteral("Aa"));
    Symbols::pixmap(QStringLiteral("phone.fill"), 16, Qt::white);
}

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
    if (const std::optional<int> status = answerInformationOption(argc, argv))
        return *status;
    // The names first: the folders of what follows are named after them.
    QApplication::setApplicationName(QString::fromUtf8(Config::productName));
    QApplication::setApplicationVersion(QString::fromUtf8(Config::marketingVersion));
    QApplication::setOrganizationDomain(Config::bundleIdentifier());
    QApplication::setDesktopFileName(Config::bundleIdentifier());
    // Whether a session is stored decides the first window: the secret store starts reading it
    // from the Secret Service now, on its own thread, while the application and its platform are
    // made.
    auto secrets = std::make_unique<KeychainStore>(Config::bundleIdentifier());
    QApplication app(argc, argv);
    QApplication::setStyle(AppMenu::makeStyle());
    // Closing the last window never quits: the tray stays, and a later launch brings it back.
    QApplication::setQuitOnLastWindowClosed(false);
    // A double click acts once, in every window.
    DoubleClickGuard::install();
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
    loadWhatTheFirstWindowDraws();

    // The services and the state object; nothing touches the network or SIP until a session
    // starts.
    CallWindowPresenter presenter;
    DialogFilePicker filePicker;
    AppRuntime runtime(&presenter, std::nullopt, &filePicker, std::move(secrets));
    AppModel &model = runtime.model();
    presenter.setModel(&model);
    AppDelegate delegate(model, runtime.commands(), SystemClock::shared());

    // Brings the call window back (the return-to-call pill, the tray's item).
    const std::function<void()> presentCall = [&presenter] { presenter.present(); };
    MainWindow window(model, {presentCall}, SectionFactory::standard(), &runtime.defaults());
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

    window.winId(); // the native window exists from here on
    runtime.setMainWindow(window.windowHandle());
    window.show();
    // The service, the engine and the desktop's tel: handler once the window is up (the runtime
    // makes the call window, hidden, then).
    runtime.afterFirstFrame([&delegate] { delegate.didFinishLaunching(); });
    if (qEnvironmentVariableIsSet("BRIVANE_REPORT_FIRST_SHOW"))
        runtime.afterFirstFrame([&runtime, &model] { reportStartUp(runtime, model); });
    if (!links.isEmpty())
        delegate.openURLs(links);
    const int status = QApplication::exec();
    // The call window reads the state object, which goes with the runtime: the window goes
    // first.
    presenter.setModel(nullptr);
    return status;
}
