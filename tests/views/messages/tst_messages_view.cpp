// The SMS section: the disabled notice, the conversation column's states, rows painted from the
// state (unread dots, selection), the search per keystroke with an older reply dropped, opening
// the first conversation, and new messages.

#include "sms_screen.h"

#include "kit/components.h"
#include "kit/composer_field.h"
#include "kit/date_texts.h"
#include "kit/reload_button.h"
#include "kit/theme.h"
#include "kit/transcript_list.h"
#include "list_fit.h"
#include "messages/message_thread_view.h"
#include "messages/messages_view.h"
#include "messages/thread_transcript.h"
#include "screen_fit.h"
#include "text_recorder.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Builds a row with a fixed date, so that texts and pictures do not depend on the day of the run.
// A name of nullopt and an empty name are different inputs: the first shows the formatted number
// as the row's title, the second shows an empty title.
Conversation conversation(const QString &contact, std::optional<QString> name, qint64 unread,
                          const QString &last = QStringLiteral("Bonjour"))
{
    Conversation c;
    c.contact = contact;
    c.contactName = std::move(name);
    c.lastMessage = last;
    c.lastMessageDate = QStringLiteral("2026-03-01T11:00:00Z");
    c.unreadCount = unread;
    return c;
}

// Compares each colour channel with a tolerance, so smoothing at an edge does not fail a pixel
// check. The bound is strict: a red of 100 against 105 passes, 100 against 106 does not. Alpha is
// ignored.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 &&
           std::abs(a.blue() - b.blue()) < 6;
}

// The texts of the banners shown anywhere in the section.
QStringList shownBanners(const QWidget *view)
{
    QStringList texts;
    // The search goes through all descendants, so the banner inside the open conversation is found
    // as well as the one of the column. The texts come in the order of the widget tree, which the
    // tests with two errors rely on.
    for (const Banner *banner : view->findChildren<Banner *>()) {
        // isVisible() is false also when a parent is hidden, so a banner on a hidden page does not
        // count.
        if (banner->isVisible())
            texts << banner->text();
    }
    return texts;
}

// The model, the picker and the server rig come from the base. As a member of the derived struct,
// the view is destroyed before them, so it never outlives the model it was built on.
struct ListScreen : SmsScreen {
    // Null until show() is called: tests seed the state and script the replies first, then touch
    // the view.
    std::unique_ptr<MessagesView> view;
    // Builds the view on whatever state was seeded before the call, so seeding earlier tests what
    // the view reads when it is created and seeding later tests how it follows changes. The fixed
    // size keeps the geometry checks and pictures comparable.
    void show(bool dark = false)
    {
        view = std::make_unique<MessagesView>(model, picker);
        view->setPalette(ViewTest::palette(dark));
        view->resize(980, 620);
        view->show();
        // Delivers the events already posted, such as layout requests. It does not wait for
        // replies of the server: tests that need one wait for it themselves.
        QCoreApplication::processEvents();
    }
};

} // namespace

// Each test builds its own ListScreen, seeds the model directly, scripts the server's replies
// where the default ones do not do, then shows the view and checks it against the model. Checks
// that follow a change with no wait require the view to update at once; QTRY_ and waitUntil are
// for layout, timers and replies. Settings outlive a ListScreen, so a test that changes the
// language puts it back.
class TestMessagesView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test. Text widths decide the elision, wrapping and size checks
    // below, so the font has to be set before a widget is measured.
    void initTestCase() { ViewTest::useTestFont(); }

    void disabledShowsOnlyTheNotice()
    {
        ListScreen s;
        seed(s.model).setSmsOn(false);
        // A conversation is there on purpose: the hidden column and the absence of an open thread
        // then come from the section being off, not from an empty list.
        seed(s.model).setConversations({conversation(QStringLiteral("+15145550199"), {}, 0)});
        s.show();
        QCOMPARE(s.view->windowTitle(), s.t("messages.title"));
        QVERIFY(s.view->disabledNotice()->isVisible());
        QVERIFY(!s.view->column()->isVisible());
        // With the section on, showing the view would open this first conversation.
        QVERIFY(!s.model.sms().threadContact());
        ViewTest::save(s.view.get(), QStringLiteral("messages-list-disabled-light"));
    }

    // Walks one view through the pages of the column's stack: progress while an empty list loads,
    // the empty page once loading ends, and the results area as soon as the search field holds any
    // text. The order matters, since each step starts from the state the one before left.
    void columnStates()
    {
        ListScreen s;
        // An empty number hides the shared number line; it comes back below when a number is
        // seeded.
        seed(s.model).setSmsDID(QString());
        seed(s.model).setListLoading(s.model.sms().conversationsStatus(), true);
        s.show();
        QVERIFY(!s.view->sharedNumber()->isVisible());
        QCOMPARE(s.view->columnStack()->currentWidget(), s.view->progress());
        seed(s.model).setListLoading(s.model.sms().conversationsStatus(), false);
        // Nothing processes events between the change of the status and this check, so the stack
        // must switch inside the model's notification.
        QCOMPARE(s.view->columnStack()->currentWidget(), s.view->emptyList());
        QVERIFY(s.view->emptyDetail()->isVisible());
        QVERIFY(!s.view->threadView());

        seed(s.model).setSmsDID(QStringLiteral("5145550100"));
        QVERIFY(s.view->sharedNumber()->isVisible());
        // The ten digits are shown grouped: 5145550100 becomes (514) 555-0100 inside the
        // translated sentence.
        QCOMPARE(s.view->sharedNumber()->text(),
                 s.t("messages.sharedNumber",
                     {{QStringLiteral("number"), QStringLiteral("(514) 555-0100")}}));
        // The banner depends on whether a value is present, not on its text: an empty string shows
        // it, nullopt hides it.
        seed(s.model).setListBanner(QString());
        QVERIFY(s.view->banner()->isVisible());
        seed(s.model).setListBanner(std::nullopt);
        QVERIFY(!s.view->banner()->isVisible());

        // A search text of blanks shows the results area; the trimmed text finds nothing.
        s.view->searchField()->setText(QStringLiteral(" "));
        // The query keeps the blank as typed. Trimming matters only for deciding whether to ask
        // the server, and the count below shows that no request left.
        QCOMPARE(s.model.sms().messageQuery(), QStringLiteral(" "));
        QCOMPARE(s.view->columnStack()->currentWidget(), s.view->noResults());
        QCOMPARE(s.rig.count("GET", "/sms/search"), 0);
        // With a search text the results area wins over the loading state.
        seed(s.model).setListLoading(s.model.sms().conversationsStatus(), true);
        QCOMPARE(s.view->columnStack()->currentWidget(), s.view->noResults());
        // The field is emptied while the list is still marked as loading, so the loading flag has
        // to be cleared too before the empty page can return.
        s.view->searchField()->clear();
        seed(s.model).setListLoading(s.model.sms().conversationsStatus(), false);
        QCOMPARE(s.view->columnStack()->currentWidget(), s.view->emptyList());
    }

    void rowsShowUnreadAndSelectionFromTheState()
    {
        // The pixel checks run under both palettes because the rows paint their own background and
        // dot.
        for (const bool dark : {false, true}) {
            ListScreen s;
            seed(s.model).setSmsDID(QStringLiteral("5145550100"));
            seed(s.model).setConversations(
                {conversation(QStringLiteral("+15145550199"), QStringLiteral("Ann Roy"), 2),
                 conversation(QStringLiteral("+15145550111"), std::nullopt, 0),
                 conversation(QStringLiteral("+15145550122"), QString(), 1)});
            // Something open already: nothing else is opened.
            seed(s.model).setThreadContact(QStringLiteral("+15145550111"));
            // The seeded open contact still has its messages loaded when the view shows; an empty
            // page answers that request.
            s.rig.answerMessages(QStringLiteral("+15145550111"), MessagesRig::page({}, 0, 0));
            s.show(dark);
            QCOMPARE(s.view->columnStack()->currentWidget(), s.view->conversationList());
            QListView *list = s.view->conversationList();
            QCOMPARE(list->model()->rowCount(), 3);
            // The three titles cover the three kinds of name: a given name as it is, a missing one
            // replaced by the number (+15145550111 becomes 1 (514) 555-0111), and an empty one
            // left empty with no fallback to the number.
            QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("Ann Roy"));
            QCOMPARE(list->model()->index(1, 0).data().toString(),
                     QStringLiteral("1 (514) 555-0111"));
            QCOMPARE(list->model()->index(2, 0).data().toString(), QString());
            QVERIFY(s.view->threadView());
            ViewTest::save(s.view.get(),
                           QStringLiteral("messages-list-rows-%1").arg(dark ? "dark" : "light"));

            // The viewport is grabbed rather than the list, because visualRect() gives viewport
            // coordinates. They can then be used as pixel positions in the image, at a device
            // pixel ratio of 1.
            const QImage image = list->viewport()->grab().toImage();
            const QRect first = list->visualRect(list->model()->index(0, 0));
            const QRect second = list->visualRect(list->model()->index(1, 0));
            // The unread dot of the first row; the second (read, selected) is filled blue.
            QVERIFY(
                near(image.pixelColor(first.left() + 12, first.center().y()), Theme::unreadBlue()));
            // A point 4 pixels from the right edge at mid-height lies on the row's background, so
            // it tells whether the whole row is filled.
            QVERIFY(near(image.pixelColor(second.right() - 4, second.center().y()),
                         Theme::unreadBlue()));
            // The same point in the first row must not be blue: this proves that the blue found at
            // its left is a dot and not a selected row.
            QVERIFY(!near(image.pixelColor(first.right() - 4, first.center().y()),
                          Theme::unreadBlue()));
        }
    }

    // The 320-wide column with a long error and more conversations than it can show: the
    // banner takes the height of all its lines, the list scrolls only up and down, and each row
    // keeps its date whole and cuts its name only when the name does not fit.
    void columnFitsItsWidth_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Checks the conversation list first, then the search results, with the same fit rules. A
    // conversation is open, so the error is expected above it and not in the column.
    void columnFitsItsWidth()
    {
        QFETCH(bool, dark);
        ListScreen s;
        const QString error = QStringLiteral(
            "Le service de messagerie ne répond pas pour le moment. Vérifiez votre connexion "
            "au réseau, puis réessayez dans quelques instants.");
        QList<Conversation> rows;
        // Every third row has no name, the next a short one, the next a name too long for the
        // column, so whole and cut titles both occur. Unread counts alternate between 0 and 1,
        // which mixes rows with and without a dot.
        for (int i = 0; i < 24; ++i) {
            // The number is padded to four digits: row 0 is +14385550100 and row 23 is
            // +14385550123, so every contact is distinct.
            Conversation c = conversation(
                QStringLiteral("+1438555%1").arg(100 + i, 4, 10, QLatin1Char('0')),
                i % 3 == 0 ? std::nullopt
                           : std::optional<QString>(
                                 i % 3 == 1 ? QStringLiteral("Soutien technique")
                                            : QStringLiteral("Service à la clientèle de la "
                                                             "Caisse populaire Desjardins")),
                i % 2,
                QStringLiteral("Bonjour, je vous écris au sujet de votre rendez-vous de "
                               "demain matin à la clinique."));
            // The month follows the row, from 01 for row 0 to 12 for row 11 and back to 01 for row
            // 12. Date texts of different widths therefore stand beside the names.
            c.lastMessageDate =
                QStringLiteral("2026-%1-14T18:05:00Z").arg(1 + i % 12, 2, 10, QLatin1Char('0'));
            rows << c;
        }
        seed(s.model).setConversations(rows);
        seed(s.model).setThreadContact(rows.first().contact);
        s.rig.answerMessages(rows.first().contact, MessagesRig::page({}, 0, 0));
        seed(s.model).setListBanner(error);
        s.show(dark);

        // With a conversation open the error shows once, above it, with all its lines.
        QVERIFY(s.view->threadView());
        Banner *banner = s.view->threadView()->banner();
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(shownBanners(s.view.get()), QStringList{error});
        // Makes sure the error really wraps at this width: it needs more height than on a banner
        // 2000 wide. Without this, the height check that follows could pass with a single line.
        QVERIFY(Banner::heightForWidth(banner->width(), error) >
                Banner::heightForWidth(2000, error));
        QTRY_COMPARE(banner->height(), Banner::heightForWidth(banner->width(), error));
        QListView *list = s.view->conversationList();
        // The scroll bar takes width from the rows, so the fit is only meaningful once it is
        // there.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QTRY_COMPARE(ListFit::fault(list), QString());

        // This must stay the font the rows paint their titles with, since the test repeats their
        // width calculation.
        QFontMetricsF titleMetrics(AppFont::system(14, QFont::DemiBold));
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            // Only rows at least partly on screen are checked.
            if (!rect.intersects(list->viewport()->rect()))
                continue;
            const QStringList painted = ListFit::rowStrings(list, row);
            // The expected date comes from the same function the app uses for its date texts. The
            // dereference holds because every row was given a date above.
            const QString stamp = messageStamp(*rows.at(row).lastMessageDate);
            QVERIFY2(painted.contains(stamp), qPrintable(painted.join(QLatin1Char('|'))));
            const QString title = list->model()->index(row, 0).data().toString();
            // A name that fits beside the date shows whole.
            const qreal room = rect.width() - 72 - 8 -
                               QFontMetricsF(AppFont::system(12)).horizontalAdvance(stamp) - 6;
            // The room is what the row's width leaves after the fixed spaces and the date. In a
            // row 300 wide with a date 60 wide, it is 300 - 72 - 8 - 60 - 6 = 154: a title of 154
            // must be painted whole, one of 155 may be cut.
            if (titleMetrics.horizontalAdvance(title) <= room)
                QVERIFY2(painted.contains(title), qPrintable(painted.join(QLatin1Char('|'))));
        }
        ViewTest::save(s.view.get(),
                       QStringLiteral("messages-list-banner-%1").arg(dark ? "dark" : "light"));

        // The search results take the same column.
        s.view->searchField()->setText(QStringLiteral("rendez-vous"));
        // The reply to the typed search has to arrive before hits are seeded, otherwise it would
        // come later and replace them.
        QVERIFY(MessagesRig::waitUntil([&] { return !s.model.sms().searchHits().isEmpty(); }));
        QList<SMSSearchHit> hits;
        // Twenty hits are enough to need a scroll bar, and stay within the 24 rows whose contacts
        // and messages they borrow.
        for (int i = 0; i < 20; ++i) {
            SMSSearchHit hit;
            hit.id = FlexID(QString::number(i));
            hit.messageType = QStringLiteral("sms");
            hit.contact = rows.at(i).contact;
            hit.message = rows.at(i).lastMessage;
            hits << hit;
        }
        seed(s.model).setSearchHits(hits);
        QListView *results = s.view->searchList();
        QCOMPARE(s.view->columnStack()->currentWidget(), results);
        QTRY_VERIFY(results->verticalScrollBar()->isVisible());
        QTRY_COMPARE(ListFit::fault(results), QString());
        ViewTest::save(s.view.get(),
                       QStringLiteral("messages-list-results-%1").arg(dark ? "dark" : "light"));
    }

    // A conversation that arrives while the user has scrolled down the list puts its row in
    // without rebuilding the list: the rows keep their identity and the ones the user was
    // reading stay on screen.
    void arrivingConversationKeepsTheReadingPosition()
    {
        ListScreen s;
        QList<Conversation> rows;
        // Contacts run from +15145551000 to +15145551029, none equal to the one that arrives
        // later.
        for (int i = 0; i < 30; ++i)
            rows << conversation(QStringLiteral("+1514555%1").arg(1000 + i), std::nullopt, 0);
        seed(s.model).setConversations(rows);
        seed(s.model).setThreadContact(rows.first().contact);
        s.rig.answerMessages(rows.first().contact, MessagesRig::page({}, 0, 0));
        s.show();
        QListView *list = s.view->conversationList();
        QScrollBar *bar = list->verticalScrollBar();
        // The range of the bar is zero until the rows are laid out, and half of zero would leave
        // the list at its top.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        // Takes the row under a point 4 pixels below the top edge, which is the first one the user
        // sees.
        const QModelIndex top = list->indexAt(QPoint(list->viewport()->width() / 2, 4));
        QVERIFY(top.isValid() && top.row() > 0);
        // Read before the new conversation is put in front, since afterwards the same position in
        // rows holds another contact.
        const QString reading = rows.at(top.row()).contact;
        // The view's model moves a persistent index along when rows are inserted and invalidates
        // it on a reset. That is how the test tells an insertion from a rebuilt list.
        const QPersistentModelIndex kept(top);
        const int value = bar->value();

        rows.prepend(conversation(QStringLiteral("+15145559999"), QStringLiteral("Ann Roy"), 1));
        seed(s.model).setConversations(rows);
        QCoreApplication::processEvents();
        QCOMPARE(list->model()->rowCount(), 31);
        QVERIFY(kept.isValid());
        // The plain index still holds the old row number, so a row that was at 12 is now expected
        // at 13.
        QCOMPARE(kept.row(), top.row() + 1);
        // The bar stays where it was, so the content moves down by the height of the new row. The
        // row being read is lower but must still be on screen, which the next check confirms.
        QCOMPARE(bar->value(), value);
        const QRect now = list->visualRect(kept);
        QVERIFY2(now.intersects(list->viewport()->rect()), qPrintable(reading));
        ViewTest::save(s.view.get(), QStringLiteral("messages-list-arrival-light"));
    }

    // The search field of the 320-wide column shows its whole prompt beside the column's
    // buttons, in every language (French has the longest).
    void searchPromptShowsWhole_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("en") << LanguagePreference::En;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void searchPromptShowsWhole()
    {
        QFETCH(LanguagePreference, language);
        ListScreen s;
        // The choice is kept in the settings: the next test starts with the desktop's again.
        const auto restore = qScopeGuard([&] {
            // The guard runs also when a failed check returns early from the test. It is declared
            // after the screen, so it is destroyed first and the model still exists here.
            s.model.settings().setPreference(LanguagePreference::System);
            s.model.applyLanguage();
        });
        s.model.settings().setPreference(language);
        // Storing the preference is not enough: applyLanguage() puts it into effect, and here it
        // comes before the view is built.
        s.model.applyLanguage();
        seed(s.model).setConversations(
            {conversation(QStringLiteral("+15145550199"), std::nullopt, 0)});
        s.show();
        QLineEdit *field = s.view->searchField();
        const QString prompt = s.t("messages.searchPlaceholder");
        QCOMPARE(field->placeholderText(), prompt);
        QVERIFY(field->isVisible());
        QVERIFY(s.view->newMessageButton()->isVisible());
        // Rendering into the recorder gives the strings as painted. The list must contain the
        // prompt as a complete entry, so a prompt cut with an ellipsis fails even though
        // placeholderText() still returns it whole.
        TextRecorder recorder;
        field->render(&recorder);
        QVERIFY2(recorder.texts().contains(prompt), qPrintable(recorder.texts().join(u'|')));
        // The button keeps its whole text too.
        const QPushButton *button = s.view->newMessageButton();
        // A button narrower than its size hint would cut its text, which would only move the lack
        // of room from the field to the button.
        QVERIFY(button->width() >= button->sizeHint().width());
        if (language == LanguagePreference::Fr)
            ViewTest::save(s.view.get(), QStringLiteral("messages-list-search-prompt-light"));
    }

    // The column and the open conversation of a contact with a huge name, in French and Spanish:
    // every text the screen paints lies within its widget and the screen, the list scrolls only
    // up and down, and the search field shows its whole prompt beside the column's buttons.
    void hugeNameFitsTheScreen_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<bool>("words");
        // Gives four rows: fr-words, fr-one-word, es-words and es-one-word. The single word has no
        // spaces to wrap at, so it puts more strain on the minimum widths than the words do.
        for (const auto &[language, code] :
             {std::pair{LanguagePreference::Fr, "fr"}, std::pair{LanguagePreference::Es, "es"}}) {
            for (const bool words : {true, false})
                QTest::addRow("%s-%s", code, words ? "words" : "one-word") << language << words;
        }
    }
    void hugeNameFitsTheScreen()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(bool, words);
        ListScreen s;
        const auto restore = qScopeGuard([&] {
            s.model.settings().setPreference(LanguagePreference::System);
            s.model.applyLanguage();
        });
        s.model.settings().setPreference(language);
        s.model.applyLanguage();
        const QString piece = words ? QStringLiteral("Marie-Ève Tremblay-Lachance ")
                                    : QStringLiteral("MarieÈveTremblayLachance");
        // The integer division rounds down, so one more repeat ensures there are enough characters
        // before the cut. With a piece of 28, 357 repeats give 9996; 358 give 10024, cut to 10000.
        // The final trim removes a space the cut may leave at the end.
        const QString name = piece.repeated(10000 / piece.size() + 1).left(10000).trimmed();
        const QString contact = QStringLiteral("+15145550199");
        // The huge text is also the last message, so both lines of the first row have to be cut.
        // The second row is an ordinary one for comparison.
        seed(s.model).setConversations(
            {conversation(contact, name, 1, name),
             conversation(QStringLiteral("+15145550111"), QStringLiteral("Ann Roy"), 0)});
        s.rig.answerMessages(
            contact,
            MessagesRig::page({MessagesRig::message(QStringLiteral("1"), 1, false)}, 1, 0));
        // One word of a name on a dark desktop, words on a light one.
        const bool dark = !words;
        s.show(dark);
        // The faults are looked for only when the conversation is open and its message has
        // arrived, so that its header and transcript are filled.
        QVERIFY(MessagesRig::waitUntil([&] {
            return s.model.sms().threadContact() == contact && !s.model.sms().thread().isEmpty();
        }));
        QVERIFY(s.view->threadView());
        // The screen keeps the size it was given: no text asks for more.
        ViewTest::settle();
        // A top-level window grows when its layout's minimum exceeds its size. An unchanged size
        // and a minimum width of at most 980 show that the name is cut instead of widening the
        // screen.
        QCOMPARE(s.view->size(), QSize(980, 620));
        QVERIFY2(s.view->minimumSizeHint().width() <= 980,
                 qPrintable(QString::number(s.view->minimumSizeHint().width())));
        // Retried until no fault is left, since the layout may need another pass; the faults are
        // printed one per line if it times out.
        QTRY_VERIFY2(ScreenFit::faults(s.view.get()).isEmpty(),
                     qPrintable(ScreenFit::faults(s.view.get()).join(u'\n')));
        QCOMPARE(ListFit::fault(s.view->conversationList()), QString());
        TextRecorder recorder;
        s.view->searchField()->render(&recorder);
        const QString prompt = s.t("messages.searchPlaceholder");
        QVERIFY2(recorder.texts().contains(prompt), qPrintable(recorder.texts().join(u'|')));
        ViewTest::save(s.view.get(),
                       QStringLiteral("messages-list-huge-%1-%2-%3")
                           .arg(s.model.settings().language(),
                                words ? QStringLiteral("words") : QStringLiteral("one-word"),
                                dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }

    // Follows the open contact through three changes: the section opens the first row by itself, a
    // click opens another, and composing closes it. The thread view must be the same object
    // throughout, with only its content changing.
    void openingTheSectionOpensTheFirstConversation()
    {
        ListScreen s;
        seed(s.model).setConversations(
            {conversation(QStringLiteral("+15145550199"), QStringLiteral("Ann Roy"), 0),
             conversation(QStringLiteral("+15145550111"), std::nullopt, 0)});
        s.show();
        QVERIFY(MessagesRig::waitUntil(
            [&] { return s.model.sms().threadContact() == QStringLiteral("+15145550199"); }));
        QVERIFY(s.view->threadView());
        // Waits for the first conversation's messages, so that the click below is a switch away
        // from a loaded one.
        QVERIFY(MessagesRig::waitUntil([&] { return !s.model.sms().thread().isEmpty(); }));

        // A row click opens its conversation; the same thread view stays.
        QPointer<MessageThreadView> thread = s.view->threadView();
        QListView *list = s.view->conversationList();
        // The click goes to the viewport, which receives the list's mouse events and whose
        // coordinates visualRect() uses.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        QVERIFY(MessagesRig::waitUntil(
            [&] { return s.model.sms().threadContact() == QStringLiteral("+15145550111"); }));
        // The QPointer becomes null if the view is deleted, so this fails for a replaced view and
        // not only for a missing one.
        QCOMPARE(s.view->threadView(), thread.data());

        // Composing: no row is selected and a new list does not open anything.
        QTest::mouseClick(s.view->newMessageButton(), Qt::LeftButton);
        QVERIFY(s.model.sms().composingMessage());
        QVERIFY(!s.model.sms().threadContact());
        QCOMPARE(s.view->threadView(), thread.data());
        QVERIFY(s.view->threadView()->recipientField()->isVisible());
        // The new list does not contain the earlier contacts, which would be a reason to open its
        // first row if no message were being composed.
        seed(s.model).setConversations(
            {conversation(QStringLiteral("+15145550122"), std::nullopt, 0)});
        // Gives an opening that was posted for later the chance to happen before checking that it
        // did not.
        QCoreApplication::processEvents();
        QVERIFY(!s.model.sms().threadContact());
        ViewTest::save(s.view.get(), QStringLiteral("messages-list-compose-light"));
    }

    // The attach card closes on a click anywhere outside it, the conversation list included, and
    // that click does nothing else.
    void attachCardClosesOnAClickInTheList()
    {
        ListScreen s;
        seed(s.model).setConversations(
            {conversation(QStringLiteral("+15145550199"), QStringLiteral("Ann Roy"), 0),
             conversation(QStringLiteral("+15145550111"), std::nullopt, 0)});
        s.show();
        // The first conversation must be open before the card is, so that the contact can be
        // compared after the click.
        QVERIFY(MessagesRig::waitUntil(
            [&] { return s.model.sms().threadContact() == QStringLiteral("+15145550199"); }));
        MessageThreadView *thread = s.view->threadView();
        QTest::mouseClick(thread->attachButton(), Qt::LeftButton);
        QVERIFY(thread->showAttach() && thread->attachCard()->isVisible());
        QListView *list = s.view->conversationList();
        // The click aims at the second row, which would normally open it: if the list received it,
        // the open contact would change.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        QVERIFY(!thread->showAttach());
        QVERIFY(!thread->attachCard()->isVisible());
        // A row opened by a posted event would show only now, so the contact is checked after
        // this.
        QCoreApplication::processEvents();
        QCOMPARE(s.model.sms().threadContact(), QStringLiteral("+15145550199"));
        // Opening and closing the card must not have asked for a file.
        QVERIFY(s.picker.requests.isEmpty());
    }

    // A load that takes a while shows its progress over the empty conversation. Once it has
    // failed and the service answers again, the reload brings the list and the open
    // conversation both.
    void hungLoadShowsProgressAndTheReloadBringsTheThread()
    {
        for (const bool dark : {false, true}) {
            ListScreen s;
            const QString ann = QStringLiteral("+15145550199");
            seed(s.model).setConversations({conversation(ann, QStringLiteral("Ann Roy"), 0)});
            // The failure is scripted before the hold: the request first waits, which shows the
            // progress, and gets the 504 on release.
            s.rig.answerMessages(ann, QByteArray(), 504);
            s.rig.server.hold("GET", "/sms/messages");
            s.show(dark);
            // One held request means the load has left and cannot finish until release(), so the
            // loading state below is stable.
            QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 1; }));
            QPointer<MessageThreadView> thread = s.view->threadView();
            QVERIFY(thread);
            QVERIFY(s.model.sms().threadLoading());
            // Retried because the progress need not appear at the moment the load starts.
            QTRY_VERIFY(thread->progress()->isVisible());
            QVERIFY(thread->transcript()->viewport()->rect().contains(
                thread->progress()->geometry().center()));
            ViewTest::save(
                s.view.get(),
                QStringLiteral("messages-thread-loading-%1").arg(dark ? "dark" : "light"));
            // Lets the 504 through: the load ends in an error, with the banner in place of the
            // progress and no messages.
            s.rig.server.release();
            QTRY_VERIFY(thread->banner()->isVisible());
            QVERIFY(!s.model.sms().threadLoading());
            QVERIFY(!thread->progress()->isVisible());
            QVERIFY(s.model.sms().thread().isEmpty());

            // The good reply has to be in place before the click, or the reload would fail again.
            s.rig.answerMessages(ann,
                                 MessagesRig::page({MessagesRig::message("1", 1, true)}, 1, 0));
            auto *reload = s.view->findChild<ReloadButton *>();
            QVERIFY(reload);
            // A click on a disabled button does nothing, so the test waits until the button can
            // take it.
            QTRY_VERIFY(reload->isEnabled());
            QTest::mouseClick(reload, Qt::LeftButton);
            QTRY_COMPARE(s.model.sms().thread().size(), 1);
            QTRY_VERIFY(!thread->banner()->isVisible());
            const QList<ThreadEntry> rows = thread->transcriptModel()->entries();
            // The transcript can hold entries other than messages, so the message is looked for by
            // its key, made of "sms:" and its id, rather than by position or count.
            QVERIFY(std::any_of(rows.begin(), rows.end(), [](const ThreadEntry &entry) {
                return entry.key == QLatin1String("sms:1");
            }));
            QVERIFY(!thread->progress()->isVisible());
        }
    }

    // A switch of language, chosen in the settings or coming from the desktop, reaches every
    // text of the section and of the open conversation.
    void languageSwitchReachesEveryText_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("chosen") << false;
        QTest::newRow("desktop") << true;
    }
    void languageSwitchReachesEveryText()
    {
        QFETCH(bool, desktop);
        ListScreen s;
        const QString ann = QStringLiteral("+15145550199");
        seed(s.model).setConversations({conversation(ann, QStringLiteral("Ann Roy"), 0)});
        // An older page remains: the transcript opens with its "earlier messages" button.
        s.rig.answerMessages(ann, MessagesRig::page({MessagesRig::message("60", 1, true)}, 61, 60));
        s.show();
        // The offset of the loaded page is 60, so earlier messages remain and the transcript has
        // an entry to load them.
        QTRY_COMPARE(s.model.sms().threadOffset(), 60);
        MessageThreadView *thread = s.view->threadView();
        // Reads the entry from the model at each call instead of keeping it, so the same lambda
        // shows the text before and after a switch. It returns an empty string when there is no
        // such entry.
        const auto earlier = [&] {
            for (const ThreadEntry &entry : thread->transcriptModel()->entries()) {
                if (entry.kind == ThreadEntry::LoadEarlier)
                    return entry.text;
            }
            return QString();
        };
        const QString french = earlier();
        QCOMPARE(french, s.t("messages.loadEarlier"));

        // The two rows of data change different inputs: the desktop's languages with the
        // preference left alone, or the preference itself. Both take effect through the same
        // applyLanguage() call.
        if (desktop) {
            s.rig.app.preferredLanguages = {QStringLiteral("en-US")};
        } else {
            s.model.settings().setPreference(LanguagePreference::En);
        }
        s.model.applyLanguage();
        QCOMPARE(s.model.settings().language(), QStringLiteral("en"));
        const QString english = s.t("messages.loadEarlier");
        // Without a difference between the two texts, the next check would pass even if nothing
        // had been translated again.
        QVERIFY(english != french);
        QCOMPARE(earlier(), english);
        QCOMPARE(thread->composerField()->placeholder(), s.t("messages.placeholder"));
        QCOMPARE(thread->sendButton()->accessibleName(), s.t("messages.send"));
        QCOMPARE(s.view->newMessageButton()->text(), s.t("messages.newMessage"));
        QCOMPARE(s.view->searchField()->placeholderText(), s.t("messages.searchPlaceholder"));
        ViewTest::save(s.view.get(), QStringLiteral("messages-list-english-light"));

        // Goes back to French through the desktop in both cases, which also checks the switch in
        // the other direction and leaves the stored preference at System for the tests that
        // follow.
        s.rig.app.preferredLanguages = {QStringLiteral("fr-CA")};
        s.model.settings().setPreference(LanguagePreference::System);
        s.model.applyLanguage();
        QCOMPARE(earlier(), french);
        QCOMPARE(s.view->newMessageButton()->text(), s.t("messages.newMessage"));
    }

    // The section's error shows once: above the open conversation (or the new message), else
    // at the top of the column.
    void errorShowsOnce_data()
    {
        QTest::addColumn<QString>("where"); // "conversation", "new message", "nothing open"
        QTest::newRow("a send refused in the open conversation") << "conversation";
        QTest::newRow("a send refused from a new message") << "new message";
        QTest::newRow("the list refused with nothing open") << "nothing open";
    }
    // Causes one error in each of three situations and checks that exactly one banner shows it, in
    // the place that belongs to the situation.
    void errorShowsOnce()
    {
        QFETCH(QString, where);
        ListScreen s;
        const QString ann = QStringLiteral("+15145550199");
        // With no conversation seeded there is nothing to open by itself, so no thread view is
        // created and the error can only go to the column.
        if (where != QLatin1String("nothing open"))
            seed(s.model).setConversations({conversation(ann, QStringLiteral("Ann Roy"), 0)});
        s.rig.answerMessages(ann, MessagesRig::page({MessagesRig::message("1", 1, true)}, 1, 0));
        s.rig.server.replace("POST", "/sms/send", ScriptedReply::error(500, "boom", "Panne"));
        s.rig.server.replace("GET", "/sms/conversations",
                             ScriptedReply::error(500, "boom", "Panne"));
        s.show();
        if (where == QLatin1String("conversation")) {
            // The load of the messages must be over first, so that it cannot mix with the result
            // of the send.
            QVERIFY(MessagesRig::waitUntil([&] { return !s.model.sms().thread().isEmpty(); }));
            s.model.sms().setDraft(QStringLiteral("Salut"));
            s.rig.run(s.model.smsController().sendDraft());
        } else if (where == QLatin1String("new message")) {
            QVERIFY(MessagesRig::waitUntil([&] { return !s.model.sms().thread().isEmpty(); }));
            QTest::mouseClick(s.view->newMessageButton(), Qt::LeftButton);
            // A new message has no open contact, so the recipient has to be given along with the
            // draft.
            s.model.sms().setComposeRecipient(QStringLiteral("514 555 0111"));
            s.model.sms().setDraft(QStringLiteral("Salut"));
            s.rig.run(s.model.smsController().sendDraft());
        } else {
            s.rig.run(s.model.smsController().reloadConversations(true));
        }
        // A send's error is the section's; a refused list is the list's own.
        const std::optional<QString> error = s.model.session().listBanner()
                                                 ? s.model.session().listBanner()
                                                 : s.model.sms().conversationsStatus().error();
        QVERIFY(error && !error->isEmpty());
        QCoreApplication::processEvents();
        // Comparing the whole list catches both a missing banner and the same error shown twice.
        QCOMPARE(shownBanners(s.view.get()), QStringList{*error});
        MessageThreadView *thread = s.view->threadView();
        QCOMPARE(bool(thread), where != QLatin1String("nothing open"));
        // The column's own banner is the fallback: visible exactly when there is no thread view.
        QCOMPARE(s.view->banner()->isVisible(), !thread);
        if (thread)
            QVERIFY(thread->banner()->isVisible());
        // Spaces become dashes in the picture's name: "new message" gives
        // messages-list-error-new-message.
        ViewTest::save(
            s.view.get(),
            QStringLiteral("messages-list-error-%1").arg(QString(where).replace(u' ', u'-')));
    }

    // The conversation list failed, then a send in the open conversation: two errors, one each.
    // The next poll brings the list: its outdated error goes, the send's stays.
    void pollClearsOnlyTheListsOwnError()
    {
        ListScreen s;
        const QString ann = QStringLiteral("+15145550199");
        seed(s.model).setConversations({conversation(ann, QStringLiteral("Ann Roy"), 0)});
        s.rig.answerMessages(ann, MessagesRig::page({MessagesRig::message("1", 1, true)}, 1, 0));
        s.rig.server.replace("POST", "/sms/send", ScriptedReply::error(500, "boom", "Panne"));
        // The text differs from that of the refused send, so the checks can tell which of the two
        // errors remains.
        s.rig.server.replace("GET", "/sms/conversations",
                             ScriptedReply::error(500, "boom", "Liste en panne"));
        s.show();
        QVERIFY(MessagesRig::waitUntil([&] { return !s.model.sms().thread().isEmpty(); }));
        // The list's error is kept in its own status and the send's in the session's banner. The
        // send that follows therefore does not replace it, and each can be cleared alone.
        s.rig.run(s.model.smsController().reloadConversations(true));
        const std::optional<QString> listError = s.model.sms().conversationsStatus().error();
        QVERIFY(listError);
        s.model.sms().setDraft(QStringLiteral("Salut"));
        s.rig.run(s.model.smsController().sendDraft());
        const std::optional<QString> sendError = s.model.session().listBanner();
        QVERIFY(sendError);
        QCoreApplication::processEvents();
        // The extra parentheses are needed because the preprocessor would take the comma between
        // the braces for the start of another macro argument.
        QCOMPARE(shownBanners(s.view.get()), (QStringList{*listError, *sendError}));

        // The list now answers with the same contact, so the open conversation stays in it and
        // only the error is expected to change.
        s.rig.server.replace(
            "GET", "/sms/conversations",
            ScriptedReply::json(
                200, QByteArrayLiteral("{\"conversations\":[{\"contact\":\"") + ann.toUtf8() +
                         QByteArrayLiteral("\",\"last_message_type\":1,\"unread_count\":0}]}")));
        s.rig.run(s.model.smsController().pollInbox());
        QCoreApplication::processEvents();
        QCOMPARE(s.model.sms().conversationsStatus().error(), std::nullopt);
        QCOMPARE(shownBanners(s.view.get()), QStringList{*sendError});
        QVERIFY(!s.view->banner()->isVisible());
        // The send's error stays above the conversation: a successful poll says nothing about the
        // message that was refused.
        QVERIFY(s.view->threadView()->banner()->isVisible());
        ViewTest::save(s.view.get(), QStringLiteral("messages-poll-clears-list-error"));
    }

    // Holds two searches at the server, lets the older one finish first with an error, then the
    // newer one with a hit. Only the reply to the text now in the field may change what is shown.
    void olderSearchReplyIsDropped()
    {
        ListScreen s;
        seed(s.model).setConversations({conversation(QStringLiteral("+15145550199"), {}, 0)});
        seed(s.model).setThreadContact(QStringLiteral("+15145550199"));
        s.rig.answerMessages(QStringLiteral("+15145550199"), MessagesRig::page({}, 0, 0));
        s.show();
        // Set after the view is shown and before typing, so both searches wait until the test
        // releases them.
        s.rig.server.hold("GET", "/sms/search");
        s.view->searchField()->setFocus();
        // The reply to "B" is an error and comes while "Bo" is typed: it does not show.
        s.rig.server.replace("GET", "/sms/search", ScriptedReply::error(500, "boom", "Panne"));
        QTest::keyClick(s.view->searchField(), 'B');
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 1; }));
        // Swapped only once the first request is held, so that the error belongs to "B" and the
        // file to "Bo".
        s.rig.server.replace("GET", "/sms/search", ScriptedReply::file(200, "sms_search.json"));
        QTest::keyClick(s.view->searchField(), 'o');
        QCOMPARE(s.model.sms().messageQuery(), QStringLiteral("Bo"));
        // One search per keystroke.
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 2; }));
        // The held replies are in the order the requests arrived.
        int older = -1, position = 0;
        // Finds the place of "B" among the search requests alone, since the server also recorded
        // others. If "B" came first its position is 0, if "Bo" did it is 1; -1 means it was not
        // sent.
        for (const RecordedRequest &r : s.rig.server.requests()) {
            if (r.path != "/sms/search")
                continue;
            if (r.query == "query=B")
                older = position;
            ++position;
        }
        QVERIFY(older >= 0);
        s.rig.server.releaseOne(older);
        // Something that must not happen cannot be waited for, so the test gives the dropped reply
        // time to arrive before checking that nothing changed.
        QTest::qWait(50);
        QVERIFY2(s.model.sms().searchHits().isEmpty(),
                 qPrintable(s.rig.sent().join(QLatin1Char(' '))));
        QCOMPARE(shownBanners(s.view.get()), QStringList());
        // While the reply to "Bo" is pending there are no hits, so the results area shows its
        // empty page.
        QCOMPARE(s.view->columnStack()->currentWidget(), s.view->noResults());
        // Lets the remaining request through; its reply is the one with a single hit.
        s.rig.server.release();
        QVERIFY(MessagesRig::waitUntil([&] { return s.model.sms().searchHits().size() == 1; }));
        QCOMPARE(s.view->columnStack()->currentWidget(), s.view->searchList());
        QListView *results = s.view->searchList();
        QCOMPARE(results->model()->rowCount(), 1);
        // Only the start is compared because the row's text goes on after the formatted number.
        QVERIFY(results->model()->index(0, 0).data().toString().startsWith(
            QStringLiteral("1 (514) 555-0199")));
        ViewTest::save(s.view.get(), QStringLiteral("messages-list-search-light"));

        // A hit opens its conversation.
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
                          results->visualRect(results->model()->index(0, 0)).center());
        QCOMPARE(s.model.sms().threadContact(),
                 std::optional<QString>(QStringLiteral("+15145550199")));

        // Clearing the text empties the results at once and shows the conversations again.
        s.view->searchField()->clear();
        // Checked without a wait: the results are dropped by the change of text itself and not by
        // a reply.
        QVERIFY(s.model.sms().searchHits().isEmpty());
        QCOMPARE(s.view->columnStack()->currentWidget(), s.view->conversationList());
    }
};

int main(int argc, char **argv)
{
    // Set before the application and any date formatting, so that dates given in UTC produce the
    // same texts and pictures whatever the time zone of the machine.
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    TestMessagesView test;
    // Returns zero only when every test passed, so the exit code tells the test runner the result.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messages_view.moc"
