#include "state/list_controller.h"

#include "diagnostic_log.h"
#include "localizer.h"
#include "rules/unicode_text.h"

namespace {

constexpr qsizetype previewCharacters = 140;

} // namespace

#include <QPointer>
#include <QUuid>

ListController::ListController(ListServices services,
                               const std::unique_ptr<AccountSession> &account, QObject *parent)
    : QObject(parent), m_account(account), m_lists(std::move(services))
{}

QString ListController::text(const char *key) const
{
    return m_lists.localizer->text(QString::fromLatin1(key));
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
    if (UnicodeText::characterCount(trimmed) <= previewCharacters)
        return trimmed;
    return UnicodeText::leftCharacters(trimmed, previewCharacters);
}

bool ListController::outcomeUnknown(const Failure &failure)
{
    const APIError *error = failure.apiError();
    // A reply that is not JSON at all.
    if (!error)
        return true;
    if (error->status == 0)
        return error->kind == APIError::Kind::timeout || error->kind == APIError::Kind::network;
    return error->status >= 200 && error->status < 300;
}

bool ListController::deletionUnclear(const Failure &failure)
{
    const APIError *error = failure.apiError();
    return outcomeUnknown(failure) || (error && error->status == 404);
}

std::optional<OutboxSave> ListController::unknownSave(const QString &kind, const QString &box,
                                                      const QString &label,
                                                      const QString &text) const
{
    for (const OutboxSave &save : outbox().savesOf(kind, box)) {
        if (save.unknown() && save.label == label && save.text == text)
            return save;
    }
    return std::nullopt;
}

namespace {

bool sameSave(const OutboxSave &a, const OutboxSave &b)
{
    return a.id.isEmpty() && b.id.isEmpty() ? a == b : a.id == b.id;
}

} // namespace

void ListController::keepSave(const OutboxSave &save) const
{
    QList<OutboxSave> saves = outbox().saves();
    const auto kept = std::find_if(saves.begin(), saves.end(),
                                   [&](const OutboxSave &entry) { return sameSave(entry, save); });
    if (kept != saves.end())
        *kept = save;
    else
        saves.append(save);
    outbox().setSaves(saves);
}

void ListController::dropSave(const OutboxSave &save) const
{
    QList<OutboxSave> saves = outbox().saves();
    saves.removeIf([&](const OutboxSave &entry) { return sameSave(entry, save); });
    outbox().setSaves(saves);
}

QString ListController::newSaveID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void ListController::markUnknown(const QString &id) const
{
    if (std::optional<OutboxSave> save = outbox().save(id)) {
        save->sending = false;
        save->failed = false;
        keepSave(*save);
    }
}

void ListController::lookForSaveLater(const QString &id, std::function<QCoro::Task<>()> look)
{
    lookForSave(m_account->task(), id, std::move(look));
}

QCoro::Task<> ListController::lookForSave(CancelToken token, QString id,
                                          std::function<QCoro::Task<>()> look)
{
    const QPointer<ListController> self(this);
    Clock *clock = m_lists.clock;
    for (const double wait : lookAgainWaits) {
        const bool woke = co_await clock->sleep(wait, token);
        if (!woke || token->isCancelled() || !self)
            co_return;
        const std::optional<OutboxSave> save = self->outbox().save(id);
        // Gone (listed, sent again) or refused: nothing left to look for.
        if (!save || save->failed)
            co_return;
        if (save->sending)
            continue;
        co_await look();
        if (!self || token->isCancelled() || !self->outbox().save(id))
            co_return;
    }
}
