/*
 * Scripts a fake service's replies for one of two fixed users and drives the state object through
 * sign-in and sign-out against them. answerAs() puts that user's data behind the account, SMS and
 * chat routes, and signIn() calls it before submitting the login, so what loads belongs to the
 * user signing in. Sign-out goes through the harness, whose engine records its commands, while
 * takeSent() drains what the server received. Both users pass through the same model, caches and
 * server.
 */
#include "accounts_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

ScriptedReply json(const QJsonObject &object)
{
    return ScriptedReply::json(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

AccountsRig::Account AccountsRig::first()
{
    // The values fill Account by position, so a field added in the middle of the struct shifts
    // those after it. The last field, sms, is left out and keeps its default, true.
    return {1042,
            QStringLiteral("jtremblay"),
            QStringLiteral("Julie Tremblay"),
            QStringLiteral("204"),
            QStringLiteral("+15145550100"),
            43,
            QStringLiteral("Direction"),
            13,
            QStringLiteral("+15145550177"),
            3};
}

AccountsRig::Account AccountsRig::second()
{
    // Every value differs from the first user's, counts included (2 and 1 unread against 13 and
    // 3), so anything left over from the other account shows.
    return {1077,
            QStringLiteral("mroy"),
            QStringLiteral("Marc Roy"),
            QStringLiteral("201"),
            QStringLiteral("+15145550200"),
            51,
            QStringLiteral("Ventes"),
            2,
            QStringLiteral("+15145550188"),
            1};
}

// Members are built in header order: the app exists before stores takes the addresses of its
// caches. The wipe's badge callback adds a 0 to the same list as the model's counts, which keeps
// their order visible.
AccountsRig::AccountsRig(const QString &data)
    : stores(nullptr, service.client.get(), &app.cache, &app.media,
             data.isEmpty() ? app.cacheDir.path() : data + QStringLiteral("/cache"),
             data.isEmpty() ? app.mediaDir.path() : data + QStringLiteral("/media"),
             [this] { app.badges << 0; })
{
    // As the program starts: nothing is read or written on disk before an account is known.
    app.cache.close();
    app.media.close();
    // Off Wi-Fi: the voicemails shown are not downloaded in the background.
    model.notePath(QStringLiteral("wired"), false);
}

void AccountsRig::answerAs(const Account &a)
{
    const QJsonObject account{
        {QStringLiteral("id"), a.id},
        {QStringLiteral("username"), a.username},
        {QStringLiteral("name"), a.name},
        {QStringLiteral("extension"), a.extension},
        {QStringLiteral("caller_id_number"), QStringLiteral("5145550199")},
        {QStringLiteral("tenant_name"), QStringLiteral("Boulangerie Dupuis")}};
    // The credentials derive from the account, so a recorded registration tells whose it is:
    // extension 204 gives the SIP user u204.
    const QJsonObject sip{{QStringLiteral("server"), QStringLiteral("sip.example.test")},
                          {QStringLiteral("port"), 5061},
                          {QStringLiteral("username"), QStringLiteral("u") + a.extension},
                          {QStringLiteral("password"), QStringLiteral("pw-") + a.username}};
    const QJsonObject on{{QStringLiteral("enabled"), true}};
    // Without SMS the number is left out altogether, not sent empty. The same object answers both
    // /me and /sms/status, so the two agree.
    const QJsonObject sms =
        a.sms ? QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("did"), a.did}}
              : QJsonObject{{QStringLiteral("enabled"), false}};
    server.replace("GET", "/me",
                   json({{QStringLiteral("account"), account},
                         {QStringLiteral("sip"), sip},
                         {QStringLiteral("sms"), sms},
                         {QStringLiteral("voicemail"), on},
                         {QStringLiteral("chat"), on}}));
    server.replace("GET", "/sms/status", json(sms));
    const QJsonObject thread{
        {QStringLiteral("id"), a.threadID},
        {QStringLiteral("kind"), QStringLiteral("group")},
        {QStringLiteral("title"), a.threadTitle},
        {QStringLiteral("member_count"), 3},
        {QStringLiteral("last_message"), QStringLiteral("Réunion à 14 h")},
        {QStringLiteral("last_message_at"), QStringLiteral("2026-03-01T11:00:00Z")},
        {QStringLiteral("unread_count"), a.chatUnread}};
    server.replace("GET", "/chat/threads",
                   json({{QStringLiteral("threads"), QJsonArray{thread}},
                         {QStringLiteral("has_more"), false}}));
    const QJsonObject conversation{
        {QStringLiteral("contact"), a.contact},
        {QStringLiteral("last_message"), QStringLiteral("Merci")},
        {QStringLiteral("last_message_date"), QStringLiteral("2026-03-01 11:00:00")},
        {QStringLiteral("last_message_type"), 1},
        {QStringLiteral("unread_count"), a.smsUnread}};
    server.replace("GET", "/sms/conversations",
                   json({{QStringLiteral("conversations"), QJsonArray{conversation}}}));
}

void AccountsRig::signIn(const Account &account)
{
    answerAs(account);
    run(model.submitLogin(account.username, QStringLiteral("pw")));
}

bool AccountsRig::signOut()
{
    // Drops the engine commands recorded so far; afterwards the record starts with this sign-out.
    app.sip.take();
    return app.signOut();
}

QStringList AccountsRig::takeSent()
{
    QStringList lines;
    for (const RecordedRequest &r : server.requests()) {
        QByteArray line = r.method + ' ' + r.path;
        // The question mark is added only for a query, so a plain request reads "GET /me".
        if (!r.query.isEmpty())
            line += '?' + r.query;
        lines << QString::fromUtf8(line);
    }
    server.clearRequests();
    return lines;
}
