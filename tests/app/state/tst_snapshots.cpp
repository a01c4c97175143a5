/*
 * Checks how the snapshot records are read from JSON and written back, first as bare text and then
 * through a disk cache. The table gives stored text with fields missing, null or of the wrong
 * type, and the exact text expected back, or "absent" when the record is refused. The cache tests
 * then save and load whole records under their keys. Text threads go through their own save and
 * load helpers, which tie a snapshot to its contact.
 */
#include "json_text.h"
#include "state/snapshots.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QDateTime savedTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());

// Reads `text` as record T: the compact JSON it writes back, or "absent" when it cannot be read.
template <typename T> QByteArray readBack(const QByteArray &text)
{
    // The word "absent" is not valid JSON, so a refused record can't be confused with one that was
    // written back.
    const std::optional<T> record = T::fromJson(JsonText::value(text));
    return record ? JsonText::compact(record->toJson()) : QByteArrayLiteral("absent");
}

ChatMessage chatMessage(std::int64_t id)
{
    // Everything but the id is fixed, so two messages made with the same id compare equal, which
    // the round trip relies on.
    ChatMessage m;
    m.id = id;
    m.senderId = 7;
    m.senderName = QStringLiteral("Zoé");
    m.body = QStringLiteral("bonjour");
    m.date = QStringLiteral("2026-02-28T10:00:00Z");
    return m;
}

SMSMessage smsMessage(const QString &id, const QString &contact)
{
    SMSMessage m;
    m.id = FlexID(id);
    m.contact = contact;
    m.message = QStringLiteral("salut");
    m.date = QStringLiteral("2026-02-28 10:00:00");
    return m;
}

} // namespace

class TestSnapshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each record read from stored text, then written again: what it reads as.
    void read_data()
    {
        // A table row can't carry a C++ type, so the record is named in text and read() picks the
        // matching template.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("flag without number")
            << "SMSFlag" << QByteArray(R"({"enabled":true})") << QByteArray(R"({"enabled":true})");
        // A null number reads like a missing one, and neither is written back.
        QTest::newRow("flag with null number")
            << "SMSFlag" << QByteArray(R"({"enabled":true,"did":null})")
            << QByteArray(R"({"enabled":true})");
        // The unknown "x" is ignored on reading and so lost on writing. The written keys are in
        // alphabetical order, whatever their order in the stored text, and the expected texts must
        // follow that.
        QTest::newRow("flag with number")
            << "SMSFlag" << QByteArray(R"({"enabled":false,"did":"+15145550100","x":1})")
            << QByteArray(R"({"did":"+15145550100","enabled":false})");
        QTest::newRow("flag with only a number")
            << "SMSFlag" << QByteArray(R"({"did":"+15145550100"})") << QByteArray("absent");
        // Types are not converted: the text "true" is no boolean, and one bad required field
        // refuses the whole record.
        QTest::newRow("flag enabled as text")
            << "SMSFlag" << QByteArray(R"({"enabled":"true"})") << QByteArray("absent");

        QTest::newRow("sip public")
            << "SipPublic" << QByteArray(R"({"server":"sip.x","port":5061,"username":"u"})")
            << QByteArray(R"({"port":5061,"server":"sip.x","username":"u"})");
        QTest::newRow("sip public without port")
            << "SipPublic" << QByteArray(R"({"server":"sip.x","username":"u"})")
            << QByteArray("absent");
        QTest::newRow("sip public port as text")
            << "SipPublic" << QByteArray(R"({"server":"sip.x","port":"5061","username":"u"})")
            << QByteArray("absent");

        QTest::newRow("chat box without retention")
            << "ChatThreadPageBox" << QByteArray(R"({"threads":[]})")
            << QByteArray(R"({"threads":[]})");
        QTest::newRow("chat box with null retention")
            << "ChatThreadPageBox" << QByteArray(R"({"retention":null,"threads":[]})")
            << QByteArray(R"({"threads":[]})");
        // The retention may be missing but the threads may not: a valid retention alone doesn't
        // make a box.
        QTest::newRow("chat box without threads")
            << "ChatThreadPageBox"
            << QByteArray(R"({"retention":{"messages_days":30,"files_days":7}})")
            << QByteArray("absent");

        // An empty list is a valid window, unlike a missing one. The three rows after this each
        // leave out one of messages, total and offset, and each is refused.
        QTest::newRow("empty chat window")
            << "ChatSnapshot" << QByteArray(R"({"messages":[],"total":0,"offset":0})")
            << QByteArray(R"({"messages":[],"offset":0,"total":0})");
        QTest::newRow("chat window without offset")
            << "ChatSnapshot" << QByteArray(R"({"messages":[],"total":0})") << QByteArray("absent");
        QTest::newRow("chat window without total")
            << "ChatSnapshot" << QByteArray(R"({"messages":[],"offset":0})")
            << QByteArray("absent");
        QTest::newRow("chat window without messages")
            << "ChatSnapshot" << QByteArray(R"({"total":0,"offset":0})") << QByteArray("absent");

        QTest::newRow("older sms window without contact")
            << "ThreadSnapshot" << QByteArray(R"({"messages":[],"total":0,"offset":0})")
            << QByteArray(R"({"messages":[],"offset":0,"total":0})");
        QTest::newRow("sms window without total")
            << "ThreadSnapshot" << QByteArray(R"({"messages":[],"offset":0})")
            << QByteArray("absent");
        // A missing contact is accepted, but one of the wrong type refuses the whole window
        // instead of being read as missing.
        QTest::newRow("sms window with a contact that is not text")
            << "ThreadSnapshot" << QByteArray(R"({"messages":[],"total":0,"offset":0,"contact":5})")
            << QByteArray("absent");
    }
    void read()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);
        QByteArray actual;
        // The last branch takes any name not listed before it, so a new record needs its own
        // branch or its rows would be read as ThreadSnapshot.
        if (record == QLatin1String("SMSFlag"))
            actual = readBack<SMSFlag>(stored);
        else if (record == QLatin1String("SipPublic"))
            actual = readBack<SipPublic>(stored);
        else if (record == QLatin1String("ChatThreadPageBox"))
            actual = readBack<ChatThreadPageBox>(stored);
        else if (record == QLatin1String("ChatSnapshot"))
            actual = readBack<ChatSnapshot>(stored);
        else
            actual = readBack<ThreadSnapshot>(stored);
        QCOMPARE(actual, written);
    }

    // Every record saved through the cache reads back equal.
    void roundTripThroughCache()
    {
        QTemporaryDir dir;
        DiskCache cache(dir.path());

        const SMSFlag flag{true, std::nullopt};
        cache.save(flag, SnapshotKeys::smsStatus, savedTime);
        QCOMPARE(cache.load<SMSFlag>(SnapshotKeys::smsStatus)->value, flag);

        const SipPublic sip{QStringLiteral("sip.example.test"), 5061, QStringLiteral("2001")};
        cache.save(sip, SnapshotKeys::sipPublic, savedTime);
        QCOMPARE(cache.load<SipPublic>(SnapshotKeys::sipPublic)->value, sip);

        ChatThread thread;
        thread.id = 42;
        thread.title = QStringLiteral("Équipe");
        thread.lastMessageAt = QStringLiteral("2026-02-28T10:00:00Z");
        thread.unreadCount = 3;
        const ChatThreadPageBox box{ChatRetention{30, 7}, {thread}};
        cache.save(box, SnapshotKeys::chatThreads, savedTime);
        const auto loadedBox = cache.load<ChatThreadPageBox>(SnapshotKeys::chatThreads);
        QCOMPARE(loadedBox->value, box);
        QCOMPARE(loadedBox->savedAt, savedTime);

        // The two numbers differ, so a total and an offset that changed places between saving and
        // loading would break the equality.
        const ChatSnapshot chat{{chatMessage(1), chatMessage(2)}, 90, 88};
        cache.save(chat, SnapshotKeys::chat(42), savedTime);
        QCOMPARE(cache.load<ChatSnapshot>(SnapshotKeys::chat(42))->value, chat);
        // The id is put into the key with its sign, hence the two hyphens: one from the prefix and
        // one from -5.
        QCOMPARE(SnapshotKeys::chat(-5), QStringLiteral("chat-thread--5"));

        const QString contact = QStringLiteral("+15145550100");
        // The snapshot is passed without a contact, yet the loaded one has it: saveThreadSnapshot
        // fills it in from its own argument.
        saveThreadSnapshot(cache, contact, ThreadSnapshot{{smsMessage("9", contact)}, 1, 0, {}},
                           savedTime);
        const auto loaded = loadThreadSnapshot(cache, contact);
        QVERIFY(loaded);
        QCOMPARE(loaded->value.messages, QList<SMSMessage>{smsMessage("9", contact)});
        QCOMPARE(loaded->value.contact, std::optional<QString>(contact));
        QCOMPARE(SnapshotKeys::thread(contact), QStringLiteral("sms-thread-+15145550100"));
    }

    // Two numbers that map to the same file never show each other's conversation.
    void threadSnapshotOfAnotherNumberReadsAsAbsent()
    {
        QTemporaryDir dir;
        DiskCache cache(dir.path());
        // The two numbers differ only in their third and seventh characters, a space against a
        // bracket. Their keys therefore differ, but the file name made from them is the same.
        const QString spaced = QStringLiteral("+1 555 0100");
        const QString bracketed = QStringLiteral("+1(555)0100");
        QCOMPARE(cache.fileName(SnapshotKeys::thread(spaced)),
                 cache.fileName(SnapshotKeys::thread(bracketed)));

        saveThreadSnapshot(cache, spaced, ThreadSnapshot{{smsMessage("1", spaced)}, 1, 0, {}},
                           savedTime);
        // Reading under the number that was saved comes first: it shows that the file is there and
        // readable, so the refusal on the next line comes from the contact and not from a missing
        // file.
        QVERIFY(loadThreadSnapshot(cache, spaced));
        QVERIFY(!loadThreadSnapshot(cache, bracketed));

        // A file written before the contact was kept still reads, for any number.
        cache.save(ThreadSnapshot{{}, 4, 2, std::nullopt}, SnapshotKeys::thread(bracketed),
                   savedTime);
        // The plain cache.save above skips the helper that adds the contact, and it replaces the
        // file of the spaced number, since both share one. With no contact stored there is nothing
        // to compare, so the window is accepted.
        const auto older = loadThreadSnapshot(cache, bracketed);
        QVERIFY(older);
        // The snapshot saved first had a total of 1, so 4 shows that the replacement is what was
        // read.
        QCOMPARE(older->value.total, 4);
    }
};

QTEST_GUILESS_MAIN(TestSnapshots)
#include "tst_snapshots.moc"
