/*
 * Gives the list controllers their shared texts, optional banner and log outputs, and the user's
 * actions on outbox items. Both actions check `canLoad()` before `outbox()`, which opens the
 * current session's outbox on first use. The outcome helpers only classify a result; acting on it
 * is left to the caller.
 */
#include "state/list_controller.h"

#include "diagnostic_log.h"
#include "localizer.h"
#include "rules/unicode_text.h"

namespace {

constexpr qsizetype previewCharacters = 140;

} // namespace

ListController::ListController(ListServices services,
                               const std::unique_ptr<AccountSession> &account, QObject *parent)
    : QObject(parent), m_account(account), m_lists(std::move(services))
{}

QString ListController::text(const char *key) const
{
    return m_lists.localizer->text(QString::fromLatin1(key));
}

QString ListController::localizedText(const QString &key) const
{
    return m_lists.localizer->text(key);
}

QString ListController::errorText(const Failure &failure) const
{
    return APIErrorText::message(failure, *m_lists.localizer);
}

void ListController::showListBanner(const std::optional<QString> &text) const
{
    if (m_lists.showListBanner)
        m_lists.showListBanner(text);
}

void ListController::logLine(const QString &line) const
{
    if (m_lists.log)
        m_lists.log->write(line);
}

QString ListController::inboxPreview(const std::optional<QString> &text) const
{
    const QString trimmed = UnicodeText::trimmed(text.value_or(QString()));
    if (trimmed.isEmpty())
        return this->text("inbox.newMessage");
    // The limit is inclusive: 140 characters pass whole, 141 lose the last one.
    if (UnicodeText::characterCount(trimmed) <= previewCharacters)
        return trimmed;
    return UnicodeText::leftCharacters(trimmed, previewCharacters);
}

// `id` is taken by value because the coroutine can suspend while the outbox loads or sends, after
// the caller's string has gone.
QCoro::Task<> ListController::retryItem(QString id)
{
    if (canLoad())
        co_await outbox().retry(id);
}

std::optional<QString> ListController::saveOutcome(const OutboxItem &item) const
{
    if (item.status == OutboxStatus::Confirmed)
        return std::nullopt;
    if (item.status == OutboxStatus::Refused)
        return item.reason;
    // Unknown and Sending both end here, since neither proves that the service holds the save.
    return localizedText(QStringLiteral("outbox.saveUnconfirmed"));
}

void ListController::deleteItem(const QString &id)
{
    if (canLoad())
        outbox().remove(id);
}

bool ListController::deletionUnclear(const Failure &failure)
{
    const APIError *error = failure.apiError();
    // A reply that is not JSON at all.
    if (!error)
        return true;
    if (error->status == 0)
        return error->kind == APIError::Kind::timeout || error->kind == APIError::Kind::network;
    // So 204 and 404 give true, while 403 and 500 give false; `Outbox::unknownOutcome` sorts 404
    // and 500 the other way round.
    return (error->status >= 200 && error->status < 300) || error->status == 404;
}
