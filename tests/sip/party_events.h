#pragma once

// What a test party records, and the ways a test waits for it: one line per event, in the order
// the party received them.

#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

struct PartyEvents {
    virtual ~PartyEvents() = default;

    // Waits (running the event loop) until an event matches, from index `from` on. A party that
    // can end on its own (one in a process of its own) stops the wait when it is gone, and so
    // does the registrar the party registered at when it ended (it says why).
    bool waitFor(const std::function<bool(const QString &)> &pred, int timeoutMs = 30000,
                 qsizetype from = 0)
    {
        static_cast<void>(QTest::qWaitFor(
            [&] { return find(pred, from) >= 0 || gone() || (registrarEnded && registrarEnded()); },
            timeoutMs));
        return find(pred, from) >= 0;
    }
    bool waitForEvent(const QString &prefix, int timeoutMs = 30000, qsizetype from = 0)
    {
        return waitFor([&](const QString &e) { return e.startsWith(prefix); }, timeoutMs, from);
    }
    qsizetype find(const std::function<bool(const QString &)> &pred, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < events.size(); ++i) {
            if (pred(events.at(i)))
                return i;
        }
        return -1;
    }
    qsizetype findEvent(const QString &prefix, qsizetype from = 0) const
    {
        return find([&](const QString &e) { return e.startsWith(prefix); }, from);
    }
    // The Call-ID of the first "incoming" event after from.
    QString incomingID(qsizetype from = 0) const
    {
        const qsizetype i = findEvent(QStringLiteral("incoming "), from);
        return i < 0 ? QString() : events.at(i).section(u' ', 1, 1);
    }

    QStringList events;
    QStringList logs;
    QString lastCallID;
    // Whether the registrar the party registered at ended during the test (set as it registers).
    std::function<bool()> registrarEnded;

protected:
    // True once the party can send nothing more.
    virtual bool gone() { return false; }
};

// The SIP instance a test party announces: stable for a user name, in any process.
inline QString partyInstance(const QString &user)
{
    return QStringLiteral("<urn:uuid:00000000-0000-4000-8000-%1>")
        .arg(qHash(user) % 1000000000000, 12, 10, QLatin1Char('0'));
}
