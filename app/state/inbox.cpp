// The inbox poll's schedule: every 30 s while a session is open, the SMS and chat features each
// poll for their own news (see SmsController::pollInbox and ChatController::pollInbox), one after
// the other, and the launcher badge follows. Also the reaction to a tapped message notification.
#include "state/app_model.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr double inboxPollSeconds = 30;

// A thread identifier as a notification carries it: optional sign, ASCII digits, 64-bit range.
std::optional<std::int64_t> threadID(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

bool AppModel::mainWindowShowing() const
{
    return !m_services.mainWindowShowing || m_services.mainWindowShowing();
}

void AppModel::scheduleInbox()
{
    if (m_account->inboxTask) {
        updateDockBadge();
        return;
    }
    m_smsController->watchInbox();
    m_chatController->watchInbox();
    updateDockBadge();
    m_account->inboxTask = m_account->task();
    inboxLoop(QPointer<AppModel>(this), m_account->inboxTask);
}

QCoro::Task<> AppModel::inboxLoop(QPointer<AppModel> model, CancelToken token)
{
    Clock *clock = model->m_services.clock;
    for (;;) {
        if (token->isCancelled())
            co_return;
        const bool waited = co_await clock->sleep(inboxPollSeconds, token);
        Q_UNUSED(waited); // a wait cut short goes on as if it had ended
        if (!model || token->isCancelled())
            co_return;
        if (!model->m_session.m_signedIn) {
            if (model->m_account->inboxTask == token)
                model->m_account->inboxTask.reset();
            co_return;
        }
        if (model->m_session.m_smsOn) {
            co_await model->m_smsController->pollInbox();
            if (!model || token->isCancelled())
                co_return;
        }
        if (model->m_session.m_chatOn) {
            co_await model->m_chatController->pollInbox();
            if (!model || token->isCancelled())
                co_return;
        }
        model->updateDockBadge();
    }
}

QCoro::Task<> AppModel::openInbox(QHash<QString, QString> payload)
{
    // A notification of an account signed out since names nothing of the one signed in now.
    if (payload.value(QStringLiteral("session")) != m_account->name())
        co_return;
    const QString kind = payload.value(QStringLiteral("kind"));
    const QString target = payload.value(QStringLiteral("target"));
    // The main window comes forward, never the call window.
    if (m_services.activate)
        m_services.activate();
    if (kind == QLatin1String("sms")) {
        m_session.setSection(SidebarItem::Messages);
        if (!target.isEmpty())
            co_await m_smsController->openThread(target);
    } else if (kind == QLatin1String("chat")) {
        m_session.setSection(SidebarItem::Chat);
        const std::optional<std::int64_t> id = threadID(target);
        if (!id)
            co_return;
        const QList<ChatThread> &threads = m_chatController->chat().chatThreads();
        const auto found =
            std::find_if(threads.cbegin(), threads.cend(),
                         [&id](const ChatThread &thread) { return thread.id == *id; });
        if (found != threads.cend()) {
            const ChatThread thread = *found;
            co_await m_chatController->openChatThread(thread);
        }
    }
}
