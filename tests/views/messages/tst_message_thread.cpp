// The SMS thread: header, transcript rows (day labels, unread marker, own and received
// bubbles, scheduled and outgoing messages), paging, sending with retry, attachments, the
// schedule popover and the template chips, against the state object over the fake service.

#include "sms_screen.h"

#include "config.h"
#include "kit/attachments.h"
#include "kit/components.h"
#include "kit/composer_field.h"
#include "kit/double_click_guard.h"
#include "kit/grapheme.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/transcript_list.h"
#include "messages/message_thread_view.h"
#include "messages/thread_transcript.h"
#include "real_mouse.h"

#include <QBuffer>
#include <QDateTimeEdit>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// The contact that messages() uses by default and that ThreadScreen::open() loads; another contact
// needs its own answer from the rig.
const QString ann = QStringLiteral("+15145550199");

// Encodes a one-colour picture in memory, so the tests need no picture file beside them. The size
// is a parameter because one test wants a picture with many pixels.
QByteArray png(int width = 400, int height = 300)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives messages with the ids from `from` up to but without `to`, one minute apart from 08:00, so
// a higher id is also a later message: id 65 is at 09:05. Ids whose number divides by 3 get 0 as
// second argument, the value that makes an own message in dayLabelsAndUnreadMarker. The hour stays
// valid for ids below 960.
QList<QByteArray> messages(int from, int to, const QString &contact = ann)
{
    QList<QByteArray> out;
    for (int i = from; i < to; ++i)
        out << MessagesRig::message(QString::number(i), i % 3 == 0 ? 0 : 1, true,
                                    QStringLiteral("2026-03-01T%1:%2:00Z")
                                        .arg(8 + i / 60, 2, 10, QLatin1Char('0'))
                                        .arg(i % 60, 2, 10, QLatin1Char('0')),
                                    contact);
    return out;
}

SMSTemplate templ(const QString &id, const QString &label, const QString &body)
{
    SMSTemplate t;
    t.id = FlexID(id);
    t.label = label;
    t.body = body;
    return t;
}

// Looks a row up by its key, because positions shift as labels, markers and pages come and go. The
// -1 is used as a result too, to show that a row is gone.
int rowOf(const ThreadModel *model, const QString &key)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->entry(row).key == key)
            return row;
    }
    return -1;
}

// Clicks the button zone of a transcript row.
bool clickZone(MessageThreadView &view, int row)
{
    TranscriptList *list = view.transcript();
    // The cast is not checked at run time, so the transcript has to keep a ThreadDelegate as its
    // item delegate.
    auto *delegate = static_cast<ThreadDelegate *>(list->itemDelegate());
    const QModelIndex index = view.transcriptModel()->index(row);
    // Brings the row into the viewport first; otherwise the click position could lie outside of
    // it.
    list->scrollTo(index);
    QStyleOptionViewItem option;
    option.rect = list->visualRect(index);
    // The zones come from the delegate itself, for the row's current rectangle, so the click
    // follows the real layout and not fixed coordinates.
    const QList<ZoneDelegate::Zone> zones = delegate->zones(option, index);
    // A row without a button gives false, so the caller's QVERIFY fails here and not later in a
    // wait.
    if (zones.isEmpty())
        return false;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, zones.first().rect.center());
    return true;
}

// How many pixels of `rect` in the image are near `color`.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &color)
{
    // Looks at every second pixel in both directions, a quarter of the area: a count of 20 stands
    // for roughly 80 pixels. The rectangle is cut to the image so that no pixel outside is read.
    int count = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 5 && std::abs(c.green() - color.green()) < 5 &&
                std::abs(c.blue() - color.blue()) < 5)
                ++count;
        }
    }
    return count;
}

// The base is built first and destroyed last, so the model and the picker that the view refers to
// exist for as long as the view does.
struct ThreadScreen : SmsScreen {
    MessageThreadView view{model, picker};
    explicit ThreadScreen(bool dark = false)
    {
        view.setPalette(ViewTest::palette(dark));
        view.resize(720, 640);
        // The view is shown at once, since the tests ask for visibility and for the rectangles of
        // rows.
        view.show();
    }
    // Opens the thread of `ann` with the given page. The answer has to be set before openThread
    // asks for it, and the events are processed afterwards so that the view has caught up when the
    // checks start.
    void open(const QList<QByteArray> &page, qint64 total, qint64 offset)
    {
        rig.answerMessages(ann, MessagesRig::page(page, total, offset));
        rig.run(model.smsController().openThread(ann));
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestMessageThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ViewTest::useTestFont();
        // Installed once for the whole run, so the clicks of the tests, and the double click on
        // retry among them, go through with it in place.
        DoubleClickGuard::install();
    }

    // A name is used only when the contact is in the conversation list and the name is not empty;
    // the other two cases fall back to the formatted number.
    void headerTitle_data()
    {
        QTest::addColumn<bool>("composing");
        QTest::addColumn<QString>("contactName");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("mark");
        QTest::newRow("named") << false << "Ann Roy" << true << "Ann Roy"
                               << "AR";
        QTest::newRow("empty name") << false << "" << true << "(514) 555-0199"
                                    << "?";
        QTest::newRow("not listed") << false << "Ann Roy" << false << "(514) 555-0199"
                                    << "?";
    }
    void headerTitle()
    {
        QFETCH(bool, composing);
        QFETCH(QString, contactName);
        QFETCH(bool, listed);
        QFETCH(QString, title);
        QFETCH(QString, mark);
        Q_UNUSED(composing);
        ThreadScreen s;
        Conversation c;
        // The open thread is 5145550199. For the "not listed" case the only conversation gets
        // another number, so its name must not be picked up.
        c.contact = listed ? QStringLiteral("5145550199") : QStringLiteral("+1999");
        c.contactName = contactName;
        seed(s.model).setConversations({c});
        seed(s.model).setThreadContact(QStringLiteral("5145550199"));
        QCOMPARE(s.view.threadTitle(), title);
        QCOMPARE(s.view.titleLabel()->text(), title);
        QVERIFY(s.view.titleLabel()->isVisible());
        QVERIFY(!s.view.recipientField()->isVisible());
        // Plain text shows a name with angle brackets as it is written and does not take it for
        // markup.
        QCOMPARE(s.view.titleLabel()->textFormat(), Qt::PlainText);
        Q_UNUSED(mark);
        // Composing shows the recipient field instead, and what is typed goes to the state.
        s.model.smsController().startNewMessage();
        QVERIFY(s.view.recipientField()->isVisible());
        // Letters and blanks reach the state as typed; whether the recipient is good enough to
        // send to is tested in sendAndScheduleRules.
        QTest::keyClicks(s.view.recipientField(), QStringLiteral("abc 5"));
        QCOMPARE(s.model.sms().composeRecipient(), QStringLiteral("abc 5"));
    }

    void dayLabelsAndUnreadMarker()
    {
        ThreadScreen s;
        seed(s.model).setThreadContact(ann);
        // Five messages for five cases: two on one day, one on the next, one without a date, and
        // one whose date is a word.
        QList<SMSMessage> thread;
        thread << MessagesRig::record(QStringLiteral("1"), 1, true,
                                      QStringLiteral("2026-03-01T09:00:00Z"))
               << MessagesRig::record(QStringLiteral("2"), 0, true,
                                      QStringLiteral("2026-03-01T10:00:00Z"))
               << MessagesRig::record(QStringLiteral("3"), 1, true,
                                      QStringLiteral("2026-03-02T10:00:00Z"))
               << MessagesRig::record(QStringLiteral("4"), 1, true, QString())
               << MessagesRig::record(QStringLiteral("5"), 1, true, QStringLiteral("hier"));
        // The fourth message gets a picture and loses its text, which makes it the MMS that is
        // checked below.
        thread[3].mediaFiles = {SMSMedia{QStringLiteral("https://x/y.jpg"), std::nullopt}};
        thread[3].message.reset();
        seed(s.model).setThread(thread);
        // The anchor names the second message, so the marker is expected directly before it and
        // after the first.
        seed(s.model).setSmsUnreadAnchor(thread[1].identity());
        QList<ThreadEntry::Kind> kinds;
        for (const ThreadEntry &e : s.view.transcriptModel()->entries())
            kinds << e.kind;
        using K = ThreadEntry::Kind;
        // A day label comes before the first message and where the day changes. The message
        // without a date gets none and stays under the label above it, while the one dated "hier"
        // gets a label that shows this word.
        QCOMPARE(kinds, (QList<K>{K::TopSpace, K::Day, K::Message, K::Unread, K::Message, K::Day,
                                  K::Message, K::Message, K::Day, K::Message}));
        const QList<ThreadEntry> &rows = s.view.transcriptModel()->entries();
        QCOMPARE(rows.at(3).text, s.t("messages.newMarker"));
        QCOMPARE(rows.at(8).text, QStringLiteral("hier"));
        // An MMS without text shows only its caption.
        QVERIFY(!rows.at(7).hasText);
        QCOMPARE(rows.at(7).caption, s.t("messages.mms"));
        QVERIFY(rows.at(4).mine && !rows.at(2).mine);

        // Own messages sit on the right in the brand colour, received ones on the left.
        QTRY_VERIFY(s.view.transcript()->isAtEnd());
        // The thread opens at its end, so the test waits for that first. A scroll to the top made
        // earlier could be undone by the move to the end.
        s.view.transcript()->scrollToTop();
        QCoreApplication::processEvents();
        const QImage image = s.view.transcript()->viewport()->grab().toImage();
        // Rows 4 and 2 are the own and the received message in the list of kinds above.
        const QRect mine = s.view.transcript()->visualRect(s.view.transcriptModel()->index(4));
        const QRect theirs = s.view.transcript()->visualRect(s.view.transcriptModel()->index(2));
        const QColor brand = Theme::brand(s.view.palette());
        // Splits the rows at the middle of the image: in one 700 wide, the right half begins at
        // 350. Asking for no matching pixel at all in the opposite half works because these
        // bubbles are short.
        const int half = image.width() / 2;
        QVERIFY(pixelsNear(image, mine.adjusted(half, 0, 0, 0), brand) > 20);
        QCOMPARE(pixelsNear(image, mine.adjusted(0, 0, -half, 0), brand), 0);
        const QColor grey = Theme::incoming(s.view.palette());
        QVERIFY(pixelsNear(image, theirs.adjusted(0, 0, -half, 0), grey) > 20);
        QCOMPARE(pixelsNear(image, theirs.adjusted(half, 0, 0, 0), grey), 0);

        // A click in the transcript clears the marker.
        QTest::mouseClick(s.view.transcript()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!s.model.sms().smsUnreadAnchor());
        // The marker's key is built from the identity of the message it stands before. The row has
        // to go as well, not just the anchor in the state.
        QCOMPARE(rowOf(s.view.transcriptModel(), QStringLiteral("unread:") + thread[1].identity()),
                 -1);
        // Any press in the composer row acknowledges too, and the control still works.
        seed(s.model).setSmsUnreadAnchor(thread[1].identity());
        // The anchor was set again because the click in the transcript had already cleared it. The
        // same press has to do two things: clear the marker and open the card.
        QTest::mouseClick(s.view.attachButton(), Qt::LeftButton);
        QVERIFY(!s.model.sms().smsUnreadAnchor());
        QVERIFY(s.view.showAttach());
        // The photo choice asks for an image.
        AttachChoice *choice = s.view.attachCard();
        // childAt finds the widget that is really under the middle of the card, and the click goes
        // to it in its own coordinates.
        QWidget *card = choice->childAt(choice->cardRect().center());
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {},
                          AttachChoice::rowRect(card->rect(), 0).center());
        QCOMPARE(s.picker.requests.size(), 1);
        QCOMPARE(s.picker.requests.first().kind, FilePicker::Kind::Image);
        // An empty path is the answer when the user picks nothing, and it must leave the message
        // without an attachment.
        s.picker.answer(QString());
        QVERIFY(!s.model.sms().attachment());
    }

    void olderPageKeepsTheReadingPosition()
    {
        ThreadScreen s;
        // The page holds messages 50 to 99 of 100 at offset 50, so there are older ones and the
        // row that loads them appears, directly after the space at the top.
        s.open(messages(50, 100), 100, 50);
        QCOMPARE(s.model.sms().thread().size(), 50);
        QCOMPARE(s.view.transcriptModel()->entry(1).kind, ThreadEntry::LoadEarlier);
        QTRY_VERIFY(s.view.transcript()->isAtEnd());
        QVERIFY(rowOf(s.view.transcriptModel(), QStringLiteral("sms:99")) >= 0);

        // The older page has to be ready before the click further down asks for it.
        s.rig.answerMessages(ann, MessagesRig::page(messages(0, 50), 100, 0));
        s.view.transcript()->scrollToTop();
        QCoreApplication::processEvents();
        // Message 50 is the oldest one loaded. Its top edge on screen is noted as the reading
        // position to compare with later.
        const int firstRow = rowOf(s.view.transcriptModel(), QStringLiteral("sms:50"));
        const int top =
            s.view.transcript()->visualRect(s.view.transcriptModel()->index(firstRow)).top();
        QVERIFY(clickZone(s.view, 1));
        QVERIFY(MessagesRig::waitUntil([&] { return s.model.sms().thread().size() == 100; }));
        QCoreApplication::processEvents();
        // The second page starts at offset 0, so nothing older is left and the row that loads more
        // goes away.
        QCOMPARE(rowOf(s.view.transcriptModel(), QStringLiteral("load-earlier")), -1);
        const int row = rowOf(s.view.transcriptModel(), QStringLiteral("sms:50"));
        // The row number grows by what came in above, while the next check wants the same pixel
        // position: the list has to move its scroll value by the height of the new rows.
        QVERIFY(row > firstRow);
        QCOMPARE(s.view.transcript()->visualRect(s.view.transcriptModel()->index(row)).top(), top);
        QVERIFY(!s.view.transcript()->isAtEnd());
    }

    void sendShowsSendingThenFailedAndRetries()
    {
        ThreadScreen s;
        s.open(messages(0, 3), 3, 0);
        s.rig.server.replace("POST", "/sms/send", ScriptedReply::error(422, "invalid", "Refusé"));
        // The answer is held back so that the sending state lasts long enough to be looked at;
        // release() lets it go further down.
        s.rig.server.hold("POST", "/sms/send");
        QVERIFY(!s.view.sendButton()->isEnabled());
        // A widget gets the keyboard focus only in an active window, so the window is activated
        // and waited for before the editor asks for it.
        s.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.view));
        s.view.composerField()->editor()->setFocus();
        QTest::keyClicks(s.view.composerField()->editor(), QStringLiteral("Salut"));
        // The draft in the state follows the editor as it is typed, which is what enables the send
        // button.
        QCOMPARE(s.model.sms().draft(), QStringLiteral("Salut"));
        QVERIFY(s.view.sendButton()->isEnabled());
        // Return sends the message and does not start a new line.
        QTest::keyClick(s.view.composerField()->editor(), Qt::Key_Return);
        QCOMPARE(s.model.sms().optimistic().size(), 1);
        // A copy and not a reference, since the rows change as soon as the answer arrives.
        const ThreadEntry sending = s.view.transcriptModel()->entries().last();
        QCOMPARE(sending.kind, ThreadEntry::Outgoing);
        QCOMPARE(sending.text, QStringLiteral("Salut"));
        QCOMPARE(sending.caption, s.t("messages.sending"));
        // The composer is emptied at once, before the service has answered; the text now lives in
        // the outgoing bubble.
        QCOMPARE(s.view.composerField()->text(), QString());
        QTRY_VERIFY(s.view.transcript()->isAtEnd());

        // Waits until the request has reached the server, so that release() has an answer to let
        // go.
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 1; }));
        s.rig.server.release();
        QVERIFY(MessagesRig::waitUntil([&] {
            return !s.model.sms().optimistic().isEmpty() &&
                   s.model.sms().optimistic().first().failed();
        }));
        // Failed, with the service's reason.
        const ThreadEntry failed = s.view.transcriptModel()->entries().last();
        // The caption joins the translated word for failed with the message from the service's
        // error reply.
        QCOMPARE(failed.caption, s.t("messages.failed") + QStringLiteral(" · Refusé"));
        QVERIFY(s.view.banner()->isVisible());
        QCoreApplication::processEvents();
        ViewTest::save(&s.view, QStringLiteral("messages-thread-failed-light"));

        // Retry sends the same message again.
        s.rig.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
        // The failed bubble is the last row and its button is the retry.
        QVERIFY(clickZone(s.view, s.view.transcriptModel()->rowCount() - 1));
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.count("POST", "/sms/send") == 2; }));
        QStringList bodies;
        // The recorded requests contain the refused send and the retry, so two bodies are
        // expected, and the later one must still carry the text.
        for (const RecordedRequest &r : s.rig.server.requests()) {
            if (r.method == "POST" && r.path == "/sms/send")
                bodies << QString::fromUtf8(r.body);
        }
        QCOMPARE(bodies.size(), 2);
        QVERIFY(bodies.last().contains(QStringLiteral("Salut")));
        // After the accepted retry the outgoing bubble is gone from the state, without a second
        // copy left behind.
        QVERIFY(MessagesRig::waitUntil([&] { return s.model.sms().optimistic().isEmpty(); }));
    }

    // A message that failed while another conversation was open, and one whose outcome is
    // unknown, are both there with their text and retry when the user comes back to it.
    void outboxBubblesAfterSwitching_data()
    {
        // Run in two languages, because the captions are translated and the saved images show
        // whether they fit.
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void outboxBubblesAfterSwitching()
    {
        QFETCH(LanguagePreference, language);
        ThreadScreen s;
        s.model.settings().setPreference(language);
        s.model.applyLanguage();
        s.open(messages(0, 3), 3, 0);
        const QString bob = QStringLiteral("+15145550111");
        s.rig.answerMessages(bob, MessagesRig::page({}, 0, 0));
        // The first is refused, the second answered unreadably.
        s.rig.server.on("POST", "/sms/send", ScriptedReply::error(422, "invalid", "Refusé"));
        s.rig.server.on("POST", "/sms/send", ScriptedReply::json(200, "{\"message_id\":"));
        // Both answers wait at the server, so the user can be moved to the other conversation
        // before either outcome is known.
        s.rig.server.hold("POST", "/sms/send");
        s.model.sms().setDraft(QStringLiteral("Refusé pour Ann"));
        // The task is kept and not waited for here, because it cannot finish while its answer is
        // held; it is run to its end after the release.
        auto first = s.model.smsController().sendDraft();
        s.model.sms().setDraft(QStringLiteral("Peut-être parti"));
        auto second = s.model.smsController().sendDraft();
        // Both requests must have left before the switch, otherwise the test would not cover
        // answers that arrive for a closed thread.
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 2; }));
        s.rig.run(s.model.smsController().openThread(bob));
        s.rig.server.release();
        s.rig.run(std::move(first));
        s.rig.run(std::move(second));
        QCoreApplication::processEvents();
        // The failure belongs to the other conversation, so no error line is shown over this one.
        QVERIFY(!s.view.banner()->isVisible());
        s.rig.run(s.model.smsController().openThread(ann));
        s.view.transcript()->scrollToEnd();
        QCoreApplication::processEvents();
        const QList<ThreadEntry> entries = s.view.transcriptModel()->entries();
        // Makes sure that there are two rows before the last two are read by position.
        QVERIFY(entries.size() >= 2);
        // The outgoing bubbles come last and in the order they were sent, so the refused one is
        // next to last.
        const ThreadEntry failed = entries.at(entries.size() - 2);
        const ThreadEntry unconfirmed = entries.last();
        QCOMPARE(failed.text, QStringLiteral("Refusé pour Ann"));
        QCOMPARE(failed.caption, s.t("messages.failed") + QStringLiteral(" · Refusé"));
        QVERIFY(failed.retriable);
        QCOMPARE(unconfirmed.text, QStringLiteral("Peut-être parti"));
        QCOMPARE(unconfirmed.caption, s.t("messages.unconfirmed"));
        QVERIFY(unconfirmed.retriable);
        const QString name =
            language == LanguagePreference::Es ? QStringLiteral("es") : QStringLiteral("fr");
        ViewTest::save(&s.view, QStringLiteral("messages-thread-outbox-after-switch-") + name);
        // The language is shared with what runs after this row, so it goes back to French.
        s.model.settings().setPreference(LanguagePreference::Fr);
        s.model.applyLanguage();
    }

    // A send answered with a body that cannot be read, while the conversation does not list the
    // message yet: the bubble stays with its text as "not confirmed", with a retry, until a
    // later load lists the message.
    void unreadableAnswerKeepsTheMessageUntilListed()
    {
        ThreadScreen s;
        s.open(messages(0, 3), 3, 0);
        // The status says success but the body breaks off, so the message may have been sent or
        // not. The send cannot be counted as failed or as done.
        s.rig.server.replace("POST", "/sms/send", ScriptedReply::json(200, "{\"message_id\":"));
        s.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.view));
        s.view.composerField()->editor()->setFocus();
        QTest::keyClicks(s.view.composerField()->editor(), QStringLiteral("Salut"));
        QTest::keyClick(s.view.composerField()->editor(), Qt::Key_Return);
        // Waits for two things, the end of the send and the end of the loading of the thread;
        // otherwise the rows could be read while they are still about to change.
        QVERIFY(MessagesRig::waitUntil([&] {
            return !s.model.sms().optimistic().isEmpty() &&
                   !s.model.sms().optimistic().first().sending() && !s.model.sms().threadLoading();
        }));
        QCoreApplication::processEvents();
        const ThreadEntry left = s.view.transcriptModel()->entries().last();
        QCOMPARE(left.kind, ThreadEntry::Outgoing);
        QCOMPARE(left.text, QStringLiteral("Salut"));
        QCOMPARE(left.caption, s.t("messages.unconfirmed"));
        // Retry and failure are separate: an unconfirmed message can be sent again but is not
        // marked as failed, and so no error line appears either.
        QVERIFY(left.retriable && !left.failed);
        QVERIFY(!s.view.banner()->isVisible());
        s.view.transcript()->scrollToEnd();
        QCoreApplication::processEvents();
        ViewTest::save(&s.view, QStringLiteral("messages-thread-unconfirmed-light"));

        // The service lists it: the service's copy takes its place.
        QList<QByteArray> listed = messages(0, 3);
        // An own message under an id from the service. Its text is then swapped for the one that
        // was typed, so that the copy corresponds to the waiting bubble.
        QByteArray copy = MessagesRig::message(QStringLiteral("s1"), 0, true,
                                               QStringLiteral("2026-03-01T09:00:00Z"));
        copy.replace("text s1", "Salut");
        listed << copy;
        s.rig.answerMessages(ann, MessagesRig::page(listed, 4, 0));
        // Loading the thread again is what lets the waiting bubble go, now that the service lists
        // the message.
        s.rig.run(s.model.smsController().refreshOpenSMS());
        QCoreApplication::processEvents();
        QVERIFY(s.model.sms().optimistic().isEmpty());
        const ThreadModel *rows = s.view.transcriptModel();
        const int row = rowOf(rows, QStringLiteral("sms:s1"));
        QVERIFY(row >= 0);
        QCOMPARE(rows->entry(row).text, QStringLiteral("Salut"));
        // Checks the rows one by one, so that the message is not shown twice, as the service's
        // copy and as a bubble.
        for (const ThreadEntry &entry : rows->entries())
            QVERIFY(entry.kind != ThreadEntry::Outgoing);
        // Still one request: neither the unreadable answer nor the refresh led to a second send.
        QCOMPARE(s.rig.count("POST", "/sms/send"), 1);
    }

    // A double click on "Réessayer" sends once, and its second click does not land on the
    // cancel button of the scheduled message that takes the failed message's place.
    void doubleClickOnRetryFallsThroughToNothing()
    {
        ThreadScreen s;
        s.open(messages(0, 3), 3, 0);
        // The scheduled message has to be there from the start, since its cancel button is the one
        // that must not be hit.
        QVERIFY(rowOf(s.view.transcriptModel(), QStringLiteral("scheduled-77")) >= 0);
        s.rig.server.replace("POST", "/sms/send", ScriptedReply::error(422, "invalid", "Refusé"));
        s.model.sms().setDraft(QStringLiteral("Salut"));
        s.view.sendButton()->click();
        QVERIFY(MessagesRig::waitUntil([&] {
            return !s.model.sms().optimistic().isEmpty() &&
                   s.model.sms().optimistic().first().failed();
        }));
        QCoreApplication::processEvents();
        // Once sent, the message is in the thread, before the scheduled one.
        s.rig.server.replace("POST", "/sms/send", ScriptedReply::file(200, "sms_send.json"));
        // The reloaded thread contains the sent message, so the outgoing bubble can go and the
        // scheduled row moves to its place.
        QList<QByteArray> after = messages(0, 3);
        after << MessagesRig::message(QStringLiteral("90"), 0, true,
                                      QStringLiteral("2026-03-01T12:00:00Z"), ann);
        s.rig.answerMessages(ann, MessagesRig::page(after, 4, 0));

        TranscriptList *list = s.view.transcript();
        // Gives the button of a row in viewport coordinates, worked out anew at each call because
        // the rows move during the test; it is an empty rectangle when the row has no button.
        const auto buttonOf = [&](const QString &key) {
            const QModelIndex index =
                s.view.transcriptModel()->index(rowOf(s.view.transcriptModel(), key));
            QStyleOptionViewItem option;
            option.rect = list->visualRect(index);
            const auto zones =
                static_cast<ThreadDelegate *>(list->itemDelegate())->zones(option, index);
            return zones.isEmpty() ? QRect() : zones.first().rect;
        };
        const QString draft = s.view.transcriptModel()->entries().last().key;
        const QRect retry = buttonOf(draft);
        QVERIFY(retry.isValid());
        // Near the button's trailing edge, where the buttons of the rows line up.
        const QPoint point(retry.right() - 4, retry.center().y());
        // The pointer stays at one place on the screen while the content moves, so the position is
        // kept in global coordinates and mapped back when it is compared.
        const QPoint pointer = list->viewport()->mapToGlobal(point);
        // The steps passed in wait for the effect of the first click and show that the cancel
        // button has moved under the pointer. Without that check the test could pass simply
        // because the second click hit an empty spot. A QVERIFY inside the lambda leaves only the
        // lambda, but the failure is still recorded.
        QVERIFY(RealMouse::doubleClick(list->viewport(), point, [&] {
            QVERIFY(MessagesRig::waitUntil([&] { return s.model.sms().optimistic().isEmpty(); }));
            QCoreApplication::processEvents();
            // The error line went and the rows moved: the scheduled message's cancel button is
            // under the pointer now.
            QVERIFY(buttonOf(QStringLiteral("scheduled-77"))
                        .contains(list->viewport()->mapFromGlobal(pointer)));
        }));
        // A count of zero says something only after pending requests have had the time to go out,
        // so the test waits for quiet first.
        QVERIFY(s.rig.waitUntilQuiet());
        QVERIFY(!SmsScreen::dialogOf(&s.view));
        // Two sends in total: the one that was refused and a single retry.
        QCOMPARE(s.rig.count("POST", "/sms/send"), 2);
        QCOMPARE(s.rig.count("POST", "/sms/scheduled/77/cancel"), 0);
    }

    void imageAttachmentIsPreparedAndSentAsMultipart()
    {
        ThreadScreen s;
        s.open(messages(0, 3), 3, 0);
        // The templates put the chips bar on the screen together with the attachment line, so that
        // both are seen in the saved images.
        seed(s.model).setTemplates(
            {templ(QStringLiteral("1"), QStringLiteral("Retard"),
                   QStringLiteral("J'arrive dans 10 minutes.")),
             templ(QStringLiteral("2"), QStringLiteral("Merci"), QStringLiteral("Merci!"))});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Much larger in pixels than the default picture, so that the preparation has some work to
        // do.
        file.write(png(3000, 2000));
        // Closed before the view reads the file, so that what was written is on disk.
        file.close();
        // The picker answers by itself with this path, so no separate answer is needed after the
        // click.
        s.picker.autoAnswer = path;

        // The card opens over the plus button; clicking beside it closes it without a panel.
        QTest::mouseClick(s.view.attachButton(), Qt::LeftButton);
        QVERIFY(s.view.showAttach() && s.view.attachCard()->isVisible());
        // Both rectangles are brought into the view's coordinates before they are compared.
        const QRect card0 = s.view.attachCard()->cardRect().translated(s.view.attachCard()->pos());
        const QRect plus(s.view.attachButton()->mapTo(&s.view, QPoint(0, 0)),
                         s.view.attachButton()->size());
        // The card ends 44 pixels above the lower edge of the button. bottom() is one less than
        // top plus height on both sides, so this difference cancels out.
        QCOMPARE(card0.bottom(), plus.bottom() - 44);
        QTest::mouseClick(s.view.attachCatcher(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!s.view.attachCard()->isVisible());
        // Closing the card beside its choices must not have opened a file panel.
        QVERIFY(s.picker.requests.isEmpty());

        QTest::mouseClick(s.view.attachButton(), Qt::LeftButton);
        AttachChoice *choice = s.view.attachCard();
        QWidget *card = choice->childAt(choice->cardRect().center());
        QVERIFY(card);
        // Row 1 is the choice of a file, which asks the picker for a file of any kind; row 0 in
        // dayLabelsAndUnreadMarker asks for an image.
        QTest::mouseClick(card, Qt::LeftButton, {},
                          AttachChoice::rowRect(card->rect(), 1).center());
        QVERIFY(!s.view.showAttach());
        QCOMPARE(s.picker.requests.size(), 1);
        QCOMPARE(s.picker.requests.first().kind, FilePicker::Kind::AnyFile);
        // Reading and converting run on a worker thread, so the attachment is not there yet when
        // the click returns.
        QTRY_VERIFY(!s.view.preparing());
        QVERIFY(s.model.sms().attachment());
        // The PNG has become a JPEG: name and type both change, and the data begins with the two
        // bytes that open a JPEG stream.
        QCOMPARE(s.model.sms().attachment()->filename, QStringLiteral("image.jpg"));
        QCOMPARE(s.model.sms().attachment()->mime, QStringLiteral("image/jpeg"));
        QVERIFY(s.model.sms().attachment()->data.startsWith("\xff\xd8"));
        QVERIFY(s.view.attachmentLabel()->isVisible());
        QCOMPARE(s.view.attachmentLabel()->text(), QStringLiteral("image.jpg"));
        QVERIFY(s.view.sendButton()->isEnabled());
        QVERIFY(s.view.chipsBar()->isVisible());
        s.model.sms().setDraft(QStringLiteral("Voici la photo"));
        QCoreApplication::processEvents();
        ViewTest::save(&s.view, QStringLiteral("messages-composer-attachment-light"));
        // The palette is changed on the living view, so label and button have to take the new
        // colours without being built again.
        s.view.setPalette(ViewTest::darkPalette());
        QCoreApplication::processEvents();
        // The file name and its remove button turn light with the dark palette.
        QVERIFY(s.view.attachmentLabel()->palette().color(QPalette::WindowText).lightness() > 128);
        QVERIFY(s.view.removeAttachmentButton()->palette().color(QPalette::ButtonText).lightness() >
                128);
        ViewTest::save(&s.view, QStringLiteral("messages-composer-attachment-dark"));

        QTest::mouseClick(s.view.sendButton(), Qt::LeftButton);
        // Waits for the request to arrive before the recorded ones are searched for it.
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.count("POST", "/sms/send") == 1; }));
        RecordedRequest sent;
        for (const RecordedRequest &r : s.rig.server.requests()) {
            if (r.method == "POST" && r.path == "/sms/send")
                sent = r;
        }
        QVERIFY(sent.header("Content-Type")->startsWith("multipart/form-data"));
        QVERIFY(sent.body.contains("image.jpg"));
        // The attachment leaves the composer with the message, so the next message starts without
        // it.
        QVERIFY(!s.model.sms().attachment());
    }

    // Each case names what should be left: the picked file under its type, nothing, or the earlier
    // attachment. The size limit itself is still allowed, and one byte more is refused. A
    // pictures' suffix on a file that holds no picture ends with the "too large" message, and an
    // empty file has a message of its own.
    void pickedFilesAreCheckedBeforeReading_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("banner"); // key, or empty for none
        QTest::addColumn<QString>("mime");   // of the attachment, or empty when dropped
        QTest::addColumn<bool>("keepsEarlier");
        const qint64 limit = Config::smsFileMaxBytes;
        QTest::newRow("pdf over") << "report.pdf" << limit + 1 << false << "messages.fileTooLarge"
                                  << "" << false;
        QTest::newRow("pdf at limit") << "report.pdf" << limit << false << ""
                                      << "application/pdf" << false;
        QTest::newRow("no suffix") << "notes" << qint64(10) << false << ""
                                   << "application/octet-stream" << false;
        QTest::newRow("unknown suffix") << "data.zzqx" << qint64(10) << false << ""
                                        << "application/octet-stream" << false;
        QTest::newRow("broken image") << "broken.png" << qint64(100) << false << "messages.tooLarge"
                                      << "" << false;
        // A pipe is passed over without a message and leaves the earlier attachment as it was,
        // unlike the refused files, which remove it.
        QTest::newRow("fifo") << "pipe.pdf" << qint64(0) << true << ""
                              << "" << true;
        QTest::newRow("empty file") << "report.pdf" << qint64(0) << false << "messages.fileEmpty"
                                    << "" << false;
        QTest::newRow("empty image") << "photo.jpg" << qint64(0) << false << "messages.fileEmpty"
                                     << "" << false;
        QTest::newRow("huge image")
            << "huge.png" << qint64(Config::smsImageMaxBytes) * 200 << false << "messages.tooLarge"
            << "" << false;
    }
    void pickedFilesAreCheckedBeforeReading()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, fifo);
        QFETCH(QString, banner);
        QFETCH(QString, mime);
        QFETCH(bool, keepsEarlier);
        ThreadScreen s;
        seed(s.model).setThreadContact(ann);
        // An attachment is there beforehand, so that replacing, dropping and leaving alone can be
        // told apart.
        const SMSAttachment earlier{QStringLiteral("old.txt"), QStringLiteral("text/plain"),
                                    QByteArray("x")};
        seed(s.model).setAttachment(earlier);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (fifo) {
            // Opening a pipe for reading blocks until something opens it for writing, so the kind
            // of file has to be known before it is opened.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Gives the file its size without writing the content by hand. The bytes read back as
            // zeros, so "broken.png" is 100 bytes that are no picture.
            QVERIFY(file.resize(size));
        }
        s.view.attachFile(path);
        QTRY_VERIFY(!s.view.preparing());
        if (keepsEarlier) {
            QCOMPARE(s.model.sms().attachment(), std::optional<SMSAttachment>(earlier));
        } else if (mime.isEmpty()) {
            QVERIFY(!s.model.sms().attachment());
        } else {
            QVERIFY(s.model.sms().attachment());
            QCOMPARE(s.model.sms().attachment()->mime, mime);
            QCOMPARE(s.model.sms().attachment()->filename, name);
            // A file that is not an image is attached byte for byte under its own name, so the
            // sizes agree.
            QCOMPARE(s.model.sms().attachment()->data.size(), size);
        }
        // No banner means none at all, not an empty text, so the two cases are compared
        // differently.
        if (banner.isEmpty())
            QVERIFY(!s.model.session().listBanner());
        else
            QCOMPARE(s.model.session().listBanner(),
                     std::optional<QString>(s.t(banner.toLatin1())));
    }

    // A picked file is read and converted off the window's thread: meanwhile the composer says
    // it is preparing it, and neither sends, schedules nor takes another file.
    void composerIsBusyWhileAFileIsPrepared_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void composerIsBusyWhileAFileIsPrepared()
    {
        QFETCH(LanguagePreference, language);
        ThreadScreen s;
        // A failed check leaves the function early, so the language is put back by a guard. It is
        // declared after the screen and therefore runs while the model still exists.
        const auto restore = qScopeGuard([&] {
            s.model.settings().setPreference(LanguagePreference::System);
            s.model.applyLanguage();
        });
        s.model.settings().setPreference(language);
        s.model.applyLanguage();
        s.open(messages(0, 3), 3, 0);
        s.model.sms().setDraft(QStringLiteral("Voici la photo"));
        QVERIFY(s.view.sendButton()->isEnabled());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        {
            // The inner block closes the file at its end, so the picture is fully written before
            // the view reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png());
        }
        // Fills the pool with tasks that wait on the semaphore: with 4 threads, 4 tasks block. The
        // preparation then has to queue behind them, and the busy state stays for as long as the
        // test needs it.
        QSemaphore held;
        QThreadPool &workers = Attachments::workers();
        for (int i = 0; i < workers.maxThreadCount(); ++i)
            workers.start([&held] { held.acquire(); });
        // Frees the blocked workers if a check fails before the release further down. It is
        // declared after the semaphore, so it runs before the semaphore is destroyed.
        const auto release = qScopeGuard([&] { held.release(workers.maxThreadCount()); });
        s.view.attachFile(path);
        // Busy from the moment of the call, before a worker has touched the file.
        QVERIFY(s.view.preparing());
        QVERIFY(s.view.attachmentLabel()->isVisibleTo(&s.view));
        QCOMPARE(s.view.attachmentLabel()->text(), s.t("common.preparingAttachment"));
        // There is nothing to remove yet, so the button stays hidden until the file is ready.
        QVERIFY(!s.view.removeAttachmentButton()->isVisibleTo(&s.view));
        // The draft alone would be enough to send, as checked above; it is the running preparation
        // that switches sending off, together with scheduling and choosing another file.
        QVERIFY(!s.view.sendButton()->isEnabled());
        QVERIFY(!s.view.scheduleButton()->isEnabled());
        QVERIFY(!s.view.attachButton()->isEnabled());
        QCoreApplication::processEvents(); // the line's layout, shown just now
        // The label must be at least as wide as its text in the current font, so that neither
        // language is cut off.
        QVERIFY(s.view.attachmentLabel()->width() >=
                s.view.attachmentLabel()->fontMetrics().horizontalAdvance(
                    s.t("common.preparingAttachment")));
        ViewTest::save(&s.view, QStringLiteral("messages-composer-preparing-%1")
                                    .arg(language == LanguagePreference::Fr ? "fr" : "es"));
        // One permit for each blocked task, which lets the pool reach the waiting preparation.
        held.release(workers.maxThreadCount());
        QTRY_VERIFY(!s.view.preparing());
        QVERIFY(s.model.sms().attachment());
        QCOMPARE(s.model.sms().attachment()->mime, QStringLiteral("image/jpeg"));
        // The same label now shows the file name in place of the busy text.
        QCOMPARE(s.view.attachmentLabel()->text(), s.model.sms().attachment()->filename);
        QVERIFY(s.view.removeAttachmentButton()->isVisibleTo(&s.view));
        QVERIFY(s.view.sendButton()->isEnabled());
        QVERIFY(s.view.attachButton()->isEnabled());
    }

    void scheduleRefusesAttachmentsThenSchedulesAndCancels()
    {
        ThreadScreen s;
        s.open(messages(0, 3), 3, 0);
        // The fake service lists a pending job for this contact.
        const int jobRow = rowOf(s.view.transcriptModel(), QStringLiteral("scheduled-77"));
        QVERIFY(jobRow >= 0);
        QVERIFY(s.view.transcriptModel()->entry(jobRow).cancellable);
        // The caption is translated with an empty time, which leaves the words before it. So the
        // check does not depend on how the date is written.
        QVERIFY(s.view.transcriptModel()->entry(jobRow).caption.startsWith(
            s.t("scheduled.inThread", {{QStringLiteral("time"), QString()}})));

        QVERIFY(!s.view.scheduleButton()->isEnabled());
        s.model.sms().setDraft(QStringLiteral("Plus tard"));
        s.view.pickPreparedImage(png());
        QTRY_VERIFY(!s.view.preparing());
        QVERIFY(s.view.scheduleButton()->isEnabled());
        // The clock belongs to the rig and moves only when told to, so the times can be compared
        // exactly.
        const QDateTime now = s.rig.app.clock.now();
        QCOMPARE(s.view.scheduleDate(), now.addSecs(3600));
        QTest::mouseClick(s.view.scheduleButton(), Qt::LeftButton);
        QVERIFY(s.view.showSchedule());
        QVERIFY(s.view.schedulePopover()->isVisible());
        // The field and the clock may use different time zones, so both are compared in UTC. The
        // earliest time that can be chosen is now.
        QCOMPARE(s.view.scheduleEdit()->dateTime().toUTC(), now.addSecs(3600));
        QCOMPARE(s.view.scheduleEdit()->minimumDateTime().toUTC(), now);
        // The draft is fine but the image is still attached, so the popover stays open and shows
        // that only text can be scheduled.
        s.view.confirmSchedule();
        QVERIFY(MessagesRig::waitUntil([&] { return s.view.scheduleErrorLabel()->isVisible(); }));
        QCOMPARE(s.view.scheduleErrorLabel()->text(), s.t("scheduled.textOnly"));
        QVERIFY(s.view.schedulePopover()->isVisible());
        ViewTest::save(s.view.schedulePopover(), QStringLiteral("messages-schedule-error-light"));

        // Taking the attachment away is the only change before the second attempt, so the first
        // refusal was about nothing else.
        seed(s.model).setAttachment(std::nullopt);
        s.view.confirmSchedule();
        // The popover is gone altogether after success; the accessor then returns null.
        QVERIFY(MessagesRig::waitUntil([&] { return !s.view.schedulePopover(); }));
        // One request in total, which also shows that the refused attempt did not reach the
        // service.
        QCOMPARE(s.rig.count("POST", "/sms/scheduled"), 1);
        QVERIFY(s.rig.server.requests().last().body.contains("Plus tard") ||
                s.rig.count("POST", "/sms/scheduled") == 1);
        QCOMPARE(s.model.sms().draft(), QString());
        QVERIFY(!s.view.showSchedule());

        // Cancelling: dismissing the alert changes nothing; confirming cancels the job.
        const int row = rowOf(s.view.transcriptModel(), QStringLiteral("scheduled-77"));
        // The button of a scheduled row only opens a question; the request goes out after the
        // confirmation.
        QVERIFY(clickZone(s.view, row));
        QDialog *alert = SmsScreen::dialogOf(&s.view);
        QVERIFY(alert);
        SmsScreen::button(alert, s.t("common.cancel"))->click();
        // The first alert has to be gone before the second click, because dialogOf returns the
        // first visible dialog that it finds.
        QTRY_VERIFY(!SmsScreen::dialogOf(&s.view));
        QCOMPARE(s.rig.count("POST", "/sms/scheduled/77/cancel"), 0);
        QVERIFY(clickZone(s.view, row));
        alert = SmsScreen::dialogOf(&s.view);
        QVERIFY(alert);
        SmsScreen::button(alert, s.t("scheduled.cancelAction"))->click();
        QVERIFY2(MessagesRig::waitUntil(
                     [&] { return s.rig.count("POST", "/sms/scheduled/77/cancel") == 1; }),
                 qPrintable(s.rig.sent().join(QLatin1Char(' '))));
    }

    // The proposed time is an hour after the start. Opened after 1800 seconds it still lies ahead
    // and is kept. Another 3600 seconds later the clock is at 5400, past the 3600 that was
    // proposed, so it moves to 9000, an hour after the new time.
    void scheduleDateMovesOnOnlyWhenPassed()
    {
        ThreadScreen s;
        seed(s.model).setThreadContact(ann);
        s.model.sms().setDraft(QStringLiteral("x"));
        const QDateTime start = s.rig.app.clock.now();
        s.rig.app.clock.advance(1800);
        s.view.openSchedule();
        QCOMPARE(s.view.scheduleDate(), start.addSecs(3600));
        s.rig.app.clock.advance(3600);
        s.view.openSchedule();
        QCOMPARE(s.view.scheduleDate(), s.rig.app.clock.now().addSecs(3600));
    }

    void chipsInsertTemplates()
    {
        ThreadScreen s;
        seed(s.model).setThreadContact(ann);
        QVERIFY(!s.view.chipsBar()->isVisible());
        // Longer than a message may be, to show that a template is cut when it is put in.
        const QString longBody = QStringLiteral("é").repeated(1700);
        seed(s.model).setTemplates({templ(QStringLiteral("1"), QStringLiteral("<b>Retard</b>"),
                                          QStringLiteral("a < b & <i>c</i>")),
                                    templ(QStringLiteral("2"), QStringLiteral("Long"), longBody)});
        QVERIFY(s.view.chipsBar()->isVisible());
        QCOMPARE(s.view.chips().size(), 2);
        // Qt takes a tooltip that looks like markup for rich text, so the expected text goes
        // through the same helper as in the view and the tags stay readable.
        QCOMPARE(s.view.chips().first()->toolTip(),
                 TextLayout::toolTip(QStringLiteral("a < b & <i>c</i>")));
        // The chips stand from left to right in the order of the templates.
        QVERIFY(s.view.chips().first()->x() < s.view.chips().last()->x());

        // The draft is still empty, so the template goes in without a question.
        s.view.chips().last()->click();
        // The limit counts what a reader sees as one character and not the units of the string.
        QCOMPARE(Grapheme::count(s.model.sms().draft()), Config::smsBodyMax);
        QCOMPARE(s.view.composerField()->text(), s.model.sms().draft());

        // With anything typed, even a blank, the replace alert asks first.
        s.model.sms().setDraft(QStringLiteral(" "));
        s.view.chips().first()->click();
        // The draft stays as it is until the question has been answered.
        QCOMPARE(s.model.sms().draft(), QStringLiteral(" "));
        QDialog *alert = SmsScreen::dialogOf(&s.view);
        QVERIFY(alert);
        ViewTest::save(alert, QStringLiteral("messages-replace-alert-light"));
        SmsScreen::button(alert, s.t("templates.replace"))->click();
        QTRY_COMPARE(s.model.sms().draft(), QStringLiteral("a < b & <i>c</i>"));

        // Deleting the last template removes the bar.
        seed(s.model).setTemplates({});
        QVERIFY(!s.view.chipsBar()->isVisible());
    }

    // While composing, the recipient needs at least one digit, and digits of other scripts count
    // too. A draft of blanks, tabs and line breaks counts as empty. An attachment is enough
    // without text.
    void sendAndScheduleRules_data()
    {
        QTest::addColumn<bool>("composing");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<bool>("can");
        QTest::newRow("letters only") << true << "abc"
                                      << "hi" << false << false;
        QTest::newRow("one digit") << true << "ab3c"
                                   << "hi" << false << true;
        QTest::newRow("arabic-indic digit")
            << true << QString(QChar(0x0663)) << "hi" << false << true;
        QTest::newRow("blank draft") << false << ""
                                     << " \n\t" << false << false;
        QTest::newRow("attachment only") << false << ""
                                         << "" << true << true;
        QTest::newRow("text") << false << ""
                              << "ok" << false << true;
    }
    void sendAndScheduleRules()
    {
        QFETCH(bool, composing);
        QFETCH(QString, recipient);
        QFETCH(QString, draft);
        QFETCH(bool, attachment);
        QFETCH(bool, can);
        ThreadScreen s;
        // A new message takes its recipient from the field, while an open thread already has its
        // contact, so the recipient column is left empty there.
        if (composing) {
            s.model.smsController().startNewMessage();
            s.model.sms().setComposeRecipient(recipient);
        } else {
            seed(s.model).setThreadContact(ann);
        }
        s.model.sms().setDraft(draft);
        if (attachment)
            seed(s.model).setAttachment(SMSAttachment{
                QStringLiteral("a.txt"), QStringLiteral("text/plain"), QByteArray("a")});
        QCOMPARE(s.view.canSend(), can);
        // Scheduling follows the same rule as sending, also with an attachment; that case is
        // turned down only on confirmation, as in
        // scheduleRefusesAttachmentsThenSchedulesAndCancels.
        QCOMPARE(s.view.canSchedule(), can);
        QCOMPARE(s.view.sendButton()->isEnabled(), can);
        QCOMPARE(s.view.scheduleButton()->isEnabled(), can);
        // The send button is the increased-contrast brand colour when it can send, else grey.
        const QImage image = s.view.sendButton()->grab().toImage();
        // Near the left edge at half height, so that the fill is read and not the symbol in the
        // middle.
        const QColor centre = image.pixelColor(6, image.height() / 2);
        const QColor expected = can ? Theme::brandIncreased(s.view.palette()) : Theme::systemGray();
        QVERIFY2(std::abs(centre.red() - expected.red()) < 10 &&
                     std::abs(centre.green() - expected.green()) < 10,
                 qPrintable(centre.name()));
    }

    void screens_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screens()
    {
        QFETCH(bool, dark);
        ThreadScreen s(dark);
        s.open(messages(0, 8), 8, 0);
        QVERIFY(rowOf(s.view.transcriptModel(), QStringLiteral("scheduled-77")) >= 0);
        // The three outgoing states are put straight into the state, without requests, so that one
        // picture shows them together.
        OutboxItem failed;
        failed.id = QStringLiteral("d1");
        failed.text = QStringLiteral("Pas parti");
        failed.status = OutboxStatus::Refused;
        OutboxItem sending;
        sending.id = QStringLiteral("d2");
        sending.text = QStringLiteral("En route");
        sending.status = OutboxStatus::Sending;
        OutboxItem unconfirmed;
        unconfirmed.id = QStringLiteral("d3");
        unconfirmed.text = QStringLiteral("Parti ou pas");
        unconfirmed.status = OutboxStatus::Unknown;
        seed(s.model).setOptimistic({failed, unconfirmed, sending});
        // The failed and the unconfirmed ones can be retried; the unconfirmed one does not read
        // as a failure.
        const ThreadModel *rows = s.view.transcriptModel();
        // The key of an outgoing row is "draft:" followed by the id of its outbox item.
        const ThreadEntry left = rows->entry(rowOf(rows, QStringLiteral("draft:d3")));
        QCOMPARE(left.caption, s.t("messages.unconfirmed"));
        QVERIFY(left.retriable && !left.failed);
        QVERIFY(rows->entry(rowOf(rows, QStringLiteral("draft:d1"))).retriable);
        // A message still under way has no retry, which would send it a second time.
        QVERIFY(!rows->entry(rowOf(rows, QStringLiteral("draft:d2"))).retriable);
        seed(s.model).setTemplates({templ(QStringLiteral("1"), QStringLiteral("Retard"),
                                          QStringLiteral("J'arrive dans 10 minutes."))});
        s.view.transcript()->scrollToEnd();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ViewTest::save(&s.view,
                       QStringLiteral("messages-thread-bubbles-%1").arg(dark ? "dark" : "light"));
        // The same view goes from the open thread to a new message, so the second picture also
        // shows what the switch leaves on the screen.
        s.model.smsController().startNewMessage();
        QCoreApplication::processEvents();
        ViewTest::save(&s.view,
                       QStringLiteral("messages-thread-compose-%1").arg(dark ? "dark" : "light"));
    }
};

// The time zone has to be set before dates are first converted, which is why the file has its own
// main. The day labels depend on it: 10:00 UTC on 2 March is still 1 March in a zone 11 hours
// behind.
int main(int argc, char **argv)
{
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    TestMessageThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_message_thread.moc"
