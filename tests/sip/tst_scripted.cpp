// The engine against scripted parties (SIPp over UDP to the proxy, which relays over TLS).

#include "sip_harness.h"
#include "sipp_party.h"

#include <QTemporaryDir>
#include <QTest>

// Bob, registered on a registrar of his own, waiting for the scripted party's calls.
struct BobOnline {
    bool start()
    {
        registrar.addUser(bob.user, bob.password);
        return registrar.start() && bob.startAndRegister(registrar);
    }
    QTemporaryDir dir;
    SipRegistrar registrar;
    FileParty bob{QStringLiteral("bob"), dir.path()};
};

class TestScripted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void autoAnswerInviteIsDeclined();
    void inviteWithoutSrtpIsRefused();
    void secondInviteWithLiveCallIDIsRefused();
    void lineStateFromDialogNotify();
    void withoutAccountNothingIsSent();
};

void TestScripted::autoAnswerInviteIsDeclined()
{
    BobOnline line;
    QVERIFY(line.start());
    SipRegistrar &registrar = line.registrar;
    FileParty &bob = line.bob;
    SippParty pager(QStringLiteral("invite-auto-answer.xml"), QStringLiteral("bob"));
    QVERIFY(pager.startCalling(registrar.udpPort()));
    QVERIFY2(pager.finished(), qPrintable(pager.output()));
    QVERIFY(bob.waitFor([](const QString &e) {
        return e.startsWith(QLatin1String("incoming ")) &&
               e.contains(QLatin1String(" pager [Paging System] auto"));
    }));
    QVERIFY(registrar.waitForReceived(
        [](const QString &m) { return m.startsWith(QLatin1String("SIP/2.0 603 ")); }));
}

void TestScripted::inviteWithoutSrtpIsRefused()
{
    BobOnline line;
    QVERIFY(line.start());
    SipRegistrar &registrar = line.registrar;
    FileParty &bob = line.bob;
    SippParty plain(QStringLiteral("invite-plain-rtp.xml"), QStringLiteral("bob"));
    QVERIFY(plain.startCalling(registrar.udpPort()));
    QVERIFY2(plain.finished(), qPrintable(plain.output()));
    // Never became an active call.
    QCOMPARE(bob.find([](const QString &e) { return e.contains(QLatin1String(" active ")); }), -1);
    QCOMPARE(bob.find([](const QString &e) { return e.contains(QLatin1String(" secure")); }), -1);
}

void TestScripted::secondInviteWithLiveCallIDIsRefused()
{
    BobOnline line;
    QVERIFY(line.start());
    SipRegistrar &registrar = line.registrar;
    FileParty &bob = line.bob;
    SippParty looper(QStringLiteral("invite-same-call-id.xml"), QStringLiteral("bob"));
    QVERIFY(looper.startCalling(registrar.udpPort()));
    QVERIFY(bob.waitForEvent(QStringLiteral("incoming ")));
    const QString id = bob.incomingID();
    bob.core().answerCall(id);
    QVERIFY2(looper.finished(), qPrintable(looper.output()));
    // One call announced; it stayed up until the caller's BYE, then ended normally.
    QCOMPARE(bob.events.filter(QStringLiteral("incoming ")).size(), 1);
    QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QTRY_VERIFY(bob.core().callIDs().isEmpty());
}

void TestScripted::lineStateFromDialogNotify()
{
    SipRegistrar registrar;
    QTemporaryDir dir;
    FileParty alice(QStringLiteral("alice"), dir.path());
    SippParty watched(QStringLiteral("dialog-notify.xml"), QStringLiteral("201"));
    registrar.addRoute(QStringLiteral("201"), watched.port());
    registrar.addUser(alice.user, alice.password);
    QVERIFY(watched.startAnswering());
    QVERIFY(registrar.start());
    QVERIFY(alice.startAndRegister(registrar));
    alice.core().subscribeBLF({QStringLiteral("201")}, registrar.host());
    QVERIFY2(alice.waitForEvent(QStringLiteral("blf 201 [early] known")),
             qPrintable(alice.events.join(u'\n')));
    QVERIFY2(watched.finished(), qPrintable(watched.output()));
    const QStringList subscribes = registrar.receivedRequests(QStringLiteral("SUBSCRIBE"));
    QVERIFY(!subscribes.isEmpty());
    QVERIFY(subscribes.last().startsWith(QLatin1String("SUBSCRIBE sip:201@localhost")));
    QVERIFY(subscribes.last().contains(QLatin1String("\nEvent: dialog\r")));
    QVERIFY(subscribes.last().contains(QLatin1String("\nAccept: application/dialog-info+xml\r")));
    // Unsubscribing ends the subscription (SUBSCRIBE with Expires 0).
    alice.core().unsubscribeBLF();
    QVERIFY(registrar.waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("SUBSCRIBE ")) &&
               m.contains(QLatin1String("\nExpires: 0\r"));
    }));
}

void TestScripted::withoutAccountNothingIsSent()
{
    SipRegistrar registrar;
    QVERIFY(registrar.start());
    QTemporaryDir dir;
    FileParty alice(QStringLiteral("alice"), dir.path());
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    alice.core().subscribeBLF({QStringLiteral("201")}, registrar.host());
    alice.core().placeCall(QStringLiteral("201"), false);
    alice.core().callIDs(); // waits for the queue to run the commands
    QTest::qWait(200);
    QVERIFY(registrar.receivedRequests(QStringLiteral("SUBSCRIBE")).isEmpty());
    QVERIFY(registrar.receivedRequests(QStringLiteral("INVITE")).isEmpty());
    QVERIFY(alice.events.isEmpty());
}

QTEST_GUILESS_MAIN(TestScripted)
#include "tst_scripted.moc"
