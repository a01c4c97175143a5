#pragma once

#include "client_rig.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

// The service's side of every endpoint, answered from the JSON files in tests/support/data:
// reads answer their list or record, writes answer the record they return (or an empty 204).
// A test overrides one answer with HttpsFixture::on or replace, which win over these.
namespace FakeService {
void install(HttpsFixture &server);

// The service's account answer (GET /me) of me.json with another SIP account.
ScriptedReply me(const QString &sipServer, qint64 sipPort, const QString &sipUser,
                 const QString &sipPassword = QStringLiteral("pw"));
// The service's account answer (GET /me) of me.json with its SMS, voicemail and chat features
// each on or off.
ScriptedReply me(bool sms, bool voicemail, bool chat);

// One part of a multipart/form-data body.
struct FormPart {
    QString name;
    QString filename;
    QByteArray contentType;
    QByteArray data;
};
// The parts of a request's multipart/form-data body, in order; none when it is not one.
QList<FormPart> formParts(const RecordedRequest &request);

// The SMS conversations and chat threads of the service as state that follows what the program
// does: a sent SMS or chat message joins its thread (with its files, which the service then
// serves under /media/), a read marker clears the unread count, a new group joins the thread
// list. The test plays the other side with receiveSMS. It starts from the data files and answers
// as the server's handler, before routes and fallbacks, only the requests it keeps state for.
class Inbox
{
public:
    // Becomes `server`'s handler. The account (me.json) is the sender of what the program sends.
    explicit Inbox(HttpsFixture &server);

    // A text from `contact` to the account: it ends the conversation and counts as unread.
    void receiveSMS(const QString &contact, const QString &text);

    QJsonArray smsThread(const QString &contact) const { return m_sms.value(contact); }
    QJsonArray chatMessages(qint64 thread) const { return m_chat.value(thread); }
    QList<QJsonObject> chatThreads() const { return m_threads; }
    // The bytes of an uploaded file by the path the service gives it ("/media/3"); empty when
    // there is none.
    QByteArray media(const QByteArray &path) const { return m_media.value(path).second; }

private:
    std::optional<ScriptedReply> answer(const RecordedRequest &request);
    std::optional<ScriptedReply> answerChat(const RecordedRequest &request);
    void addSMS(const QString &contact, QJsonObject message, bool incoming);
    QJsonObject upload(const FormPart &part);
    qsizetype threadIndex(qint64 id) const;

    HttpsFixture &m_server;
    qint64 m_accountID = 0;
    QString m_accountName;
    QString m_did;
    qint64 m_next = 5000;
    QList<QJsonObject> m_conversations;
    QHash<QString, QJsonArray> m_sms;
    QJsonObject m_retention;
    QList<QJsonObject> m_threads;
    QHash<qint64, QJsonArray> m_chat;
    QHash<qint64, QJsonArray> m_members;
    QList<QJsonObject> m_peers;
    QHash<QByteArray, QPair<QByteArray, QByteArray>> m_media; // path -> (type, bytes)
};
} // namespace FakeService

// A REST client signed in (access token "A1", valid for an hour; or without any session) against
// a fresh loopback HTTPS server that plays the fake service.
struct ServiceRig : ClientRig {
    // `timeout`: the client's limit of one exchange, in seconds.
    explicit ServiceRig(bool signedIn = true, double timeout = 20.0);

    // The one request the server received; fails the test (returns an empty record) otherwise.
    RecordedRequest only() const;
};
