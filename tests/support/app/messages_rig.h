#pragma once

#include "service_app_harness.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

// The state object against the loopback fake service with SMS on, and the helpers the SMS
// tests share: message and page JSON, per-contact message pages, thread snapshots, waiting.
struct MessagesRig : ServiceAppHarness {
    // `timeout`: the REST client's limit of one exchange, in seconds.
    explicit MessagesRig(double timeout = 20.0);

    // {"id", "message_type": "sms", "contact", "message", "type", "date", "read"}
    static QByteArray message(const QString &id, qint64 type, bool read,
                              const QString &date = QStringLiteral("2026-03-01T11:00:00Z"),
                              const QString &contact = QStringLiteral("+15145550199"));
    // {"messages": [...], "total", "offset"}
    static QByteArray page(const QList<QByteArray> &messages, qint64 total, qint64 offset);
    // An SMSMessage as the service's JSON above reads.
    static SMSMessage record(const QString &id, qint64 type = 1, bool read = true,
                             const QString &date = QStringLiteral("2026-03-01T11:00:00Z"));
    static QList<SMSMessage> records(const QStringList &ids);

    // Answers GET /sms/messages for this contact with this body (other contacts keep theirs).
    void answerMessages(const QString &contact, const QByteArray &body, int status = 200);
    // The same, from the moment a POST /sms/send has arrived (the service stored the message).
    void answerMessagesOnceSent(const QString &contact, const QByteArray &body);
    // Stores a thread snapshot saved `age` seconds before the model's now.
    void storeThread(const QString &contact, const QList<SMSMessage> &messages, qint64 total,
                     qint64 offset, double age);
    std::optional<CachedValue<ThreadSnapshot>> storedThread(const QString &contact) const;

    // Requests received for this method and path.
    int count(const char *method, const char *path) const;
    // Runs the event loop until `done` holds (fails the test after 10 s).
    static bool waitUntil(const std::function<bool()> &done);

private:
    QHash<QString, QPair<int, QByteArray>> m_messages;
    QHash<QString, QByteArray> m_messagesOnceSent;
};
