#pragma once

#include "records/chat.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class APIClient;

// The paged colleague search behind the chat sheets that pick people. Each sheet owns one for
// as long as it is shown; the sheet edits `text`, calls search() 300 ms after the last change
// and loadMore() when the last row comes into view. Every new search makes the replies of the
// earlier ones stale: they are dropped and do not touch `loading`. Main thread only.
class PeerDirectory final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QList<ChatPeer> peers READ peers NOTIFY peersChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    static constexpr std::int64_t pageSize = 50;
    static constexpr qsizetype maxQueryLength = 64;

    explicit PeerDirectory(QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const QList<ChatPeer> &peers() const { return m_peers; }
    bool hasMore() const { return m_hasMore; }
    bool loading() const { return m_loading; }

    // Starts a new search from `text` and loads its first page.
    QCoro::Task<> search(APIClient &client);
    // The next page of the current search, when there is one and no request is running.
    QCoro::Task<> loadMore(APIClient &client);

    // The text without its control characters (Unicode Cc and Cf).
    static QString normalize(const QString &text);
    // The query sent for a search text: normalized, trimmed, at most 64 characters.
    static QString query(const QString &text);

Q_SIGNALS:
    void textChanged();
    void peersChanged();
    void hasMoreChanged();
    void loadingChanged();

private:
    QCoro::Task<> fetch(APIClient &client, QString query, std::int64_t offset, std::uint64_t token,
                        bool append);
    void setPeers(const QList<ChatPeer> &peers);
    void setHasMore(bool value);
    void setLoading(bool value);

    QString m_text;
    QList<ChatPeer> m_peers;
    bool m_hasMore = false;
    bool m_loading = false;
    std::uint64_t m_generation = 0;
    std::int64_t m_nextOffset = 0;
    QString m_activeQuery;
};
