// The journey through SMS and chat.
#include "journey.h"

#include "chat/chat_thread_view.h"
#include "chat/group_maker.h"
#include "config.h"
#include "kit/components.h"
#include "kit/composer_field.h"
#include "kit/transcript_list.h"
#include "messages/thread_transcript.h"
#include "rules/phone_rules.h"

#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <functional>

using namespace E2E;

namespace {

// The conversation the user writes to, and the other party's answer.
const QString smsContact = QStringLiteral("+15145550111");
const QString smsText = QStringLiteral("On se voit à 15 h ?");
const QString smsReply = QStringLiteral("Oui, à tout à l'heure !");
// The colleague's thread (chat_thread_list.json) and what the user sends there.
constexpr qint64 colleagueThread = 9;
const QString chatText = QStringLiteral("Voici le compte rendu de la réunion");
const QString groupTitle = QStringLiteral("Lancement du printemps");

// Clicks the row of a section in the sidebar, as a user does.
void openSection(MainWindow &window, SidebarItem section)
{
    Sidebar *sidebar = window.sidebar();
    QVERIFY(sidebar);
    const QRect row = sidebar->rowRect(section);
    QVERIFY(!row.isEmpty());
    const QPoint at =
        sidebar->list()->viewport()->mapFrom(sidebar, QPoint(row.right() - 12, row.center().y()));
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, at);
    settle();
}

void clickRow(QAbstractItemView *list, int row)
{
    QVERIFY(list);
    const QModelIndex index = list->model()->index(row, 0);
    QVERIFY(index.isValid());
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// Chooses the photo (row 0) or the file (row 1) of a composer's attach card.
void chooseInCard(AttachChoice *choice, int row)
{
    QVERIFY(choice && choice->isVisible());
    QWidget *card = choice->childAt(choice->cardRect().center());
    QVERIFY(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, AttachChoice::rowRect(card->rect(), row).center());
}

// Types into a composer as the keyboard does (any text, accents included).
void typeInto(ComposerField *field, const QString &text)
{
    QVERIFY(field);
    QWidget *editor = field->editor();
    editor->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &press);
    }
}

template <typename Screen> Screen *screen(MainWindow &window)
{
    return qobject_cast<Screen *>(window.detail());
}

// The requests of one method and path the service received.
QList<RecordedRequest> requestsTo(const World &world, const QByteArray &method,
                                  const QByteArray &path)
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &r : world.service.requests())
        if (r.method == method && r.path == path)
            found << r;
    return found;
}

const FakeService::FormPart *part(const QList<FakeService::FormPart> &parts, const QString &name)
{
    for (const FakeService::FormPart &p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Whether a row of the SMS transcript shows this text.
bool smsShows(MessageThreadView *view, const QString &text)
{
    if (!view)
        return false;
    ThreadModel *rows = view->transcriptModel();
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->data(rows->index(row), Qt::DisplayRole).toString().contains(text))
            return true;
    return false;
}

// The number the notification server gave the notification at `index` (it counts from `next`'s
// first value, and a replacing post keeps its number).
uint notificationID(const FakeNotificationServer &server, qsizetype index)
{
    uint id = 100;
    for (qsizetype i = 0; i < index; ++i)
        if (!server.notified.at(i).replaces)
            ++id;
    const uint replaces = server.notified.at(index).replaces;
    return replaces ? replaces : id;
}

// Whether the chat transcript shows a message with this body (and, when given, this one file).
bool chatShows(ChatThreadView *view, const QString &body, const QString &file = QString())
{
    ChatTranscriptModel *rows = view->transcriptModel();
    for (int i = 0; i < rows->rowCount(); ++i) {
        const ChatMessage &m = rows->item(i).message;
        if (rows->item(i).kind == ChatTranscriptModel::Kind::Message && m.body == body &&
            (file.isEmpty() || (m.mediaFiles.size() == 1 && m.mediaFiles[0].name == file)))
            return true;
    }
    return false;
}

// Moves the program's clock on by the inbox poll's period until `done` holds. A round that was
// already under way when the clock moved (started by real time) ends in its next 30 s wait:
// the next step of the clock brings the round wanted.
bool pollUntil(World &world, const std::function<bool()> &done)
{
    for (int round = 0; round < 4; ++round) {
        world.clock.advance(30);
        if (QTest::qWaitFor(done, 5000))
            return true;
    }
    return false;
}

} // namespace

// SMS: the Messages section; another conversation opened from the list; a text and a photo sent;
// the answer announced by the poll while the user is elsewhere; the notification opens it.
void TestJourney::sms()
{
    QVERIFY(program);
    MainWindow &window = *program->window;
    AppModel &model = program->model();
    openSection(window, SidebarItem::Messages);
    QTRY_VERIFY(screen<MessagesView>(window));
    MessagesView *messages = screen<MessagesView>(window);
    QTRY_COMPARE_WITH_TIMEOUT(model.sms().conversations().size(), 2, 30000);
    // The first conversation opens by itself.
    QTRY_VERIFY_WITH_TIMEOUT(smsShows(messages->threadView(), QStringLiteral("Bonjour")), 30000);
    save(&window, QStringLiteral("4-messages"));

    // The second conversation of the list.
    const qsizetype row = [&] {
        const QList<Conversation> list = model.sms().conversations();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list.at(i).contact == smsContact)
                return i;
        return qsizetype(-1);
    }();
    QVERIFY(row >= 0);
    world.takeSent();
    clickRow(messages->conversationList(), int(row));
    QTRY_COMPARE_WITH_TIMEOUT(model.sms().threadContact().value_or(QString()), smsContact, 30000);
    MessageThreadView *thread = messages->threadView();
    QTRY_COMPARE(thread->titleLabel()->text(), PhoneFormat::display(smsContact));

    // A text.
    typeInto(thread->composerField(), smsText);
    QTRY_VERIFY(thread->sendButton()->isEnabled());
    save(&window, QStringLiteral("4-typed"));
    click(thread->sendButton());
    // Shown as the service now has it, no longer as a draft.
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return model.sms().optimistic().isEmpty() && smsShows(thread, smsText); }, 30000),
        qPrintable(QStringLiteral("drafts still shown: %1; the thread shows it: %2; sends: %3")
                       .arg(model.sms().optimistic().size())
                       .arg(smsShows(thread, smsText))
                       .arg(requestsTo(world, "POST", "/sms/send").size())));
    QList<RecordedRequest> sends = requestsTo(world, "POST", "/sms/send");
    QCOMPARE(sends.size(), 1);
    QCOMPARE(sends[0].json().toObject(), (QJsonObject{{QStringLiteral("contact"), smsContact},
                                                      {QStringLiteral("message"), smsText}}));
    QVERIFY(thread->composerField()->text().isEmpty());

    // A photo, through the attach card and the file dialog.
    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(QColor(0x2a, 0x7a, 0xc0));
    const QString photoPath = world.dir.filePath(QStringLiteral("tour.png"));
    QVERIFY(photo.save(photoPath));
    program->files.next = {photoPath};
    click(thread->attachButton());
    chooseInCard(thread->attachCard(), 0);
    QCOMPARE(program->files.asked, QList<FilePicker::Kind>{FilePicker::Kind::Image});
    QTRY_VERIFY(thread->attachmentLabel()->isVisible());
    QTRY_COMPARE(thread->attachmentLabel()->text(), QStringLiteral("image.jpg"));
    settle();
    save(&window, QStringLiteral("4-photo-attached"));
    click(thread->sendButton());
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(world, "POST", "/sms/send").size(), 2, 30000);
    const QList<FakeService::FormPart> parts =
        FakeService::formParts(requestsTo(world, "POST", "/sms/send").at(1));
    QVERIFY(part(parts, QStringLiteral("contact")));
    QCOMPARE(part(parts, QStringLiteral("contact"))->data, smsContact.toUtf8());
    QVERIFY(!part(parts, QStringLiteral("message")));
    const FakeService::FormPart *media = part(parts, QStringLiteral("media"));
    QVERIFY(media);
    QCOMPARE(media->filename, QStringLiteral("image.jpg"));
    QCOMPARE(media->contentType, QByteArray("image/jpeg"));
    QCOMPARE(QImage::fromData(media->data, "JPEG").size(), photo.size());
    const QString mms = program->model().localizer().text(QStringLiteral("messages.mms"));
    QTRY_VERIFY_WITH_TIMEOUT(smsShows(thread, mms) && model.sms().optimistic().isEmpty(), 30000);
    QVERIFY(!thread->attachmentLabel()->isVisible());
    save(&window, QStringLiteral("4-sent"));

    // Elsewhere in the program, the answer comes; the next poll announces it.
    openSection(window, SidebarItem::Keypad);
    QTRY_VERIFY(!screen<MessagesView>(window));
    const qsizetype notified = world.notifications.notified.size();
    const qint64 unread = model.sms().unreadSMS();
    world.inbox.receiveSMS(smsContact, smsReply);
    world.takeSent();
    QVERIFY(pollUntil(world, [&] { return world.notifications.notified.size() > notified; }));
    QVERIFY(world.takeSent().contains(QStringLiteral("GET /sms/conversations")));
    const FakeNotificationServer::Notification notice = world.notifications.notified.at(notified);
    QCOMPARE(notice.app, QString::fromUtf8(Config::productName));
    QCOMPARE(notice.summary, PhoneFormat::display(smsContact));
    QCOMPARE(notice.body, FreedesktopNotifier::escapeMarkup(smsReply));
    QCOMPARE(model.sms().unreadSMS(), unread + 1);
    save(&window, QStringLiteral("4-reply-announced"));

    // A click on it opens the conversation, with the answer.
    settle();
    FakeNotificationServer::emitSignal(
        QStringLiteral("ActionInvoked"),
        {notificationID(world.notifications, notified), QStringLiteral("default")});
    QTRY_VERIFY_WITH_TIMEOUT(screen<MessagesView>(window), 30000);
    messages = screen<MessagesView>(window);
    QTRY_COMPARE_WITH_TIMEOUT(model.sms().threadContact().value_or(QString()), smsContact, 30000);
    thread = messages->threadView();
    QTRY_VERIFY_WITH_TIMEOUT(smsShows(thread, smsReply), 30000);
    QVERIFY(smsShows(thread, smsText));
    // The answer is new, under the divider, until the user clicks in the conversation.
    const QString newMarker = model.localizer().text(QStringLiteral("messages.newMarker"));
    QTRY_VERIFY_WITH_TIMEOUT(smsShows(thread, newMarker), 30000);
    save(&window, QStringLiteral("4-reply-opened"));
    QTest::mouseClick(thread->transcript()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_COMPARE_WITH_TIMEOUT(model.sms().unreadSMS(), unread, 30000);
    // The opening may still be under way and put the divider back from the count it read before
    // the click: a second click clears it for good.
    settle();
    if (model.sms().smsUnreadAnchor())
        QTest::mouseClick(thread->transcript()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(!model.sms().smsUnreadAnchor());
    QVERIFY(!smsShows(thread, newMarker));
    QVERIFY(!requestsTo(world, "POST", "/sms/read").isEmpty());
    QCOMPARE(requestsTo(world, "POST", "/sms/read").last().json().toObject(),
             (QJsonObject{{QStringLiteral("contact"), smsContact}}));
    save(&window, QStringLiteral("4-reply-read"));
}

// Chat: the colleague's thread; a message with a file; a new group, which the list shows once
// it is reloaded.
void TestJourney::chat()
{
    QVERIFY(program);
    MainWindow &window = *program->window;
    AppModel &model = program->model();
    QVERIFY(model.session().chatOn());
    openSection(window, SidebarItem::Chat);
    QTRY_VERIFY(screen<ChatView>(window));
    ChatView *chat = screen<ChatView>(window);
    QTRY_VERIFY_WITH_TIMEOUT(chat->threadList()->model()->rowCount() >= 2, 30000);

    // The colleague's thread, from the list.
    const int row = [&] {
        const QList<ChatThread> threads = model.chat().chatThreads();
        for (int i = 0; i < threads.size(); ++i)
            if (threads.at(i).id == colleagueThread)
                return i;
        return -1;
    }();
    QVERIFY(row >= 0);
    clickRow(chat->threadList(), row);
    QTRY_VERIFY_WITH_TIMEOUT(
        model.chat().openChat() && model.chat().openChat()->id == colleagueThread, 30000);
    ChatThreadView *thread = chat->threadView();
    QTRY_COMPARE(thread->headerTitle()->text(), QStringLiteral("Marc Roy"));
    QTRY_VERIFY_WITH_TIMEOUT(chatShows(thread, QStringLiteral("Salut")), 30000);
    save(&window, QStringLiteral("5-chat"));

    // A message with a file.
    const QString filePath = world.dir.filePath(QStringLiteral("compte-rendu.pdf"));
    {
        QFile file(filePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n% journey\n%%EOF\n");
    }
    program->chatFiles.next = {{filePath}};
    click(thread->attachButton());
    chooseInCard(thread->attachChoice(), 1);
    QCOMPARE(program->chatFiles.asked, QList<FilePicker::Kind>{FilePicker::Kind::Document});
    QTRY_COMPARE(thread->files().size(), 1);
    typeInto(thread->composer(), chatText);
    QTRY_VERIFY(thread->canSend());
    save(&window, QStringLiteral("5-composed"));
    world.takeSent();
    click(thread->sendButton());
    const QByteArray messagesPath =
        "/chat/threads/" + QByteArray::number(colleagueThread) + "/messages";
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(world, "POST", messagesPath).size(), 1, 30000);
    const QList<FakeService::FormPart> parts =
        FakeService::formParts(requestsTo(world, "POST", messagesPath).at(0));
    QVERIFY(part(parts, QStringLiteral("body")));
    QCOMPARE(QString::fromUtf8(part(parts, QStringLiteral("body"))->data), chatText);
    const FakeService::FormPart *upload = part(parts, QStringLiteral("media[]"));
    QVERIFY(upload);
    QCOMPARE(upload->filename, QStringLiteral("compte-rendu.pdf"));
    QCOMPARE(upload->contentType, QByteArray("application/pdf"));
    QCOMPARE(upload->data, QByteArray("%PDF-1.4\n% journey\n%%EOF\n"));
    // The thread shows the message as the service has it, with its file; the composer is empty.
    QTRY_VERIFY_WITH_TIMEOUT(chatShows(thread, chatText, QStringLiteral("compte-rendu.pdf")),
                             30000);
    QTRY_VERIFY(!thread->sending());
    QVERIFY(thread->files().isEmpty());
    QVERIFY(thread->composer()->text().isEmpty());
    QVERIFY(!thread->error());
    save(&window, QStringLiteral("5-sent"));

    // A new group: a title and two colleagues.
    click(chat->newGroupButton());
    QTRY_VERIFY(chat->groupSheet() && chat->groupSheet()->isVisible());
    auto *maker = qobject_cast<GroupMaker *>(chat->groupSheet());
    QVERIFY(maker);
    QVERIFY(QTest::qWaitForWindowExposed(maker));
    type(maker->titleEdit(), groupTitle);
    world.clock.advance(1); // the search's pause after typing
    QTRY_COMPARE_WITH_TIMEOUT(maker->list()->model()->rowCount(), 2, 30000);
    clickRow(maker->list(), 0);
    clickRow(maker->list(), 1);
    QCOMPARE(maker->selected().size(), 2);
    QTRY_VERIFY(maker->createButton()->isEnabled());
    save(maker, QStringLiteral("5-group-maker"));
    world.takeSent();
    click(maker->createButton());
    QTRY_VERIFY_WITH_TIMEOUT(!chat->groupSheet(), 30000);
    const QList<RecordedRequest> creations = requestsTo(world, "POST", "/chat/groups");
    QCOMPARE(creations.size(), 1);
    const QJsonObject creation = creations[0].json().toObject();
    QCOMPARE(creation.value(QLatin1String("title")).toString(), groupTitle);
    QList<qint64> members;
    for (const QJsonValue &id : creation.value(QLatin1String("member_ids")).toArray())
        members << id.toInteger();
    std::sort(members.begin(), members.end());
    QCOMPARE(members, (QList<qint64>{9, 11}));
    // The new group is the open thread.
    QTRY_COMPARE_WITH_TIMEOUT(
        model.chat().openChat().value_or(ChatThread{}).title.value_or(QString()), groupTitle,
        30000);
    QTRY_COMPARE(thread->headerTitle()->text(), groupTitle);
    // The list has it from its next reload (the poll).
    const auto listed = [&] {
        const QAbstractItemModel *rows = chat->threadList()->model();
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->index(i, 0).data(ChatThreadListModel::TitleRole).toString() == groupTitle)
                return true;
        return false;
    };
    QVERIFY(pollUntil(world, listed));
    save(&window, QStringLiteral("5-group-created"));
}
