// The directory lists (extensions, contacts, call history, voicemails), the SMS status and
// conversation list, line state of the extensions, favourites and contact edits.
#include "state/app_model.h"

#include "config.h"
#include "endpoints/directory_endpoints.h"
#include "endpoints/sms_endpoints.h"
#include "rules/date_rules.h"
#include "sip/sip_commands.h"
#include "store/disk_cache.h"
#include "store/media_cache.h"

#include <QCollator>
#include <QCoroFuture>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString extensionsKey = QStringLiteral("extensions");
const QString contactsKey = QStringLiteral("contacts");
const QString callsKey = QStringLiteral("calls");
const QString voicemailsStoreKey = QStringLiteral("voicemails");
const QString conversationsStoreKey = QStringLiteral("sms-conversations");
const QString favoritesKey = QStringLiteral("favorites");
const QString online = QStringLiteral("online");
const QString unknownState = QStringLiteral("unknown");

// From these sizes on a list's copy is read and written on the cache's worker: the JSON of a few
// thousand rows and its flush to disk would stall the window (about 250 bytes a contact).
constexpr qint64 largeListBytes = 64 * 1024;
constexpr qsizetype largeListRows = 256;

bool isFresh(const QDateTime &savedAt, const QDateTime &now, std::optional<double> limit)
{
    return !CacheAge::isStale(savedAt, now, limit);
}

// Can be watched: line state is known for extensions and parking slots, not forwardings.
bool isWatched(const ExtensionRow &row)
{
    return row.blf && row.type != ExtensionType::Forwarding;
}

// An extension number that may go into a SIP address: digits, "*", "#" and a leading "+".
bool isDialableExtension(const QString &number)
{
    if (number.isEmpty())
        return false;
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number.at(i);
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             c == QLatin1Char('*') || c == QLatin1Char('#') ||
                             (c == QLatin1Char('+') && i == 0);
        if (!allowed)
            return false;
    }
    return number != QLatin1String("+");
}

// The text without spaces and tabs at either end.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [&text](qsizetype i) {
        return text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t');
    };
    while (start < end && blank(start))
        ++start;
    while (end > start && blank(end - 1))
        --end;
    return text.mid(start, end - start);
}

QSet<QString> idsOf(const QList<CallHistoryItem> &rows)
{
    QSet<QString> ids;
    for (const CallHistoryItem &row : rows)
        ids.insert(row.id.raw);
    return ids;
}

qint64 unreadOf(const QList<Conversation> &conversations)
{
    qint64 sum = 0;
    for (const Conversation &c : conversations)
        sum += c.unreadCount;
    return sum;
}

} // namespace

bool AppModel::canLoad() const
{
    return m_services.client && m_services.cache;
}

QString AppModel::errorText(const Failure &failure) const
{
    const Localizer *localizer = m_services.localizer;
    return APIErrorText::message(failure,
                                 [localizer](const QString &key) { return localizer->text(key); });
}

void AppModel::listFailed(const Failure &failure, bool featureChecks)
{
    m_session.setListBanner(errorText(failure));
    if (featureChecks) {
        if (APIErrorText::isSMSDisabled(failure))
            applySMS(false, std::nullopt);
        if (APIErrorText::isChatDisabled(failure))
            disableChat();
    }
    m_session.setLoadingList(false);
}

QCoro::Task<> AppModel::hydrate()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    co_await reloadExtensions(false);
    if (guard.lost())
        co_return;
    co_await reloadContacts(false);
    if (guard.lost())
        co_return;
    co_await reloadCalls(false);
    if (guard.lost())
        co_return;
    if (m_session.m_voicemailOn) {
        co_await reloadVoicemails(false);
        if (guard.lost())
            co_return;
    }
    co_await refreshSMSStatus(false);
    if (guard.lost())
        co_return;
    if (m_session.m_smsOn) {
        co_await reloadConversations(false);
        if (guard.lost())
            co_return;
    }
    if (m_session.m_chatOn) {
        co_await reloadChatThreads(false);
        if (guard.lost())
            co_return;
    }
    if (m_services.media)
        m_services.media->purgeExpired(m_services.clock->now(), int(Config::localRetentionDays));
}

QCoro::Task<> AppModel::reloadExtensions(bool force)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const bool wasEmpty = m_directory.m_extensions.isEmpty();
    const auto snapshot = m_services.cache->load<QList<ExtensionRow>>(extensionsKey);
    if (snapshot)
        m_directory.setExtensions(snapshot->value);
    if (!force && snapshot) {
        updateBLF(); // the directory has no age limit: any copy will do
        co_return;
    }
    m_session.setLoadingList(wasEmpty && !snapshot);
    auto result = co_await Endpoints::extensions(*m_services.client);
    if (guard.lost())
        co_return;
    if (result) {
        QList<ExtensionRow> rows = std::move(*result);
        if (m_session.m_profile) {
            const QString own = m_session.m_profile->extensionNumber;
            rows.removeIf([&own](const ExtensionRow &row) { return row.number == own; });
        }
        m_services.cache->save(rows, extensionsKey, m_services.clock->now());
        m_directory.setExtensions(rows);
        m_session.setListBanner(std::nullopt);
        m_session.setLoadingList(false);
    } else {
        listFailed(result.failure(), true);
    }
    updateBLF();
}

QCoro::Task<> AppModel::reloadContacts(bool force)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const bool wasEmpty = m_directory.m_contacts.isEmpty();
    DiskCache *cache = m_services.cache;
    std::optional<CachedValue<QList<Contact>>> snapshot;
    if (QFileInfo(cache->fileName(contactsKey)).size() < largeListBytes) {
        snapshot = cache->load<QList<Contact>>(contactsKey);
    } else {
        // A large copy is read on the cache's worker; one saved meanwhile (a contact edited, a
        // later reload) is newer than what was read, which is then not shown.
        const quint64 version = cache->version(contactsKey);
        snapshot = co_await cache->loadLater<QList<Contact>>(contactsKey);
        if (guard.lost())
            co_return;
        if (cache->version(contactsKey) != version)
            snapshot.reset();
    }
    if (snapshot)
        m_directory.setContacts(snapshot->value);
    if (!force && snapshot &&
        isFresh(snapshot->savedAt, m_services.clock->now(), CacheAge::contacts))
        co_return;
    m_session.setLoadingList(wasEmpty && !snapshot);
    auto result = co_await Endpoints::contacts(*m_services.client);
    if (guard.lost())
        co_return;
    if (result) {
        if (result->size() < largeListRows)
            cache->save(*result, contactsKey, m_services.clock->now());
        else
            cache->saveLater(*result, contactsKey, m_services.clock->now());
        m_directory.setContacts(*result);
        m_session.setListBanner(std::nullopt);
        m_session.setLoadingList(false);
    } else {
        listFailed(result.failure(), true);
    }
}

QCoro::Task<> AppModel::reloadCalls(bool force)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto snapshot = m_services.cache->load<QList<CallHistoryItem>>(callsKey);
    if (snapshot)
        m_directory.setCallsHistory(snapshot->value);
    if (!force && snapshot && isFresh(snapshot->savedAt, m_services.clock->now(), CacheAge::calls))
        co_return;
    m_session.setLoadingList(m_directory.m_callsHistory.isEmpty());
    auto result = co_await Endpoints::calls(*m_services.client, Config::pageSize, 0);
    if (guard.lost())
        co_return;
    if (!result) {
        listFailed(result.failure(), false);
        co_return;
    }
    const QList<CallHistoryItem> &fetched = *result;
    const QList<CallHistoryItem> held = m_directory.m_callsHistory;
    const qsizetype compared = std::min(fetched.size(), held.size());
    bool sameNewest = compared == fetched.size();
    for (qsizetype i = 0; sameNewest && i < compared; ++i)
        sameNewest = fetched.at(i).id == held.at(i).id;
    if (!sameNewest) {
        // The newest page changed: it comes first, then every held row it does not repeat.
        QList<CallHistoryItem> merged = fetched;
        const QSet<QString> fetchedIDs = idsOf(fetched);
        for (const CallHistoryItem &row : held) {
            if (!fetchedIDs.contains(row.id.raw))
                merged.append(row);
        }
        m_directory.setCallsHistory(merged);
    }
    m_services.cache->save(m_directory.m_callsHistory, callsKey, m_services.clock->now());
    m_session.setListBanner(std::nullopt);
    m_session.setLoadingList(false);
}

QCoro::Task<> AppModel::loadMoreCalls()
{
    if (!canLoad() || m_session.m_loadingList)
        co_return;
    const ReplyGuard guard = replyGuard();
    m_session.setLoadingList(true);
    auto result = co_await Endpoints::calls(*m_services.client, Config::pageSize,
                                            m_directory.m_callsHistory.size());
    if (guard.lost())
        co_return;
    if (!result) {
        m_session.setListBanner(errorText(result.failure()));
        m_session.setLoadingList(false);
        co_return;
    }
    QList<CallHistoryItem> rows = m_directory.m_callsHistory;
    QSet<QString> known = idsOf(rows);
    for (const CallHistoryItem &row : std::as_const(*result)) {
        if (known.contains(row.id.raw))
            continue;
        known.insert(row.id.raw);
        rows.append(row);
    }
    m_directory.setCallsHistory(rows);
    m_services.cache->save(m_directory.m_callsHistory, callsKey, m_services.clock->now());
    m_session.setLoadingList(false);
}

QCoro::Task<> AppModel::reloadVoicemails(bool force)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const bool wasEmpty = m_directory.m_voicemails.isEmpty();
    const auto snapshot = m_services.cache->load<QList<Voicemail>>(voicemailsStoreKey);
    if (snapshot) {
        m_directory.setVoicemails(snapshot->value);
        if (m_session.m_onWifi && prefetchVoicemails)
            prefetchVoicemails(m_directory.m_voicemails);
    }
    if (!force && snapshot &&
        isFresh(snapshot->savedAt, m_services.clock->now(), CacheAge::voicemail))
        co_return;
    m_session.setLoadingList(wasEmpty && !snapshot);
    auto result = co_await Endpoints::voicemails(*m_services.client, Config::pageSize, 0);
    if (guard.lost())
        co_return;
    if (result) {
        m_services.cache->save(*result, voicemailsStoreKey, m_services.clock->now());
        m_directory.setVoicemails(*result);
        m_session.setListBanner(std::nullopt);
        m_session.setLoadingList(false);
        if (m_session.m_onWifi && prefetchVoicemails)
            prefetchVoicemails(m_directory.m_voicemails);
    } else {
        listFailed(result.failure(), true);
    }
}

QCoro::Task<> AppModel::refreshSMSStatus(bool force)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto snapshot = m_services.cache->load<SMSFlag>(SnapshotKeys::smsStatus);
    if (snapshot) {
        m_session.setSmsOn(snapshot->value.enabled);
        m_session.setSmsDID(snapshot->value.did);
    }
    if (!force && snapshot &&
        isFresh(snapshot->savedAt, m_services.clock->now(), CacheAge::smsStatus))
        co_return;
    auto result = co_await Endpoints::smsStatus(*m_services.client);
    if (guard.lost())
        co_return;
    if (result) {
        const SMSFlag flag{result->enabled, result->did};
        m_services.cache->save(flag, SnapshotKeys::smsStatus, m_services.clock->now());
        applySMS(flag.enabled, flag.did);
    } else if (APIErrorText::isSMSDisabled(result.failure())) {
        applySMS(false, std::nullopt);
    }
}

QCoro::Task<> AppModel::reloadConversations(bool force)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const bool wasEmpty = m_sms.m_conversations.isEmpty();
    const auto snapshot = m_services.cache->load<QList<Conversation>>(conversationsStoreKey);
    if (snapshot) {
        m_sms.setConversations(snapshot->value);
        m_sms.setUnreadSMS(unreadOf(m_sms.m_conversations));
        listedConversations();
    }
    if (!force && snapshot &&
        isFresh(snapshot->savedAt, m_services.clock->now(), CacheAge::messages))
        co_return;
    m_session.setLoadingList(wasEmpty && !snapshot);
    auto result = co_await Endpoints::conversations(*m_services.client);
    if (guard.lost())
        co_return;
    if (result) {
        m_services.cache->save(*result, conversationsStoreKey, m_services.clock->now());
        m_sms.setConversations(*result);
        m_sms.setUnreadSMS(unreadOf(m_sms.m_conversations));
        listedConversations();
        m_session.setListBanner(std::nullopt);
        m_session.setLoadingList(false);
    } else {
        listFailed(result.failure(), true);
    }
}

void AppModel::applySMS(bool enabled, const std::optional<QString> &did)
{
    m_session.setSmsOn(enabled);
    m_session.setSmsDID(did);
    if (enabled)
        return;
    m_sms.setConversations({});
    m_sms.setThreadPage({}, m_sms.threadOffset(), m_sms.threadTotal());
    if (m_services.cache)
        m_services.cache->remove(conversationsStoreKey);
    if (m_session.m_section == SidebarItem::Messages)
        m_session.setSection(SidebarItem::Keypad);
    // SMS is off: its unread count no longer feeds the badge.
    if (m_sms.m_unreadSMS != 0) {
        m_sms.setUnreadSMS(0);
        updateDockBadge();
    }
}

// ---- Line state and the extension list ----

bool AppModel::lineStateWatched() const
{
    const bool active = !m_services.applicationActive || m_services.applicationActive();
    return m_session.m_section == SidebarItem::Extensions && active &&
           m_session.m_registration == online;
}

void AppModel::updateBLF()
{
    if (blfTask)
        blfTask->cancel();
    if (!lineStateWatched()) {
        m_services.sip->unsubscribeBLF();
        return;
    }
    QStringList numbers;
    for (const ExtensionRow &row : std::as_const(m_directory.m_extensions)) {
        // Numbers from the service enter SIP addresses only when they are plain dial strings.
        if (isWatched(row) && isDialableExtension(row.number))
            numbers << row.number;
    }
    QString domain;
    if (m_services.cache) {
        if (const auto sip = m_services.cache->load<SipPublic>(SnapshotKeys::sipPublic))
            domain = sip->value.server;
    }
    if (!domain.isEmpty())
        m_services.sip->subscribeBLF(numbers, domain);
    blfTask = makeCancelToken();
    pollLineStates(blfTask);
}

QCoro::Task<> AppModel::pollLineStates(CancelToken token)
{
    const QPointer<AppModel> self(this);
    Clock *clock = m_services.clock;
    for (;;) {
        // A wait cut short by cancellation still finishes its pass.
        const bool waited = co_await clock->sleep(Config::blfPollSeconds, token);
        Q_UNUSED(waited);
        if (!self)
            co_return; // nothing left to watch for
        if (self->lineStateWatched() && self->m_services.client) {
            const bool needed =
                std::any_of(self->m_directory.m_extensions.begin(),
                            self->m_directory.m_extensions.end(), [&](const ExtensionRow &row) {
                                if (!isWatched(row))
                                    return false;
                                const auto found =
                                    self->m_directory.m_sipStates.constFind(row.number);
                                return found == self->m_directory.m_sipStates.constEnd() ||
                                       *found == unknownState;
                            });
            if (needed) {
                const ReplyGuard guard = self->replyGuard();
                auto result = co_await Endpoints::extensionStatus(*self->m_services.client);
                if (!guard.lost() && result) {
                    TextMap states = self->m_directory.m_polledStates;
                    for (auto it = result->states.cbegin(); it != result->states.cend(); ++it)
                        states.insert(it.key(), toText(it.value()));
                    self->m_directory.setPolledStates(states);
                }
            }
        }
        if (token->isCancelled())
            co_return;
    }
}

QString AppModel::presence(const ExtensionRow &row) const
{
    if (!isWatched(row))
        return unknownState;
    const auto sip = m_directory.m_sipStates.constFind(row.number);
    if (sip != m_directory.m_sipStates.constEnd() && *sip != unknownState)
        return *sip;
    const auto polled = m_directory.m_polledStates.constFind(row.number);
    if (polled != m_directory.m_polledStates.constEnd())
        return *polled;
    return unknownState;
}

QList<ExtensionSection> AppModel::filteredExtensions() const
{
    // Folding every row at every keystroke is what made the search slow: fold them once per
    // change of the list, and only the query here.
    if (!m_foldedExtensions) {
        QList<DirectorySearch::FoldedEntry> folded;
        folded.reserve(m_directory.m_extensions.size());
        for (const ExtensionRow &row : m_directory.m_extensions)
            folded.append(DirectorySearch::FoldedEntry::of(row.name, row.number));
        m_foldedExtensions = std::move(folded);
    }
    const QString query = trimBlanks(m_directory.m_extensionQuery);
    const auto foldedQuery = DirectorySearch::FoldedQuery::of(query);

    QList<ExtensionRow> kept;
    if (foldedQuery.folded.isEmpty()) {
        kept = m_directory.m_extensions; // every row; shared, not copied
    } else {
        kept.reserve(m_directory.m_extensions.size());
        for (qsizetype i = 0; i < m_directory.m_extensions.size(); ++i) {
            if (DirectorySearch::matches(foldedQuery, m_foldedExtensions->at(i)))
                kept.append(m_directory.m_extensions.at(i));
        }
    }
    if (!query.isEmpty()) {
        if (kept.isEmpty())
            return {};
        return {ExtensionSection{QString(), kept}};
    }
    // The grouped list is built once per change of the rows, the favourites or the language, and
    // shared after that: building it at every call copied every row into new lists, whose memory
    // the allocator gave back and took again at each call.
    const QStringList titles{text("extensions.favorites"), text("extensions.types.extension"),
                             text("extensions.types.park"), text("extensions.types.forwarding")};
    if (m_groupedExtensions && m_groupedExtensions->titles == titles)
        return m_groupedExtensions->sections;
    QList<ExtensionSection> sections;
    const auto add = [&](const QString &title, const auto &keep) {
        QList<ExtensionRow> rows;
        for (const ExtensionRow &row : std::as_const(kept)) {
            if (keep(row))
                rows.append(row);
        }
        if (!rows.isEmpty())
            sections.append({title, rows});
    };
    add(titles.at(0),
        [this](const ExtensionRow &row) { return m_directory.m_favorites.contains(row.number); });
    add(titles.at(1), [](const ExtensionRow &row) { return row.type == ExtensionType::Station; });
    add(titles.at(2), [](const ExtensionRow &row) { return row.type == ExtensionType::Park; });
    add(titles.at(3),
        [](const ExtensionRow &row) { return row.type == ExtensionType::Forwarding; });
    m_groupedExtensions = GroupedExtensions{titles, sections};
    return sections;
}

void AppModel::toggleFavorite(const QString &number)
{
    QSet<QString> favorites = m_directory.m_favorites;
    if (!favorites.remove(number))
        favorites.insert(number);
    m_directory.setFavorites(favorites);
    if (m_services.cache) {
        QList<QString> stored(favorites.begin(), favorites.end());
        std::sort(stored.begin(), stored.end());
        m_services.cache->save(stored, favoritesKey, m_services.clock->now());
    }
}

// At construction: the search's folded rows follow the list; favourites from their snapshot.
void AppModel::prepareDirectory()
{
    connect(&m_directory, &DirectoryState::extensionsChanged, this, [this] {
        m_foldedExtensions.reset();
        m_groupedExtensions.reset();
    });
    connect(&m_directory, &DirectoryState::favoritesChanged, this,
            [this] { m_groupedExtensions.reset(); });
    if (!m_services.cache)
        return;
    if (const auto stored = m_services.cache->load<QList<QString>>(favoritesKey))
        m_directory.setFavorites(QSet<QString>(stored->value.begin(), stored->value.end()));
}

// ---- Contact edits ----

QCoro::Task<std::optional<QString>> AppModel::saveContact(ContactInput input,
                                                          std::optional<QString> id)
{
    if (trimBlanks(input.phone).isEmpty())
        co_return text("contacts.phoneRequired");
    if (!canLoad())
        co_return text("common.error");
    const ReplyGuard guard = replyGuard();
    // The form goes out as typed, blanks included.
    QCoro::Task<APIResult<Contact>> request =
        id ? Endpoints::updateContact(*m_services.client, *id, input)
           : Endpoints::createContact(*m_services.client, input);
    APIResult<Contact> result = co_await std::move(request);
    if (guard.lost())
        co_return std::nullopt;
    if (!result)
        co_return errorText(result.failure());
    QList<Contact> rows = m_directory.m_contacts;
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const Contact &row) { return row.id == result->id; });
    if (found != rows.end()) {
        *found = *result;
    } else {
        // The service lists contacts by name: one not listed yet goes before the first name that
        // sorts after its own, where the next load of the list will show it.
        QCollator collator{QLocale(m_settings.m_language)};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        const auto place = std::find_if(rows.begin(), rows.end(), [&](const Contact &row) {
            return collator.compare(row.displayName, result->displayName) > 0;
        });
        rows.insert(place, *result);
    }
    m_directory.setContacts(rows);
    m_services.cache->save(m_directory.m_contacts, contactsKey, m_services.clock->now());
    co_return std::nullopt;
}

QCoro::Task<> AppModel::deleteContact(Contact contact)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    auto result = co_await Endpoints::deleteContact(*m_services.client, contact.id.raw);
    if (guard.lost())
        co_return;
    if (!result) {
        m_session.setListBanner(errorText(result.failure()));
        co_return;
    }
    QList<Contact> rows = m_directory.m_contacts;
    rows.removeIf([&](const Contact &row) { return row.id == contact.id; });
    m_directory.setContacts(rows);
    m_services.cache->save(m_directory.m_contacts, contactsKey, m_services.clock->now());
}
