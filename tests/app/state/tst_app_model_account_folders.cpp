// Two people using one computer without a Secret Service: every run of the program is signed in
// anew (the session lasts until the program quits), on the same data folders. What one account
// kept on disk (its outbox, its lists, its downloaded media) never reaches the other's session,
// and the account finds its own again when it comes back.
#include "accounts_rig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Account = AccountsRig::Account;

ScriptedReply json(const QJsonObject &object)
{
    return ScriptedReply::json(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// `count` SMS conversations, with +1 438 555 0<first>, +1 438 555 0<first + 1>, ...
ScriptedReply conversations(int first, int count)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i)
        rows.append(QJsonObject{
            {QStringLiteral("contact"),
             QStringLiteral("+1438555%1").arg(first + i, 4, 10, QChar(u'0'))},
            {QStringLiteral("last_message"), QStringLiteral("Bonjour")},
            {QStringLiteral("last_message_date"), QStringLiteral("2026-03-01 11:00:00")},
            {QStringLiteral("last_message_type"), 1},
            {QStringLiteral("unread_count"), 0}});
    return json({{QStringLiteral("conversations"), rows}});
}

// The company directory: these extension numbers, each watched.
ScriptedReply directory(const QStringList &numbers)
{
    QJsonArray rows;
    for (const QString &number : numbers)
        rows.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("extension")},
                                {QStringLiteral("extension"), number},
                                {QStringLiteral("name"), QStringLiteral("Poste ") + number},
                                {QStringLiteral("blf"), true}});
    return json({{QStringLiteral("extensions"), rows}});
}

QStringList numbers(const QList<ExtensionRow> &rows)
{
    QStringList out;
    for (const ExtensionRow &row : rows)
        out << row.number;
    return out;
}

QStringList contacts(const QList<Conversation> &rows)
{
    QStringList out;
    for (const Conversation &row : rows)
        out << row.contact;
    return out;
}

// The extensions whose line state the engine was asked to watch.
QStringList watched(const QStringList &commands)
{
    QStringList out;
    static const QRegularExpression subscribe(QStringLiteral("^subscribe \\[([^\\]]*)\\]"));
    for (const QString &command : commands) {
        const QRegularExpressionMatch match = subscribe.match(command);
        if (match.hasMatch())
            out += match.captured(1).split(u',', Qt::SkipEmptyParts);
    }
    return out;
}

// The user defaults are kept with the data folders between the runs.
void keepDefaults(AccountsRig &r, const QString &data)
{
    r.app.defaults.sync();
    const QString kept = data + QStringLiteral("/defaults.ini");
    QFile::remove(kept);
    QVERIFY(QFile::copy(r.app.defaults.fileName(), kept));
}
void takeDefaults(AccountsRig &r, const QString &data)
{
    QFile::remove(r.app.defaults.fileName());
    QVERIFY(QFile::copy(data + QStringLiteral("/defaults.ini"), r.app.defaults.fileName()));
    r.app.defaults.sync();
}

// The user looks at the directory, registered: its line states are watched.
void lookAtTheDirectory(AccountsRig &r)
{
    r.model.session().setSection(SidebarItem::Extensions);
    seed(r.model).setRegistration(Registration::Online);
    r.model.directoryController().updateBLF();
}

const QStringList juliesColleagues{QStringLiteral("310"), QStringLiteral("311")};
const QStringList marcsColleagues{QStringLiteral("410")};

} // namespace

class TestAppModelAccountFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theNextAccountSeesNoneOfTheLastOnesAndTheFirstGetsItsOwnBack()
    {
        QTemporaryDir data;
        const Account julie = AccountsRig::first();
        Account marc = AccountsRig::second();
        marc.sms = false;
        const QString sentText = QStringLiteral("J'arrive dans 10 minutes");

        // Julie's run: her eight conversations, her colleagues watched, a text the service
        // refused, a voicemail listened to. She quits without signing out.
        {
            AccountsRig r(data.path());
            AppModel &m = r.model;
            r.answerAs(julie);
            r.server.replace("GET", "/sms/conversations", conversations(100, 8));
            r.server.replace("GET", "/extensions", directory(juliesColleagues));
            r.run(m.submitLogin(julie.username, QStringLiteral("pw")));
            QCOMPARE(m.sms().conversations().size(), 8);
            lookAtTheDirectory(r);
            QCOMPARE(watched(r.app.sip.take()), juliesColleagues);

            r.run(m.smsController().openThread(julie.contact));
            r.server.replace("POST", "/sms/send",
                             ScriptedReply::error(422, QStringLiteral("invalid_number"),
                                                  QStringLiteral("Numéro refusé")));
            m.sms().setDraft(sentText);
            r.run(m.smsController().sendDraft());
            QCOMPARE(m.smsController().outboxItems().size(), 1);
            QVERIFY(m.smsController().outboxItems().first().failed());

            r.server.replace("GET", "/audio/7", ScriptedReply{200, "RIFF-audio", {}});
            Voicemail voicemail;
            voicemail.id = FlexID(QStringLiteral("7"));
            voicemail.audioURL = r.server.baseURL().toString() + QStringLiteral("/audio/7");
            r.run(m.voicemailController().playVoicemail(voicemail));
            QVERIFY(r.app.media.file(QStringLiteral("vm-7")));
            r.run(m.callController().placeCall(QStringLiteral("2125550100")));
            r.app.cache.waitForWorker();
            keepDefaults(r, data.path());
        }

        // Marc's run, on the same folders: his account has no SMS and other colleagues.
        {
            AccountsRig r(data.path());
            AppModel &m = r.model;
            takeDefaults(r, data.path());
            r.answerAs(marc);
            r.server.replace("GET", "/extensions", directory(marcsColleagues));
            r.run(m.submitLogin(marc.username, QStringLiteral("pw")));
            QCOMPARE(m.session().profile()->name, marc.name);
            QVERIFY(!m.session().smsOn());
            QCOMPARE(m.session().smsDID(), std::nullopt);
            QCOMPARE(contacts(m.sms().conversations()), QStringList{});
            QCOMPARE(m.smsController().outboxItems(), QList<OutboxItem>{});
            QCOMPARE(numbers(m.directory().extensions()), marcsColleagues);
            lookAtTheDirectory(r);
            QCOMPARE(watched(r.app.sip.take()), marcsColleagues);
            QVERIFY(!r.app.media.file(QStringLiteral("vm-7")));
            // Call again: nothing of Julie's to dial.
            r.run(m.callController().pressCall());
            QCOMPARE(m.call().dial(), QString());
            // Nothing of Julie's went to the service either: no retry of her text, no read of
            // her conversations.
            r.run(m.smsController().reconcileOutbox());
            // Its outbox, read by now, holds nothing of hers.
            QCOMPARE(m.smsController().outboxItems(), QList<OutboxItem>{});
            for (const RecordedRequest &request : r.server.requests()) {
                QVERIFY2(request.method != "POST" || request.path != "/sms/send",
                         request.body.constData());
                QVERIFY2(!request.path.contains("438555") && !request.query.contains("438555") &&
                             !request.path.contains("5145550177"),
                         request.path.constData());
            }
        }

        // Julie again: her unsent text, her lists and her voicemail's audio are hers still.
        {
            AccountsRig r(data.path());
            AppModel &m = r.model;
            r.answerAs(julie);
            r.server.replace("GET", "/sms/conversations", conversations(100, 8));
            r.server.replace("GET", "/extensions", directory(juliesColleagues));
            r.run(m.submitLogin(julie.username, QStringLiteral("pw")));
            QCOMPARE(m.sms().conversations().size(), 8);
            // Read off the window's thread.
            QTRY_COMPARE(m.smsController().outboxItems().size(), 1);
            r.run(m.smsController().openThread(julie.contact));
            QCOMPARE(m.sms().optimistic().size(), 1);
            QCOMPARE(m.sms().optimistic().first().text, sentText);
            QVERIFY(m.sms().optimistic().first().failed());
            QVERIFY(r.app.media.file(QStringLiteral("vm-7")));
        }
    }

    // Sign-out wipes the account's own folders; another account's, which never signed out,
    // stay for it.
    void signOutWipesOnlyTheAccountsOwnFolders()
    {
        QTemporaryDir data;
        const Account julie = AccountsRig::first();
        const Account marc = AccountsRig::second();
        {
            AccountsRig r(data.path());
            r.signIn(julie);
            r.app.cache.waitForWorker();
        }
        {
            AccountsRig r(data.path());
            r.signIn(marc);
            r.app.cache.waitForWorker();
            const QDir snapshots(data.filePath(QStringLiteral("cache")));
            QCOMPARE(snapshots.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     (QStringList{QStringLiteral("account-%1").arg(julie.id),
                                  QStringLiteral("account-%1").arg(marc.id)}));
            QVERIFY(r.signOut());
            QCOMPARE(snapshots.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("account-%1").arg(julie.id)});
            QVERIFY(!QDir(data.filePath(QStringLiteral("media/account-%1").arg(marc.id))).exists());
        }
    }

    // Files kept before each account had its own folder belong to an account nobody can tell:
    // the first sign-in deletes them, and shows none of them.
    void filesOfNoKnownAccountAreNeverShown()
    {
        QTemporaryDir data;
        const QString cache = data.filePath(QStringLiteral("cache"));
        const QString media = data.filePath(QStringLiteral("media"));
        {
            DiskCache old(cache);
            old.save(
                QList<ExtensionRow>{ExtensionRow{ExtensionType::Station, QStringLiteral("999"),
                                                 QStringLiteral("Ancien"), true, std::nullopt}},
                QStringLiteral("extensions"), QDateTime::currentDateTimeUtc());
            old.save(QList<QString>{QStringLiteral("999")}, QStringLiteral("favorites"),
                     QDateTime::currentDateTimeUtc());
            MediaCache oldMedia(media, 1 << 20);
            QVERIFY(
                oldMedia.store("audio", QStringLiteral("vm-7"), QDateTime::currentDateTimeUtc()));
        }
        AccountsRig r(data.path());
        const Account julie = AccountsRig::first();
        r.answerAs(julie);
        r.server.hold("GET", "/extensions");
        auto signingIn = r.model.submitLogin(julie.username, QStringLiteral("pw"));
        QTRY_COMPARE(r.server.heldCount(), 1);
        QCOMPARE(r.model.directory().extensions(), QList<ExtensionRow>{});
        QCOMPARE(r.model.directory().favorites(), QSet<QString>{});
        r.server.release();
        r.run(std::move(signingIn));
        QVERIFY(!numbers(r.model.directory().extensions()).contains(QStringLiteral("999")));
        QVERIFY(!r.app.media.file(QStringLiteral("vm-7")));
        QCOMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("account-%1").arg(julie.id)});
        QCOMPARE(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("account-%1").arg(julie.id)});
    }
};

QTEST_GUILESS_MAIN(TestAppModelAccountFolders)
#include "tst_app_model_account_folders.moc"
