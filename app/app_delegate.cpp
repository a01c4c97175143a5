/*
 * Launching, opened links, activation and tapped notifications go through runOnMainThread with a
 * QPointer to the state object, so work that comes after that object is gone does nothing.
 * Termination waits for two independent events, the engine's stop answer and the end of the grace
 * period. Both report to quitWhenDone, which quits when the second one arrives, whatever their
 * order.
 */
#include "app_delegate.h"

#include "platform/desktop_entry.h"
#include "sip/sip_commands.h"
#include "state/app_model.h"
#include "util/clock.h"
#include "util/main_thread.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
constexpr double terminationGraceSeconds = 0.4;

QCoro::Task<> startUp(QPointer<AppModel> model)
{
    co_await model->requestStartupPermissions();
    // The model may go while the permissions are being asked for; the QPointer is null by then and
    // the launch is left out.
    if (model)
        co_await model->launch();
}

QCoro::Task<> refreshAfterActivation(QPointer<AppModel> model)
{
    // The line state of the extensions on screen is watched again at once, not only after the
    // section's reload.
    model->directoryController().updateBLF();
    co_await model->refreshVisible();
}

// The grace period runs from the request; the engine's teardown, which may take longer, is
// waited for without holding the main thread.
QCoro::Task<> afterGrace(Clock *clock, std::function<void()> then)
{
    co_await clock->sleep(terminationGraceSeconds);
    then();
}
} // namespace

AppDelegate::AppDelegate(AppModel &model, SipCommands &sip, Clock &clock, QObject *parent)
    : QObject(parent), m_model(model), m_sip(sip), m_clock(clock)
{
    makeDefaultTelHandler = &DesktopEntry::makeDefaultTelHandler;
    quit = [] { QCoreApplication::quit(); };
}

void AppDelegate::didFinishLaunching()
{
    if (makeDefaultTelHandler)
        makeDefaultTelHandler();
    runOnMainThread([model = QPointer<AppModel>(&m_model)] {
        if (model)
            startUp(model);
    });
}

void AppDelegate::openURLs(const QStringList &links)
{
    runOnMainThread([model = QPointer<AppModel>(&m_model), links] {
        for (const QString &link : links) {
            // Tested again for each link, so that the rest are dropped if the model goes while one
            // is being opened.
            if (!model)
                return;
            model->openURL(link);
        }
    });
}

void AppDelegate::becameActive()
{
    m_model.retryRestore();
    runOnMainThread([model = QPointer<AppModel>(&m_model)] {
        if (model)
            refreshAfterActivation(model);
    });
}

void AppDelegate::notificationTapped(const QHash<QString, QString> &payload)
{
    // A missing key and an empty value both read as an empty string, so one test drops both.
    if (payload.value(QStringLiteral("kind")).isEmpty())
        return;
    runOnMainThread([model = QPointer<AppModel>(&m_model), payload] {
        if (model)
            model->openInbox(payload);
    });
}

void AppDelegate::terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    m_sip.unregister();
    m_sip.stop([self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        self->m_engineStopped = true;
        self->quitWhenDone();
    });
    afterGrace(&m_clock, [self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        self->m_graceOver = true;
        self->quitWhenDone();
    });
}

void AppDelegate::quitWhenDone()
{
    // An engine that stops after 0.1 s is waited on until 0.4 s; one that needs 2 s quits the
    // program at 2 s. m_quit keeps a repeated answer from quitting twice.
    if (!m_engineStopped || !m_graceOver || m_quit)
        return;
    m_quit = true;
    if (quit)
        quit();
}
