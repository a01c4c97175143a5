// The directory lists (extensions, contacts, call history), line state of the extensions,
// favourites and contact edits.
#include "state/directory/directory_controller.h"

#include "config.h"
#include "endpoints/directory_endpoints.h"
#include "localizer.h"
#include "rules/call_policy.h"
#include "rules/date_rules.h"
#include "sip/sip_commands.h"
#include "state/session_state.h"
#include "state/settings_state.h"
#include "state/snapshots.h"
#include "store/disk_cache.h"

#include <QCollator>
#include <QCoroFuture>
#include <QLocale>

#include <algorithm>

namespace {

// The stored copies are found by these keys; under a changed key the copies already written would
// no longer be read.
const QString extensionsKey = QStringLiteral("extensions");
const QString contactsKey = QStringLiteral("contacts");
const QString callsKey = QStringLiteral("calls");
const QString favoritesKey = QStringLiteral("favorites");
// Marks a line without a known state: pollLineStates() keeps asking while a watched row has it,
// and presence() falls back to it.
const QString unknownState = QStringLiteral("unknown");

// From these sizes on a list's copy is read and written on the cache's worker: the JSON of a few
// thousand rows and its flush to disk would stall the window (about 250 bytes a contact).
constexpr qint64 largeListBytes = 64 * 1024;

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
        // The plus is allowed at the first position only: "*70" and "+123" pass, while "12+3" and
        // "10;x" are refused.
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             c == QLatin1Char('*') || c == QLatin1Char('#') ||
                             (c == QLatin1Char('+') && i == 0);
        if (!allowed)
            return false;
    }
    // A lone plus passes the loop but holds nothing to dial.
    return number != QLatin1String("+");
}

// The text without spaces and tabs at either end.
QString trimBlanks(const QString &text)
{
    // Narrower than QString::trimmed(), which would also take line breaks. For a text of blanks
    // alone, start meets end and the result is empty.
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

// A set lets a merge test each row with one lookup instead of a walk through the other list.
QSet<QString> idsOf(const QList<CallHistoryItem> &rows)
{
    QSet<QString> ids;
    for (const CallHistoryItem &row : rows)
        ids.insert(row.id.raw);
    return ids;
}

} // namespace

// At construction: the search's folded rows follow the list; favourites from their snapshot.
DirectoryController::DirectoryController(ListServices lists, Services services,
                                         const std::unique_ptr<AccountSession> &account,
                                         const SessionState &session, const SettingsState &settings,
                                         QObject *parent)
    : ListController(std::move(lists), account, parent), m_services(std::move(services)),
      m_session(session), m_settings(settings)
{
    // Both values are derived from the rows, so a new list drops both. A change of the favourites
    // drops only the grouping, because the folded names and numbers do not depend on it.
    connect(&m_directory, &DirectoryState::extensionsChanged, this, [this] {
        m_foldedExtensions.reset();
        m_groupedExtensions.reset();
    });
    connect(&m_directory, &DirectoryState::favoritesChanged, this,
            [this] { m_groupedExtensions.reset(); });
    loadFavorites();
}

void DirectoryController::loadFavorites()
{
    // Without a cache the favourites stay as they are; with a cache that holds no copy they become
    // empty.
    if (!cache())
        return;
    const auto stored = cache()->load<QList<QString>>(favoritesKey);
    m_directory.setFavorites(stored ? QSet<QString>(stored->value.begin(), stored->value.end())
                                    : QSet<QString>());
}

void DirectoryController::makeLists(AccountSession &session)
{
    // The fetch functions below capture this raw pointer, so the client has to outlive the loaders
    // made here.
    APIClient *client = this->client();
    Part &part = session.part<Part>();
    // The outbox functions use the client and the cache without checking them, so they are
    // registered only when loading is possible.
    if (canLoad())
        makeOutbox(session);
    makeList(session, part.extensions, m_directory.m_extensionsStatus,
             ListLoader<QList<ExtensionRow>>::Source{
                 .key = extensionsKey,
                 .freshFor = CacheAge::extensions,
                 .spinner = ListSpinner::WhenNothingHeld,
                 .empty = [this] { return m_directory.m_extensions.isEmpty(); },
                 .fetch = [client] { return Endpoints::extensions(*client); },
                 .accept =
                     [this](QList<ExtensionRow> rows) {
                         // The signed-in user's own row is taken out of the fetched list. While
                         // the profile is not known, there is no number to compare and the row
                         // stays.
                         if (m_session.profile()) {
                             const QString own = m_session.profile()->extensionNumber;
                             rows.removeIf(
                                 [&own](const ExtensionRow &row) { return row.number == own; });
                         }
                         return rows;
                     },
                 .show = [this](const QList<ExtensionRow> &rows,
                                bool) { m_directory.setExtensions(rows); },
                 .shows = {},
                 .failed = listFailed(),
                 .large = std::nullopt,
             });

    makeList(
        session, part.contacts, m_directory.m_contactsStatus,
        ListLoader<QList<Contact>>::Source{
            .key = contactsKey,
            .freshFor = CacheAge::contacts,
            .spinner = ListSpinner::WhenNothingHeld,
            .empty = [this] { return m_directory.m_contacts.isEmpty(); },
            .fetch = [client] { return Endpoints::contacts(*client); },
            .accept = {},
            .show = [this](const QList<Contact> &rows, bool) { m_directory.setContacts(rows); },
            .shows = {},
            .failed = listFailed(),
            .large = ListLoader<QList<Contact>>::Source::Large{largeListBytes},
        });

    makeList(session, part.calls, m_directory.m_callsStatus,
             ListLoader<QList<CallHistoryItem>>::Source{
                 .key = callsKey,
                 .freshFor = CacheAge::calls,
                 .spinner = ListSpinner::WhenEmpty,
                 .empty = [this] { return m_directory.m_callsHistory.isEmpty(); },
                 .fetch = [client] { return Endpoints::calls(*client, Config::pageSize, 0); },
                 .accept =
                     [this](QList<CallHistoryItem> fetched) {
                         // Compares the fetched page with the head of the held list by id. If all
                         // of it matches, the held rows are returned whole, so older pages added
                         // by loadMoreCalls() are not lost to a refresh. A page longer than the
                         // held list counts as changed without a comparison.
                         const QList<CallHistoryItem> &held = m_directory.m_callsHistory;
                         const qsizetype compared = std::min(fetched.size(), held.size());
                         bool sameNewest = compared == fetched.size();
                         for (qsizetype i = 0; sameNewest && i < compared; ++i)
                             sameNewest = fetched.at(i).id == held.at(i).id;
                         if (sameNewest)
                             return held;
                         // The newest page changed: it comes first, then every held row it does not
                         // repeat.
                         QList<CallHistoryItem> merged = fetched;
                         // With c, b, a held and d, c fetched, the result is d, c, b, a: the
                         // fetched version of c is kept and the held one skipped.
                         const QSet<QString> fetchedIDs = idsOf(fetched);
                         for (const CallHistoryItem &row : held) {
                             if (!fetchedIDs.contains(row.id.raw))
                                 merged.append(row);
                         }
                         return merged;
                     },
                 .show = [this](const QList<CallHistoryItem> &rows,
                                bool) { m_directory.setCallsHistory(rows); },
                 .shows = {},
                 .failed = {},
                 .large = std::nullopt,
             });
}

QCoro::Task<> DirectoryController::reloadExtensions(bool force)
{
    // The watched numbers come from the list, so the subscription is renewed after a load. This
    // happens after a failed load too, since the rows already held can still be watched.
    const ListLoad load = co_await reloadList(part().extensions, force);
    if (load != ListLoad::Lost && load != ListLoad::Off)
        updateBLF();
}

QCoro::Task<> DirectoryController::reloadContacts(bool force)
{
    co_await reloadList(part().contacts, force);
}

QCoro::Task<> DirectoryController::reloadCalls(bool force)
{
    co_await reloadList(part().calls, force);
}

QCoro::Task<> DirectoryController::loadMoreCalls()
{
    if (!canLoad())
        co_return;
    APIClient *client = this->client();
    // The number of held rows is the offset of the next page: with 40 rows held, the request
    // starts at 40.
    const qsizetype offset = m_directory.m_callsHistory.size();
    std::function<QCoro::Task<APIResult<QList<CallHistoryItem>>>()> fetch = [client, offset] {
        return Endpoints::calls(*client, Config::pageSize, offset);
    };
    std::function<QList<CallHistoryItem>(QList<CallHistoryItem>)> append =
        [this](QList<CallHistoryItem> page) {
            // The list is read again when the page arrives, because another load may have changed
            // it during the request. A call made since the last load moves the service's rows down
            // by one, so the page can start with a row already held; the set also drops repeats
            // within the page.
            QList<CallHistoryItem> rows = m_directory.m_callsHistory;
            QSet<QString> known = idsOf(rows);
            for (const CallHistoryItem &row : std::as_const(page)) {
                if (known.contains(row.id.raw))
                    continue;
                known.insert(row.id.raw);
                rows.append(row);
            }
            return rows;
        };
    // Built before the await: GCC 12 destroys a temporary of a co_await expression twice.
    QCoro::Task<ListLoad> more = part().calls->extend(std::move(fetch), std::move(append));
    co_await std::move(more);
}

// ---- Line state and the extension list ----

void DirectoryController::noteLineState(const QString &extension, const QString &state)
{
    // States noted here win over polled ones in presence(), unless they are unknown.
    TextMap states = m_directory.m_sipStates;
    states.insert(extension, state);
    m_directory.setSipStates(states);
}

bool DirectoryController::lineStateWatched() const
{
    // When no applicationActive function was given, the application counts as active.
    const bool active = !m_services.applicationActive || m_services.applicationActive();
    return m_session.section() == SidebarItem::Extensions && active &&
           m_session.registration() == Registration::Online;
}

void DirectoryController::updateBLF()
{
    // A reference into the session's part, so the assignment further down replaces the stored
    // token. The earlier loop is cancelled first on every path; otherwise each reload of the
    // extensions would leave one more loop polling.
    CancelToken &blfTask = part().blfTask;
    if (blfTask)
        blfTask->cancel();
    if (!lineStateWatched()) {
        // Nobody looks at the line states now or the phone is not registered: the subscriptions
        // go, and no new loop is started.
        m_services.sip->unsubscribeBLF();
        return;
    }
    QStringList numbers;
    for (const ExtensionRow &row : std::as_const(m_directory.m_extensions)) {
        // Numbers from the service enter SIP addresses only when they are plain dial strings.
        if (isWatched(row) && isDialableExtension(row.number))
            numbers << row.number;
    }
    // The domain is read from the stored SIP settings. Without it nothing is subscribed, but the
    // polling below starts all the same, so states can still come from the REST service.
    QString domain;
    if (cache()) {
        if (const auto sip = cache()->load<SipPublic>(SnapshotKeys::sipPublic))
            domain = sip->value.server;
    }
    if (!domain.isEmpty())
        m_services.sip->subscribeBLF(numbers, domain);
    blfTask = m_account->task();
    // Not awaited: the loop runs on by itself until its token is cancelled or the session ends.
    pollLineStates(blfTask);
}

QCoro::Task<> DirectoryController::pollLineStates(CancelToken token)
{
    const ReplyGuard guard = replyGuard();
    Clock *clock = &this->clock();
    // The wait comes before the first request, which gives the subscriptions one interval to
    // deliver states before the service is asked.
    for (;;) {
        // A wait cut short by cancellation still finishes its pass, unless the session ended.
        const bool waited = co_await clock->sleep(Config::blfPollSeconds, token);
        Q_UNUSED(waited);
        if (guard.lost())
            co_return; // nothing left to watch for
        if (lineStateWatched() && client()) {
            // A request is made only while some watched row has no state from SIP, or an unknown
            // one. Once notifications cover all watched rows, a pass costs nothing on the network.
            const bool needed = std::any_of(
                m_directory.m_extensions.begin(), m_directory.m_extensions.end(),
                [&](const ExtensionRow &row) {
                    if (!isWatched(row))
                        return false;
                    const auto found = m_directory.m_sipStates.constFind(row.number);
                    return found == m_directory.m_sipStates.constEnd() || *found == unknownState;
                });
            if (needed) {
                auto result = co_await Endpoints::extensionStatus(*client());
                if (!guard.lost() && result) {
                    // The answer is laid over the earlier states, so an extension it does not
                    // mention keeps its last polled state. A failed request changes nothing.
                    TextMap states = m_directory.m_polledStates;
                    for (auto it = result->states.cbegin(); it != result->states.cend(); ++it)
                        states.insert(it.key(), toText(it.value()));
                    m_directory.setPolledStates(states);
                }
            }
        }
        if (token->isCancelled())
            co_return;
    }
}

// Looks in three places in order: the state pushed over SIP, the polled one, then unknown. A
// pushed "unknown" does not hide a polled state, which is why it is tested here and not merely
// looked up.
QString DirectoryController::presence(const ExtensionRow &row) const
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

QList<ExtensionSection> DirectoryController::filteredExtensions() const
{
    // Folding every row at every keystroke is what made the search slow: fold them once per
    // change of the list, and only the query here.
    if (!m_foldedExtensions) {
        // Has the same order and length as the extension list, because the search below pairs the
        // two by index. The handler of extensionsChanged drops it, so it must not outlive a change
        // of the rows.
        QList<DirectorySearch::FoldedEntry> folded;
        folded.reserve(m_directory.m_extensions.size());
        for (const ExtensionRow &row : m_directory.m_extensions)
            folded.append(DirectorySearch::FoldedEntry::of(row.name, row.number));
        m_foldedExtensions = std::move(folded);
    }
    const QString query = trimBlanks(m_directory.m_extensionQuery);
    const auto foldedQuery = DirectorySearch::FoldedQuery::of(query);

    QList<ExtensionRow> kept;
    // The folded query decides which rows match, the typed one how they are laid out. If a typed
    // query folds to nothing, all rows are kept and still come back as a single section.
    if (foldedQuery.folded.isEmpty()) {
        kept = m_directory.m_extensions; // every row; shared, not copied
    } else {
        kept.reserve(m_directory.m_extensions.size());
        for (qsizetype i = 0; i < m_directory.m_extensions.size(); ++i) {
            if (DirectorySearch::matches(foldedQuery, m_foldedExtensions->at(i)))
                kept.append(m_directory.m_extensions.at(i));
        }
    }
    // A search gives one section without a title, or none when nothing matches. What follows
    // therefore sees the full list only, which is what allows the grouping to be kept between
    // calls.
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
    // The titles are stored with the sections and compared here: after a change of language text()
    // gives other titles, and the sections are built anew. Changed rows or favourites have already
    // emptied the value through the handlers set in the constructor.
    if (m_groupedExtensions && m_groupedExtensions->titles == titles)
        return m_groupedExtensions->sections;
    QList<ExtensionSection> sections;
    // Each group filters the full list by itself, so a favourite appears twice: among the
    // favourites and under its type. A group without rows gets no section.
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

void DirectoryController::toggleFavorite(const QString &number)
{
    QSet<QString> favorites = m_directory.m_favorites;
    // remove() tells whether the number was there; if it was not, the toggle means adding it.
    if (!favorites.remove(number))
        favorites.insert(number);
    m_directory.setFavorites(favorites);
    if (cache()) {
        // A QSet has no dependable order, so the numbers are sorted to give the same favourites
        // the same stored copy.
        QList<QString> stored(favorites.begin(), favorites.end());
        std::sort(stored.begin(), stored.end());
        cache()->saveLater(stored, favoritesKey, clock().now());
    }
}

// ---- Contact edits ----

namespace {

OutboxCopy contactCopy(const Contact &row)
{
    // The fields must be joined in the same order and with the same separator as in saveContact(),
    // or a contact that did reach the service would not be recognised in the list. An empty field
    // keeps its place: "A", "" and "C" give "A", a blank line and "C". E-mail and notes take no
    // part in the comparison.
    return OutboxCopy{
        row.id.raw, QStringList{row.firstName, row.lastName, row.company}.join(QLatin1Char('\n')),
        row.phone + QLatin1Char('\n') + row.extensionNumber, std::nullopt, std::nullopt};
}

QList<OutboxCopy> contactCopies(const QList<Contact> &rows)
{
    QList<OutboxCopy> copies;
    for (const Contact &row : rows)
        copies.append(contactCopy(row));
    return copies;
}

} // namespace

void DirectoryController::makeOutbox(AccountSession &session)
{
    // The adapter gets three functions: one sends an item, one reads the list from the service,
    // and one gives the copies known without a request.
    session.outbox.setAdapter(
        OutboxKinds::contact,
        OutboxAdapter::forList([this](OutboxItem item) { return saveContactItem(std::move(item)); },
                               [this](QString) -> QCoro::Task<std::optional<QList<OutboxCopy>>> {
                                   const ReplyGuard guard = replyGuard();
                                   // Forced, since a copy held from before cannot show whether a
                                   // contact sent just now has arrived. No value means that the
                                   // list could not be read, which differs from an empty list,
                                   // where the contact is known to be missing.
                                   const ListLoad load = co_await reloadList(part().contacts, true);
                                   if (guard.lost() ||
                                       (load != ListLoad::Loaded && load != ListLoad::Superseded))
                                       co_return std::nullopt;
                                   co_return contactCopies(m_directory.m_contacts);
                               },
                               // The list shown, else its stored copy.
                               [this](const QString &) -> std::optional<QList<OutboxCopy>> {
                                   if (!m_directory.m_contacts.isEmpty())
                                       return contactCopies(m_directory.m_contacts);
                                   // An empty list on screen may only mean that nothing has been
                                   // loaded yet, so the stored copy is asked before the answer is
                                   // given as not known.
                                   const auto stored = cache()->load<QList<Contact>>(contactsKey);
                                   if (!stored)
                                       return std::nullopt;
                                   return contactCopies(stored->value);
                               }));
    // The outbox reports changes of every kind it carries; for contacts the unsent items are read
    // again as a whole.
    connect(&session.outbox, &Outbox::changed, this, [this](const QString &kind, const QString &) {
        if (kind == OutboxKinds::contact)
            m_directory.setUnsentContacts(outbox().itemsOf(OutboxKinds::contact));
    });
}

QCoro::Task<std::optional<QString>> DirectoryController::saveContact(ContactInput input,
                                                                     std::optional<QString> id)
{
    // A phone number of blanks alone counts as missing, and the form is turned down before
    // anything enters the outbox.
    if (trimBlanks(input.phone).isEmpty())
        co_return text("contacts.phoneRequired");
    if (!canLoad())
        co_return text("common.error");
    const ReplyGuard guard = replyGuard();
    // A contact is recognised in the list by its name and numbers; the form goes out as typed,
    // blanks included.
    OutboxItem item;
    item.kind = OutboxKinds::contact;
    // An empty target stands for a new contact; saveContactItem() chooses between creating and
    // updating by it.
    item.target = id.value_or(QString());
    item.label =
        QStringList{input.firstName, input.lastName, input.company}.join(QLatin1Char('\n'));
    item.text = input.phone + QLatin1Char('\n') + input.extensionNumber;
    // Label and text serve to recognise the contact, while the fields sent to the service are read
    // back from this object.
    item.extra = input.jsonObject();
    const OutboxItem ended = co_await outbox().submit(item);
    if (guard.lost())
        co_return std::nullopt;
    co_return saveOutcome(ended);
}

QCoro::Task<OutboxReply> DirectoryController::saveContactItem(OutboxItem item)
{
    const ReplyGuard guard = replyGuard();
    ContactInput input;
    // These names must match the keys that ContactInput::jsonObject() writes. A key that is
    // missing gives an empty string and no error, so a mismatch would send the field empty.
    const auto field = [&item](const char *key) {
        return item.extra.value(QLatin1String(key)).toString();
    };
    input.firstName = field("first_name");
    input.lastName = field("last_name");
    input.company = field("company");
    input.phone = field("phone");
    input.extensionNumber = field("extension");
    input.email = field("email");
    input.notes = field("notes");
    // Kept in a named variable, as in loadMoreCalls(), so that the co_await expression holds no
    // temporary task.
    QCoro::Task<APIResult<Contact>> request =
        !item.target.isEmpty() ? Endpoints::updateContact(*client(), item.target, input)
                               : Endpoints::createContact(*client(), input);
    APIResult<Contact> result = co_await std::move(request);
    // Formed before the guard is looked at: the outbox gets the service's answer even if the
    // session has ended, and only the list and its stored copy are then left alone.
    const OutboxReply reply = savedReply(result);
    if (!result || guard.lost())
        co_return reply;
    QList<Contact> rows = m_directory.m_contacts;
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const Contact &row) { return row.id == result->id; });
    // A listed contact is replaced where it stands, even if its new name sorts elsewhere; the next
    // load brings the service's order.
    if (found != rows.end()) {
        *found = *result;
    } else {
        // The service lists contacts by name: one not listed yet goes before the first name that
        // sorts after its own, where the next load of the list will show it.
        QCollator collator{QLocale(m_settings.language())};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Beta goes into Alpha, Gamma before Gamma. Zeta finds no later name, so the search ends
        // at end() and it is appended. Among equal names the new contact comes last, because only
        // a greater name stops the search.
        const auto place = std::find_if(rows.begin(), rows.end(), [&](const Contact &row) {
            return collator.compare(row.displayName, result->displayName) > 0;
        });
        rows.insert(place, *result);
    }
    m_directory.setContacts(rows);
    // The stored copy follows the shown list, so the next start does not bring back the contact as
    // it was before.
    cache()->saveLater(m_directory.m_contacts, contactsKey, clock().now());
    co_return reply;
}

QCoro::Task<> DirectoryController::deleteContact(Contact contact)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    auto result = co_await Endpoints::deleteContact(*client(), contact.id.raw);
    if (guard.lost())
        co_return;
    // Some failures leave open whether the service carried out the deletion; the others go
    // straight to the banner below.
    if (!result && deletionUnclear(result.failure())) {
        // The contact may be gone all the same: the book, read again, tells.
        const ListLoad load = co_await reloadList(part().contacts, true);
        if (load == ListLoad::Lost || guard.lost())
            co_return;
        const bool listed =
            std::any_of(m_directory.m_contacts.cbegin(), m_directory.m_contacts.cend(),
                        [&](const Contact &row) { return row.id == contact.id; });
        // Missing from a list read after the request, the contact is gone, and that load has
        // already updated what is shown. If the reload failed, the held rows prove nothing, and
        // the error of the deletion is reported.
        if ((load == ListLoad::Loaded || load == ListLoad::Superseded) && !listed)
            co_return;
    }
    if (!result) {
        showListBanner(errorText(result.failure()));
        co_return;
    }
    // The list is read only now, after the waits, so changes that arrived during the request are
    // kept and just this one row is taken out.
    QList<Contact> rows = m_directory.m_contacts;
    rows.removeIf([&](const Contact &row) { return row.id == contact.id; });
    m_directory.setContacts(rows);
    cache()->saveLater(m_directory.m_contacts, contactsKey, clock().now());
}
