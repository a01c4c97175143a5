#include "json_text.h"
#include "records/sms_canned.h"

#include <QSet>
#include <QTest>

using OptText = std::optional<QString>;

class TestRecordsSmsCanned : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void templates_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failingKey"); // empty: reads
        QTest::newRow("number id")
            << QByteArray(R"({"id":12,"label":"L","body":"B","sort_order":2})") << "";
        QTest::newRow("string id")
            << QByteArray(R"({"id":"12","label":"L","body":"B","sort_order":2})") << "";
        QTest::newRow("no sort_order")
            << QByteArray(R"({"id":12,"label":"L","body":"B"})") << "sort_order";
        QTest::newRow("sort_order string")
            << QByteArray(R"({"id":12,"label":"L","body":"B","sort_order":"2"})") << "sort_order";
        QTest::newRow("label null")
            << QByteArray(R"({"id":12,"label":null,"body":"B","sort_order":2})") << "label";
        QTest::newRow("no body") << QByteArray(R"({"id":12,"label":"L","sort_order":2})") << "body";
        QTest::newRow("no id") << QByteArray(R"({"label":"L","body":"B","sort_order":2})") << "id";
    }
    void templates()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, failingKey);
        const auto t = SMSTemplate::fromJson(JsonText::value(json));
        QCOMPARE(t.ok(), failingKey.isEmpty());
        if (!t) {
            QCOMPARE(t.error().pathText(), failingKey);
            QVERIFY(!decodeList<SMSTemplate>(JsonText::value("[" + json + "]")).ok());
            return;
        }
        QCOMPARE(*t, (SMSTemplate{FlexID(QStringLiteral("12")), QStringLiteral("L"),
                                  QStringLiteral("B"), 2}));
        QCOMPARE(SMSTemplate::fromJson(t->toJson()).valueOr({}), *t);
    }

    void autoReply_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("only id") << QByteArray() << true << true;
        QTest::newRow("enabled 0") << QByteArray(R"("enabled":0)") << true << false;
        QTest::newRow("enabled string false")
            << QByteArray(R"("enabled":"false")") << true << false;
        QTest::newRow("enabled no") << QByteArray(R"("enabled":"no")") << true << false;
        QTest::newRow("enabled null") << QByteArray(R"("enabled":null)") << true << true;
        QTest::newRow("enabled True") << QByteArray(R"("enabled":"True")") << true << true;
        QTest::newRow("keyword null") << QByteArray(R"("keyword":null)") << true << true;
        QTest::newRow("keyword number") << QByteArray(R"("keyword":1)") << false << true;
        QTest::newRow("sort_order string") << QByteArray(R"("sort_order":"1")") << false << true;
    }
    void autoReply()
    {
        QFETCH(QByteArray, rest);
        QFETCH(bool, ok);
        QFETCH(bool, enabled);
        const QByteArray json = rest.isEmpty() ? "{\"id\":5}" : "{\"id\":5," + rest + "}";
        const auto a = SMSAutoReply::fromJson(JsonText::value(json));
        QCOMPARE(a.ok(), ok);
        if (!ok)
            return;
        QCOMPARE(a->enabled, enabled);
        QCOMPARE(a->keyword, QString());
        QCOMPARE(a->body, QString());
        QCOMPARE(a->sortOrder, std::int64_t(0));
        QCOMPARE(SMSAutoReply::fromJson(a->toJson()).valueOr({}), *a);
    }

    void autoReplies_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("match");
        QTest::addColumn<int>("replies");
        QTest::addColumn<OptText>("did");
        const int whole = int(AutoReplyMatchMode::Whole);
        QTest::newRow("empty object") << QByteArray("{}") << true << whole << 0 << OptText();
        QTest::newRow("first_word")
            << QByteArray(R"({"match":"first_word","replies":[{"id":1},{"id":"2"}],"did":"+1"})")
            << true << int(AutoReplyMatchMode::FirstWord) << 2 << OptText(QStringLiteral("+1"));
        QTest::newRow("anywhere, replies null")
            << QByteArray(R"({"match":"anywhere","replies":null})") << true
            << int(AutoReplyMatchMode::Anywhere) << 0 << OptText();
        QTest::newRow("capitals") << QByteArray(R"({"match":"FIRST_WORD"})") << true << whole << 0
                                  << OptText();
        QTest::newRow("unknown word")
            << QByteArray(R"({"match":"word"})") << true << whole << 0 << OptText();
        QTest::newRow("empty text")
            << QByteArray(R"({"match":""})") << true << whole << 0 << OptText();
        QTest::newRow("match null, did null")
            << QByteArray(R"({"match":null,"did":null})") << true << whole << 0 << OptText();
        QTest::newRow("reply without id") << QByteArray(R"({"replies":[{"id":1},{"keyword":"x"}]})")
                                          << false << whole << 0 << OptText();
        QTest::newRow("replies string")
            << QByteArray(R"({"replies":"x"})") << false << whole << 0 << OptText();
        QTest::newRow("match number")
            << QByteArray(R"({"match":1})") << false << whole << 0 << OptText();
        QTest::newRow("array") << QByteArray("[]") << false << whole << 0 << OptText();
    }
    void autoReplies()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, match);
        QFETCH(int, replies);
        QFETCH(OptText, did);
        const auto all = SMSAutoReplies::fromJson(JsonText::value(json));
        QCOMPARE(all.ok(), ok);
        if (!ok)
            return;
        QCOMPARE(int(all->match), match);
        QCOMPARE(all->replies.size(), replies);
        QCOMPARE(all->did, did);
    }

    void scheduledJob_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failingKey"); // empty: reads
        const QByteArray base =
            R"("id":"j1","kind":"single","body":"B","status":"pending","send_at":"2024-05-01T10:00:00Z")";
        QTest::newRow("no recipients entry") << "{" + base + R"(,"recipients":[]})"
                                             << "";
        QTest::newRow("without recipients") << "{" + base + "}"
                                            << "recipients";
        QTest::newRow("recipients null") << "{" + base + R"(,"recipients":null})"
                                         << "recipients";
        QTest::newRow("eta null, did null")
            << "{" + base + R"(,"recipients":[],"eta_seconds":null,"did":null})"
            << "";
        QTest::newRow("eta string") << "{" + base + R"(,"recipients":[],"eta_seconds":"5"})"
                                    << "eta_seconds";
        QTest::newRow("without send_at")
            << QByteArray(R"({"id":1,"kind":"k","body":"b","status":"s","recipients":[]})")
            << "send_at";
        QTest::newRow("recipient message_id number")
            << "{" + base +
                   R"(,"recipients":[{"id":1,"contact":"+1","status":"sent","message_id":881}]})"
            << "recipients[0].message_id";
        QTest::newRow("recipient without status")
            << "{" + base +
                   R"(,"recipients":[{"id":1,"contact":"+1","status":"sent"},{"id":2,"contact":"+2"}]})"
            << "recipients[1].status";
        QTest::newRow("no kind") << QByteArray(R"({"id":1,"body":"b"})") << "kind";
    }
    void scheduledJob()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, failingKey);
        const auto job = SMSScheduledJob::fromJson(JsonText::value(json));
        QCOMPARE(job.ok(), failingKey.isEmpty());
        if (!job) {
            QCOMPARE(job.error().pathText(), failingKey);
            return;
        }
        QCOMPARE(job->etaSeconds, std::nullopt);
        QCOMPARE(job->did, std::nullopt);
        QVERIFY(job->recipients.isEmpty());
    }

    void scheduledFull()
    {
        const auto job = SMSScheduledJob::fromJson(JsonText::value(
            R"({"id":31,"did":"+15145550100","kind":"bulk","body":"Fermé lundi","status":"running",
                "send_at":"2024-05-01T10:00:00Z","eta_seconds":90,"eta_human":"in 2 minutes",
                "recipients":[{"id":1,"contact":"+1","status":"sent","message_id":"m1",
                               "message_type":"sms","sent_at":"2024-05-01T10:00:03Z"},
                              {"id":"r2","contact":"+2","status":"failed","error":"blocked"}]})"));
        QVERIFY2(job.ok(), qPrintable(job ? QString() : job.error().toString()));
        QCOMPARE(job->etaSeconds, std::optional<std::int64_t>(90));
        QCOMPARE(job->recipients.size(), 2);
        QCOMPARE(job->recipients.at(0).messageId, OptText(QStringLiteral("m1")));
        QCOMPARE(job->recipients.at(1).error, OptText(QStringLiteral("blocked")));
        QCOMPARE(job->recipients.at(1).sentAt, std::nullopt);
        const QJsonObject written = job->toJson();
        QVERIFY(!written.value(u"recipients").toArray().at(1).toObject().contains(u"sent_at"));
        const auto back = SMSScheduledJob::fromJson(JsonText::value(JsonText::compact(written)));
        QVERIFY(back.ok());
        QCOMPARE(*back, *job);
        QCOMPARE(qHash(*back), qHash(*job));
        SMSScheduledJob other = *job;
        other.recipients[1].error.reset();
        QVERIFY(other != *job);
        QCOMPARE((QSet<SMSScheduledJob>{*job, other, *back}).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRecordsSmsCanned)
#include "tst_records_sms_canned.moc"
