/*
 * Checks how voicemails are played, prefetched, deleted and marked heard, and what the download
 * client refuses. Most tests script the loopback service's replies, publish a list in the model
 * and its snapshot, run a controller task, then compare four records: the model, the stored
 * snapshot, the clip cache, and the logs of requests and player calls. Where two actions must
 * overlap, the service holds a reply until the test has started the second one, and releases it
 * afterwards. The last tests leave the model out and drive the download client directly.
 */
#include "service_app_harness.h"

#include "platform/file_downloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

namespace {

// Must not be empty: a 200 answer without a body counts as a network failure, as failedDownloads
// expects.
const QByteArray sound = "RIFF-some-audio";

// Runs the event loop until the condition holds, so downloads and timers go on meanwhile. After 10
// s it gives up and returns false, which is why callers wrap it in QVERIFY.
bool waitUntil(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 10000);
}

// The voicemails the tests play: audio at "/audio/<id>" on the loopback service.
struct VoicemailRig : ServiceAppHarness {
    VoicemailRig()
    {
        // Set directly in the state, so no sign-in request gets into the log that tests compare as
        // a whole.
        seed(model).setSignedIn(true);
        // Off Wi-Fi: background downloads only where a test asks.
        model.notePath(QStringLiteral("wired"), false);
    }
    QString address(const QString &id) const
    {
        return server.baseURL().toString() + QStringLiteral("/audio/") + id;
    }
    // Tests hand the controller a freshly built copy rather than the listed entry, so a heard mark
    // found in the list was put there by the model and not by the test's own argument.
    Voicemail voicemail(const QString &id, bool listened = false) const
    {
        Voicemail v;
        v.id = FlexID(id);
        v.listened = listened;
        v.audioURL = address(id);
        return v;
    }
    // Scripts the answer for one clip, by default a 200 with playable audio. A test that wants a
    // refusal or a broken file passes its own reply.
    void serve(const QString &id, ScriptedReply reply = {200, sound, {}})
    {
        server.replace("GET", "/audio/" + id.toUtf8(), std::move(reply));
    }
    // The list, published and stored as the snapshot `age` seconds old.
    void list(const QList<Voicemail> &voicemails, double age = 0)
    {
        seed(model).setVoicemails(voicemails);
        // A larger age makes the snapshot look saved earlier, which is what decides whether the
        // audio addresses are still used: 3001 leads to a reload, 3000 does not.
        snapshot(QStringLiteral("voicemails"), voicemails, age);
    }
    // Counts by path alone, so a request that was refused or is still held counts too.
    int audioRequests() const
    {
        int n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.path.startsWith("/audio/");
        return n;
    }
};

// The address is taken by value because the coroutine keeps its own copy across the suspension.
// The client and the result are references and must outlive the task; fetch sees to that by
// waiting for it.
QCoro::Task<> fetchInto(HttpsDownloads &downloads, QUrl url,
                        std::optional<APIResult<HTTPResponse>> &out)
{
    out = co_await downloads.get(url);
}

APIResult<HTTPResponse> fetch(HttpsDownloads &downloads, const QString &url)
{
    // Filled only when the download has finished. waitFor does not return before that, so the
    // value is there to be dereferenced.
    std::optional<APIResult<HTTPResponse>> out;
    QCoro::waitFor(fetchInto(downloads, QUrl(url), out));
    return *out;
}

// Builds the body of a list answer: an object whose "voicemails" key holds the array, in the order
// given.
QByteArray voicemailList(const QList<Voicemail> &voicemails)
{
    QJsonArray array;
    for (const Voicemail &v : voicemails)
        array.append(v.toJson());
    return QJsonDocument(QJsonObject{{QStringLiteral("voicemails"), array}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data fills a table. Every test sets up its own rig, server or client, so none relies on what an
// earlier one left.
class TestAppModelVoicemail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Downloaded without the bearer token, played, marked heard in the list and the snapshot;
    // the same button pauses; pressed again it starts over with a new player, from the cache.
    void playPauseAndPlayAgain()
    {
        VoicemailRig r;
        r.serve("9");
        r.list({r.voicemail("9")});
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("9")));
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::optional<QString>("9"));
        QCOMPARE(r.app.audio, (QStringList{"load vm-9", "play vm-9"}));
        // The order matters: the clip is fetched first, and the service is told it was heard only
        // afterwards.
        QCOMPARE(r.takeSent(), (QStringList{"GET /audio/9", "POST /voicemails/9/read"}));
        QVERIFY(r.model.voicemail().voicemails().first().listened);
        QVERIFY(r.stored<QList<Voicemail>>("voicemails")->value.first().listened);
        QVERIFY(!r.model.session().listBanner());

        r.app.audio.clear();
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("9", true)));
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::nullopt);
        // No load and no release here: the second press pauses the player that is already there.
        QCOMPARE(r.app.audio, QStringList{"pause vm-9"});

        r.app.audio.clear();
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("9", true)));
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::optional<QString>("9"));
        // The new player is loaded before the paused one is released.
        // unplayableFileKeepsThePlayingOne depends on this order, since a file that fails to load
        // must not cost the old player.
        QCOMPARE(r.app.audio, (QStringList{"load vm-9", "release vm-9", "play vm-9"}));
        QVERIFY(r.takeSent().isEmpty()); // cached and heard: nothing goes out
    }

    // Played to its end, the voicemail is no longer the one playing; the next press plays it
    // again from the start.
    void playedToItsEnd()
    {
        VoicemailRig r;
        r.serve("1");
        r.list({r.voicemail("1", true)});
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("1", true)));
        // QVERIFY leaves the test when it fails, so the next line never runs without a clip.
        QVERIFY(r.app.latestClip);
        r.app.latestClip->finish();
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::nullopt);
        r.app.audio.clear();
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("1", true)));
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::optional<QString>("1"));
        // The finished player is kept until the next one has loaded, hence the release in the
        // middle.
        QCOMPARE(r.app.audio, (QStringList{"load vm-1", "release vm-1", "play vm-1"}));
    }

    void downloadCarriesNoToken()
    {
        VoicemailRig r;
        r.serve("9");
        // Already heard, so no read report follows and the download is the only request to look
        // at.
        r.list({r.voicemail("9", true)});
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("9", true)));
        QCOMPARE(r.server.requests().size(), 1);
        QVERIFY(!r.server.requests().first().header("Authorization"));
    }

    void anotherVoicemailSilencesTheFirst()
    {
        VoicemailRig r;
        r.serve("1");
        r.serve("2");
        r.list({r.voicemail("1", true), r.voicemail("2", true)});
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("1", true)));
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("2", true)));
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::optional<QString>("2"));
        // The first clip is released without a pause, and only once the second has loaded.
        QCOMPARE(r.app.audio,
                 (QStringList{"load vm-1", "play vm-1", "load vm-2", "release vm-1", "play vm-2"}));
    }

    // The audio addresses of a list older than 3000 s are fetched again before a download.
    void staleAddressesAreRefreshed_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("reloaded");
        QTest::newRow("3001 s") << 3001.0 << false << true;
        // The limit itself still counts as fresh: at exactly 3000 s the old address is used, the
        // service answers 403 and nothing plays. One second more and the list is fetched first.
        QTest::newRow("3000 s") << 3000.0 << false << false;
        QTest::newRow("cached, 9000 s") << 9000.0 << true << false;
    }
    void staleAddressesAreRefreshed()
    {
        QFETCH(double, age);
        QFETCH(bool, cached);
        QFETCH(bool, reloaded);
        VoicemailRig r;
        Voicemail old = r.voicemail("9", true);
        // The old entry points to an address that answers 403, while the service's list has the
        // working one. Which path is requested therefore tells whether the list was reloaded.
        old.audioURL = r.address("expired");
        r.list({old}, age);
        // Clips are stored under "vm-" and the voicemail's id, not under the address, so a cached
        // clip plays however old its address is.
        if (cached)
            r.app.media.store(sound, "vm-9", r.app.clock.now());
        r.server.replace("GET", "/voicemails",
                         ScriptedReply::json(200, voicemailList({r.voicemail("9", true)})));
        r.serve("9");
        r.serve("expired", {403, "expired", {}});
        r.run(r.model.voicemailController().playVoicemail(old));
        if (!cached) {
            QCOMPARE(r.sent(),
                     reloaded ? (QStringList{"GET /voicemails?limit=50&offset=0", "GET /audio/9"})
                              : QStringList{"GET /audio/expired"});
        } else {
            QVERIFY(r.sent().isEmpty());
        }
        // Plays in the 3001 s row through the new address and in the cached row from the disk; the
        // 3000 s row ends in the 403.
        QCOMPARE(r.model.voicemail().playingVoicemail().has_value(), cached || reloaded);
    }

    void onlyHTTPSAddresses_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("plays");
        QTest::newRow("https") << "https" << true;
        QTest::newRow("capitals") << "HTTPS" << true;
        QTest::newRow("http") << "http" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("ftp") << "ftp" << false;
    }
    void onlyHTTPSAddresses()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, plays);
        VoicemailRig r;
        r.serve("9");
        Voicemail v = r.voicemail("9", true);
        v.audioURL = scheme.isEmpty() ? QString() : scheme + v.audioURL.mid(5);
        r.list({v});
        r.run(r.model.voicemailController().playVoicemail(v));
        QCOMPARE(r.model.voicemail().playingVoicemail().has_value(), plays);
        // An address with another scheme is turned down before anything is sent, not after a
        // failed request.
        QCOMPARE(r.audioRequests(), plays ? 1 : 0);
        if (!plays)
            QCOMPARE(r.model.session().listBanner(),
                     std::optional<QString>(AppHarness::text("common.error")));
    }

    // A refused, empty or broken answer shows the network text and caches nothing.
    // A clip the service refuses or no longer has is said to be so; a broken transfer is a
    // network failure.
    void failedDownloads_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        // The text key of the expected banner: 403 has its own, 404 and 410 share one, and an
        // empty 200 is treated like a lost connection in spite of its status.
        QTest::addColumn<QString>("key");
        ScriptedReply dropped;
        dropped.drop = true;
        QTest::newRow("403") << ScriptedReply{403, "no", {}} << "voicemail.audioForbidden";
        QTest::newRow("404") << ScriptedReply{404, "missing", {}} << "voicemail.audioNotFound";
        QTest::newRow("410") << ScriptedReply{410, "gone", {}} << "voicemail.audioNotFound";
        QTest::newRow("empty 200") << ScriptedReply{200, "", {}} << "errors.network";
        QTest::newRow("dropped") << dropped << "errors.network";
    }
    void failedDownloads()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, key);
        VoicemailRig r;
        r.serve("9", reply);
        r.list({r.voicemail("9")});
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("9")));
        QCOMPARE(r.model.session().listBanner(),
                 std::optional<QString>(AppHarness::text(key.toLatin1().constData())));
        QVERIFY(!r.app.media.file("vm-9"));
        QVERIFY(!r.model.voicemail().playingVoicemail());
        // Heard means played: a failed download marks nothing in the list and reports nothing to
        // the service.
        QVERIFY(!r.model.voicemail().voicemails().first().listened);
        QCOMPARE(r.server.count("POST", "/voicemails/9/read"), 0);
    }

    // Two plays pressed close together: the last press decides. The first one's download,
    // ending later, plays nothing and silences nothing.
    void lastPlayWins()
    {
        VoicemailRig r;
        r.serve("1");
        r.serve("2");
        r.list({r.voicemail("1", true), r.voicemail("2", true)});
        r.server.hold("GET", "/audio/1");
        auto first = r.model.voicemailController().playVoicemail(r.voicemail("1", true));
        // Waits until the first request has reached the service. Without this the second press
        // could come before the first download is under way.
        QVERIFY(waitUntil([&] { return r.server.heldCount() == 1; }));
        r.server.replace("GET", "/audio/2", ScriptedReply{200, sound, {}});
        auto second = r.model.voicemailController().playVoicemail(r.voicemail("2", true));
        QVERIFY(waitUntil([&] { return r.model.voicemail().playingVoicemail() == "2"; }));
        // Released only once the second clip plays, so the first download is certain to end last.
        r.server.release();
        r.run(std::move(first));
        r.run(std::move(second));
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::optional<QString>("2"));
        // The overtaken clip is not even loaded, and the playing one gets no release.
        QCOMPARE(r.app.audio, (QStringList{"load vm-2", "play vm-2"}));
        QVERIFY(!r.model.session().listBanner());
    }

    // The list shown twice in a row (its snapshot, then the service's copy) while a clip is on
    // its way, and a press on play meanwhile: the clip is downloaded once. A later show fetches
    // nothing that is held.
    void prefetchFetchesEachClipOnce()
    {
        VoicemailRig r;
        r.serve("3");
        const QList<Voicemail> list{r.voicemail("3")};
        r.list(list);
        r.server.hold("GET", "/audio/3");
        seed(r.model).setOnWifi(true);
        r.model.voicemailController().startVoicemailPrefetch(list);
        QVERIFY(waitUntil([&] { return r.server.heldCount() == 1; }));
        r.model.voicemailController().startVoicemailPrefetch(list);
        // A prefetch starts from the event loop and not inside the call, so one turn is needed
        // before the play is pressed.
        QCoreApplication::processEvents(); // the second prefetch starts
        // The play's own download, if any, is recorded before the play ends.
        auto play = r.model.voicemailController().playVoicemail(r.voicemail("3"));
        r.server.release();
        r.run(std::move(play));
        QVERIFY(waitUntil([&] { return r.app.media.file("vm-3").has_value(); }));
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::optional<QString>("3"));
        r.model.voicemailController().startVoicemailPrefetch(list);
        // One turn of the event loop, so that a download wrongly started by the third prefetch
        // would show in the count.
        QTest::qWait(0);
        // One request for three prefetches and one play.
        QCOMPARE(r.audioRequests(), 1);
    }

    // The list shown again (each start, each reload) checks each clip without counting it as a
    // use: the cache's index, whose every write waits for the disk on the window's thread, is
    // written for the new clip only.
    void clipsAlreadyStoredAreCheckedWithoutAWrite()
    {
        VoicemailRig r;
        seed(r.model).setOnWifi(true);
        r.serve("5");
        r.serve("6");
        r.model.voicemailController().startVoicemailPrefetch({r.voicemail("5")});
        QVERIFY(waitUntil([&] { return r.app.media.contains(QStringLiteral("vm-5")); }));
        // Reads the time of last use from the index on disk, not from the cache object, because
        // the test is about what gets written. Gives a null value if the file cannot be opened.
        const auto usedOf5 = [&] {
            QFile file(r.app.media.directory() + QStringLiteral("/index.json"));
            if (!file.open(QIODevice::ReadOnly))
                return QJsonValue();
            return QJsonDocument::fromJson(file.readAll())
                .object()
                .value(QLatin1String("vm-5"))
                .toObject()
                .value(QLatin1String("used"));
        };
        const QJsonValue before = usedOf5();
        // Rules out a null or missing value; otherwise two absent values would compare equal at
        // the end and prove nothing.
        QVERIFY(before.isDouble());
        r.app.clock.advance(60); // a later use would be later
        // The stored clip comes first in the list and the new one second. Waiting for the new one
        // gives the check of the first time to happen, and a write to happen that could carry a
        // changed time.
        r.model.voicemailController().startVoicemailPrefetch({r.voicemail("5"), r.voicemail("6")});
        QVERIFY(waitUntil([&] { return r.app.media.contains(QStringLiteral("vm-6")); }));
        QCOMPARE(usedOf5(), before);
        QCOMPARE(r.audioRequests(), 2);
    }

    // A file that does not play leaves the voicemail that was playing playing.
    void unplayableFileKeepsThePlayingOne()
    {
        VoicemailRig r;
        r.serve("1");
        // The download itself succeeds; it is the player that cannot load this body. Hence the
        // general error text below and not the network one.
        r.serve("2", {200, "broken", {}});
        r.list({r.voicemail("1", true), r.voicemail("2")});
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("1", true)));
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("2")));
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::optional<QString>("1"));
        QCOMPARE(r.model.session().listBanner(),
                 std::optional<QString>(AppHarness::text("common.error")));
        // The log ends at the failed load: the first clip is neither paused nor released.
        QCOMPARE(r.app.audio, (QStringList{"load vm-1", "play vm-1", "load vm-2"}));
        QVERIFY(r.app.media.file("vm-2")); // kept in the cache
        QVERIFY(!r.model.voicemail().voicemails().last().listened);
    }

    // Audio that arrives after sign-out is not kept for the next account, nor played.
    void downloadAfterSignOutIsDropped()
    {
        VoicemailRig r;
        r.serve("9");
        r.list({r.voicemail("9")});
        r.server.hold("GET", "/audio/9");
        auto play = r.model.voicemailController().playVoicemail(r.voicemail("9"));
        QVERIFY(waitUntil([&] { return r.server.heldCount() == 1; }));
        // Signs out while the reply is held, so the audio arrives when its account is already
        // gone.
        QVERIFY(r.app.signOut());
        r.server.release();
        r.run(std::move(play));
        QVERIFY(!r.app.media.file("vm-9"));
        QVERIFY(!r.model.voicemail().playingVoicemail());
        // Not even a load: the audio is dropped before it gets to a player.
        QVERIFY(r.app.audio.isEmpty());
        QCOMPARE(r.server.count("POST", "/voicemails/9/read"), 0);
    }

    // The heard mark does not depend on the service: the report gets a 500, yet the list and the
    // snapshot both keep the mark.
    void heardEvenWhenTheServiceRefuses()
    {
        VoicemailRig r;
        r.serve("9");
        r.server.replace("POST", "/voicemails/9/read", ScriptedReply{500, "", {}});
        // Saved 10 s ago, so the last check can tell a rewritten snapshot from the original. With
        // an age of 0 both would carry the same time.
        r.list({r.voicemail("9")}, 10);
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("9")));
        QCOMPARE(r.server.count("POST", "/voicemails/9/read"), 1);
        QVERIFY(r.model.voicemail().voicemails().first().listened);
        const auto stored = r.stored<QList<Voicemail>>("voicemails");
        QVERIFY(stored->value.first().listened);
        QCOMPARE(stored->savedAt, r.app.clock.now());
    }

    // Deleting removes the voicemail from the service, the list, the snapshot and the clip cache,
    // but leaves the player alone.
    void deleteWhilePlaying()
    {
        VoicemailRig r;
        r.serve("1");
        r.list({r.voicemail("1", true), r.voicemail("2", true)});
        r.run(r.model.voicemailController().playVoicemail(r.voicemail("1", true)));
        // Cleared so that the empty log at the end means no pause or release came from the delete.
        r.app.audio.clear();
        r.run(r.model.voicemailController().deleteVoicemail(r.voicemail("1", true)));
        QCOMPARE(r.server.count("DELETE", "/voicemails/1"), 1);
        QCOMPARE(r.model.voicemail().voicemails().size(), 1);
        QCOMPARE(r.model.voicemail().voicemails().first().id.raw, QStringLiteral("2"));
        QCOMPARE(r.stored<QList<Voicemail>>("voicemails")->value.size(), 1);
        QVERIFY(!r.app.media.file("vm-1"));
        // Playback goes on.
        QCOMPARE(r.model.voicemail().playingVoicemail(), std::optional<QString>("1"));
        QVERIFY(r.app.audio.isEmpty());
    }

    // The local copies go only after the service has agreed: on a 500 the entry and its clip both
    // stay, and the banner reports the error.
    void refusedDeleteChangesNothing()
    {
        VoicemailRig r;
        r.app.media.store(sound, "vm-1", r.app.clock.now());
        r.list({r.voicemail("1", true)});
        r.server.replace("DELETE", "/voicemails/1",
                         ScriptedReply::error(500, QStringLiteral("oops"), QString()));
        r.run(r.model.voicemailController().deleteVoicemail(r.voicemail("1", true)));
        QVERIFY(r.model.session().listBanner().has_value());
        QCOMPARE(r.model.voicemail().voicemails().size(), 1);
        QVERIFY(r.app.media.file("vm-1"));
    }

    // The background task fetches unheard, uncached audio one file after the other, and stops
    // fetching as soon as the computer leaves Wi-Fi.
    void prefetchOnWifiOnly()
    {
        VoicemailRig r;
        for (const char *id : {"1", "2", "3", "4"})
            r.serve(QString::fromLatin1(id));
        r.app.media.store(sound, "vm-2", r.app.clock.now());
        // Clip 1 is skipped as heard and 2 as cached. 3 is being fetched when Wi-Fi goes, and 4
        // would be next.
        const QList<Voicemail> list{r.voicemail("1", true), r.voicemail("2"), r.voicemail("3"),
                                    r.voicemail("4")};
        r.server.hold("GET", "/audio/3");
        seed(r.model).setOnWifi(true);
        r.model.voicemailController().startVoicemailPrefetch(list);
        QVERIFY(r.audioRequests() == 0); // started later, not inline
        QVERIFY(waitUntil([&] { return r.server.heldCount() == 1; }));
        // Leaving Wi-Fi does not cut off the download under way: clip 3 is still finished and
        // stored. It only keeps the next one from starting.
        seed(r.model).setOnWifi(false);
        r.server.release();
        QVERIFY(waitUntil([&] { return r.app.media.file("vm-3").has_value(); }));
        QTest::qWait(0);
        QCOMPARE(r.sent(), QStringList{"GET /audio/3"});
        QVERIFY(!r.app.media.file("vm-4"));
        QVERIFY(r.model.voicemail().voicemails().isEmpty()); // the list is not touched
    }

    void reloadStartsThePrefetchOnWifi_data()
    {
        QTest::addColumn<bool>("wifi");
        QTest::newRow("wifi") << true;
        QTest::newRow("other network") << false;
    }
    void reloadStartsThePrefetchOnWifi()
    {
        QFETCH(bool, wifi);
        VoicemailRig r;
        seed(r.model).setOnWifi(wifi);
        r.serve("9");
        r.server.replace("GET", "/voicemails",
                         ScriptedReply::json(200, voicemailList({r.voicemail("9")})));
        r.run(r.model.voicemailController().reloadVoicemails(true));
        if (wifi) {
            QVERIFY(waitUntil([&] { return r.app.media.file("vm-9").has_value(); }));
        } else {
            // The prefetch would start from the event loop, so a count taken without this turn
            // would be 0 on any network.
            QTest::qWait(0);
            QCOMPARE(r.audioRequests(), 0);
        }
    }

    // A body over the limit is a network failure, whether announced or not.
    void downloadsAreCapped_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("drip");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: a body of 1000 bytes passes and one of 1001 fails.
        QTest::newRow("at the limit") << 1000 << false << true;
        QTest::newRow("over the limit") << 1001 << false << false;
        QTest::newRow("announced over, cut before the body") << 1001 << true << false;
    }
    void downloadsAreCapped()
    {
        QFETCH(int, size);
        QFETCH(bool, drip);
        QFETCH(bool, accepted);
        HttpsFixture server;
        QVERIFY(server.start());
        ScriptedReply reply{200, QByteArray(size, 'a'), {}};
        if (drip) {
            reply.body.clear();
            reply.dripMs = 1;
            reply.dripBytes = size;
        }
        server.on("GET", "/big", reply);
        // The second argument is the limit in bytes, set low here to match the rows; the tests
        // below leave it at its default.
        HttpsDownloads downloads([] { return TestCertificates::shared().clientConfiguration(); },
                                 1000);
        const auto result = fetch(downloads, server.baseURL().toString() + QStringLiteral("/big"));
        QCOMPARE(result.ok(), accepted);
        if (accepted)
            QCOMPARE(result->body.size(), size);
        else
            QCOMPARE(*result.apiError(), APIError::network);
    }

    // A redirect may not lead from "https" to plain "http".
    void downloadsRefuseARedirectToPlainHTTP()
    {
        QTcpServer plain; // where the redirect points; nobody may connect to it
        // Without a port the system picks a free one, which the redirect's target then reads back.
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        HttpsFixture server;
        QVERIFY(server.start());
        const QByteArray target =
            "http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/a";
        server.on("GET", "/moved", ScriptedReply{302, "", {{"Location", target}}});
        HttpsDownloads downloads([] { return TestCertificates::shared().clientConfiguration(); });
        const auto result =
            fetch(downloads, server.baseURL().toString() + QStringLiteral("/moved"));
        QVERIFY(!result.ok());
        QCOMPARE(*result.apiError(), APIError::network);
        // The first request did arrive, so the failure comes from the redirect and not from
        // connecting to the fixture.
        QCOMPARE(server.count("GET", "/moved"), 1);
        // A connection would still be pending here, as the test never takes one from the queue.
        QVERIFY(!plain.hasPendingConnections());
    }

    // No server is started: a plain address has to end in the same network error as the redirect
    // above.
    void downloadsRefusePlainHTTP()
    {
        HttpsDownloads downloads([] { return TestCertificates::shared().clientConfiguration(); });
        const auto result = fetch(downloads, QStringLiteral("http://127.0.0.1:9/a"));
        QVERIFY(!result.ok());
        QCOMPARE(*result.apiError(), APIError::network);
    }
};

// The tests need an event loop but no window, so the application is created without a GUI. The
// include below brings in the meta-object code, which a Q_OBJECT class defined in a source file
// needs.
QTEST_GUILESS_MAIN(TestAppModelVoicemail)
#include "tst_app_model_voicemail.moc"
