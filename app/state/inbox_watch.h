#pragma once

#include <QHash>

// The unread count of a whole list: the sum of its rows' `unreadCount`.
template <typename Rows> qint64 unreadTotal(const Rows &rows)
{
    qint64 sum = 0;
    for (const auto &row : rows)
        sum += row.unreadCount;
    return sum;
}

// What a feature's inbox watch has accounted for: the unread count per conversation (or thread),
// keyed by `Key`. What is unread when the watch starts is never news; a count above the one
// accounted for is. Rows are any list whose items have `unreadCount`, keyed by `keyOf(row)`.
template <typename Key> class InboxWatch
{
public:
    bool watching() const { return m_watching; }
    // Whether the counts are those of a list the service gave. Counts seeded from no list (the
    // first load failed) are seeded by the first list that comes, which announces nothing.
    bool seededFromList() const { return m_seenListed; }
    const QHash<Key, qint64> &seen() const { return m_seen; }

    // Starts the watch from the rows shown now (once; later calls do nothing).
    template <typename Rows, typename KeyOf> void start(const Rows &rows, KeyOf keyOf)
    {
        if (m_watching)
            return;
        m_watching = true;
        seed(rows, keyOf);
        m_seenListed = m_listed || !rows.isEmpty();
    }

    // A list was shown (snapshot or service): the counts are seeded from it when they were
    // seeded from no list.
    template <typename Rows, typename KeyOf> void noteListed(const Rows &rows, KeyOf keyOf)
    {
        m_listed = true;
        if (!m_watching || m_seenListed)
            return;
        seed(rows, keyOf);
        m_seenListed = true;
    }

    // The poll's answer was accounted for: its counts are the ones to compare the next with.
    template <typename Rows, typename KeyOf> void accountFor(const Rows &rows, KeyOf keyOf)
    {
        seed(rows, keyOf);
        m_seenListed = true;
    }

    // The user read a conversation: nothing in it is unread any more.
    void markRead(const Key &key) { m_seen[key] = 0; }

    // News in `seen` (a copy taken before the poll): more unread than accounted for, or any
    // unread where nothing was.
    static bool isNews(const QHash<Key, qint64> &seen, const Key &key, qint64 unread)
    {
        const auto found = seen.constFind(key);
        return found == seen.cend() ? unread > 0 : unread > *found;
    }

private:
    template <typename Rows, typename KeyOf> void seed(const Rows &rows, KeyOf keyOf)
    {
        m_seen.clear();
        for (const auto &row : rows)
            m_seen.insert(keyOf(row), row.unreadCount);
    }

    bool m_watching = false;
    QHash<Key, qint64> m_seen;
    bool m_seenListed = false;
    bool m_listed = false;
};
