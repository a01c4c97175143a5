// Digits handed to a call's audio stream one at a time, paced by the stream's own packets.

#include "bx_sip_tones.h"

#include <QList>
#include <QTest>

#include <utility>

namespace {

// An audio stream as the engine's sends telephone events: a digit given is begun at the stream's
// next packet and takes 7 packets (4, then the event's end three times); a digit given while one
// plays is dropped, and one given before the last was begun takes its place, both silently.
struct Stream {
    std::uint64_t sent = 0;
    bool talking = true; // sends audio between digits (a muted microphone sends none)
    QChar waiting;
    QChar playing;
    int left = 0;
    QString heard; // the digits the other side received (it hears a digit begin), in order

    // Takes a digit as the library does: it answers that all went well whatever happens.
    void give(QChar digit)
    {
        if (playing.isNull())
            waiting = digit;
    }
    // One packet time of the stream's clock.
    void tick()
    {
        if (playing.isNull() && !waiting.isNull()) {
            playing = std::exchange(waiting, QChar());
            heard += playing;
            left = 5;
        }
        if (playing.isNull()) {
            sent += talking ? 1 : 0;
        } else if (--left > 0) {
            sent += 1;
        } else {
            sent += 3;
            playing = QChar();
        }
    }
};

} // namespace

class TestTones : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyDigitPlaysOnce_data();
    void everyDigitPlaysOnce();
};

void TestTones::everyDigitPlaysOnce_data()
{
    // The stream's packets between two looks of the engine (a look every packet time of the wall
    // clock), repeated; digits given at once and three looks later.
    QTest::addColumn<QList<int>>("pace");
    QTest::addColumn<bool>("talking");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("later");
    QTest::addColumn<int>("restartAt"); // the look at which the stream is set up anew; -1: never
    QTest::newRow("in step") << QList<int>{1} << true << "12#"
                             << "45*6" << -1;
    QTest::newRow("a packet every other look") << QList<int>{0, 1} << true << "12#"
                                               << "45*6" << -1;
    // A busy machine: the stream's clock stops for 160 ms, then catches up at once.
    QTest::newRow("stalls, then bursts") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 8} << true << "12#"
                                         << "45*6" << -1;
    QTest::newRow("stalls, then bursts, muted")
        << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 8} << false << "12#"
        << "45*6" << -1;
    QTest::newRow("muted, in step") << QList<int>{1} << false << "0123456789"
                                    << "*#" << -1;
    QTest::newRow("three packets a look") << QList<int>{3} << true << "12#"
                                          << "45*6" << -1;
    // Media set up again (a re-offer): the packets count from zero on a new stream.
    QTest::newRow("stream restarted") << QList<int>{1} << true << "12#"
                                      << "45*6" << 20;
}

void TestTones::everyDigitPlaysOnce()
{
    QFETCH(QList<int>, pace);
    QFETCH(bool, talking);
    QFETCH(QString, first);
    QFETCH(QString, later);
    QFETCH(int, restartAt);
    BXSipTones tones;
    Stream stream;
    stream.talking = talking;
    QString heard;
    tones.add(first);
    // Far more looks than the digits need at the slowest pace of the table.
    for (int look = 0; look < 2000; ++look) {
        if (look == 3)
            tones.add(later);
        if (look == restartAt) {
            heard += stream.heard;
            stream = Stream{};
            stream.talking = talking;
        }
        for (int i = 0; i < pace.at(look % pace.size()); ++i)
            stream.tick();
        // The engine's look: the count first, then the digit due, if any.
        const std::uint64_t sent = stream.sent;
        if (const auto digit = tones.due(sent)) {
            stream.give(*digit);
            tones.given(sent);
        }
    }
    QVERIFY(tones.idle());
    QCOMPARE(heard + stream.heard, first + later);
}

QTEST_GUILESS_MAIN(TestTones)
#include "tst_tones.moc"
