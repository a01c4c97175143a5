#pragma once

// Shared by the SIP tests: a party built on the engine in this process, recording every event it
// receives (a party in a process of its own, ProcessParty, records the same), and the fixtures.

#include "party_events.h"
#include "process_party.h"
#include "sip_engine.h"
#include "sip_registrar.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

struct SipParty : PartyEvents {
    explicit SipParty(const QString &user,
                      const QString &password = QStringLiteral("pw-") + QStringLiteral("test"))
        : user(user), password(password)
    {
        auto record = [this](const QString &event) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offMainThread = true;
            if (onEvent)
                onEvent(event);
            else
                events << event;
        };
        engine.onLog = [this](const QString &line) { logs << line; };
        engine.onRegistration = [record](const QString &state) { record("reg " + state); };
        engine.onIncoming = [record](const QString &id, const QString &number, const QString &name,
                                     bool autoAnswer) {
            record(QStringLiteral("incoming %1 %2 [%3] %4")
                       .arg(id, number, name, autoAnswer ? "auto" : "-"));
        };
        engine.onCall = [this, record](const QString &id, const QString &phase, int code,
                                       const QString &remote) {
            record(QStringLiteral("call %1 %2 %3 %4").arg(id, phase).arg(code).arg(remote));
            lastCallID = id;
        };
        engine.onCallNotPlaced = [record](int code) {
            record(QStringLiteral("not-placed %1").arg(code));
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

    void registerAt(const SipRegistrar &registrar,
                    const QString &display = QStringLiteral("Test User"))
    {
        registrarEnded = registrar.endedCheck();
        core().registerHost(registrar.host(), registrar.tlsPort(), user, password, display, 3600,
                            partyInstance(user));
    }

    // Starts the engine with the registrar's authority, registers, and waits for "online".
    bool startOnline(const SipRegistrar &registrar,
                     const QString &display = QStringLiteral("Test User"))
    {
        if (!core().startWithCAFile(registrar.caFile())) {
            qWarning("%s: the engine did not start", qPrintable(user));
            return false;
        }
        registerAt(registrar, display);
        if (waitForEvent(QStringLiteral("reg online")))
            return true;
        qWarning("%s did not come online: %s\n%s\n%s", qPrintable(user),
                 qPrintable(events.join(QStringLiteral("; "))),
                 qPrintable(logs.mid(std::max<qsizetype>(0, logs.size() - 30)).join(u'\n')),
                 qPrintable(registrar.health()));
        return false;
    }

    QString user;
    QString password;
    SipEngine engine;
    bool offMainThread = false;
    // When set, events go there instead of into `events` (a party serving another process).
    std::function<void(const QString &event)> onEvent;
};

#include <QFile>
#include <QtEndian>
#include <cmath>

// A mono 16-bit WAV file with a sine tone, for parties that play files instead of a microphone.
inline bool writeSineWav(const QString &path, int sampleRate = 8000, double seconds = 2.0,
                         double frequency = 440.0)
{
    const int count = int(sampleRate * seconds);
    QByteArray data(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const auto s = qint16(8000 * std::sin(2 * M_PI * frequency * i / sampleRate));
        qToLittleEndian<qint16>(s, data.data() + 2 * i);
    }
    QByteArray header;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        header.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        header.append(b, 2);
    };
    header.append("RIFF");
    u32(quint32(36 + data.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(sampleRate));
    u32(quint32(sampleRate * 2));
    u16(2);
    u16(16);
    header.append("data");
    u32(quint32(data.size()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(header + data) > 0;
}

// A party that plays a WAV file as its microphone and records what it hears.
struct FileParty : SipParty {
    explicit FileParty(const QString &user, const QString &folder) : SipParty(user)
    {
        BXSipCore::TestOptions options;
        options.useFiles = true;
        options.playFile = folder + u'/' + user + QStringLiteral("-play.wav");
        options.recordFile = folder + u'/' + user + QStringLiteral("-record.wav");
        writeSineWav(options.playFile);
        core().setTestOptions(options);
    }
    bool startAndRegister(SipRegistrar &registrar)
    {
        return startOnline(registrar,
                           user.left(1).toUpper() + user.mid(1) + QStringLiteral(" Test"));
    }
};

// Starts each party's engine and asks it to register, then waits until every one is online: the
// registrations run side by side rather than one after the other. False when a party did not
// start or come online, with what it saw.
template <typename... Parties>
bool startAllOnline(const SipRegistrar &registrar, Parties &...parties)
{
    bool started = true;
    const auto begin = [&](auto &party) {
        if (!started)
            return;
        if (!party.core().startWithCAFile(registrar.caFile())) {
            qWarning("%s: the engine did not start", qPrintable(party.user));
            started = false;
            return;
        }
        party.registerAt(registrar, party.user.left(1).toUpper() + party.user.mid(1) +
                                        QStringLiteral(" Test"));
    };
    (begin(parties), ...);
    if (!started)
        return false;
    bool online = true;
    const auto await = [&](auto &party) {
        if (party.waitForEvent(QStringLiteral("reg online")))
            return;
        qWarning(
            "%s did not come online: %s\n%s\n%s", qPrintable(party.user),
            qPrintable(party.events.join(QStringLiteral("; "))),
            qPrintable(party.logs.mid(std::max<qsizetype>(0, party.logs.size() - 30)).join(u'\n')),
            qPrintable(registrar.health()));
        online = false;
    };
    (await(parties), ...);
    return online;
}

// Alice, Bob and Carol, each registered on one fresh registrar with file audio. Alice's engine
// runs in the test process (the engine under test); Bob and Carol run in processes of their own,
// so that the test process holds one engine.
struct ThreeParties {
    // False when the registrar or a party could not start.
    bool start()
    {
        dir = std::make_unique<QTemporaryDir>();
        registrar = std::make_unique<SipRegistrar>();
        alice = std::make_unique<FileParty>(QStringLiteral("alice"), dir->path());
        bob = std::make_unique<ProcessParty>(QStringLiteral("bob"), dir->path());
        carol = std::make_unique<ProcessParty>(QStringLiteral("carol"), dir->path());
        registrar->addUser(alice->user, alice->password);
        for (auto *p : {bob.get(), carol.get()})
            registrar->addUser(p->user, p->password);
        if (!registrar->start())
            return false;
        return startAllOnline(*registrar, *alice, *bob, *carol);
    }
    // The parties go first: they unregister while the registrar still runs. False when a party
    // in a process of its own did not end cleanly (it crashed, or had to be killed).
    bool stop()
    {
        bool clean = true;
        for (auto *p : {bob.get(), carol.get()}) {
            if (p)
                p->closeInput();
        }
        alice.reset();
        for (auto *p : {bob.get(), carol.get()}) {
            if (p && !p->finish())
                clean = false;
        }
        bob.reset();
        carol.reset();
        registrar.reset();
        dir.reset();
        return clean;
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SipRegistrar> registrar;
    std::unique_ptr<FileParty> alice;
    std::unique_ptr<ProcessParty> bob, carol;
};

// Places a call from `a` to `b`, answers it, and waits until both sides have secure audio.
// Returns its Call-ID, or nothing when it did not connect. Either party may run in this process
// or in one of its own.
template <typename A, typename B> QString connectCall(A &a, B &b, bool anonymous = false)
{
    const qsizetype aMark = a.events.size();
    const qsizetype bMark = b.events.size();
    a.core().placeCall(b.user, anonymous);
    if (!b.waitForEvent(QStringLiteral("incoming "), 30000, bMark))
        return {};
    const QString id = b.incomingID(bMark);
    b.core().answerCall(id);
    if (!a.waitForEvent(QStringLiteral("media %1 secure").arg(id), 30000, aMark) ||
        !b.waitForEvent(QStringLiteral("media %1 secure").arg(id), 30000, bMark))
        return {};
    return id;
}
