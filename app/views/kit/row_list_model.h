#pragma once

#include <QAbstractListModel>
#include <QList>

// The one list model of the screens: its rows are replaced as a whole by `setRows` and updated in
// place. Rows whose key stays where it was are announced with `dataChanged` when their content
// changed, and a run of rows that came or went in between is inserted or removed. Nothing is ever
// reset by an update, so the scroll position, the hover, the pressed button and every persistent
// index stay; only `resetRows` (another thread opened, a list that starts over) builds the list
// anew. `Entry` has `==` and a key: the member `Key` points to when given, else a `key()`
// function, a `key` member, or the entry itself (a plain value such as an enum). Main thread.
template <typename Entry, auto Key = nullptr> class RowListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const Entry &at(int row) const { return m_rows.at(row); }
    const QList<Entry> &rows() const { return m_rows; }

protected:
    // Returns whether a row that kept its place changed its content (its height may have
    // changed with it).
    bool setRows(const QList<Entry> &fresh)
    {
        const qsizetype oldSize = m_rows.size();
        const qsizetype newSize = fresh.size();
        qsizetype prefix = 0;
        while (prefix < oldSize && prefix < newSize &&
               keyOf(m_rows[prefix]) == keyOf(fresh[prefix]))
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < oldSize - prefix && suffix < newSize - prefix &&
               keyOf(m_rows[oldSize - 1 - suffix]) == keyOf(fresh[newSize - 1 - suffix]))
            ++suffix;
        const qsizetype oldEnd = oldSize - suffix;
        const qsizetype newEnd = newSize - suffix;
        if (oldEnd > prefix) {
            beginRemoveRows({}, int(prefix), int(oldEnd - 1));
            m_rows.remove(prefix, oldEnd - prefix);
            endRemoveRows();
        }
        if (newEnd > prefix) {
            beginInsertRows({}, int(prefix), int(newEnd - 1));
            for (qsizetype i = prefix; i < newEnd; ++i)
                m_rows.insert(i, fresh[i]);
            endInsertRows();
        }
        bool changed = false;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i] == fresh[i])
                continue;
            m_rows[i] = fresh[i];
            changed = true;
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        return changed;
    }

    // A list that starts over: views go back to their first (or, for a transcript, last) row.
    void resetRows(const QList<Entry> &fresh)
    {
        beginResetModel();
        m_rows = fresh;
        endResetModel();
    }

private:
    static auto keyOf(const Entry &entry)
    {
        if constexpr (Key != nullptr)
            return entry.*Key;
        else if constexpr (requires { entry.key(); })
            return entry.key();
        else if constexpr (requires { entry.key; })
            return entry.key;
        else
            return entry;
    }

    QList<Entry> m_rows;
};
