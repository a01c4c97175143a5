/*
 * Scripts the fake service's answers to GET /sms/messages per contact and builds the JSON, records
 * and cached snapshots that go with them. The constructor marks the model signed in with SMS on,
 * then installs a handler that reads two maps at request time, so an answer registered later still
 * takes effect. Bodies from message() are joined by page() for answerMessages(), while record()
 * decodes the same JSON into the values storeThread() takes.
 */
#include "messages_rig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

MessagesRig::MessagesRig(double timeout) : ServiceAppHarness(timeout)
{
    seed(model).setSmsOn(true);
    seed(model).setSignedIn(true);
    // The handler captures `this`, so the rig has to stay at one address. An empty result means it
    // has no answer of its own for the request.
    server.setHandler([this](const RecordedRequest &request) -> std::optional<ScriptedReply> {
        if (request.method != "GET" || request.path != "/sms/messages")
            return std::nullopt;
        const QString contact = request.queryItem(QStringLiteral("contact")).value_or(QString());
        // Tested before m_messages: once a POST /sms/send has arrived, to whichever contact, this
        // body takes over from the earlier answer.
        if (m_messagesOnceSent.contains(contact) && server.count("POST", "/sms/send") > 0)
            return ScriptedReply::json(200, m_messagesOnceSent.value(contact));
        const auto found = m_messages.constFind(contact);
        if (found == m_messages.cend())
            return std::nullopt;
        return ScriptedReply::json(found->first, found->second);
    });
}

QByteArray MessagesRig::message(const QString &id, qint64 type, bool read, const QString &date,
                                const QString &contact)
{
    const QJsonObject object{{QStringLiteral("id"), id},
                             {QStringLiteral("message_type"), QStringLiteral("sms")},
                             {QStringLiteral("did"), QStringLiteral("+15145550100")},
                             {QStringLiteral("contact"), contact},
                             {QStringLiteral("message"), QStringLiteral("text ") + id},
                             {QStringLiteral("type"), type},
                             {QStringLiteral("date"), date},
                             {QStringLiteral("status"), QStringLiteral("received")},
                             {QStringLiteral("read"), read}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray MessagesRig::page(const QList<QByteArray> &messages, qint64 total, qint64 offset)
{
    QByteArray body = "{\"messages\":[";
    for (qsizetype i = 0; i < messages.size(); ++i)
        body += (i ? "," : "") + messages[i];
    // The total is the caller's, not counted from the list: two messages with total 5 and offset 3
    // describe one page of a longer thread.
    body += "],\"total\":" + QByteArray::number(total) +
            ",\"offset\":" + QByteArray::number(offset) + "}";
    return body;
}

SMSMessage MessagesRig::record(const QString &id, qint64 type, bool read, const QString &date)
{
    const auto decoded =
        SMSMessage::fromJson(QJsonDocument::fromJson(message(id, type, read, date)).object());
    return *decoded;
}

QList<SMSMessage> MessagesRig::records(const QStringList &ids)
{
    QList<SMSMessage> out;
    for (const QString &id : ids)
        out << record(id);
    return out;
}

void MessagesRig::answerMessages(const QString &contact, const QByteArray &body, int status)
{
    m_messages.insert(contact, {status, body});
}

void MessagesRig::answerMessagesOnceSent(const QString &contact, const QByteArray &body)
{
    m_messagesOnceSent.insert(contact, body);
}

void MessagesRig::storeThread(const QString &contact, const QList<SMSMessage> &messages,
                              qint64 total, qint64 offset, double age)
{
    // Counted back from the app's clock, not the system's: an age of 90 gives a save time 90,000
    // ms earlier.
    saveThreadSnapshot(app.cache, contact, ThreadSnapshot{messages, total, offset, contact},
                       app.clock.now().addMSecs(qint64(-age * 1000)));
}

std::optional<CachedValue<ThreadSnapshot>> MessagesRig::storedThread(const QString &contact) const
{
    return loadThreadSnapshot(app.cache, contact);
}

int MessagesRig::count(const char *method, const char *path) const
{
    return server.count(QByteArray(method), QByteArray(path));
}

bool MessagesRig::waitUntil(const std::function<bool()> &done)
{
    // A condition that already holds returns before any event runs. Running out of time only logs
    // and returns false, so the caller has to check the result.
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) {
            qWarning("condition not met within 10 s");
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
