// The internal chat: the thread list, the open thread with its pages, members and unread
// marker, and the actions that change threads.
#include "state/chat/chat_controller.h"

#include "config.h"
#include "endpoints/chat_endpoints.h"
#include "localizer.h"
#include "rules/date_rules.h"
#include "rules/directory_rules.h"
#include "state/session_state.h"
#include "store/disk_cache.h"
#include "util/main_thread.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>

namespace {

// Used both for the newest page and as the step back in loadOlderChat, so that an older page
// normally ends right where the loaded messages begin.
constexpr std::int64_t messagePageSize = 50;
// A stored page younger than this lets reloadChat answer without a request, unless the load is
// forced or the retention has emptied the page.
constexpr double chatFreshSeconds = 30;
// The thread list's snapshot is fresh for 30 s.
constexpr double chatListFreshSeconds = 30;

// The extension of a file name read as a path: the text after the last dot of its last
// component, empty when there is none.
QString fileExtension(const QString &filename)
{
    // The directory part goes first, so that a dot in it doesn't count: "a.b/readme" has no
    // extension. Without a slash lastIndexOf gives -1, and the cut starts at 0 with the whole
    // name.
    const QString last = filename.mid(filename.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts, so "archive.tar.gz" gives "gz". A name that ends in a dot gives an
    // empty text, like a name with no dot.
    return dot < 0 ? QString() : last.mid(dot + 1);
}

// A thread without a peer matches no ID, so openDirect can run this over the whole thread list.
bool hasPeer(const ChatThread &thread, std::int64_t peerID)
{
    return thread.peer && thread.peer->id == peerID;
}

} // namespace

ChatController::ChatController(ListServices lists, Services services,
                               const std::unique_ptr<AccountSession> &account, QObject *parent)
    : ListController(std::move(lists), account, parent), m_services(std::move(services))
{
    // Each thread shows its own sends not confirmed yet.
    connect(&m_chat, &ChatState::openChatChanged, this, &ChatController::publishChatOutbox);
}

// Empty while there is no session or no profile, and callers must allow for that: unreadChatAnchor
// and copiesOf then stop telling own messages from others, createGroup leaves the member list as
// it is, and leaveChat refuses.
std::optional<std::int64_t> ChatController::ownID() const
{
    if (!m_services.session || !m_services.session->profile())
        return std::nullopt;
    return m_services.session->profile()->id;
}

// Sets up the two ways thread data arrives: the outbox adapters for sends and new groups, and the
// loader of the thread list. The loader captures the client pointer as it is now, not the one
// current at fetch time.
void ChatController::makeLists(AccountSession &session)
{
    APIClient *client = this->client();
    if (canLoad())
        makeOutbox(session);
    // A disabled chat turns chat off and shows no text.
    makeList(
        session, session.part<Part>().chatThreads, m_chat.m_chatThreadsStatus,
        ListLoader<ChatThreadPageBox, ChatThreadPage>::Source{
            .key = SnapshotKeys::chatThreads,
            .freshFor = chatListFreshSeconds,
            .spinner = ListSpinner::WhenEmpty,
            .empty = [this] { return m_chat.m_chatThreads.isEmpty(); },
            .fetch = [client] { return Endpoints::chatThreads(*client); },
            .accept =
                [this](ChatThreadPage page) {
                    // The age filter runs on the reply here and again when a box is shown. The
                    // cutoff moves with the clock, so a thread kept now can be too old by the time
                    // its box is shown.
                    return ChatThreadPageBox{page.retention, dropOldThreads(page.threads)};
                },
            .show =
                [this](const ChatThreadPageBox &box, bool) {
                    m_chat.setChatThreads(dropOldThreads(box.threads));
                    m_chat.setChatRetention(box.retention);
                    // Counted from m_chatThreads after it has been set, so a thread dropped for
                    // its age adds nothing to the total.
                    m_chat.setUnreadChat(unreadTotal(m_chat.m_chatThreads));
                    noteListed();
                },
            .shows = [](const Failure &failure) { return !APIErrorText::isChatDisabled(failure); },
            .failed =
                [this](const Failure &failure) {
                    if (APIErrorText::isChatDisabled(failure))
                        disableChat();
                },
            .large = std::nullopt,
        });
}

// ---- Thread list and open thread ----

QCoro::Task<> ChatController::reloadChatThreads(bool force)
{
    co_await reloadList(part().chatThreads, force);
}

// Drops threads whose last message has reached the retention age. A thread with no date, or with
// one that can't be parsed, has no known age and is kept.
QList<ChatThread> ChatController::dropOldThreads(const QList<ChatThread> &threads) const
{
    const QDateTime now = clock().now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QList<ChatThread> kept;
    for (const ChatThread &thread : threads) {
        const auto at =
            thread.lastMessageAt ? DateDisplay::parseISO(*thread.lastMessageAt) : std::nullopt;
        const auto age = at ? Paging::wholeDays(*at, now, zone) : std::nullopt;
        // The limit itself is already too old: a thread of exactly localRetentionDays whole days
        // goes, one a day younger stays. Days are counted in the system's time zone.
        if (age && *age >= Config::localRetentionDays)
            continue;
        kept.append(thread);
    }
    return kept;
}

// The common end of every path here that learns chat is disabled: the list load, a page reload, a
// send and openDirect. It empties what is shown but leaves the open thread set, and it can run
// more than once.
void ChatController::disableChat()
{
    m_services.showChatOff();
    m_chat.setChatThreads({});
    m_chat.setChatPage({}, m_chat.chatOffset(), m_chat.chatTotal());
    // Without this, held in the group adapter and the other readers of the stored list would still
    // find the old threads.
    if (cache())
        cache()->remove(SnapshotKeys::chatThreads);
    Q_EMIT turnedOff();
    // Chat is off: its unread count no longer feeds the badge.
    if (m_chat.m_unreadChat != 0) {
        // Set before the signal, so that a listener reading the count gets 0. When it is 0
        // already, nothing is announced.
        m_chat.setUnreadChat(0);
        Q_EMIT badgeChanged();
    }
}

// The offset is the one trimDated returns with the remaining rows, because loadOlderChat counts
// back from it. The total stays the service's own. Stored pages pass through here again when read,
// since they age after being saved.
ChatSnapshot ChatController::trimChat(const ChatSnapshot &snapshot) const
{
    const auto trimmed = Paging::trimDated(snapshot.messages, clock().now(), snapshot.offset,
                                           Config::localRetentionDays);
    return ChatSnapshot{trimmed.rows, snapshot.total, trimmed.offset};
}

// Shows the stored page first, then the reloaded one, then the unread marker and the members.
// Another thread can be opened during either wait, so the guard and isOpenChat(id) are checked
// after each before anything more is shown.
QCoro::Task<> ChatController::openChatThread(ChatThread thread)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const std::int64_t id = thread.id;
    // Must be worked out before setOpenChat, after which the thread would count as open already
    // and the previous one's members and marker would stay.
    const bool another = !isOpenChat(id);
    m_chat.setOpenChat(thread);
    // The stored page is shown whatever its age. Whether it is fresh enough to do without a
    // request is left to reloadChat below.
    if (const auto snapshot = cache()->load<ChatSnapshot>(SnapshotKeys::chat(id))) {
        const ChatSnapshot s = trimChat(snapshot->value);
        m_chat.setChatPage(s.messages, s.offset, s.total);
    } else if (another) {
        // Nothing of the previous thread may stay under this one's header.
        m_chat.setChatPage({}, 0, 0);
    }
    if (another) {
        m_chat.setChatMembers({});
        m_chat.setChatUnreadAnchor(std::nullopt);
    }
    co_await reloadChat(id, false);
    if (guard.lost() || !isOpenChat(id))
        co_return;
    // Set only after the reload, since the marker is found by counting back through the messages
    // now shown. The count is the one the thread carried when it was opened.
    m_chat.setChatUnreadAnchor(unreadChatAnchor(thread.unreadCount));
    auto detail = co_await Endpoints::chatThread(*client(), id);
    // If the details fail to load, the member list stays as it was: empty for a newly opened
    // thread, the earlier members for one opened again.
    if (guard.lost() || !isOpenChat(id) || !detail)
        co_return;
    m_chat.setChatMembers(detail->members);
}

// Loads the newest page of any thread, open or not. True means that the stored page is fresh or
// has just been replaced, not that the screen changed: a fresh copy returns early without touching
// the shown messages. False covers a lost guard and a failed request.
QCoro::Task<bool> ChatController::reloadChat(std::int64_t id, bool force)
{
    if (!canLoad())
        co_return false;
    const ReplyGuard guard = replyGuard();
    const QString key = SnapshotKeys::chat(id);
    const auto snapshot = cache()->load<ChatSnapshot>(key);
    // A stored page that the retention emptied has nothing to show: the newest page is asked
    // for however fresh the copy is.
    const bool emptied =
        snapshot && snapshot->value.total > 0 && trimChat(snapshot->value).messages.isEmpty();
    // A copy saved 20 seconds ago ends the call here, one saved 40 seconds ago goes on to the
    // request. Callers that have just changed something pass force, or they could get the page
    // from before their change.
    if (!force && snapshot && !emptied &&
        !CacheAge::isStale(snapshot->savedAt, clock().now(), chatFreshSeconds))
        co_return true;
    // No offset is passed, which asks for the newest page; loadOlderChat is the caller that names
    // one.
    auto result = co_await Endpoints::chatMessages(*client(), id, messagePageSize, std::nullopt);
    if (guard.lost())
        co_return false;
    if (!result) {
        // Chat being disabled matters whichever thread was asked for. Any other error belongs to
        // this thread alone, so it is dropped if another has been opened meanwhile.
        if (APIErrorText::isChatDisabled(result.failure()))
            disableChat();
        else if (isOpenChat(id))
            m_chat.m_chatStatus.setError(errorText(result.failure()));
        co_return false;
    }
    const ChatSnapshot s = trimChat(ChatSnapshot{result->messages, result->total, result->offset});
    cache()->saveLater(s, key, clock().now());
    // Sends not confirmed that the thread now lists give way to their copies.
    outbox().matchListed(OutboxKinds::chat, QString::number(id), copiesOf(s.messages));
    // The snapshot is the thread's own; the shown messages are the open thread's.
    if (!isOpenChat(id))
        co_return true;
    // A thread whose every message of the newest page is older than the retention (one found
    // again through the colleague search) shows that page rather than nothing; it is not stored.
    const ChatSnapshot shown = s.messages.isEmpty() && !result->messages.isEmpty()
                                   ? ChatSnapshot{result->messages, result->total, result->offset}
                                   : s;
    m_chat.setChatPage(shown.messages, shown.offset, shown.total);
    m_chat.m_chatStatus.setError(std::nullopt);
    co_return true;
}

// Finds the message where the unread ones start by walking from the newest back, counting only
// what others wrote. With messages 1 to 5, number 4 being the account's own and two unread, 5
// counts first, 4 is skipped and 3 is the answer.
std::optional<std::int64_t> ChatController::unreadChatAnchor(std::int64_t unread) const
{
    if (unread < 1)
        return std::nullopt;
    const std::optional<std::int64_t> own = ownID();
    std::optional<std::int64_t> candidate;
    std::int64_t counted = 0;
    for (auto it = m_chat.m_chatMessages.crbegin(); it != m_chat.m_chatMessages.crend(); ++it) {
        if (it->kind == QLatin1String("system") || it->systemCode)
            continue;
        if (own && it->senderId == *own)
            continue;
        // Remembered before the count is tested, so if fewer messages are loaded than are unread,
        // the oldest one counted becomes the marker. If none counts, the result is empty.
        candidate = it->id;
        if (++counted >= unread)
            break;
    }
    return candidate;
}

// Reloads the open thread past the freshness check, then takes over its entry from the thread
// list, which may carry a newer title or count. A thread missing from the list stays open as it
// was.
QCoro::Task<> ChatController::refreshOpenChat()
{
    if (!m_chat.m_openChat)
        co_return;
    const ReplyGuard guard = replyGuard();
    // Copied before the wait, because the open thread can change or close while the reload runs.
    const std::int64_t id = m_chat.m_openChat->id;
    co_await reloadChat(id, true);
    if (guard.lost() || !isOpenChat(id))
        co_return;
    const auto entry = std::find_if(m_chat.m_chatThreads.cbegin(), m_chat.m_chatThreads.cend(),
                                    [id](const ChatThread &thread) { return thread.id == id; });
    const bool listed = entry != m_chat.m_chatThreads.cend();
    if (listed)
        m_chat.setOpenChat(*entry);
    // A marker already on screen is not moved. For a thread not in the list the count passed is 0,
    // which gives no marker.
    if (!m_chat.m_chatUnreadAnchor)
        m_chat.setChatUnreadAnchor(unreadChatAnchor(listed ? entry->unreadCount : 0));
}

// Acts only while a marker is set, and clears it before anything is sent. A second call therefore
// finds none and returns without sending another read marker.
void ChatController::acknowledgeChat()
{
    if (!m_chat.m_chatUnreadAnchor || !m_chat.m_openChat)
        return;
    const std::int64_t id = m_chat.m_openChat->id;
    m_chat.setChatUnreadAnchor(std::nullopt);
    // The guard is taken here and not inside the lambda, so that a change between this call and
    // the moment the lambda runs is noticed and the thread is left alone.
    runOnMainThread([this, guard = replyGuard(), id] {
        if (!guard.lost())
            markChatRead(id);
    });
}

// Marks the thread read at the service and then in the shown list. Without a client the local part
// still runs.
QCoro::Task<> ChatController::markChatRead(std::int64_t id)
{
    const ReplyGuard guard = replyGuard();
    if (client()) {
        // A refused read marker changes nothing below: the thread counts as read here.
        auto result = co_await Endpoints::markChatRead(*client(), id);
        Q_UNUSED(result);
        if (guard.lost())
            co_return;
    }
    QList<ChatThread> threads = m_chat.m_chatThreads;
    const auto entry = std::find_if(threads.begin(), threads.end(),
                                    [id](const ChatThread &thread) { return thread.id == id; });
    if (entry != threads.end()) {
        entry->unreadCount = 0;
        m_chat.setChatThreads(threads);
        // The total is summed again from the list rather than reduced by the old count, so marking
        // the same thread twice can't push it too low.
        m_chat.setUnreadChat(unreadTotal(m_chat.m_chatThreads));
        part().inbox.markRead(id);
    }
    // Runs even when the thread is not in the list. The name is built from the thread ID: thread
    // 42 gives "chat-42".
    m_account->withdraw(QStringLiteral("chat-") + QString::number(qint64(id)));
    Q_EMIT badgeChanged();
}

// Puts the page before the loaded messages in front of them. The result is only shown, not stored,
// so the thread's snapshot remains its newest page.
QCoro::Task<> ChatController::loadOlderChat()
{
    // An offset of 0 means that the thread's first message is already loaded.
    if (!canLoad() || !m_chat.m_openChat || m_chat.m_chatOffset <= 0)
        co_return;
    const ReplyGuard guard = replyGuard();
    const std::int64_t id = m_chat.m_openChat->id;
    // From offset 120 this asks for the 50 messages starting at 70. From offset 30 it would be
    // -20, so it becomes 0, and the page then overlaps the first 20 loaded messages; the ID check
    // below drops those.
    const std::int64_t offset = std::max<std::int64_t>(m_chat.m_chatOffset - messagePageSize, 0);
    auto result = co_await Endpoints::chatMessages(*client(), id, messagePageSize, offset);
    if (guard.lost() || !isOpenChat(id) || !result)
        co_return;
    // Built after the wait, so it also covers messages that a reload put on screen in the
    // meantime.
    QSet<std::int64_t> known;
    for (const ChatMessage &message : std::as_const(m_chat.m_chatMessages))
        known.insert(message.id);
    QList<ChatMessage> messages;
    for (const ChatMessage &message : std::as_const(result->messages)) {
        if (!known.contains(message.id))
            messages.append(message);
    }
    // The older rows go first: the list runs from oldest to newest, and unreadChatAnchor relies on
    // that when it walks it backwards.
    messages += m_chat.m_chatMessages;
    m_chat.setChatPage(messages, result->offset, result->total);
}

// Turns a system event into a localized line. A message without a code, or with one not handled
// here, falls through to its own body, and a missing target name fills its place with an empty
// text.
QString ChatController::systemLine(const ChatMessage &message) const
{
    const QString name = message.senderName;
    const QString target = message.systemTargetName.value_or(QString());
    const QString code = message.systemCode.value_or(QString());
    const Localizer &localizer = this->localizer();
    if (code == QLatin1String("member_added"))
        return localizer.text(QStringLiteral("chat.system.member_added"),
                              {{QStringLiteral("name"), name}, {QStringLiteral("target"), target}});
    if (code == QLatin1String("member_left"))
        return localizer.text(QStringLiteral("chat.system.member_left"),
                              {{QStringLiteral("name"), name}});
    if (code == QLatin1String("member_removed"))
        return localizer.text(QStringLiteral("chat.system.member_removed"),
                              {{QStringLiteral("name"), name}, {QStringLiteral("target"), target}});
    if (code == QLatin1String("renamed"))
        return localizer.text(QStringLiteral("chat.system.renamed"),
                              {{QStringLiteral("name"), name}, {QStringLiteral("target"), target}});
    return message.body.value_or(QString());
}

// ---- Actions ----

void ChatController::publishChatOutbox()
{
    // Stays empty when no thread is open, so publishing it also clears the unsent bubbles of the
    // thread that was just closed.
    QList<OutboxItem> shown;
    if (m_chat.m_openChat) {
        for (const OutboxItem &item :
             outbox().itemsOf(OutboxKinds::chat, QString::number(m_chat.m_openChat->id))) {
            // A send from the composer shows there until it ends.
            if (!m_composerSends.contains(item.id))
                shown.append(item);
        }
    }
    m_chat.setChatOutbox(shown);
}

// Describes listed messages in the form the outbox compares with its own items. If the account's
// ID is unknown, every message that is not a system event is included.
QList<OutboxCopy> ChatController::copiesOf(const QList<ChatMessage> &messages) const
{
    const std::optional<std::int64_t> own = ownID();
    QList<OutboxCopy> copies;
    for (const ChatMessage &m : messages) {
        // Only what the account sent can be the copy of a send.
        if (m.isSystemEvent() || (own && m.senderId != *own))
            continue;
        QStringList names;
        for (const ChatMedia &media : m.mediaFiles)
            names << media.name;
        // The body is trimmed because sendChat trims item.text as well: " hello " becomes "hello"
        // on both sides. The key is the message ID in decimal, the same form sendItem puts in
        // copyKeys.
        copies.append(OutboxCopy{QString::number(m.id), QString(),
                                 m.body.value_or(QString()).trimmed(), names,
                                 DateDisplay::parseISO(m.date)});
    }
    return copies;
}

// The title goes where createGroup puts it in its item, as the label. Text, files and date stay
// unset, and threads of another kind are left out.
QList<OutboxCopy> ChatController::groupCopies(const QList<ChatThread> &threads)
{
    QList<OutboxCopy> copies;
    for (const ChatThread &thread : threads) {
        if (thread.kind == QLatin1String("group"))
            copies.append(OutboxCopy{rowKey(thread), thread.title.value_or(QString()), QString(),
                                     std::nullopt, std::nullopt});
    }
    return copies;
}

// Registers how the outbox sends, reads back and looks up two kinds of items: messages, whose box
// is the thread ID in decimal, and new groups, which belong to the thread list as a whole.
void ChatController::makeOutbox(AccountSession &session)
{
    Outbox &box = session.outbox;
    box.setAdapter(
        OutboxKinds::chat,
        OutboxAdapter{
            .refuse = {},
            .send = [this](OutboxItem item) { return sendItem(std::move(item)); },
            .read = [this](QString thread) -> QCoro::Task<std::optional<QList<OutboxCopy>>> {
                const std::int64_t id = thread.toLongLong();
                const bool loaded = co_await reloadChat(id, true);
                // Read from the store and not from the shown messages, because the item's thread
                // need not be the open one. reloadChat has just saved its page there.
                const auto stored = loaded && cache()
                                        ? cache()->load<ChatSnapshot>(SnapshotKeys::chat(id))
                                        : std::nullopt;
                // An empty optional says that the thread could not be read. An empty list would
                // say that it was read and the message is not in it, which is a different answer.
                if (!stored)
                    co_return std::nullopt;
                co_return copiesOf(stored->value.messages);
            },
            .held = [this](const QString &thread) -> std::optional<QList<OutboxCopy>> {
                // The thread shown, else its stored copy.
                if (isOpenChat(thread.toLongLong()) && !m_chat.m_chatMessages.isEmpty())
                    return copiesOf(m_chat.m_chatMessages);
                const auto stored =
                    cache()->load<ChatSnapshot>(SnapshotKeys::chat(thread.toLongLong()));
                if (!stored)
                    return std::nullopt;
                return copiesOf(stored->value.messages);
            },
            .sameIsRetry = true,
            .listItem = false,
            .readFirst = true,
        });
    box.setAdapter(
        OutboxKinds::group,
        OutboxAdapter::forList(
            [this](OutboxItem item) { return createGroupItem(std::move(item)); },
            [this](QString) -> QCoro::Task<std::optional<QList<OutboxCopy>>> {
                const ReplyGuard guard = replyGuard();
                const ListLoad load = co_await reloadList(part().chatThreads, true);
                // A superseded load is accepted like a finished one. With any other outcome the
                // list counts as unread, so that a group is not reported missing from a list that
                // never arrived.
                if (guard.lost() || (load != ListLoad::Loaded && load != ListLoad::Superseded))
                    co_return std::nullopt;
                co_return groupCopies(m_chat.m_chatThreads);
            },
            // The list shown, else its stored copy.
            [this](const QString &) -> std::optional<QList<OutboxCopy>> {
                // An empty shown list may just not have loaded yet, so it is not taken as an
                // answer and the stored copy is tried.
                if (!m_chat.m_chatThreads.isEmpty())
                    return groupCopies(m_chat.m_chatThreads);
                const auto stored = cache()->load<ChatThreadPageBox>(SnapshotKeys::chatThreads);
                if (!stored)
                    return std::nullopt;
                return groupCopies(stored->value.threads);
            }));
    // A message found in its thread after an unclear answer: the thread list shows it as its
    // last one, as after a send answered clearly.
    connect(&box, &Outbox::confirmed, this, [this](const OutboxItem &item, bool listed) {
        if (listed && item.kind == OutboxKinds::chat)
            reloadChatThreads(true);
    });
    connect(&box, &Outbox::changed, this, [this](const QString &kind, const QString &) {
        if (kind == OutboxKinds::chat)
            publishChatOutbox();
        else if (kind == OutboxKinds::group)
            m_chat.setUnsentGroups(outbox().itemsOf(OutboxKinds::group));
    });
}

// The returned text covers only what is refused before the outbox gets the message. A send that
// fails later also returns nothing here, because it shows as a bubble in its thread.
QCoro::Task<std::optional<QString>> ChatController::sendChat(QString text,
                                                             QList<MultipartFile> files)
{
    if (!m_chat.m_openChat)
        co_return std::nullopt;
    if (!canLoad())
        co_return this->text("common.error");
    const ReplyGuard guard = replyGuard();
    QStringList extensions;
    QList<qint64> sizes;
    QStringList names;
    // Fills three lists in step: the extension, size and name at one index belong to the same
    // file.
    for (const MultipartFile &file : std::as_const(files)) {
        extensions << fileExtension(file.filename);
        sizes << file.data.size();
        names << file.filename;
    }
    // Refused here, before anything is kept: the composer keeps it.
    const AttachmentCheck check = AttachmentRules::check(extensions, sizes);
    if (check != AttachmentCheck::Ok)
        co_return localizer().text(AttachmentRules::refusalKey(check));
    OutboxItem item;
    // The ID is made here because m_composerSends must hold it before submit starts; otherwise a
    // change signalled during the send would show the message as a bubble too.
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    item.kind = OutboxKinds::chat;
    item.box = QString::number(m_chat.m_openChat->id);
    // Two forms are kept: the trimmed text is for comparing with listed messages, while "body"
    // holds exactly what was typed and is what sendItem sends.
    item.text = text.trimmed();
    item.extra.insert(QStringLiteral("body"), text);
    item.files = names;
    item.uploads = files;
    // It shows in the composer until its send ends; then, unless the service took it, as a
    // bubble of its own thread (refused: failed, with its reason), and the composer lets it go.
    m_composerSends.insert(item.id);
    co_await outbox().submit(item);
    if (guard.lost())
        co_return std::nullopt;
    // Must come before publishChatOutbox, which leaves out every item still in this set.
    m_composerSends.remove(item.id);
    publishChatOutbox();
    co_return std::nullopt;
}

// The outbox's sending step for messages. On success it gives back the new message's ID, then
// reloads the thread and after it the thread list. A reload that fails does not turn the send into
// a failure.
QCoro::Task<OutboxReply> ChatController::sendItem(OutboxItem item)
{
    const ReplyGuard guard = replyGuard();
    const std::int64_t id = item.box.toLongLong();
    // Falls back to the trimmed text when the item carries no "body".
    const QString typed = item.extra.value(QLatin1String("body")).toString(item.text);
    std::optional<QString> body;
    // With only files to send, the body is left unset instead of being sent as an empty text.
    if (!typed.isEmpty())
        body = typed;
    auto result = co_await Endpoints::sendChat(*client(), id, body, item.uploads);
    OutboxReply reply;
    if (guard.lost()) {
        // Reported as a network failure without looking at the answer, even if the service took
        // the message.
        reply.failure = Failure(APIError::network);
        co_return reply;
    }
    if (!result) {
        reply.failure = result.failure();
        // Chat turned off hides the chat section: nothing to say over it.
        if (APIErrorText::isChatDisabled(result.failure())) {
            disableChat();
            reply.reason = QString();
        }
        co_return reply;
    }
    reply.copyKeys = QStringList{QString::number(result->id)};
    co_await reloadChat(id, true);
    if (!guard.lost())
        co_await reloadChatThreads(true);
    co_return reply;
}

// Returns a text only when the files are gone. How the retry itself ends is not reported here.
QCoro::Task<std::optional<QString>> ChatController::retryChat(QString saveID)
{
    if (!canLoad())
        co_return std::nullopt;
    const std::optional<OutboxItem> kept = outbox().item(saveID);
    // Its files were too large to keep across a restart: it cannot go again as it was.
    if (kept && kept->lostUploads())
        co_return localizer().text(QString::fromLatin1("chat.fileGone"));
    co_await outbox().retry(saveID);
    co_return std::nullopt;
}

void ChatController::deleteUnsent(const QString &saveID)
{
    if (canLoad())
        outbox().remove(saveID);
}

QCoro::Task<std::optional<QString>> ChatController::createGroup(QString title,
                                                                QList<std::int64_t> memberIDs)
{
    if (!canLoad())
        co_return text("common.error");
    const ReplyGuard guard = replyGuard();
    // The account's own ID is taken out, so the request names only the others.
    if (const std::optional<std::int64_t> own = ownID())
        memberIDs.removeAll(*own);
    // Sorted so that the order of picking makes no difference: choosing 9 and then 4 stores the
    // same members as 4 and then 9.
    std::sort(memberIDs.begin(), memberIDs.end());
    QJsonArray members;
    for (const std::int64_t id : std::as_const(memberIDs))
        members.append(qint64(id));
    // A group is recognised in the thread list by its title.
    OutboxItem item;
    item.kind = OutboxKinds::group;
    item.label = title;
    item.extra.insert(QStringLiteral("members"), members);
    const OutboxItem ended = co_await outbox().submit(item);
    if (guard.lost())
        co_return std::nullopt;
    if (ended.status == OutboxStatus::Confirmed) {
        // Found in the list rather than answered: the group opens all the same.
        const std::int64_t made = ended.target.toLongLong();
        // After a plain success createGroupItem has already opened the group, and this is skipped.
        // If the group is not in the shown list, nothing opens.
        if (!isOpenChat(made)) {
            for (const ChatThread &thread : std::as_const(m_chat.m_chatThreads)) {
                if (thread.id == made) {
                    // The loop must end right after this wait: the thread list can be replaced
                    // meanwhile, and the iterators would then be stale. openChatThread works on
                    // its own copy of the thread.
                    co_await openChatThread(thread);
                    break;
                }
            }
        }
        co_return std::nullopt;
    }
    co_return saveOutcome(ended);
}

QCoro::Task<OutboxReply> ChatController::createGroupItem(OutboxItem item)
{
    const ReplyGuard guard = replyGuard();
    QList<std::int64_t> memberIDs;
    for (const QJsonValue &member : item.extra.value(QLatin1String("members")).toArray())
        memberIDs << member.toInteger();
    auto result = co_await Endpoints::createGroup(*client(), item.label, memberIDs);
    const OutboxReply reply = savedReply(result);
    // With the guard lost the reply still reports how the request ended, but the new group is
    // neither opened nor listed.
    if (!result || guard.lost())
        co_return reply;
    const ChatThread thread = *result;
    // Open first (the thread is the open one at once), then listed: the list's change then
    // finds it open and opens nothing else.
    QCoro::Task<> opening = openChatThread(thread);
    // A QCoro task starts running when it is called, so openChatThread has already passed
    // setOpenChat and is waiting for its first reply.
    listNewThread(thread);
    co_await std::move(opening);
    co_return reply;
}

// Applies one change to the shown list and again to the stored one. The two can differ, so the
// function passed in must find its thread by ID and not by a position remembered from the first
// run.
void ChatController::changeListedThreads(const std::function<void(QList<ChatThread> &)> &change)
{
    QList<ChatThread> threads = m_chat.m_chatThreads;
    change(threads);
    m_chat.setChatThreads(threads);
    // The stored list too, keeping its age: read again before the next load, it shows the same.
    if (cache()) {
        if (auto stored = cache()->load<ChatThreadPageBox>(SnapshotKeys::chatThreads)) {
            ChatThreadPageBox box = stored->value;
            change(box.threads);
            // Written back only if the change touched something in the stored list.
            if (box.threads != stored->value.threads)
                cache()->saveLater(box, SnapshotKeys::chatThreads, stored->savedAt);
        }
    }
    // Leaving a thread with 3 of 5 unread messages brings the total to 2 and updates the badge. A
    // rename leaves the total alone and signals nothing.
    if (const qint64 unread = unreadTotal(threads); unread != m_chat.m_unreadChat) {
        m_chat.setUnreadChat(unread);
        Q_EMIT badgeChanged();
    }
}

void ChatController::listNewThread(const ChatThread &thread)
{
    const auto has = [&thread](const QList<ChatThread> &threads) {
        return std::any_of(threads.cbegin(), threads.cend(),
                           [&thread](const ChatThread &t) { return t.id == thread.id; });
    };
    if (has(m_chat.m_chatThreads))
        return;
    // First, as the service lists the newest thread, until the next load of the list.
    m_chat.setChatThreads(QList<ChatThread>{thread} + m_chat.m_chatThreads);
    // The stored list too, keeping its age, so that a visit before the next load shows it.
    if (!cache())
        return;
    if (const auto stored = cache()->load<ChatThreadPageBox>(SnapshotKeys::chatThreads)) {
        // Checked separately from the shown list, as either can already contain the thread without
        // the other.
        if (!has(stored->value.threads)) {
            ChatThreadPageBox box = stored->value;
            box.threads.prepend(thread);
            cache()->saveLater(box, SnapshotKeys::chatThreads, stored->savedAt);
        }
    }
}

// Opens the direct thread with a colleague. A failed request is not the end: the list is reloaded,
// and if it has a thread with this peer, that one opens. The error is returned only when there is
// none.
QCoro::Task<std::optional<QString>> ChatController::openDirect(ChatPeer peer)
{
    if (!peer.reachable)
        co_return text("chat.notOnApp");
    if (!canLoad())
        co_return text("common.error");
    const ReplyGuard guard = replyGuard();
    const std::int64_t peerID = peer.id;
    auto result = co_await Endpoints::openDirectChat(*client(), peerID);
    if (guard.lost())
        co_return std::nullopt;
    if (!result && APIErrorText::isChatDisabled(result.failure()))
        disableChat();
    co_await reloadChatThreads(true);
    if (guard.lost())
        co_return std::nullopt;
    const auto listed =
        std::find_if(m_chat.m_chatThreads.cbegin(), m_chat.m_chatThreads.cend(),
                     [peerID](const ChatThread &thread) { return hasPeer(thread, peerID); });
    if (listed != m_chat.m_chatThreads.cend()) {
        // Copied before the wait, since the iterator points into a list that may be replaced while
        // the thread opens.
        const ChatThread thread = *listed;
        co_await openChatThread(thread);
        co_return std::nullopt;
    }
    if (!result)
        co_return errorText(result.failure());
    // Reached when the request succeeded but the list doesn't show the thread, for example because
    // its last message is past the retention age.
    const ChatThread thread = *result;
    co_await openChatThread(thread);
    co_return std::nullopt;
}

// The common course of a rename and of adding or removing a member: send, stop on a refusal, apply
// the change locally, reload. The callback gets the ID the request was made for, which may no
// longer be the open thread, so it has to check.
QCoro::Task<std::optional<QString>> ChatController::changeOpenChat(
    std::function<QCoro::Task<APIResult<void>>(APIClient &, std::int64_t)> send,
    std::function<void(std::int64_t)> applied)
{
    if (!m_chat.m_openChat)
        co_return std::nullopt;
    if (!canLoad())
        co_return text("common.error");
    const ReplyGuard guard = replyGuard();
    const std::int64_t id = m_chat.m_openChat->id;
    auto result = co_await send(*client(), id);
    if (guard.lost())
        co_return std::nullopt;
    // A refused change is not shown as if it had been taken.
    if (!result)
        co_return errorText(result.failure());
    applied(id);
    // Forced, since a page younger than chatFreshSeconds would otherwise be kept without a
    // request.
    co_await reloadChat(id, true);
    co_return std::nullopt;
}

// The title is captured by value in both functions, because they run after this method has
// returned its task. The open thread and its list entry are separate copies, so each gets the new
// title.
QCoro::Task<std::optional<QString>> ChatController::renameChat(QString title)
{
    return changeOpenChat(
        [title](APIClient &client, std::int64_t id) {
            return Endpoints::renameChat(client, id, title);
        },
        [this, title](std::int64_t id) {
            if (isOpenChat(id)) {
                ChatThread open = *m_chat.m_openChat;
                open.title = title;
                m_chat.setOpenChat(open);
            }
            changeListedThreads([id, title](QList<ChatThread> &threads) {
                for (ChatThread &thread : threads) {
                    if (thread.id == id)
                        thread.title = title;
                }
            });
        });
}

QCoro::Task<std::optional<QString>> ChatController::addMember(ChatPeer peer)
{
    return changeOpenChat(
        [peer](APIClient &client, std::int64_t id) {
            return Endpoints::addChatMember(client, id, peer.id);
        },
        [this, peer](std::int64_t id) {
            if (!isOpenChat(id))
                return;
            // The shown members are changed by hand because the reload that follows fetches
            // messages only; the member list is otherwise read just once, in openChatThread.
            QList<ChatPeer> members = m_chat.m_chatMembers;
            members.append(peer);
            m_chat.setChatMembers(members);
        });
}

QCoro::Task<std::optional<QString>> ChatController::removeMember(ChatPeer peer)
{
    const std::int64_t peerID = peer.id;
    return changeOpenChat(
        [peerID](APIClient &client, std::int64_t id) {
            return Endpoints::removeChatMember(client, id, peerID);
        },
        [this, peerID](std::int64_t id) {
            if (!isOpenChat(id))
                return;
            QList<ChatPeer> members = m_chat.m_chatMembers;
            // Removes by ID, so a member who is no longer in the list changes nothing.
            members.removeIf([peerID](const ChatPeer &member) { return member.id == peerID; });
            m_chat.setChatMembers(members);
        });
}

// Leaving is the removal of the account's own membership, so it needs the account's ID and is
// refused without it. Unlike the changes made through changeOpenChat, it is not followed by a
// reload of the thread.
QCoro::Task<std::optional<QString>> ChatController::leaveChat()
{
    if (!m_chat.m_openChat)
        co_return std::nullopt;
    const std::optional<std::int64_t> own = ownID();
    if (!own || !canLoad())
        co_return text("common.error");
    const ReplyGuard guard = replyGuard();
    const std::int64_t id = m_chat.m_openChat->id;
    auto result = co_await Endpoints::removeChatMember(*client(), id, *own);
    if (guard.lost())
        co_return std::nullopt;
    if (!result)
        co_return errorText(result.failure());
    // This also takes the thread's unread messages out of the total and updates the badge if the
    // total changes.
    changeListedThreads([id](QList<ChatThread> &threads) {
        threads.removeIf([id](const ChatThread &thread) { return thread.id == id; });
    });
    // Only the thread that was left closes.
    if (isOpenChat(id))
        m_chat.setOpenChat(std::nullopt);
    co_return std::nullopt;
}
