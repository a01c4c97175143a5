/*
 * Drives PeerDirectory, the paged colleague search, against a scripted chat service. The text set
 * on the directory is cleaned into a query, search() asks for the first page and loadMore()
 * appends the following ones. Replies can be held back, so requests overlap and the tests can see
 * which reply is applied and when loading ends. The results are read from the directory's list and
 * its two flags, and the paging from the requests the server recorded.
 */
#include "fake_service.h"
#include "state/chat/peer_directory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// One page of the colleague search, as the service sends it.
ScriptedReply page(const QString &query, const QList<int> &ids, qint64 limit, qint64 offset,
                   bool hasMore, int delayMs = 0)
{
    // Colleague 1 becomes extension "201", named "P1". The total stays 500 whatever ids are given,
    // so a test that expects hasMore() to be false depends on has_more and not on a count.
    QJsonArray peers;
    for (const int id : ids)
        peers.append(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("extension"), QString::number(200 + id)},
                                 {QStringLiteral("name"), QStringLiteral("P%1").arg(id)},
                                 {QStringLiteral("reachable"), true}});
    const QJsonObject body{
        {QStringLiteral("query"), query},   {QStringLiteral("peers"), peers},
        {QStringLiteral("total"), 500},     {QStringLiteral("limit"), limit},
        {QStringLiteral("offset"), offset}, {QStringLiteral("has_more"), hasMore}};
    ScriptedReply reply = ScriptedReply::json(200, QJsonDocument(body).toJson());
    reply.delayMs = delayMs;
    return reply;
}

QList<qint64> idsOf(const QList<ChatPeer> &peers)
{
    // The list's order is kept, so comparing ids checks the order as well as the members.
    QList<qint64> ids;
    for (const ChatPeer &peer : peers)
        ids << peer.id;
    return ids;
}

} // namespace

class TestPeerDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void query_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::newRow("blanks and a bell") << QStringLiteral("  \aAnn ") << QStringLiteral("Ann");
        // The zero-width space, the zero-width joiner and the line feed are dropped inside the
        // word too, not just trimmed at its ends.
        QTest::newRow("format characters")
            << QStringLiteral("A\u200Bn\u200Dn\n") << QStringLiteral("Ann");
        QTest::newRow("first 64 of 70")
            << QString(70, QLatin1Char('a')) << QString(64, QLatin1Char('a'));
        // The emoji is one character but two UTF-16 units. 63 letters and the emoji make 64
        // characters in 65 units, so the "b" is what gets cut; a cut at 64 units would leave half
        // an emoji.
        QTest::newRow("emoji counted whole")
            << QString(63, QLatin1Char('a')) + QStringLiteral("\U0001F600b")
            << QString(63, QLatin1Char('a')) + QStringLiteral("\U0001F600");
        QTest::newRow("empty") << QStringLiteral(" \t ") << QString();
    }
    void query()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QCOMPARE(PeerDirectory::query(text), query);
    }

    void firstPage()
    {
        ServiceRig rig;
        PeerDirectory directory;
        directory.setText(QStringLiteral(" ann "));
        QCoro::waitFor(directory.search(*rig.client));
        const RecordedRequest request = rig.only();
        // No reply is scripted in this test, so ids 9 and 11 come from what the rig answers by
        // itself.
        QCOMPARE(request.path, QByteArray("/chat/peers"));
        QCOMPARE(request.queryItem(QStringLiteral("query")), std::optional<QString>(u"ann"_qs));
        QCOMPARE(request.queryItem(QStringLiteral("limit")), std::optional<QString>(u"50"_qs));
        QCOMPARE(request.queryItem(QStringLiteral("offset")), std::optional<QString>(u"0"_qs));
        QCOMPARE(idsOf(directory.peers()), (QList<qint64>{9, 11}));
        QVERIFY(!directory.hasMore());
        QVERIFY(!directory.loading());
    }

    // Only the latest search counts, whichever reply comes first.
    void staleSearches_data()
    {
        QTest::addColumn<bool>("firstLate");
        QTest::newRow("earlier search answers last") << true;
        QTest::newRow("earlier search answers first") << false;
    }
    void staleSearches()
    {
        QFETCH(bool, firstLate);
        ServiceRig rig;
        // Each search answered by its query, the earlier or the later one held back.
        rig.server.setHandler(
            [firstLate](const RecordedRequest &r) -> std::optional<ScriptedReply> {
                // With firstLate, "a" is answered after 200 ms and "an" at once; otherwise the
                // delays are swapped. The page for "a" also claims more pages, so applying it last
                // would show in hasMore() as well as in the ids.
                if (r.queryItem(QStringLiteral("query")) == QStringLiteral("a"))
                    return page(QStringLiteral("a"), {1}, 50, 0, true, firstLate ? 200 : 0);
                return page(QStringLiteral("an"), {2}, 50, 0, false, firstLate ? 0 : 200);
            });
        PeerDirectory directory;
        QList<bool> loading;
        connect(&directory, &PeerDirectory::loadingChanged, this,
                [&] { loading << directory.loading(); });
        directory.setText(QStringLiteral("a"));
        // Not waited for, so that this search is still running when the text changes and the
        // second one starts.
        auto first = directory.search(*rig.client);
        directory.setText(QStringLiteral("an"));
        auto second = directory.search(*rig.client);
        if (firstLate) {
            QCoro::waitFor(std::move(second));
            QCoro::waitFor(std::move(first));
        } else {
            QCoro::waitFor(std::move(first));
            // The outdated search has ended, yet it neither fills the list nor ends the loading,
            // which now belongs to the second search.
            QVERIFY(directory.loading());
            QVERIFY(directory.peers().isEmpty());
            QCoro::waitFor(std::move(second));
        }
        QCOMPARE(idsOf(directory.peers()), QList<qint64>{2});
        QVERIFY(!directory.hasMore());
        // One change each way for two searches: the second starts while loading is already true,
        // and the end of the outdated one announces nothing.
        QCOMPARE(loading, (QList<bool>{true, false}));
    }

    // A reply that does not echo what was asked is not applied; loading still ends.
    void mismatchedEcho_data()
    {
        QTest::addColumn<QString>("echoedQuery");
        QTest::addColumn<qint64>("echoedOffset");
        QTest::newRow("another query") << QStringLiteral("bob") << qint64(0);
        QTest::newRow("another offset") << QStringLiteral("ann") << qint64(50);
    }
    void mismatchedEcho()
    {
        QFETCH(QString, echoedQuery);
        QFETCH(qint64, echoedOffset);
        ServiceRig rig;
        // The page carries a colleague and claims another page, so applying it by mistake would
        // show in both peers() and hasMore().
        rig.server.on("GET", "/chat/peers", page(echoedQuery, {1}, 50, echoedOffset, true));
        PeerDirectory directory;
        directory.setText(QStringLiteral("ann"));
        QCoro::waitFor(directory.search(*rig.client));
        QVERIFY(directory.peers().isEmpty());
        QVERIFY(!directory.hasMore());
        QVERIFY(!directory.loading());
    }

    void pagesAppendNewColleaguesOnly()
    {
        ServiceRig rig;
        // A limit below 1 moves the next offset by 50.
        rig.server.on("GET", "/chat/peers", page(QString(), {1, 2}, 0, 0, true));
        // Colleague 2 comes again, as when the list shifts between two requests, and is kept once:
        // {1, 2} and {2, 3} give {1, 2, 3}.
        rig.server.on("GET", "/chat/peers", page(QString(), {2, 3}, 50, 50, true));
        rig.server.on("GET", "/chat/peers", page(QString(), {4}, 50, 100, false));
        PeerDirectory directory;
        QCoro::waitFor(directory.search(*rig.client));
        QCoro::waitFor(directory.loadMore(*rig.client));
        QCOMPARE(idsOf(directory.peers()), (QList<qint64>{1, 2, 3}));
        QCoro::waitFor(directory.loadMore(*rig.client));
        QCOMPARE(idsOf(directory.peers()), (QList<qint64>{1, 2, 3, 4}));
        QVERIFY(!directory.hasMore());
        // The offsets follow the limit in the reply and not the number of colleagues held: 0, then
        // 0 + 50 as the first limit is 0, then 50 + 50 = 100 although only three are listed.
        QStringList offsets;
        for (const RecordedRequest &r : rig.server.requests()) {
            offsets << r.queryItem(QStringLiteral("offset")).value_or(QString());
            // With no text the query item is left out of the request altogether, not sent empty.
            QVERIFY(!r.queryItem(QStringLiteral("query")));
        }
        QCOMPARE(offsets, (QStringList{u"0"_qs, u"50"_qs, u"100"_qs}));

        // No more pages: nothing is asked.
        QCoro::waitFor(directory.loadMore(*rig.client));
        QCOMPARE(rig.server.requests().size(), 3);
    }

    void loadMoreWaitsForTheRunningRequest()
    {
        ServiceRig rig;
        rig.server.on("GET", "/chat/peers", page(QString(), {1}, 50, 0, true));
        PeerDirectory directory;
        QCoro::waitFor(directory.search(*rig.client));
        rig.server.on("GET", "/chat/peers", page(QString(), {2}, 50, 50, true));
        auto running = directory.loadMore(*rig.client);
        QVERIFY(directory.loading());
        // Returns without asking anything, because the page before it is still on its way. The
        // count of 2 below is the search and the first loadMore().
        QCoro::waitFor(directory.loadMore(*rig.client));
        QCoro::waitFor(std::move(running));
        QCOMPARE(rig.server.requests().size(), 2);
    }

    void failedPageIsSilent()
    {
        ServiceRig rig;
        rig.server.on("GET", "/chat/peers", ScriptedReply::error(500, "x", "X"));
        PeerDirectory directory;
        // The wait returns normally on a 500: the failure shows only as an empty list with nothing
        // more to load, and loading is over.
        QCoro::waitFor(directory.search(*rig.client));
        QVERIFY(directory.peers().isEmpty());
        QVERIFY(!directory.hasMore());
        QVERIFY(!directory.loading());
    }
};

QTEST_GUILESS_MAIN(TestPeerDirectory)
#include "tst_peer_directory.moc"
