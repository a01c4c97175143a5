/*
 * Checks which HTTPS servers a client accepts under a given set of certificate authorities, and
 * how such a set is written out as PEM text. The network cases start a local HTTPS fixture, script
 * a reply for GET /x and send the request through an APIClient whose transport takes its TLS
 * configuration from a ServerTrust. A server signed by an authority outside the set has to end as
 * a network error, with no request recorded by the fixture. The PEM cases need no server: they
 * look at line lengths, file contents and the errors of writing.
 */
#include "api/api_client.h"
#include "api/server_trust.h"
#include "async_test.h"
#include "https_fixture.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One GET through a fresh manager with the given trust.
APIResult<QByteArray> fetch(const HttpsFixture &server, const ServerTrust &trust)
{
    // The client is given pointers to the store and the transport, and the transport one to the
    // manager. Locals are destroyed in reverse order, so this order of declaration keeps each
    // pointer valid until its user is gone.
    QNetworkAccessManager manager;
    NetworkAccessTransport::prepare(&manager);
    NetworkAccessTransport transport(&manager, trust.configuration());
    MemoryTokenStore store;
    APIClient client(
        server.baseURL(), 5, 60, &store, [] { return QString(); }, &transport);
    return awaitTask(client.request(QStringLiteral("GET"), QStringLiteral("/x"), {}, std::nullopt,
                                    std::nullopt, false));
}

} // namespace

class TestServerTrust : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trustedAuthorityIsAccepted()
    {
        HttpsFixture server;
        QVERIFY(server.start());
        server.on("GET", "/x", ScriptedReply::json(200, "{}"));
        const auto result = fetch(server, ServerTrust(QList{TestCertificates::shared().ca}));
        QVERIFY(result.ok());
    }

    // The application's transport makes its TLS configuration at the first request, once.
    void configurationIsMadeAtTheFirstRequest()
    {
        HttpsFixture server;
        QVERIFY(server.start());
        server.on("GET", "/x", ScriptedReply::json(200, "{}"));
        const ServerTrust trust(QList{TestCertificates::shared().ca});
        int made = 0;
        QNetworkAccessManager manager;
        NetworkAccessTransport::prepare(&manager);
        // The lambda captures made and trust by reference, so both are declared before the
        // transport that keeps it.
        NetworkAccessTransport transport(&manager, [&] {
            ++made;
            return trust.configuration();
        });
        QCOMPARE(made, 0);
        MemoryTokenStore store;
        APIClient client(
            server.baseURL(), 5, 60, &store, [] { return QString(); }, &transport);
        for (int i = 0; i < 2; ++i) {
            const auto result =
                awaitTask(client.request(QStringLiteral("GET"), QStringLiteral("/x"), {},
                                         std::nullopt, std::nullopt, false));
            QVERIFY(result.ok());
        }
        // Two requests succeeded with one call of the lambda: the second request reuses the
        // configuration of the first.
        QCOMPARE(made, 1);
    }

    void unknownAuthorityIsRefused_data()
    {
        QTest::addColumn<bool>("systemRoots");
        QTest::newRow("system roots only") << true;
        QTest::newRow("another authority") << false;
    }

    void unknownAuthorityIsRefused()
    {
        QFETCH(bool, systemRoots);
        HttpsFixture server(TestCertificates::unknown());
        QVERIFY(server.start());
        server.on("GET", "/x", ScriptedReply::json(200, "{}"));
        // The fixture presents a certificate from the unknown() set in both rows. The first row
        // relies on the system's roots alone, the second on the authority of the shared() set, and
        // neither vouches for it.
        const ServerTrust trust =
            systemRoots ? ServerTrust() : ServerTrust(QList{TestCertificates::shared().ca});
        const auto result = fetch(server, trust);
        QVERIFY(!result.ok());
        QCOMPARE(*result.apiError(), APIError::network);
        // An empty list shows that the connection ended before the GET was delivered, not that the
        // server answered with an error.
        QVERIFY(server.requests().isEmpty());
    }

    void systemRootsAreUnique()
    {
        const QList<QSslCertificate> roots = ServerTrust::systemRoots();
        QSet<QByteArray> seen;
        for (const QSslCertificate &root : roots) {
            // Roots are compared by their full DER encoding, so two certificates count as
            // duplicates when their bytes are identical.
            QVERIFY(!seen.contains(root.toDer()));
            seen.insert(root.toDer());
        }
        QCOMPARE(ServerTrust().anchors(), roots);
        QCOMPARE(ServerTrust().configuration().caCertificates(), roots);
    }

    void pemLines_data()
    {
        QTest::addColumn<int>("derBytes");
        QTest::addColumn<QList<int>>("lines");
        // Base64 turns 3 bytes into 4 characters, and a line holds 64 of them, that is 48 bytes.
        // 100 bytes give 136 characters, padding included: 64 + 64 + 8.
        QTest::newRow("100 bytes") << 100 << QList<int>{64, 64, 8};
        // 96 bytes fill two lines exactly; no empty third line may follow.
        QTest::newRow("multiple of 48") << 96 << QList<int>{64, 64};
        QTest::newRow("one line") << 3 << QList<int>{4};
    }

    void pemLines()
    {
        QFETCH(int, derBytes);
        QFETCH(QList<int>, lines);
        const QByteArray block = SystemRoots::pemBlock(QByteArray(derBytes, '\x5a'));
        QVERIFY(block.endsWith("-----END CERTIFICATE-----\n"));
        QList<QByteArray> parts = block.split('\n');
        QCOMPARE(parts.takeFirst(), QByteArray("-----BEGIN CERTIFICATE-----"));
        // The block ends with a newline, so split() leaves an empty last part. It has to go before
        // the END line can be taken, and what remains is the Base64 lines.
        QCOMPARE(parts.takeLast(), QByteArray());
        QCOMPARE(parts.takeLast(), QByteArray("-----END CERTIFICATE-----"));
        QList<int> sizes;
        for (const QByteArray &line : parts) {
            sizes.append(line.size());
        }
        QCOMPARE(sizes, lines);
    }

    void writePEM()
    {
        QTemporaryDir dir;
        const QList<QSslCertificate> anchors{TestCertificates::shared().ca,
                                             TestCertificates::unknown().ca};
        const auto path =
            SystemRoots::writePEM(ServerTrust(anchors), dir.path() + QStringLiteral("/p"));
        QVERIFY(path.ok());
        QCOMPARE(*path, dir.path() + QStringLiteral("/p/system-roots.pem"));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QCOMPARE(QSslCertificate::fromData(text, QSsl::Pem), anchors);
        QCOMPARE(text, SystemRoots::pemText(anchors));

        // An empty list of anchors is not an error: the file is written with no content.
        const auto empty = SystemRoots::writePEM(ServerTrust(QList<QSslCertificate>{}), dir.path());
        QVERIFY(empty.ok());
        QCOMPARE(QFile(*empty).size(), 0);

        // A folder that cannot be made fails, and leaves nothing behind.
        const auto failed =
            SystemRoots::writePEM(ServerTrust(anchors), *path + QStringLiteral("/x"));
        // The path runs through system-roots.pem, a regular file, so no folder can be created
        // below it. The failure carries no APIError, since no service call is involved.
        QVERIFY(!failed.ok());
        QVERIFY(!failed.apiError());
    }
};

QTEST_GUILESS_MAIN(TestServerTrust)
#include "tst_server_trust.moc"
