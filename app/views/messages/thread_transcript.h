#pragma once

#include "kit/row_list_model.h"
#include "kit/zone_delegate.h"
#include "localizer.h"
#include "records/sms.h"
#include "records/sms_canned.h"
#include "state/call_types.h"
#include "state/outbox.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

class AppModel;
class TranscriptList;

// One row of an SMS transcript: the free space above a short conversation (so that it sits at
// the bottom), the "load earlier" button, a day label, the unread marker, a
// message, a scheduled message or an outgoing one. Rows are identified by `key` (the message's
// identity, "scheduled-" and the job's id, the draft's id), so an update only touches the rows
// that changed and the reading position stays.
struct ThreadEntry {
    enum Kind { TopSpace, LoadEarlier, Day, Unread, Message, Scheduled, Outgoing };
    Kind kind = Message;
    QString key;
    // The day label, the message's text, the job's body or the draft's text.
    QString text;
    // The line under a bubble: "MMS", the scheduled time or "running", "sending", "failed" or
    // "not confirmed".
    QString caption;
    bool mine = false;
    bool hasText = false;
    bool failed = false;
    // An outgoing message with its retry button (failed, or sent without confirmation).
    bool retriable = false;
    // An outgoing message that has not gone (or is not confirmed), with its delete button.
    bool deletable = false;
    // A pending scheduled message (with its cancel button).
    bool cancellable = false;
    // The job's or the draft's id.
    QString itemID;
    bool operator==(const ThreadEntry &) const = default;
};

// What the transcript rows are made from, as the state object holds it.
struct ThreadInput {
    QList<SMSMessage> thread;
    qint64 threadOffset = 0;
    std::optional<QString> unreadAnchor;
    QList<SMSScheduledJob> scheduled;
    QList<OutboxItem> optimistic;
};

namespace ThreadRows {
// The rows in order: the top space, load earlier (while the offset is 1 or more); per message its
// day label (when it starts a day or a date cannot be read), the unread marker, the message; then
// the scheduled messages and the outgoing ones. `text` looks a localization key up.
QList<ThreadEntry> build(const ThreadInput &input,
                         const std::function<QString(const QString &, const TextArgs &)> &text,
                         const QDateTime &now, const QString &locale, const QTimeZone &zone);
// A scheduled send time: only the short time when it falls today, else the medium date and the
// short time; a text that cannot be read is shown as a conversation row's stamp.
QString scheduledWhen(const QString &sendAt, const QDateTime &now, const QString &locale,
                      const QTimeZone &zone);
} // namespace ThreadRows

// The rows of the transcript, updated in place: rows that came or went are inserted or removed,
// rows whose content changed announce it.
class ThreadModel : public RowListModel<ThreadEntry>
{
public:
    using RowListModel<ThreadEntry>::RowListModel;
    enum Role { EntryRole = Qt::UserRole + 1 };

    QVariant data(const QModelIndex &index, int role) const override;
    const ThreadEntry &entry(int row) const { return at(row); }
    const QList<ThreadEntry> &entries() const { return rows(); }
    // Returns whether a row kept its place but changed (its height may have changed).
    bool setEntries(const QList<ThreadEntry> &entries) { return setRows(entries); }
    // Another conversation: a new transcript.
    void reset(const QList<ThreadEntry> &entries) { resetRows(entries); }
};

// Paints the rows of a `ThreadModel` with their buttons as zones.
class ThreadDelegate : public ZoneDelegate
{
public:
    enum ZoneID { LoadEarlierZone = 1, CancelZone = 2, RetryZone = 3, DeleteZone = 4 };
    ThreadDelegate(TranscriptList *list, const ThreadModel *model, AppModel *app);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of an entry laid out in `width`.
    static int height(const ThreadEntry &entry, int width, const QString &buttonText);

private:
    QString buttonText(const ThreadEntry &entry) const;
    TranscriptList *m_list;
    const ThreadModel *m_model;
    AppModel *m_app;
};
