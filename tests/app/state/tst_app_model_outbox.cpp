#include "async_test.h"
#include "messages_rig.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The outbox: what the user sends stays with its conversation, across switching conversations
// and restarts, until the service's copy is seen; a send whose outcome is unknown is looked for
// before it is ever sent again.

// A service that keeps what is saved to one list and answers the save as told: at once, with an
// unreadable or wrong-typed success, or after the client's limit (it stores the item at once
// either way). Its list can be made to fail once.
struct SavingService {
    QString kind;
    QByteArray listPath;
    QByteArray listKey;
    QJsonArray items;
    QByteArray saveReply; // "unreadable", "wrong type", "held"
    int failListsLeft = 0;
    qint64 next = 700;

    QByteArray savePath() const { return listPath; }
    std::optional<ScriptedReply> answer(const RecordedRequest &request)
    {
        if (request.path != listPath)
            return std::nullopt;
        if (request.method == "GET") {
            if (failListsLeft > 0) {
                --failListsLeft;
                return ScriptedReply::error(503, QStringLiteral("down"), QStringLiteral("Down"));
            }
            QJsonObject body{{QString::fromLatin1(listKey), items}};
            if (kind == QLatin1String("chat")) {
                body.insert(QStringLiteral("total"), items.size());
                body.insert(QStringLiteral("offset"), 0);
            }
            return ScriptedReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
        }
        if (request.method != "POST")
            return std::nullopt;
        QJsonObject item = request.json().toObject();
        item.insert(QStringLiteral("id"), ++next);
        item.insert(QStringLiteral("sort_order"), items.size());
        if (kind == QLatin1String("chat")) {
            item = QJsonObject{{QStringLiteral("id"), next},
                               {QStringLiteral("kind"), QStringLiteral("text")},
                               {QStringLiteral("sender_id"), 4},
                               {QStringLiteral("sender_name"), QStringLiteral("Me")},
                               {QStringLiteral("body"), QStringLiteral("Doublon")},
                               {QStringLiteral("date"), QStringLiteral("2026-03-01T12:00:05Z")}};
        }
        items.append(item);
        if (saveReply == "unreadable")
            return ScriptedReply::json(201, "{\"id\":");
        if (saveReply == "wrong type")
            return ScriptedReply::json(201, "{\"template\": 5, \"reply\": [], \"contact\": "
                                            "\"x\", \"message\": true}");
        return ScriptedReply::json(201, "{}");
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
        const SMSDraft draft = r.model.sms().optimistic().first();
        QVERIFY(draft.unconfirmed);
        QVERIFY(!draft.failed && !draft.sending);
        QCOMPARE(draft.message, QStringLiteral("text s1"));

        if (then == QLatin1String("early retry")) {
            // Looked for, not there yet: a retry must not send while the first may still land.
            // It sends once more only here, since the service says it does not hold it.
            r.server.release();
            r.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
            r.run(r.model.smsController().retry(draft));
            QCOMPARE(r.count("POST", "/sms/send"), 2);
            return;
        }
        // The service stores it now.
        annHolds(r, true);
        if (then == QLatin1String("retry"))
            r.run(r.model.smsController().retry(draft));
        else
            r.run(r.model.smsController().reconcileOutbox());
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        QVERIFY(r.model.sms().optimistic().isEmpty());
        QCOMPARE(r.model.sms().thread().last().identity(), QStringLiteral("sms:s1"));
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
        QVERIFY(r.model.sms().optimistic().first().unconfirmed);
        open(r, bob(), QStringLiteral("b1"));
        QVERIFY(r.model.sms().optimistic().isEmpty());
        annHolds(r, true);
        r.run(r.model.smsController().pollInbox());
        QCOMPARE(r.count("POST", "/sms/send"), 0);
        QCOMPARE(r.count("GET", "/sms/messages"), 1);
        QVERIFY(r.model.smsController().outboxDrafts().isEmpty());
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
        r.server.replace("POST", "/sms/send", ScriptedReply::error(500, "boom", "Panne"));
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
        const SMSDraft failed = r.model.sms().optimistic().first();
        QVERIFY(failed.failed);
        QCOMPARE(failed.message, QStringLiteral("pour Ann"));
        QCOMPARE(failed.contact, ann());

        // Its retry goes to Ann, whatever the composer holds.
        r.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
        r.server.clearRequests();
        r.run(r.model.smsController().retry(failed));
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        QCOMPARE(r.server.requests().first().json().toObject().value("contact").toString(), ann());
        QVERIFY(r.model.sms().optimistic().isEmpty());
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
            before.server.replace("POST", "/sms/send", ScriptedReply::error(500, "boom", "Panne"));
        else
            before.server.hold("POST", "/sms/send");
        before.model.sms().setDraft(QStringLiteral("à garder"));
        seed(before.model)
            .setAttachment(SMSAttachment{QStringLiteral("plan.pdf"),
                                         QStringLiteral("application/pdf"), QByteArray("%PDF-1")});
        auto send = before.model.smsController().sendDraft();
        if (when == QLatin1String("refused"))
            before.run(std::move(send));
        else
            QVERIFY(MessagesRig::waitUntil([&] { return before.server.heldCount() == 1; }));

        MessagesRig after;
        carryOver(before, after);
        const QFile::Permissions perms =
            QFile::permissions(before.app.cache.fileName(Outbox::storeKey()));
        QCOMPARE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                          QFile::WriteOther | QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadUser | QFile::WriteUser);
        annHolds(after, false);
        open(after, ann(), QStringLiteral("1"));
        QCOMPARE(after.model.sms().optimistic().size(), 1);
        const SMSDraft kept = after.model.sms().optimistic().first();
        QCOMPARE(kept.message, QStringLiteral("à garder"));
        QCOMPARE(kept.media->filename, QStringLiteral("plan.pdf"));
        QCOMPARE(kept.media->data, QByteArray("%PDF-1"));
        QVERIFY(!kept.sending);
        QCOMPARE(kept.failed, state == QLatin1String("failed"));
        QCOMPARE(kept.unconfirmed, state == QLatin1String("unconfirmed"));

        // The wipe erases the snapshot folder, the outbox's file with it, and the session that
        // held the drafts.
        QCOMPARE(QFileInfo(after.app.cache.fileName(Outbox::storeKey())).absolutePath(),
                 QFileInfo(after.app.cache.directory() + QStringLiteral("/x")).absolutePath());
        seed(after.model).wipeLocal(std::nullopt);
        QVERIFY(after.app.localData.erased.contains(QStringLiteral("snapshots")));
        QVERIFY(after.model.sms().optimistic().isEmpty());
        after.app.cache.removeAll();
        QVERIFY(after.model.smsController().outboxDrafts().isEmpty());
        before.server.release();
    }

    // A save whose answer cannot be read, or comes too late, while the service stored it: the
    // list is looked at, and the user's second try sends nothing when the service holds it.
    // The service's list fails once right after the first save, so the second try has to look.
    void savedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reply");
        for (const char *kind : {"chat", "template", "autoReply", "contact"}) {
            for (const char *reply : {"unreadable", "wrong type", "held"})
                QTest::addRow("%s, %s", kind, reply) << kind << QByteArray(reply);
        }
    }
    void savedOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, reply);
        MessagesRig r(2.0);
        SavingService service;
        service.kind = kind;
        service.saveReply = reply;
        if (kind == QLatin1String("chat")) {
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
        r.server.setHandler(
            [&](const RecordedRequest &request) { return service.answer(request); });
        if (reply == "held")
            r.server.hold("POST", service.listPath);
        const auto save = [&]() -> std::optional<QString> {
            if (kind == QLatin1String("chat"))
                return r.run(r.model.chatController().sendChat(QStringLiteral("Doublon"), {}));
            if (kind == QLatin1String("template")) {
                return r.run(r.model.smsController().saveTemplate(
                    std::nullopt, QStringLiteral("Doublon"), QStringLiteral("Texte")));
            }
            if (kind == QLatin1String("autoReply")) {
                return r.run(r.model.smsController().saveAutoReply(
                    std::nullopt, QStringLiteral("KW1"), QStringLiteral("Texte"), true));
            }
            ContactInput input;
            input.firstName = QStringLiteral("Doublon");
            input.phone = QStringLiteral("5145550123");
            return r.run(r.model.directoryController().saveContact(input, std::nullopt));
        };
        service.failListsLeft = 1;
        const std::optional<QString> first = save();
        QCOMPARE(service.items.size(), 1);
        QCOMPARE(first, std::optional<QString>(t(kind == QLatin1String("chat")
                                                     ? "outbox.sendUnconfirmed"
                                                     : "outbox.saveUnconfirmed")));
        // The user tries again: the list is looked at first and shows the service's copy.
        const std::optional<QString> second = save();
        QCOMPARE(second, std::nullopt);
        QCOMPARE(service.items.size(), 1);
        QCOMPARE(r.server.count("POST", service.listPath), 1);
        // Nothing is left to look for.
        QVERIFY(r.model.smsController().outboxSaves().isEmpty());
        r.server.release();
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
        QVERIFY(r.model.smsController().outboxSaves().isEmpty());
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
        r.server.replace("POST", "/sms/send", ScriptedReply::error(500, "boom", "Panne"));
        r.model.sms().setDraft(QStringLiteral("x"));
        r.run(r.model.smsController().sendDraft());
        const std::optional<QString> banner = r.model.session().listBanner();
        QVERIFY(banner);
        r.run(r.model.smsController().refreshOpenSMS());
        QCOMPARE(r.count("GET", "/sms/messages"), 1);
        QCOMPARE(r.model.session().listBanner(), banner);
        QVERIFY(r.model.sms().optimistic().first().failed);
    }
};

QTEST_GUILESS_MAIN(TestAppModelOutbox)
#include "tst_app_model_outbox.moc"
