/*
 * Answers a client's REST requests in tests, either with fixed replies or from state that changes
 * as requests come in. The fixed routes pair a method and a path pattern with a data file, a short
 * inline body or an empty 204. The inbox loads its first state from the same data folder, then
 * registers a handler that reads and edits conversations, threads, messages and uploaded media in
 * memory. Sending or receiving moves the conversation or thread to the front of its list, and the
 * identifiers made on the way come from one shared counter.
 */
#include "fake_service.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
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
    // "match" and "order" also fit the identifier pattern `[^/]+` of the PUT route further down,
    // so these two are registered ahead of it.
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
    // Two identifiers in one path: /chat/threads/12/members/7 holds 12 and 7, since neither can
    // run across a slash.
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

// Splits a multipart body into its parts. A request without a multipart/form-data type and a
// boundary gives an empty list, so the send routes can call this on JSON requests too. A part that
// can't be delimited ends the loop, and the parts read before it are kept.
QList<FormPart> formParts(const RecordedRequest &request)
{
    // The boundary may be quoted or bare and ends at a quote or semicolon: both `boundary=abc` and
    // `boundary="abc"` capture abc.
    static const QRegularExpression boundaryPattern(
        QStringLiteral("^multipart/form-data;.*boundary=\"?([^\";]+)\"?"),
        QRegularExpression::CaseInsensitiveOption);
    const auto type = boundaryPattern.match(
        QString::fromLatin1(request.header("Content-Type").value_or(QByteArray())));
    if (!type.hasMatch())
        return {};
    // In the body the boundary follows two dashes: abc shows up as `--abc` before each part and as
    // `--abc--` after the last.
    const QByteArray delimiter = "--" + type.captured(1).toLatin1();
    // The name must come straight after a semicolon (or the start) and optional spaces. Without
    // that, the end of `filename="a.png"` would match as `name="a.png"` when the file name is
    // written first.
    static const QRegularExpression namePattern(QStringLiteral("(?:^|;)\\s*name=\"([^\"]*)\""));
    static const QRegularExpression filePattern(QStringLiteral(";\\s*filename=\"([^\"]*)\""));
    QList<FormPart> parts;
    const QByteArray &body = request.body;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        at += delimiter.size();
        if (body.mid(at, 2) != "\r\n")
            break; // "--": the end
        at += 2;
        // A blank line found beyond the next delimiter belongs to a later part, so the check below
        // stops there instead of running two parts together. The line break before a delimiter is
        // searched for with it because it belongs to the delimiter, not to the data.
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (headersEnd < 0 || next < 0 || headersEnd > next)
            break;
        FormPart part;
        // Splitting on "\n" leaves a "\r" at the end of each line, which `trimmed` removes. Header
        // names are lower-cased because their case carries no meaning.
        for (const QByteArray &line : body.mid(at, headersEnd - at).split('\n')) {
            const QByteArray header = line.trimmed();
            const qsizetype colon = header.indexOf(':');
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QString value = QString::fromUtf8(header.mid(colon + 1).trimmed());
            if (name == "content-disposition") {
                part.name = namePattern.match(value).captured(1);
                part.filename = filePattern.match(value).captured(1);
            } else if (name == "content-type") {
                part.contentType = value.toUtf8();
            }
        }
        // The 4 skips the blank line's "\r\n\r\n". With that found at 100 and the next delimiter's
        // line break at 150, the data is the 46 bytes from 104 to 149. They are copied as they
        // are, so binary files survive.
        part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts << part;
        // Skips the line break only, so that `at` stands on the delimiter itself, as it does on
        // entering the loop.
        at = next + 2;
    }
    return parts;
}

namespace {

// Reads a file from the folder named by the environment variable and ends the whole test program
// if it can't be opened. Content that isn't a JSON object gives an empty object instead, and the
// fields read from it are then empty as well.
QJsonObject dataFile(const char *name)
{
    QFile file(qEnvironmentVariable("BRIVANE_TEST_DATA") + QLatin1Char('/') +
               QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data file %s", name);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Accepts an identifier written as a number or as text, so 12 and "12" both give 12. A missing
// value or text that isn't a number gives 0.
qint64 idOf(const QJsonValue &value)
{
    return value.isString() ? value.toString().toLongLong() : value.toInteger();
}

// A missing or non-array value gives an empty list; an element that isn't an object becomes an
// empty object, so positions are kept.
QList<QJsonObject> objects(const QJsonValue &array)
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : array.toArray())
        list << value.toObject();
    return list;
}

QJsonArray arrayOf(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &object : list)
        array.append(object);
    return array;
}

ScriptedReply reply(const QJsonObject &body)
{
    return ScriptedReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// A page of a list that ends with the newest: the last `limit` items, or those from `offset`.
QJsonObject page(const char *key, const QJsonArray &items, const RecordedRequest &request)
{
    const qsizetype total = items.size();
    const qsizetype limit =
        request.queryItem(QStringLiteral("limit")).value_or(QStringLiteral("50")).toLongLong();
    const std::optional<QString> asked = request.queryItem(QStringLiteral("offset"));
    // With 120 items and the default limit of 50, no offset starts at 70 and shows 70 to 119,
    // while an offset of 100 shows the last 20. An offset of 200 is held to 120 and shows nothing.
    // The reply reports the start really used, not the one asked for.
    const qsizetype start = asked ? std::clamp<qsizetype>(asked->toLongLong(), 0, total)
                                  : std::max<qsizetype>(0, total - limit);
    QJsonArray shown;
    for (qsizetype i = start; i < std::min(total, start + limit); ++i)
        shown.append(items.at(i));
    return {{QString::fromLatin1(key), shown},
            {QStringLiteral("total"), total},
            {QStringLiteral("offset"), start}};
}

// The service stamps messages in the internet date-time form, in UTC.
QString serviceNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

// Replaces the whole "sip" object of the account file with the given values; the other fields stay
// as they are in the file.
ScriptedReply me(const QString &sipServer, qint64 sipPort, const QString &sipUser,
                 const QString &sipPassword)
{
    QJsonObject account = dataFile("me.json");
    account[QStringLiteral("sip")] = QJsonObject{{QStringLiteral("server"), sipServer},
                                                 {QStringLiteral("port"), sipPort},
                                                 {QStringLiteral("username"), sipUser},
                                                 {QStringLiteral("password"), sipPassword}};
    return ScriptedReply::json(200, QJsonDocument(account).toJson(QJsonDocument::Compact));
}

ScriptedReply me(bool sms, bool voicemail, bool chat)
{
    QJsonObject account = dataFile("me.json");
    // `toObject` gives a copy, so the changed part must be assigned back to the account. The other
    // SMS fields are kept this way, whereas voicemail and chat are replaced by objects that hold
    // nothing but "enabled".
    QJsonObject smsPart = account.value(QLatin1String("sms")).toObject();
    smsPart[QStringLiteral("enabled")] = sms;
    account[QStringLiteral("sms")] = smsPart;
    account[QStringLiteral("voicemail")] = QJsonObject{{QStringLiteral("enabled"), voicemail}};
    account[QStringLiteral("chat")] = QJsonObject{{QStringLiteral("enabled"), chat}};
    return ScriptedReply::json(200, QJsonDocument(account).toJson(QJsonDocument::Compact));
}

// Loads the starting state from the data files and registers the handler last, once that state is
// complete. The handler holds a plain pointer to this inbox, so the inbox must neither move nor go
// away while the server can still call it.
Inbox::Inbox(HttpsFixture &server) : m_server(server)
{
    const QJsonObject account = dataFile("me.json").value(QLatin1String("account")).toObject();
    m_accountID = account.value(QLatin1String("id")).toInteger();
    m_accountName = account.value(QLatin1String("name")).toString();
    m_did = dataFile("sms_status.json").value(QLatin1String("did")).toString();
    m_conversations =
        objects(dataFile("sms_conversations.json").value(QLatin1String("conversations")));
    // Groups the messages by contact in file order. `page` takes the end of each array as the
    // newest, so the file must list the oldest first.
    for (const QJsonObject &message :
         objects(dataFile("sms_messages.json").value(QLatin1String("messages")))) {
        m_sms[message.value(QLatin1String("contact")).toString()].append(message);
    }
    const QJsonObject list = dataFile("chat_thread_list.json");
    m_retention = list.value(QLatin1String("retention")).toObject();
    m_threads = objects(list.value(QLatin1String("threads")));
    m_peers = objects(dataFile("chat_peers.json").value(QLatin1String("peers")));
    // The threads' messages are of the last hour: older ones than the retention would be dropped.
    const QString recent = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    for (QJsonObject &thread : m_threads) {
        if (thread.contains(QLatin1String("last_message_at")))
            thread[QLatin1String("last_message_at")] = recent;
        const qint64 id = idOf(thread.value(QLatin1String("id")));
        const QJsonObject peer = thread.value(QLatin1String("peer")).toObject();
        // A thread without a peer object gets no members here, and its first message, if it has
        // one, carries no sender.
        if (!peer.isEmpty())
            m_members[id] = QJsonArray{peer};
        // A thread's last message is its one message, from its peer.
        if (thread.contains(QLatin1String("last_message")))
            m_chat[id].append(QJsonObject{
                {QStringLiteral("id"), ++m_next},
                {QStringLiteral("kind"), QStringLiteral("text")},
                {QStringLiteral("sender_id"), peer.value(QLatin1String("id"))},
                {QStringLiteral("sender_name"), peer.value(QLatin1String("name"))},
                {QStringLiteral("body"), thread.value(QLatin1String("last_message"))},
                {QStringLiteral("date"), thread.value(QLatin1String("last_message_at"))}});
    }
    const QJsonObject group = dataFile("chat_thread.json");
    // The file that describes one thread in full supplies that thread's members, replacing those
    // set from its peer. It is ignored when the thread list doesn't hold the same identifier.
    if (threadIndex(idOf(group.value(QLatin1String("id")))) >= 0)
        m_members[idOf(group.value(QLatin1String("id")))] =
            group.value(QLatin1String("members")).toArray();
    server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

// Adds a text from the contact to the stored state, as unread. Nothing is sent to the client from
// here: it sees the message when it next asks for the conversations or the messages.
void Inbox::receiveSMS(const QString &contact, const QString &text)
{
    addSMS(contact,
           {{QStringLiteral("id"), ++m_next},
            {QStringLiteral("message_type"), QStringLiteral("sms")},
            {QStringLiteral("did"), m_did},
            {QStringLiteral("contact"), contact},
            {QStringLiteral("message"), text},
            {QStringLiteral("type"), 1},
            {QStringLiteral("date"), serviceNow()},
            {QStringLiteral("status"), QStringLiteral("received")},
            {QStringLiteral("read"), 0}},
           true);
}

// Stores the message, then brings the contact's conversation up to date from it and puts it first
// in the list. A contact with no conversation yet starts from an object holding just the contact,
// so a first message creates one.
void Inbox::addSMS(const QString &contact, QJsonObject message, bool incoming)
{
    m_sms[contact].append(message);
    QJsonObject conversation{{QStringLiteral("contact"), contact}};
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        if (m_conversations[i].value(QLatin1String("contact")).toString() == contact) {
            // Taken out of the list here and put back at the front below, so a contact never gains
            // a second entry. The loop must stop at once, as the positions after this one have
            // shifted.
            conversation = m_conversations.takeAt(i);
            break;
        }
    }
    // A message with files alone has no text. The old preview is then removed, or the list would
    // show an earlier message's text beside the new date.
    if (message.contains(QLatin1String("message")))
        conversation[QLatin1String("last_message")] = message.value(QLatin1String("message"));
    else
        conversation.remove(QLatin1String("last_message"));
    conversation[QLatin1String("last_message_date")] = message.value(QLatin1String("date"));
    conversation[QLatin1String("last_message_type")] = incoming ? 1 : 0;
    // A missing count reads as 0. An incoming message takes 2 to 3; an outgoing one leaves the 2,
    // since sending does not mark anything as read.
    conversation[QLatin1String("unread_count")] =
        conversation.value(QLatin1String("unread_count")).toInteger() + (incoming ? 1 : 0);
    m_conversations.prepend(conversation);
}

// Keeps the file's bytes and type under a new path and returns the description that goes into the
// message. With the counter at 41 the path is /media/42; the reply's URL puts the server's base
// before it, and `answer` later finds the bytes by the path.
QJsonObject Inbox::upload(const FormPart &part)
{
    const QByteArray path = "/media/" + QByteArray::number(++m_next);
    m_media.insert(path, {part.contentType, part.data});
    return {{QStringLiteral("url"), m_server.baseURL().toString() + QString::fromLatin1(path)},
            {QStringLiteral("type"), QString::fromUtf8(part.contentType)},
            {QStringLiteral("name"), part.filename},
            {QStringLiteral("size"), part.data.size()}};
}

// Returns -1 when no thread has the identifier. A position holds only until the list is reordered,
// which creating a group or sending a chat message does.
qsizetype Inbox::threadIndex(qint64 id) const
{
    for (qsizetype i = 0; i < m_threads.size(); ++i) {
        if (idOf(m_threads[i].value(QLatin1String("id"))) == id)
            return i;
    }
    return -1;
}

// Tries the SMS routes and the uploaded media, then hands the rest to `answerChat`. An empty
// result means that neither knows the request, which is different from an error reply.
std::optional<ScriptedReply> Inbox::answer(const RecordedRequest &request)
{
    const QByteArray key = request.method + ' ' + request.path;
    const QJsonObject json = request.json().toObject();
    if (key == "GET /sms/conversations")
        return reply({{QStringLiteral("conversations"), arrayOf(m_conversations)}});
    if (key == "GET /sms/messages") {
        const QString contact = request.queryItem(QStringLiteral("contact")).value_or(QString());
        return reply(page("messages", m_sms.value(contact), request));
    }
    if (key == "POST /sms/read") {
        const QString contact = json.value(QLatin1String("contact")).toString();
        // The read state lives in two places, the flag on each message and the conversation's
        // count, and both must change together. `toObject` gives a copy of the message, so it has
        // to be put back with `replace`.
        QJsonArray &thread = m_sms[contact];
        for (qsizetype i = 0; i < thread.size(); ++i) {
            QJsonObject message = thread.at(i).toObject();
            message[QLatin1String("read")] = 1;
            thread.replace(i, message);
        }
        for (QJsonObject &conversation : m_conversations) {
            if (conversation.value(QLatin1String("contact")) ==
                json.value(QLatin1String("contact")))
                conversation[QLatin1String("unread_count")] = 0;
        }
        return ScriptedReply::json(204, QByteArray());
    }
    if (key == "POST /sms/send") {
        // Serves both kinds of request: the JSON fields are read first, and form parts of the same
        // names then override them. For a JSON request `formParts` returns nothing, so the loop
        // does not run.
        QString contact = json.value(QLatin1String("contact")).toString();
        QString text = json.value(QLatin1String("message")).toString();
        QJsonArray files;
        for (const FormPart &part : formParts(request)) {
            // A file name makes a part a file whatever its field is called, so this test comes
            // before those on the field name.
            if (!part.filename.isEmpty())
                files.append(upload(part));
            else if (part.name == QLatin1String("contact"))
                contact = QString::fromUtf8(part.data);
            else if (part.name == QLatin1String("message"))
                text = QString::fromUtf8(part.data);
        }
        // Drawn after the uploads have used the counter: from 10, two files take 11 and 12 and the
        // message becomes "sms-13".
        const QString id = QStringLiteral("sms-") + QString::number(++m_next);
        QJsonObject message{{QStringLiteral("id"), id},
                            {QStringLiteral("message_type"),
                             files.isEmpty() ? QStringLiteral("sms") : QStringLiteral("mms")},
                            {QStringLiteral("did"), m_did},
                            {QStringLiteral("contact"), contact},
                            {QStringLiteral("type"), 0},
                            {QStringLiteral("date"), serviceNow()},
                            {QStringLiteral("status"), QStringLiteral("sent")},
                            {QStringLiteral("read"), 1}};
        // The field is left out, not set to an empty text, because `addSMS` tells a message
        // without text by its absence.
        if (!text.isEmpty())
            message[QLatin1String("message")] = text;
        if (!files.isEmpty())
            message[QLatin1String("media_files")] = files;
        addSMS(contact, message, false);
        return reply({{QStringLiteral("ok"), true}, {QStringLiteral("message_id"), id}});
    }
    if (request.method == "GET" && m_media.contains(request.path)) {
        // `value` returns a copy, and the const reference keeps that copy alive to the end of the
        // block.
        const auto &[type, bytes] = m_media.value(request.path);
        ScriptedReply file;
        file.body = bytes;
        file.headers = {{"Content-Type", type}};
        return file;
    }
    return answerChat(request);
}

// Handles the fixed chat paths first, then those under a thread number. An unknown thread gets a
// 404 whatever the method, while a path or method not handled here gives an empty result.
std::optional<ScriptedReply> Inbox::answerChat(const RecordedRequest &request)
{
    const QByteArray key = request.method + ' ' + request.path;
    const QJsonObject json = request.json().toObject();
    if (key == "GET /chat/threads")
        return reply({{QStringLiteral("retention"), m_retention},
                      {QStringLiteral("has_more"), false},
                      {QStringLiteral("threads"), arrayOf(m_threads)}});
    if (key == "GET /chat/peers") {
        // The colleagues whose name holds the query, as the service echoes it.
        const QString query = request.queryItem(QStringLiteral("query")).value_or(QString());
        QJsonArray found;
        // An empty query is contained in every name, so it lists all the peers. The reply is never
        // cut into pages: limit and offset are constants and the total is the number found.
        for (const QJsonObject &peer : std::as_const(m_peers)) {
            if (peer.value(QLatin1String("name")).toString().contains(query, Qt::CaseInsensitive))
                found.append(peer);
        }
        return reply({{QStringLiteral("query"), query},
                      {QStringLiteral("peers"), found},
                      {QStringLiteral("total"), found.size()},
                      {QStringLiteral("limit"), 50},
                      {QStringLiteral("offset"), 0},
                      {QStringLiteral("has_more"), false}});
    }
    if (key == "POST /chat/groups") {
        const qint64 id = ++m_next;
        QJsonArray members;
        const QJsonArray ids = json.value(QLatin1String("member_ids")).toArray();
        // Members follow the order of the peer list, not that of the request. The identifiers are
        // compared as JSON values, so 7 doesn't match "7" here, unlike in `idOf`; one without a
        // peer is left out of the members but still counted below.
        for (const QJsonObject &peer : std::as_const(m_peers)) {
            if (ids.contains(peer.value(QLatin1String("id"))))
                members.append(peer);
        }
        // The count is one more than the identifiers asked for, so two of them give 3.
        const QJsonObject thread{{QStringLiteral("id"), id},
                                 {QStringLiteral("kind"), QStringLiteral("group")},
                                 {QStringLiteral("title"), json.value(QLatin1String("title"))},
                                 {QStringLiteral("member_count"), ids.size() + 1},
                                 {QStringLiteral("last_message_at"), serviceNow()},
                                 {QStringLiteral("unread_count"), 0}};
        m_threads.prepend(thread);
        m_members[id] = members;
        m_chat[id] = QJsonArray();
        return reply(thread);
    }
    // Splits the path into the thread number and what follows: /chat/threads/12/read gives 12 and
    // "/read", and /chat/threads/12 gives 12 and an empty text. Other paths below a thread, such
    // as its members, don't match and are left unanswered.
    static const QRegularExpression threadPath(
        QStringLiteral("^/chat/threads/([0-9]+)(/messages|/read)?$"));
    const auto match = threadPath.match(QString::fromUtf8(request.path));
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 id = match.captured(1).toLongLong();
    const qsizetype index = threadIndex(id);
    if (index < 0)
        return ScriptedReply::error(404, QStringLiteral("not_found"), QStringLiteral("No thread"));
    const QString rest = match.captured(2);
    if (request.method == "GET" && rest.isEmpty()) {
        // Works on a copy, so the members go into this reply without being added to the thread in
        // the list.
        QJsonObject thread = m_threads[index];
        thread[QLatin1String("members")] = m_members.value(id);
        return reply(thread);
    }
    if (request.method == "GET" && rest == QLatin1String("/messages"))
        return reply(page("messages", m_chat.value(id), request));
    if (request.method == "POST" && rest == QLatin1String("/read")) {
        // Only the thread's count changes: chat messages carry no read flag of their own, unlike
        // the SMS ones.
        m_threads[index][QLatin1String("unread_count")] = 0;
        return ScriptedReply::json(204, QByteArray());
    }
    if (request.method == "POST" && rest == QLatin1String("/messages")) {
        QString body = json.value(QLatin1String("body")).toString();
        QJsonArray files;
        for (const FormPart &part : formParts(request)) {
            if (!part.filename.isEmpty())
                files.append(upload(part));
            else if (part.name == QLatin1String("body"))
                body = QString::fromUtf8(part.data);
        }
        // The files are already stored at this point, so the message's number comes after theirs.
        // The sender is the account read from the data file.
        QJsonObject message{{QStringLiteral("id"), ++m_next},
                            {QStringLiteral("kind"), QStringLiteral("text")},
                            {QStringLiteral("sender_id"), m_accountID},
                            {QStringLiteral("sender_name"), m_accountName},
                            {QStringLiteral("date"), serviceNow()}};
        if (!body.isEmpty())
            message[QLatin1String("body")] = body;
        if (!files.isEmpty())
            message[QLatin1String("media_files")] = files;
        m_chat[id].append(message);
        // The position found above is still right because nothing has reordered the threads since.
        // Taking the thread out and prepending it makes it the first in the list.
        QJsonObject thread = m_threads.takeAt(index);
        // Without text, the preview is the name of the last file: "a.png" and "b.pdf" sent
        // together show "b.pdf". Text wins when both are present.
        thread[QLatin1String("last_message")] =
            body.isEmpty() && !files.isEmpty()
                ? files.last().toObject().value(QLatin1String("name")).toString()
                : body;
        thread[QLatin1String("last_message_at")] = message.value(QLatin1String("date"));
        m_threads.prepend(thread);
        return reply({{QStringLiteral("message"), message}});
    }
    // Reached for a known thread when the method doesn't suit the path, for example a PATCH on
    // /chat/threads/12.
    return std::nullopt;
}

} // namespace FakeService

// Signed in means a session with an hour left; otherwise there is none. The base class has started
// the server by the time the routes are registered.
ServiceRig::ServiceRig(bool signedIn, double timeout)
    : ClientRig(signedIn ? std::optional<double>(3600.0) : std::nullopt, timeout)
{
    FakeService::install(server);
}

// For tests that expect exactly one request. With none or several it logs the count and returns an
// empty request, so the test's own checks fail on blank values instead of `first` being called on
// an empty list.
RecordedRequest ServiceRig::only() const
{
    if (server.requests().size() != 1) {
        qWarning("expected one request, the server received %lld",
                 qint64(server.requests().size()));
        return {};
    }
    return server.requests().first();
}
