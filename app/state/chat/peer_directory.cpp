/*
 * Runs a paged search that can be restarted at any time. A new search empties the shown list and
 * fetches from offset 0, and further pages start at the offset the last applied reply left behind.
 * Both ways end in one fetch, which carries the generation number current when it was asked for. A
 * new search raises that number, so a late reply finds its token outdated and leaves list, offset
 * and loading flag alone.
 */
#include "state/chat/peer_directory.h"

#include "endpoints/chat_endpoints.h"

#include <QPointer>
#include <QSet>

PeerDirectory::PeerDirectory(QObject *parent) : QObject(parent) {}

void PeerDirectory::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void PeerDirectory::setPeers(const QList<ChatPeer> &peers)
{
    if (m_peers == peers)
        return;
    m_peers = peers;
    Q_EMIT peersChanged();
}

void PeerDirectory::setHasMore(bool value)
{
    if (m_hasMore == value)
        return;
    m_hasMore = value;
    Q_EMIT hasMoreChanged();
}

void PeerDirectory::setLoading(bool value)
{
    if (m_loading == value)
        return;
    m_loading = value;
    Q_EMIT loadingChanged();
}

QString PeerDirectory::normalize(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        qsizetype width = 1;
        // A pair must be joined before its category can be told, and both halves are then kept or
        // dropped together. An unpaired surrogate goes through as one unit.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        const auto category = QChar::category(code);
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            out += text.mid(i, width);
        i += width - 1;
    }
    return out;
}

QString PeerDirectory::query(const QString &text)
{
    const QString trimmed = normalize(text).trimmed();
    // Counted in characters, never cutting a surrogate pair in half.
    qsizetype units = 0;
    qsizetype characters = 0;
    while (units < trimmed.size() && characters < maxQueryLength) {
        units += (trimmed.at(units).isHighSurrogate() && units + 1 < trimmed.size()) ? 2 : 1;
        ++characters;
    }
    return trimmed.left(units);
}

QCoro::Task<> PeerDirectory::search(APIClient &client)
{
    const QString q = query(m_text);
    const std::uint64_t token = ++m_generation;
    m_activeQuery = q;
    m_nextOffset = 0;
    setHasMore(false);
    setPeers({});
    co_await fetch(client, q, 0, token, false);
}

QCoro::Task<> PeerDirectory::loadMore(APIClient &client)
{
    if (!m_hasMore || m_loading)
        co_return;
    // Uses the query as it was sent, not the text as typed by now, so the pages of one search
    // belong together.
    co_await fetch(client, m_activeQuery, m_nextOffset, m_generation, true);
}

QCoro::Task<> PeerDirectory::fetch(APIClient &client, QString query, std::int64_t offset,
                                   std::uint64_t token, bool append)
{
    // The directory may be destroyed while the request runs; no member may be touched before this
    // pointer is checked.
    const QPointer<PeerDirectory> self(this);
    setLoading(true);
    auto result = co_await Endpoints::peers(client, query, pageSize, offset);
    if (!self)
        co_return;
    // Only a reply of the current search, for the query and offset sent, is applied.
    if (result && token == m_generation && result->query == query && result->offset == offset) {
        if (append) {
            QList<ChatPeer> peers = m_peers;
            // People added between two requests shift the offsets, so a page can repeat rows of an
            // earlier one.
            QSet<std::int64_t> known;
            for (const ChatPeer &peer : std::as_const(peers))
                known.insert(peer.id);
            for (const ChatPeer &peer : std::as_const(result->peers)) {
                if (!known.contains(peer.id))
                    peers.append(peer);
            }
            setPeers(peers);
        } else {
            setPeers(result->peers);
        }
        // A limit below 1 falls back to the page size, since the next request would otherwise ask
        // for the same offset again.
        m_nextOffset = offset + (result->limit < 1 ? pageSize : result->limit);
        setHasMore(result->hasMore);
    }
    // A failed reply of the current search clears the flag too; offset and hasMore stay, so a
    // further page can be asked for again.
    if (token == m_generation)
        setLoading(false);
}
