// A call placed with the number hidden, as the proxy sees it: nothing in that call's requests
// tells who is calling, except the Contact (the proxy must reach the caller) and the digest
// credentials (the proxy must know who pays).

#include "sip_harness.h"

#include <QTest>

class TestPrivacy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void hiddenCallRevealsNothing();

private:
    ThreeParties parties_;
};

void TestPrivacy::init()
{
    QVERIFY(parties_.start());
}

void TestPrivacy::cleanup()
{
    QVERIFY(parties_.stop());
}

// The lines of a message that may name the caller: every header except Contact and the digest
// credentials, and the whole body.
static QStringList revealingLines(const QString &message)
{
    QStringList lines;
    bool body = false;
    for (const QString &line : message.split(QStringLiteral("\r\n"))) {
        if (!body && line.isEmpty()) {
            body = true;
            continue;
        }
        const QString name = line.section(u':', 0, 0).trimmed().toLower();
        if (!body && (name == QLatin1String("contact") || name == QLatin1String("m") ||
                      name == QLatin1String("authorization") ||
                      name == QLatin1String("proxy-authorization")))
            continue;
        lines << line;
    }
    return lines;
}

void TestPrivacy::hiddenCallRevealsNothing()
{
    FileParty &alice = *parties_.alice;
    ProcessParty &bob = *parties_.bob;
    const QString id = connectCall(alice, bob, true);
    QVERIFY(!id.isEmpty());
    // A re-INVITE (hold), then the end of the call: every request of the dialog counts.
    alice.core().setHeld(true, id);
    QVERIFY(alice.waitForEvent(QStringLiteral("held ") + id));
    alice.core().hangupCall(id, 0, QString());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QVERIFY(parties_.registrar->waitForReceived(
        [&](const QString &m) { return m.startsWith(QLatin1String("BYE ")) && m.contains(id); }));

    int requests = 0;
    int invites = 0;
    for (const QString &message : parties_.registrar->received()) {
        if (message.startsWith(QLatin1String("SIP/2.0 ")) || !message.contains(id))
            continue;
        // Requests of the call sent by Alice (the callee's in-dialog requests name the callee).
        if (!message.contains(QLatin1String("\nFrom: \"Anonymous\" <sip:anonymous@")))
            continue;
        ++requests;
        for (const QString &line : revealingLines(message)) {
            QVERIFY2(!line.contains(QLatin1String("alice"), Qt::CaseInsensitive),
                     qPrintable(line + QStringLiteral("\n---\n") + message));
        }
        if (message.startsWith(QLatin1String("INVITE "))) {
            ++invites;
            QCOMPARE(message.count(QLatin1String("\nPrivacy: ")), 1);
            QVERIFY2(message.contains(QLatin1String("\nPrivacy: id\r")), qPrintable(message));
            QVERIFY2(message.contains(QLatin1String("\no=")), qPrintable(message));
        }
    }
    QVERIFY(invites >= 2);  // the INVITE (again with credentials) and the hold re-INVITE
    QVERIFY(requests >= 4); // and their ACKs, and the BYE
}

QTEST_GUILESS_MAIN(TestPrivacy)
#include "tst_privacy.moc"
