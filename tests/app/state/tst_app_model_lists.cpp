/*
 * Checks how the application model loads, shows, stores and edits its lists, against a scripted
 * server and a cache of stored snapshots. A typical test builds a harness, stores snapshots of a
 * chosen age, scripts the replies, runs a controller's reload to its end, then compares the
 * requests sent, the rows shown, the list's status and the stored copy. The helpers ahead of the
 * class turn a short name such as "calls" into that list's snapshot, reload, path, status and
 * rows, so one table can cover several lists. Replies and snapshots must be in place before a
 * reload is called, because its task starts running at the call. Each test builds its own harness,
 * so no state passes from one to the next.
 */
#include "json_text.h"
#include "service_app_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <array>

namespace {

// Every field but the id is the same in all rows made here, so comparing ids is enough to tell
// which calls a list holds and in what order.
CallHistoryItem call(const QString &id)
{
    CallHistoryItem item;
    item.id = FlexID(id);
    item.date = QStringLiteral("2026-03-01 10:00:00");
    item.number = QStringLiteral("5145550199");
    item.disposition = QStringLiteral("ANSWERED");
    return item;
}

// The ids run from "k<first>" to "k<first + count - 1>": calls(50, 10) gives k50 to k59. Two
// overlapping ranges give the same calls again, which is how the paging tests make a page repeat
// rows: calls(50, 50) and calls(90, 20) share k90 to k99.
QList<CallHistoryItem> calls(int first, int count)
{
    QList<CallHistoryItem> rows;
    for (int i = first; i < first + count; ++i)
        rows << call(QStringLiteral("k%1").arg(i));
    return rows;
}

// A 200 reply holding `rows` as the array under `key`, as the service sends a list.
template <typename Row> ScriptedReply listReply(const QString &key, const QList<Row> &rows)
{
    // The rows go through their own toJson(), so a reply reads back as the same rows. With key
    // "calls" and one row the body is {"calls":[{...}]}, and with no rows it is {"calls":[]}, an
    // empty list, which is not the same case as a body with no list at all.
    QJsonArray array;
    for (const Row &row : rows)
        array.append(row.toJson());
    return ScriptedReply::json(200, QJsonDocument(QJsonObject{{key, array}}).toJson());
}

ScriptedReply callsReply(const QList<CallHistoryItem> &rows)
{
    return listReply(QStringLiteral("calls"), rows);
}

// Takes the raw text of each id, in list order, so that a failed comparison prints readable ids
// instead of whole rows.
QStringList callIDs(const QList<CallHistoryItem> &rows)
{
    QStringList ids;
    for (const CallHistoryItem &row : rows)
        ids << row.id.raw;
    return ids;
}

// The phone also serves as the display name, and two calls with the same arguments give equal
// contacts. Tests that compare whole contacts, such as the deletion one, depend on that.
Contact contact(const QString &id, const QString &phone = QStringLiteral("5145550100"))
{
    Contact c;
    c.id = FlexID(id);
    c.phone = phone;
    c.displayName = phone;
    c.phoneDisplay = phone;
    return c;
}

// `count` contacts with ids "<prefix>0", "<prefix>1", ..., filled as a real book's.
QList<Contact> contacts(const QString &prefix, int count)
{
    QList<Contact> rows;
    for (int i = 0; i < count; ++i) {
        // The index is padded to four digits, so contact 7 gets 5145550007 and contact 1234 gets
        // 5145551234. Phones repeat after 10000 contacts; the ids never do within one call.
        Contact c = contact(prefix + QString::number(i),
                            QStringLiteral("514555%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
        c.firstName = QStringLiteral("Marc-André");
        c.lastName = QStringLiteral("Gagnon");
        c.company = QStringLiteral("Transports Laurentides");
        c.displayName = c.firstName + QLatin1Char(' ') + c.lastName;
        rows << c;
    }
    return rows;
}

ScriptedReply contactsReply(const QList<Contact> &rows)
{
    return listReply(QStringLiteral("contacts"), rows);
}

// The two unread messages matter to the tests that add up the unread count, so changing the number
// here changes their expected sums.
Conversation conversation()
{
    Conversation c;
    c.contact = QStringLiteral("+15145550199");
    c.unreadCount = 2;
    return c;
}

// Only the extension number varies. The extension test passes "201", which is one of the numbers
// in the server's usual reply, to see that row left out.
AccountProfile profile(const QString &extension)
{
    AccountProfile p;
    p.id = 4;
    p.name = QStringLiteral("Ann Roy");
    p.extensionNumber = extension;
    return p;
}

// Stores an (empty) snapshot of a list and reloads it.
void seed(ServiceAppHarness &h, const QString &list, double age)
{
    // Some snapshot keys differ from the list names: "conversations" is stored as
    // "sms-conversations", "status" as "sms-status" and "chat" as "chat-threads". The status is a
    // flag rather than a list, stored here as on with no number. The age is in seconds before the
    // harness's present time. A name that matches none of these stores nothing.
    if (list == QLatin1String("contacts"))
        h.snapshot(QStringLiteral("contacts"), QList<Contact>{}, age);
    else if (list == QLatin1String("calls"))
        h.snapshot(QStringLiteral("calls"), QList<CallHistoryItem>{}, age);
    else if (list == QLatin1String("voicemails"))
        h.snapshot(QStringLiteral("voicemails"), QList<Voicemail>{}, age);
    else if (list == QLatin1String("conversations"))
        h.snapshot(QStringLiteral("sms-conversations"), QList<Conversation>{}, age);
    else if (list == QLatin1String("extensions"))
        h.snapshot(QStringLiteral("extensions"), QList<ExtensionRow>{}, age);
    else if (list == QLatin1String("status"))
        h.snapshot(QStringLiteral("sms-status"), SMSFlag{true, std::nullopt}, age);
    else if (list == QLatin1String("chat"))
        h.snapshot(QStringLiteral("chat-threads"), ChatThreadPageBox{}, age);
}

// Returns the controller's own task, already running, so a caller may either run it to its end or
// keep it while a reply is held back. Any name not tested for falls through to the chat list, here
// and in the lookups below, so a misspelt name silently tests chat.
QCoro::Task<> reload(AppModel &model, const QString &list, bool force)
{
    if (list == QLatin1String("contacts"))
        return model.directoryController().reloadContacts(force);
    if (list == QLatin1String("calls"))
        return model.directoryController().reloadCalls(force);
    if (list == QLatin1String("voicemails"))
        return model.voicemailController().reloadVoicemails(force);
    if (list == QLatin1String("conversations"))
        return model.smsController().reloadConversations(force);
    if (list == QLatin1String("extensions"))
        return model.directoryController().reloadExtensions(force);
    if (list == QLatin1String("status"))
        return model.smsController().refreshSMSStatus(force);
    return model.chatController().reloadChatThreads(force);
}

// The path carries no query, although some reloads send one, such as "?limit=50&offset=0" for
// calls. The server's scripted replies, holds and counts are all looked up by this bare path.
QByteArray pathOf(const QString &list)
{
    if (list == QLatin1String("contacts"))
        return "/contacts";
    if (list == QLatin1String("calls"))
        return "/calls";
    if (list == QLatin1String("voicemails"))
        return "/voicemails";
    if (list == QLatin1String("conversations"))
        return "/sms/conversations";
    if (list == QLatin1String("extensions"))
        return "/extensions";
    if (list == QLatin1String("status"))
        return "/sms/status";
    return "/chat/threads";
}

// The status of a list: its own loading flag and error.
const ListStatus &statusOf(const AppModel &model, const QString &list)
{
    // Hands back a reference to the status inside the model, not a copy. Tests keep it across
    // several reloads and connect to its signals, so it must not be used after the harness is
    // gone.
    if (list == QLatin1String("contacts"))
        return model.directory().contactsStatus();
    if (list == QLatin1String("calls"))
        return model.directory().callsStatus();
    if (list == QLatin1String("voicemails"))
        return model.voicemail().voicemailsStatus();
    if (list == QLatin1String("conversations"))
        return model.sms().conversationsStatus();
    if (list == QLatin1String("extensions"))
        return model.directory().extensionsStatus();
    if (list == QLatin1String("status"))
        return model.sms().smsFlagStatus();
    return model.chat().chatThreadsStatus();
}

// The file of the service's answer listing some rows of a list.
QString fileOf(const QString &list)
{
    // Meant for the six lists that have rows. "status" has no branch here and would get the chat
    // list's file.
    if (list == QLatin1String("contacts"))
        return QStringLiteral("contacts.json");
    if (list == QLatin1String("calls"))
        return QStringLiteral("calls.json");
    if (list == QLatin1String("voicemails"))
        return QStringLiteral("voicemails.json");
    if (list == QLatin1String("conversations"))
        return QStringLiteral("sms_conversations.json");
    if (list == QLatin1String("extensions"))
        return QStringLiteral("extensions.json");
    return QStringLiteral("chat_threads.json");
}

// The requests sent, without their queries.
QStringList pathsSent(const ServiceAppHarness &h)
{
    // Keeps the method and the path in the order sent: "GET /calls?limit=50&offset=0" becomes "GET
    // /calls". Tests that care about paging compare the full lines of sent() instead.
    QStringList paths;
    for (const QString &line : h.sent())
        paths << line.section(QLatin1Char('?'), 0, 0);
    return paths;
}

// How many rows a list shows, and how many its snapshot holds.
qsizetype shown(const AppModel &model, const QString &list)
{
    // "status" has no rows and no branch here, so it must not be passed: it would return the size
    // of the chat list.
    if (list == QLatin1String("contacts"))
        return model.directory().contacts().size();
    if (list == QLatin1String("calls"))
        return model.directory().callsHistory().size();
    if (list == QLatin1String("voicemails"))
        return model.voicemail().voicemails().size();
    if (list == QLatin1String("conversations"))
        return model.sms().conversations().size();
    if (list == QLatin1String("extensions"))
        return model.directory().extensions().size();
    return model.chat().chatThreads().size();
}

qsizetype storedRows(const ServiceAppHarness &h, const QString &list)
{
    // A missing snapshot gives -1, which keeps it apart from a stored empty list, which gives 0.
    auto size = [](const auto &snapshot) { return snapshot ? snapshot->value.size() : -1; };
    if (list == QLatin1String("contacts"))
        return size(h.stored<QList<Contact>>(QStringLiteral("contacts")));
    if (list == QLatin1String("calls"))
        return size(h.stored<QList<CallHistoryItem>>(QStringLiteral("calls")));
    if (list == QLatin1String("voicemails"))
        return size(h.stored<QList<Voicemail>>(QStringLiteral("voicemails")));
    if (list == QLatin1String("conversations"))
        return size(h.stored<QList<Conversation>>(QStringLiteral("sms-conversations")));
    if (list == QLatin1String("extensions"))
        return size(h.stored<QList<ExtensionRow>>(QStringLiteral("extensions")));
    // Chat threads are stored inside a page box rather than as a plain list, so their count is
    // taken from its `threads` and the lambda above can't serve.
    const auto box = h.stored<ChatThreadPageBox>(QStringLiteral("chat-threads"));
    return box ? box->value.threads.size() : -1;
}

} // namespace

// Each private slot is one test, run once for every row of the slot of the same name ending in
// "_data" when there is one. QVERIFY and QCOMPARE return from the function they stand in when they
// fail, so later checks in a test may assume the earlier ones held.
class TestAppModelLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What a visible section reloads (the application comes to the front, the section changes):
    // each section's lists, cached copies used while they are fresh, SMS and chat always asked.
    void refreshVisibleReloadsTheSection_data()
    {
        QTest::addColumn<SidebarItem>("section");
        QTest::addColumn<double>("age");    // of every stored list; negative: none stored
        QTest::addColumn<bool>("features"); // voicemail, SMS (as the service says) and chat on
        QTest::addColumn<QStringList>("sent");
        // An empty list of requests: the reload must be served from the snapshots alone.
        const QStringList none;
        // An age of 1 second is under the freshness limit of every list, and 1e6 seconds, about
        // eleven and a half days, is past them all. A negative age leaves the cache empty, which
        // must lead to the same request as a stale copy.
        QTest::newRow("extensions, fresh") << SidebarItem::Extensions << 1.0 << true << none;
        QTest::newRow("extensions, stale")
            << SidebarItem::Extensions << 1e6 << true << QStringList{"GET /extensions"};
        QTest::newRow("extensions, none stored")
            << SidebarItem::Extensions << -1.0 << true << QStringList{"GET /extensions"};
        QTest::newRow("recents, fresh") << SidebarItem::Recents << 1.0 << true << none;
        QTest::newRow("recents, stale")
            << SidebarItem::Recents << 1e6 << true << QStringList{"GET /calls", "GET /voicemails"};
        QTest::newRow("recents, stale, no voicemail")
            << SidebarItem::Recents << 1e6 << false << QStringList{"GET /calls"};
        // SMS status and conversations are asked for even with copies one second old. The order
        // counts as well: the status comes first because its answer decides whether the
        // conversations are asked for at all, as the next row shows.
        QTest::newRow("messages, fresh")
            << SidebarItem::Messages << 1.0 << true
            << QStringList{"GET /sms/status", "GET /sms/conversations"};
        QTest::newRow("messages, SMS off")
            << SidebarItem::Messages << 1.0 << false << QStringList{"GET /sms/status"};
        QTest::newRow("chat, fresh")
            << SidebarItem::Chat << 1.0 << true << QStringList{"GET /chat/threads"};
        QTest::newRow("chat off") << SidebarItem::Chat << 1e6 << false << none;
        QTest::newRow("contacts, fresh") << SidebarItem::Contacts << 1.0 << true << none;
        QTest::newRow("contacts, stale")
            << SidebarItem::Contacts << 1e6 << true << QStringList{"GET /contacts"};
        // These sections show none of the lists, so even very old snapshots must cause no request.
        for (const SidebarItem quiet :
             {SidebarItem::Keypad, SidebarItem::Microphone, SidebarItem::Settings})
            QTest::addRow("section %d, stale", int(quiet)) << quiet << 1e6 << true << none;
    }
    // All seven snapshots are stored whatever the section, so a request for a list belonging to
    // another section would show up as an extra line in the comparison.
    void refreshVisibleReloadsTheSection()
    {
        QFETCH(SidebarItem, section);
        QFETCH(double, age);
        QFETCH(bool, features);
        QFETCH(QStringList, sent);
        ServiceAppHarness h;
        if (age >= 0) {
            for (const char *list : {"contacts", "calls", "voicemails", "conversations",
                                     "extensions", "status", "chat"})
                seed(h, QString::fromLatin1(list), age);
        }
        // The voicemail and chat switches are set straight on the model. SMS is turned off through
        // the server's reply instead, because the reload of the messages section asks for the
        // status afresh and that answer would overrule a switch set here.
        seed(h.model).setVoicemailOn(features);
        seed(h.model).setChatOn(features);
        if (!features)
            h.server.replace("GET", "/sms/status",
                             ScriptedReply::json(200, R"({"enabled": false, "did": null})"));
        h.model.session().setSection(section);
        // Runs the refresh to its end, so that every request it leads to has been recorded before
        // the comparison.
        h.run(h.model.refreshVisible());
        QCOMPARE(pathsSent(h), sent);
    }

    // A section shown: the error line of the one before goes, a list of another section keeps
    // its own error, and a list of the section whose last load failed is asked for again however
    // fresh its stored copy; its success clears its error.
    void sectionShownRetriesItsFailedListAndLeavesOthers()
    {
        // Both snapshots are one second old, far under the 900 second limit of these lists. A
        // later request for contacts can therefore come only from the failure, not from the age of
        // the copy.
        ServiceAppHarness h;
        seed(h, QStringLiteral("contacts"), 1.0);
        seed(h, QStringLiteral("extensions"), 1.0);
        h.server.replace("GET", "/contacts",
                         ScriptedReply::error(500, "down", QStringLiteral("Contacts en panne")));
        h.server.replace("GET", "/extensions",
                         ScriptedReply::error(500, "down", QStringLiteral("Postes en panne")));
        // Forced, because the fresh snapshots would otherwise be used and neither error would ever
        // appear. Each list has now been asked for once, which is where the counts below start.
        h.run(h.model.directoryController().reloadContacts(true));
        h.run(h.model.directoryController().reloadExtensions(true));
        const std::optional<QString> extensionsError =
            h.model.directory().extensionsStatus().error();
        // Without this check the comparison at the end could pass with no error on either side and
        // prove nothing.
        QVERIFY(extensionsError);
        QVERIFY(h.model.directory().contactsStatus().error());
        h.model.showListBanner(QStringLiteral("Envoi refusé"));

        // Only contacts are made to work again. The server still fails for extensions, so a
        // needless retry of that list would show in its request count.
        h.server.replace("GET", "/contacts",
                         ScriptedReply::file(200, fileOf(QStringLiteral("contacts"))));
        h.model.session().setSection(SidebarItem::Contacts);
        h.model.sectionShown(SidebarItem::Contacts);
        QCOMPARE(h.model.session().listBanner(), std::nullopt);
        // sectionShown() starts the reload but gives the test nothing to wait on, so the request
        // and then its outcome are polled for. The count of 2 is the failed load plus the retry.
        QTRY_COMPARE(h.server.count("GET", "/contacts"), 2);
        QTRY_COMPARE(h.model.directory().contactsStatus().error(), std::nullopt);
        QCOMPARE(h.model.directory().extensionsStatus().error(), extensionsError);
        QCOMPARE(h.server.count("GET", "/extensions"), 1);
    }

    // Whether a reload asks the service, by the age of its snapshot.
    void freshness_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<double>("age"); // -1: no snapshot
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("fetches");

        // Rows come in pairs around each limit: one second under it the snapshot is used, and at
        // exactly the limit the service is asked. The limits are 900 s for contacts and
        // extensions, 60 s for calls and voicemails, 30 s for conversations and chat, and 300 s
        // for the SMS status.
        QTest::newRow("contacts 899 s") << "contacts" << 899.0 << false << false;
        QTest::newRow("contacts 900 s") << "contacts" << 900.0 << false << true;
        QTest::newRow("contacts forced") << "contacts" << 0.0 << true << true;
        // A snapshot saved ten minutes in the future, as after the clock was set back, counts as
        // fresh. The age of -1 in the next row is the marker for no snapshot, so it can't be used
        // as a real age in this table.
        QTest::newRow("contacts dated ahead") << "contacts" << -600.0 << false << false;
        QTest::newRow("contacts no snapshot") << "contacts" << -1.0 << false << true;
        QTest::newRow("calls 59 s") << "calls" << 59.0 << false << false;
        QTest::newRow("calls 60 s") << "calls" << 60.0 << false << true;
        QTest::newRow("voicemails 59 s") << "voicemails" << 59.0 << false << false;
        QTest::newRow("voicemails 60 s") << "voicemails" << 60.0 << false << true;
        QTest::newRow("conversations 29 s") << "conversations" << 29.0 << false << false;
        QTest::newRow("conversations 30 s") << "conversations" << 30.0 << false << true;
        QTest::newRow("sms status 299 s") << "status" << 299.0 << false << false;
        QTest::newRow("sms status 300 s") << "status" << 300.0 << false << true;
        QTest::newRow("chat list 29 s") << "chat" << 29.0 << false << false;
        QTest::newRow("chat list 30 s") << "chat" << 30.0 << false << true;
        QTest::newRow("extensions 899 s") << "extensions" << 899.0 << false << false;
        QTest::newRow("extensions 900 s") << "extensions" << 900.0 << false << true;
        QTest::newRow("extensions a year old") << "extensions" << 3.2e7 << false << true;
        QTest::newRow("extensions forced") << "extensions" << 0.0 << true << true;
        QTest::newRow("extensions no snapshot") << "extensions" << -1.0 << false << true;
    }
    void freshness()
    {
        QFETCH(QString, list);
        QFETCH(double, age);
        QFETCH(bool, force);
        QFETCH(bool, fetches);
        ServiceAppHarness h;
        // Compared with the exact marker rather than with "less than zero", so that the age of
        // -600 is still stored as a snapshot dated ahead.
        if (age != -1.0)
            seed(h, list, age);
        h.run(reload(h.model, list, force));
        // Asks only whether there was a request, not how many. The loading flag has to be down at
        // the end on both paths, including the one that never reached the server.
        QCOMPARE(h.server.count("GET", pathOf(list)) > 0, fetches);
        QVERIFY(!statusOf(h.model, list).loading());
    }

    // A list's loading flag is true only while the list, showing nothing, is fetched.
    void loadingList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("snapshot");
        QTest::addColumn<QList<bool>>("changes");

        // The flag goes up once and comes down once. An empty list of changes means that the
        // signal was never sent, not just that the flag ended as false.
        const QList<bool> shown{true, false};
        QTest::newRow("contacts, nothing stored") << "contacts" << false << shown;
        // The stored list is a million seconds old, so a fetch still takes place, but for contacts
        // an existing snapshot is enough to keep the spinner away even when it has no rows.
        QTest::newRow("contacts, empty snapshot") << "contacts" << true << QList<bool>{};
        QTest::newRow("voicemails, nothing stored") << "voicemails" << false << shown;
        QTest::newRow("conversations, nothing stored") << "conversations" << false << shown;
        QTest::newRow("extensions, nothing stored") << "extensions" << false << shown;
        // The call history and the chat list look at the list after the snapshot.
        QTest::newRow("calls, empty snapshot") << "calls" << true << shown;
        // The stored chat list has no threads, so nothing is on show after it is read and the
        // spinner appears, unlike for contacts.
        QTest::newRow("chat list, empty snapshot") << "chat" << true << shown;
        QTest::newRow("sms status never") << "status" << false << QList<bool>{};
    }
    void loadingList()
    {
        QFETCH(QString, list);
        QFETCH(bool, snapshot);
        QFETCH(QList<bool>, changes);
        ServiceAppHarness h;
        if (snapshot)
            seed(h, list, 1e6);
        QList<bool> seen;
        const ListStatus &status = statusOf(h.model, list);
        // Connected before the reload is called, since the task starts at once and the first
        // change could otherwise be missed. The lambda reads the flag at the moment of the signal,
        // which records the order of the changes.
        connect(&status, &ListStatus::loadingChanged, this, [&] { seen << status.loading(); });
        h.run(reload(h.model, list, false));
        QCOMPARE(seen, changes);
    }

    // One list failing, then succeeding, while another loads: the other's spinner and error line
    // stay as they are, and each outcome shows only in its own list's status.
    void oneListsOutcomeLeavesAnothersStatus_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("loading");
        // Each of the six lists with rows fails in one row and loads in another, and the pairs
        // cross from one controller to another, so that a flag or an error shared by two lists
        // would show.
        QTest::newRow("extensions fail, contacts load") << "extensions"
                                                        << "contacts";
        QTest::newRow("contacts fail, calls load") << "contacts"
                                                   << "calls";
        QTest::newRow("calls fail, voicemails load") << "calls"
                                                     << "voicemails";
        QTest::newRow("voicemails fail, conversations load") << "voicemails"
                                                             << "conversations";
        QTest::newRow("conversations fail, chat list loads") << "conversations"
                                                             << "chat";
        QTest::newRow("chat list fails, extensions load") << "chat"
                                                          << "extensions";
    }
    void oneListsOutcomeLeavesAnothersStatus()
    {
        QFETCH(QString, failing);
        QFETCH(QString, loading);
        ServiceAppHarness h;
        const ListStatus &other = statusOf(h.model, loading);
        const ListStatus &own = statusOf(h.model, failing);
        // The loading list's last load failed; its next one, asked for again, is slow to come.
        h.server.replace("GET", pathOf(loading),
                         ScriptedReply::error(400, "down", QStringLiteral("Liste B en panne")));
        h.run(reload(h.model, loading, true));
        const std::optional<QString> otherError(QStringLiteral("Liste B en panne"));
        QCOMPARE(other.error(), otherError);
        // The list has to be still empty at this point for its loading flag to rise. The earlier
        // failure left it so; a first load that succeeded would have filled it, and no spinner
        // would show.
        h.server.replace("GET", pathOf(loading), ScriptedReply::file(200, fileOf(loading)));
        // The reply is held back until release(), which keeps this load in progress while the
        // other list fails and then succeeds. The hold is on this path alone, so the other list's
        // requests are answered normally.
        h.server.hold("GET", pathOf(loading));
        auto slow = reload(h.model, loading, true);
        QTRY_COMPARE(h.server.heldCount(), 1);
        // The error of the earlier failure stays in place during the new attempt; it goes only
        // when that attempt succeeds, as the last check of this test shows.
        QVERIFY(other.loading());

        h.server.replace("GET", pathOf(failing),
                         ScriptedReply::error(400, "down", QStringLiteral("Liste A en panne")));
        h.run(reload(h.model, failing, true));
        QCOMPARE(own.error(), std::optional<QString>(QStringLiteral("Liste A en panne")));
        QVERIFY(!own.loading());
        QVERIFY(other.loading());
        QCOMPARE(other.error(), otherError);

        // The second outcome is a success, which clears this list's own error. A success must
        // leave the other list's spinner and error alone just as the failure did.
        h.server.replace("GET", pathOf(failing), ScriptedReply::file(200, fileOf(failing)));
        h.run(reload(h.model, failing, true));
        QCOMPARE(own.error(), std::nullopt);
        QVERIFY(other.loading());
        QCOMPARE(other.error(), otherError);

        // Released before the task is run to its end. The other way round the run would wait for a
        // reply that nobody lets go.
        h.server.release();
        h.run(std::move(slow));
        QVERIFY(!other.loading());
        QCOMPARE(other.error(), std::nullopt);
    }

    // More calls are fetched while another list loads.
    void moreCallsWhileAnotherListLoads()
    {
        ServiceAppHarness h;
        // A full page of 50 rows, k0 to k49. The later page holds k50 to k59, with no call in
        // common, so 50 + 10 gives the 60 rows expected.
        h.server.replace("GET", "/calls", callsReply(calls(0, 50)));
        h.run(h.model.directoryController().reloadCalls(true));
        h.server.hold("GET", "/contacts");
        auto contacts = h.model.directoryController().reloadContacts(true);
        QTRY_COMPARE(h.server.heldCount(), 1);
        QVERIFY(h.model.directory().contactsStatus().loading());
        h.server.replace("GET", "/calls", callsReply(calls(50, 10)));
        // Only a load of the call history itself may keep more calls from being fetched. The
        // contacts' spinner is up at this moment, and a check of some shared loading flag would
        // leave the list at 50.
        h.run(h.model.directoryController().loadMoreCalls());
        QCOMPARE(h.model.directory().callsHistory().size(), 60);
        QVERIFY(h.model.directory().contactsStatus().loading());
        h.server.release();
        h.run(std::move(contacts));
    }

    void snapshotShownAndKeptWhenTheFetchFails()
    {
        ServiceAppHarness h;
        const QList<Contact> stored{contact(QStringLiteral("s1"))};
        // At 1000 seconds the copy is past the 900 second limit, so an unforced reload both shows
        // it and asks the service. A fresher copy would never reach the failing reply.
        h.snapshot(QStringLiteral("contacts"), stored, 1000);
        h.server.on("GET", "/contacts", ScriptedReply::error(500, "boom", "Boom"));
        h.run(h.model.directoryController().reloadContacts(false));
        QCOMPARE(h.model.directory().contacts(), stored);
        // The text of a 500 is the application's own translated one, not the "Boom" that the
        // server sent.
        QCOMPARE(h.model.directory().contactsStatus().error(),
                 std::optional<QString>(AppHarness::text("errors.server")));
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->value, stored);

        // A success clears the error and stores the fetched list.
        h.server.replace("GET", "/contacts", ScriptedReply::file(200, "contacts.json"));
        h.run(h.model.directoryController().reloadContacts(true));
        QCOMPARE(h.model.directory().contactsStatus().error(), std::nullopt);
        QCOMPARE(h.model.directory().contacts().size(), 3);
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->value,
                 h.model.directory().contacts());
        // The harness's clock moves only when a test advances it, so the time of saving can be
        // compared for equality.
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->savedAt, h.app.clock.now());
    }

    // A large book's snapshot is read and its new copy written off the main thread: what is shown
    // and what is stored are the same as for a small one.
    void largeContactBookShownAndStored()
    {
        ServiceAppHarness h;
        const QList<Contact> stored = contacts(QStringLiteral("s"), 2000);
        h.snapshot(QStringLiteral("contacts"), stored, 1e6);
        // The file has to be over 262144 bytes for this test to stand for a large book. With 2000
        // contacts that is about 132 bytes each, so shortening the fields filled in by contacts()
        // can make this check fail.
        QVERIFY(QFileInfo(h.app.cache.fileName(QStringLiteral("contacts"))).size() > 256 * 1024);
        // The ids start with "f" instead of "s" and there are 3000 rows instead of 2000, so the
        // stored book and the fetched one differ in both size and content.
        const QList<Contact> fetched = contacts(QStringLiteral("f"), 3000);
        h.server.on("GET", "/contacts", contactsReply(fetched));
        QList<qsizetype> shown;
        connect(&h.model.directory(), &DirectoryState::contactsChanged, this,
                [&] { shown << h.model.directory().contacts().size(); });
        h.run(h.model.directoryController().reloadContacts(false));
        // Exactly two changes, in this order: the stale snapshot first, then the service's answer.
        // A missing 2000 would mean that the window stayed empty until the network replied.
        QCOMPARE(shown, (QList<qsizetype>{2000, 3000}));
        QCOMPARE(h.model.directory().contacts(), fetched);
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->value, fetched);
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->savedAt, h.app.clock.now());
    }

    // A list changed and stored while a large snapshot was being read (an edit, a later reload)
    // is newer than that snapshot, which is then not shown.
    void listChangedWhileTheLargeSnapshotIsReadStays()
    {
        ServiceAppHarness h;
        h.snapshot(QStringLiteral("contacts"), contacts(QStringLiteral("s"), 2000), 1e6);
        // The fetch has to fail here. A success would replace the list in any case and hide
        // whether the old snapshot had been shown over the edit.
        h.server.on("GET", "/contacts", ScriptedReply::error(500, "boom", "Boom"));
        // The call runs up to the read on the worker thread and then suspends. It goes on only
        // when this thread's event loop runs, which is what leaves room for the edit below.
        auto task = h.model.directoryController().reloadContacts(false);
        h.app.cache.waitForWorker(); // the old copy is read; the reload has not gone on yet
        const QList<Contact> edited{contact(QStringLiteral("42"))};
        // The edit is made both on screen and in the cache, as a real edit would do, before the
        // suspended reload gets its chance to show the 2000 rows it has read.
        seed(h.model).setContacts(edited);
        h.snapshot(QStringLiteral("contacts"), edited);
        h.run(std::move(task));
        QCOMPARE(h.model.directory().contacts(), edited);
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->value, edited);
    }

    // A 200 reply that holds no list (a text where the list goes, an empty body, no list at
    // all) is an unreadable reply: the list and its snapshot stay, and the banner says so.
    void replyWithoutAListKeepsTheList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("body");
        // Each entry holds the list's name, the file of a good reply and the key of its array in
        // the JSON. The key isn't always the list's name: chat threads come under "threads".
        const QList<std::array<const char *, 3>> lists{
            {"contacts", "contacts.json", "contacts"},
            {"calls", "calls.json", "calls"},
            {"voicemails", "voicemails.json", "voicemails"},
            {"conversations", "sms_conversations.json", "conversations"},
            {"extensions", "extensions.json", "extensions"},
            {"chat", "chat_threads.json", "threads"}};
        for (const auto &[list, file, key] : lists) {
            // For contacts the body is {"contacts":"nope"}: valid JSON with the right key and the
            // wrong type. The two rows after it cover a body that isn't JSON at all and an object
            // without the key.
            QTest::addRow("%s, text under its key", list)
                << list << file << "{\"" + QByteArray(key) + "\":\"nope\"}";
            QTest::addRow("%s, empty body", list) << list << file << QByteArray();
            QTest::addRow("%s, no list", list) << list << file << QByteArray("{}");
        }
    }
    void replyWithoutAListKeepsTheList()
    {
        QFETCH(QString, list);
        QFETCH(QString, file);
        QFETCH(QByteArray, body);
        ServiceAppHarness h;
        // A good load comes first, so that there are rows and a snapshot to lose.
        h.server.on("GET", pathOf(list), ScriptedReply::file(200, file));
        h.run(reload(h.model, list, true));
        const qsizetype rows = shown(h.model, list);
        // With no rows to begin with, "the list stays" would hold for an empty list and the test
        // would prove nothing.
        QVERIFY(rows > 0);
        QCOMPARE(storedRows(h, list), rows);
        QCOMPARE(statusOf(h.model, list).error(), std::nullopt);

        h.server.replace("GET", pathOf(list), ScriptedReply::json(200, body));
        h.run(reload(h.model, list, true));
        QCOMPARE(shown(h.model, list), rows);
        QCOMPARE(storedRows(h, list), rows);
        // The error must also have some text, since an empty one would give the user a blank line.
        QVERIFY(statusOf(h.model, list).error().has_value());
        QVERIFY(!statusOf(h.model, list).error()->isEmpty());
    }

    // What a 403 from the service turns off, list by list.
    void disabledFeatures_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("smsOn");
        QTest::addColumn<bool>("chatOn");
        QTest::addColumn<bool>("banner");

        // The code in the reply decides which feature goes off, not the list that was asked for: a
        // request for extensions can turn off SMS. The calls row is an exception, where the code
        // turns nothing off and only the error is shown.
        QTest::newRow("conversations, sms") << "conversations"
                                            << "sms_disabled" << false << true << true;
        QTest::newRow("contacts, chat") << "contacts"
                                        << "chat_disabled" << true << false << true;
        QTest::newRow("extensions, sms") << "extensions"
                                         << "sms_disabled" << false << true << true;
        QTest::newRow("voicemails, chat") << "voicemails"
                                          << "chat_disabled" << true << false << true;
        QTest::newRow("calls, sms") << "calls"
                                    << "sms_disabled" << true << true << true;
        // The SMS status answers for SMS alone, so "chat_disabled" from it changes nothing, and a
        // failure of this background check never shows an error.
        QTest::newRow("status, sms") << "status"
                                     << "sms_disabled" << false << true << false;
        QTest::newRow("status, chat") << "status"
                                      << "chat_disabled" << true << true << false;
    }
    void disabledFeatures()
    {
        QFETCH(QString, list);
        QFETCH(QString, code);
        QFETCH(bool, smsOn);
        QFETCH(bool, chatOn);
        QFETCH(bool, banner);
        ServiceAppHarness h;
        seed(h.model).setSmsOn(true);
        seed(h.model).setChatOn(true);
        // Everything that SMS leaves behind is set up first: its section on show, a conversation,
        // an unread count of 2 and a stored list. Each check below then sees a real change when
        // SMS goes off, and a value kept when it stays on.
        h.model.session().setSection(SidebarItem::Messages);
        seed(h.model).setConversations({conversation()});
        seed(h.model).setUnreadSMS(2);
        h.snapshot(QStringLiteral("sms-conversations"), QList<Conversation>{}, 1e6);
        h.server.on("GET", pathOf(list), ScriptedReply::error(403, code, QStringLiteral("Off")));
        h.run(reload(h.model, list, true));
        QCOMPARE(h.model.session().smsOn(), smsOn);
        QCOMPARE(h.model.session().chatOn(), chatOn);
        QCOMPARE(statusOf(h.model, list).error().has_value(), banner);
        QCOMPARE(h.model.sms().conversations().isEmpty(), !smsOn);
        // Turning SMS off while its section is on show moves the user to the keypad, as the
        // section would no longer have anything to display.
        QCOMPARE(h.model.session().section(), smsOn ? SidebarItem::Messages : SidebarItem::Keypad);
        // The stored conversations are deleted along with those shown; otherwise the next start
        // would bring them back from the cache.
        QCOMPARE(h.stored<QList<Conversation>>(QStringLiteral("sms-conversations")).has_value(),
                 smsOn);
        // A feature turned off no longer counts in the badge.
        QCOMPARE(h.model.sms().unreadSMS(), smsOn ? 2 : 0);
        QVERIFY(!statusOf(h.model, list).loading());
    }

    // Turning SMS on sets the switch and the number and touches nothing else. Turning it off
    // clears the conversations, the open thread, the unread count and the number, and leaves the
    // messages section.
    void applySMS()
    {
        ServiceAppHarness h;
        h.model.session().setSection(SidebarItem::Messages);
        seed(h.model).setConversations({conversation()});
        seed(h.model).setThread({SMSMessage{}});
        seed(h.model).setUnreadSMS(3);
        seed(h.model).setUnreadChat(1);
        h.model.smsController().applySMS(true, QStringLiteral("+15145550100"));
        QVERIFY(h.model.session().smsOn());
        QCOMPARE(h.model.session().smsDID(),
                 std::optional<QString>(QStringLiteral("+15145550100")));
        QCOMPARE(h.model.sms().conversations().size(), 1);
        QCOMPARE(h.model.sms().unreadSMS(), 3);
        // No badge has been sent yet, neither by the seeded counts nor by turning SMS on, so the
        // single entry expected at the end comes from turning it off.
        QVERIFY(h.app.badges.isEmpty());

        h.model.smsController().applySMS(false, std::nullopt);
        QVERIFY(!h.model.session().smsOn());
        QCOMPARE(h.model.session().smsDID(), std::nullopt);
        QVERIFY(h.model.sms().conversations().isEmpty());
        QVERIFY(h.model.sms().thread().isEmpty());
        QCOMPARE(h.model.session().section(), SidebarItem::Keypad);
        QCOMPARE(h.model.sms().unreadSMS(), 0);
        // The badge drops from 3 + 1 to 1: the three unread SMS no longer count and the one unread
        // chat message remains. It is sent exactly once.
        QCOMPARE(h.app.badges, QList<qint64>{1});
    }

    // Takes the status through its three sources in turn, a fresh snapshot, a fetched reply and a
    // failure, on the same harness, so each stage starts from the state that the one before left.
    void smsStatus()
    {
        ServiceAppHarness h;
        // The snapshot sets the switch directly; nothing is cleared.
        seed(h.model).setConversations({conversation()});
        h.snapshot(QStringLiteral("sms-status"), SMSFlag{false, QStringLiteral("+1555")}, 10);
        h.run(h.model.smsController().refreshSMSStatus(false));
        QVERIFY(!h.model.session().smsOn());
        QCOMPARE(h.model.session().smsDID(), std::optional<QString>(QStringLiteral("+1555")));
        // This is where a stored "off" differs from applySMS(false): the conversation survives,
        // because only an answer from the service may clear what is shown.
        QCOMPARE(h.model.sms().conversations().size(), 1);
        QVERIFY(h.sent().isEmpty());

        // A fetched status is stored and applied.
        h.run(h.model.smsController().refreshSMSStatus(true));
        QVERIFY(h.model.session().smsOn());
        QCOMPARE(h.model.session().smsDID(),
                 std::optional<QString>(QStringLiteral("+15145550100")));
        QCOMPARE(h.stored<SMSFlag>(QStringLiteral("sms-status"))->value,
                 (SMSFlag{true, QStringLiteral("+15145550100")}));

        // A network failure changes nothing visible.
        h.server.on("GET", "/sms/status", ScriptedReply::error(502, "bad", "Bad"));
        // Cleared so that a banner found afterwards could only come from the failed refresh.
        seed(h.model).setListBanner(std::nullopt);
        h.run(h.model.smsController().refreshSMSStatus(true));
        QVERIFY(h.model.session().smsOn());
        QCOMPARE(h.model.session().listBanner(), std::nullopt);
        QCOMPARE(h.model.sms().smsFlagStatus().error(), std::nullopt);
    }

    void extensionsLeaveOutTheUsersOwn_data()
    {
        QTest::addColumn<bool>("signedProfile");
        QTest::addColumn<QStringList>("numbers");
        // The server's usual reply lists 201, 300 and 701. With a profile whose extension is 201
        // that row goes; with no profile there is nothing to compare with and all three stay.
        QTest::newRow("own extension removed")
            << true << QStringList{QStringLiteral("300"), QStringLiteral("701")};
        QTest::newRow("no profile, nothing removed")
            << false
            << QStringList{QStringLiteral("201"), QStringLiteral("300"), QStringLiteral("701")};
    }
    void extensionsLeaveOutTheUsersOwn()
    {
        QFETCH(bool, signedProfile);
        QFETCH(QStringList, numbers);
        ServiceAppHarness h;
        if (signedProfile)
            seed(h.model).setProfile(profile(QStringLiteral("201")));
        h.run(h.model.directoryController().reloadExtensions(true));
        QStringList shown;
        for (const ExtensionRow &row : h.model.directory().extensions())
            shown << row.number;
        QCOMPARE(shown, numbers);
        // The user's own row is left out of the stored copy too, so a later start from the
        // snapshot shows the same list.
        QCOMPARE(h.stored<QList<ExtensionRow>>(QStringLiteral("extensions"))->value,
                 h.model.directory().extensions());
    }

    // Every way out of an extension reload renews line-state watching.
    void extensionReloadEndsWithLineStateUpdate_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("fresh snapshot") << 0;
        QTest::newRow("fetched") << 1;
        QTest::newRow("failed") << 2;
    }
    void extensionReloadEndsWithLineStateUpdate()
    {
        QFETCH(int, way);
        ServiceAppHarness h;
        // Ten seconds is under the limit, so this way ends without a request. With no snapshot the
        // two other ways reach the server, which answers way 1 as usual and way 2 with an error.
        if (way == 0)
            h.snapshot(QStringLiteral("extensions"), QList<ExtensionRow>{}, 10);
        if (way == 2)
            h.server.on("GET", "/extensions", ScriptedReply::error(500, "x", "X"));
        h.run(h.model.directoryController().reloadExtensions(false));
        // Exactly one command goes to the phone side whichever way the reload ends. An early
        // return that skipped this step would leave the list empty here.
        QCOMPARE(h.app.sip.take(), QStringList{QStringLiteral("unsubscribe")});
    }

    // The newest page of the call history merged with the rows already held.
    void callsMerge_data()
    {
        QTest::addColumn<int>("heldCount");
        QTest::addColumn<QStringList>("fetched");
        QTest::addColumn<QStringList>("expected");
        const auto ids = [](std::initializer_list<const char *> list) {
            QStringList out;
            for (const char *id : list)
                out << QString::fromLatin1(id);
            return out;
        };
        // The page holds k0 and k1 and the list k0 to k3. The page comes first, then the held rows
        // that it lacks, k2 and k3, so pages loaded earlier by scrolling aren't lost.
        QTest::newRow("newest page unchanged keeps later pages")
            << 4 << ids({"k0", "k1"}) << ids({"k0", "k1", "k2", "k3"});
        // The page is n, k0 and the held rows are k0, k1, k2. k0 is in both and is taken once,
        // from the page, which gives n, k0, k1, k2.
        QTest::newRow("new call first, each once")
            << 3 << ids({"n", "k0"}) << ids({"n", "k0", "k1", "k2"});
        QTest::newRow("held shorter than the page") << 1 << ids({"k0", "k1"}) << ids({"k0", "k1"});
        QTest::newRow("empty page keeps the held rows") << 2 << QStringList{} << ids({"k0", "k1"});
    }
    void callsMerge()
    {
        QFETCH(int, heldCount);
        QFETCH(QStringList, fetched);
        QFETCH(QStringList, expected);
        ServiceAppHarness h;
        // The held rows are put straight into the model, so no request is recorded for them and
        // the reload below is the only one sent.
        seed(h.model).setCallsHistory(calls(0, heldCount));
        QList<CallHistoryItem> page;
        for (const QString &id : std::as_const(fetched))
            page << call(id);
        h.server.on("GET", "/calls", callsReply(page));
        h.run(h.model.directoryController().reloadCalls(true));
        QCOMPARE(callIDs(h.model.directory().callsHistory()), expected);
        QCOMPARE(callIDs(h.stored<QList<CallHistoryItem>>(QStringLiteral("calls"))->value),
                 expected);
        // A reload asks for the first page whatever the number of rows held; only loading more
        // moves the offset.
        QCOMPARE(h.sent(), QStringList{QStringLiteral("GET /calls?limit=50&offset=0")});
    }

    // The offset of each further page is the number of rows held, not a page number, and rows that
    // come again are dropped by id. Replies queued for one path are served in the order given, one
    // per request.
    void loadMoreCalls()
    {
        ServiceAppHarness h;
        h.server.on("GET", "/calls", callsReply(calls(0, 50)));
        h.server.on("GET", "/calls", callsReply(calls(50, 50)));
        // The third page repeats rows already held: nothing is added, the snapshot is written.
        h.server.on("GET", "/calls", callsReply(calls(90, 20)));
        h.server.on("GET", "/calls", callsReply(calls(99, 1)));
        h.run(h.model.directoryController().reloadCalls(true));
        h.run(h.model.directoryController().loadMoreCalls());
        QCOMPARE(h.model.directory().callsHistory().size(), 100);
        // This page holds k90 to k109. The first ten are already in the list and the last ten are
        // new, so 100 rows become 110 and the last one is k109.
        h.run(h.model.directoryController().loadMoreCalls());
        QCOMPARE(h.model.directory().callsHistory().size(), 110);
        QCOMPARE(h.model.directory().callsHistory().last().id.raw, QStringLiteral("k109"));
        // The clock is moved so that the time of saving shows whether the next load wrote the
        // snapshot. Its page holds only k99, which adds nothing, yet the copy must carry the new
        // time.
        h.app.clock.advance(5);
        h.run(h.model.directoryController().loadMoreCalls());
        QCOMPARE(h.model.directory().callsHistory().size(), 110);
        QCOMPARE(h.stored<QList<CallHistoryItem>>(QStringLiteral("calls"))->savedAt,
                 h.app.clock.now());
        QCOMPARE(h.sent(), (QStringList{QStringLiteral("GET /calls?limit=50&offset=0"),
                                        QStringLiteral("GET /calls?limit=50&offset=50"),
                                        QStringLiteral("GET /calls?limit=50&offset=100"),
                                        QStringLiteral("GET /calls?limit=50&offset=110")}));

        // One load of the call history at a time.
        h.server.clearRequests();
        // Stands in for a load in progress. A second load would compute its offset from the same
        // row count and fetch the same page twice, so it has to end without a request.
        seed(h.model).setListLoading(h.model.directory().callsStatus(), true);
        h.run(h.model.directoryController().loadMoreCalls());
        QVERIFY(h.sent().isEmpty());

        // A failure shows its text and ends the load.
        seed(h.model).setListLoading(h.model.directory().callsStatus(), false);
        // A failed page leaves the 110 rows alone. The flag must come down too, or the check just
        // tested would block every later attempt.
        h.server.replace("GET", "/calls", ScriptedReply::error(500, "x", "X"));
        h.run(h.model.directoryController().loadMoreCalls());
        QCOMPARE(h.model.directory().callsStatus().error(),
                 std::optional<QString>(AppHarness::text("errors.server")));
        QVERIFY(!h.model.directory().callsStatus().loading());
        QCOMPARE(h.model.directory().callsHistory().size(), 110);
    }

    void voicemailPrefetchOnlyOnWifi_data()
    {
        QTest::addColumn<bool>("wifi");
        QTest::addColumn<QStringList>("downloaded");
        QTest::newRow("wifi: snapshot and fetched list")
            << true << QStringList{QStringLiteral("/audio/1"), QStringLiteral("/audio/2")};
        QTest::newRow("cellular: none") << false << QStringList();
    }
    // On Wi-Fi the audio of each voicemail shown is downloaded ahead, from the stored list and
    // from the service's; on any other network nothing is.
    void voicemailPrefetchOnlyOnWifi()
    {
        QFETCH(bool, wifi);
        QFETCH(QStringList, downloaded);
        ServiceAppHarness h;
        // The kind of network has to be known before the reload, since the downloads are decided
        // on as the list is shown.
        h.model.notePath(wifi ? QStringLiteral("wifi") : QStringLiteral("cellular"), wifi);
        const auto voicemail = [&h](const QString &id) {
            Voicemail v;
            v.id = FlexID(id);
            // The audio address points at the scripted server itself, so a download is recorded
            // along with the other requests and can be counted.
            v.audioURL = h.server.baseURL().toString() + QStringLiteral("/audio/") + id;
            return v;
        };
        for (const QByteArray id : {"1", "2"})
            h.server.replace("GET", "/audio/" + id, ScriptedReply{200, "RIFF-audio-" + id, {}});
        // At 100 seconds the copy is past the 60 second limit: voicemail 1 is shown from the
        // cache, then replaced by voicemail 2 from the service. One reload thus covers both
        // occasions for downloading ahead.
        h.snapshot(QStringLiteral("voicemails"), QList<Voicemail>{voicemail("1")}, 100);
        h.server.replace("GET", "/voicemails",
                         listReply(QStringLiteral("voicemails"), QList<Voicemail>{voicemail("2")}));
        h.run(h.model.voicemailController().reloadVoicemails(false));
        QCOMPARE(h.model.voicemail().voicemails().size(), 1);
        QCOMPARE(h.model.voicemail().voicemails()[0].id.raw, QStringLiteral("2"));
        const auto audio = [&h] {
            QStringList paths;
            for (const RecordedRequest &r : h.server.requests()) {
                if (r.path.startsWith("/audio/"))
                    paths << QString::fromUtf8(r.path);
            }
            // Sorted because the two downloads run on their own and may reach the server in either
            // order.
            paths.sort();
            return paths;
        };
        if (wifi) {
            // The downloads aren't part of the reload's task and can outlast it, so they are
            // waited for. A request seen doesn't mean that the file is saved yet, hence the second
            // wait.
            QVERIFY(QTest::qWaitFor([&] { return audio() == downloaded; }, 10000));
            QVERIFY(QTest::qWaitFor(
                [&] { return h.app.media.file("vm-1") && h.app.media.file("vm-2"); }, 10000));
        } else {
            // Whatever a prefetch would ask has been asked once the list's work has run.
            QCoreApplication::processEvents();
            QVERIFY(h.waitUntilQuiet());
            QCOMPARE(audio(), downloaded);
            QVERIFY(!h.app.media.file("vm-1") && !h.app.media.file("vm-2"));
        }
    }

    void sessionStartLoadsEveryListInOrder_data()
    {
        QTest::addColumn<bool>("voicemail");
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QStringList>("requests");
        // The account, then the device's registration, then the lists.
        const QString me = QStringLiteral("GET /me");
        const QString device = QStringLiteral("POST /devices");
        const QString extensions = QStringLiteral("GET /extensions");
        const QString contacts = QStringLiteral("GET /contacts");
        const QString calls = QStringLiteral("GET /calls?limit=50&offset=0");
        const QString voicemails = QStringLiteral("GET /voicemails?limit=50&offset=0");
        const QString status = QStringLiteral("GET /sms/status");
        const QString conversations = QStringLiteral("GET /sms/conversations");
        const QString threads = QStringLiteral("GET /chat/threads?limit=200");
        // Without voicemail or chat their requests drop out and the order of the rest doesn't
        // change. The conversations come after the SMS status in both rows, as they depend on its
        // answer.
        QTest::newRow("everything")
            << true << true << QStringList{me,         device, extensions,    contacts, calls,
                                           voicemails, status, conversations, threads};
        QTest::newRow("no voicemail, no chat")
            << false << false
            << QStringList{me, device, extensions, contacts, calls, status, conversations};
    }
    // The stored session's start loads the account's lists one after the other.
    void sessionStartLoadsEveryListInOrder()
    {
        QFETCH(bool, voicemail);
        QFETCH(bool, chat);
        QFETCH(QStringList, requests);
        ServiceAppHarness h;
        // SMS is off in the account; the SMS status fetched in the same start turns it on.
        h.describeAccount(false, voicemail, chat);
        h.server.replace("GET", "/sms/status", ScriptedReply::file(200, "sms_status.json"));
        // The two files lie on either side of the limit, one 91 days old and one 90. The times are
        // taken from the harness's clock, the same one that the clean-up goes by.
        const QDateTime now = h.app.clock.now();
        h.app.media.store("old", QStringLiteral("vm-1"), now.addDays(-91));
        h.app.media.store("kept", QStringLiteral("vm-2"), now.addDays(-90));
        h.run(h.model.launch());
        // Full lines are compared, queries included, so this also fixes the page sizes: 50 calls,
        // 50 voicemails and 200 chat threads.
        QCOMPARE(h.sent(), requests);
        QVERIFY(h.model.session().smsOn());
        QCOMPARE(h.model.sms().unreadSMS(), 2);
        // Downloaded media 91 days old or more are deleted last.
        QVERIFY(!h.app.media.file(QStringLiteral("vm-1")));
        QVERIFY(h.app.media.file(QStringLiteral("vm-2")));
    }

    // The unread SMS count follows whatever list is shown, the fresh snapshot included.
    void unreadSMSFollowsTheSnapshot()
    {
        ServiceAppHarness h;
        // The two conversations hold 2 and 5 unread messages, so the count must be 7. They need
        // different contacts to be two conversations.
        Conversation other = conversation();
        other.contact = QStringLiteral("+15145550111");
        other.unreadCount = 5;
        // Ten seconds is under the 30 second limit for conversations, so the count comes from the
        // snapshot alone and no request is sent.
        h.snapshot(QStringLiteral("sms-conversations"), QList<Conversation>{conversation(), other},
                   10);
        h.run(h.model.smsController().reloadConversations(false));
        QCOMPARE(h.model.sms().unreadSMS(), 7);
        QVERIFY(h.sent().isEmpty());
    }

    // Without the REST client and the snapshot cache no list loads: a reload ends at once, its
    // status never moves, nothing is shown, and the extensions leave line state alone.
    void withoutServiceNoListLoads_data()
    {
        QTest::addColumn<QString>("list");
        for (const char *list :
             {"contacts", "calls", "voicemails", "conversations", "extensions", "status", "chat"})
            QTest::newRow(list) << QString::fromLatin1(list);
    }
    void withoutServiceNoListLoads()
    {
        QFETCH(QString, list);
        AppHarness h; // no REST client, no snapshot cache
        // take() empties the record of commands as it returns it. Whatever was sent while the
        // harness was set up is dropped here, so the check below sees only the reloads.
        h.sip.take();
        const ListStatus &status = statusOf(h.model, list);
        QSignalSpy loading(&status, &ListStatus::loadingChanged);
        QSignalSpy error(&status, &ListStatus::errorChanged);
        // Both kinds of reload are tried: the unforced one would look for a snapshot first and the
        // forced one would go to the service, and neither is there.
        for (const bool force : {false, true})
            QCoro::waitFor(reload(h.model, list, force));
        // The signals are counted rather than the final values read, because a flag that went up
        // and down again would look untouched afterwards.
        QCOMPARE(loading.count(), 0);
        QCOMPARE(error.count(), 0);
        QCOMPARE(h.sip.take(), QStringList());
        QVERIFY(h.model.directory().contacts().isEmpty());
        QVERIFY(h.model.directory().callsHistory().isEmpty());
        QVERIFY(h.model.voicemail().voicemails().isEmpty());
        QVERIFY(h.model.directory().extensions().isEmpty());
        QVERIFY(h.model.sms().conversations().isEmpty());
        QVERIFY(h.model.chat().chatThreads().isEmpty());
        QVERIFY(!h.model.session().smsOn());
    }

    // A reply that arrives after sign-out writes nothing and shows nothing.
    void replyAfterSignOutChangesNothing_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("key");
        QTest::newRow("contacts") << "contacts"
                                  << "contacts";
        QTest::newRow("calls") << "calls"
                               << "calls";
        QTest::newRow("conversations") << "conversations"
                                       << "sms-conversations";
        QTest::newRow("extensions") << "extensions"
                                    << "extensions";
        QTest::newRow("sms status") << "status"
                                    << "sms-status";
        QTest::newRow("chat list") << "chat"
                                   << "chat-threads";
    }
    void replyAfterSignOutChangesNothing()
    {
        QFETCH(QString, list);
        QFETCH(QString, key);
        ServiceAppHarness h;
        // The held reply fixes the order of events: the request is out, the user signs out, and
        // only then does the answer arrive.
        h.server.hold("GET", pathOf(list));
        auto task = reload(h.model, list, true);
        QTRY_COMPARE(h.server.heldCount(), 1);
        QVERIFY(h.app.signOut());
        h.server.release();
        h.run(std::move(task));
        // Still one request: the answer dropped at sign-out isn't asked for again.
        QCOMPARE(h.server.count("GET", pathOf(list)), 1);
        // The whole cache folder is checked, not just this list's key, so a late write under any
        // name would be caught.
        QVERIFY(QDir(h.app.cacheDir.path()).isEmpty());
        QVERIFY(h.model.directory().contacts().isEmpty());
        QVERIFY(h.model.directory().callsHistory().isEmpty());
        QVERIFY(h.model.sms().conversations().isEmpty());
        QVERIFY(h.model.directory().extensions().isEmpty());
        QVERIFY(h.model.chat().chatThreads().isEmpty());
        QVERIFY(!h.model.session().smsOn());
        QCOMPARE(h.model.sms().unreadSMS(), 0);
        QCOMPARE(h.model.session().banner(), std::nullopt);
        QVERIFY(!statusOf(h.model, list).loading());
    }

    // ---- Contact edits ----

    void saveContactNeedsAPhone()
    {
        ServiceAppHarness h;
        ContactInput input;
        // A phone of blanks and a tab counts as missing. The text comes back as the result and
        // nothing is sent, so the form can show it at once.
        input.phone = QStringLiteral(" \t ");
        QCOMPARE(h.run(h.model.directoryController().saveContact(input, std::nullopt)),
                 std::optional<QString>(AppHarness::text("contacts.phoneRequired")));
        QVERIFY(h.sent().isEmpty());
    }

    void saveContact_data()
    {
        QTest::addColumn<QString>("editing");    // empty: a new contact
        QTest::addColumn<QStringList>("listed"); // "id=name" of the rows held before
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("request");
        // The contact saved is "Ann Roy", id 42.
        QTest::newRow("create goes in name order")
            << QString() << QStringList{u"50=Aline Bédard"_qs, u"7=Zoé Tremblay"_qs}
            << QStringList{u"50"_qs, u"42"_qs, u"7"_qs} << "POST /contacts";
        QTest::newRow("create goes first")
            << QString() << QStringList{u"50=Bruno Côté"_qs, u"7=Chloé Lam"_qs}
            << QStringList{u"42"_qs, u"50"_qs, u"7"_qs} << "POST /contacts";
        QTest::newRow("create goes last")
            << QString() << QStringList{u"50=Aaron Sy"_qs, u"7=Alex Roy"_qs}
            << QStringList{u"50"_qs, u"7"_qs, u"42"_qs} << "POST /contacts";
        // With a plain comparison of characters "A" sorts ahead of "a", and Ann Roy would come
        // before "ann rivard". Ignoring case, the names are equal up to "r", and then "i" comes
        // before "o", so 50 stays first.
        QTest::newRow("create ignores case and accents")
            << QString() << QStringList{u"50=ann rivard"_qs, u"7=Émile Roy"_qs}
            << QStringList{u"50"_qs, u"42"_qs, u"7"_qs} << "POST /contacts";
        QTest::newRow("create into an empty book")
            << QString() << QStringList{} << QStringList{u"42"_qs} << "POST /contacts";
        // The row keeps its place even though Ann Roy would sort after Bruno Côté's neighbour only
        // by chance: an update never moves a row that is still listed.
        QTest::newRow("update replaces its row where it is")
            << "42" << QStringList{u"42=Zoé Tremblay"_qs, u"7=Bruno Côté"_qs}
            << QStringList{u"42"_qs, u"7"_qs} << "PATCH /contacts/42";
        QTest::newRow("update of a row reloaded away goes in name order")
            << "42" << QStringList{u"7=Bruno Côté"_qs} << QStringList{u"42"_qs, u"7"_qs}
            << "PATCH /contacts/42";
        // The edited row 9 isn't the one that the service returned, so it is left alone and 42 is
        // added as a new row in its place by name.
        QTest::newRow("update answered with another id goes in name order")
            << "9" << QStringList{u"9=Aaron Sy"_qs} << QStringList{u"9"_qs, u"42"_qs}
            << "PATCH /contacts/9";
    }
    void saveContact()
    {
        QFETCH(QString, editing);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, after);
        QFETCH(QString, request);
        ServiceAppHarness h;
        QList<Contact> rows;
        for (const QString &entry : std::as_const(listed)) {
            // An entry such as "50=Aline Bédard" is cut at the first equals sign: the part before
            // it is the id and everything after it the display name that the ordering goes by.
            Contact c = contact(entry.section(QLatin1Char('='), 0, 0));
            c.displayName = entry.section(QLatin1Char('='), 1);
            rows << c;
        }
        // Shown as a load shows it: stored too, so the save knows the rows there before it.
        seed(h.model).setContacts(rows);
        h.snapshot(QStringLiteral("contacts"), rows);
        ContactInput input;
        input.firstName = QStringLiteral("Ann");
        input.phone = QStringLiteral(" 5145550199 ");
        // An empty `editing` means no id, which creates a contact with POST. Any other value
        // becomes the id in the path of a PATCH.
        const auto result = h.run(h.model.directoryController().saveContact(
            input, editing.isEmpty() ? std::nullopt : std::optional<QString>(editing)));
        // No text means success, the reverse of a result that carries a value when things go well.
        QCOMPARE(result, std::nullopt);
        QStringList ids;
        for (const Contact &c : h.model.directory().contacts())
            ids << c.id.raw;
        QCOMPARE(ids, after);
        QCOMPARE(h.model.directory().contacts().at(after.indexOf(QStringLiteral("42"))).firstName,
                 QStringLiteral("Ann"));
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->value,
                 h.model.directory().contacts());
        QCOMPARE(h.sent(), QStringList{request});
        // Sent as typed, blanks included.
        QCOMPARE(h.server.requests().first().json()[QLatin1String("phone")].toString(),
                 QStringLiteral(" 5145550199 "));
    }

    // The form that asked for the save gets the service's text as the result. The banner stays
    // empty so that the error isn't shown twice, and neither the list nor the cache is touched.
    void failedSaveReturnsItsText()
    {
        ServiceAppHarness h;
        seed(h.model).setContacts({contact(QStringLiteral("7"))});
        h.server.on("POST", "/contacts", ScriptedReply::error(400, "invalid", "Bad phone"));
        ContactInput input;
        input.phone = QStringLiteral("x");
        QCOMPARE(h.run(h.model.directoryController().saveContact(input, std::nullopt)),
                 std::optional<QString>(QStringLiteral("Bad phone")));
        QCOMPARE(h.model.directory().contacts().size(), 1);
        QCOMPARE(h.model.session().listBanner(), std::nullopt);
        QVERIFY(!h.stored<QList<Contact>>(QStringLiteral("contacts")));
    }

    void deleteContact()
    {
        ServiceAppHarness h;
        // Two rows share the id 7 and differ in their phone. Deleting goes by id, not by comparing
        // whole contacts, so both must go and only 8 is left.
        seed(h.model).setContacts({contact(QStringLiteral("7")), contact(QStringLiteral("8")),
                                   contact(QStringLiteral("7"), QStringLiteral("2"))});
        h.run(h.model.directoryController().deleteContact(contact(QStringLiteral("7"))));
        QCOMPARE(h.model.directory().contacts(), QList<Contact>{contact(QStringLiteral("8"))});
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->value,
                 h.model.directory().contacts());
        QCOMPARE(h.sent(), QStringList{QStringLiteral("DELETE /contacts/7")});

        // When the service refuses, the row has to stay in the list. A deletion has no form to
        // return its text to, so the error goes to the banner.
        h.server.on("DELETE", "/contacts/8", ScriptedReply::error(500, "x", "X"));
        h.run(h.model.directoryController().deleteContact(contact(QStringLiteral("8"))));
        QCOMPARE(h.model.directory().contacts(), QList<Contact>{contact(QStringLiteral("8"))});
        QCOMPARE(h.model.session().listBanner(),
                 std::optional<QString>(AppHarness::text("errors.server")));
    }

    // An edit of a large book (a new contact, a deletion) writes the whole book from the
    // cache's own thread: the window never waits for its JSON and the disk.
    void contactEditWritesTheBookOffTheMainThread_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("a new contact") << false;
        QTest::newRow("a deletion") << true;
    }
    void contactEditWritesTheBookOffTheMainThread()
    {
        QFETCH(bool, deleting);
        ServiceAppHarness h;
        seed(h.model).setContacts(contacts(QStringLiteral("s"), 3000));
        QList<bool> onMainThread;
        // The hook runs on whichever thread does the write, which is how the test learns where the
        // work took place. Other keys are ignored, so only writes of the contacts count.
        h.app.cache.setWriteHook([&](const QString &key) {
            if (key == QLatin1String("contacts"))
                onMainThread << (QThread::currentThread() == qApp->thread());
        });
        if (deleting) {
            h.run(
                h.model.directoryController().deleteContact(h.model.directory().contacts().at(10)));
        } else {
            ContactInput input;
            input.firstName = QStringLiteral("Ann");
            input.phone = QStringLiteral("5145550199");
            QCOMPARE(h.run(h.model.directoryController().saveContact(input, std::nullopt)),
                     std::nullopt);
        }
        QCOMPARE(h.model.directory().contacts().size(), deleting ? 2999 : 3001);
        QCOMPARE(h.stored<QList<Contact>>(QStringLiteral("contacts"))->value,
                 h.model.directory().contacts());
        // A single false means one write, made away from the main thread. A second entry would
        // mean that the whole book was written twice for one edit.
        QCOMPARE(onMainThread, QList<bool>{false});
        // The hook holds a reference to `onMainThread`, which is destroyed before the harness and
        // its cache. Removing it keeps a write during the shutdown from touching a list that is
        // gone.
        h.app.cache.setWriteHook({});
    }
};

// No window is needed, so the tests run on a core application and work without a display. The moc
// file has to be included below because the class with Q_OBJECT is defined in a source file, not
// in a header.
QTEST_GUILESS_MAIN(TestAppModelLists)
#include "tst_app_model_lists.moc"
