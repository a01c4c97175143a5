#pragma once

// Shared by the SIP tests: one party built on the engine, recording every event it receives.

#include "sip_engine.h"
#include "sip_registrar.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

struct SipParty
{
    explicit SipParty(const QString &user, const QString &password = QStringLiteral("pw-") + QStringLiteral("test"))
        : user(user)
        , password(password)
    {
        auto record = [this](const QString &event) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offMainThread = true;
            events << event;
        };
        engine.onLog = [this](const QString &line) { logs << line; };
        engine.onRegistration = [record](const QString &state) { record("reg " + state); };
        engine.onIncoming = [record](const QString &id, const QString &number, const QString &name, bool autoAnswer) {
            record(QStringLiteral("incoming %1 %2 [%3] %4").arg(id, number, name, autoAnswer ? "auto" : "-"));
        };
        engine.onCall = [this, record](const QString &id, const QString &phase, int code, const QString &remote) {
            record(QStringLiteral("call %1 %2 %3 %4").arg(id, phase).arg(code).arg(remote));
            lastCallID = id;
        };
        engine.onMedia = [record](const QString &id, bool secure) {
            record(QStringLiteral("media %1 %2").arg(id, secure ? "secure" : "insecure"));
        };
        engine.onHeld = [record](const QString &id) { record("held " + id); };
        engine.onBLF = [record](const QString &ext, const QString &state, bool known) {
            record(QStringLiteral("blf %1 [%2] %3").arg(ext, state, known ? "known" : "unknown"));
        };
    }

    BXSipCore &core() { return engine.core(); }

    void registerAt(const SipRegistrar &registrar, const QString &display = QStringLiteral("Test User"))
    {
        core().registerHost(registrar.host(), registrar.tlsPort(), user, password, display, 3600,
                            QStringLiteral("<urn:uuid:00000000-0000-4000-8000-%1>").arg(qHash(user) % 1000000000000, 12, 10, QLatin1Char('0')));
    }

    // Waits (running the event loop) until an event matches, from index `from` on.
    bool waitFor(const std::function<bool(const QString &)> &pred, int timeoutMs = 10000, qsizetype from = 0)
    {
        return QTest::qWaitFor([&] { return find(pred, from) >= 0; }, timeoutMs);
    }
    bool waitForEvent(const QString &prefix, int timeoutMs = 10000, qsizetype from = 0)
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

    QString user;
    QString password;
    SipEngine engine;
    QStringList events;
    QStringList logs;
    QString lastCallID;
    bool offMainThread = false;
};
