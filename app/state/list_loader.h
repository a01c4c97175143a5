#pragma once

#include "api/api_error.h"
#include "rules/date_rules.h"
#include "state/list_status.h"
#include "store/disk_cache.h"
#include "util/clock.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFileInfo>
#include <QPointer>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// When a list says it is loading while it fetches.
enum class ListSpinner {
    // The list held nothing before and has no snapshot.
    WhenNothingHeld,
    // The list shows nothing once its snapshot, if any, is shown.
    WhenEmpty,
    // Never: its load runs unseen.
    Never,
};

// What one load of a list came to.
enum class ListLoad {
    // The session it was started for ended meanwhile: nothing was written, and the caller must
    // not go on (its own state may be gone).
    Lost,
    // The snapshot was fresh: nothing was fetched.
    Fresh,
    Loaded,
    Failed,
    // Another load of this list runs: nothing was asked for.
    Refused,
    // A load asked for later was answered first: this older answer was dropped, and the list
    // shows the newer one.
    Superseded,
    // The state object has no REST client or snapshot cache: the list has no loader.
    Off,
};

// The part of every list's loader that does not depend on its rows: its status and the session it
// works for. Main thread only.
class ListLoaderCore
{
public:
    // `context`: the account session (Not owned); a reply that finds it gone changes nothing.
    // `status`: the list's published status (Not owned).
    ListLoaderCore(QObject *context, ListStatus &status) : m_context(context), m_status(&status) {}

    const ListStatus &status() const { return *m_status; }

protected:
    void begin(bool loading) { m_status->setLoading(loading); }
    void succeed(bool clearsError)
    {
        if (clearsError)
            m_status->setError(std::nullopt);
        m_status->setLoading(false);
    }
    void setError(const std::optional<QString> &text) { m_status->setError(text); }
    void end() { m_status->setLoading(false); }

    QPointer<QObject> m_context;
    ListStatus *m_status;
};

// One list of the account, loaded the one way every list is: shown at once from its snapshot,
// fetched from the service unless the snapshot is fresh (or when forced), then stored and shown;
// its own loading flag and error in its status. `Stored` is what the snapshot and the screens
// hold, `Fetched` what the service answers. Owned by the account session, whose end drops the
// replies still on their way. Main thread only.
template <typename Stored, typename Fetched = Stored> class ListLoader : public ListLoaderCore
{
public:
    struct Source {
        // The snapshot's key, and how long a snapshot counts as fresh (none: any copy will do).
        QString key;
        std::optional<double> freshFor;
        ListSpinner spinner = ListSpinner::WhenNothingHeld;
        // Whether the list shows nothing now (for the spinner).
        std::function<bool()> empty;
        // Asks the service for the list.
        std::function<QCoro::Task<APIResult<Fetched>>()> fetch;
        // What a fetched list becomes before it is stored and shown; the fetched list itself when
        // none is given (then `Fetched` is `Stored`).
        std::function<Stored(Fetched)> accept;
        // Shows a list: the snapshot's (`fetched` false) or the service's.
        std::function<void(const Stored &, bool fetched)> show;
        // Whether a failure's text shows as the list's error (all do when none is given).
        std::function<bool(const Failure &)> shows;
        // Whatever else a failure does (a feature the service turned off), once its error is set.
        std::function<void(const Failure &)> failed;
        // From this size of its file on the snapshot is read on the cache's worker (a list of a
        // few thousand rows would stall the window); none: always at once. It is always written
        // there.
        struct Large {
            qint64 bytes = 0;
        };
        std::optional<Large> large;
    };

    // `cache` and `clock`: Not owned. `errorText`: the text a failure shows as the list's error.
    ListLoader(QObject *context, ListStatus &status, DiskCache &cache, Clock &clock,
               std::function<QString(const Failure &)> errorText, Source source)
        : ListLoaderCore(context, status), m_cache(&cache), m_clock(&clock),
          m_errorText(std::move(errorText)), m_source(std::move(source))
    {}

    // Shows the snapshot, then, unless it is fresh (and the last load did not fail) and `force` is
    // false, fetches, stores and shows
    // the list. Loads of one list may overlap: the answer of the one asked for last wins, and an
    // older answer that comes after it changes nothing (see refresh).
    QCoro::Task<ListLoad> reload(bool force)
    {
        const QPointer<QObject> alive = m_context;
        const bool wasEmpty = m_source.empty && m_source.empty();
        std::optional<CachedValue<Stored>> snapshot;
        if (!m_source.large ||
            QFileInfo(m_cache->fileName(m_source.key)).size() < m_source.large->bytes) {
            snapshot = m_cache->template load<Stored>(m_source.key);
        } else {
            // A copy saved meanwhile (an edit, a later load) is newer than the one read, which is
            // then not shown.
            const quint64 version = m_cache->version(m_source.key);
            snapshot = co_await m_cache->template loadLater<Stored>(m_source.key);
            if (!alive)
                co_return ListLoad::Lost;
            if (m_cache->version(m_source.key) != version)
                snapshot.reset();
        }
        if (snapshot)
            m_source.show(snapshot->value, false);
        // A list whose last load failed is fetched again, however fresh its snapshot.
        if (!force && snapshot && !m_status->error() &&
            !CacheAge::isStale(snapshot->savedAt, m_clock->now(), m_source.freshFor))
            co_return ListLoad::Fresh;
        switch (m_source.spinner) {
        case ListSpinner::WhenNothingHeld:
            begin(wasEmpty && !snapshot);
            break;
        case ListSpinner::WhenEmpty:
            begin(m_source.empty && m_source.empty());
            break;
        case ListSpinner::Never:
            break;
        }
        const quint64 asked = ++m_asked;
        // Built before the await: GCC 12 destroys a temporary of a co_await expression twice.
        QCoro::Task<APIResult<Fetched>> request = m_source.fetch();
        APIResult<Fetched> result = co_await std::move(request);
        if (!alive)
            co_return ListLoad::Lost;
        if (asked < m_answered) {
            end();
            co_return ListLoad::Superseded;
        }
        if (!result) {
            fail(result.failure(), true);
            co_return ListLoad::Failed;
        }
        accept(std::move(*result), asked);
        succeed(m_source.spinner != ListSpinner::Never);
        co_return ListLoad::Loaded;
    }

    // Fetches the list again unseen, as the inbox poll does: no snapshot shown, no spinner. Its
    // answer is stored and shown, and clears the list's error, unless a load asked for later was
    // answered first; a failure changes nothing shown (a poll that failed says nothing), though
    // what else a failure does (`failed`) is done.
    QCoro::Task<ListLoad> refresh()
    {
        const QPointer<QObject> alive = m_context;
        const quint64 asked = ++m_asked;
        QCoro::Task<APIResult<Fetched>> request = m_source.fetch();
        APIResult<Fetched> result = co_await std::move(request);
        if (!alive)
            co_return ListLoad::Lost;
        if (asked < m_answered)
            co_return ListLoad::Superseded;
        if (!result) {
            fail(result.failure(), false);
            co_return ListLoad::Failed;
        }
        accept(std::move(*result), asked);
        // What is shown now is the newest: a spinner of an older load has nothing to wait for.
        succeed(true);
        co_return ListLoad::Loaded;
    }

    // Adds to the list what `fetch` answers, as `combine` merges it into what is held, and stores
    // the whole. Refused while another load of the list runs; the list's error is set on failure
    // and left as it is on success.
    QCoro::Task<ListLoad> extend(std::function<QCoro::Task<APIResult<Fetched>>()> fetch,
                                 std::function<Stored(Fetched)> combine)
    {
        if (m_status->loading())
            co_return ListLoad::Refused;
        const QPointer<QObject> alive = m_context;
        begin(true);
        QCoro::Task<APIResult<Fetched>> request = fetch();
        APIResult<Fetched> result = co_await std::move(request);
        if (!alive)
            co_return ListLoad::Lost;
        if (!result) {
            setError(m_errorText(result.failure()));
            end();
            co_return ListLoad::Failed;
        }
        const Stored rows = combine(std::move(*result));
        m_source.show(rows, true);
        store(rows);
        end();
        co_return ListLoad::Loaded;
    }

    // Stores a list changed here (an edit) as the latest copy, written on the cache's worker:
    // the window never waits for the disk.
    void store(const Stored &rows) { m_cache->saveLater(rows, m_source.key, m_clock->now()); }

private:
    Stored accepted(Fetched fetched) const
    {
        if constexpr (std::is_same_v<Stored, Fetched>) {
            if (!m_source.accept)
                return fetched;
        }
        return m_source.accept(std::move(fetched));
    }

    // Stores and shows a fetched list: from now on, an answer to a load asked for before this one
    // is older than what is shown.
    void accept(Fetched fetched, quint64 asked)
    {
        m_answered = asked;
        const Stored rows = accepted(std::move(fetched));
        store(rows);
        m_source.show(rows, true);
    }

    void fail(const Failure &failure, bool shown)
    {
        if (shown && (!m_source.shows || m_source.shows(failure)))
            setError(m_errorText(failure));
        if (m_source.failed)
            m_source.failed(failure);
        if (shown)
            end();
    }

    DiskCache *m_cache;
    Clock *m_clock;
    std::function<QString(const Failure &)> m_errorText;
    Source m_source;
    // The loads asked for, counted; and the count of the one whose answer is shown.
    quint64 m_asked = 0;
    quint64 m_answered = 0;
};
