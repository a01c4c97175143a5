/*
 * Follows a message from the composer to the service and checks what becomes of it. Sending turns
 * the draft into an optimistic item, posts it and reloads the conversation; the item then goes, or
 * stays as failed or unconfirmed until a retry or a later load settles it. The scheduled messages
 * add a watch that sleeps on the app's clock, so those tests advance the clock by hand instead of
 * waiting. Templates and auto-replies are checked for what is sent, what is refused locally and
 * what survives an error. Tests open a conversation first and then clear the recorded requests, so
 * that counts begin at zero.
 */
#include "async_test.h"
#include "messages_rig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// SMS sending with optimistic drafts, scheduled messages and their watch, templates and
// auto-replies.
class TestAppModelMessagesSend : public QObject
{
    Q_OBJECT

    static QString t(const char *key) { return AppHarness::text(key); }
    // An attachment of exactly the given number of bytes, for tests at the size limits. The fixed
    // name f.bin is what the multipart checks look for.
    static SMSAttachment file(const char *mime, qsizetype size)
    {
        return SMSAttachment{QStringLiteral("f.bin"), QString::fromLatin1(mime),
                             QByteArray(size, 'x')};
    }
    // A job with one recipient. The send time is passed on as raw text, so tests can use an
    // unparsable one or short markers such as "a" where the time does not matter.
    static SMSScheduledJob job(const QString &id, const QString &status, const QString &sendAt,
                               const QString &contact)
    {
        SMSScheduledJob j;
        j.id = FlexID(id);
        j.status = status;
        j.sendAt = sendAt;
        j.kind = QStringLiteral("single");
        SMSScheduledRecipient recipient;
        recipient.contact = contact;
        j.recipients = {recipient};
        return j;
    }
    // Wraps the jobs as {"jobs": [...]}, the form in which the list of scheduled messages is
    // served. Using the job's own toJson keeps the scripted reply in step with the type.
    static QByteArray jobsJson(const QList<SMSScheduledJob> &jobs)
    {
        QJsonArray array;
        for (const SMSScheduledJob &j : jobs)
            array.append(j.toJson());
        return QJsonDocument(QJsonObject{{QStringLiteral("jobs"), array}})
            .toJson(QJsonDocument::Compact);
    }
    // Raw ids in list order, so a comparison also checks where a merge put each job.
    static QStringList jobIDs(const QList<SMSScheduledJob> &jobs)
    {
        QStringList out;
        for (const SMSScheduledJob &j : jobs)
            out << j.id.raw;
        return out;
    }
    // Opens Ann's conversation (fresh snapshot, no request) and forgets the requests so far.
    static void openAnn(MessagesRig &r)
    {
        // One second old is below the 30 s limit for snapshots, so the thread is shown without
        // being fetched.
        r.storeThread(ann(), MessagesRig::records({"1"}), 1, 0, 1);
        r.run(r.model.smsController().openThread(ann()));
        // Opening still asks for the templates and the scheduled messages; these requests must not
        // count in the test that follows.
        r.server.clearRequests();
    }
    // A function rather than a data member because the static helpers need the number too.
    static QString ann() { return QStringLiteral("+15145550199"); }
    // How the service answers the next send ("held past the limit", "connection dropped",
    // "unreadable body" or "answered"), and what Ann's conversation holds then: the sent
    // message ("kept", as message s1, outgoing), only the earlier one ("lost"), or an error
    // ("unreachable").
    static void prepareSend(MessagesRig &r, const QString &reply, const QString &service)
    {
        // A good reply exists but is never released here, so the send ends when the client gives
        // up waiting.
        if (reply == QLatin1String("held past the limit")) {
            r.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
            r.server.hold("POST", "/sms/send");
        } else if (reply == QLatin1String("connection dropped")) {
            ScriptedReply dropped;
            dropped.drop = true;
            r.server.replace("POST", "/sms/send", dropped);
        } else if (reply == QLatin1String("unreadable body")) {
            // Status 200 with a body cut off after the key: the service took the message, but its
            // id cannot be read.
            r.server.replace("POST", "/sms/send", ScriptedReply::json(200, "{\"message_id\":"));
        } else {
            r.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
        }
        // The conversation without the new message: what a load finds before the send, and after
        // it when the message was lost.
        QList<QByteArray> held{MessagesRig::message("1", 1, true)};
        if (service == QLatin1String("unreachable"))
            r.answerMessages(ann(), QByteArray(), 503);
        else
            r.answerMessages(ann(), MessagesRig::page(held, held.size(), 0));
        // Kept: the service holds the message from the moment it arrived.
        if (service == QLatin1String("kept")) {
            // A rig message carries the text "text" and its id, here "text s1". Tests that expect
            // the message to be found have to send exactly that text.
            held << MessagesRig::message("s1", 0, true, QStringLiteral("2026-03-01T11:30:00Z"));
            r.answerMessagesOnceSent(ann(), MessagesRig::page(held, held.size(), 0));
        }
    }
    static QString bob() { return QStringLiteral("+15145550111"); }
    // The first send the service received (the conversation is read before it).
    static RecordedRequest posted(const MessagesRig &r)
    {
        for (const RecordedRequest &request : r.server.requests()) {
            if (request.method == "POST" && request.path == "/sms/send")
                return request;
        }
        // Without a send the result is an empty request, so callers check the number of posts
        // before they look at one.
        return {};
    }

private Q_SLOTS:
    // Sending.

    void sendRefusals_data()
    {
        // Each row lacks something a send needs: a usable recipient, an open conversation, or any
        // content.
        QTest::addColumn<bool>("composing");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("text");
        QTest::newRow("recipient without digit") << true << "Ann" << false << "Salut";
        QTest::newRow("no conversation") << false << "" << false << "Salut";
        QTest::newRow("blank text, no file") << false << "" << true << " \n\t ";
        QTest::newRow("empty text") << false << "" << true << "";
    }
    // A refused send changes nothing: the text stays in the composer, the form stays open, and no
    // bubble appears.
    void sendRefusals()
    {
        QFETCH(bool, composing);
        QFETCH(QString, recipient);
        QFETCH(bool, open);
        QFETCH(QString, text);
        MessagesRig r;
        if (open)
            openAnn(r);
        // The form is opened before the draft is set, because startNewMessage clears the draft.
        if (composing) {
            r.model.smsController().startNewMessage();
            r.model.sms().setComposeRecipient(recipient);
        }
        r.model.sms().setDraft(text);
        r.run(r.model.smsController().sendDraft());
        QCOMPARE(r.server.requests().size(), 0);
        QCOMPARE(r.model.sms().draft(), text);
        QVERIFY(r.model.sms().optimistic().isEmpty());
        QCOMPARE(r.model.sms().composingMessage(), composing);
    }

    void sendToTypedRecipient_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("contact");
        QTest::newRow("plus") << " +1 (514) 555.01-99 "
                              << "+15145550199";
        QTest::newRow("no plus") << "514-555-0199"
                                 << "5145550199";
    }
    // A send from the new message form reduces the recipient to digits and an optional plus,
    // leaves the form and opens that conversation.
    void sendToTypedRecipient()
    {
        QFETCH(QString, typed);
        QFETCH(QString, contact);
        MessagesRig r;
        r.model.smsController().startNewMessage();
        r.model.sms().setComposeRecipient(typed);
        r.model.sms().setDraft(QStringLiteral("  Bonjour\n"));
        // What the service holds for this contact, before and after the send alike. Its message
        // has another text than the draft, so the draft going away is due to the successful reply.
        r.answerMessages(contact, MessagesRig::page({MessagesRig::message("9", 0, true)}, 1, 0));
        r.run(r.model.smsController().sendDraft());
        QCOMPARE(r.model.sms().composingMessage(), false);
        QCOMPARE(r.model.sms().threadContact(), std::optional<QString>(contact));
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        const QJsonObject body = posted(r).json().toObject();
        QCOMPARE(body.value("contact").toString(), contact);
        // The line break is trimmed as well as the blanks: "  Bonjour\n" is sent as "Bonjour".
        QCOMPARE(body.value("message").toString(), QStringLiteral("Bonjour"));
        // Success: the bubble gives way to the reloaded conversation.
        QVERIFY(r.model.sms().optimistic().isEmpty());
        QCOMPARE(r.model.sms().thread().size(), 1);
        QCOMPARE(r.model.sms().draft(), QString());
        // Nothing of the conversation was known: its first page was read before the send (what
        // it holds is not the send's copy). Then the conversation, then the conversation list,
        // each awaited in turn.
        const QString page =
            "GET /sms/messages?contact=" + QUrl::toPercentEncoding(contact) + "&limit=50";
        // The plus of the number has to be written %2B in the address, hence the percent encoding.
        // The post itself is the second request, which is why the next check starts from index 2.
        QCOMPARE(r.sent().first(), page);
        QCOMPARE(r.sent().mid(2), QStringList({"GET /sms/messages?contact=" +
                                                   QUrl::toPercentEncoding(contact) + "&limit=50",
                                               "GET /sms/conversations"}));
    }

    void attachmentLimits_data()
    {
        // Images may have 1000000 bytes and other files 5242880, which is 5 x 1024 x 1024. Both
        // limits are inclusive: one byte more is refused, with a different message for each kind.
        QTest::addColumn<QString>("mime");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal"); // empty: sent
        QTest::newRow("image at limit") << "image/jpeg" << qint64(1000000) << "";
        QTest::newRow("image over") << "image/jpeg" << qint64(1000001) << "messages.tooLarge";
        QTest::newRow("file at limit") << "application/pdf" << qint64(5242880) << "";
        QTest::newRow("file over")
            << "application/pdf" << qint64(5242881) << "messages.fileTooLarge";
        // The type is compared with its case, so "Image/png" is not taken for an image. 1000001
        // bytes are then within the limit for files.
        QTest::newRow("capital Image is a file") << "Image/png" << qint64(1000001) << "";
        QTest::newRow("capital Image over")
            << "Image/png" << qint64(5242881) << "messages.fileTooLarge";
    }
    // The size is checked before anything is sent: too large a file becomes a failed draft without
    // a request.
    void attachmentLimits()
    {
        QFETCH(QString, mime);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        MessagesRig r;
        openAnn(r);
        seed(r.model).setAttachment(file(mime.toLatin1().constData(), size));
        r.run(r.model.smsController().sendDraft());
        QCOMPARE(r.model.sms().attachment(), std::nullopt); // the composer is cleared either way
        // The refused file leaves the composer but lives on in the failed draft with all its
        // bytes, since a retry works from that draft.
        if (!refusal.isEmpty()) {
            QCOMPARE(r.server.requests().size(), 0);
            QCOMPARE(r.model.session().listBanner(), std::optional<QString>(t(refusal.toLatin1())));
            QCOMPARE(r.model.sms().optimistic().size(), 1);
            const OutboxItem failed = r.model.sms().optimistic().first();
            QVERIFY(failed.failed() && !failed.sending());
            QCOMPARE(failed.media()->data.size(), size);
            return;
        }
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        const RecordedRequest sent = posted(r);
        // A file makes the send a multipart form; a message with text alone goes as JSON.
        QVERIFY(sent.header("Content-Type")->startsWith("multipart/form-data"));
        // Empty text: no "message" field, and the file under "media".
        QVERIFY(!sent.body.contains("name=\"message\""));
        QVERIFY(sent.body.contains("name=\"contact\""));
        QVERIFY(sent.body.contains("name=\"media\"; filename=\"f.bin\""));
        // The type is passed on as given, including a capital letter.
        QVERIFY(sent.body.contains("Content-Type: " + mime.toLatin1()));
        QVERIFY(r.model.sms().optimistic().isEmpty());
    }

    // Two messages are sent while neither is answered. Each has a bubble of its own, and a reply
    // takes away the bubble of its own message.
    void optimisticDraftsWhileSending()
    {
        MessagesRig r;
        openAnn(r);
        r.server.hold("POST", "/sms/send");
        r.model.sms().setDraft(QStringLiteral(" un "));
        auto first = r.model.smsController().sendDraft();
        // The first send has already emptied the composer, so the next text can be typed and sent
        // without waiting for the reply.
        r.model.sms().setDraft(QStringLiteral("deux"));
        auto second = r.model.smsController().sendDraft();
        QCOMPARE(r.model.sms().draft(), QString());
        // A copy taken while both are held; the ids in it are compared again after each reply.
        const QList<OutboxItem> drafts = r.model.sms().optimistic();
        QCOMPARE(drafts.size(), 2);
        QCOMPARE(drafts[0].text, QStringLiteral("un"));
        QCOMPARE(drafts[1].text, QStringLiteral("deux"));
        for (const OutboxItem &d : drafts) {
            QVERIFY(d.sending() && !d.failed());
            QCOMPARE(d.box, ann());
            QCOMPARE(d.kind, OutboxKinds::sms);
            // 36 characters are a UUID with hyphens and without braces; the next check adds that
            // it is in upper case.
            QCOMPARE(d.id.size(), 36);
            QCOMPARE(d.id, d.id.toUpper());
        }
        QVERIFY(drafts[0].id != drafts[1].id);
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 2; }));
        // The second message is answered first. The bubble left is the first one's, so bubbles are
        // found by id and not by position.
        r.server.releaseOne(1);
        r.run(std::move(second));
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        QCOMPARE(r.model.sms().optimistic().first().id, drafts[0].id);
        r.server.release();
        r.run(std::move(first));
        QVERIFY(r.model.sms().optimistic().isEmpty());
    }

    // A refusal by the service gives a failed draft, not an unconfirmed one: it is known that the
    // message did not go. The retry then works from the stored draft and leaves the composer
    // alone.
    void failureThenRetryKeepsComposer()
    {
        MessagesRig r;
        openAnn(r);
        r.server.replace("POST", "/sms/send", ScriptedReply::error(422, "invalid", "Refusé"));
        r.model.sms().setDraft(QStringLiteral("premier"));
        seed(r.model).setAttachment(file("application/pdf", 10));
        r.run(r.model.smsController().sendDraft());
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        const OutboxItem failed = r.model.sms().optimistic().first();
        QVERIFY(failed.failed() && !failed.sending());
        QVERIFY(r.model.session().listBanner());
        QCOMPARE(r.model.sms().draft(), QString());

        // The user writes something new, then retries the failed message.
        r.model.sms().setDraft(QStringLiteral("en cours"));
        // The new file differs from the failed one in type and size, so a retry that touched the
        // composer's attachment would be noticed.
        const SMSAttachment picked = file("image/png", 20);
        seed(r.model).setAttachment(picked);
        r.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
        r.server.clearRequests();
        // The draft is named by its id, the one thing a retry needs; its text and file are read
        // from the stored item.
        r.run(r.model.smsController().retry(failed.id));
        QCOMPARE(r.model.sms().draft(), QStringLiteral("en cours"));
        QCOMPARE(r.model.sms().attachment(), std::optional<SMSAttachment>(picked));
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        const QByteArray body = posted(r).body;
        QVERIFY(body.contains("premier"));
        QVERIFY(body.contains("filename=\"f.bin\""));
        // The text being typed must not slip into the retried message.
        QVERIFY(!body.contains("en cours"));
        QVERIFY(r.model.sms().optimistic().isEmpty());
    }

    // A send that got no reply (none in time, or the connection went after the request) may
    // have reached the service: it is not a failure. The conversation is loaded again and
    // tells: the draft goes when the service holds the message, and otherwise stays
    // unconfirmed (looked for again later; a retry looks first). A success whose body cannot be
    // read confirms nothing either: the draft goes when the service holds the message and
    // otherwise stays unconfirmed, with its text (the service did take the request).
    void sendWithoutReply_data()
    {
        // "reply" is how the post ends, "service" what a load of the conversation finds
        // afterwards, and "draft" what is then left of the bubble.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("draft"); // "gone", "failed", "unconfirmed"
        QTest::addColumn<bool>("banner");
        // Both ways of getting no reply have the same outcomes, so the loop crosses them with
        // three states of the service, giving six rows. The three rows after it cover the
        // unreadable success.
        for (const char *reply : {"held past the limit", "connection dropped"}) {
            QTest::addRow("%s, kept", reply) << reply << "kept"
                                             << "gone" << false;
            // Not listed yet: a slow service may still store it, so it is not "not sent".
            QTest::addRow("%s, lost", reply) << reply << "lost"
                                             << "unconfirmed" << true;
            QTest::addRow("%s, unreachable", reply) << reply << "unreachable"
                                                    << "unconfirmed" << true;
        }
        QTest::newRow("unreadable success, kept") << "unreadable body"
                                                  << "kept"
                                                  << "gone" << false;
        // No banner, unlike the same case without a reply: the service accepted the message, and
        // the conversation was loaded without an error.
        QTest::newRow("unreadable success, not listed") << "unreadable body"
                                                        << "lost"
                                                        << "unconfirmed" << false;
        // The banner flag is set here because the conversation could not be loaded, not because of
        // the send.
        QTest::newRow("unreadable success, unreachable") << "unreadable body"
                                                         << "unreachable"
                                                         << "unconfirmed" << true;
    }
    // The reload after an unclear send decides. What is checked is the state left by one sendDraft
    // call, including that call's own look at the conversation.
    void sendWithoutReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, service);
        QFETCH(QString, draft);
        QFETCH(bool, banner);
        MessagesRig r(2.0);
        openAnn(r);
        prepareSend(r, reply, service);
        // The same text as message s1 of the scripted conversation. Text is what ties a draft to a
        // listed message, as no id came back.
        r.model.sms().setDraft(QStringLiteral("text s1"));
        r.run(r.model.smsController().sendDraft());
        // An unclear send is not repeated by itself, which could deliver the message twice.
        QCOMPARE(r.count("POST", "/sms/send"), 1);
        // The send's own error, or the open conversation's when its reload failed.
        QCOMPARE(bool(r.model.session().listBanner() || r.model.sms().threadStatus().error()),
                 banner);
        if (draft == QLatin1String("gone")) {
            QVERIFY(r.model.sms().optimistic().isEmpty());
            QCOMPARE(r.model.sms().thread().last().identity(), QStringLiteral("sms:s1"));
            // The conversation list was asked again for its last message.
            QVERIFY(
                MessagesRig::waitUntil([&] { return r.count("GET", "/sms/conversations") == 1; }));
        } else {
            QCOMPARE(r.model.sms().optimistic().size(), 1);
            const OutboxItem left = r.model.sms().optimistic().first();
            QVERIFY(!left.sending());
            // Failed and unconfirmed exclude each other: a failed draft may be sent again straight
            // away, an unconfirmed one has to be looked for first.
            QCOMPARE(left.failed(), draft == QLatin1String("failed"));
            QCOMPARE(left.unconfirmed(), draft == QLatin1String("unconfirmed"));
            QCOMPARE(left.text, QStringLiteral("text s1"));
        }
    }

    // Unconfirmed sends stay until a later load of the conversation lists them (the poll, the
    // reload button): each message listed takes the place of one draft with its text, oldest
    // first, and an identical text sent twice needs two messages.
    void unconfirmedSendsGoOnceListed()
    {
        // Three drafts are left unconfirmed, two of them with the same text, and are then settled
        // by two refreshes that list more messages each time.
        MessagesRig r(2.0);
        openAnn(r);
        prepareSend(r, QStringLiteral("unreadable body"), QStringLiteral("lost"));
        // Two sends with the same text. They must remain two drafts, told apart by id.
        for (int i = 0; i < 2; ++i) {
            r.model.sms().setDraft(QStringLiteral("text s1"));
            r.run(r.model.smsController().sendDraft());
        }
        r.model.sms().setDraft(QStringLiteral("text s3"));
        r.run(r.model.smsController().sendDraft());
        const QList<OutboxItem> sent = r.model.sms().optimistic();
        QCOMPARE(sent.size(), 3);
        for (const OutboxItem &d : sent)
            QVERIFY(d.unconfirmed() && !d.sending() && !d.failed());

        // Still not listed: nothing changes.
        r.run(r.model.smsController().refreshOpenSMS());
        // The whole items are compared, so a refresh that finds nothing may not even change their
        // status.
        QCOMPARE(r.model.sms().optimistic(), sent);

        // One copy of the first text, and an incoming message with the same text.
        const QString date = QStringLiteral("2026-03-01T11:30:00Z");
        const QByteArray first = MessagesRig::message("s1", 0, true, date);
        // Same text, but type 1, that is incoming. Somebody else's message does not confirm a send
        // of ours.
        QByteArray incoming = MessagesRig::message("i1", 1, true, date);
        incoming.replace("text i1", "text s1");
        r.answerMessages(
            ann(), MessagesRig::page({MessagesRig::message("1", 1, true), first, incoming}, 3, 0));
        r.run(r.model.smsController().refreshOpenSMS());
        // Compared by id because two of the drafts have the same text and could not be told apart
        // by it.
        const auto ids = [](const QList<OutboxItem> &items) {
            QStringList out;
            for (const OutboxItem &item : items)
                out << item.id;
            return out;
        };
        // One outgoing copy settles one draft, the oldest with that text. The second identical
        // draft and the one with the other text remain.
        QCOMPARE(ids(r.model.sms().optimistic()), ids({sent[1], sent[2]}));

        // Then the second copy and the other text.
        QByteArray second = MessagesRig::message("s2", 0, true, date);
        // The rig would give s2 the text "text s2". Rewritten, it is a second message with the
        // text of s1, which the remaining identical draft needs.
        second.replace("text s2", "text s1");
        r.answerMessages(ann(),
                         MessagesRig::page({MessagesRig::message("1", 1, true), first, incoming,
                                            second, MessagesRig::message("s3", 0, true, date)},
                                           5, 0));
        r.run(r.model.smsController().refreshOpenSMS());
        QVERIFY(r.model.sms().optimistic().isEmpty());
        // The messages 1, s1, i1, s2 and s3: each listed message is shown once, next to no
        // leftover bubble.
        QCOMPARE(r.model.sms().thread().size(), 5);
    }

    // Retrying a draft whose send got no reply looks for it first: sent again only when the
    // service does not hold it.
    void retryOfUnconfirmedLooksFirst_data()
    {
        // "sends" counts the posts of the whole test, the first attempt included. One means that
        // the retry did not post again; two means that it did.
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("sends");
        QTest::addColumn<bool>("left");
        QTest::newRow("kept") << "kept" << 1 << false;
        QTest::newRow("lost") << "lost" << 2 << false;
        QTest::newRow("still unreachable") << "unreachable" << 1 << true;
    }
    // Before posting again, the retry loads the conversation and looks for the message, since a
    // blind second post could deliver it twice.
    void retryOfUnconfirmedLooksFirst()
    {
        QFETCH(QString, service);
        QFETCH(int, sends);
        QFETCH(bool, left);
        MessagesRig r(2.0);
        openAnn(r);
        // The connection drops and the look afterwards fails too, so nothing is known about the
        // message: that is how the draft becomes unconfirmed.
        prepareSend(r, QStringLiteral("connection dropped"), QStringLiteral("unreachable"));
        r.model.sms().setDraft(QStringLiteral("text s1"));
        r.run(r.model.smsController().sendDraft());
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        const OutboxItem unconfirmed = r.model.sms().optimistic().first();
        QVERIFY(unconfirmed.unconfirmed());

        // From here a post would succeed. Whether one is made depends on what the conversation
        // shows, which "service" sets.
        prepareSend(r, QStringLiteral("answered"), service);
        r.run(r.model.smsController().retry(unconfirmed.id));
        QCOMPARE(r.count("POST", "/sms/send"), sends);
        QCOMPARE(r.model.sms().optimistic().size(), left ? 1 : 0);
        if (left) {
            // When the look itself fails, nothing has been learnt: the draft is neither sent again
            // nor called failed, and a later retry remains possible.
            QVERIFY(r.model.sms().optimistic().first().unconfirmed());
            QVERIFY(!r.model.sms().optimistic().first().sending());
        } else if (service == QLatin1String("kept")) {
            QCOMPARE(r.model.sms().thread().last().identity(), QStringLiteral("sms:s1"));
        }
    }

    // A retry goes through the same size check as a first send. The draft fails again under its
    // own id, without a request and without a second bubble.
    void retryOfTooLargeFailsAgain()
    {
        MessagesRig r;
        openAnn(r);
        seed(r.model).setAttachment(file("image/jpeg", 1000001));
        r.run(r.model.smsController().sendDraft());
        const OutboxItem failed = r.model.sms().optimistic().first();
        // The first refusal's banner is removed, so the one checked at the end has to come from
        // the retry.
        seed(r.model).setListBanner(std::nullopt);
        r.run(r.model.smsController().retry(failed.id));
        QCOMPARE(r.server.requests().size(), 0);
        QCOMPARE(r.model.sms().optimistic().size(), 1);
        QCOMPARE(r.model.sms().optimistic().first().id, failed.id);
        QVERIFY(r.model.sms().optimistic().first().failed());
        QCOMPARE(r.model.session().listBanner(), std::optional<QString>(t("messages.tooLarge")));
    }

    // With SMS off for the account there is no banner about this message. The section moves away,
    // the conversation stays set, and the draft is kept as failed.
    void smsDisabledOnSend()
    {
        MessagesRig r;
        openAnn(r);
        r.model.session().setSection(SidebarItem::Messages);
        r.server.replace("POST", "/sms/send", ScriptedReply::error(403, "sms_disabled", "Off"));
        r.model.sms().setDraft(QStringLiteral("x"));
        r.run(r.model.smsController().sendDraft());
        QCOMPARE(r.model.session().smsOn(), false);
        QCOMPARE(r.model.session().section(), SidebarItem::Keypad);
        QCOMPARE(r.model.session().listBanner(), std::nullopt);
        QCOMPARE(r.model.sms().threadContact(), std::optional<QString>(ann()));
        QVERIFY(r.model.sms().optimistic().first().failed());
    }

    // The user opens Bob's conversation while a message to Ann is being sent. The reload after the
    // send still belongs to Ann: it updates her snapshot and not the screen.
    void lateSendReloadLeavesNewConversation()
    {
        MessagesRig r;
        openAnn(r);
        r.storeThread(bob(), MessagesRig::records({"b1"}), 1, 0, 1);
        // Ann's page starts at offset 8, Bob's snapshot at 0, so the offset checked below shows
        // whose state is on screen.
        r.answerMessages(ann(), MessagesRig::page({MessagesRig::message("a9", 0, true)}, 9, 8));
        r.server.hold("POST", "/sms/send");
        r.model.sms().setDraft(QStringLiteral("x"));
        auto send = r.model.smsController().sendDraft();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        r.run(r.model.smsController().openThread(bob()));
        r.server.release();
        r.run(std::move(send));
        // Ann's conversation was read before the send and again after it...
        QCOMPARE(r.count("GET", "/sms/messages"), 2);
        // ...but not shown.
        QCOMPARE(r.model.sms().thread().first().id.raw, QStringLiteral("b1"));
        QCOMPARE(r.model.sms().threadOffset(), 0);
        // The reload is not wasted: Ann's next open finds message a9 in her snapshot.
        QCOMPARE(r.storedThread(ann())->value.messages.first().id.raw, QStringLiteral("a9"));
    }

    // A reply of a session that has ended writes nothing.

    void nothingAfterSignOut_data()
    {
        // Each row names an operation and the request to hold for it. The two job rows share a
        // path but take different ways through the controller: one refreshes the pending jobs, the
        // other loads the list.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("send") << "send" << QByteArray("POST") << QByteArray("/sms/send");
        QTest::newRow("search") << "search" << QByteArray("GET") << QByteArray("/sms/search");
        QTest::newRow("older page") << "older" << QByteArray("GET") << QByteArray("/sms/messages");
        QTest::newRow("mark read") << "read" << QByteArray("POST") << QByteArray("/sms/read");
        QTest::newRow("schedule") << "schedule" << QByteArray("POST")
                                  << QByteArray("/sms/scheduled");
        QTest::newRow("pending jobs")
            << "pending" << QByteArray("GET") << QByteArray("/sms/scheduled");
        QTest::newRow("all jobs") << "jobs" << QByteArray("GET") << QByteArray("/sms/scheduled");
        QTest::newRow("templates")
            << "templates" << QByteArray("GET") << QByteArray("/sms/templates");
        QTest::newRow("save template")
            << "saveTemplate" << QByteArray("POST") << QByteArray("/sms/templates");
        QTest::newRow("auto-replies")
            << "autoReplies" << QByteArray("GET") << QByteArray("/sms/auto-replies");
    }
    // Runs any of the operations up to its request, signs out, then releases the reply. By then
    // the task belongs to an ended session and may not write state, send another request or touch
    // notices and badges.
    void nothingAfterSignOut()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        MessagesRig r;
        // Offset 60 leaves older messages to ask for. At offset 0 the "older" row would make no
        // request, and the wait for a held one would fail.
        r.storeThread(ann(), MessagesRig::records({"1"}), 60, 60, 1);
        r.run(r.model.smsController().openThread(ann()));
        r.server.clearRequests();
        // The hold is by method and path, so requests an operation makes beforehand, such as the
        // conversation read before a send, still pass.
        r.server.hold(method, path);
        r.model.sms().setDraft(QStringLiteral("x"));
        r.model.sms().setMessageQuery(QStringLiteral("x"));
        // Picks the operation by name and gives them all one type, Task<>. Those whose result has
        // a value are wrapped in a small coroutine that discards it.
        QCoro::Task<> task = [&]() -> QCoro::Task<> {
            if (operation == QLatin1String("send"))
                return r.model.smsController().sendDraft();
            if (operation == QLatin1String("search"))
                return r.model.smsController().searchMessages();
            if (operation == QLatin1String("older"))
                return r.model.smsController().loadOlderMessages();
            if (operation == QLatin1String("read"))
                return r.model.smsController().markThreadRead(ann());
            if (operation == QLatin1String("pending"))
                return r.model.smsController().refreshPendingScheduled();
            if (operation == QLatin1String("jobs")) {
                // The lambda is a coroutine and takes the model as a parameter instead of
                // capturing it. Captures live in the lambda object, which is gone by the time the
                // suspended task resumes; parameters are kept in the coroutine's frame.
                return [](AppModel &m) -> QCoro::Task<> {
                    co_await m.smsController().reloadScheduled(false);
                }(r.model);
            }
            if (operation == QLatin1String("templates"))
                return r.model.smsController().reloadTemplates();
            if (operation == QLatin1String("autoReplies"))
                return r.model.smsController().reloadAutoReplies();
            if (operation == QLatin1String("schedule")) {
                // The time is taken by value, so the coroutine has its own copy when it resumes.
                return [](AppModel &m, QDateTime at) -> QCoro::Task<> {
                    co_await m.smsController().scheduleDraft(at);
                }(r.model, r.app.clock.now().addSecs(60));
            }
            // The rest: a name that matches nothing above ends up here, so a new row needs a
            // branch of its own. A template without an id is saved as a new one.
            return [](AppModel &m) -> QCoro::Task<> {
                co_await m.smsController().saveTemplate(std::nullopt, QString::fromLatin1("L"),
                                                        QString::fromLatin1("B"));
            }(r.model);
        }();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        QVERIFY(r.app.signOut());
        // Cleared after signing out, so whatever is recorded from here on was sent because of the
        // late reply.
        r.server.clearRequests();
        // Taken after signing out, which itself empties the drafts. The check is that the late
        // reply adds or changes none.
        const QList<OutboxItem> drafts = r.model.sms().optimistic();
        // Signing out may have touched notices and badges itself; clearing both records leaves
        // those of the late reply.
        r.app.notifier.removed.clear();
        r.app.badges.clear();
        // Even with the same number and the same text shown again.
        seed(r.model).setThreadContact(ann());
        r.model.sms().setDraft(QStringLiteral("x"));
        r.server.release();
        r.run(std::move(task));
        QCOMPARE(r.server.requests().size(), 0); // no follow-up request
        QCOMPARE(r.model.sms().optimistic(), drafts);
        QVERIFY(r.model.sms().thread().isEmpty());
        QVERIFY(r.model.sms().searchHits().isEmpty());
        QVERIFY(r.model.sms().scheduled().isEmpty());
        QVERIFY(r.model.sms().templates().isEmpty());
        QVERIFY(r.model.sms().autoReplies().isEmpty());
        QCOMPARE(r.model.session().listBanner(), std::nullopt);
        // A send or a schedule that took its late reply for its own could clear this text,
        // although it was typed in the new session.
        QCOMPARE(r.model.sms().draft(), QStringLiteral("x"));
        // No watch of the scheduled messages is waiting either.
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == 0; }));
        QVERIFY(r.app.notifier.removed.isEmpty());
        QVERIFY(r.app.badges.isEmpty());
    }

    // Fills the lists of an account from the service and checks that signing out leaves none of
    // them for the next one.
    void signOutForgetsTheAccountsLists()
    {
        MessagesRig r;
        openAnn(r);
        r.model.sms().setMessageQuery(QStringLiteral("bonjour"));
        r.run(r.model.smsController().searchMessages());
        r.run(r.model.smsController().reloadScheduled(false));
        r.run(r.model.smsController().reloadAutoReplies());
        r.model.sms().setDraft(QStringLiteral("x"));
        const QList<OutboxItem> drafts{OutboxItem{}};
        seed(r.model).setOptimistic(drafts);
        // Makes sure that there is something to forget; otherwise the checks after signing out
        // would pass on lists that were never filled.
        QVERIFY(!r.model.sms().searchHits().isEmpty() && !r.model.sms().scheduled().isEmpty());
        QVERIFY(r.app.signOut());
        QVERIFY(r.model.sms().searchHits().isEmpty());
        QVERIFY(r.model.sms().scheduled().isEmpty());
        QVERIFY(r.model.sms().autoReplies().isEmpty());
        // The service had set the mode to the first word, so finding Whole here means that it was
        // reset with the lists.
        QCOMPARE(r.model.sms().autoMatch(), AutoReplyMatchMode::Whole);
        // What the user typed goes with the account too.
        QCOMPARE(r.model.sms().messageQuery(), QString());
        QVERIFY(r.model.sms().optimistic().isEmpty());
        QCOMPARE(r.model.sms().draft(), QString());
    }

    // Scheduled messages.

    void scheduledInThread()
    {
        MessagesRig r;
        // Expected for Ann are 3, 1, 4. Jobs 2 and 6 are sent and failed, so no longer waiting,
        // and 5 is Bob's. Job 1 matches although its number lacks the +1. Job 3 is due first; 1
        // and 4 are due at the same moment and keep their order in the list.
        seed(r.model).setScheduled({job("1", "pending", "2026-03-02T10:00:00Z", "5145550199"),
                                    job("2", "sent", "2026-03-01T10:00:00Z", ann()),
                                    job("3", "running", "2026-03-01T13:00:00Z", ann()),
                                    job("4", "pending", "2026-03-02T10:00:00Z", ann()),
                                    job("5", "pending", "2026-03-01T10:00:00Z", bob()),
                                    job("6", "failed", "2026-03-01T09:00:00Z", ann())});
        QVERIFY(r.model.smsController().scheduledInThread().isEmpty()); // no conversation
        seed(r.model).setThreadContact(ann());
        QCOMPARE(jobIDs(r.model.smsController().scheduledInThread()), QStringList({"3", "1", "4"}));
    }

    // The service's list of pending jobs is the truth about jobs still waiting, but says nothing
    // about finished ones, so the two kinds are treated differently in the merge.
    void refreshPendingMerges()
    {
        MessagesRig r;
        seed(r.model).setScheduled({job("1", "pending", "a", ann()), job("2", "sent", "b", ann()),
                                    job("3", "running", "c", ann()),
                                    job("4", "pending", "d", ann())});
        SMSScheduledJob changed = job("4", "pending", "d2", ann());
        // The reply lists 9 before 4. Of the old list 1, 2, 3, 4, the jobs 1 and 3 were waiting
        // and are not listed, so they go; 2 was sent and stays; 4 is updated in its place; 9 is
        // new and goes to the end. That gives 2, 4, 9.
        r.server.replace(
            "GET", "/sms/scheduled",
            ScriptedReply::json(200, jobsJson({job("9", "pending", "e", ann()), changed})));
        r.run(r.model.smsController().refreshPendingScheduled());
        QCOMPARE(r.service.only().queryItem("status"), std::optional<QString>("pending"));
        QCOMPARE(r.service.only().queryItem("limit"), std::optional<QString>("50"));
        QCOMPARE(r.service.only().queryItem("offset"), std::optional<QString>("0"));
        QCOMPARE(jobIDs(r.model.sms().scheduled()), QStringList({"2", "4", "9"}));
        QCOMPARE(r.model.sms().scheduled().at(1).sendAt, QStringLiteral("d2"));
        // A failed refresh changes nothing.
        const auto before = r.model.sms().scheduled();
        // A failed refresh must not be taken for an empty list, which would remove the jobs still
        // waiting.
        r.server.replace("GET", "/sms/scheduled", ScriptedReply::error(500, "boom", "Down"));
        r.run(r.model.smsController().refreshPendingScheduled());
        QCOMPARE(r.model.sms().scheduled(), before);
    }

    void scheduleRefusals_data()
    {
        // "ahead" is the distance in seconds from the app's clock to the chosen time, and
        // "refusal" the key of the text returned.
        QTest::addColumn<bool>("composing");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<bool>("attach");
        QTest::addColumn<double>("ahead");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("switched"); // the form moved to the recipient's conversation
        // There is no number to open a conversation for, so the form stays as it is.
        QTest::newRow("recipient without digit") << true << "Ann" << false << 3600.0 << "x"
                                                 << "common.error" << false;
        // The time is an hour ahead and the recipient is good, so the file is the reason for the
        // refusal. The form has moved to the conversation by then.
        QTest::newRow("attachment") << true << "514 555 0199" << true << 3600.0 << "x"
                                    << "scheduled.textOnly" << true;
        QTest::newRow("past") << true << "514 555 0199" << false << -30.0 << "x"
                              << "scheduled.mustBeFuture" << true;
        // The time has to be later than now: a distance of 0 is refused just like the past.
        QTest::newRow("now") << false << "" << false << 0.0 << "x"
                             << "scheduled.mustBeFuture" << false;
        QTest::newRow("blank text") << false << "" << false << 60.0 << " \n "
                                    << "common.error" << false;
    }
    // A refusal comes back as translated text and sends nothing. The draft stays, so the user can
    // correct the time or the recipient and try again.
    void scheduleRefusals()
    {
        QFETCH(bool, composing);
        QFETCH(QString, recipient);
        QFETCH(bool, attach);
        QFETCH(double, ahead);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        QFETCH(bool, switched);
        MessagesRig r;
        if (composing) {
            r.model.smsController().startNewMessage();
            r.model.sms().setComposeRecipient(recipient);
        } else {
            openAnn(r);
        }
        r.model.sms().setDraft(text);
        if (attach)
            seed(r.model).setAttachment(file("image/jpeg", 3));
        // Turned into milliseconds before the cast, so that a fraction of a second in a row would
        // not be lost.
        const QDateTime at = r.app.clock.now().addMSecs(qint64(ahead * 1000));
        QCOMPARE(awaitTask(r.model.smsController().scheduleDraft(at)),
                 std::optional<QString>(t(refusal.toLatin1())));
        QCOMPARE(r.server.requests().size(), 0);
        QCOMPARE(r.model.sms().draft(), text);
        if (composing) {
            QCOMPARE(r.model.sms().composingMessage(), !switched);
            // The contact is the typed number reduced to its digits: "514 555 0199" becomes
            // 5145550199, without a plus because none was typed.
            QCOMPARE(r.model.sms().threadContact(),
                     switched ? std::optional<QString>("5145550199") : std::nullopt);
        }
    }

    void scheduleSendsUtcText()
    {
        MessagesRig r;
        openAnn(r);
        r.model.sms().setDraft(QStringLiteral(" Rappel \n"));
        // 15:30:45.250 at UTC+2 is 13:30:45 UTC.
        const QDateTime at(QDate(2026, 3, 1), QTime(15, 30, 45, 250), QTimeZone(2 * 3600));
        QCOMPARE(awaitTask(r.model.smsController().scheduleDraft(at)), std::nullopt);
        QCOMPARE(r.count("POST", "/sms/scheduled"), 1);
        const QJsonObject body = r.server.requests().first().json().toObject();
        // The service gets whole seconds in UTC with a Z: the 250 ms are cut off, and the zone of
        // the chosen time does not show.
        QCOMPARE(body.value("send_at").toString(), QStringLiteral("2026-03-01T13:30:45Z"));
        QCOMPARE(body.value("contact").toString(), ann());
        QCOMPARE(body.value("message").toString(), QStringLiteral("Rappel"));
        QCOMPARE(r.model.sms().draft(), QString());
        // The refresh did not list the new job: it is put in front.
        QCOMPARE(r.model.sms().scheduled().first().id.raw, QStringLiteral("79"));
        // The list served to the refresh holds 77 and j-78 and not the job just created. It is
        // added from the reply to the post, so the user sees it at once.
        QCOMPARE(jobIDs(r.model.sms().scheduled()), QStringList({"79", "77", "j-78"}));
    }

    // The service's own message is handed back to be shown, and the draft is kept because nothing
    // was scheduled.
    void scheduleServiceError()
    {
        MessagesRig r;
        openAnn(r);
        r.server.replace("POST", "/sms/scheduled",
                         ScriptedReply::error(400, "bad", "Heure refusée"));
        r.model.sms().setDraft(QStringLiteral("x"));
        const auto result =
            awaitTask(r.model.smsController().scheduleDraft(r.app.clock.now().addSecs(60)));
        QCOMPARE(result, std::optional<QString>("Heure refusée"));
        QCOMPARE(r.model.sms().draft(), QStringLiteral("x"));
    }

    void watchDelay_data()
    {
        // A job still ahead is looked at 3 s after it is due: 10 s ahead gives 13. One that is due
        // or overdue is looked at again after 30 s. A time that cannot be parsed gives no watch at
        // all.
        QTest::addColumn<QString>("sendAt");
        QTest::addColumn<double>("delay"); // 0: no watch
        // The clock stands at 2026-03-01 12:00:00 UTC.
        QTest::newRow("10 s ahead") << "2026-03-01T12:00:10Z" << 13.0;
        QTest::newRow("5 min past") << "2026-03-01T11:55:00Z" << 30.0;
        // Due at this very moment counts as overdue: 30 s, not 0 + 3.
        QTest::newRow("now") << "2026-03-01T12:00:00Z" << 30.0;
        QTest::newRow("unparsable") << "soon" << 0.0;
    }
    // Measures the sleep from outside: the clock is advanced to just before the expected delay,
    // then over it.
    void watchDelay()
    {
        QFETCH(QString, sendAt);
        QFETCH(double, delay);
        MessagesRig r;
        // The watch concerns the jobs of the open conversation, so one has to be open before the
        // refresh.
        openAnn(r);
        const QByteArray jobs = jobsJson({job("5", "pending", sendAt, ann())});
        r.server.replace("GET", "/sms/scheduled", ScriptedReply::json(200, jobs));
        r.run(r.model.smsController().refreshPendingScheduled());
        r.server.clearRequests();
        // The watch is the one sleep on the clock.
        if (delay == 0) {
            QCOMPARE(r.app.clock.pendingSleeps(), 0);
            return;
        }
        QCOMPARE(r.app.clock.pendingSleeps(), 1);
        // One hundredth of a second short of the delay the watch must still sleep. With 13 s that
        // is 12.99, and the next step completes it.
        r.app.clock.advance(delay - 0.01);
        QCOMPARE(r.app.clock.pendingSleeps(), 1); // still asleep
        r.app.clock.advance(0.01);
        // Waking up shows as a new request for the scheduled messages. It is made from the event
        // loop, so the test waits for it.
        QVERIFY(MessagesRig::waitUntil([&] { return r.count("GET", "/sms/scheduled") == 1; }));
    }

    // When a watched job is no longer listed as pending, it has probably become a message, so the
    // conversation is loaded again to show it.
    void watchReloadsWhenAJobWentOut()
    {
        MessagesRig r;
        openAnn(r);
        r.server.replace("GET", "/sms/scheduled",
                         ScriptedReply::json(
                             200, jobsJson({job("5", "pending", "2026-03-01T12:00:10Z", ann())})));
        r.run(r.model.smsController().refreshPendingScheduled());
        r.server.clearRequests();
        // At the wake-up the service no longer lists the job: it was sent.
        r.server.replace("GET", "/sms/scheduled", ScriptedReply::json(200, R"({"jobs":[]})"));
        r.answerMessages(ann(), MessagesRig::page({MessagesRig::message("sent", 0, true)}, 2, 0));
        // The job is due in 10 s and the watch wakes 3 s after that.
        r.app.clock.advance(13);
        QVERIFY(MessagesRig::waitUntil([&] { return r.count("GET", "/sms/messages") == 1; }));
        QVERIFY(MessagesRig::waitUntil(
            [&] { return r.model.sms().thread().first().id.raw == QLatin1String("sent"); }));
        // Nothing left to watch: nothing sleeps.
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == 0; }));
    }

    // At the wake-up the job is still listed as pending, so the watch goes back to sleep instead
    // of ending.
    void watchKeepsPollingAPendingJob()
    {
        MessagesRig r;
        openAnn(r);
        r.server.replace("GET", "/sms/scheduled",
                         ScriptedReply::json(
                             200, jobsJson({job("5", "pending", "2026-03-01T12:00:10Z", ann())})));
        r.run(r.model.smsController().refreshPendingScheduled());
        r.server.clearRequests();
        r.app.clock.advance(13);
        QVERIFY(MessagesRig::waitUntil([&] { return r.count("GET", "/sms/scheduled") == 1; }));
        // The new sleep has to be in place before the clock moves again, or the next advance would
        // have nobody to wake.
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == 1; }));
        // The clock is now at 12:00:13 and the job was due at 12:00:10. It is overdue, so the
        // second sleep lasts 30 s.
        r.app.clock.advance(30);
        QVERIFY(MessagesRig::waitUntil([&] { return r.count("GET", "/sms/scheduled") == 2; }));
        QCOMPARE(r.count("GET", "/sms/messages"), 0); // the same job: no reload
    }

    // The watch belongs to the conversation it was started for. When it wakes and finds another
    // one open, it ends without a request.
    void watchEndsWhenAnotherConversationOpens()
    {
        MessagesRig r;
        openAnn(r);
        r.server.replace("GET", "/sms/scheduled",
                         ScriptedReply::json(
                             200, jobsJson({job("5", "pending", "2026-03-01T12:00:10Z", ann())})));
        r.run(r.model.smsController().refreshPendingScheduled());
        QCOMPARE(r.app.clock.pendingSleeps(), 1);
        // Bob's conversation is shown without going through a refresh.
        seed(r.model).setThreadContact(bob());
        r.server.clearRequests();
        // Well past the 13 s of the watch, so it does wake up; what is tested is what it does
        // then.
        r.app.clock.advance(60);
        QCOMPARE(r.app.clock.pendingSleeps(), 0);
        // A request the watch made on waking would reach the service before this one.
        r.run(r.model.smsController().reloadTemplates());
        QCOMPARE(r.count("GET", "/sms/scheduled"), 0);
        QCOMPARE(r.app.clock.pendingSleeps(), 0); // and no watch armed again
    }

    // Signing out ends the sleep itself, without waiting for the clock: no sleeper is left before
    // any time has passed.
    void signOutCancelsTheWatch()
    {
        MessagesRig r;
        openAnn(r);
        r.server.replace("GET", "/sms/scheduled",
                         ScriptedReply::json(
                             200, jobsJson({job("5", "pending", "2026-03-01T12:00:10Z", ann())})));
        r.run(r.model.smsController().refreshPendingScheduled());
        QCOMPARE(r.app.clock.pendingSleeps(), 1);
        QVERIFY(r.app.signOut());
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == 0; }));
        r.server.clearRequests();
        r.app.clock.advance(60);
        // A request made now arrives after any the watch would have sent, so counting once this
        // one is done is enough.
        r.run(r.model.smsController().reloadTemplates());
        QCOMPARE(r.count("GET", "/sms/scheduled"), 0);
    }

    // The flag of reloadScheduled chooses between all jobs, asked for without a status, and the
    // pending ones. Success returns nullopt and an error returns its text.
    void reloadAndCancel()
    {
        MessagesRig r;
        QCOMPARE(r.run(r.model.smsController().reloadScheduled(false)), std::nullopt);
        QCOMPARE(r.service.only().queryItem("status"), std::nullopt);
        QCOMPARE(jobIDs(r.model.sms().scheduled()), QStringList({"77", "j-78"}));
        r.server.clearRequests();
        QCOMPARE(r.run(r.model.smsController().reloadScheduled(true)), std::nullopt);
        QCOMPARE(r.service.only().queryItem("status"), std::optional<QString>("pending"));

        // Cancelling replaces the job with the service's copy.
        SMSScheduledJob cancelled = job("77", "cancelled", "x", ann());
        // The service answers a cancel with the changed job, and the list takes that copy instead
        // of setting the status by itself.
        r.server.replace(
            "POST", "/sms/scheduled/77/cancel",
            ScriptedReply::json(
                200, "{\"job\":" +
                         QJsonDocument(cancelled.toJson()).toJson(QJsonDocument::Compact) + "}"));
        QCOMPARE(r.run(r.model.smsController().cancelScheduled(r.model.sms().scheduled().first())),
                 std::nullopt);
        // Job 77 is still first: it was replaced in its place, not removed and added again.
        QCOMPARE(r.model.sms().scheduled().first().status, QStringLiteral("cancelled"));
        // A failed cancel changes nothing and says why.
        const auto before = r.model.sms().scheduled();
        r.server.replace("POST", "/sms/scheduled/77/cancel", ScriptedReply::error(500, "b", "D"));
        QVERIFY(r.run(r.model.smsController().cancelScheduled(before.first())).has_value());
        QCOMPARE(r.model.sms().scheduled(), before);
        // A failed load says why and keeps the list: messages may still be waiting to go.
        r.server.replace("GET", "/sms/scheduled", ScriptedReply::error(500, "boom", "Down"));
        QVERIFY(r.run(r.model.smsController().reloadScheduled(true)).has_value());
        QCOMPARE(r.model.sms().scheduled(), before);
    }

    // Templates and auto-replies.

    void saveTemplate_data()
    {
        // Label and body are trimmed and both must have something left. The label is then cut to
        // 40 characters.
        QTest::addColumn<QString>("id"); // empty: a new one
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sentLabel"); // empty: refused
        // 60 characters go in and the first 40 are sent; a long label is shortened, not refused.
        QTest::newRow("60 characters") << "" << QString(60, 'a') << "b" << QString(40, 'a');
        QTest::newRow("blanks around") << "3"
                                       << "  Retard \n"
                                       << " b "
                                       << "Retard";
        QTest::newRow("blank label") << ""
                                     << "   "
                                     << "b"
                                     << "";
        // An existing template cannot be emptied either: a blank body is refused with an id as
        // well.
        QTest::newRow("blank body") << "3"
                                    << "L"
                                    << "\n"
                                    << "";
        // Characters are counted, not UTF-16 units. 39 letters and one emoji make 40 characters
        // but 41 units, so a cut at 40 units would split the emoji's surrogate pair.
        QTest::newRow("emoji at the cut")
            << "" << QString(39, 'a') + QStringLiteral("\U0001F600\U0001F600") << "b"
            << QString(39, 'a') + QStringLiteral("\U0001F600");
    }
    // With an id the template is changed by PUT, without one it is created by POST. A label or
    // body that is blank is refused before any request.
    void saveTemplate()
    {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QString, body);
        QFETCH(QString, sentLabel);
        MessagesRig r;
        const auto result = awaitTask(r.model.smsController().saveTemplate(
            id.isEmpty() ? std::nullopt : std::optional<QString>(id), label, body));
        if (sentLabel.isEmpty()) {
            QCOMPARE(result, std::optional<QString>(t("templates.required")));
            QCOMPARE(r.server.requests().size(), 0);
            return;
        }
        QCOMPARE(result, std::nullopt);
        // A new one reads the list first (its copy is none of the rows there), then saves.
        const QList<RecordedRequest> requests = r.server.requests();
        // For a new template request 0 is the reading of the list and request 1 the post; for a
        // change the PUT comes first.
        const RecordedRequest saved = requests.at(id.isEmpty() ? 1 : 0);
        QCOMPARE(saved.method, id.isEmpty() ? QByteArray("POST") : QByteArray("PUT"));
        QCOMPARE(saved.json().toObject().value("label").toString(), sentLabel);
        QCOMPARE(saved.json().toObject().value("body").toString(), body.trimmed());
        // The list is read once more after each save, so a new template makes two reads and a
        // change one.
        QCOMPARE(r.count("GET", "/sms/templates"), id.isEmpty() ? 2 : 1);
        QCOMPARE(r.model.sms().templates().size(), 2);
    }

    // The service's message is returned as it is, and a failed save does not lead to another
    // reading of the list.
    void saveTemplateError()
    {
        MessagesRig r;
        r.server.replace("POST", "/sms/templates", ScriptedReply::error(400, "x", "Trop long"));
        QCOMPARE(awaitTask(r.model.smsController().saveTemplate(std::nullopt, "L", "B")),
                 std::optional<QString>("Trop long"));
        // The list read before it went, and not again.
        QCOMPARE(r.count("GET", "/sms/templates"), 1);
        QCOMPARE(r.count("POST", "/sms/templates"), 1);
    }

    void moveTemplate_data()
    {
        // The list is 3, t-4, 9. Moving the second up swaps it with 3, moving it down swaps it
        // with 9, and the whole new order is sent. At either end, or for a template not in the
        // list, there is nothing to swap.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        QTest::newRow("first up") << 0 << true << "";
        QTest::newRow("last down") << 2 << false << "";
        // Ids keep the form the service gave them: numeric ones go as numbers, others as strings.
        QTest::newRow("second up") << 1 << true << "[\"t-4\",3,9]";
        QTest::newRow("second down") << 1 << false << "[3,9,\"t-4\"]";
        QTest::newRow("absent") << -1 << true << "";
    }
    void moveTemplate()
    {
        QFETCH(int, index);
        QFETCH(bool, up);
        QFETCH(QString, sent);
        MessagesRig r;
        r.run(r.model.smsController().reloadTemplates());
        // The service's two templates, 3 and t-4. A third is added so that one of them has
        // neighbours on both sides.
        QList<SMSTemplate> list = r.model.sms().templates();
        SMSTemplate third;
        third.id = FlexID(QStringLiteral("9"));
        list.insert(1, third); // 3, 9, t-4
        list.move(1, 2);       // 3, t-4, 9
        seed(r.model).setTemplates(list);
        r.server.clearRequests();
        SMSTemplate absent;
        absent.id = FlexID(QStringLiteral("404"));
        // The template is passed, not its index, so one that has left the list has to be
        // recognised as missing.
        r.run(r.model.smsController().moveTemplate(index < 0 ? absent : list.at(index), up));
        if (sent.isEmpty()) {
            QCOMPARE(r.server.requests().size(), 0);
            QCOMPARE(r.model.sms().templates(), list);
            return;
        }
        // The compact JSON text is compared, which checks the order and whether each id is a
        // number or a string.
        QCOMPARE(QJsonDocument(r.service.only().json().toObject().value("ids").toArray())
                     .toJson(QJsonDocument::Compact),
                 sent.toLatin1());
        // The reply's order is taken as it comes.
        QCOMPARE(r.model.sms().templates().size(), 2);
    }

    // A new order that the service did not take must not remain on screen, and a failed load must
    // not empty the list.
    void moveFailureKeepsLists()
    {
        MessagesRig r;
        r.run(r.model.smsController().reloadTemplates());
        r.run(r.model.smsController().reloadAutoReplies());
        const auto templates = r.model.sms().templates();
        const auto replies = r.model.sms().autoReplies();
        r.server.replace("PUT", "/sms/templates/order", ScriptedReply::error(500, "b", "D"));
        r.server.replace("PUT", "/sms/auto-replies/order", ScriptedReply::error(500, "b", "D"));
        // The second one up and the first one down are both possible moves, so a request really
        // goes out and fails.
        r.run(r.model.smsController().moveTemplate(templates.at(1), true));
        r.run(r.model.smsController().moveAutoReply(replies.at(0), false));
        QCOMPARE(r.model.sms().templates(), templates);
        QCOMPARE(r.model.sms().autoReplies(), replies);
        QCOMPARE(r.count("PUT", "/sms/auto-replies/order"), 1);
        // And failed loads keep them too.
        r.server.replace("GET", "/sms/templates", ScriptedReply::error(500, "b", "D"));
        r.server.replace("GET", "/sms/auto-replies", ScriptedReply::error(500, "b", "D"));
        r.run(r.model.smsController().reloadTemplates());
        r.run(r.model.smsController().reloadAutoReplies());
        QCOMPARE(r.model.sms().templates(), templates);
        QCOMPARE(r.model.sms().autoReplies(), replies);
    }

    void insertTemplate_data()
    {
        // A template goes into an empty composer freely. Text already there is overwritten when
        // replacing is set, and otherwise left untouched.
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<int>("bodyLength");
        QTest::addColumn<int>("expected"); // length of the draft after; -1: unchanged
        // A body of 2000 characters is cut to 1600 on the way into the composer.
        QTest::newRow("long body replaces") << "texte" << true << 2000 << 1600;
        QTest::newRow("empty composer") << "" << false << 10 << 10;
        QTest::newRow("not replacing") << "texte" << false << 10 << -1;
    }
    // The body consists of z alone, which "texte" does not contain, so the draft shows by its
    // letters and its length where it came from.
    void insertTemplate()
    {
        QFETCH(QString, draft);
        QFETCH(bool, replacing);
        QFETCH(int, bodyLength);
        QFETCH(int, expected);
        MessagesRig r;
        r.model.sms().setDraft(draft);
        SMSTemplate item;
        item.body = QString(bodyLength, 'z');
        r.model.smsController().insertTemplate(item, replacing);
        QCOMPARE(r.model.sms().draft(), expected < 0 ? draft : QString(expected, 'z'));
    }

    // Walks through one life of the auto-replies: load, refused saves, a new one, a change, an
    // error and a move. The steps build on each other, as the last one moves an entry of the list
    // loaded before.
    void autoReplies()
    {
        MessagesRig r;
        r.run(r.model.smsController().reloadAutoReplies());
        // The match mode arrives with the list; an ended session has Whole, so FirstWord shows
        // that the reply was read.
        QCOMPARE(r.model.sms().autoMatch(), AutoReplyMatchMode::FirstWord);
        QCOMPARE(r.model.sms().autoReplies().size(), 2);
        r.server.clearRequests();

        // Keyword and body are both required; either one missing is refused before any request.
        QCOMPARE(awaitTask(r.model.smsController().saveAutoReply(std::nullopt, "", "b", true)),
                 std::optional<QString>(t("autoReplies.required")));
        QCOMPARE(awaitTask(r.model.smsController().saveAutoReply(std::nullopt, "k", "", true)),
                 std::optional<QString>(t("autoReplies.required")));
        QCOMPARE(r.server.requests().size(), 0);

        // A keyword of one blank is taken as typed.
        QCOMPARE(
            awaitTask(r.model.smsController().saveAutoReply(std::nullopt, " ", " corps ", false)),
            std::nullopt);
        // The list shown is what the service held before: the new one saved, the list read again.
        QCOMPARE(r.sent(), (QStringList{"POST /sms/auto-replies", "GET /sms/auto-replies"}));
        const QJsonObject created = r.server.requests().first().json().toObject();
        QCOMPARE(created.value("keyword").toString(), QStringLiteral(" "));
        // Nothing is trimmed here, unlike in templates: the blanks around the body are sent too.
        QCOMPARE(created.value("body").toString(), QStringLiteral(" corps "));
        // The default of true makes the check fail if the field is missing from the request, not
        // just if it is wrong.
        QCOMPARE(created.value("enabled").toBool(true), false);

        r.server.clearRequests();
        QCOMPARE(
            awaitTask(r.model.smsController().saveAutoReply(QStringLiteral("12"), "k", "b", true)),
            std::nullopt);
        // With an id the save is a PUT to that entry's own path.
        QCOMPARE(r.server.requests().first().method, QByteArray("PUT"));
        QCOMPARE(r.server.requests().first().path, QByteArray("/sms/auto-replies/12"));

        r.server.replace("PUT", "/sms/auto-replies/12", ScriptedReply::error(400, "x", "Non"));
        QCOMPARE(
            awaitTask(r.model.smsController().saveAutoReply(QStringLiteral("12"), "k", "b", true)),
            std::optional<QString>("Non"));

        // Moving the first down sends the swapped order.
        r.server.clearRequests();
        // The list is 12, a7. Moving 12 down gives a7, 12, sent with the number as a number and
        // the other id as a string.
        r.run(r.model.smsController().moveAutoReply(r.model.sms().autoReplies().first(), false));
        QCOMPARE(QJsonDocument(r.service.only().json().toObject().value("ids").toArray())
                     .toJson(QJsonDocument::Compact),
                 QByteArray("[\"a7\",12]"));
    }
};

// Supplies main() for a test program of its own, separate from the one for loading and search. The
// .moc include follows because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestAppModelMessagesSend)
#include "tst_app_model_messages_send.moc"
