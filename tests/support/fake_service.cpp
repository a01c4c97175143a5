#include "fake_service.h"

#include <QTest>

namespace FakeService {

void install(HttpsFixture &server)
{
    const auto data = [](const char *name) {
        return ScriptedReply::file(200, QString::fromLatin1(name));
    };
    const ScriptedReply noContent = ScriptedReply::json(204, QByteArray());
    // An identifier: one path segment.
    const QString id = QStringLiteral("[^/]+");

    // Sign-in, session, device and account
    server.fallback("POST", QStringLiteral("/auth/(login|pair|refresh)"), data("tokens.json"));
    server.fallback("POST", QStringLiteral("/auth/logout"), noContent);
    server.fallback("POST", QStringLiteral("/devices"), noContent);
    server.fallback("DELETE", QStringLiteral("/devices"), noContent);
    server.fallback("GET", QStringLiteral("/me"), data("me.json"));
    // SMS
    server.fallback("GET", QStringLiteral("/sms/status"), data("sms_status.json"));
    server.fallback("GET", QStringLiteral("/sms/conversations"), data("sms_conversations.json"));
    server.fallback("GET", QStringLiteral("/sms/messages"), data("sms_messages.json"));
    server.fallback("POST", QStringLiteral("/sms/send"), data("sms_send.json"));
    server.fallback("POST", QStringLiteral("/sms/read"), noContent);
    server.fallback("GET", QStringLiteral("/sms/search"), data("sms_search.json"));
    // Templates ("order" before the identifier routes)
    server.fallback("GET", QStringLiteral("/sms/templates"), data("sms_templates.json"));
    server.fallback("POST", QStringLiteral("/sms/templates"), data("sms_template.json"));
    server.fallback("PUT", QStringLiteral("/sms/templates/order"), data("sms_templates.json"));
    server.fallback("PUT", QStringLiteral("/sms/templates/") + id, data("sms_template.json"));
    server.fallback("DELETE", QStringLiteral("/sms/templates/") + id, noContent);
    // Auto-replies
    server.fallback("GET", QStringLiteral("/sms/auto-replies"), data("sms_auto_replies.json"));
    server.fallback("PUT", QStringLiteral("/sms/auto-replies/match"),
                    ScriptedReply::json(200, "{\"match\":\"first_word\"}"));
    server.fallback("PUT", QStringLiteral("/sms/auto-replies/order"),
                    data("sms_auto_replies.json"));
    server.fallback("POST", QStringLiteral("/sms/auto-replies"), data("sms_auto_reply.json"));
    server.fallback("PUT", QStringLiteral("/sms/auto-replies/") + id, data("sms_auto_reply.json"));
    server.fallback("DELETE", QStringLiteral("/sms/auto-replies/") + id, noContent);
    // Scheduled messages
    server.fallback("GET", QStringLiteral("/sms/scheduled"), data("sms_scheduled.json"));
    server.fallback("POST", QStringLiteral("/sms/scheduled"), data("sms_scheduled_job.json"));
    server.fallback("POST", QStringLiteral("/sms/scheduled/") + id + QStringLiteral("/cancel"),
                    data("sms_scheduled_job.json"));
    // Internal chat
    server.fallback("GET", QStringLiteral("/chat/peers"), data("chat_peers.json"));
    server.fallback("GET", QStringLiteral("/chat/threads"), data("chat_thread_list.json"));
    server.fallback("POST", QStringLiteral("/chat/threads"),
                    ScriptedReply::json(200, "{\"thread\":{\"id\":12,\"kind\":\"direct\"}}"));
    server.fallback("POST", QStringLiteral("/chat/groups"), data("chat_group.json"));
    server.fallback("GET", QStringLiteral("/chat/threads/") + id, data("chat_thread.json"));
    server.fallback("PATCH", QStringLiteral("/chat/threads/") + id, noContent);
    server.fallback("POST", QStringLiteral("/chat/threads/") + id + QStringLiteral("/members"),
                    noContent);
    server.fallback("DELETE",
                    QStringLiteral("/chat/threads/") + id + QStringLiteral("/members/") + id,
                    noContent);
    server.fallback("GET", QStringLiteral("/chat/threads/") + id + QStringLiteral("/messages"),
                    data("chat_messages.json"));
    server.fallback("POST", QStringLiteral("/chat/threads/") + id + QStringLiteral("/messages"),
                    data("chat_message.json"));
    server.fallback("POST", QStringLiteral("/chat/threads/") + id + QStringLiteral("/read"),
                    noContent);
    // Contacts
    server.fallback("GET", QStringLiteral("/contacts"), data("contacts.json"));
    server.fallback("POST", QStringLiteral("/contacts"), data("contact.json"));
    server.fallback("PATCH", QStringLiteral("/contacts/") + id, data("contact.json"));
    server.fallback("DELETE", QStringLiteral("/contacts/") + id, noContent);
    // Directory, history, voicemail
    server.fallback("GET", QStringLiteral("/extensions"), data("extensions.json"));
    server.fallback("GET", QStringLiteral("/extensions/status"), data("extension_status.json"));
    server.fallback("GET", QStringLiteral("/calls"), data("calls.json"));
    server.fallback("GET", QStringLiteral("/voicemails"), data("voicemails.json"));
    server.fallback("POST", QStringLiteral("/voicemails/") + id + QStringLiteral("/read"),
                    noContent);
    server.fallback("DELETE", QStringLiteral("/voicemails/") + id, noContent);
}

} // namespace FakeService

ServiceRig::ServiceRig(bool signedIn)
    : ClientRig(signedIn ? std::optional<double>(3600.0) : std::nullopt)
{
    FakeService::install(server);
}

RecordedRequest ServiceRig::only() const
{
    if (server.requests().size() != 1) {
        qWarning("expected one request, the server received %lld",
                 qint64(server.requests().size()));
        return {};
    }
    return server.requests().first();
}
