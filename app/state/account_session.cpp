/*
 * Keeps track of what an account session must undo when it ends: the tasks it handed out, the
 * notifications it posted and the slices to reset. The destructor does the undoing in a fixed
 * order.
 */
#include "state/account_session.h"

#include "platform/notifier.h"

#include <QUuid>

AccountSession::AccountSession(Notifier *notifier, QList<AccountPart *> parts, QObject *parent)
    : QObject(parent), m_name(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_notifier(notifier), m_parts(std::move(parts))
{}

AccountSession::~AccountSession()
{
    // Cancelled before the parts are destroyed, so work holding a token already sees it cancelled
    // then. A task whose token was dropped gives null and is skipped.
    for (const std::weak_ptr<Cancellation> &task : m_tasks) {
        if (const CancelToken token = task.lock())
            token->cancel();
    }
    // The features' parts go first, with what they hold (players, loaders).
    m_featureParts.clear();
    // Tasks are cancelled and parts destroyed in this case too; only the notifications and the
    // slices stay.
    if (m_leaveAsIs)
        return;
    if (m_notifier) {
        for (const QString &identifier : std::as_const(m_notices))
            m_notifier->remove(identifier);
    }
    for (AccountPart *part : std::as_const(m_parts))
        part->endAccount();
}

void AccountSession::post(const QString &identifier, const QString &title, const QString &subtitle,
                          const QString &body, QHash<QString, QString> payload)
{
    if (!m_notifier)
        return;
    // Replaces any "session" entry the caller put in the payload.
    payload.insert(QStringLiteral("session"), m_name);
    m_notifier->post(identifier, title, subtitle, body, payload);
    m_notices.insert(identifier);
}

void AccountSession::withdraw(const QString &identifier)
{
    m_notices.remove(identifier);
    if (m_notifier)
        m_notifier->remove(identifier);
}

CancelToken AccountSession::task()
{
    // Drops the entries of finished tasks, so the list does not grow with each task over a long
    // session.
    std::erase_if(m_tasks, [](const std::weak_ptr<Cancellation> &task) { return task.expired(); });
    CancelToken token = makeCancelToken();
    // Only a weak reference is kept: the caller must hold the token for as long as the session's
    // end should cancel the work.
    m_tasks.push_back(token);
    return token;
}
