// The call window over the state object, a recording engine and a fake clock.
#include "app_harness.h"
#include "calls/audio_menu.h"
#include "calls/call_controls.h"
#include "calls/call_window.h"
#include "calls/call_window_presenter.h"
#include "calls/in_call_pad.h"
#include "calls/transfer_sheet.h"
#include "kit/double_click_guard.h"
#include "kit/fit_label.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "real_mouse.h"
#include "screen_fit.h"
#include "view_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolTip>

namespace {

// Fills in what a call needs to be listed. The secure mark and the start time keep their defaults,
// and scenarios that need them set them afterwards.
LiveCall liveCall(const QString &id, const QString &phase, const QString &name = {},
                  const QString &number = {}, bool held = false)
{
    LiveCall call;
    call.id = id;
    // The value is taken unchecked, so the phase must be a raw value that CallPhases knows, such
    // as "ringing".
    call.phase = CallPhases::fromRawValue(phase).value();
    call.name = name;
    call.number = number;
    call.held = held;
    return call;
}

// Looks a text up without a model. Tests that switch the language compare with the localizer of
// their own model instead.
QString t(const char *key)
{
    return AppHarness::text(key);
}

// Runs the queued main-thread work (the tasks Answer and Consult start).
using ViewTest::settle;

// Lays the widget out as the event loop would, then saves its grab.
void saveScreen(QWidget *widget, const QString &name)
{
    // Queued work can still change the layout, and a grab taken before it ran would show the
    // former state.
    settle();
    ViewTest::save(widget, name);
}

void click(QAbstractButton *button)
{
    // A failed check returns from this helper only, which keeps a null button from being used; the
    // calling test is marked as failed but goes on.
    QVERIFY(button);
    // A hidden button would otherwise take the synthetic click, and a test could pass through a
    // control no user can reach. Tests that click a disabled or hidden control on purpose bypass
    // this helper.
    QVERIFY2(button->isVisible(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The state of the window a test sets up: calls plus the flags the screen reads.
struct Setup {
    // List order counts: the window picks the shown call, the card and the held entries by
    // position as well as by phase.
    QList<LiveCall> calls;
    bool conference = false;
    bool pad = false;
    bool muted = false;
    // The id of the call waiting to be transferred while the other party is consulted, not the id
    // of the consultation call.
    std::optional<QString> consultID;
};

// Builds a state by name. A name that matches no branch gives an empty call list with the flags
// off.
Setup scenario(const QString &name)
{
    Setup s;
    LiveCall ann = liveCall("a", "active", "Ann Lee", "5145550199");
    ann.secure = true;
    // The test clock starts at 12:00:00 UTC, so this call has run for 65 seconds when a test
    // begins.
    ann.started = QDateTime(QDate(2026, 3, 1), QTime(11, 58, 55), Qt::UTC);
    LiveCall bob = liveCall("b", "active", "", "15145550123");
    // This call has no name and no secure mark, which makes its formatted number the title.
    bob.started = QDateTime(QDate(2026, 3, 1), QTime(11, 59, 30), Qt::UTC);
    if (name == "incoming") {
        s.calls = {liveCall("a", "incoming", "Ann Lee", "5145550199")};
    } else if (name == "active") {
        s.calls = {ann};
    } else if (name == "calling") {
        // A call with a short number and no name: the number becomes the title and the number line
        // stays empty.
        s.calls = {liveCall("a", "calling", "", "204")};
    } else if (name == "held") {
        // The flag is set before the list is built, because the list takes copies and a later
        // change to the local call would not reach it.
        ann.held = true;
        s.calls = {ann, bob};
    } else if (name == "single-held") {
        ann.held = true;
        s.calls = {ann};
    } else if (name == "conference") {
        s.calls = {ann, bob};
        s.conference = true;
    } else if (name == "second-call") {
        s.calls = {ann, liveCall("c", "incoming", "Carol Diaz", "4385550111")};
    } else if (name == "ended") {
        // The ended call stays in the list, so the window still has a name and a number to show.
        ann.phase = CallPhase::Ended;
        s.calls = {ann};
    } else if (name == "pad") {
        s.calls = {ann};
        s.pad = true;
    } else if (name == "muted") {
        s.calls = {ann};
        s.muted = true;
    } else if (name == "consulting") {
        ann.held = true;
        s.calls = {ann, liveCall("b", "ringing", "", "204")};
        // Names call a, the held one, while the ringing b is the party being consulted.
        s.consultID = "a";
    }
    return s;
}

// The states of the window with the longest names and texts a user meets: a caller's name on two
// lines, the held party under it, a consultation, a conference of four.
Setup longScenario(const QString &name)
{
    // Both parties have a name, a number, a start time and the secure mark, so the rows under test
    // are filled as far as they can be.
    LiveCall jean = liveCall("a", "active", "Jean-François Gagnon", "5145550199");
    jean.secure = true;
    jean.started = QDateTime(QDate(2026, 3, 1), QTime(11, 58, 55), Qt::UTC);
    LiveCall marie = liveCall("b", "active", "Marie-Ève Tremblay-Lachance", "4385550123");
    marie.secure = true;
    marie.started = QDateTime(QDate(2026, 3, 1), QTime(11, 59, 30), Qt::UTC);
    Setup s;
    if (name == "incoming") {
        // Built afresh instead of copying the prepared call, because a call that has not been
        // answered has neither a start time nor a secure mark.
        s.calls = {liveCall("a", "incoming", jean.name, jean.number)};
    } else if (name == "calling") {
        s.calls = {liveCall("a", "calling", jean.name, jean.number)};
    } else if (name == "active") {
        s.calls = {jean};
    } else if (name == "held") {
        jean.held = true;
        s.calls = {jean, marie};
    } else if (name == "second-call") {
        s.calls = {jean, liveCall("c", "incoming", marie.name, marie.number)};
    } else if (name == "consulting") {
        jean.held = true;
        // The consulted party has not answered yet. The "consulted" state below differs in this
        // phase alone, and the complete button must show in both.
        marie.phase = CallPhase::Ringing;
        s.calls = {jean, marie};
        s.consultID = "a";
    } else if (name == "consulted") {
        jean.held = true;
        s.calls = {jean, marie};
        s.consultID = "a";
    } else if (name == "conference") {
        // The fourth participant has no name, so one of the rows falls back on the number.
        s.calls = {jean, marie, liveCall("c", "active", "Carole Diaz-Bouchard", "4385550111"),
                   liveCall("d", "active", "", "15145550177")};
        s.conference = true;
    } else if (name == "ended") {
        jean.phase = CallPhase::Ended;
        s.calls = {jean};
    } else if (name == "pad") {
        s.calls = {jean};
        s.pad = true;
    }
    return s;
}

// The texts and controls of a call window that lie half under the card of a second call: a user
// reads them as cut (whole under it, they are hidden).
QStringList halfCovered(CallWindow *window)
{
    // Returns one line of text per fault, so a failing test can print what is cut and where; an
    // empty list means nothing is.
    QStringList faults;
    // Without a visible card nothing can be covered.
    QWidget *card = window->card();
    if (!card->isVisibleTo(window))
        return faults;
    // The card's geometry is in its parent's coordinates while the other rects are mapped to the
    // window, so the two must share the same origin.
    const QRect cover = card->geometry();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Parts of the card itself are skipped, as are plain containers: a container may well
        // reach under the card without any text being cut.
        if (!widget->isVisibleTo(window) || card->isAncestorOf(widget) ||
            !(qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget) ||
              qobject_cast<FitLabel *>(widget) || qobject_cast<FittedTitle *>(widget)))
            continue;
        const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        // With a card over rows 0 to 99, a label over rows 90 to 119 meets it without lying inside
        // and is a fault. A label over rows 20 to 49 is wholly hidden and is not.
        if (cover.intersects(rect) && !cover.contains(rect))
            faults << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 half under the card (bottom %7)")
                          .arg(QString::fromLatin1(widget->metaObject()->className()),
                               widget->property("text").toString())
                          .arg(rect.x())
                          .arg(rect.y())
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(cover.bottom());
    }
    return faults;
}

// What a user would see cut: every visible text and control of the window whose rect is smaller
// than it needs, or not inside the window, or half under the card of a second call.
QStringList clippedParts(QWidget *window)
{
    // Accepts any widget because the transfer sheet is checked with it too; the check against the
    // card applies to a call window alone.
    QStringList faults;
    if (auto *callWindow = qobject_cast<CallWindow *>(window))
        faults << halfCovered(callWindow);
    const QRect inside = window->rect();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Hidden controls may keep an old or zero size, which would be reported as a fault
        // although nobody sees them.
        if (!widget->isVisibleTo(window))
            continue;
        QSize needed;
        QString text;
        if (auto *title = qobject_cast<FittedTitle *>(widget)) {
            // The title wraps, so no width is demanded. What it needs is the height its text takes
            // at the width it was given.
            needed = QSize(0, title->heightForWidth(title->width()));
            text = title->text();
        } else if (auto *fit = qobject_cast<FitLabel *>(widget)) {
            // It wraps and elides within its width.
            needed = QSize(0, fit->heightForWidth(fit->width()));
            text = fit->text();
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            // A plain label or button neither shrinks nor elides in this check, so its whole size
            // hint is required in both directions.
            needed = label->sizeHint();
            text = label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            needed = button->sizeHint();
            text = button->text();
        } else {
            // Containers and other widgets have no text of their own; their children are visited
            // by the same loop.
            continue;
        }
        const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        // Three separate faults share this test: too narrow, too low, or partly outside the
        // window. The message gives the rect and the needed size, which tells them apart.
        if (widget->width() < needed.width() || widget->height() < needed.height() ||
            !inside.contains(rect))
            faults << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 needs %7x%8")
                          .arg(QString::fromLatin1(widget->metaObject()->className()), text)
                          .arg(rect.x())
                          .arg(rect.y())
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(needed.width())
                          .arg(needed.height());
    }
    return faults;
}

// A caller's name as long as a SIP header lets it be (960 characters): words, or one word.
QString hugeName(bool words)
{
    // The first piece holds blanks where a line can break; the second is a single word that must
    // be broken inside or elided.
    const QString piece = words ? QStringLiteral("Marie-Ève Tremblay-Lachance ")
                                : QStringLiteral("MarieÈveTremblayLachance");
    // The added one makes up for the rounding of the division. The piece with blanks has 28
    // characters: 960 / 28 is 34, so 35 copies give 980, which are then cut to 960.
    return piece.repeated(960 / piece.size() + 1).left(960).trimmed();
}

// The states of the window where a name or a reason can be long, with huge names.
Setup hugeScenario(const QString &name, const QString &caller, const QString &other)
{
    // The caller's name goes to the call the main title shows and the other name to the second
    // party.
    LiveCall first = liveCall("a", "active", caller, "5145550199");
    // A call whose audio is not encrypted never showed as secure.
    first.secure = name != "insecure";
    first.started = QDateTime(QDate(2026, 3, 1), QTime(11, 58, 55), Qt::UTC);
    LiveCall second = liveCall("b", "active", other, "4385550123");
    second.started = QDateTime(QDate(2026, 3, 1), QTime(11, 59, 30), Qt::UTC);
    Setup s;
    if (name == "incoming") {
        s.calls = {liveCall("a", "incoming", caller, first.number)};
    } else if (name == "active" || name == "insecure") {
        // Both states hold the same single call. For "insecure" the test then ends it through the
        // controller, to get the reason on screen.
        s.calls = {first};
    } else if (name == "held") {
        // Here the second call is the held one, so the first stays on screen with the huge name in
        // the title and the other name in the held entry.
        second.held = true;
        s.calls = {first, second};
    } else if (name == "second-call") {
        s.calls = {first, liveCall("c", "incoming", other, second.number)};
    } else if (name == "conference") {
        s.calls = {first, second};
        s.conference = true;
    }
    return s;
}

// The lines `title` paints, as painted.
QStringList paintedLines(FittedTitle *title)
{
    // The recorder takes the place of a screen: rendering runs the widget's own painting, and each
    // text drawn is kept, which shows the wrapping and the ellipsis that text() cannot tell.
    TextRecorder recorder;
    title->render(&recorder);
    return recorder.texts();
}

// The tooltip shown over `widget` at its centre, or an empty text when none shows.
QString toolTipOver(QWidget *widget)
{
    // Dismisses a tooltip left from an earlier check before asking for a new one.
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, widget->rect().center(),
                    widget->mapToGlobal(widget->rect().center()));
    // Sent directly, which spares the test the hover delay. sendEvent returns once the event is
    // handled, so the event can live on the stack.
    QCoreApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Writes all five parts of the state, defaults included, so applying a second scenario to the same
// fixture clears the pad, mute, conference and consultation of the first.
void apply(AppHarness &h, const Setup &s)
{
    seed(h.model).setCalls(s.calls);
    seed(h.model).setConference(s.conference);
    seed(h.model).setShowInCallPad(s.pad);
    seed(h.model).setMuted(s.muted);
    seed(h.model).setConsultID(s.consultID);
    // Throws away the engine commands recorded during the set-up, so that a later take() returns
    // just what the test itself caused.
    h.sip.take();
}

} // namespace

// Most tests here seed a state, act on a real widget and read back the widget, the model or the
// recorded engine commands. Time comes from the harness clock, so running times and delays are
// stepped by hand.
class TestCallWindow : public QObject
{
    Q_OBJECT

    struct Fixture {
        // Declared before the window because members are destroyed in reverse order: the window
        // refers to the model and has to go first.
        AppHarness h;
        int yields = 0;
        // The callback stands where the main window would be brought forward, and counts how often
        // the call window asks for that.
        CallWindow window{h.model, [this] { ++yields; }};
        Fixture()
        {
            // The window is shown while there is no call yet, so the states seeded later also test
            // that an open window updates itself.
            window.show();
            window.activateWindow();
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // Text widths decide wrapping and fitting, so the same font has to be in place before any
        // window is built.
        ViewTest::useTestFont();
        // Installed once for the whole run, so the clicks of the tests below are subject to it as
        // well.
        DoubleClickGuard::install();
    }

    // Which controls show in each phase, with a grab of each state.
    void controlsByPhase_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("numberLine");
        // "answerRow" means Decline and Answer, "roundButtons" the mute, transfer and hang-up
        // controls, and "card" the panel of a second ringing call.
        QTest::addColumn<bool>("answerRow");
        QTest::addColumn<bool>("roundButtons");
        QTest::addColumn<bool>("pad");
        QTest::addColumn<bool>("swapMerge");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("card");
        QTest::addColumn<int>("heldEntries");

        QTest::newRow("incoming") << "incoming"
                                  << "Ann Lee"
                                  << "(514) 555-0199" << true << false << false << false << false
                                  << false << 0;
        QTest::newRow("active") << "active"
                                << "Ann Lee"
                                << "(514) 555-0199" << false << true << false << false << false
                                << false << 0;
        QTest::newRow("calling") << "calling"
                                 << "204"
                                 << "" << false << true << false << false << false << false << 0;
        // The held call comes first in the list, but the screen shows the second, which has no
        // name. The first one becomes the single held entry.
        QTest::newRow("held") << "held"
                              << "1 (514) 555-0123"
                              << "" << false << true << false << true << false << false << 1;
        QTest::newRow("single-held")
            << "single-held"
            << "Ann Lee"
            << "(514) 555-0199" << false << true << false << false << false << false << 0;
        // The empty title is not a claim about the title label: the test skips the title and the
        // number line in a conference.
        QTest::newRow("conference") << "conference"
                                    << ""
                                    << "" << false << true << false << true << false << false << 0;
        // The call already going on keeps the screen and its round buttons, and the ringing call
        // adds the card without a held entry.
        QTest::newRow("second-call")
            << "second-call"
            << "Ann Lee"
            << "(514) 555-0199" << false << true << false << false << false << true << 0;
        QTest::newRow("ended") << "ended"
                               << "Ann Lee"
                               << "(514) 555-0199" << false << false << false << false << false
                               << false << 0;
        QTest::newRow("pad") << "pad"
                             << "Ann Lee"
                             << "(514) 555-0199" << false << false << true << false << false
                             << false << 0;
        QTest::newRow("muted") << "muted"
                               << "Ann Lee"
                               << "(514) 555-0199" << false << true << false << false << false
                               << false << 0;
        // The complete button shows as soon as a consultation is recorded. Swap and merge do not,
        // because the consulted party is still ringing.
        QTest::newRow("consulting") << "consulting"
                                    << "204"
                                    << "" << false << true << false << false << true << false << 1;
    }
    void controlsByPhase()
    {
        QFETCH(QString, state);
        QFETCH(QString, title);
        QFETCH(QString, numberLine);
        QFETCH(bool, answerRow);
        QFETCH(bool, roundButtons);
        QFETCH(bool, pad);
        QFETCH(bool, swapMerge);
        QFETCH(bool, complete);
        QFETCH(bool, card);
        QFETCH(int, heldEntries);

        Fixture f;
        apply(f.h, scenario(state));
        CallWindow &w = f.window;
        const bool conference = f.h.model.call().conference();
        // The two screens exclude each other, and the conference flag decides which is shown, not
        // the number of calls.
        QCOMPARE(w.singleScreen()->isVisibleTo(&w), !conference);
        QCOMPARE(w.conferenceScreen()->isVisibleTo(&w), conference);
        if (!conference) {
            QCOMPARE(w.titleLabel()->text(), title);
            // With nothing to say the number line is hidden, not left blank, so its text is
            // checked only when one is expected.
            QCOMPARE(w.numberLabel()->isVisibleTo(&w), !numberLine.isEmpty());
            if (!numberLine.isEmpty())
                QCOMPARE(w.numberLabel()->text(), numberLine);
        }
        QCOMPARE(w.incomingRow()->isVisibleTo(&w), answerRow);
        QCOMPARE(w.muteButton()->isVisibleTo(&w), roundButtons);
        QCOMPARE(w.transferButton()->isVisibleTo(&w), roundButtons);
        // The hang-up control goes with the round buttons: none while the pad is open.
        QCOMPARE(w.hangupButton()->isVisibleTo(&w), roundButtons);
        QCOMPARE(w.pad()->isVisibleTo(&w), pad);
        QCOMPARE(w.hideKeypadButton()->isVisibleTo(&w), pad);
        QCOMPARE(w.swapButton()->isVisibleTo(&w), swapMerge);
        QCOMPARE(w.mergeButton()->isVisibleTo(&w), swapMerge);
        QCOMPARE(w.completeButton()->isVisibleTo(&w), complete);
        QCOMPARE(w.card()->isVisibleTo(&w), card);
        // The cast gives both sides the same type, as QCOMPARE requires.
        QCOMPARE(w.heldEntries().size(), qsizetype(heldEntries));
        saveScreen(&w, QStringLiteral("calls-window-") + state);
    }

    // Every state shows every control and text whole, with the longest names; a grab of each
    // on a light and on a dark desktop.
    void everyStateFits_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dark");
        // Ten states on two palettes give twenty rows, named like "held-dark".
        for (const char *state : {"incoming", "calling", "active", "held", "second-call",
                                  "consulting", "consulted", "conference", "ended", "pad"}) {
            for (const bool dark : {false, true})
                QTest::addRow("%s-%s", state, dark ? "dark" : "light")
                    << QString::fromLatin1(state) << dark;
        }
    }
    void everyStateFits()
    {
        QFETCH(QString, state);
        QFETCH(bool, dark);
        // The palette belongs to the application and is set before the window is built, so the
        // window starts out under it.
        QApplication::setPalette(ViewTest::palette(dark));
        Fixture f;
        apply(f.h, longScenario(state));
        CallWindow &w = f.window;
        // Layout may take a few turns of the event loop to settle, so the check is repeated until
        // it passes or times out. The failure text is worked out anew to show what is still cut.
        QTRY_VERIFY2(clippedParts(&w).isEmpty(), qPrintable(clippedParts(&w).join(u'\n')));
        // The width is fixed whatever the texts; a long content may only make the window taller
        // than 700.
        QCOMPARE(w.width(), 420);
        QVERIFY(w.height() >= 700);
        if (state == "consulting" || state == "consulted")
            QVERIFY(w.completeButton()->isVisible());
        if (state == "conference")
            QCOMPARE(w.conferenceRows().size(), 4);
        saveScreen(&w, QStringLiteral("calls-window-fit-%1-%2")
                           .arg(state, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // Gives the following tests the light palette again, since it is shared by the whole run.
        QApplication::setPalette(ViewTest::lightPalette());
    }

    // Huge callers' names and the longest reasons, in French and Spanish: every text the window
    // paints lies within its widget and the window (whole, or elided on its last line); a name
    // takes at most two lines, the second ending with an ellipsis, and its tooltip shows it whole.
    void hugeNamesShowWholeOrElided_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<bool>("words");
        // Six states, two languages and two kinds of name give 24 rows.
        for (const char *state :
             {"insecure", "incoming", "active", "held", "second-call", "conference"}) {
            for (const auto &[language, code] : {std::pair{LanguagePreference::Fr, "fr"},
                                                 std::pair{LanguagePreference::Es, "es"}}) {
                for (const bool words : {true, false})
                    QTest::addRow("%s-%s-%s", state, code, words ? "words" : "one-word")
                        << QString::fromLatin1(state) << language << words;
            }
        }
    }
    void hugeNamesShowWholeOrElided()
    {
        QFETCH(QString, state);
        QFETCH(LanguagePreference, language);
        QFETCH(bool, words);
        Fixture f;
        // The guard also runs when a failed check leaves the test early. Being declared after the
        // fixture, it runs while the model is still alive.
        const auto restore = qScopeGuard([&] {
            f.h.model.settings().setPreference(LanguagePreference::System);
            f.h.model.applyLanguage();
        });
        f.h.model.settings().setPreference(language);
        f.h.model.applyLanguage();
        const QString caller = hugeName(words);
        // The other party gets the opposite kind of name, so a row with two parties tests words
        // and one long word together. The prefix keeps the two names apart.
        const QString other = QStringLiteral("Zoé ") + hugeName(!words);
        apply(f.h, hugeScenario(state, caller, other));
        if (state == "insecure") {
            // The audio of the call turns out not to be encrypted: it ends, saying why.
            f.h.model.callController().updateMedia(QStringLiteral("a"), false);
            QCOMPARE(f.window.phaseLabel()->text(),
                     f.h.model.localizer().text(QStringLiteral("call.endReasons.insecure")));
        }
        CallWindow &w = f.window;
        settle();
        QTRY_VERIFY2(ScreenFit::faults(&w).isEmpty(),
                     qPrintable(ScreenFit::faults(&w).join(u'\n')));
        // Checked apart from the general faults, because a text can lie within the window and
        // still be cut by the card.
        QTRY_VERIFY2(halfCovered(&w).isEmpty(), qPrintable(halfCovered(&w).join(u'\n')));
        QCOMPARE(w.width(), 420);

        // With a second call ringing, the title checked is the one on the card, which has the
        // other name; in the remaining states it is the main title.
        FittedTitle *title = state == "second-call" ? w.cardTitle() : w.titleLabel();
        // In a conference the single-call title is hidden, and the checks on its lines are left
        // out.
        if (title && title->isVisibleTo(&w)) {
            const QString name = title->text();
            const QStringList lines = paintedLines(title);
            // A name of this length must fill both lines: one line would mean no wrapping, three
            // would push the controls down.
            QCOMPARE(lines.size(), 2);
            QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
            // Wrapping may leave a blank at the end of the first line, so it is trimmed before
            // being compared with the start of the name.
            QVERIFY(name.startsWith(lines.first().trimmed()));
            // The tooltip is compared with the text TextLayout builds from the full name, not with
            // the elided lines.
            QCOMPARE(toolTipOver(title), TextLayout::toolTip(name));
        }
        const QString screen =
            QStringLiteral("calls-window-huge-%1-%2-%3")
                .arg(state,
                     language == LanguagePreference::Fr ? QStringLiteral("fr")
                                                        : QStringLiteral("es"),
                     words ? QStringLiteral("words") : QStringLiteral("one-word"));
        saveScreen(&w, screen);
    }

    // A window built while the call is already there (the first call after a start: the window
    // is made at the first present) shows the caller's name whole, not squeezed to the height
    // the title had before it was laid out.
    void titleWholeInTheFirstWindow()
    {
        AppHarness h;
        // Seeded before the presenter builds its window. The shared fixture shows its window
        // first, so it cannot be used for this case.
        seed(h.model).setCalls({liveCall("a", "incoming", "Jean-François Gagnon", "5145550199")});
        CallWindowPresenter presenter;
        presenter.setModel(&h.model);
        presenter.present();
        CallWindow *window = presenter.window();
        // A window not yet exposed may not have its final layout.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY2(clippedParts(window).isEmpty(), qPrintable(clippedParts(window).join(u'\n')));
        saveScreen(window, QStringLiteral("calls-window-first-incoming"));
    }

    // Made ahead of the first call, the window loads its fonts and symbols while hidden: nothing
    // shows, and the first call looks as in a window that was not made ahead, its title at the
    // largest size or shrunk for a long name.
    void warmUpShowsAndChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shrunk");
        QTest::newRow("short") << QStringLiteral("Benoît Lafleur") << false;
        QTest::newRow("long") << QStringLiteral("Marie-Ève Desrochers-Villeneuve de Beaumont")
                              << true;
    }
    void warmUpShowsAndChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(bool, shrunk);
        AppHarness h;
        // This window gets an empty callback, as no test step here asks for the main window.
        CallWindow warmed(h.model, {});
        const QList<std::function<void()>> steps = warmed.warmUpSteps();
        // The warming is split into several steps so that it can be spread over turns of the event
        // loop; here they are run in a row.
        QVERIFY(steps.size() > 2);
        for (const auto &step : steps) {
            step();
            // Checked after each step, since a window that appears for a moment during one step
            // would be missed by a single check at the end.
            QVERIFY(!warmed.isVisible());
        }
        // The window exists as a hidden top-level widget after the steps, and is the one used
        // below.
        QVERIFY(QApplication::topLevelWidgets().contains(&warmed));
        seed(h.model).setCalls({liveCall("a", "incoming", name, "5145550100")});
        // Built after the call was seeded and never warmed, this one serves as the reference
        // picture.
        CallWindow plain(h.model, {});
        for (CallWindow *window : {&warmed, &plain}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        settle();
        const auto *title = warmed.findChild<FittedTitle *>();
        QVERIFY(title);
        QCOMPARE(title->text(), name);
        // The title starts at 34 pixels and shrinks when the name does not fit, so a size below 34
        // means it was shrunk.
        QCOMPARE(title->fittedPixelSize() < 34, shrunk);
        // The pictures must match pixel for pixel, which would reveal any difference in font, size
        // or position left by the warming.
        QCOMPARE(warmed.grab().toImage(), plain.grab().toImage());
        saveScreen(&warmed, QStringLiteral("calls-window-first-incoming-warmed-%1")
                                .arg(QString::fromLatin1(QTest::currentDataTag())));
    }

    // The presenter warms a window it made ahead a step a turn, until a call shows it or the
    // state object goes (which deletes the window and the steps left).
    void presenterWarmsUpUntilShownOrGone()
    {
        // Declared outside the blocks, the presenter outlives the first two state objects, which
        // lets it be detached from one and given the next.
        CallWindowPresenter presenter;
        {
            AppHarness h;
            presenter.setModel(&h.model);
            presenter.prepare();
            // Made in the next turn.
            QVERIFY(!presenter.window());
            QTRY_VERIFY(presenter.window());
            // A QPointer turns null when its object is deleted, so the deletion can be checked
            // without touching freed memory.
            QPointer<CallWindow> window = presenter.window();
            QVERIFY(!window->isVisible());
            presenter.setModel(nullptr);
            QVERIFY(!window);
            // Lets the queued turns run after the window is gone: a warming step still waiting
            // must not reach the deleted window.
            settle();
        }
        {
            // Gone before its making: nothing is made.
            AppHarness h;
            presenter.setModel(&h.model);
            presenter.prepare();
            presenter.setModel(nullptr);
            settle();
            QVERIFY(!presenter.window());
        }
        AppHarness h;
        presenter.setModel(&h.model);
        presenter.prepare();
        QTRY_VERIFY(presenter.window());
        CallWindow *window = presenter.window();
        QVERIFY(!window->isVisible());
        // The call arrives right after the window is made, so it may be shown before the warming
        // has ended.
        seed(h.model).setCalls({liveCall("a", "incoming", "Ann Lee", "5145550199")});
        presenter.present();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle();
        // Presenting must use the window made ahead instead of building a second one.
        QCOMPARE(presenter.window(), window);
        QVERIFY(window->isVisible());
        QTRY_VERIFY2(clippedParts(window).isEmpty(), qPrintable(clippedParts(window).join(u'\n')));
    }

    // The window is built over one state object and goes with it: taking the state object away
    // (as the program does before the state object ends) deletes the window, and a later
    // present without one builds nothing.
    void windowGoesWithItsStateObject()
    {
        CallWindowPresenter presenter;
        QPointer<CallWindow> window;
        {
            AppHarness h;
            seed(h.model).setCalls({liveCall("a", "active", "Ann Lee", "5145550199")});
            presenter.setModel(&h.model);
            presenter.present();
            window = presenter.window();
            QVERIFY(window);
            // Detaching deletes the window at once, while the state object still exists; the
            // window holds a reference to it and may not outlive it.
            presenter.setModel(nullptr);
            QVERIFY(!window);
            QVERIFY(!presenter.window());
        }
        presenter.present();
        QVERIFY(!presenter.window());
    }

    void phaseLineAndMarks()
    {
        Fixture f;
        apply(f.h, scenario("active"));
        CallWindow &w = f.window;
        // Started 65 s before the clock's time.
        QCOMPARE(w.phaseLabel()->text(),
                 f.h.model.callController().callPhaseText(f.h.model.call().calls()[0]));
        // From 11:58:55 to 12:00:00 is 65 seconds, shown as 1:05.
        QVERIFY(w.phaseLabel()->text().contains(QLatin1String("1:05")));
        QVERIFY(w.secureRow()->isVisibleTo(&w));
        QCOMPARE(w.secureMark()->text(), t("call.secure"));
        // The running time advances on the clock, second by second, while the window is shown.
        QVERIFY(w.ticker().isRunning());
        // Advancing the fake clock also fires the ticker, so the label is up to date as soon as
        // the call returns: 65 + 60 seconds is 2:05.
        f.h.clock.advance(60);
        QVERIFY(w.phaseLabel()->text().contains(QLatin1String("2:05")));
        f.h.clock.advance(1);
        QVERIFY(w.phaseLabel()->text().contains(QLatin1String("2:06")));
        w.hide();
        // A hidden window stops ticking, so no work is done for a label nobody sees.
        QVERIFY(!w.ticker().isRunning());
        // These ten seconds pass unseen. The time is worked out from the start of the call and not
        // counted in ticks, so it must be right when the window returns.
        f.h.clock.advance(10);
        w.show();
        QVERIFY(w.ticker().isRunning());
        // Read directly after showing, with no tick between: 65 + 61 + 10 is 136 seconds, or 2:16.
        QVERIFY(w.phaseLabel()->text().contains(QLatin1String("2:16")));

        apply(f.h, scenario("ended"));
        // An ended call seeded without a reason shows the general text.
        QCOMPARE(w.phaseLabel()->text(), t("call.ended"));
        QVERIFY(!w.controls()->isVisibleTo(&w));
    }

    // A call the network refused says why, and stays on screen long enough to read it.
    void refusedCallShowsItsReason_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reasonKey");
        QTest::addColumn<QString>("screen");
        // A status of 486 has a text of its own, while 404 falls under the general failure text.
        QTest::newRow("busy") << 486 << "extensions.states.busy"
                              << "calls-window-ended-busy";
        QTest::newRow("not found") << 404 << "call.endReasons.failed"
                                   << "calls-window-ended-failed";
    }
    void refusedCallShowsItsReason()
    {
        QFETCH(int, status);
        QFETCH(QString, reasonKey);
        QFETCH(QString, screen);
        Fixture f;
        // The call is taken through the controller, not seeded, because the controller turns the
        // status into a reason and starts the delay before the window is hidden.
        f.h.model.callController().updateCall("o1", CallPhase::Calling, 0, "5145550123");
        f.h.model.callController().updateCall("o1", CallPhase::Ended, status, QString());
        CallWindow &w = f.window;
        QCOMPARE(w.phaseLabel()->text(), t(reasonKey.toLatin1().constData()));
        QVERIFY(!w.controls()->isVisibleTo(&w));
        saveScreen(&w, screen);
        // The delay is five seconds: at 4.5 the reason still shows and nothing was hidden, and the
        // remaining half second completes it.
        f.h.clock.advance(4.5);
        QCOMPARE(w.phaseLabel()->text(), t(reasonKey.toLatin1().constData()));
        QCOMPARE(f.h.presenter.hidden, 0);
        f.h.clock.advance(0.5);
        QCOMPARE(f.h.presenter.hidden, 1);
    }

    void heldEntryAndToggledLooks()
    {
        Fixture f;
        apply(f.h, scenario("held"));
        CallWindow &w = f.window;
        // The first call is held, so the second one is shown and the first becomes the entry
        // checked next.
        QCOMPARE(w.shownCall()->id, QStringLiteral("b"));
        // An entry holds two labels in a fixed order, the party and then the hold text.
        const QList<QLabel *> labels = w.heldEntries().at(0)->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels[0]->text(), QStringLiteral("Ann Lee"));
        QCOMPARE(labels[1]->text(), t("call.onHold"));
        // The hold button reflects the shown call. That one is not held, so the button has its
        // normal fill although another call is on hold.
        QCOMPARE(w.holdButton()->fill(), CallSurface::control());
        QVERIFY(!w.addCallButton()->isEnabled());
        QCOMPARE(w.addCallButton()->opacity(), 0.35);

        apply(f.h, scenario("single-held"));
        // With the held call itself on screen the button is toggled: a white circle with a black
        // symbol.
        QCOMPARE(w.holdButton()->fill(), QColor(Qt::white));
        QCOMPARE(w.holdButton()->iconColor(), QColor(Qt::black));
        // A held call that is on screen is not repeated as an entry.
        QVERIFY(w.heldEntries().isEmpty());
        QVERIFY(w.addCallButton()->isEnabled());
        QCOMPARE(w.addCallButton()->opacity(), 1.0);

        apply(f.h, scenario("muted"));
        QCOMPARE(w.muteButton()->symbol(), QStringLiteral("mic.slash.fill"));
        QCOMPARE(w.muteButton()->fill(), QColor(Qt::white));
        // The circle of a toggled control is painted white.
        const QImage image = w.grab().toImage();
        // The circle is given in the button's own coordinates and moved to those of the window, in
        // which the picture is read.
        const QRect circle =
            w.muteButton()->circleRect().translated(w.muteButton()->mapTo(&w, QPoint(0, 0)));
        // Sampled eight pixels in from the left edge at mid height, which is inside the circle but
        // beside the symbol. This counts on one picture pixel per widget pixel.
        QCOMPARE(image.pixelColor(circle.left() + 8, circle.center().y()), QColor(Qt::white));
    }

    void conferenceScreen()
    {
        Fixture f;
        apply(f.h, scenario("conference"));
        CallWindow &w = f.window;
        // The count is 3 for two calls, one more than the rows listed below.
        QCOMPARE(w.participantsLabel()->text(),
                 AppHarness::text("call.participants").replace("{{count}}", "3"));
        const QList<QWidget *> rows = w.conferenceRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->findChild<QLabel *>()->text(), QStringLiteral("Ann Lee"));
        QCOMPARE(rows[1]->findChild<QLabel *>()->text(), QStringLiteral("1 (514) 555-0123"));
        // In a conference the shared controls still need one call to act on, and that is the first
        // in the list.
        QCOMPARE(w.controlsCall()->id, QStringLiteral("a"));
        // Split keeps the pressed row's call talking and holds the other.
        click(rows[1]->findChild<PillButton *>(QStringLiteral("split")));
        // Splitting ends the conference as a whole: the window returns to the single screen with
        // the pressed row's call, and the other is put on hold in the engine.
        QVERIFY(!f.h.model.call().conference());
        QVERIFY(f.h.sip.commands.contains(QStringLiteral("held true a")));
        QVERIFY(f.h.sip.commands.contains(QStringLiteral("held false b")));
        QVERIFY(w.singleScreen()->isVisibleTo(&w));
        QCOMPARE(w.shownCall()->id, QStringLiteral("b"));
    }

    void buttonsCallTheStateObject_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("button");
        // The expected commands end with one "wire" line, which states how the audio is connected
        // after the action: the mute flag, the active and held calls, and the conference flag.
        QTest::addColumn<QStringList>("commands");

        QTest::newRow("mute") << "active"
                              << "mute"
                              << QStringList{"wire muted=true active=[a] held=[] conference=false"};
        QTest::newRow("hold") << "active"
                              << "hold"
                              << QStringList{
                                     "held true a",
                                     "wire muted=false active=[] held=[a] conference=false"};
        // The same button as in the row above. What it does depends on whether the shown call is
        // held.
        QTest::newRow("resume") << "single-held"
                                << "hold"
                                << QStringList{"held false a", "wire muted=false active=[a] "
                                                               "held=[] conference=false"};
        // Hanging up an active call carries 603, whereas declining a ringing one is expected to
        // send 486 in the tests further down.
        QTest::newRow("hang up") << "active"
                                 << "hangup"
                                 << QStringList{
                                        "hangup a 603 Decline",
                                        "wire muted=false active=[] held=[] conference=false"};
        // Swapping resumes the held call first and then holds the other, so the audio ends up on
        // a.
        QTest::newRow("swap") << "held"
                              << "swap"
                              << QStringList{"held false a", "held true b",
                                             "wire muted=false active=[a] held=[b] "
                                             "conference=false"};
        // Merging takes both calls off hold, though b was not held, and the wiring then lists both
        // as active in a conference.
        QTest::newRow("merge") << "held"
                               << "merge"
                               << QStringList{"held false a", "held false b",
                                              "wire muted=false active=[a,b] held=[] "
                                              "conference=true"};
    }
    void buttonsCallTheStateObject()
    {
        QFETCH(QString, state);
        QFETCH(QString, button);
        QFETCH(QStringList, commands);
        Fixture f;
        apply(f.h, scenario(state));
        CallWindow &w = f.window;
        // Maps the names used in the rows to the buttons. A name missing here gives a null
        // pointer, which click() reports.
        QHash<QString, QAbstractButton *> buttons{{"mute", w.muteButton()},
                                                  {"hold", w.holdButton()},
                                                  {"hangup", w.hangupButton()},
                                                  {"swap", w.swapButton()},
                                                  {"merge", w.mergeButton()}};
        click(buttons.value(button));
        // The engine commands, with only the last rewiring (the state object may rewire on the
        // way).
        QStringList sent;
        QString wiring;
        // Wiring lines are pulled out of the sequence and the last one wins, because the
        // intermediate ones depend on how the model goes about its work.
        for (const QString &command : f.h.sip.take()) {
            if (command.startsWith(QLatin1String("wire ")))
                wiring = command;
            else
                sent << command;
        }
        // A command sent twice counts once. The first occurrence keeps its place, so the order is
        // still compared.
        sent.removeDuplicates();
        sent << wiring;
        QVERIFY2(sent == commands, qPrintable(sent.join(u'|')));
    }

    void muteTogglesTheStateObject()
    {
        Fixture f;
        apply(f.h, scenario("active"));
        // Two clicks on the same button, so both directions are covered.
        click(f.window.muteButton());
        QVERIFY(f.h.model.call().muted());
        click(f.window.muteButton());
        QVERIFY(!f.h.model.call().muted());
    }

    void addCallYieldsToTheMainWindow()
    {
        Fixture f;
        apply(f.h, scenario("pad"));
        // Starts from another section, so that the move to the keypad further down can be seen.
        f.h.model.session().setSection(SidebarItem::Contacts);
        click(f.window.hideKeypadButton());
        QVERIFY(!f.h.model.call().showInCallPad());
        seed(f.h.model).setShowInCallPad(true);
        seed(f.h.model).setShowInCallPad(false);
        click(f.window.addCallButton());
        QCOMPARE(f.h.model.session().section(), SidebarItem::Keypad);
        QVERIFY(!f.h.model.call().showInCallPad());
        // The callback runs once per press; the model has already chosen the keypad section by
        // itself.
        QCOMPARE(f.yields, 1);
        // Disabled while two calls are live.
        apply(f.h, scenario("held"));
        // Clicked without the helper, because a disabled button is the point here: the count must
        // stay at one.
        QTest::mouseClick(f.window.addCallButton(), Qt::LeftButton);
        QCOMPARE(f.yields, 1);
    }

    void answerAndDecline()
    {
        Fixture f;
        f.h.model.callController().incoming("c1", "5145550199", "Ann Lee", false);
        // Clears what the arrival of the call itself made the engine do, so the checks below see
        // the effect of the button.
        f.h.sip.take();
        CallWindow &w = f.window;
        QVERIFY(w.answerButton()->isVisible());
        click(w.answerButton());
        settle();
        // Answering runs as queued work, so the command may appear some turns after the click.
        QTRY_VERIFY(f.h.sip.commands.contains(QStringLiteral("answer c1")));
        // The model moves to connecting without waiting for the network, which is why the answer
        // row is already gone and the hang-up button shown.
        QCOMPARE(f.h.model.call().calls()[0].phase, CallPhase::Connecting);
        QVERIFY(!w.incomingRow()->isVisible());
        QVERIFY(w.hangupButton()->isVisible());

        // A second call rings as a card over the first; Decline on the card refuses it.
        f.h.model.callController().updateCall("c1", CallPhase::Active, 200, "5145550199");
        f.h.model.callController().incoming("c2", "4385550111", "", false);
        f.h.sip.take();
        QVERIFY(w.card()->isVisible());
        // With no name the formatted number is the title of the card, and its number line is
        // hidden so that it does not repeat it.
        QCOMPARE(w.cardTitle()->text(), QStringLiteral("(438) 555-0111"));
        QVERIFY(!w.cardNumber()->isVisibleTo(&w));
        QCOMPARE(w.shownCall()->id, QStringLiteral("c1"));
        click(w.cardDeclineButton());
        // value(0) gives an empty text when nothing was sent, so a missing command fails the
        // comparison instead of crashing.
        QCOMPARE(f.h.sip.take().value(0), QStringLiteral("hangup c2 486 Busy Here"));
        QVERIFY(!w.card()->isVisible());

        // Another one, answered from the card: the first call is held.
        f.h.model.callController().incoming("c3", "4385550112", "Dee", false);
        f.h.sip.take();
        click(w.cardAnswerButton());
        settle();
        QTRY_VERIFY(f.h.sip.commands.contains(QStringLiteral("answer c3")));
        // The call going on must be put on hold when another one is answered, or both would be
        // talking.
        QVERIFY(f.h.sip.commands.contains(QStringLiteral("held true c1")));
        QVERIFY(!w.card()->isVisible());
        // The answered call takes over the screen, and the earlier one moves to the single held
        // entry.
        QCOMPARE(w.shownCall()->id, QStringLiteral("c3"));
        QCOMPARE(w.heldEntries().size(), 1);

        // Decline on the screen of a lone ringing call.
        Fixture g;
        g.h.model.callController().incoming("d1", "204", "", false);
        g.h.sip.take();
        click(g.window.declineButton());
        QCOMPARE(g.h.sip.take().value(0), QStringLiteral("hangup d1 486 Busy Here"));
        // The declined call stays in the list as ended, so the window has something to show before
        // it goes.
        QCOMPARE(g.h.model.call().calls()[0].phase, CallPhase::Ended);
    }

    void padSendsTonesToThePrimaryCall()
    {
        Fixture f;
        apply(f.h, scenario("active"));
        CallWindow &w = f.window;
        click(w.keypadButton());
        QVERIFY(f.h.model.call().showInCallPad());
        QVERIFY(w.pad()->isVisible());
        // Opening the pad takes the place of the round controls, the hang-up button among them.
        QVERIFY(!w.hangupButton()->isVisible());
        // With nothing typed the line holds one blank instead of an empty text, and its height is
        // 44 all the same.
        QCOMPARE(w.pad()->digits()->text(), QStringLiteral(" "));
        QCOMPARE(w.pad()->digits()->height(), 44);
        for (const QChar key : QStringLiteral("5*#"))
            click(w.pad()->key(key));
        QCOMPARE(f.h.model.call().dtmf(), QStringLiteral("5*#"));
        QCOMPARE(w.pad()->digits()->text(), QStringLiteral("5*#"));
        // One command per key, in the order typed, each naming the call that receives the tone.
        QCOMPARE(f.h.sip.take(), (QStringList{"dtmf 5 a", "dtmf * a", "dtmf # a"}));
        saveScreen(&w, QStringLiteral("calls-window-pad-typed"));
        // A double click on a key sends its tone twice, as two taps do.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(RealMouse::doubleClick(w.pad()->key(u'7')));
        QCOMPARE(f.h.sip.take(), (QStringList{"dtmf 7 a", "dtmf 7 a"}));

        // The tones go to the primary call even when the screen shows another one.
        apply(f.h, scenario("held"));
        // Both earlier calls are now held, and c rings. c is the first call neither held nor ended
        // and so the primary one, yet the screen keeps showing a with c as a card.
        QList<LiveCall> calls = f.h.model.call().calls();
        calls[1].held = true;
        calls << liveCall("c", "incoming", "Carol", "4385550111");
        seed(f.h.model).setCalls(calls);
        seed(f.h.model).setShowInCallPad(true);
        QCOMPARE(w.shownCall()->id, QStringLiteral("a"));
        f.h.sip.take();
        click(w.pad()->key(u'1'));
        // The tone goes to c, not to the a on screen, which proves that the pad asks for the
        // primary call.
        QCOMPARE(f.h.sip.take(), QStringList{"dtmf 1 c"});

        // Without a primary call a key does nothing.
        apply(f.h, scenario("ended"));
        // Clears the digits typed earlier, so that any digit added by the key below would be
        // noticed.
        seed(f.h.model).setDtmf(QString());
        // Called on the key itself, because the pad is hidden once the call has ended and the
        // click helper would refuse it.
        w.pad()->key(u'2')->click();
        QCOMPARE(f.h.model.call().dtmf(), QString());
        QVERIFY(f.h.sip.take().isEmpty());

        // The key style: a key is 68 by 48; the hide button pads its text.
        QCOMPARE(w.pad()->key(u'0')->sizeHint(), QSize(68, 48));
        const QSize hide = w.hideKeypadButton()->sizeHint();
        // The width is the text in its own font plus 44, so a longer translation makes the button
        // wider instead of cutting the text.
        QCOMPARE(hide.width(), QFontMetrics(AppFont::system(17, QFont::DemiBold))
                                       .horizontalAdvance(t("call.hideKeypad")) +
                                   44);
    }

    void audioMenuListsDevices()
    {
        Fixture f;
        apply(f.h, scenario("active"));
        // Each device is an id and a name. The ids 3 and 5 differ from the positions in the menu,
        // so mixing the two up would show.
        seed(f.h.model).setInputs({{3, "Headset mic"}, {5, "Line & mic"}});
        seed(f.h.model).setOutputs({});
        AudioMenuButton *button = f.window.audioMenu();
        // The size of the round controls beside it.
        QCOMPARE(button->sizeHint(), f.window.muteButton()->sizeHint());
        // Filled by hand here, as the menu is normally filled when it is about to open.
        button->rebuildMenu();
        QList<QAction *> actions = button->menu()->actions();
        QStringList texts;
        for (QAction *action : actions) {
            if (!action->isSeparator())
                texts << action->text();
        }
        // In an action's text a single "&" marks a shortcut letter, so it has to be doubled for
        // the name to show as it is. The output heading stays although there are no output
        // devices.
        QCOMPARE(texts,
                 (QStringList{"Entrée audio", "Headset mic", "Line && mic", "Sortie audio"}));
        // The headings are actions too, so they are disabled to keep them from being chosen.
        QVERIFY(!actions[0]->isEnabled());
        QVERIFY(actions[0]->font().bold());
        f.h.sip.take();
        // The index counts the heading at 0, so 2 is the second input device, the one with id 5.
        actions[2]->trigger();
        QCOMPARE(f.h.model.audio().inputID(), 5);
        // Compares the start of the command only, which covers the chosen input and leaves the
        // output open.
        QVERIFY(f.h.sip.commands.value(0).startsWith(QLatin1String("devices 5 ")));

        // Rebuilt when it opens, from the devices the state object holds then, in its language.
        seed(f.h.model).setOutputs({{7, "Speakers"}});
        seed(f.h.model).setLanguage("en");
        // Emitting the signal stands for opening the menu and needs no popup. The actions are read
        // again afterwards, because the rebuild replaces the earlier ones.
        Q_EMIT button->menu()->aboutToShow();
        texts.clear();
        for (QAction *action : button->menu()->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        QCOMPARE(texts, (QStringList{"Audio input", "Headset mic", "Line && mic", "Audio output",
                                     "Speakers"}));
        f.h.sip.take();
        // The last action is the single output device, whose id is 7.
        button->menu()->actions().last()->trigger();
        QCOMPARE(f.h.model.audio().outputID(), 7);
        // popup() returns at once, where exec() would block the test before the picture is saved.
        button->menu()->popup(QPoint(0, 0));
        saveScreen(button->menu(), QStringLiteral("calls-audio-menu"));
        button->menu()->hide();
    }

    void completeTransferFromTheControls()
    {
        Fixture f;
        apply(f.h, scenario("consulting"));
        CallWindow &w = f.window;
        // The consultation is still ringing: shown, disabled.
        QVERIFY(w.completeButton()->isVisible());
        QVERIFY(!w.completeButton()->isEnabled());
        // The model returns its list by value or reference, but a change counts only once it is
        // set back, so a copy is edited and seeded again.
        QList<LiveCall> calls = f.h.model.call().calls();
        calls[1].phase = CallPhase::Active;
        seed(f.h.model).setCalls(calls);
        // The consulted party has answered, and the button becomes enabled in place, without the
        // window being rebuilt.
        QVERIFY(w.completeButton()->isEnabled());
        f.h.sip.take();
        click(w.completeButton());
        // The first id is the held call being handed on, the second the consultation that it is
        // joined to.
        QCOMPARE(f.h.sip.take(), QStringList{"transfer-replacing a b"});
        // Completing clears the consultation, and the button goes with it.
        QVERIFY(!w.completeButton()->isVisible());
    }

    // The transfer sheet covers the call window without sticking out of it, every text and button
    // whole, in the longest languages, with the three actions of a consultation.
    void transferSheetFitsTheWindow_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<QString>("state");
        for (const auto &[language, code] :
             {std::pair{LanguagePreference::Fr, "fr"}, std::pair{LanguagePreference::Es, "es"}}) {
            for (const char *state : {"active", "consulting"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(code, state)))
                    << language << QString::fromLatin1(state);
        }
    }
    void transferSheetFitsTheWindow()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(QString, state);
        Fixture f;
        // Sets the language preference back even if a check fails, before the fixture is
        // destroyed.
        const auto restore = qScopeGuard([&] {
            f.h.model.settings().setPreference(LanguagePreference::System);
            f.h.model.applyLanguage();
        });
        f.h.model.settings().setPreference(language);
        f.h.model.applyLanguage();
        // The sheet is opened in the plain active state and the tested state is applied
        // afterwards, so the consultation reaches a sheet that is already open.
        apply(f.h, longScenario(QStringLiteral("active")));
        seed(f.h.model).setExtensions({
            {ExtensionType::Station, "210", "Marie-Ève Tremblay-Lachance", true, {}},
            {ExtensionType::Station, "204", "Bob", true, {}},
        });
        seed(f.h.model).setFavorites({"210", "204"});
        TransferButton *button = f.window.transferButton();
        click(button);
        TransferSheet *sheet = button->sheet();
        QVERIFY(sheet);
        // The consultation's action shows in the open sheet.
        apply(f.h, longScenario(state));
        // Visibility is asked relative to the sheet, so the answer does not depend on the sheet
        // itself being on screen yet.
        QCOMPARE(sheet->completeButton()->isVisibleTo(sheet), state == "consulting");
        settle();
        QTRY_VERIFY(sheet->isVisible());

        QVERIFY2(sheet->width() <= f.window.width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(sheet->width()).arg(f.window.width())));
        // The sheet has a window of its own, so both left edges are taken in screen coordinates
        // before they are compared.
        const int left = sheet->mapToGlobal(QPoint(0, 0)).x();
        const int windowLeft = f.window.mapToGlobal(QPoint(0, 0)).x();
        QVERIFY2(left >= windowLeft && left + sheet->width() <= windowLeft + f.window.width(),
                 qPrintable(QStringLiteral("sheet %1..%2 over window %3..%4")
                                .arg(left)
                                .arg(left + sheet->width())
                                .arg(windowLeft)
                                .arg(windowLeft + f.window.width())));
        QTRY_VERIFY2(clippedParts(sheet).isEmpty(), qPrintable(clippedParts(sheet).join(u'\n')));
        // The buttons keep the sheet's padding.
        for (QPushButton *action : sheet->findChildren<QPushButton *>()) {
            if (!action->isVisibleTo(sheet))
                continue;
            const QRect rect(action->mapTo(sheet, QPoint(0, 0)), action->size());
            // right() is the last column inside the rect. In a sheet 420 wide the limit is 401, so
            // a button may reach column 400; one that keeps 20 exactly ends at 399.
            QVERIFY2(rect.right() < sheet->width() - 20 + 1, qPrintable(action->text()));
        }
        saveScreen(sheet, QStringLiteral("calls-transfer-sheet-fit-%1-%2")
                              .arg(language == LanguagePreference::Fr ? QStringLiteral("fr")
                                                                      : QStringLiteral("es"),
                                   state));
    }

    // A call that rings while no sound can play says so in the window, whole, in the longest
    // languages; once answered the notice goes.
    void silentRingSaysWhy_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void silentRingSaysWhy()
    {
        QFETCH(LanguagePreference, language);
        Fixture f;
        const auto restore = qScopeGuard([&] {
            f.h.model.settings().setPreference(LanguagePreference::System);
            f.h.model.applyLanguage();
        });
        f.h.model.settings().setPreference(language);
        f.h.model.applyLanguage();
        apply(f.h, longScenario(QStringLiteral("incoming")));
        // Checked before the sound is reported missing, so the notice cannot simply have been
        // there from the start.
        QVERIFY(!f.window.soundNotice()->isVisibleTo(&f.window));
        // Reported while the call is already ringing: the open window has to follow the change.
        f.h.model.audioController().noteSoundAvailable(false);
        QVERIFY(f.window.soundNotice()->isVisibleTo(&f.window));
        QCOMPARE(f.window.soundNotice()->text(),
                 f.h.model.localizer().text(QStringLiteral("call.soundUnavailable")));
        settle();
        QTRY_VERIFY2(clippedParts(&f.window).isEmpty(),
                     qPrintable(clippedParts(&f.window).join(u'\n')));
        saveScreen(&f.window, QStringLiteral("calls-window-silent-ring-%1")
                                  .arg(language == LanguagePreference::Fr ? QStringLiteral("fr")
                                                                          : QStringLiteral("es")));
        // The sound is still unavailable here. The notice goes because the call no longer rings,
        // not because the sound came back.
        apply(f.h, longScenario(QStringLiteral("active")));
        QVERIFY(!f.window.soundNotice()->isVisibleTo(&f.window));
    }

    // The audio menu sits among the round controls as one of them: the same circle, the title on
    // the same line as its neighbours'.
    void audioMenuIsARoundControl()
    {
        Fixture f;
        apply(f.h, scenario(QStringLiteral("active")));
        settle();
        // Only a first value: the loop below replaces it with the button that has the mute text,
        // whatever order the children come in.
        auto *mute = f.window.findChild<RoundButton *>();
        QList<RoundButton *> rounds = f.window.findChildren<RoundButton *>();
        auto *audio = f.window.findChild<AudioMenuButton *>();
        QVERIFY(mute && audio);
        RoundButton *keypad = nullptr;
        for (RoundButton *round : rounds) {
            if (round->text() == t("call.mute"))
                mute = round;
            else if (round->text() == t("call.keypad"))
                keypad = round;
        }
        QVERIFY(keypad);
        QCOMPARE(audio->height(), mute->height());
        // The tops are compared in window coordinates, because the controls need not have the same
        // parent.
        QCOMPARE(audio->mapTo(&f.window, QPoint(0, 0)).y(),
                 mute->mapTo(&f.window, QPoint(0, 0)).y());
        QCOMPARE(audio->mapTo(&f.window, QPoint(0, 0)).y(),
                 keypad->mapTo(&f.window, QPoint(0, 0)).y());
        // A circle of the controls' fill behind the symbol, as behind the keypad's: sampled inside
        // the circle, clear of the symbol.
        const QImage window = f.window.grab().toImage();
        auto sample = [&](QWidget *control) {
            // The sample point lies on the middle column, 36 + 26 = 62 pixels below the top of the
            // control: under the symbol but still within the circle.
            const QPoint centre = control->mapTo(&f.window, QPoint(control->width() / 2, 36));
            return window.pixelColor(centre + QPoint(0, 26));
        };
        const QColor fill = sample(keypad);
        QCOMPARE(sample(audio), fill);
        // A point near the corner lies outside the circle. It must differ from the fill, or the
        // comparison above would also pass with no circle at all.
        QVERIFY(fill != window.pixelColor(audio->mapTo(&f.window, QPoint(2, 2))));
        saveScreen(&f.window, QStringLiteral("calls-window-audio-round"));
    }

    void transferSheetFavourites()
    {
        Fixture f;
        apply(f.h, scenario("active"));
        // Mixed on purpose: a park entry, a station without a name, a station that is not a
        // favourite, and names out of order.
        seed(f.h.model).setExtensions({
            {ExtensionType::Station, "210", "zoé", true, {}},
            {ExtensionType::Park, "701", "Lot", false, {}},
            {ExtensionType::Station, "204", "Bob", true, {}},
            {ExtensionType::Station, "205", "", true, {}},
            {ExtensionType::Station, "206", "Other", true, {}},
        });
        seed(f.h.model).setFavorites({"210", "701", "204", "205", "999"});
        TransferButton *button = f.window.transferButton();
        click(button);
        TransferSheet *sheet = button->sheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->width(), f.window.width());
        QStringList numbers;
        for (QWidget *row : sheet->favoriteRows())
            numbers << row->property("number").toString();
        // 701 is dropped as no station, 999 as unknown, and 206 is not a favourite. The empty name
        // sorts first, then Bob, then zoé.
        QCOMPARE(numbers, (QStringList{"205", "204", "210"}));
        // An empty name shows the number on both lines.
        QCOMPARE(sheet->favoriteRows()[0]->property("title").toString(), QStringLiteral("205"));
        QVERIFY(sheet->favoritesCaption()->isVisible());
        QVERIFY(!sheet->completeButton()->isVisible());
        saveScreen(sheet, QStringLiteral("calls-transfer-sheet"));

        // The list follows the state object while the sheet is open.
        seed(f.h.model).setFavorites({"701", "999"});
        QVERIFY(sheet->favoriteRows().isEmpty());
        QVERIFY(!sheet->favoritesCaption()->isVisible());
        QVERIFY(!sheet->favoritesArea()->isVisible());

        // Many favourites scroll inside at most 220 points.
        QList<ExtensionRow> many;
        QSet<QString> all;
        for (int i = 0; i < 12; ++i) {
            // The names are padded to two digits because they are sorted as text: unpadded,
            // "Person 10" would come before "Person 2".
            many << ExtensionRow{ExtensionType::Station,
                                 QString::number(300 + i),
                                 QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0')),
                                 true,
                                 {}};
            all << QString::number(300 + i);
        }
        seed(f.h.model).setExtensions(many);
        seed(f.h.model).setFavorites(all);
        QCOMPARE(sheet->favoriteRows().size(), 12);
        // Twelve rows need more than the limit, so the area stops at exactly 220. The height
        // settles after a layout pass, hence the repeated check.
        QTRY_COMPARE(sheet->favoritesArea()->height(), 220);
        saveScreen(sheet, QStringLiteral("calls-transfer-sheet-many"));

        // A favourite's "transfer now" hands the call on and closes the sheet.
        click(sheet->favoriteRows()[1]->findChild<QPushButton *>("blind"));
        QCOMPARE(f.h.sip.take(), QStringList{"transfer a 301"});
        // sheet() turns null once the sheet has closed, which may take a further turn of the event
        // loop.
        QTRY_VERIFY(!button->sheet());
    }

    // Each favourite's name shows whole beside or above its two buttons; the party of the call
    // being handed on is not offered as its own target.
    void transferSheetNamesWholeAndNoSelfTarget()
    {
        Fixture f;
        Setup s = scenario("active");
        // The party of the call now has the same number as one of the favourites below.
        s.calls[0].number = "204";
        apply(f.h, s);
        seed(f.h.model).setExtensions({
            {ExtensionType::Station, "204", "Bob", true, {}},
            {ExtensionType::Station, "210", "Jean-François Gagnon", true, {}},
            {ExtensionType::Station, "211", "Personne-Ressource du Soutien", true, {}},
            {ExtensionType::Station, "212", "Al", true, {}},
        });
        seed(f.h.model).setFavorites({"204", "210", "211", "212"});
        TransferButton *button = f.window.transferButton();
        click(button);
        TransferSheet *sheet = button->sheet();
        QVERIFY(sheet);
        QStringList numbers;
        for (QWidget *row : sheet->favoriteRows())
            numbers << row->property("number").toString();
        // 204 is left out as the party being transferred; the others come in name order: Al,
        // Jean-François, Personne-Ressource.
        QCOMPARE(numbers, (QStringList{"212", "210", "211"}));
        settle();
        for (QWidget *row : sheet->favoriteRows()) {
            const QString title = row->property("title").toString();
            QWidget *name = nullptr;
            for (QWidget *child : row->findChildren<QWidget *>()) {
                // The name's widget is found by its accessible name, which holds the whole text.
                if (child->accessibleName() == title)
                    name = child;
            }
            QVERIFY(name);
            // The widget must be at least as wide as the text in the body font, so nothing is
            // elided.
            QVERIFY2(name->width() >= QFontMetrics(AppFont::body()).horizontalAdvance(title),
                     qPrintable(title));
            for (QPushButton *action : row->findChildren<QPushButton *>()) {
                QVERIFY(action->width() >= action->sizeHint().width());
                // pos() is relative to the parent, so the comparison with the row's own rect
                // expects the buttons and the name to sit directly in the row.
                QVERIFY(row->rect().contains(QRect(action->pos(), action->size())));
                QVERIFY(!QRect(name->pos(), name->size())
                             .intersects(QRect(action->pos(), action->size())));
            }
        }
        saveScreen(sheet, QStringLiteral("calls-transfer-sheet-long-names"));

        // When the call is another one, that extension is offered again.
        s.calls[0].number = "5145550199";
        seed(f.h.model).setCalls(s.calls);
        // Bob is back among the rows as soon as the number changes, with the sheet still open.
        QCOMPARE(sheet->favoriteRows().size(), 4);
        button->closeSheet();
    }

    // While the pad is open, digits, "*" and "#" typed on the keyboard are its keys; other keys,
    // and digits while the pad is closed, send nothing.
    void padTakesTheKeyboard()
    {
        Fixture f;
        apply(f.h, scenario("pad"));
        CallWindow &w = f.window;
        // Key events go to the active window, so typing before the activation could be lost.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The letter in the middle must be skipped without stopping the keys after it, which
        // leaves "5*#0".
        QTest::keyClicks(&w, "5a*#0");
        QCOMPARE(f.h.model.call().dtmf(), QStringLiteral("5*#0"));
        QCOMPARE(f.h.sip.take(), (QStringList{"dtmf 5 a", "dtmf * a", "dtmf # a", "dtmf 0 a"}));
        QCOMPARE(w.pad()->digits()->text(), QStringLiteral("5*#0"));
        // The key typed shows pressed for a moment, then comes back up.
        QTest::keyClick(&w, Qt::Key_7, Qt::KeypadModifier);
        QVERIFY(w.pad()->key(u'7')->isDown());
        QTRY_VERIFY(!w.pad()->key(u'7')->isDown());
        QCOMPARE(f.h.model.call().dtmf(), QStringLiteral("5*#07"));
        // Empties the recorder, so the check after closing the pad sees the last two digits alone.
        f.h.sip.take();

        seed(f.h.model).setShowInCallPad(false);
        QTest::keyClicks(&w, "12");
        // Closing the pad keeps the digits already typed, and the new ones are not added.
        QCOMPARE(f.h.model.call().dtmf(), QStringLiteral("5*#07"));
        QVERIFY(f.h.sip.take().isEmpty());
    }

    // A ringing call's window is active, and Tab and Space reach Decline and Answer.
    void incomingByKeyboard_data()
    {
        // The number of Tab presses decides which button is reached: one for Decline, two for
        // Answer.
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("notSent");
        QTest::newRow("decline") << 1 << "hangup a 486 Busy Here"
                                 << "answer";
        QTest::newRow("answer") << 2 << "answer a"
                                << "hangup";
    }
    void incomingByKeyboard()
    {
        QFETCH(int, tabs);
        QFETCH(QString, command);
        QFETCH(QString, notSent);
        AppHarness h;
        h.model.callController().incoming("a", "5145550199", "Jean-François Gagnon", false);
        h.sip.take();
        // Uses a presenter of its own, because the activation and the first focus are part of what
        // presenting does.
        CallWindowPresenter presenter;
        presenter.setModel(&h.model);
        presenter.present();
        CallWindow *window = presenter.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // No control has the focus before the user moves it: Space alone does nothing.
        QCOMPARE(QApplication::focusWidget(), window);
        // Pressed before any Tab. Had Space reached a button here, the check for the unwanted
        // command at the end could catch it.
        QTest::keyClick(window, Qt::Key_Space);
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The two buttons may have different types, so one is cast to the common base for the
        // conditional to have a single type.
        QAbstractButton *expected = tabs == 1
                                        ? static_cast<QAbstractButton *>(window->declineButton())
                                        : window->answerButton();
        QCOMPARE(QApplication::focusWidget(), expected);
        saveScreen(window, QStringLiteral("calls-window-incoming-focus-") +
                               QString::fromLatin1(QTest::currentDataTag()));
        QTest::keyClick(expected, Qt::Key_Space);
        // Answering is queued, so the command is waited for; declining passes on the first look.
        QTRY_VERIFY2(h.sip.commands.contains(command), qPrintable(h.sip.commands.join(u'|')));
        // Searches the joined text, so it finds the other action for any call id or status.
        QVERIFY(!h.sip.commands.join(u'|').contains(notSent));
    }

    void transferSheetTarget()
    {
        Fixture f;
        apply(f.h, scenario("active"));
        TransferButton *button = f.window.transferButton();
        click(button);
        TransferSheet *sheet = button->sheet();
        QVERIFY(sheet);
        QVERIFY(!sheet->favoritesCaption()->isVisible());
        QVERIFY(!sheet->blindButton()->isEnabled());
        QVERIFY(!sheet->consultButton()->isEnabled());
        for (QPushButton *b : sheet->findChildren<QPushButton *>()) {
            // In a dialog a default button is pressed by Return typed in the text field. Here that
            // would start a transfer, so no button may be one.
            QVERIFY(!b->autoDefault());
            QVERIFY(!b->isDefault());
        }

        // Blanks alone are no target: neither transfer is offered, and clicking changes nothing.
        sheet->activateWindow();
        sheet->targetField()->setFocus();
        QTest::keyClicks(sheet->targetField(), "  ");
        QVERIFY(!sheet->blindButton()->isEnabled());
        QVERIFY(!sheet->consultButton()->isEnabled());
        // A no-break space and a tab are blanks too, and a check for the ordinary space alone
        // would let them through.
        sheet->targetField()->setText(QStringLiteral("\u00A0\t"));
        QVERIFY(!sheet->blindButton()->isEnabled());
        QVERIFY(!sheet->consultButton()->isEnabled());
        // Bypasses the click helper because the button is disabled and the click must have no
        // effect.
        QTest::mouseClick(sheet->consultButton(), Qt::LeftButton);
        settle();
        QVERIFY(f.h.sip.take().isEmpty());
        QCOMPARE(f.h.model.call().consultID(), std::nullopt);
        sheet->targetField()->clear();
        // A leading blank does not spoil a target: one digit is enough to offer both transfers.
        QTest::keyClicks(sheet->targetField(), " 2");
        QVERIFY(sheet->blindButton()->isEnabled());
        QVERIFY(sheet->consultButton()->isEnabled());
        sheet->targetField()->clear();
        QTest::keyClicks(sheet->targetField(), "+1 514 555 0199");

        // Return transfers nothing and leaves the sheet open.
        QTest::keyClick(sheet->targetField(), Qt::Key_Return);
        // Qt has separate codes for the main Return key and the keypad's Enter, so both are tried.
        QTest::keyClick(sheet->targetField(), Qt::Key_Enter);
        QVERIFY(sheet->isVisible());
        QVERIFY(f.h.sip.take().isEmpty());
        saveScreen(sheet, QStringLiteral("calls-transfer-sheet-target"));

        // Escape closes it; the text is still there when it opens again.
        QTest::keyClick(sheet->targetField(), Qt::Key_Escape);
        QTRY_VERIFY(!button->sheet());
        QVERIFY(f.h.sip.take().isEmpty());
        click(button);
        // Read again after each opening, since the pointer from before belongs to a sheet that has
        // closed.
        sheet = button->sheet();
        QCOMPARE(sheet->targetField()->text(), QStringLiteral("+1 514 555 0199"));

        // Cancel keeps it too.
        click(sheet->cancelButton());
        QTRY_VERIFY(!button->sheet());
        click(button);
        sheet = button->sheet();
        QCOMPARE(sheet->targetField()->text(), QStringLiteral("+1 514 555 0199"));

        // Transfer now sends the dial string of the text as typed.
        click(sheet->blindButton());
        // The dial string drops the plus sign and the blanks of "+1 514 555 0199".
        QCOMPARE(f.h.sip.take(), QStringList{"transfer a 15145550199"});
        QTRY_VERIFY(!button->sheet());
    }

    // The sheet and its text go with the controls when the call ends.
    void transferSheetClosesWhenTheCallEnds()
    {
        Fixture f;
        apply(f.h, scenario("active"));
        TransferButton *button = f.window.transferButton();
        click(button);
        QTest::keyClicks(button->sheet()->targetField(), "204");
        // The typed text is kept by the button and not just by the sheet, which is how it survives
        // closing and reopening.
        QCOMPARE(button->target(), QStringLiteral("204"));
        apply(f.h, scenario("ended"));
        QTRY_VERIFY(!button->sheet());
        // Unlike Escape and Cancel, the end of the call clears the text, so it cannot turn up as
        // the target of the next call.
        QVERIFY(button->target().isEmpty());
        QVERIFY(f.h.sip.take().isEmpty());
    }

    // The window is updated in place: a tick keeps the open sheet, its text and the rows.
    void ticksKeepTheOpenSheet()
    {
        Fixture f;
        apply(f.h, scenario("held"));
        TransferButton *button = f.window.transferButton();
        click(button);
        TransferSheet *sheet = button->sheet();
        QTest::keyClicks(sheet->targetField(), "20");
        // The pointer is kept to compare identity later: a rebuilt entry would look the same but
        // be another widget.
        QWidget *entry = f.window.heldEntries().value(0);
        QVERIFY(f.window.ticker().isRunning());
        f.h.clock.advance(1);
        // A change that has nothing to do with the sheet still refreshes the window, and must
        // leave the sheet and the rows in place.
        seed(f.h.model).setMuted(true);
        QCOMPARE(button->sheet(), sheet);
        QCOMPARE(sheet->targetField()->text(), QStringLiteral("20"));
        QCOMPARE(f.window.heldEntries().value(0), entry);
        // Closes the sheet before the fixture goes.
        button->closeSheet();
    }

    void longTitleShrinks()
    {
        Fixture f;
        Setup s = scenario("active");
        s.calls[0].name = "Bartholomew-Alexander Worthington-Smythe of Montréal-Nord";
        apply(f.h, s);
        settle();
        FittedTitle *title = f.window.titleLabel();
        QVERIFY(title->fittedPixelSize() < 34);
        // The title may shrink from 34 down to 21 pixels and no further.
        QVERIFY(title->fittedPixelSize() >= 21);
        // The bound is two lines at the largest size, so shrinking never makes the title taller
        // than a full-size one on two lines.
        QVERIFY(title->height() <=
                2 * QFontMetrics(AppFont::system(34, QFont::Bold)).lineSpacing());
        saveScreen(&f.window, QStringLiteral("calls-window-long-name"));
    }

    void transferSheetConsultAndComplete()
    {
        Fixture f;
        apply(f.h, scenario("active"));
        TransferButton *button = f.window.transferButton();
        // Sets the target before the sheet exists; the sheet takes it over when it opens.
        button->setTarget("204");
        click(button);
        click(button->sheet()->consultButton());
        QTRY_VERIFY(!button->sheet());
        settle();
        // The consultation holds the call first.
        QTRY_COMPARE(f.h.sip.commands.value(0), QStringLiteral("held true a"));
        // Records the call being handed on, not the one being placed.
        QCOMPARE(f.h.model.call().consultID(), std::optional<QString>("a"));

        // With a consultation recorded the sheet offers Complete transfer, always enabled; with
        // nothing to complete it changes nothing and closes.
        apply(f.h, scenario("consulting"));
        click(f.window.transferButton());
        TransferSheet *sheet = f.window.transferButton()->sheet();
        QVERIFY(sheet->completeButton()->isVisible());
        // The consulted party is still ringing. The button in the window is disabled in this
        // state, but the one in the sheet is not.
        QVERIFY(sheet->completeButton()->isEnabled());
        click(sheet->completeButton());
        // No transfer can be sent before the consultation is answered, so no command may appear.
        QVERIFY(f.h.sip.take().isEmpty());
        QTRY_VERIFY(!f.window.transferButton()->sheet());
    }

    void presenterKeepsOneWindow()
    {
        AppHarness h;
        CallWindowPresenter presenter;
        presenter.setModel(&h.model);
        // Hiding before anything was presented must not build a window either.
        presenter.hide(); // nothing to hide yet
        QVERIFY(!presenter.window());
        seed(h.model).setCalls({liveCall("a", "incoming", "Ann", "204")});
        presenter.present();
        CallWindow *window = presenter.window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(420, 700));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        // Qt may end the program when the last window with this attribute closes, so the call
        // window must not have it.
        QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(Theme::isDark(window->palette()));
        // Checked without waiting: presenting marks the window as the key one by itself, before
        // the window system reports the activation.
        QVERIFY(h.model.call().callWindowIsKey());
        presenter.present();
        // Presenting again reuses the window that is already there.
        QCOMPARE(presenter.window(), window);

        // Activation feeds the key state.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // With no other window, yielding changes nothing.
        presenter.yieldForDialing();
        QVERIFY(window->isVisible());
        QVERIFY(window->isActiveWindow());
        // The presenter is not told about this window, so it has to find it by itself when it
        // yields.
        QMainWindow main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // Losing the activation is reported by the window system, so the flag changes some time
        // later.
        QTRY_VERIFY(!h.model.call().callWindowIsKey());
        window->activateWindow();
        QTRY_VERIFY(h.model.call().callWindowIsKey());

        // Closing hides the same window; the calls go on.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QVERIFY(!h.model.call().callWindowIsKey());
        // Closing the window is not hanging up: the call is still in the model.
        QCOMPARE(h.model.call().calls().size(), 1);
        presenter.present();
        QCOMPARE(presenter.window(), window);
        QVERIFY(window->isVisible());
        QVERIFY(h.model.call().callWindowIsKey());

        // Yielding for dialling brings the main window forward even when it was hidden.
        main.hide();
        presenter.yieldForDialing();
        QVERIFY(main.isVisible());
        // Yielding gives up the activation only; the call window stays on screen beside the main
        // one.
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&main));

        // A minimised window is brought back.
        window->setWindowState(Qt::WindowMinimized);
        presenter.present();
        // The window state is a set of flags, so the minimised one is tested alone and the others
        // may have any value.
        QVERIFY(!(window->windowState() & Qt::WindowMinimized));

        presenter.hide();
        QVERIFY(!window->isVisible());
    }
};

// Builds a full QApplication, which widgets, palettes and tooltips need.
QTEST_MAIN(TestCallWindow)
#include "tst_call_window.moc"
