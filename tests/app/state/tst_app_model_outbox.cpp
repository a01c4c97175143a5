#include "async_test.h"
#include "messages_rig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

// The outbox: what the user sends stays with its conversation, across switching conversations
// and restarts, until the service's copy is seen; a send whose outcome is unknown is looked for
// before it is ever sent again.

// A service that keeps what is saved to one list and answers the save as told: at once, with an
// unreadable or wrong-typed success, after the client's limit, with a gateway's 5xx, or by
// dropping the connection (it stores the item at once in every case, unless told it loses it,
// or the connection drops before it could). Its list can be made to fail once.
struct SavingService {
    QString kind;
    QByteArray listPath;
    QByteArray listKey;
    // Where saves go, when not to the list's path.
    QByteArray postPath;
    QJsonArray items;
    // "unreadable", "wrong type", "held", "refused" (a 4xx), "5xx after storing", "drop after
    // storing", "drop before storing"
    QByteArray saveReply;
    // Whether a save is stored (a service that lost it answers the same way).
    bool stores = true;
    int failListsLeft = 0;
    // The list's first read after a save fails (the look right after it finds nothing).
    bool failListAfterSave = false;
    qint64 next = 700;

    QByteArray savePath() const { return postPath.isEmpty() ? listPath : postPath; }
    // The service's row for a save.
    QJsonObject row(const RecordedRequest &request)
    {
        const QJsonObject sent = request.json().toObject();
        ++next;
        if (kind == QLatin1String("sms")) {
            QJsonObject message{{QStringLiteral("id"), QStringLiteral("s%1").arg(next)},
                                {QStringLiteral("message_type"), QStringLiteral("sms")},
                                {QStringLiteral("contact"), sent.value(QStringLiteral("contact"))},
                                {QStringLiteral("message"), sent.value(QStringLiteral("message"))},
                                {QStringLiteral("type"), 0},
                                {QStringLiteral("read"), 1},
                                {QStringLiteral("date"), QStringLiteral("2026-03-01T12:00:05Z")}};
            return message;
        }
        if (kind == QLatin1String("group")) {
            return QJsonObject{{QStringLiteral("id"), next},
                               {QStringLiteral("kind"), QStringLiteral("group")},
                               {QStringLiteral("title"), sent.value(QStringLiteral("title"))},
                               {QStringLiteral("member_count"), 2}};
        }
        if (kind == QLatin1String("chat")) {
            QJsonObject item{{QStringLiteral("id"), next},
                             {QStringLiteral("kind"), QStringLiteral("text")},
                             {QStringLiteral("sender_id"), 4},
                             {QStringLiteral("sender_name"), QStringLiteral("Me")},
                             {QStringLiteral("body"), QStringLiteral("Doublon")},
                             {QStringLiteral("date"), QStringLiteral("2026-03-01T12:00:05Z")}};
            // The files sent, by the names their parts carry.
            QJsonArray files;
            static const QRegularExpression named(QStringLiteral("filename=\"([^\"]+)\""));
            auto found = named.globalMatch(QString::fromUtf8(request.body));
            while (found.hasNext()) {
                files.append(QJsonObject{{QStringLiteral("name"), found.next().captured(1)},
                                         {QStringLiteral("available"), true}});
            }
            if (!files.isEmpty())
                item.insert(QStringLiteral("media_files"), files);
            return item;
        }
        QJsonObject item = sent;
        item.insert(QStringLiteral("id"), next);
        item.insert(QStringLiteral("sort_order"), items.size());
        return item;
    }
    // Applies an edit as told (the same answers as a save).
    ScriptedReply edit(const RecordedRequest &request)
    {
        ScriptedReply dropped;
        dropped.drop = true;
        if (failListAfterSave) {
            failListAfterSave = false;
            failListsLeft = 1;
        }
        if (saveReply == "drop before storing")
            return dropped;
        const QString id = QString::fromUtf8(request.path.mid(listPath.size() + 1));
        QJsonObject row;
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonObject item = items.at(i).toObject();
            if (item.value(QStringLiteral("id")).toVariant().toString() != id)
                continue;
            const QJsonObject sent = request.json().toObject();
            for (auto field = sent.begin(); field != sent.end(); ++field)
                item.insert(field.key(), field.value());
            items.replace(i, item);
            row = item;
        }
        if (saveReply == "5xx after storing")
            return ScriptedReply::error(502, QStringLiteral("bad_gateway"),
                                        QStringLiteral("Proxy"));
        return ScriptedReply::json(200, QJsonDocument(row).toJson(QJsonDocument::Compact));
    }
    std::optional<ScriptedReply> answer(const RecordedRequest &request)
    {
        // No scheduled message: nothing but the outbox sleeps.
        if (request.method == "GET" && request.path == "/sms/scheduled")
            return ScriptedReply::json(200, "{\"jobs\": []}");
        if (request.method == "GET" && request.path == listPath) {
            if (failListsLeft > 0) {
                --failListsLeft;
                return ScriptedReply::error(503, QStringLiteral("down"), QStringLiteral("Down"));
            }
            QJsonObject body{{QString::fromLatin1(listKey), items}};
            if (kind == QLatin1String("chat") || kind == QLatin1String("sms")) {
                body.insert(QStringLiteral("total"), items.size());
                body.insert(QStringLiteral("offset"), 0);
            }
            return ScriptedReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
        }
        // An edit of a row of the list (PUT or PATCH to the list's path and its identifier).
        if ((request.method == "PUT" || request.method == "PATCH") &&
            request.path.startsWith(listPath + '/'))
            return edit(request);
        if (request.method != "POST" || request.path != savePath())
            return std::nullopt;
        ScriptedReply dropped;
        dropped.drop = true;
        if (failListAfterSave) {
            failListAfterSave = false;
            failListsLeft = 1;
        }
        if (saveReply == "refused")
            return ScriptedReply::error(422, QStringLiteral("invalid"), QStringLiteral("Refusé"));
        if (saveReply == "drop before storing")
            return dropped;
        if (!stores)
            return ScriptedReply::json(201, "{\"id\":");
        const QJsonObject item = row(request);
        items.append(item);
        if (saveReply == "unreadable")
            return ScriptedReply::json(201, "{\"id\":");
        if (saveReply == "wrong type")
            return ScriptedReply::json(201, "{\"template\": 5, \"reply\": [], \"contact\": "
                                            "\"x\", \"message\": true}");
        if (saveReply == "5xx after storing")
            return ScriptedReply::error(502, QStringLiteral("bad_gateway"),
                                        QStringLiteral("Proxy"));
        if (saveReply == "drop after storing")
            return dropped;
        if (kind == QLatin1String("sms")) {
            return ScriptedReply::json(
                200, QJsonDocument(QJsonObject{{QStringLiteral("ok"), true},
                                               {QStringLiteral("message_id"), item.value("id")}})
                         .toJson(QJsonDocument::Compact));
        }
        if (kind == QLatin1String("group"))
            return ScriptedReply::json(201, QJsonDocument(item).toJson(QJsonDocument::Compact));
        return ScriptedReply::json(201, "{}");
    }
};

// A record as the version before this one wrote it, for the upgrade.
struct EarlierOutbox {
    QJsonObject object;
    QJsonValue toJson() const { return object; }
    static std::optional<EarlierOutbox> fromJson(const QJsonValue &value)
    {
        return EarlierOutbox{value.toObject()};
    }
};

class TestAppModelOutbox : public QObject
{
    Q_OBJECT

    static QString ann() { return QStringLiteral("+15145550199"); }
    static QString bob() { return QStringLiteral("+15145550111"); }
    static QString t(const char *key) { return AppHarness::text(key); }

    // Opens a conversation from a fresh snapshot (no request) and forgets the requests so far.
    static void open(MessagesRig &r, const QString &contact, const QString &id)
    {
        r.storeThread(contact, MessagesRig::records({id}), 1, 0, 1);
        r.run(r.model.smsController().openThread(contact));
        r.server.clearRequests();
    }
    // Ann's conversation as the service holds it: message 1, and Ann's copy of "text s1" (id s1,
    // outgoing) when `withCopy`.
    static void annHolds(MessagesRig &r, bool withCopy)
    {
        QList<QByteArray> held{MessagesRig::message("1", 1, true)};
        if (withCopy)
            held << MessagesRig::message("s1", 0, true, QStringLiteral("2026-03-01T12:00:30Z"));
        r.answerMessages(ann(), MessagesRig::page(held, held.size(), 0));
    }
    // Copies the outbox's file into another harness's snapshot folder: the program started
    // again on the same data.
    static void carryOver(MessagesRig &from, MessagesRig &to)
    {
        from.app.cache.waitForWorker();
        const QString source = from.app.cache.fileName(Outbox::storeKey());
        QVERIFY(QFile::exists(source));
        QVERIFY(QFile::copy(source, to.app.cache.fileName(Outbox::storeKey())));
        // The items' files beside it.
        const QDir folder(from.app.cache.directory());
        for (const QString &name : folder.entryList({QStringLiteral("outbox-*")}, QDir::Files)) {
            QVERIFY(QFile::copy(folder.filePath(name),
                                to.app.cache.directory() + QLatin1Char('/') + name));
        }
    }

    // Points the service's list at the kind's path; for chat, the signed-in user and the open
    // thread 9 too.
    static void serve(MessagesRig &r, SavingService &service, const QString &kind,
                      const QByteArray &reply)
    {
        service.kind = kind;
        service.saveReply = reply;
        r.server.setHandler(
            [&service](const RecordedRequest &request) { return service.answer(request); });
        if (kind == QLatin1String("sms")) {
            service.listPath = "/sms/messages";
            service.listKey = "messages";
            service.postPath = "/sms/send";
            open(r, ann(), QStringLiteral("1"));
        } else if (kind == QLatin1String("group")) {
            service.listPath = "/chat/threads";
            service.listKey = "threads";
            service.postPath = "/chat/groups";
            AccountProfile profile;
            profile.id = 4;
            profile.name = QStringLiteral("Me");
            seed(r.model).setProfile(profile);
            seed(r.model).setChatOn(true);
        } else if (kind == QLatin1String("chat")) {
            service.listPath = "/chat/threads/9/messages";
            service.listKey = "messages";
            AccountProfile profile;
            profile.id = 4;
            profile.name = QStringLiteral("Me");
            seed(r.model).setProfile(profile);
            seed(r.model).setChatOn(true);
            ChatThread thread;
            thread.id = 9;
            thread.kind = QStringLiteral("group");
            thread.title = QStringLiteral("T9");
            seed(r.model).setOpenChat(thread);
        } else if (kind == QLatin1String("template")) {
            service.listPath = "/sms/templates";
            service.listKey = "templates";
        } else if (kind == QLatin1String("autoReply")) {
            service.listPath = "/sms/auto-replies";
            service.listKey = "replies";
        } else {
            service.listPath = "/contacts";
            service.listKey = "contacts";
        }
    }
    // The user sends (saves) the kind's item: "Doublon".
    static std::optional<QString> save(MessagesRig &r, const QString &kind)
    {
        if (kind == QLatin1String("sms")) {
            r.model.sms().setDraft(QStringLiteral("Doublon"));
            r.run(r.model.smsController().sendDraft());
            return std::nullopt;
        }
        if (kind == QLatin1String("group"))
            return r.run(r.model.chatController().createGroup(QStringLiteral("Doublon"), {5}));
        if (kind == QLatin1String("chat"))
            return r.run(r.model.chatController().sendChat(QStringLiteral("Doublon"), {}));
        if (kind == QLatin1String("template")) {
            return r.run(r.model.smsController().saveTemplate(
                std::nullopt, QStringLiteral("Doublon"), QStringLiteral("Texte")));
        }
        if (kind == QLatin1String("autoReply")) {
            return r.run(r.model.smsController().saveAutoReply(std::nullopt, QStringLiteral("KW1"),
                                                               QStringLiteral("Texte"), true));
        }
        ContactInput input;
        input.firstName = QStringLiteral("Doublon");
        input.phone = QStringLiteral("5145550123");
        return r.run(r.model.directoryController().saveContact(input, std::nullopt));
    }

    // The items of a kind where the user looks for them: the conversation or thread shown, the
    // template and auto-reply lists, the contact list, the group list.
    static QList<OutboxItem> shown(MessagesRig &r, const QString &kind)
    {
        QList<OutboxItem> items;
        if (kind == QLatin1String("sms"))
            items = r.model.sms().optimistic();
        else if (kind == QLatin1String("chat"))
            items = r.model.chat().chatOutbox();
        else if (kind == QLatin1String("group"))
            items = r.model.chat().unsentGroups();
        else if (kind == QLatin1String("contact"))
            items = r.model.directory().unsentContacts();
        else
            items = r.model.sms().unsentSaves();
        return items;
    }
    // Lets the looks that come by themselves run, one after the other, until the outbox is empty
    // or its item is no longer looked for (the service holds no scheduled message, whose watch
    // would sleep too).
    static void letLooksRun(MessagesRig &r)
    {
        const auto settled = [&] {
            const QList<OutboxItem> &items = r.model.smsController().outboxItems();
            return items.isEmpty() || items.first().lookedOut;
        };
        for (const double wait : Outbox::lookWaits) {
            QVERIFY(MessagesRig::waitUntil(
                [&] { return settled() || r.app.clock.pendingSleeps() == 1; }));
            if (settled())
                return;
            r.app.clock.advance(wait);
        }
        QVERIFY(MessagesRig::waitUntil(settled));
    }

private Q_SLOTS:
    // The service stores the message well after the client gave up waiting: the first look
    // finds nothing, yet the draft stays unconfirmed (not "not sent"), and neither a retry nor
    // the later looks send it a second time once the service lists it.
    void slowSendIsNeverSentTwice_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("retry") << "retry";
        QTest::newRow("poll") << "poll";
        QTest::newRow("retry before it is stored") << "early retry";
    }
    void slowSendIsNeverSentTwice()
    {
        QFETCH(QString, then);
        MessagesRig r(2.0);
        open(r, ann(), QStringLiteral("1"));
        r.server.hold("POST", "/sms/send");
        annHolds(r, false);
        r.model.sms().setDraft(QStringLiteral("text s1"));
        r.run(r.model.smsController().sendDraft());
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        const OutboxItem draft = r.model.sms().optimistic().first();
        QVERIFY(draft.unconfirmed());
        QVERIFY(!draft.failed() && !draft.sending());
        QCOMPARE(draft.text, QStringLiteral("text s1"));

        if (then == QLatin1String("early retry")) {
            // Looked for, not there yet: a retry must not send while the first may still land.
            // It sends once more only here, since the service says it does not hold it.
            r.server.release();
            r.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
            r.run(r.model.smsController().retry(draft.id));
            QCOMPARE(r.count("POST", "/sms/send"), 2);
            return;
        }
        // The service stores it now.
        annHolds(r, true);
        if (then == QLatin1String("retry"))
            r.run(r.model.smsController().retry(draft.id));
        else
            r.run(r.model.smsController().reconcileOutbox());
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        QVERIFY(r.model.sms().optimistic().isEmpty());
        QCOMPARE(r.model.sms().thread().last().identity(), QStringLiteral("sms:s1"));
    }

    // A retry of an unconfirmed message that again gets no clear answer starts its looks
    // afresh: the looks of its first send stop, so that its conversation is read once at each
    // wake, and it shows failed only after the retry's own last look.
    void retryLooksAfresh()
    {
        MessagesRig r(2.0);
        open(r, ann(), QStringLiteral("1"));
        r.server.hold("POST", "/sms/send");
        annHolds(r, false);
        r.model.sms().setDraft(QStringLiteral("text s1"));
        // What else sleeps meanwhile (the conversation's own timers).
        const int others = r.app.clock.pendingSleeps();
        r.run(r.model.smsController().sendDraft());
        const OutboxItem draft = r.model.sms().optimistic().first();
        QVERIFY(draft.unconfirmed());
        // The first send's first look, 5 s on.
        int reads = r.count("GET", "/sms/messages");
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == others + 1; }));
        r.app.clock.advance(5);
        QVERIFY(
            MessagesRig::waitUntil([&] { return r.count("GET", "/sms/messages") == reads + 1; }));
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == others + 1; }));

        r.run(r.model.smsController().retry(draft.id));
        QCOMPARE(r.count("POST", "/sms/send"), 2);
        QVERIFY(r.model.sms().optimistic().first().unconfirmed());
        reads = r.count("GET", "/sms/messages");
        QCOMPARE(r.app.clock.pendingSleeps(), others + 2);
        // The retry's looks, one read each; the first send's wait ends at the second without a
        // look of its own.
        const QList<int> sleeping{others + 2, others + 1, others + 1, others};
        for (qsizetype look = 0; look < sleeping.size(); ++look) {
            QVERIFY(!r.model.sms().optimistic().first().failed());
            const int before = r.count("GET", "/sms/messages");
            r.app.clock.advance(Outbox::lookWaits.at(look));
            QVERIFY(MessagesRig::waitUntil([&] {
                return r.count("GET", "/sms/messages") == before + 1 &&
                       r.app.clock.pendingSleeps() == sleeping.at(look);
            }));
        }
        QVERIFY(
            MessagesRig::waitUntil([&] { return r.model.sms().optimistic().first().failed(); }));
        QCOMPARE(r.count("GET", "/sms/messages"), reads + int(Outbox::lookWaits.size()));
        QCOMPARE(r.count("POST", "/sms/send"), 2);
        r.server.release();
    }

    // The poll itself looks for unconfirmed sends, in every conversation, not only the one
    // shown.
    void pollLooksForUnconfirmedSends()
    {
        MessagesRig r(2.0);
        open(r, ann(), QStringLiteral("1"));
        r.server.replace("POST", "/sms/send", ScriptedReply::json(201, "{\"message_id\":"));
        annHolds(r, false);
        r.model.sms().setDraft(QStringLiteral("text s1"));
        r.run(r.model.smsController().sendDraft());
        QVERIFY(r.model.sms().optimistic().first().unconfirmed());
        open(r, bob(), QStringLiteral("b1"));
        QVERIFY(r.model.sms().optimistic().isEmpty());
        annHolds(r, true);
        r.run(r.model.smsController().pollInbox());
        QCOMPARE(r.count("POST", "/sms/send"), 0);
        // Ann's conversation is read once, for the send.
        const QStringList reads = r.sent().filter(QStringLiteral("GET /sms/messages"));
        QCOMPARE(reads.filter(QStringLiteral("5145550199")).size(), 1);
        QVERIFY(r.model.smsController().outboxItems().isEmpty());
        r.run(r.model.smsController().openThread(ann()));
        QVERIFY(r.model.sms().optimistic().isEmpty());
    }

    // Send to Ann, open Bob while the request runs, the send fails: Bob's screen shows nothing
    // of it, and Ann's failed message is back with its text when her conversation opens again.
    void failedSendStaysWithItsConversation()
    {
        MessagesRig r;
        open(r, ann(), QStringLiteral("1"));
        r.storeThread(bob(), MessagesRig::records({"b1"}), 1, 0, 1);
        r.server.replace("POST", "/sms/send", ScriptedReply::error(422, "invalid", "Refusé"));
        r.server.hold("POST", "/sms/send");
        r.model.sms().setDraft(QStringLiteral("pour Ann"));
        auto send = r.model.smsController().sendDraft();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        r.run(r.model.smsController().openThread(bob()));
        r.server.release();
        r.run(std::move(send));
        QVERIFY(r.model.sms().optimistic().isEmpty());
        QCOMPARE(r.model.session().listBanner(), std::nullopt);

        r.run(r.model.smsController().openThread(ann()));
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        const OutboxItem failed = r.model.sms().optimistic().first();
        QVERIFY(failed.failed());
        QCOMPARE(failed.text, QStringLiteral("pour Ann"));
        QCOMPARE(failed.box, ann());

        // Its retry goes to Ann, whatever the composer holds.
        r.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
        r.server.clearRequests();
        r.run(r.model.smsController().retry(failed.id));
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        for (const RecordedRequest &request : r.server.requests()) {
            if (request.method == "POST")
                QCOMPARE(request.json().toObject().value("contact").toString(), ann());
        }
        QVERIFY(r.model.sms().optimistic().isEmpty());
    }

    // The outbox an earlier version left (one record, its SMS drafts and its saves, files inline)
    // is taken over whole: every item where the user looks for it, in the state it was, with
    // its file and what it needs to go again, and the record written anew, its files beside it.
    void earlierVersionsOutboxIsTakenOver()
    {
        MessagesRig r(2.0);
        const QString pdf = QString::fromLatin1(QByteArray("%PDF-1").toBase64());
        const QJsonObject upload{{"field", "files"},
                                 {"filename", "plan.pdf"},
                                 {"mime", "application/pdf"},
                                 {"data", pdf}};
        const QJsonObject earlier{
            {"drafts", QJsonArray{QJsonObject{{"id", "d1"},
                                              {"messageType", "sms"},
                                              {"contact", ann()},
                                              {"message", "à garder"},
                                              {"type", 0},
                                              {"date", ""},
                                              {"failed", true},
                                              {"heldBefore", QJsonArray{"sms:1"}},
                                              {"media", QJsonObject{{"filename", "plan.pdf"},
                                                                    {"mime", "application/pdf"},
                                                                    {"data", pdf}}}},
                                  QJsonObject{{"id", "d2"},
                                              {"messageType", "sms"},
                                              {"contact", bob()},
                                              {"message", "peut-être"},
                                              {"type", 0},
                                              {"date", ""},
                                              {"unconfirmed", true}}}},
            {"saves", QJsonArray{QJsonObject{{"id", "s1"},
                                             {"kind", "chat"},
                                             {"box", "9"},
                                             {"label", "plan.pdf"},
                                             {"text", " Bonjour "},
                                             {"files", QJsonArray{"plan.pdf"}},
                                             {"sending", true},
                                             {"uploads", QJsonArray{upload}}},
                                 QJsonObject{{"id", "s2"},
                                             {"kind", "contact"},
                                             {"box", ""},
                                             {"label", "Ann\nRoy\n"},
                                             {"text", "5145550199\n"},
                                             {"failed", true}},
                                 QJsonObject{{"id", "s3"},
                                             {"kind", "group"},
                                             {"box", ""},
                                             {"label", "Équipe"},
                                             {"text", "11,12"},
                                             {"failed", true}}}}};
        r.app.cache.save(EarlierOutbox{earlier}, Outbox::storeKey(), r.app.clock.now());
        QVERIFY(MessagesRig::waitUntil(
            [&] { return r.model.smsController().outboxItems().size() == 5; }));
        QHash<QString, OutboxItem> items;
        for (const OutboxItem &item : r.model.smsController().outboxItems())
            items.insert(item.id, item);
        QCOMPARE(items.value("d1").kind, OutboxKinds::sms);
        QCOMPARE(items.value("d1").box, ann());
        QCOMPARE(items.value("d1").text, QStringLiteral("à garder"));
        QVERIFY(items.value("d1").failed() && items.value("d1").retriable());
        QCOMPARE(items.value("d1").media()->data, QByteArray("%PDF-1"));
        QVERIFY(items.value("d2").unconfirmed());
        QCOMPARE(items.value("d2").box, bob());
        QVERIFY(items.value("s1").unknown());
        QCOMPARE(items.value("s1").text, QStringLiteral("Bonjour"));
        QCOMPARE(items.value("s1").uploads.first().data, QByteArray("%PDF-1"));
        QVERIFY(items.value("s2").failed());
        QCOMPARE(items.value("s3").extra.value("members").toArray(), (QJsonArray{11, 12}));

        // Written anew: the files beside the record, not in it.
        r.app.cache.waitForWorker();
        QFile record(r.app.cache.fileName(Outbox::storeKey()));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray written = record.readAll();
        QVERIFY(written.contains("\"items\""));
        QVERIFY(!written.contains(pdf.toLatin1()));
        QCOMPARE(QDir(r.app.cache.directory())
                     .entryList({QStringLiteral("outbox-*")}, QDir::Files)
                     .size(),
                 2);

        // The contact goes again as it was typed.
        r.server.clearRequests();
        r.run(r.model.smsController().retryItem(QStringLiteral("s2")));
        QCOMPARE(r.server.count("POST", "/contacts"), 1);
        for (const RecordedRequest &request : r.server.requests()) {
            if (request.method == "POST") {
                QCOMPARE(request.json()[QLatin1String("first_name")].toString(),
                         QStringLiteral("Ann"));
                QCOMPARE(request.json()[QLatin1String("last_name")].toString(),
                         QStringLiteral("Roy"));
                QCOMPARE(request.json()[QLatin1String("phone")].toString(),
                         QStringLiteral("5145550199"));
            }
        }
    }

    // Failed and unconfirmed sends come back after a restart (with their file), in a private
    // file; one that was still on its way at the end comes back as unconfirmed. Signing out
    // takes them away.
    void draftsSurviveRestart_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("state");
        QTest::newRow("refused") << "refused"
                                 << "failed";
        QTest::newRow("on its way at the end") << "on its way"
                                               << "unconfirmed";
    }
    void draftsSurviveRestart()
    {
        QFETCH(QString, when);
        QFETCH(QString, state);
        MessagesRig before;
        open(before, ann(), QStringLiteral("1"));
        if (when == QLatin1String("refused"))
            before.server.replace("POST", "/sms/send",
                                  ScriptedReply::error(422, "invalid", "Refusé"));
        else
            before.server.hold("POST", "/sms/send");
        before.model.sms().setDraft(QStringLiteral("à garder"));
        seed(before.model)
            .setAttachment(SMSAttachment{QStringLiteral("plan.pdf"),
                                         QStringLiteral("application/pdf"), QByteArray("%PDF-1")});
        auto send = before.model.smsController().sendDraft();
        if (when == QLatin1String("refused")) {
            before.run(std::move(send));
        } else {
            QVERIFY(MessagesRig::waitUntil([&] { return before.server.heldCount() == 1; }));
            // On disk before its request left, not queued behind other writes.
            QFile early(before.app.cache.fileName(Outbox::storeKey()));
            QVERIFY(early.open(QIODevice::ReadOnly));
            QVERIFY(early.readAll().contains(QStringLiteral("à garder").toUtf8()));
        }

        // The file's bytes are a private file of their own beside the record, which only names
        // it.
        before.app.cache.waitForWorker();
        QFile record(before.app.cache.fileName(Outbox::storeKey()));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray recorded = record.readAll();
        QVERIFY(!recorded.contains(QByteArray("%PDF-1").toBase64()));
        const QStringList media =
            QDir(before.app.cache.directory()).entryList({QStringLiteral("outbox-*")}, QDir::Files);
        QCOMPARE(media.size(), 1);
        const QString mediaPath = before.app.cache.directory() + QLatin1Char('/') + media.first();
        QCOMPARE(QFile::permissions(mediaPath) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        QVERIFY(recorded.contains(media.first().toUtf8()));

        MessagesRig after;
        carryOver(before, after);
        const QFile::Permissions perms =
            QFile::permissions(before.app.cache.fileName(Outbox::storeKey()));
        QCOMPARE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                          QFile::WriteOther | QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadUser | QFile::WriteUser);
        annHolds(after, false);
        open(after, ann(), QStringLiteral("1"));
        // Read off the window's thread.
        QVERIFY(MessagesRig::waitUntil([&] { return after.model.sms().optimistic().size() == 1; }));
        const OutboxItem kept = after.model.sms().optimistic().first();
        QCOMPARE(kept.text, QStringLiteral("à garder"));
        QCOMPARE(kept.media()->filename, QStringLiteral("plan.pdf"));
        QCOMPARE(kept.media()->data, QByteArray("%PDF-1"));
        QVERIFY(!kept.sending());
        QCOMPARE(kept.failed(), state == QLatin1String("failed"));
        QCOMPARE(kept.unconfirmed(), state == QLatin1String("unconfirmed"));

        // The wipe erases the snapshot folder, the outbox's file with it, and the session that
        // held the drafts.
        QCOMPARE(QFileInfo(after.app.cache.fileName(Outbox::storeKey())).absolutePath(),
                 QFileInfo(after.app.cache.directory() + QStringLiteral("/x")).absolutePath());
        QVERIFY(after.app.signOut());
        QVERIFY(after.app.localData.erased.contains(QStringLiteral("snapshots")));
        QVERIFY(after.model.sms().optimistic().isEmpty());
        after.app.cache.removeAll();
        QVERIFY(after.model.smsController().outboxItems().isEmpty());
        before.server.release();
    }

    // A message sent at once after the program started, while what the former run left is still
    // being read: it shows on its way at once, and what was read joins it.
    void sentWhileTheFormerRunIsRead()
    {
        MessagesRig before;
        open(before, ann(), QStringLiteral("1"));
        before.server.replace("POST", "/sms/send", ScriptedReply::error(422, "invalid", "Refusé"));
        before.model.sms().setDraft(QStringLiteral("à garder"));
        before.run(before.model.smsController().sendDraft());
        QCOMPARE(before.model.sms().optimistic().size(), 1);

        MessagesRig after;
        carryOver(before, after);
        annHolds(after, false);
        after.storeThread(ann(), MessagesRig::records({QStringLiteral("1")}), 1, 0, 1);
        after.server.hold("POST", "/sms/send");
        // Nothing runs the event loop until both are under way: the record is not read yet.
        auto opening = after.model.smsController().openThread(ann());
        after.model.sms().setDraft(QStringLiteral("tout de suite"));
        auto sending = after.model.smsController().sendDraft();
        QCOMPARE(after.model.sms().draft(), QString());
        const QList<OutboxItem> shown = after.model.sms().optimistic();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, QStringLiteral("tout de suite"));
        QVERIFY(shown.first().sending());

        after.run(std::move(opening));
        QVERIFY(MessagesRig::waitUntil([&] { return after.server.heldCount() == 1; }));
        // On disk, with what was read, before its request left.
        QFile early(after.app.cache.fileName(Outbox::storeKey()));
        QVERIFY(early.open(QIODevice::ReadOnly));
        const QByteArray recorded = early.readAll();
        QVERIFY(recorded.contains(QStringLiteral("tout de suite").toUtf8()));
        QVERIFY(recorded.contains(QStringLiteral("à garder").toUtf8()));
        QVERIFY(MessagesRig::waitUntil([&] { return after.model.sms().optimistic().size() == 2; }));
        QCOMPARE(after.model.sms().optimistic().at(0).text, QStringLiteral("à garder"));
        QVERIFY(after.model.sms().optimistic().at(0).failed());
        QCOMPARE(after.model.sms().optimistic().at(1).text, QStringLiteral("tout de suite"));
        QVERIFY(after.model.sms().optimistic().at(1).sending());
        after.server.release();
        after.run(std::move(sending));
        QCOMPARE(after.count("POST", "/sms/send"), 1);
        QCOMPARE(after.model.sms().optimistic().size(), 1);
        QCOMPARE(after.model.sms().optimistic().first().text, QStringLiteral("à garder"));
    }

    // A save whose answer cannot be read, or comes too late, while the service stored it. The
    // service's list fails once right after the save, so the look at once finds nothing; what
    // follows must never give the service a second copy, and must end the "not confirmed" state:
    // the user saving (sending) the same again, a retry of the chat bubble, the looks that come
    // later by themselves, or the poll.
    void savedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("then");
        for (const char *kind : {"chat", "template", "autoReply", "contact"}) {
            QStringList thens{QStringLiteral("save again"), QStringLiteral("look later")};
            if (QByteArray(kind) == "chat")
                thens << QStringLiteral("retry");
            if (QByteArray(kind) == "template" || QByteArray(kind) == "autoReply")
                thens << QStringLiteral("poll");
            for (const char *reply :
                 {"unreadable", "wrong type", "held", "5xx after storing", "drop after storing"}) {
                for (const QString &then : std::as_const(thens))
                    QTest::addRow("%s, %s, %s", kind, reply, qPrintable(then))
                        << kind << QByteArray(reply) << then;
            }
        }
    }
    void savedOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, reply);
        QFETCH(QString, then);
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, kind, reply);
        if (reply == "held")
            r.server.hold("POST", service.listPath);
        service.failListAfterSave = true;
        const std::optional<QString> first = save(r, kind);
        QCOMPARE(service.items.size(), 1);
        if (kind == QLatin1String("chat")) {
            // The thread shows it as not confirmed, with its text; the composer is free.
            QCOMPARE(first, std::nullopt);
            QCOMPARE(r.model.chat().chatOutbox().size(), 1);
            const OutboxItem shown = r.model.chat().chatOutbox().first();
            QVERIFY(shown.unknown());
            QCOMPARE(shown.text, QStringLiteral("Doublon"));
        } else {
            QCOMPARE(first, std::optional<QString>(t("outbox.saveUnconfirmed")));
        }
        QCOMPARE(r.model.smsController().outboxItems().size(), 1);

        if (then == QLatin1String("save again")) {
            // The list is looked at first and shows the service's copy.
            QCOMPARE(save(r, kind), std::nullopt);
        } else if (then == QLatin1String("retry")) {
            const QString id = r.model.chat().chatOutbox().first().id;
            QCOMPARE(r.run(r.model.chatController().retryChat(id)), std::nullopt);
        } else if (then == QLatin1String("poll")) {
            r.run(r.model.smsController().reconcileOutbox());
        } else {
            // Nobody does anything: the list is read again a little later.
            QCOMPARE(r.app.clock.pendingSleeps(), 1);
            r.app.clock.advance(5);
            QVERIFY(MessagesRig::waitUntil(
                [&] { return r.model.smsController().outboxItems().isEmpty(); }));
        }
        QCOMPARE(service.items.size(), 1);
        QCOMPARE(r.server.count("POST", service.listPath), 1);
        // Nothing is left to look for, and nothing shows as not confirmed.
        QVERIFY(r.model.smsController().outboxItems().isEmpty());
        QVERIFY(r.model.chat().chatOutbox().isEmpty());
        r.server.release();
    }

    // Every kind against every answer that leaves a save's outcome open: no answer within the
    // client's limit, a gateway's 5xx, a connection dropped after the service stored it or
    // before, a success that cannot be read. The look right after fails too. Whatever follows
    // (the user's retry, or nobody doing anything while the looks come by themselves), the
    // service ends with one copy, and an item the service never got is never taken for
    // delivered: it stays where the user looks for it, failed with its reason, and the poll stops
    // looking for it.
    void everyKindEveryReply_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("then");
        for (const char *kind : {"sms", "chat", "group", "template", "autoReply", "contact"}) {
            for (const char *reply : {"held", "5xx after storing", "drop after storing",
                                      "drop before storing", "unreadable"}) {
                for (const char *then : {"retry", "look later"})
                    QTest::addRow("%s, %s, %s", kind, reply, then)
                        << kind << QByteArray(reply) << QString::fromLatin1(then);
            }
        }
    }
    void everyKindEveryReply()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, reply);
        QFETCH(QString, then);
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, kind, reply);
        if (reply == "held")
            r.server.hold("POST", service.savePath());
        service.failListAfterSave = true;
        const bool stored = reply != "drop before storing";
        save(r, kind);
        QCOMPARE(service.items.size(), stored ? 1 : 0);
        QCOMPARE(r.model.smsController().outboxItems().size(), 1);
        const OutboxItem kept = r.model.smsController().outboxItems().first();
        QVERIFY(kept.unconfirmed());
        QCOMPARE(shown(r, kind).size(), 1);
        QCOMPARE(shown(r, kind).first().id, kept.id);
        service.saveReply = "stored";

        if (then == QLatin1String("retry")) {
            // Looked for first: sent again only when the service does not hold it.
            r.run(r.model.smsController().retryItem(kept.id));
            QCOMPARE(r.server.count("POST", service.savePath()), stored ? 1 : 2);
            QCOMPARE(service.items.size(), 1);
            QVERIFY(r.model.smsController().outboxItems().isEmpty());
            QVERIFY(shown(r, kind).isEmpty());
        } else {
            letLooksRun(r);
            QCOMPARE(r.server.count("POST", service.savePath()), 1);
            QCOMPARE(service.items.size(), stored ? 1 : 0);
            if (stored) {
                QVERIFY(r.model.smsController().outboxItems().isEmpty());
            } else {
                // Never at the service: failed, with its reason, where the user looks for it.
                QCOMPARE(shown(r, kind).size(), 1);
                const OutboxItem failed = shown(r, kind).first();
                QVERIFY(failed.failed() && failed.retriable());
                QCOMPARE(failed.reason, t("outbox.notFound"));
                // No longer looked for.
                const int lists = r.server.count("GET", service.listPath);
                r.run(r.model.smsController().reconcileOutbox());
                QCOMPARE(r.server.count("GET", service.listPath), lists);
                // Deleted by the user, it goes.
                r.model.smsController().deleteItem(failed.id);
                QVERIFY(r.model.smsController().outboxItems().isEmpty());
                QVERIFY(shown(r, kind).isEmpty());
            }
        }
        r.server.release();
    }

    // A refusal is the service's 4xx only; a 5xx or a 408 says nothing of whether it stored the
    // item: the list is read before anything is sent again.
    void onlyA4xxIsRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        for (const int status : {500, 502, 503, 504, 408})
            QTest::addRow("%d", status) << status << false;
        for (const int status : {400, 403, 409, 422})
            QTest::addRow("%d", status) << status << true;
    }
    void onlyA4xxIsRefused()
    {
        QFETCH(int, status);
        QFETCH(bool, refused);
        const Failure failure(APIError{APIError::Kind::http, status, QStringLiteral("x"),
                                       QStringLiteral("x"), std::nullopt, std::nullopt});
        QCOMPARE(Outbox::outcomeUnknown(failure), !refused);
        QVERIFY(Outbox::outcomeUnknown(Failure(APIError::timeout)));
        QVERIFY(Outbox::outcomeUnknown(Failure(APIError::network)));
        QVERIFY(Outbox::outcomeUnknown(Failure(APIError::decode())));
        QVERIFY(!Outbox::outcomeUnknown(Failure(APIError::noSession())));
    }

    // A new message to a number whose conversation was never opened here, lost on the way (the
    // connection dropped before the service stored it), while the conversation holds an older
    // message with the same text: that message is not its copy, so it is not taken for sent.
    void lostSendIsNotTakenForAnOlderMessage()
    {
        MessagesRig r(2.0);
        SavingService service;
        service.kind = QStringLiteral("sms");
        service.listPath = "/sms/messages";
        service.listKey = "messages";
        service.postPath = "/sms/send";
        service.saveReply = "drop before storing";
        service.items.append(
            QJsonObject{{QStringLiteral("id"), QStringLiteral("old")},
                        {QStringLiteral("message_type"), QStringLiteral("sms")},
                        {QStringLiteral("contact"), ann()},
                        {QStringLiteral("message"), QStringLiteral("En route")},
                        {QStringLiteral("type"), 0},
                        {QStringLiteral("read"), 1},
                        {QStringLiteral("date"), QStringLiteral("2026-02-28T18:00:00Z")}});
        r.server.setHandler(
            [&service](const RecordedRequest &request) { return service.answer(request); });
        r.model.smsController().startNewMessage();
        r.model.sms().setComposeRecipient(ann());
        r.model.sms().setDraft(QStringLiteral("En route"));
        r.run(r.model.smsController().sendDraft());
        QCOMPARE(r.server.count("POST", "/sms/send"), 1);
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        QVERIFY(r.model.sms().optimistic().first().unconfirmed());
        letLooksRun(r);
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        QVERIFY(r.model.sms().optimistic().first().failed());
    }

    // An edit (of a template, an auto-reply, a contact) whose answer says nothing clear is kept
    // like a creation, shown where the user looks for it and looked for: found edited at the
    // service, it goes; not applied, its retry sends it once more.
    void editsAreKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reply");
        for (const char *kind : {"template", "autoReply", "contact"}) {
            for (const char *reply : {"5xx after storing", "drop before storing"})
                QTest::addRow("%s, %s", kind, reply)
                    << QString::fromLatin1(kind) << QByteArray(reply);
        }
    }
    void editsAreKept()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, reply);
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, kind, reply);
        QJsonObject row{{QStringLiteral("id"), 700}, {QStringLiteral("sort_order"), 0}};
        ContactInput input;
        input.firstName = QStringLiteral("Doublon");
        input.phone = QStringLiteral("5145550123");
        if (kind == QLatin1String("contact")) {
            ContactInput old = input;
            old.firstName = QStringLiteral("Ancien");
            row = old.jsonObject();
            row.insert(QStringLiteral("id"), 700);
        } else if (kind == QLatin1String("template")) {
            row.insert(QStringLiteral("label"), QStringLiteral("Ancien"));
            row.insert(QStringLiteral("body"), QStringLiteral("Texte"));
        } else {
            row.insert(QStringLiteral("keyword"), QStringLiteral("Ancien"));
            row.insert(QStringLiteral("body"), QStringLiteral("Texte"));
            row.insert(QStringLiteral("enabled"), true);
        }
        service.items.append(row);
        service.failListAfterSave = true;
        const auto edit = [&]() -> std::optional<QString> {
            const std::optional<QString> id = QStringLiteral("700");
            if (kind == QLatin1String("template")) {
                return r.run(r.model.smsController().saveTemplate(id, QStringLiteral("Doublon"),
                                                                  QStringLiteral("Texte")));
            }
            if (kind == QLatin1String("autoReply")) {
                return r.run(r.model.smsController().saveAutoReply(id, QStringLiteral("Doublon"),
                                                                   QStringLiteral("Texte"), true));
            }
            return r.run(r.model.directoryController().saveContact(input, id));
        };
        QCOMPARE(edit(), std::optional<QString>(t("outbox.saveUnconfirmed")));
        QCOMPARE(shown(r, kind).size(), 1);
        const OutboxItem kept = shown(r, kind).first();
        QVERIFY(kept.unconfirmed());
        QCOMPARE(kept.target, QStringLiteral("700"));
        const QByteArray method = kind == QLatin1String("contact") ? "PATCH" : "PUT";
        const QByteArray path = service.listPath + "/700";
        service.saveReply = "stored";
        // (Qt itself sends a PUT once more on a dropped kept-alive connection: counted from here.)
        const int edits = r.server.count(method, path);
        r.run(r.model.smsController().retryItem(kept.id));
        QCOMPARE(r.server.count(method, path), edits + (reply == "drop before storing" ? 1 : 0));
        QVERIFY(shown(r, kind).isEmpty());
        QVERIFY(r.model.smsController().outboxItems().isEmpty());
        const QJsonObject edited = service.items.first().toObject();
        QCOMPARE(edited
                     .value(kind == QLatin1String("contact")    ? QStringLiteral("first_name")
                            : kind == QLatin1String("template") ? QStringLiteral("label")
                                                                : QStringLiteral("keyword"))
                     .toString(),
                 QStringLiteral("Doublon"));
    }

    // Another device of the account sent the same text a moment ago (after the conversation or
    // thread shown here was read); this send is lost on the way. The other device's copy is not
    // taken for this one: it stays, looked for, then failed with its reason, and its retry sends
    // it (the user sent it twice, from two devices).
    void sameTextFromAnotherDeviceIsNotTheCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sms") << QStringLiteral("sms");
        QTest::newRow("chat") << QStringLiteral("chat");
    }
    void sameTextFromAnotherDeviceIsNotTheCopy()
    {
        QFETCH(QString, kind);
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, kind, "stored");
        // Shown here: what the service held before.
        if (kind == QLatin1String("chat"))
            r.run(r.model.chatController().reloadChat(9, true));
        // The other device's message.
        RecordedRequest other;
        other.method = "POST";
        other.path = service.savePath();
        other.body =
            QJsonDocument(QJsonObject{{QStringLiteral("contact"), ann()},
                                      {QStringLiteral("message"), QStringLiteral("Doublon")}})
                .toJson(QJsonDocument::Compact);
        service.items.append(service.row(other));
        service.saveReply = "drop before storing";
        save(r, kind);
        QCOMPARE(service.items.size(), 1);
        QCOMPARE(shown(r, kind).size(), 1);
        QVERIFY(shown(r, kind).first().unconfirmed());
        letLooksRun(r);
        QCOMPARE(shown(r, kind).size(), 1);
        QVERIFY(shown(r, kind).first().failed());
        QCOMPARE(shown(r, kind).first().reason, t("outbox.notFound"));
        service.saveReply = "stored";
        r.run(r.model.smsController().retryItem(shown(r, kind).first().id));
        QCOMPARE(service.items.size(), 2);
        QVERIFY(shown(r, kind).isEmpty());
    }

    // The same text sent twice while the first is still on its way: the service stores the first
    // and never gets the second. Its one copy confirms one of them, not both: the other stays,
    // not confirmed, rather than shown as sent.
    void oneCopyConfirmsOneSend()
    {
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, QStringLiteral("sms"), "held");
        r.server.hold("POST", "/sms/send");
        r.model.sms().setDraft(QStringLiteral("Doublon"));
        auto first = r.model.smsController().sendDraft();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        service.saveReply = "drop before storing";
        r.model.sms().setDraft(QStringLiteral("Doublon"));
        auto second = r.model.smsController().sendDraft();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 2; }));
        r.run(std::move(first));
        r.run(std::move(second));
        QCOMPARE(service.items.size(), 1);
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        QCOMPARE(r.model.sms().optimistic().first().text, QStringLiteral("Doublon"));
        QVERIFY(!r.model.sms().optimistic().first().sending());
        r.server.release();
    }

    // A chat message the service refuses is a failed bubble of its own thread, with its reason;
    // the composer lets it go, and another thread shows nothing of it.
    void refusedChatSendStaysInItsThread()
    {
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, QStringLiteral("chat"), "refused");
        QCOMPARE(save(r, QStringLiteral("chat")), std::nullopt);
        QCOMPARE(r.server.count("POST", service.listPath), 1);
        QCOMPARE(r.model.chat().chatOutbox().size(), 1);
        const OutboxItem failed = r.model.chat().chatOutbox().first();
        QVERIFY(failed.failed() && failed.retriable());
        QCOMPARE(failed.reason, QStringLiteral("Refusé"));
        QCOMPARE(failed.box, QStringLiteral("9"));
        ChatThread other;
        other.id = 10;
        other.kind = QStringLiteral("direct");
        seed(r.model).setOpenChat(other);
        QVERIFY(r.model.chat().chatOutbox().isEmpty());
    }

    // Signing out loses what has not reached the service: the count is known before.
    void unsentCountBeforeSignOut()
    {
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, QStringLiteral("chat"), "refused");
        QCOMPARE(r.model.unsentCount(), 0);
        save(r, QStringLiteral("chat"));
        ContactInput input;
        input.firstName = QStringLiteral("Doublon");
        input.phone = QStringLiteral("5145550123");
        r.server.replace("POST", "/contacts",
                         ScriptedReply::error(409, QStringLiteral("x"), QStringLiteral("x")));
        r.run(r.model.directoryController().saveContact(input, std::nullopt));
        QCOMPARE(r.model.unsentCount(), 2);
    }

    // The error of a send whose outcome was unknown goes once the retried message went.
    void bannerGoesWhenTheRetryWent()
    {
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, QStringLiteral("sms"), "drop before storing");
        save(r, QStringLiteral("sms"));
        QVERIFY(r.model.session().listBanner());
        service.saveReply = "stored";
        r.run(r.model.smsController().retry(r.model.sms().optimistic().first().id));
        QCOMPARE(service.items.size(), 1);
        QVERIFY(r.model.sms().optimistic().isEmpty());
        QCOMPARE(r.model.session().listBanner(), std::nullopt);
    }

    // The poll reads the conversation in sight again, so what reached it since (a message sent
    // from another device) shows without a refresh; out of sight it is left alone.
    void pollReadsTheOpenConversation_data()
    {
        QTest::addColumn<SidebarItem>("section");
        QTest::addColumn<bool>("read");
        QTest::newRow("in sight") << SidebarItem::Messages << true;
        QTest::newRow("another section") << SidebarItem::Keypad << false;
    }
    void pollReadsTheOpenConversation()
    {
        QFETCH(SidebarItem, section);
        QFETCH(bool, read);
        MessagesRig r(2.0);
        r.model.session().setSection(section);
        open(r, ann(), QStringLiteral("1"));
        annHolds(r, true);
        r.run(r.model.smsController().pollInbox());
        QCOMPARE(r.count("GET", "/sms/messages"), read ? 1 : 0);
        QCOMPARE(r.model.sms().thread().last().identity(),
                 read ? QStringLiteral("sms:s1") : QStringLiteral("sms:1"));
    }

    // The service never got it (the answer was lost with the request): every way on sends it
    // once more, and only once.
    void lostSaveGoesOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("then");
        for (const char *kind : {"chat", "template", "autoReply", "contact"})
            QTest::addRow("%s, save again", kind) << kind << QStringLiteral("save again");
        QTest::addRow("chat, retry") << QStringLiteral("chat") << QStringLiteral("retry");
    }
    void lostSaveGoesOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, then);
        MessagesRig r(2.0);
        SavingService service;
        serve(r, service, kind, "unreadable");
        service.stores = false;
        save(r, kind);
        QCOMPARE(service.items.size(), 0);
        // The looks that come later (each after a longer wait) find nothing and send nothing.
        const QList<double> waits{5, 15, 45, 135};
        for (qsizetype look = 0; look < waits.size(); ++look) {
            const int lists = r.server.count("GET", service.listPath);
            QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == 1; }));
            r.app.clock.advance(waits.at(look) - 0.5);
            QTest::qWait(0);
            QCOMPARE(r.server.count("GET", service.listPath), lists);
            r.app.clock.advance(0.5);
            QVERIFY(MessagesRig::waitUntil(
                [&] { return r.server.count("GET", service.listPath) == lists + 1; }));
        }
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == 0; }));
        QCOMPARE(r.server.count("POST", service.listPath), 1);
        QCOMPARE(r.model.smsController().outboxItems().size(), 1);
        service.stores = true;
        if (then == QLatin1String("retry")) {
            const QString id = r.model.chat().chatOutbox().first().id;
            QCOMPARE(r.run(r.model.chatController().retryChat(id)), std::nullopt);
        } else {
            QCOMPARE(save(r, kind), std::nullopt);
        }
        QCOMPARE(r.server.count("POST", service.listPath), 2);
        QCOMPARE(service.items.size(), 1);
        QVERIFY(r.model.smsController().outboxItems().isEmpty());
        QVERIFY(r.model.chat().chatOutbox().isEmpty());
    }

    // A chat message not confirmed stays with its thread: gone from another thread's view, back
    // with its text and file when its thread opens again, and after a restart; a retry the
    // service refuses keeps it, as failed, and the next retry sends it without looking.
    void unconfirmedChatStaysWithItsThread()
    {
        MessagesRig before(2.0);
        SavingService service;
        serve(before, service, QStringLiteral("chat"), "unreadable");
        service.stores = false;
        const MultipartFile plan{QStringLiteral("files"), QStringLiteral("plan.pdf"),
                                 QStringLiteral("application/pdf"), QByteArray("%PDF-1")};
        QCOMPARE(
            before.run(before.model.chatController().sendChat(QStringLiteral("Doublon"), {plan})),
            std::nullopt);
        QCOMPARE(before.model.chat().chatOutbox().size(), 1);
        QCOMPARE(before.model.chat().chatOutbox().first().files, QStringList{"plan.pdf"});
        ChatThread other;
        other.id = 10;
        other.kind = QStringLiteral("direct");
        seed(before.model).setOpenChat(other);
        QVERIFY(before.model.chat().chatOutbox().isEmpty());

        MessagesRig after(2.0);
        carryOver(before, after);
        SavingService again;
        serve(after, again, QStringLiteral("chat"), "refused");
        QVERIFY(
            MessagesRig::waitUntil([&] { return after.model.chat().chatOutbox().size() == 1; }));
        OutboxItem kept = after.model.chat().chatOutbox().first();
        QVERIFY(kept.unknown());
        QCOMPARE(kept.text, QStringLiteral("Doublon"));
        QCOMPARE(kept.uploads, QList<MultipartFile>{plan});

        // Looked for, absent, sent again: refused, so kept as failed with the reason shown on
        // its bubble (nothing over the thread).
        QCOMPARE(after.run(after.model.chatController().retryChat(kept.id)), std::nullopt);
        QCOMPARE(after.server.count("GET", again.listPath), 1);
        QCOMPARE(after.server.count("POST", again.listPath), 1);
        QCOMPARE(after.model.chat().chatOutbox().size(), 1);
        kept = after.model.chat().chatOutbox().first();
        QVERIFY(kept.failed());
        QCOMPARE(kept.text, QStringLiteral("Doublon"));
        QCOMPARE(kept.reason, QStringLiteral("Refusé"));

        // Refused: the next retry sends without looking for it, the file with it.
        after.server.clearRequests();
        again.saveReply = "unreadable";
        QCOMPARE(after.run(after.model.chatController().retryChat(kept.id)), std::nullopt);
        QCOMPARE(after.server.count("POST", again.listPath), 1);
        QCOMPARE(after.sent().at(1), QStringLiteral("POST ") + again.listPath);
        QVERIFY(after.server.requests().at(1).body.contains("%PDF-1"));
        QVERIFY(after.model.chat().chatOutbox().isEmpty());
        QCOMPARE(again.items.size(), 1);
    }

    // Files too large for the outbox's file are not written to disk: after a restart the
    // message names them, and when the service does not hold it, it cannot go again as it was
    // (said so, and kept as failed with its text) rather than go without its files.
    void largeFilesStayOutOfTheFile()
    {
        MessagesRig before(2.0);
        SavingService service;
        serve(before, service, QStringLiteral("chat"), "unreadable");
        service.stores = false;
        const MultipartFile big{QStringLiteral("files"), QStringLiteral("film.pdf"),
                                QStringLiteral("application/pdf"),
                                QByteArray(OutboxItem::keptUploadBytes + 1, 'x')};
        before.run(before.model.chatController().sendChat(QStringLiteral("Doublon"), {big}));
        QCOMPARE(before.model.chat().chatOutbox().size(), 1);
        QCOMPARE(before.model.chat().chatOutbox().first().uploads.size(), 1);

        MessagesRig after(2.0);
        carryOver(before, after);
        QVERIFY(QFileInfo(after.app.cache.fileName(Outbox::storeKey())).size() <
                OutboxItem::keptUploadBytes);
        SavingService again;
        serve(after, again, QStringLiteral("chat"), "unreadable");
        QVERIFY(
            MessagesRig::waitUntil([&] { return after.model.chat().chatOutbox().size() == 1; }));
        const OutboxItem kept = after.model.chat().chatOutbox().first();
        QCOMPARE(kept.files, QStringList{"film.pdf"});
        QVERIFY(kept.uploads.isEmpty());
        // No Retry can send it: none is offered.
        QVERIFY(!kept.retriable());
        QCOMPARE(after.run(after.model.chatController().retryChat(kept.id)),
                 std::optional<QString>(t("chat.fileGone")));
        QCOMPARE(after.server.count("POST", again.listPath), 0);
        // Looked for (it may have reached the service), then failed with its text.
        letLooksRun(after);
        QCOMPARE(after.model.chat().chatOutbox().size(), 1);
        QVERIFY(after.model.chat().chatOutbox().first().failed());
        QVERIFY(!after.model.chat().chatOutbox().first().retriable());
        QCOMPARE(after.model.chat().chatOutbox().first().text, QStringLiteral("Doublon"));
        QCOMPARE(after.server.count("POST", again.listPath), 0);
        // Delete takes it away.
        after.model.chatController().deleteUnsent(kept.id);
        QVERIFY(after.model.chat().chatOutbox().isEmpty());
    }

    // Without the list failing, the first save already looks and reports success.
    void unreadableSaveLooksAtOnce()
    {
        MessagesRig r(2.0);
        SavingService service;
        service.kind = QStringLiteral("template");
        service.saveReply = "unreadable";
        service.listPath = "/sms/templates";
        service.listKey = "templates";
        r.server.setHandler(
            [&](const RecordedRequest &request) { return service.answer(request); });
        QCOMPARE(r.run(r.model.smsController().saveTemplate(std::nullopt, QStringLiteral("Doublon"),
                                                            QStringLiteral("Texte"))),
                 std::nullopt);
        QCOMPARE(r.model.sms().templates().size(), 1);
        QCOMPARE(r.model.sms().templates().first().label, QStringLiteral("Doublon"));
        QVERIFY(r.model.smsController().outboxItems().isEmpty());
    }

    // A late page of the conversation left does not end the spinner of the one opened since.
    void latePageLeavesOtherSpinner()
    {
        MessagesRig r;
        r.storeThread(ann(), MessagesRig::records({"1"}), 1, 0, 3600);
        r.server.hold("GET", "/sms/messages");
        auto openingAnn = r.model.smsController().openThread(ann());
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        auto openingBob = r.model.smsController().openThread(bob());
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 2; }));
        QVERIFY(r.model.sms().threadStatus().loading());
        r.server.releaseOne(0);
        r.run(std::move(openingAnn));
        QVERIFY(r.model.sms().threadStatus().loading());
        QVERIFY(r.model.sms().threadLoading());
        r.server.release();
        r.run(std::move(openingBob));
        QVERIFY(!r.model.sms().threadStatus().loading());
    }

    // A successful reload of the conversation (the poll's, the reload button's) leaves the
    // failed send's error where it is.
    void reloadKeepsSendError()
    {
        MessagesRig r;
        open(r, ann(), QStringLiteral("1"));
        annHolds(r, false);
        r.server.replace("POST", "/sms/send", ScriptedReply::error(422, "invalid", "Refusé"));
        r.model.sms().setDraft(QStringLiteral("x"));
        r.run(r.model.smsController().sendDraft());
        const std::optional<QString> banner = r.model.session().listBanner();
        QVERIFY(banner);
        r.server.clearRequests();
        r.run(r.model.smsController().refreshOpenSMS());
        QCOMPARE(r.count("GET", "/sms/messages"), 1);
        QCOMPARE(r.model.session().listBanner(), banner);
        QVERIFY(r.model.sms().optimistic().first().failed());
    }
};

QTEST_GUILESS_MAIN(TestAppModelOutbox)
#include "tst_app_model_outbox.moc"
