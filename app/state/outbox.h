#pragma once

#include "api/multipart_body.h"
#include "state/call_types.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class DiskCache;

// A save of a list item (a chat message, a template, an auto-reply, a contact) from the moment
// its request leaves until its outcome is known: kept while the request runs, and after it when
// no readable answer came back, until the service's list shows the item (or shows it is absent
// when the user saves again). A chat message the service refused stays too, as failed, so that
// its text and files are not lost.
struct OutboxSave {
    // Names the save while it is kept (its flags change; its content does not).
    QString id;
    // "chat", "template", "autoReply", "contact", "group" (a new chat group).
    QString kind;
    // The list it belongs to: the chat thread's identifier in decimal; empty for the account's
    // single lists.
    QString box;
    // What the service's copy is recognised by: the chat text, the template's label and body,
    // the auto-reply's keyword and body, the contact's name and numbers, a group's title and
    // members. `files`: the names of the files sent with a chat message.
    QString label;
    QString text;
    QStringList files;
    // When the request left.
    QDateTime sentAt;
    // The identifiers the list held when it left: the service's copy is not one of them.
    QStringList heldBefore;
    // Its request (or a retry's look at the list) is on its way.
    bool sending = false;
    // The service refused it: a retry sends it again without looking.
    bool failed = false;
    // A chat message's files, to send them again. Written to disk only while they add up to
    // `keptUploadBytes` at most: larger ones are kept for this run only, and after a restart the
    // message names its files but holds none.
    QList<MultipartFile> uploads;
    static constexpr qint64 keptUploadBytes = 5 * 1024 * 1024;

    // Names files it no longer holds: it cannot be sent again as it was.
    bool lostUploads() const { return !files.isEmpty() && uploads.isEmpty(); }

    // Unknown: neither on its way nor refused, so the service may hold it.
    bool unknown() const { return !sending && !failed; }

    QJsonObject toJson() const;
    static std::optional<OutboxSave> fromJson(const QJsonValue &value);
    bool operator==(const OutboxSave &) const = default;
};

// What the user sent or saved and the service has not confirmed yet: the SMS and MMS drafts of
// every conversation (sending, unconfirmed or failed, with their text and file) and the saves
// whose outcome is unknown. Owned by the account session, so it goes with the account; kept in
// the snapshot folder (one private file, replaced atomically on each change), so it outlives a
// restart. Main thread only.
class Outbox
{
public:
    // Reads what a former run left in `cache` (Not owned): drafts and saves that were on their
    // way when the program ended come back as unconfirmed, since their request may have reached
    // the service.
    // Later changes are written there. Opening again changes nothing.
    void open(DiskCache &cache, const QDateTime &now);
    bool isOpen() const { return m_cache != nullptr; }

    const QList<SMSDraft> &drafts() const { return m_drafts; }
    void setDrafts(const QList<SMSDraft> &drafts);
    // The drafts of one conversation, in the order written.
    QList<SMSDraft> draftsTo(const QString &contact) const;

    const QList<OutboxSave> &saves() const { return m_saves; }
    void setSaves(const QList<OutboxSave> &saves);
    // The save of this name, if kept.
    std::optional<OutboxSave> save(const QString &id) const;
    // The saves of one list (every state), in the order written.
    QList<OutboxSave> savesOf(const QString &kind, const QString &box = QString()) const;

    // The snapshot key of the outbox's file.
    static const QString &storeKey();

private:
    void store();

    DiskCache *m_cache = nullptr;
    QDateTime m_now;
    QList<SMSDraft> m_drafts;
    QList<OutboxSave> m_saves;
};

// A draft as the outbox stores it (the file, when any, in base64).
QJsonObject draftToJson(const SMSDraft &draft);
std::optional<SMSDraft> draftFromJson(const QJsonValue &value);
