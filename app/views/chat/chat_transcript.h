#pragma once

#include "kit/row_list_model.h"
#include "kit/zone_delegate.h"
#include "records/chat.h"

#include <QString>

#include <optional>

class AppModel;
class Localizer;
class TranscriptList;

// The rows of the open thread's transcript: the load-earlier button while older messages remain,
// then for each message its day label (when it starts a day), the unread divider (at the anchor)
// and the message itself; then the messages sent that the service has not confirmed, with their
// state and a retry. Rows are identified by message, so a page of older messages is put in
// above the rows on screen and a reload that keeps the messages changes no row.
enum class ChatTranscriptKind { LoadEarlier, DayLabel, Divider, System, Message, Outgoing };
struct ChatTranscriptItem {
    ChatTranscriptKind kind = ChatTranscriptKind::Message;
    QString key;
    QString text; // the day label, the divider's label, the system line or the file lines
    ChatMessage message;
    bool mine = false;
    bool showSender = false;
    // An outgoing row: its state ("sending", "failed", "not confirmed"), whether it is shown as
    // failed, whether it has a retry button, and the outbox's name for it.
    QString caption;
    bool failed = false;
    bool retriable = false;
    // Not gone (or not confirmed): it has a delete button.
    bool deletable = false;
    QString saveID;
    bool operator==(const ChatTranscriptItem &) const = default;
};

class ChatTranscriptModel final : public RowListModel<ChatTranscriptItem>
{
    Q_OBJECT
public:
    using Kind = ChatTranscriptKind;
    using Item = ChatTranscriptItem;
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, TextRole };

    explicit ChatTranscriptModel(AppModel &model, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
    const Item &item(int row) const { return at(row); }

    // The rows for the state object's current thread (public for tests).
    QList<Item> build() const;
    const Localizer &localizer() const;

Q_SIGNALS:
    // The last message changed (sent, received, another thread): the view goes to the end.
    void lastMessageChanged();
    // Around a change of rows within the same thread (not a reset).
    void aboutToUpdate();
    void updated();

private:
    void refresh();
    AppModel &m_model;
    std::optional<std::int64_t> m_threadID;
    std::optional<std::int64_t> m_lastMessageID;
    int m_outgoing = 0;
};

// Paints the transcript rows: the bordered load-earlier button (zone 1), day labels, the unread
// divider, system lines, messages (sender name in groups, bubble, file lines), and outgoing
// messages (bubble, file lines, state, and the retry button: zone 2).
class ChatTranscriptDelegate final : public ZoneDelegate
{
    Q_OBJECT
public:
    enum { LoadEarlierZone = 1, RetryZone = 2, DeleteZone = 3 };
    ChatTranscriptDelegate(ChatTranscriptModel *model, TranscriptList *list);
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The bubble's rect of a message row at `row` (for tests).
    static QRect bubbleRect(const QRect &row, const ChatTranscriptModel::Item &item);

private:
    QString retryText() const;
    QString deleteText() const;
    // The retry and delete buttons of an outgoing row.
    QList<Zone> outgoingZones(const QRect &row, const ChatTranscriptModel::Item &item) const;

    ChatTranscriptModel *m_model; // Not owned.
    TranscriptList *m_list;       // Not owned.
};
