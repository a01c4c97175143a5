// The chat section: thread list, transcript and composer, against the loopback fake service.

#include "chat/chat_thread_view.h"
#include "chat/chat_view.h"
#include "chat_fixtures.h"
#include "kit/attachments.h"
#include "kit/components.h"
#include "kit/composer_field.h"
#include "kit/image_prep.h"
#include "kit/reload_button.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/transcript_list.h"
#include "list_fit.h"
#include "screen_fit.h"
#include "unsent_rows.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThreadPool>
#include <QToolButton>
#include <QToolTip>

using namespace ChatFixtures;
using Kind = ChatTranscriptModel::Kind;

namespace {

// Flattens the model into its row kinds, top to bottom, so that a test can compare a whole layout
// in one QCOMPARE or ask whether a kind is present. An empty model gives an empty list; the
// pointer is read unchecked and must not be null.
QList<Kind> kindsOf(const ChatTranscriptModel *model)
{
    QList<Kind> kinds;
    for (int row = 0; row < model->rowCount(); ++row)
        kinds << model->item(row).kind;
    return kinds;
}

// The position of a key in the result is its row number, so indexOf() on it finds a message's row
// again after rows were put in above. A message's key is "m:" and its id, such as "m:60"; an
// absent key gives -1.
QStringList keysOf(const ChatTranscriptModel *model)
{
    QStringList keys;
    for (int row = 0; row < model->rowCount(); ++row)
        keys << model->item(row).key;
    return keys;
}

// A screen sized like the main window's detail area.
struct Screen {
    // Declared before the view on purpose: members are destroyed in reverse order, so the view,
    // which was built on this harness's model and on the picker, goes first.
    ServiceAppHarness h;
    // Stands in for the file dialog. A test puts the paths to be "chosen" in `answer` before it
    // calls chooseFiles() or choosePhotos(), and reads from `asked` which kinds of dialog were
    // requested.
    FakePicker picker;
    // Null until build() has run, so thread() must not be called before it.
    std::unique_ptr<ChatView> view;
    // The model is seeded here, before a view exists, so the view is built on a known profile.
    // Without a profile the model cannot tell which messages are the user's own. `timeout` goes to
    // the harness; the test of a late answer lowers it to 2.0 so that a held reply runs out soon.
    explicit Screen(bool withProfile = true, double timeout = 20.0) : h(timeout)
    {
        if (withProfile)
            seed(h.model).setProfile(profile());
        seed(h.model).setChatOn(true);
    }
    // Kept apart from the constructor so that a test can seed threads, messages and language first
    // and have the view start from them. The size is fixed because some tests compare against 900
    // by 640 afterwards. The view is left hidden; a test that needs painting, focus or clicks
    // shows it itself.
    ChatView &build()
    {
        view = std::make_unique<ChatView>(h.model, picker);
        view->resize(900, 640);
        return *view;
    }
    // Goes through the view at the moment of the call and dereferences it, hence build() first.
    ChatThreadView &thread() { return *view->threadView(); }
    // The program speaks `language` until the screen goes (the translators are the process's).
    void speak(LanguagePreference language)
    {
        // The preference is stored first, since applyLanguage() takes no argument and has to find
        // it in the settings. The tests here call this before build(), so the view's texts are
        // made in that language from the start.
        h.model.settings().setPreference(language);
        h.model.applyLanguage();
        // Tells the destructor that there is a language to put back; a screen that did not change
        // it leaves the settings alone.
        spoken = true;
    }
    // The body runs before the members are destroyed, so the model can still be used to put the
    // system language back. Without this, the next test in the same process would start in French
    // or Spanish.
    ~Screen()
    {
        if (spoken) {
            h.model.settings().setPreference(LanguagePreference::System);
            h.model.applyLanguage();
        }
    }
    bool spoken = false;
};

// A QVERIFY that fails here marks the test as failed but returns from this helper alone; the
// caller goes on. The file is closed, and its bytes written out, when `file` goes out of scope, so
// it can be picked as soon as the call returns.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Encodes a real picture in memory, because the photo path decodes what it is given and a few
// arbitrary bytes would be refused. The callers choose the size for what they check: 40 by 30 for
// a plain photo, 3000 by 10 for one that has to be scaled down.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The first outgoing row of a thread's transcript, or -1.
int outgoingRow(ChatThreadView &t)
{
    for (int row = 0; row < t.transcriptModel()->rowCount(); ++row) {
        if (t.transcriptModel()->item(row).kind == ChatTranscriptModel::Kind::Outgoing)
            return row;
    }
    // The -1 lets a test wait in both directions: for `>= 0` until the bubble has come, and for -1
    // until it has gone. The row is searched anew at each call, since it moves when messages
    // arrive or the thread changes.
    return -1;
}

// `point` is in the widget's own coordinates. For a list, pass its viewport(): visualRect()
// answers in viewport coordinates, and the viewport is the widget that takes an item view's mouse
// events.
void clickAt(QWidget *widget, QPoint point)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
}

} // namespace

// Each test makes its own Screen, seeds the model or scripts the fake service, builds the view,
// then acts on the widgets and reads back the model, the rows or the recorded requests. A slot
// ending in _data fills the table for the slot of the same name, which runs once per row and reads
// the columns with QFETCH. State changed through seed() is often checked at once, while whatever
// crosses the network or a worker thread is awaited with a QTRY macro.
class TestChatView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this once, ahead of the first test, so the font is set before a view measures
    // its texts.
    void initTestCase() { ViewTest::useTestFont(); }

    // A conversation with a huge name, in French and Spanish, one person's or a group's: the
    // header paints every text within its widget and the screen, the screen keeps its size, and
    // the whole name is in the title's tooltip.
    void hugeNameFitsTheHeader_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<QString>("kind");
        // Two languages by two kinds give four rows: fr-direct, fr-group, es-direct and es-group.
        for (const auto &[language, code] :
             {std::pair{LanguagePreference::Fr, "fr"}, std::pair{LanguagePreference::Es, "es"}}) {
            for (const char *kind : {"direct", "group"})
                QTest::addRow("%s-%s", code, kind) << language << QString::fromLatin1(kind);
        }
    }
    void hugeNameFitsTheHeader()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(QString, kind);
        Screen s;
        s.speak(language);
        const QString piece = QStringLiteral("Marie-Ève Tremblay-Lachance ");
        // The piece is 28 characters: 10000 / 28 is 357, and one more makes 358 pieces or 10024
        // characters, which left() cuts to exactly 10000. The cut falls after "Mari", so trimmed()
        // takes nothing off here; it matters if the piece is changed and the cut lands on a blank.
        const QString name = piece.repeated(10000 / piece.size() + 1).left(10000).trimmed();
        const ChatThread thread = chatThread(1, kind, name);
        seed(s.h.model).setChatThreads({thread});
        seed(s.h.model).setOpenChat(thread);
        ChatView &view = s.build();
        view.show();
        ViewTest::settle();
        // A shown window grows to the minimum its layout asks for, so a title that demanded its
        // full width would show up here as a window wider than 900.
        QCOMPARE(view.size(), QSize(900, 640));
        QVERIFY2(view.minimumSizeHint().width() <= 900,
                 qPrintable(QString::number(view.minimumSizeHint().width())));
        // The faults are computed again at each try, so a layout that needs another pass gets it;
        // the joined list is what a failure prints.
        QTRY_VERIFY2(ScreenFit::faults(&view).isEmpty(),
                     qPrintable(ScreenFit::faults(&view).join(u'\n')));
        const bool group = kind == QLatin1String("group");
        // A group's name is on a button and a direct thread's on a title widget. Both arms are
        // cast to QWidget because a conditional expression needs one common type.
        QWidget *title = group ? static_cast<QWidget *>(s.thread().headerButton())
                               : static_cast<QWidget *>(s.thread().headerTitle());
        QVERIFY(title->isVisible());
        // The tooltip is shared by the whole process, so one left by an earlier case is dismissed
        // first. The text comparison below then ties what is showing to this name.
        QToolTip::hideText();
        const QPoint centre = title->rect().center();
        // A real tooltip needs the mouse to rest for a while, so the event is made by hand, with
        // the same point in local and in global coordinates. sendEvent() delivers it before
        // returning, which is why the tooltip can be checked on the next line.
        QHelpEvent help(QEvent::ToolTip, centre, title->mapToGlobal(centre));
        QCoreApplication::sendEvent(title, &help);
        QVERIFY(QToolTip::isVisible());
        // The tooltip carries the name in the form TextLayout::toolTip() gives it, so that form is
        // expected and not the bare string.
        QCOMPARE(QToolTip::text(), TextLayout::toolTip(name));
        ViewTest::save(
            &view,
            QStringLiteral("chat-huge-name-%1-%2").arg(s.h.model.settings().language(), kind));
    }

    // ---- Thread list ----

    void listStates_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("threads");
        QTest::addColumn<QString>("shown"); // progress, list, empty
        // A plain literal is enough for the QString column: QTest's operator<< turns a const char
        // * into a QString.
        QTest::newRow("loading, nothing yet") << true << false << "progress";
        QTest::newRow("nothing") << false << false << "empty";
        // Threads already held win over the loading flag: the list stays up during a reload, and
        // the progress page is for a list that has nothing yet.
        QTest::newRow("threads while reloading") << true << true << "list";
        QTest::newRow("threads") << false << true << "list";
    }
    void listStates()
    {
        QFETCH(bool, loading);
        QFETCH(bool, threads);
        QFETCH(QString, shown);
        Screen s;
        seed(s.h.model).setListLoading(s.h.model.chat().chatThreadsStatus(), loading);
        if (threads) {
            // An open thread, so that nothing is opened by itself.
            seed(s.h.model).setChatThreads({chatThread(1, QStringLiteral("group"), u"Ventes"_qs)});
            // Read back from the model, so the threads must have been set just before; first() on
            // an empty list is not allowed.
            seed(s.h.model).setOpenChat(s.h.model.chat().chatThreads().first());
        }
        ChatView &view = s.build();
        view.show();
        // The view has no accessor for the stack, so it is reached as the parent of one of its
        // pages: QStackedWidget makes itself the parent of the widgets added to it. If the list
        // were wrapped in another container, the cast would give null and the check below would
        // stop the test.
        auto *stack = view.threadList()->parentWidget();
        auto *columnStack = qobject_cast<QStackedWidget *>(stack);
        QVERIFY(columnStack);
        QWidget *expected = shown == QLatin1String("progress") ? view.progress()
                            : shown == QLatin1String("list")
                                ? static_cast<QWidget *>(view.threadList())
                                : view.columnEmptyState();
        QCOMPARE(columnStack->currentWidget(), expected);
        // The button follows the loading flag alone, whether or not there are threads to show.
        QCOMPARE(view.reloadButton()->isEnabled(), !loading);
        // With no thread there is nothing to open, so the right-hand side has an empty state of
        // its own, apart from the one in the column.
        if (!threads)
            QVERIFY(view.detailEmptyState()->isVisible());
        // The suffix keeps two cases from writing the same picture: threads while reloading give
        // chat-list-list-loading, and threads at rest give chat-list-list.
        ViewTest::save(&view, QStringLiteral("chat-list-") + shown +
                                  (loading ? u"-loading"_qs : QString()));
    }

    void rowsRetentionAndBanner()
    {
        Screen s;
        // The four threads cover the ways a title is found: its own title, the peer's name when
        // there is no title, the section's name when there is neither, and a title that is present
        // but empty. The last argument, 2 here and left out for the others, is what makes this row
        // unread.
        ChatThread titled = chatThread(1, QStringLiteral("group"), u"Ventes"_qs, 2);
        titled.lastMessage = u"On se voit à 3 h"_qs;
        titled.lastMessageAt = u"2026-03-01T09:00:00Z"_qs;
        ChatThread direct = chatThread(2, QStringLiteral("direct"));
        direct.peer = peer(7, true, u"Marc Roy"_qs);
        // The tags must come back as characters: the preview is neither stripped nor escaped on
        // its way through the model.
        direct.lastMessage = u"<b>pas du gras</b>"_qs;
        ChatThread bare = chatThread(3, QStringLiteral("direct"));
        ChatThread emptyTitle = chatThread(4, QStringLiteral("group"), QString());
        seed(s.h.model).setChatThreads({titled, direct, bare, emptyTitle});
        // The open thread is the second in the list, so that the selection cannot be right merely
        // because the first row is picked by default.
        seed(s.h.model).setOpenChat(direct);
        // 30 is for messages and 7 for files, in that order, as the text expected below shows.
        seed(s.h.model).setChatRetention(ChatRetention{30, 7});
        seed(s.h.model).setListBanner(u"Réseau indisponible"_qs);
        ChatView &view = s.build();
        view.show();
        QAbstractItemModel *rows = view.threadList()->model();
        auto title = [&](int row) {
            return rows->index(row, 0).data(ChatThreadListModel::TitleRole).toString();
        };
        QCOMPARE(title(0), u"Ventes"_qs);
        QCOMPARE(title(1), u"Marc Roy"_qs);
        QCOMPARE(title(2), text(s.h, "tabs.chat"));
        QCOMPARE(title(3), QString()); // a present but empty title stays
        QVERIFY(rows->index(0, 0).data(ChatThreadListModel::UnreadRole).toBool());
        QVERIFY(!rows->index(1, 0).data(ChatThreadListModel::UnreadRole).toBool());
        QVERIFY(rows->index(1, 0).data(ChatThreadListModel::SelectedRole).toBool());
        QVERIFY(!rows->index(0, 0).data(ChatThreadListModel::SelectedRole).toBool());
        QCOMPARE(rows->index(1, 0).data(ChatThreadListModel::PreviewRole).toString(),
                 u"<b>pas du gras</b>"_qs);
        QVERIFY(view.retentionLabel()->isVisible());
        // A QLabel left on its default format guesses whether a text is rich, so the plain format
        // is pinned down here.
        QCOMPARE(view.retentionLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(view.retentionLabel()->text(),
                 text(s.h, "chat.retention", {{u"messages"_qs, u"30"_qs}, {u"files"_qs, u"7"_qs}}));
        QVERIFY(view.banner()->isVisible());
        QCOMPARE(view.banner()->text(), u"Réseau indisponible"_qs);
        QCOMPARE(view.windowTitle(), text(s.h, "tabs.chat"));
        // The selected row is painted in the selection blue.
        const QImage image = view.grab().toImage();
        // visualRect() is in viewport coordinates while the picture is of the whole view, hence
        // the mapTo() below. The sampled point lies 14 pixels in and 4 down from the row's corner,
        // close to its top edge. Picture pixels and widget coordinates agree at a device pixel
        // ratio of 1.
        const QRect selected = view.threadList()->visualRect(rows->index(1, 0));
        const QPoint inside =
            view.threadList()->viewport()->mapTo(&view, selected.topLeft() + QPoint(14, 4));
        // Compared as rgb() values, because QColor's own equality also looks at the colour model
        // and at 16-bit components, which can differ for the same visible colour.
        QCOMPARE(image.pixelColor(inside).rgb(), Theme::unreadBlue().rgb());
        ViewTest::save(&view, u"chat-list-rows"_qs);
        // Without retention the notice goes.
        seed(s.h.model).setChatRetention(std::nullopt);
        // Checked with no wait after the seed, so the label has to react within the setter's call.
        QVERIFY(!view.retentionLabel()->isVisible());
    }

    void opensFirstThreadWhenNoneIsOpen()
    {
        Screen s;
        // No open thread is seeded, unlike in most tests here, because the view's own choice is
        // what is under test.
        seed(s.h.model).setChatThreads({chatThread(5, QStringLiteral("group"), u"A"_qs),
                                        chatThread(6, QStringLiteral("group"), u"B"_qs)});
        ChatView &view = s.build();
        // Building the view opens nothing. Showing it does, and at once: the check after show()
        // does not wait.
        QVERIFY(!s.h.model.chat().openChat());
        view.show();
        QVERIFY(s.h.model.chat().openChat());
        QCOMPARE(s.h.model.chat().openChat()->id, 5);
        // Opening a thread also loads its messages; that request passes through the event loop, so
        // it is awaited.
        QTRY_VERIFY(!requestsTo(s.h, "GET", "/chat/threads/5/messages").isEmpty());
        // With a thread open, a new list changes nothing; leaving it opens the new first one.
        seed(s.h.model).setChatThreads({chatThread(7, QStringLiteral("group"), u"C"_qs),
                                        chatThread(5, QStringLiteral("group"), u"A"_qs)});
        // Thread 7 now heads the list, yet 5 stays open: a list that arrives must not take the
        // user away from what is being read.
        QCOMPARE(s.h.model.chat().openChat()->id, 5);
        // The list held at this point already starts with 7, and so does the one set next, so 7 is
        // the right answer whichever of the two changes makes the view choose.
        seed(s.h.model).setOpenChat(std::nullopt);
        seed(s.h.model).setChatThreads({chatThread(7, QStringLiteral("group"), u"C"_qs)});
        QCOMPARE(s.h.model.chat().openChat()->id, 7);
    }

    // More threads than the column shows, with long titles and an error: the list scrolls only
    // up and down, each row keeps its time whole, the banner shows all of its lines.
    void threadListFitsItsColumn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void threadListFitsItsColumn()
    {
        QFETCH(bool, dark);
        Screen s;
        QList<ChatThread> threads;
        // The index spreads the cases over the rows: odd rows get the short title and even ones
        // the long one, and i % 3 gives unread counts of 1, 2, 0 in turn.
        for (int i = 1; i <= 20; ++i) {
            ChatThread t = chatThread(i, QStringLiteral("group"),
                                      i % 2 ? u"Soutien technique"_qs
                                            : u"Comité de coordination des opérations"_qs,
                                      i % 3);
            t.lastMessage = u"Rappel : la réunion de l’équipe est déplacée à jeudi matin."_qs;
            // The index is padded to two digits to make a day: 3 gives 2026-02-03. With twenty
            // threads the days stay within February.
            t.lastMessageAt = u"2026-02-%1T09:00:00Z"_qs.arg(i, 2, 10, QLatin1Char('0'));
            threads << t;
        }
        seed(s.h.model).setChatThreads(threads);
        seed(s.h.model).setOpenChat(threads.first());
        const QString error = u"Le service de discussion ne répond pas. Vérifiez votre "
                              u"connexion puis réessayez."_qs;
        seed(s.h.model).setListBanner(error);
        ChatView &view = s.build();
        view.setPalette(ViewTest::palette(dark));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The height wanted depends on the width the layout has given the banner, so both sides
        // are read again at each try until the layout has settled.
        QTRY_COMPARE(view.banner()->height(),
                     Banner::heightForWidth(view.banner()->width(), error));
        QListView *list = view.threadList();
        // Without a scroll bar the twenty rows would all fit, and the check on how the list
        // scrolls would prove nothing.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        // The fault comes as text, empty when the list fits, so that a failure prints what is
        // wrong.
        QTRY_COMPARE(ListFit::fault(list), QString());
        // Five rows are enough to meet both title lengths and the three unread counts. A time that
        // was elided would not be found among the strings the row paints.
        for (int row = 0; row < 5; ++row) {
            const QString time =
                list->model()->index(row, 0).data(ChatThreadListModel::TimeRole).toString();
            QVERIFY(ListFit::rowStrings(list, row).contains(time));
        }
        ViewTest::save(&view, QStringLiteral("chat-list-many-%1").arg(dark ? "dark" : "light"));
    }

    // A thread that arrives while the user has scrolled down the list puts its row in without
    // rebuilding the list: the rows keep their identity and the ones on screen stay there.
    void arrivingThreadKeepsTheReadingPosition()
    {
        Screen s;
        QList<ChatThread> threads;
        for (int i = 1; i <= 30; ++i)
            threads << chatThread(i, QStringLiteral("direct"), u"Soutien %1"_qs.arg(i), 0);
        seed(s.h.model).setChatThreads(threads);
        seed(s.h.model).setOpenChat(threads.first());
        ChatView &view = s.build();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QListView *list = view.threadList();
        QScrollBar *bar = list->verticalScrollBar();
        // The rows are laid out after the window is shown; until then the range is 0 and half of
        // it would scroll nowhere.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        // Takes the row under a point 4 pixels below the top edge, which is the first one in
        // sight. A row above 0 confirms that the list really was scrolled.
        const QModelIndex top = list->indexAt(QPoint(list->viewport()->width() / 2, 4));
        QVERIFY(top.isValid() && top.row() > 0);
        // A persistent index follows its row when rows are inserted and turns invalid when the
        // model is reset. That is how the test tells an insertion from a rebuilt list.
        const QPersistentModelIndex kept(top);
        const int value = bar->value();

        // Put at the front, so that every row the user is looking at shifts by one, the hardest
        // case for keeping the position.
        threads.prepend(chatThread(99, QStringLiteral("group"), u"Nouveau groupe"_qs, 1));
        seed(s.h.model).setChatThreads(threads);
        QCoreApplication::processEvents();
        QCOMPARE(list->model()->rowCount(), 31);
        QVERIFY(kept.isValid());
        // `top` is a plain index and still holds the old row number: if it was 8, the kept row
        // must now be 9.
        QCOMPARE(kept.row(), top.row() + 1);
        // The scroll value does not change, so the rows slide down by the one put in above. The
        // next check makes sure that the row being read is still in sight after that.
        QCOMPARE(bar->value(), value);
        QVERIFY(list->visualRect(kept).intersects(list->viewport()->rect()));
        ViewTest::save(&view, QStringLiteral("chat-list-arrival-light"));
    }

    // Leaving the open group opens the first thread left, as arriving in the section does.
    void leavingAGroupOpensTheFirstThreadLeft()
    {
        Screen s;
        seed(s.h.model).setChatThreads({chatThread(5, QStringLiteral("group"), u"A"_qs),
                                        chatThread(6, QStringLiteral("group"), u"B"_qs)});
        seed(s.h.model).setOpenChat(s.h.model.chat().chatThreads().first());
        ChatView &view = s.build();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(s.h.run(s.h.model.chatController().leaveChat()), std::nullopt);
        // Waited for, since the next thread is opened on from the leaving itself. Thread 5 is no
        // longer in the list, so 6 is the first one left and row 0, checked below, is its row.
        QTRY_VERIFY(s.h.model.chat().openChat());
        QCOMPARE(s.h.model.chat().openChat()->id, 6);
        QVERIFY(view.threadView()->isVisible());
        QVERIFY(!view.detailEmptyState()->isVisible());
        QVERIFY(view.threadList()
                    ->model()
                    ->index(0, 0)
                    .data(ChatThreadListModel::SelectedRole)
                    .toBool());
    }

    void rowPressOpensThatThread()
    {
        Screen s;
        seed(s.h.model).setChatThreads({chatThread(5, QStringLiteral("group"), u"A"_qs),
                                        chatThread(6, QStringLiteral("group"), u"B"_qs)});
        seed(s.h.model).setOpenChat(s.h.model.chat().chatThreads().first());
        ChatView &view = s.build();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QListView *list = view.threadList();
        const QRect second = list->visualRect(list->model()->index(1, 0));
        clickAt(list->viewport(), second.center());
        // No wait after the click: the model changes its open thread during the press, and the
        // messages follow later.
        QCOMPARE(s.h.model.chat().openChat()->id, 6);
        QVERIFY(list->model()->index(1, 0).data(ChatThreadListModel::SelectedRole).toBool());
        QVERIFY(!list->model()->index(0, 0).data(ChatThreadListModel::SelectedRole).toBool());
        // The name is read from the button because the thread is a group; a direct thread would
        // have it in headerTitle().
        QCOMPARE(view.threadView()->headerButton()->text(), u"B"_qs);
    }

    // Two threads opened in quick succession: the first one's late reply never shows under the
    // second.
    void quickSuccessionShowsTheLastOpened()
    {
        Screen s;
        // The two messages have different ids, 50 and 60, so the keys m:50 and m:60 tell from
        // which reply a row was made.
        s.h.server.on(
            "GET", "/chat/threads/5/messages",
            messagesReply({message(50, 9, u"2026-03-01T10:00:00Z"_qs, u"from A"_qs)}, 1, 0));
        // Just the first thread's answer is kept back, which turns the order of the replies
        // around: the second thread's comes first.
        s.h.server.hold("GET", "/chat/threads/5/messages");
        s.h.server.on(
            "GET", "/chat/threads/6/messages",
            messagesReply({message(60, 9, u"2026-03-01T10:00:00Z"_qs, u"from B"_qs)}, 1, 0));
        seed(s.h.model).setChatThreads({chatThread(5, QStringLiteral("group"), u"A"_qs),
                                        chatThread(6, QStringLiteral("group"), u"B"_qs)});
        // A third thread is open from the start. Otherwise showing the view would open thread 5 by
        // itself, and the two openings would not both come from the clicks.
        seed(s.h.model).setOpenChat(chatThread(9, QStringLiteral("group"), u"Z"_qs));
        ChatView &view = s.build();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QListView *list = view.threadList();
        clickAt(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
        clickAt(list->viewport(), list->visualRect(list->model()->index(1, 0)).center());
        // Makes sure that the first request did reach the service. If it had not, there would be
        // no late reply and the test would pass for nothing.
        QTRY_COMPARE(s.h.server.heldCount(), 1);
        QTRY_VERIFY(keysOf(view.threadView()->transcriptModel()).contains(u"m:60"_qs));
        // The first thread's reply arrives last, and the client is done with it.
        s.h.server.release();
        // The absence of m:50 means something just after the late reply has been dealt with;
        // checked earlier, it would hold merely because nothing had arrived yet.
        QVERIFY(s.h.waitUntilQuiet());
        QCoreApplication::processEvents();
        QVERIFY(!keysOf(view.threadView()->transcriptModel()).contains(u"m:50"_qs));
        QCOMPARE(s.h.model.chat().openChat()->id, 6);
        QCOMPARE(view.threadView()->headerButton()->text(), u"B"_qs);
    }

    // ---- Transcript ----

    void transcriptRows()
    {
        Screen s;
        ChatThread group = chatThread(8, QStringLiteral("group"), u"Équipe"_qs);
        seed(s.h.model).setChatThreads({group});
        seed(s.h.model).setOpenChat(group);
        ChatMessage files = message(103, 9, u"2026-03-01T10:05:00Z"_qs, QString());
        // The first file has an address and is available; the second has neither, so its line in
        // the bubble is the "gone" text in place of photo.jpg.
        files.mediaFiles = {
            ChatMedia{u"https://m/1"_qs, u"application/pdf"_qs, u"devis.pdf"_qs, 10, true},
            ChatMedia{std::nullopt, u"image/jpeg"_qs, u"photo.jpg"_qs, 10, false}};
        seed(s.h.model).setChatMessages({
            message(101, 9, u"2026-03-01T09:00:00Z"_qs, u"Bonjour <b>tous</b>"_qs),
            message(102, me, u"2026-03-01T09:01:00Z"_qs, u"Salut Ann"_qs),
            files,
            systemMessage(104, u"member_added"_qs, u"2026-03-02T08:00:00Z"_qs),
            message(105, 9, u"2026-03-02T08:10:00Z"_qs, u"Le lendemain"_qs),
            message(106, 9, u"not a date"_qs, u"Sans date"_qs),
        });
        // The divider goes right above the message with this id.
        seed(s.h.model).setChatUnreadAnchor(105);
        // Offset 0 means that nothing older is left, so no load-earlier row comes first and the
        // row numbers below start at the day label.
        seed(s.h.model).setChatOffset(0);
        ChatView &view = s.build();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const ChatTranscriptModel *rows = view.threadView()->transcriptModel();
        // Six messages make nine rows: 0 the first day's label, 1 to 3 messages 101 to 103, 4 the
        // system line, 5 the divider, 6 message 105, 7 a label for the date that cannot be read, 8
        // message 106. The checks below use these numbers.
        QCOMPARE(kindsOf(rows), (QList<Kind>{Kind::DayLabel, Kind::Message, Kind::Message,
                                             Kind::Message, Kind::System, Kind::Divider,
                                             Kind::Message, Kind::DayLabel, Kind::Message}));
        // The day label starting the next day is not on the system line, and the message after it
        // shares its day.
        QCOMPARE(rows->item(4).text,
                 s.h.model.chatController().systemLine(s.h.model.chat().chatMessages().at(3)));
        // A date that cannot be parsed is shown as it came and starts a day of its own; the
        // message is not dropped.
        QCOMPARE(rows->item(7).text, u"not a date"_qs);
        QCOMPARE(rows->item(5).text, text(s.h, "messages.newMarker"));
        // Sender names: others' messages in a group only.
        QVERIFY(rows->item(1).showSender);
        QVERIFY(!rows->item(2).showSender);
        QVERIFY(rows->item(2).mine);
        // Files: the name, or "no longer available".
        QCOMPARE(rows->item(3).text, u"devis.pdf\n"_qs + text(s.h, "chat.fileGone"));
        // Mine at the trailing side, others at the leading side.
        TranscriptList *list = view.threadView()->transcript();
        // Both rows span the list, so the side is told by the bubble's rectangle within the row:
        // within 20 pixels of the right edge for mine, of the left edge for theirs.
        const QRect mineRow = list->visualRect(rows->index(2));
        const QRect theirsRow = list->visualRect(rows->index(1));
        QVERIFY(ChatTranscriptDelegate::bubbleRect(mineRow, rows->item(2)).right() >
                list->viewport()->width() - 20);
        QVERIFY(ChatTranscriptDelegate::bubbleRect(theirsRow, rows->item(1)).left() < 20);
        QVERIFY(view.threadView()->headerButton()->isVisible());
        QVERIFY(!view.threadView()->headerTitle()->isVisible());
        ViewTest::save(&view, u"chat-transcript-files-system"_qs);

        // One click in the transcript hides the divider and marks the thread read, once.
        clickAt(list->viewport(), QPoint(40, 40));
        // The divider goes within the click itself; the request that marks the thread read is sent
        // through the event loop and is awaited below.
        QVERIFY(!s.h.model.chat().chatUnreadAnchor());
        QVERIFY(!kindsOf(rows).contains(Kind::Divider));
        QTRY_COMPARE(requestsTo(s.h, "POST", "/chat/threads/8/read").size(), 1);
        clickAt(list->viewport(), QPoint(40, 40));
        // A second request would need a moment to arrive, so the count is taken again after a
        // short wait.
        QTest::qWait(50);
        QCOMPARE(requestsTo(s.h, "POST", "/chat/threads/8/read").size(), 1);

        // In a direct thread no sender names.
        ChatThread direct = chatThread(9, QStringLiteral("direct"));
        direct.peer = peer(9, true, u"Ann Roy"_qs);
        // The event loop does not run between this and the checks, so the sender names and the
        // header have to follow the open thread within the call.
        seed(s.h.model).setOpenChat(direct);
        QVERIFY(!view.threadView()->transcriptModel()->item(1).showSender);
        QCOMPARE(view.threadView()->headerTitle()->text(), u"Ann Roy"_qs);
        QVERIFY(!view.threadView()->headerButton()->isVisible());
    }

    void withoutProfileEveryMessageIsTheirs()
    {
        // There is no profile to compare the sender with, so even the message sent by `me` has to
        // count as someone else's.
        Screen s(false);
        seed(s.h.model).setOpenChat(chatThread(8, QStringLiteral("direct")));
        seed(s.h.model).setChatMessages({message(1, me), message(2, 9)});
        ChatView &view = s.build();
        // The view is not shown: the rows are there from its construction. Row 0 is the day label,
        // so the two messages are rows 1 and 2.
        const ChatTranscriptModel *rows = view.threadView()->transcriptModel();
        QVERIFY(!rows->item(1).mine);
        QVERIFY(!rows->item(2).mine);
        // The header of a thread with neither title nor peer.
        QCOMPARE(view.threadView()->headerTitle()->text(), text(s.h, "tabs.chat"));
    }

    // A page of older messages goes in above the rows on screen, which stay where they are.
    void olderPageKeepsPosition()
    {
        Screen s;
        ChatThread group = chatThread(8, QStringLiteral("group"), u"Équipe"_qs);
        seed(s.h.model).setOpenChat(group);
        QList<ChatMessage> newest;
        // Fifty messages, 60 to 109, whose minutes run from i % 60, so 00 to 49: the order of the
        // times matches that of the ids. Odd ids are the other person's and even ones mine.
        for (int i = 60; i < 110; ++i)
            newest << message(i, i % 2 ? 9 : me,
                              u"2026-03-01T10:%1:00Z"_qs.arg(i % 60, 2, 10, QLatin1Char('0')));
        seed(s.h.model).setChatMessages(newest);
        // Fifty older messages are said to come before these, which is what puts the load-earlier
        // row at the top.
        seed(s.h.model).setChatOffset(50);
        QList<ChatMessage> older;
        // Ids 10 to 59, at minutes 10 to 59 of the day before, so the page sorts wholly above the
        // rows shown and brings its own day label.
        for (int i = 10; i < 60; ++i)
            older << message(i, 9, u"2026-02-28T10:%1:00Z"_qs.arg(i % 60, 2, 10, QLatin1Char('0')));
        s.h.server.on("GET", "/chat/threads/8/messages", messagesReply(older, 100, 0));
        ChatView &view = s.build();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TranscriptList *list = view.threadView()->transcript();
        const ChatTranscriptModel *rows = view.threadView()->transcriptModel();
        // The view goes to the end when it opens. Scrolling up before it has done so would be
        // undone.
        QTRY_VERIFY(list->isAtEnd());
        QCOMPARE(rows->item(0).kind, Kind::LoadEarlier);
        // The button says all of its text.
        QVERIFY(ListFit::rowStrings(list, 0).contains(text(s.h, "messages.loadEarlier")));
        // Scroll to the top and press the load-earlier button.
        list->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        const QModelIndex firstMessage = rows->index(2); // earlier, day label, message 60
        QCOMPARE(rows->item(2).key, u"m:60"_qs);
        // Taken relative to the viewport, so the same value after the insertion means that the
        // message has not moved on the screen.
        const int topBefore = list->visualRect(firstMessage).top();
        const QRect button = list->visualRect(rows->index(0));
        clickAt(list->viewport(), button.center());
        QTRY_COMPARE(s.h.model.chat().chatMessages().size(), 100);
        QTRY_COMPARE(rows->item(0).kind, Kind::DayLabel); // offset 0: no more button
        // The row is looked up by key, since its number changed. One day label, fifty older
        // messages and the second day label come before it, so it should be row 52, well past the
        // 40 asked for.
        int row = keysOf(rows).indexOf(u"m:60"_qs);
        QVERIFY(row > 40);
        QCoreApplication::processEvents();
        // The message that was on screen has not moved (within a row's rounding).
        QVERIFY(std::abs(list->visualRect(rows->index(row)).top() - topBefore) <= 40);
        const QList<RecordedRequest> pages = requestsTo(s.h, "GET", "/chat/threads/8/messages");
        // A single request in total, the one from the button: the page before offset 50 starts at
        // 0.
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().queryItem(u"offset"_qs), std::optional<QString>(u"0"_qs));
        // A new message at the end brings the view back to the end.
        QList<ChatMessage> more = s.h.model.chat().chatMessages();
        // The view is still up among the older rows at this point, so ending at the bottom is the
        // work of the new message.
        more << message(200, 9, u"2026-03-01T11:00:00Z"_qs, u"Nouveau"_qs);
        seed(s.h.model).setChatMessages(more);
        QTRY_VERIFY(list->isAtEnd());
    }

    // ---- Composer ----

    void sendButtonFollowsTheDraft_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false << false;
        // The rule is about visible text: blanks, a line break and a tab together count as an
        // empty draft.
        QTest::newRow("blanks and line breaks") << "  \n \t" << false << false;
        QTest::newRow("text") << "Salut" << false << true;
        QTest::newRow("a file alone") << "" << true << true;
    }
    void sendButtonFollowsTheDraft()
    {
        QFETCH(QString, draft);
        QFETCH(bool, withFile);
        QFETCH(bool, enabled);
        Screen s;
        seed(s.h.model).setOpenChat(chatThread(8));
        QTemporaryDir dir;
        writeFile(dir.filePath(u"plan.pdf"_qs), "%PDF-1.4");
        ChatView &view = s.build();
        ChatThreadView &t = s.thread();
        t.setDraft(draft);
        if (withFile) {
            // The answer must be set before chooseFiles(), which takes the paths from the picker.
            // The files are read on worker threads, so the test waits until nothing is being
            // prepared.
            s.picker.answer = {dir.filePath(u"plan.pdf"_qs)};
            t.chooseFiles();
            QTRY_VERIFY(!t.preparing());
        }
        QCOMPARE(t.sendButton()->isEnabled(), enabled);
        // The fill follows the same rule as the enabled state, so the button cannot look ready
        // while it refuses a press.
        QCOMPARE(t.sendButton()->fill(),
                 enabled ? Theme::brandIncreased(t.palette()) : Theme::systemGray());
        view.show();
        // The key goes to the editor, and Return there must keep to the same rule as the button.
        t.composer()->editor()->setFocus();
        QTest::keyClick(t.composer()->editor(), Qt::Key_Return);
        if (enabled) {
            QTRY_COMPARE(requestsTo(s.h, "POST", "/chat/threads/8/messages").size(), 1);
            // The send is seen through to its end, so that the screen is not destroyed with a
            // request still on its way.
            QTRY_VERIFY(!t.sending());
        } else {
            // Time for a request sent in error to arrive before its absence is checked.
            QTest::qWait(50);
            QVERIFY(requestsTo(s.h, "POST", "/chat/threads/8/messages").isEmpty());
        }
    }

    // The files of a message are refused in order: count, then size, then extension.
    void filesRefusedInOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("key");
        // x.exe comes first and ten PDF files are added below, 11 in all. Its extension alone
        // would be refused as well, so getting the count's message shows that the count is checked
        // first.
        QTest::newRow("eleven files, one not allowed")
            << QStringList{u"x.exe"_qs} << "chat.tooManyFiles";
        QTest::newRow("not allowed") << QStringList{u"x.exe"_qs} << "chat.fileNotAllowed";
        QTest::newRow("no extension") << QStringList{u"README"_qs} << "chat.fileNotAllowed";
    }
    void filesRefusedInOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, key);
        Screen s;
        seed(s.h.model).setOpenChat(chatThread(8));
        QTemporaryDir dir;
        QStringList paths;
        for (const QString &name : names) {
            writeFile(dir.filePath(name), "bytes");
            paths << dir.filePath(name);
        }
        if (key == QLatin1String("chat.tooManyFiles")) {
            for (int i = 0; i < 10; ++i) {
                writeFile(dir.filePath(u"f%1.pdf"_qs.arg(i)), "%PDF");
                paths << dir.filePath(u"f%1.pdf"_qs.arg(i));
            }
        }
        s.build();
        ChatThreadView &t = s.thread();
        s.picker.answer = paths;
        t.chooseFiles();
        QTRY_VERIFY(!t.preparing());
        // Nothing is refused when these files are picked: they are attached whatever their number
        // or extension, and send() is what turns them down.
        QCOMPARE(t.files().size(), paths.size());
        t.setDraft(u"voir pièces"_qs);
        t.send();
        QTRY_VERIFY(!t.sending());
        QCOMPARE(t.error(), std::optional<QString>(s.h.model.localizer().text(key)));
        // The view is not shown in this test, so isVisible() would be false. isVisibleTo() asks
        // whether the banner would show if the thread view did.
        QVERIFY(t.banner()->isVisibleTo(&t));
        // A refusal takes nothing from the composer: the text and the files stay for the user to
        // correct, and no request has left.
        QCOMPARE(t.draft(), u"voir pièces"_qs);
        QCOMPARE(t.files().size(), paths.size());
        QVERIFY(requestsTo(s.h, "POST", "/chat/threads/8/messages").isEmpty());
        ViewTest::save(&t, u"chat-composer-refused"_qs);
    }

    // Picked files are read and converted off the window's thread: meanwhile the composer says
    // it is preparing them, and neither sends nor takes more files.
    void composerIsBusyWhileFilesArePrepared_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<bool>("photos");
        QTest::newRow("fr-document") << LanguagePreference::Fr << false;
        QTest::newRow("es-photo") << LanguagePreference::Es << true;
    }
    void composerIsBusyWhileFilesArePrepared()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(bool, photos);
        Screen s;
        s.speak(language);
        seed(s.h.model).setOpenChat(chatThread(8));
        QTemporaryDir dir;
        const QString path = dir.filePath(photos ? u"photo.png"_qs : u"devis.pdf"_qs);
        // The photo case needs bytes that decode as a picture, while a document is carried as it
        // is.
        writeFile(path, photos ? pngBytes(40, 30) : QByteArray("%PDF-1.4"));
        ChatView &view = s.build();
        view.show();
        ChatThreadView &t = s.thread();
        t.setDraft(u"voir pièce"_qs);
        // The attachment workers are held, so that the preparation is seen.
        QSemaphore held;
        // The semaphore starts with no permits, so one blocking job per thread fills the pool and
        // the file's own job has to queue behind them.
        QThreadPool &workers = Attachments::workers();
        for (int i = 0; i < workers.maxThreadCount(); ++i)
            workers.start([&held] { held.acquire(); });
        // Releases the workers even if a check below ends the test early; otherwise they would
        // stay blocked on a semaphore that is gone. It is declared after the semaphore, so it runs
        // before that is destroyed. On the normal path it merely adds permits that no job is
        // waiting for.
        const auto release = qScopeGuard([&] { held.release(workers.maxThreadCount()); });
        s.picker.answer = {path};
        photos ? t.choosePhotos() : t.chooseFiles();
        QVERIFY(t.preparing());
        // Looked up by object name, and expected to be gone altogether once the file is ready, not
        // just hidden.
        auto *busy = t.attachmentStrip()->findChild<QLabel *>(u"preparing"_qs);
        QVERIFY(busy && busy->isVisibleTo(&t));
        QCOMPARE(busy->text(), text(s.h, "common.preparingAttachment"));
        // The draft has text, so the button would be enabled if it were not for the preparation.
        QVERIFY(!t.sendButton()->isEnabled());
        QVERIFY(!t.attachButton()->isEnabled());
        // Return does not send the message without its file.
        t.send();
        QVERIFY(!t.sending());
        ViewTest::save(&view, u"chat-composer-preparing-%1"_qs.arg(
                                  language == LanguagePreference::Fr ? u"fr"_qs : u"es"_qs));
        held.release(workers.maxThreadCount());
        QTRY_VERIFY(!t.preparing());
        QCOMPARE(t.files().size(), 1);
        QVERIFY(!t.attachmentStrip()->findChild<QLabel *>(u"preparing"_qs));
        QVERIFY(t.sendButton()->isEnabled());
        QVERIFY(t.attachButton()->isEnabled());
        QVERIFY(!t.error());
    }

    // An empty file is refused with its own text, as a file too large is; the others picked with
    // it are attached.
    void emptyFileIsRefused_data()
    {
        QTest::addColumn<bool>("photos");
        QTest::newRow("document") << false;
        QTest::newRow("photo") << true;
    }
    void emptyFileIsRefused()
    {
        QFETCH(bool, photos);
        Screen s;
        seed(s.h.model).setOpenChat(chatThread(8));
        QTemporaryDir dir;
        const QString empty = dir.filePath(photos ? u"empty.jpg"_qs : u"empty.pdf"_qs);
        const QString fine = dir.filePath(photos ? u"photo.png"_qs : u"devis.pdf"_qs);
        writeFile(empty, QByteArray());
        writeFile(fine, photos ? pngBytes(40, 30) : QByteArray("%PDF-1.4"));
        s.build();
        ChatThreadView &t = s.thread();
        // The empty file comes first, so its refusal must not stop the one after it.
        s.picker.answer = {empty, fine};
        photos ? t.choosePhotos() : t.chooseFiles();
        QTRY_VERIFY(!t.preparing());
        QCOMPARE(t.files().size(), 1);
        // Has bytes, so the file that was attached is the good one and not the empty one.
        QVERIFY(t.files().first().data.size() > 0);
        QCOMPARE(t.error(), std::optional<QString>(text(s.h, "chat.fileEmpty")));
        QVERIFY(t.banner()->isVisibleTo(&t));
    }

    // A file of 100 MiB or more is never read: the error line says it is too large.
    void hugeFileIsNotRead()
    {
        Screen s;
        seed(s.h.model).setOpenChat(chatThread(8));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"huge.pdf"_qs);
        {
            // The inner scope closes the file before it is picked.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Exactly the limit, not one byte more: a file of this size already counts as too
            // large.
            QVERIFY(file.resize(Attachments::chatReadLimit)); // sparse
        }
        s.build();
        ChatThreadView &t = s.thread();
        // Three picks that give no file: one at the limit, a path that was not created, and a
        // device, which is not a regular file. The error checked below is the one for the first of
        // them.
        s.picker.answer = {path, dir.filePath(u"missing.pdf"_qs), u"/dev/null"_qs};
        t.chooseFiles();
        QTRY_VERIFY(!t.preparing());
        QVERIFY(t.files().isEmpty());
        QCOMPARE(t.error(), std::optional<QString>(text(s.h, "chat.fileTooLarge")));
    }

    void documentsAndPhotos()
    {
        Screen s;
        seed(s.h.model).setOpenChat(chatThread(8));
        QTemporaryDir dir;
        writeFile(dir.filePath(u"devis.pdf"_qs), "%PDF-1.4");
        writeFile(dir.filePath(u"notes.weird"_qs), "x");
        writeFile(dir.filePath(u"photo.png"_qs), pngBytes(30, 20));
        writeFile(dir.filePath(u"a.png"_qs), pngBytes(3000, 10));
        writeFile(dir.filePath(u"broken.jpg"_qs), "not an image");
        s.build();
        ChatThreadView &t = s.thread();
        // Documents: images are left to the photo choice.
        s.picker.answer = {dir.filePath(u"devis.pdf"_qs), dir.filePath(u"photo.png"_qs),
                           dir.filePath(u"notes.weird"_qs)};
        // Three files are picked and two attached. The picture is left out without an error, as
        // the check on error() below shows.
        t.chooseFiles();
        QTRY_VERIFY(!t.preparing());
        QCOMPARE(s.picker.asked.last(), FilePicker::Kind::Document);
        QCOMPARE(t.files().size(), 2);
        QCOMPARE(t.files().at(0).filename, u"devis.pdf"_qs);
        QCOMPARE(t.files().at(0).mime, u"application/pdf"_qs);
        QCOMPARE(t.files().at(0).field, u"media[]"_qs);
        // An extension that is not known still gets a general type here; refusing the file is left
        // to the moment of sending.
        QCOMPARE(t.files().at(1).mime, u"application/octet-stream"_qs);
        QVERIFY(!t.error());
        // Photos: one broken among three.
        s.picker.answer = {dir.filePath(u"photo.png"_qs), dir.filePath(u"broken.jpg"_qs),
                           dir.filePath(u"a.png"_qs)};
        t.choosePhotos();
        QTRY_VERIFY(!t.preparing());
        QCOMPARE(s.picker.asked.last(), FilePicker::Kind::Image);
        // The two documents from before stay, and two of the three photos join them at places 2
        // and 3. The broken one adds no file, but leaves the error checked below.
        QCOMPARE(t.files().size(), 4);
        // A photo is converted to JPEG on the way in, so photo.png arrives with another name and
        // type.
        QCOMPARE(t.files().at(2).filename, u"image.jpg"_qs);
        QCOMPARE(t.files().at(2).mime, u"image/jpeg"_qs);
        QImage scaled;
        QVERIFY(scaled.loadFromData(t.files().at(3).data, "JPEG"));
        // The source was 3000 pixels wide, so it has been scaled down to 2048.
        QCOMPARE(scaled.width(), 2048);
        QCOMPARE(t.error(), std::optional<QString>(text(s.h, "chat.fileNotAllowed")));
        QVERIFY(t.attachmentStrip()->isVisibleTo(&t));
        // The xmark of the second file removes exactly that one.
        auto *remove = t.attachmentStrip()->findChild<QToolButton *>(u"remove1"_qs);
        QVERIFY(remove);
        remove->click();
        QTRY_COMPARE(t.files().size(), 3);
        QCOMPARE(t.files().at(0).filename, u"devis.pdf"_qs);
        QCOMPARE(t.files().at(1).filename, u"image.jpg"_qs);
    }

    // A file name with quotes and line breaks cannot break out of its header.
    void awkwardFileNameSentSafely()
    {
        Screen s;
        seed(s.h.model).setOpenChat(chatThread(8));
        QTemporaryDir dir;
        // A Unix file name may hold quotes and line breaks but no slash, which is why the header
        // imitated here says text-html with a hyphen.
        const QString name = u"a\"b\r\nContent-Type: text-html\n.pdf"_qs;
        writeFile(dir.filePath(name), "%PDF");
        s.build();
        ChatThreadView &t = s.thread();
        s.picker.answer = {dir.filePath(name)};
        t.chooseFiles();
        QTRY_VERIFY(!t.preparing());
        QCOMPARE(t.files().size(), 1);
        // The name is kept as it is in the composer; the escaping belongs to the request.
        QCOMPARE(t.files().first().filename, name);
        t.send();
        QTRY_COMPARE(requestsTo(s.h, "POST", "/chat/threads/8/messages").size(), 1);
        const QByteArray body = requestsTo(s.h, "POST", "/chat/threads/8/messages").first().body;
        // The quote becomes %22, CR becomes %0D and LF becomes %0A, so the name stays on one line.
        // The last quote and line break in the expected bytes are the header's own end.
        QVERIFY(body.contains("filename=\"a%22b%0D%0AContent-Type: text-html%0A.pdf\"\r\n"));
        // Left raw, the part after the line break would read as a second header of the form part.
        QVERIFY(!body.contains("\r\nContent-Type: text-html\n"));
        QTRY_VERIFY(t.files().isEmpty());
    }

    // A pending file of a 250-character name, in French and Spanish: the screen keeps its size,
    // the name shows cut in its middle with its extension and the ellipsis, whole in its tooltip.
    void longFileNameFits_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void longFileNameFits()
    {
        QFETCH(LanguagePreference, language);
        Screen s;
        s.speak(language);
        const ChatThread thread = chatThread(8);
        seed(s.h.model).setChatThreads({thread});
        seed(s.h.model).setOpenChat(thread);
        QTemporaryDir dir;
        // 255 bytes is the most a file name may take: two accents, the rest in ASCII.
        const QString name =
            (u"Facture-été-"_qs + u"trimestre-"_qs.repeated(24)).left(246) + u".pdf"_qs;
        // 12 characters of start and 24 times 10 make 252, cut to 246, and the extension brings it
        // to 250. The two accents take two bytes each in UTF-8, so that is 252 bytes, within the
        // file system's 255.
        QCOMPARE(name.size(), 250);
        writeFile(dir.filePath(name), "%PDF");
        ChatView &view = s.build();
        view.show();
        ViewTest::settle();
        // Measured before the file is attached, so that the comparison below shows the file's
        // effect alone.
        const int minimum = view.minimumSizeHint().width();
        s.picker.answer = {dir.filePath(name)};
        s.thread().chooseFiles();
        QTRY_COMPARE(s.thread().files().size(), 1);
        ViewTest::settle();
        QCOMPARE(view.size(), QSize(900, 640));
        QCOMPARE(view.minimumSizeHint().width(), minimum);
        QTRY_VERIFY2(ScreenFit::faults(&view).isEmpty(),
                     qPrintable(ScreenFit::faults(&view).join(u'\n')));
        auto *label = s.thread().attachmentStrip()->findChild<QLabel *>(u"file0"_qs);
        QVERIFY(label);
        // What the label actually paints, which an elided text makes different from the name it
        // stands for. One piece means that the name is on a single line.
        const QList<TextRecorder::Piece> painted = ScreenFit::ownTexts(label);
        QCOMPARE(painted.size(), 1);
        QVERIFY2(painted.first().text.endsWith(u".pdf"_qs), qPrintable(painted.first().text));
        // The ellipsis, U+2026. Together with the extension at the end it shows that the cut is
        // inside the name and not at its tail.
        QVERIFY2(painted.first().text.contains(QChar(0x2026)), qPrintable(painted.first().text));
        QToolTip::hideText();
        const QPoint centre = label->rect().center();
        QHelpEvent help(QEvent::ToolTip, centre, label->mapToGlobal(centre));
        QCoreApplication::sendEvent(label, &help);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), TextLayout::toolTip(name));
        QToolTip::hideText();
        ViewTest::save(
            &view, QStringLiteral("chat-long-file-name-%1").arg(s.h.model.settings().language()));
    }

    // A send in flight ignores a second press and Return; its success clears only what it sent.
    void doubleSendIgnored()
    {
        Screen s;
        seed(s.h.model).setOpenChat(chatThread(8));
        // The answer is held before the first press, so the send stays in flight while the others
        // are tried.
        s.h.server.hold("POST", "/chat/threads/8/messages");
        ChatView &view = s.build();
        view.show();
        ChatThreadView &t = s.thread();
        t.composer()->editor()->setFocus();
        t.setDraft(u"Bonjour"_qs);
        t.sendButton()->click();
        QVERIFY(t.sending());
        QVERIFY(!t.sendButton()->isEnabled());
        // Three more attempts by three routes: the button, which click() ignores while it is
        // disabled, then Return in the editor, then send() itself, which has to refuse on its own.
        t.sendButton()->click();
        QTest::keyClick(t.composer()->editor(), Qt::Key_Return);
        t.send();
        QTRY_COMPARE(s.h.server.heldCount(), 1);
        // Typed meanwhile.
        t.setDraft(u"Bonjour à tous"_qs);
        s.h.server.release();
        QTRY_VERIFY(!t.sending());
        QCOMPARE(requestsTo(s.h, "POST", "/chat/threads/8/messages").size(), 1);
        // The draft now starts with what was sent, and just that part is taken away: "Bonjour à
        // tous" less "Bonjour" leaves " à tous", with its leading blank.
        QCOMPARE(t.draft(), u" à tous"_qs);
        QVERIFY(!t.error());
        QVERIFY(t.sendButton()->isEnabled());
    }

    // A send the service refuses leaves the composer and stays in its own thread as a failed
    // bubble with the service's reason, Retry and Delete; nothing of it shows over the thread or
    // in another one. Retried once the service takes it, it goes.
    void refusedSendIsAFailedBubbleOfItsThread_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void refusedSendIsAFailedBubbleOfItsThread()
    {
        QFETCH(LanguagePreference, language);
        Screen s;
        s.speak(language);
        const QString code = language == LanguagePreference::Fr ? u"fr"_qs : u"es"_qs;
        // Both threads have an answer ready, since opening a thread reads its messages.
        s.h.server.on("GET", "/chat/threads/8/messages",
                      messagesReply({message(1), message(2, me)}, 2, 0));
        s.h.server.on("GET", "/chat/threads/9/messages", messagesReply({message(5)}, 1, 0));
        seed(s.h.model).setOpenChat(chatThread(8));
        s.h.server.on("POST", "/chat/threads/8/messages",
                      ScriptedReply::error(400, u"bad"_qs, u"Refusé par le serveur"_qs));
        ChatView &view = s.build();
        view.show();
        ChatThreadView &t = s.thread();
        t.setDraft(u"Salut"_qs);
        t.send();
        QTRY_VERIFY(!t.sending());
        // The failure belongs to the bubble: the composer is emptied, and no error line shows over
        // the thread.
        QVERIFY(!t.error());
        QVERIFY(t.draft().isEmpty());
        QTRY_VERIFY(outgoingRow(t) >= 0);
        // Delivers the pending layout requests now, so that the row's rectangle is taken from the
        // final layout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QModelIndex index = t.transcriptModel()->index(outgoingRow(t));
        // This role gives the row as one text, with its body, its state and the service's reason,
        // so the content can be checked without reading pixels.
        const QString shown = index.data(Qt::AccessibleTextRole).toString();
        QVERIFY2(shown.contains(u"Salut"_qs), qPrintable(shown));
        QVERIFY(shown.contains(text(s.h, "messages.failed")));
        QVERIFY(shown.contains(u"Refusé par le serveur"_qs));
        QTRY_VERIFY(t.transcript()->visualRect(index).isValid());
        QStyleOptionViewItem option;
        // Just the rectangle is filled in, which is what places the zones; they are the clickable
        // areas the delegate paints in the row.
        option.rect = t.transcript()->visualRect(index);
        auto *delegate = static_cast<ChatTranscriptDelegate *>(t.transcript()->itemDelegate());
        const QList<ZoneDelegate::Zone> zones = delegate->zones(option, index);
        QCOMPARE(zones.size(), 2);
        // The order matters to a test that clicks: the first zone is Retry and the second Delete.
        QCOMPARE(zones.at(0).id, int(ChatTranscriptDelegate::RetryZone));
        QCOMPARE(zones.at(1).id, int(ChatTranscriptDelegate::DeleteZone));
        for (const ZoneDelegate::Zone &zone : zones) {
            QVERIFY(option.rect.contains(zone.rect));
            QVERIFY(t.transcript()->viewport()->rect().contains(zone.rect));
        }
        QVERIFY(!zones.at(0).rect.intersects(zones.at(1).rect));
        t.transcript()->scrollToEnd();
        ViewTest::save(&view, u"chat-thread-refused-"_qs + code);

        // Another thread shows nothing of it, not even in its composer.
        seed(s.h.model).setOpenChat(chatThread(9));
        // The outbox shows what is unsent in the open thread, so it is empty for thread 9 and has
        // its entry again once thread 8 is back.
        QTRY_COMPARE(s.h.model.chat().chatOutbox().size(), 0);
        ChatThreadView &other = s.thread();
        QVERIFY(other.draft().isEmpty());
        QVERIFY(!other.error());

        // Back in its thread, retried once the service takes it: it goes.
        seed(s.h.model).setOpenChat(chatThread(8));
        QTRY_COMPARE(s.h.model.chat().chatOutbox().size(), 1);
        s.h.server.replace("POST", "/chat/threads/8/messages",
                           ScriptedReply::file(200, u"chat_message.json"_qs));
        // retry() takes the id of the outbox entry, which is not the id of a message on the
        // service.
        s.thread().retry(s.h.model.chat().chatOutbox().first().id);
        QTRY_VERIFY(s.h.model.chat().chatOutbox().isEmpty());
        // The refused send and its retry make two; going to the other thread and back sent
        // nothing.
        QCOMPARE(requestsTo(s.h, "POST", "/chat/threads/8/messages").size(), 2);
        QVERIFY(!s.thread().error());
    }

    // A send the service answers with an unreadable success, or too late: the composer is freed
    // and the thread shows the message with its file as not confirmed, with a retry. It stays
    // with its thread (gone while another is open, back with it); the retry reads the thread
    // first and, the service holding the message by then, sends nothing.
    void unconfirmedSendShowsInItsThread_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<QString>("answer");
        for (const auto &[language, code] :
             {std::pair{LanguagePreference::Fr, "fr"}, std::pair{LanguagePreference::Es, "es"}}) {
            for (const char *answer : {"unreadable", "too late"})
                QTest::addRow("%s-%s", code, answer) << language << QString::fromLatin1(answer);
        }
    }
    void unconfirmedSendShowsInItsThread()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(QString, answer);
        // The short timeout makes the held answer count as too late within the test's patience.
        // The wait for the send to end is given 20 seconds, more than QTRY_VERIFY's usual five.
        Screen s(true, 2.0);
        s.speak(language);
        const QList<ChatMessage> before{message(1), message(2, me)};
        s.h.server.on("GET", "/chat/threads/8/messages", messagesReply(before, 2, 0));
        s.h.server.on("GET", "/chat/threads/9/messages", messagesReply({message(5)}, 1, 0));
        // The status says created, but the JSON stops in the middle. The message may well be on
        // the service, so it can be shown neither as sent nor as failed.
        s.h.server.on("POST", "/chat/threads/8/messages",
                      ScriptedReply::json(201, "{\"message\": {\"id\":"));
        // The late case keeps the same reply back, so the client gives up before it reads a word
        // of it.
        if (answer == QLatin1String("too late"))
            s.h.server.hold("POST", "/chat/threads/8/messages");
        QTemporaryDir dir;
        writeFile(dir.filePath(u"devis.pdf"_qs), "%PDF-1.4");
        seed(s.h.model).setOpenChat(chatThread(8));
        ChatView &view = s.build();
        view.show();
        ChatThreadView &t = s.thread();
        s.picker.answer = {dir.filePath(u"devis.pdf"_qs)};
        t.chooseFiles();
        QTRY_VERIFY(!t.preparing());
        t.setDraft(u"Rendez-vous à 15 h"_qs);
        t.send();
        QTRY_VERIFY_WITH_TIMEOUT(!t.sending(), 20000);
        // One request: a send without a clear answer is not repeated by itself, which could post
        // the message twice.
        QCOMPARE(requestsTo(s.h, "POST", "/chat/threads/8/messages").size(), 1);
        // The composer is free; the message is in the thread.
        QVERIFY(t.draft().isEmpty());
        QVERIFY(t.files().isEmpty());
        QVERIFY(!t.error());
        QTRY_VERIFY(outgoingRow(t) >= 0);
        QVERIFY(!t.attachmentStrip()->isVisibleTo(&t));
        // The screen laid out again without the strip before its rows are measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QModelIndex index = t.transcriptModel()->index(outgoingRow(t));
        const QString shown = index.data(Qt::AccessibleTextRole).toString();
        QVERIFY2(shown.contains(u"Rendez-vous à 15 h"_qs), qPrintable(shown));
        QVERIFY(shown.contains(u"devis.pdf"_qs));
        QVERIFY(shown.contains(text(s.h, "messages.unconfirmed")));
        QTRY_VERIFY(t.transcript()->visualRect(index).isValid());
        // The row shows whole, its retry button within it and within the list.
        QStyleOptionViewItem option;
        // The zones are computed from the row's place in the viewport, so this must be taken again
        // whenever the rows may have moved, as is done further down.
        option.rect = t.transcript()->visualRect(index);
        auto *delegate = static_cast<ChatTranscriptDelegate *>(t.transcript()->itemDelegate());
        const QList<ZoneDelegate::Zone> zones = delegate->zones(option, index);
        QCOMPARE(zones.size(), 2);
        QCOMPARE(zones.first().id, int(ChatTranscriptDelegate::RetryZone));
        QCOMPARE(zones.last().id, int(ChatTranscriptDelegate::DeleteZone));
        QVERIFY(option.rect.contains(zones.first().rect));
        QVERIFY(t.transcript()->viewport()->rect().contains(zones.first().rect));
        // The button is at least as wide as its word in the footnote font, so the label is not cut
        // in either language.
        QVERIFY(zones.first().rect.width() >=
                QFontMetrics(AppFont::footnote()).horizontalAdvance(text(s.h, "common.retry")));
        const QString code = language == LanguagePreference::Fr ? u"fr"_qs : u"es"_qs;
        ViewTest::save(
            &view,
            QStringLiteral("chat-thread-unconfirmed-%1-%2")
                .arg(code, answer == QLatin1String("too late") ? u"late"_qs : u"unreadable"_qs));

        // Another thread shows nothing of it; its own thread shows it again.
        seed(s.h.model).setOpenChat(chatThread(9));
        // Same thread view, other thread: the row goes as soon as the open thread changes, with no
        // wait.
        QCOMPARE(outgoingRow(t), -1);
        seed(s.h.model).setOpenChat(chatThread(8));
        QVERIFY(outgoingRow(t) >= 0);

        // The service lists it now: the retry looks, finds it and sends nothing.
        ChatMessage copy =
            message(3, me, QStringLiteral("2026-03-01T10:01:00Z"), u"Rendez-vous à 15 h"_qs);
        ChatMedia file;
        file.name = u"devis.pdf"_qs;
        file.available = true;
        // The copy has the sender, the text and the file name of the message that was not
        // confirmed, which is what the retry has to recognise as already sent.
        copy.mediaFiles = {file};
        s.h.server.replace("GET", "/chat/threads/8/messages",
                           messagesReply(before + QList<ChatMessage>{copy}, 3, 0));
        // The row is looked up again, because changing threads made the rows anew and the index
        // from before may no longer fit. Its rectangle has to be valid before a click can be aimed
        // at it.
        QTRY_VERIFY(
            t.transcript()->visualRect(t.transcriptModel()->index(outgoingRow(t))).isValid());
        option.rect = t.transcript()->visualRect(t.transcriptModel()->index(outgoingRow(t)));
        // The retry ends by reading the thread list, so an answer is prepared before the click.
        s.h.server.replace("GET", "/chat/threads", threadsReply({chatThread(8)}));
        clickAt(t.transcript()->viewport(),
                delegate->zones(option, t.transcriptModel()->index(outgoingRow(t)))
                    .first()
                    .rect.center());
        QTRY_COMPARE(outgoingRow(t), -1);
        // Still the one request from the first send: the row went because the message was found in
        // the thread, not because it was posted again.
        QCOMPARE(requestsTo(s.h, "POST", "/chat/threads/8/messages").size(), 1);
        QVERIFY(!t.error());
        // The service's copy has taken the place of the outgoing row.
        QCOMPARE(s.h.model.chat().chatMessages().last().id, 3);
        // The retry ends with the thread list read again: nothing is left on its way.
        QTRY_COMPARE(s.h.model.chat().chatThreads().size(), 1);
        // In the late case the first answer is still held by the service; it is let go before the
        // screen is taken down.
        s.h.server.release();
    }

    // Groups made here that the service refused or did not confirm show above the thread list
    // (its buttons under its texts in that narrow column), with why, Retry and Delete: Delete
    // takes one away, Retry (the service answering by then) makes the other once.
    void unsentGroupsShowAboveTheThreads_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void unsentGroupsShowAboveTheThreads()
    {
        QFETCH(LanguagePreference, language);
        Screen s;
        s.speak(language);
        s.h.server.replace("GET", "/chat/threads", threadsReply({chatThread(8)}));
        // Reads the list to the end before the view is built, so that there is a thread beneath
        // the unsent groups.
        s.h.run(s.h.model.chatController().reloadChatThreads(true));
        ChatView &view = s.build();
        view.show();
        // A refusal with a reason makes the first entry a failed one.
        s.h.server.replace("POST", "/chat/groups",
                           ScriptedReply::error(403, u"forbidden"_qs, u"Groupes désactivés"_qs));
        s.h.run(s.h.model.chatController().createGroup(u"Équipe du soir"_qs, {11, 12}));
        ScriptedReply dropped;
        // The connection is cut without an answer, so nobody can tell whether the group was made:
        // the second entry is unconfirmed, not failed.
        dropped.drop = true;
        s.h.server.replace("POST", "/chat/groups", dropped);
        s.h.run(
            s.h.model.chatController().createGroup(u"Projet d’agrandissement du quai"_qs, {11}));
        UnsentList *unsent = view.unsentList();
        QTRY_VERIFY(unsentRowsFit(unsent, 2));
        // A failed entry gives its state, a middle dot and the service's reason. The unconfirmed
        // one below has no reason to give.
        QCOMPARE(unsent->caption(0), text(s.h, "messages.failed") + u" · Groupes désactivés"_qs);
        QCOMPARE(unsent->caption(1), text(s.h, "messages.unconfirmed"));
        // Under the texts in the narrow column.
        const QRect row = unsent->visualRect(unsent->model()->index(0, 0));
        // Each button starts below the middle of the row, which puts it under the texts and not
        // beside them.
        for (const auto &[id, button] : unsent->buttons(0))
            QVERIFY(button.top() > row.center().y());
        QVERIFY(unsent->geometry().bottom() <= view.threadList()->mapTo(&view, QPoint(0, 0)).y());
        ViewTest::save(&view, u"chat-groups-unsent-"_qs +
                                  (language == LanguagePreference::Fr ? u"fr"_qs : u"es"_qs));

        QVERIFY(clickUnsent(unsent, 0, UnsentList::DeleteZone));
        QTRY_VERIFY(unsentRowsFit(unsent, 1));
        // Deleting the first entry moved the other up to row 0, which is why the retry below also
        // clicks row 0. The service now answers with a whole thread, so this time the reply can be
        // read.
        ChatThread made = chatThread(77, u"group"_qs, u"Projet d’agrandissement du quai"_qs);
        s.h.server.replace("POST", "/chat/groups",
                           ScriptedReply::json(201, QJsonDocument(made.toJson()).toJson()));
        // The two earlier attempts are forgotten, so the count below is the retry's alone.
        s.h.server.clearRequests();
        QVERIFY(clickUnsent(unsent, 0, UnsentList::RetryZone));
        // An empty list hides itself and gives its room back to the threads.
        QTRY_VERIFY(!unsent->isVisible());
        QCOMPARE(requestsTo(s.h, "POST", "/chat/groups").size(), 1);
    }

    // The retry of a message not confirmed: while the thread is read it shows as being sent,
    // with no button; the service refusing the new send shows it as failed, with the reason on
    // the bubble (nothing over the thread), its text kept and the composer untouched.
    void refusedRetryShowsFailed_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void refusedRetryShowsFailed()
    {
        QFETCH(LanguagePreference, language);
        Screen s;
        s.speak(language);
        const QString code = language == LanguagePreference::Fr ? u"fr"_qs : u"es"_qs;
        s.h.server.on("GET", "/chat/threads/8/messages", messagesReply({message(1)}, 1, 0));
        // A success that cannot be read, which leaves the message unconfirmed and ready for a
        // retry.
        s.h.server.on("POST", "/chat/threads/8/messages", ScriptedReply::json(201, "{"));
        seed(s.h.model).setOpenChat(chatThread(8));
        ChatView &view = s.build();
        view.show();
        ChatThreadView &t = s.thread();
        t.setDraft(u"Bonjour"_qs);
        t.send();
        QTRY_VERIFY(!t.sending());
        QTRY_COMPARE(s.h.model.chat().chatOutbox().size(), 1);
        // Returns a copy of the last row, so it is called again for each check: a copy that was
        // kept would not show the changes the retry makes.
        const auto lastRow = [&] {
            return t.transcriptModel()->item(t.transcriptModel()->rowCount() - 1);
        };
        QCOMPARE(lastRow().kind, ChatTranscriptModel::Kind::Outgoing);

        // The retry reads the thread before it sends, so holding that answer keeps it in the
        // looking stage, where the caption and the missing button can be seen.
        s.h.server.hold("GET", "/chat/threads/8/messages");
        s.h.server.replace("POST", "/chat/threads/8/messages",
                           ScriptedReply::error(400, u"bad"_qs, u"Refusé par le serveur"_qs));
        // Another text is typed before the retry, to show at the end that the retry did not touch
        // the composer.
        t.setDraft(u"Autre chose"_qs);
        t.retry(lastRow().saveID);
        QTRY_COMPARE(s.h.server.heldCount(), 1);
        QCOMPARE(lastRow().caption, text(s.h, "messages.sending"));
        QVERIFY(!lastRow().retriable);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ViewTest::save(&view, QStringLiteral("chat-thread-retry-looking-%1").arg(code));

        s.h.server.release();
        // The thread that comes back holds just message 1, so the text is not found there and the
        // retry sends it again; the refusal of that send is what fails the row.
        QTRY_VERIFY(lastRow().failed);
        QCOMPARE(lastRow().caption, text(s.h, "messages.failed") + u" · Refusé par le serveur"_qs);
        QVERIFY(lastRow().retriable);
        QCOMPARE(lastRow().message.body, std::optional<QString>(u"Bonjour"_qs));
        QVERIFY(!t.error());
        QCOMPARE(t.draft(), u"Autre chose"_qs);
        // The first send and the one made by the retry.
        QCOMPARE(requestsTo(s.h, "POST", "/chat/threads/8/messages").size(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ViewTest::save(&view, QStringLiteral("chat-thread-retry-refused-%1").arg(code));
    }

    void draftSurvivesThreadChange()
    {
        Screen s;
        seed(s.h.model).setOpenChat(chatThread(8));
        s.build();
        ChatThreadView &t = s.thread();
        t.setDraft(u"brouillon"_qs);
        seed(s.h.model).setOpenChat(chatThread(9));
        // The draft belongs to the composer and not to a thread, so it is still there when another
        // one opens. Both the view's value and the text in the field are checked, as they could
        // drift apart.
        QCOMPARE(t.draft(), u"brouillon"_qs);
        QCOMPARE(t.composer()->text(), u"brouillon"_qs);
    }

    void attachCard()
    {
        Screen s;
        seed(s.h.model).setChatThreads({chatThread(8, QStringLiteral("group"), u"Équipe"_qs),
                                        chatThread(9, QStringLiteral("group"), u"Ventes"_qs)});
        seed(s.h.model).setOpenChat(s.h.model.chat().chatThreads().first());
        seed(s.h.model).setChatMessages({message(1, 9), message(2, me)});
        ChatView &view = s.build();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ChatThreadView &t = s.thread();
        clickAt(t.attachButton(), QPoint(16, 16));
        QVERIFY(t.attachShown());
        // The card sits above the attach button.
        const QRect card = t.attachChoice()->geometry();
        // The lower edge of the card has to stay less than 32 pixels below the top of the button.
        QVERIFY(card.bottom() < t.attachButton()->mapTo(&t, QPoint(0, 0)).y() + 32);
        ViewTest::save(&view, u"chat-composer-attach"_qs);
        // A click outside the card closes it without choosing.
        clickAt(t.attachOverlay(), QPoint(t.width() - 10, 10));
        QVERIFY(!t.attachShown());
        QVERIFY(s.picker.asked.isEmpty());
        // So does a click on the thread list beside the thread, and it opens nothing there.
        clickAt(t.attachButton(), QPoint(16, 16));
        QVERIFY(t.attachShown());
        QListView *list = view.threadList();
        // Aimed at the second thread's row. The click is used up by closing the card, so thread 8
        // stays open; the same click without the card would open thread 9.
        clickAt(list->viewport(), list->visualRect(list->model()->index(1, 0)).center());
        QVERIFY(!t.attachShown());
        QCOMPARE(s.h.model.chat().openChat()->id, 8);
        QVERIFY(s.picker.asked.isEmpty());
    }
};

// Makes the application object and runs the slots. The moc file is included after the class
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same translation
// unit.
QTEST_MAIN(TestChatView)
#include "tst_chat_view.moc"
