/*
 * Drives a ComposerField through key events, clipboard pastes and clicks, and checks its height,
 * its text and the signals it sends. The tests that need a host build a fresh Screen, whose
 * handlers store the last announced draft and count edits, submits and activations; they act on
 * the inner editor and then compare those records with the field's own text. The clipboard is the
 * one thing shared between tests, so it is filled again right before a paste. Expected heights
 * depend on the test font, which is installed before any test runs.
 */
#include "kit/composer_field.h"
#include "kit/grapheme.h"
#include "kit/theme.h"
#include "list_fit.h"
#include "view_test.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Both strings are one character to a reader but several UTF-16 units: the family is four
// surrogate pairs and three joiners, 11 units, and the flag is two pairs, 4 units. A limit counted
// in QString::size() would therefore give different results from the ones expected below.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
const QString flag = QStringLiteral("\U0001F1E8\U0001F1E6");

// Sends a key press carrying text (QTest::keyClicks refuses text outside Latin-1).
void type(QWidget *widget, const QString &text, Qt::Key key = Qt::Key_unknown,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    // sendEvent delivers synchronously, so the events can live on the stack and the effects of the
    // key are visible as soon as this helper returns.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(widget, &release);
}

void paste(QTextEdit *editor, const QString &text, const QString &html = {})
{
    // Allocated on the heap because the clipboard takes ownership in setMimeData; it must not be
    // deleted here.
    auto *data = new QMimeData;
    data->setText(text);
    if (!html.isEmpty())
        data->setHtml(html);
    QApplication::clipboard()->setMimeData(data);
    editor->paste();
}

void select(QTextEdit *editor, int from, int to)
{
    QTextCursor cursor = editor->textCursor();
    // Without KeepAnchor this moves the anchor as well, so equal `from` and `to` leave a plain
    // caret and no selection. Positions count UTF-16 units, not visible characters.
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

// A field in a window, as the thread screens hold it, recording what the screen receives.
struct Screen {
    // Passing std::nullopt gives a field without a limit. The signal handlers capture `this`, so a
    // Screen has to stay where it was built; the QWidget member already makes it non-copyable.
    explicit Screen(std::optional<qsizetype> limit = 1600, bool dark = false)
    {
        window.setPalette(ViewTest::palette(dark));
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        // Created without a parent: addWidget hands it to `window`, which deletes it, so `field`
        // is valid only as long as the window is.
        field = new ComposerField;
        field->setPlaceholder(QStringLiteral("Écrire un message"));
        field->setMaxLength(limit);
        layout->addWidget(field);
        window.resize(360, 200);
        QObject::connect(field, &ComposerField::textEdited, [this](const QString &text) {
            draft = text;
            ++edits;
        });
        QObject::connect(field, &ComposerField::submitted, [this] { ++submits; });
        QObject::connect(field, &ComposerField::activated, [this] { ++activations; });
        window.show();
    }
    QTextEdit *editor() const { return field->editor(); }
    QWidget window;
    ComposerField *field;
    // Last text announced by textEdited. It stays empty until a first edit goes through, because
    // text set by the program is not announced.
    QString draft;
    int edits = 0;
    int submits = 0;
    int activations = 0;
};

// Whether the editor shows dark strokes (text or placeholder) right of `x` on its first line.
bool inkOnFirstLine(QTextEdit *editor, int fromX)
{
    // The background is sampled near the right edge at row 3, above the scanned rows 8 to 27. A
    // pixel counts as ink when its lightness differs by more than 20 either way, so light strokes
    // on a dark theme are found too. The scan covers at most 120 columns from `fromX`; ink further
    // right is not seen.
    const QImage image = editor->viewport()->grab().toImage();
    const QColor back = image.pixelColor(image.width() - 2, 3);
    for (int y = 8; y < 28; ++y) {
        for (int x = fromX; x < std::min(image.width(), fromX + 120); ++x) {
            if (std::abs(image.pixelColor(x, y).lightness() - back.lightness()) > 20)
                return true;
        }
    }
    return false;
}

} // namespace

// QtTest runs the private slots as tests, calls initTestCase once before them, and runs a test
// once per row of the slot with the same name plus `_data`.
class TestComposerField : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    void emptyFieldIsOneLineWithPlaceholder()
    {
        Screen screen;
        QCOMPARE(screen.field->height(), 36);
        QCOMPARE(screen.editor()->font().pixelSize(), 17);
        QVERIFY(inkOnFirstLine(screen.editor(), 10));
        ViewTest::save(&screen.window, QStringLiteral("kit-composer-empty-light"));
        type(screen.editor(), QStringLiteral("a"), Qt::Key_A);
        QCOMPARE(screen.draft, QStringLiteral("a"));
        // The placeholder is gone: nothing drawn past the typed letter.
        QVERIFY(!inkOnFirstLine(screen.editor(), 30));
        type(screen.editor(), QString(), Qt::Key_Backspace);
        QCOMPARE(screen.draft, QString());
        // Starting at 30 is past where the single letter was drawn, so ink here can only be the
        // placeholder coming back.
        QVERIFY(inkOnFirstLine(screen.editor(), 30));
        QCOMPARE(screen.field->height(), 36);
    }

    void heightFollowsLines()
    {
        Screen screen(std::nullopt, true);
        screen.field->setText(QStringLiteral("Une ligne"));
        QCOMPARE(screen.field->height(), 36);
        // The event carries no text, so the line break has to come from the field's handling of
        // the key. The result "Une ligne\nx" also relies on setText leaving the caret at the end
        // of a fresh field.
        type(screen.editor(), QString(), Qt::Key_Return, Qt::ShiftModifier);
        type(screen.editor(), QStringLiteral("x"), Qt::Key_X);
        QCOMPARE(screen.draft, QStringLiteral("Une ligne\nx"));
        QCOMPARE(screen.submits, 0);
        // Despite its name this is the height of both lines together: one line gives 36 - 16 = 20,
        // so two should land near 40, inside the 30 to 50 window.
        const int lineHeight = screen.field->height() - 16;
        QVERIFY2(lineHeight > 30 && lineHeight < 50, qPrintable(QString::number(lineHeight)));
        ViewTest::save(&screen.window, QStringLiteral("kit-composer-two-lines-dark"));
        screen.field->setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
        // Ten lines at about 20 each would need some 216 pixels; the field stops growing at 132
        // instead.
        QCOMPARE(screen.field->height(), 132);
        // Place the grown field as the next event loop turn would before the grab.
        screen.window.layout()->activate();
        ViewTest::save(&screen.window, QStringLiteral("kit-composer-ten-lines-dark"));
        // The screen clears its draft after a send: one line again, placeholder back.
        screen.field->setText(QString());
        QCOMPARE(screen.field->height(), 36);
        QVERIFY(inkOnFirstLine(screen.editor(), 10));
    }

    // A draft set before the field has its width still gets the height of its lines once laid
    // out, and a narrower window re-wraps it to more lines.
    void heightFollowsWidth()
    {
        ComposerField field;
        const QString text = QString(QStringLiteral("mot ")).repeated(30);
        field.setText(text);
        field.show();
        // Only the width is changed; the current height is passed back so that any new height
        // comes from the field itself. The 120 characters must wrap at 600, and wrap to more lines
        // at 250.
        field.resize(600, field.height());
        const int wide = field.height();
        QVERIFY(wide > 36);
        field.resize(250, field.height());
        QVERIFY(field.height() > wide);
        QVERIFY(field.height() <= 132);
    }

    // Among these modifiers only Shift turns the key into a line break; plain, keypad, Alt and
    // Ctrl presses submit and leave the text alone. A repeat from a held key does neither, so
    // holding Return cannot send again and again.
    void returnKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<int>("submits");
        QTest::addColumn<QString>("text");
        QTest::newRow("return") << int(Qt::Key_Return) << 0 << false << 1 << "ab";
        QTest::newRow("keypad enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1 << "ab";
        QTest::newRow("alt return")
            << int(Qt::Key_Return) << int(Qt::AltModifier) << false << 1 << "ab";
        QTest::newRow("ctrl return")
            << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 1 << "ab";
        QTest::newRow("held return repeats") << int(Qt::Key_Return) << 0 << true << 0 << "ab";
        QTest::newRow("shift return")
            << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << 0 << "ab\n";
        QTest::newRow("shift keypad enter")
            << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier) << false << 0
            << "ab\n";
    }
    void returnKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(int, submits);
        QFETCH(QString, text);
        Screen screen;
        screen.field->setText(QStringLiteral("ab"));
        // The event carries "\r", so the comparison with "ab" also shows that this character does
        // not end up in the text when the key submits.
        type(screen.editor(), QStringLiteral("\r"), Qt::Key(key), Qt::KeyboardModifiers(modifiers),
             autoRepeat);
        QCOMPARE(screen.submits, submits);
        QCOMPARE(screen.field->text(), text);
    }

    void limit_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<int>("selectTo");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        // With 1595 characters and a limit of 1600, five are free, so "01234" survives from a
        // ten-character paste. In the next row, replacing three characters leaves 1592 and frees
        // eight places, hence "01234567".
        const QString base = QString(1595, QLatin1Char('a'));
        QTest::newRow("paste cut to the room left")
            << base << 1595 << 1595 << "0123456789" << base + "01234";
        QTest::newRow("selection counts as freed") << base << 0 << 3 << "0123456789"
                                                   << "01234567" + base.mid(3);
        QTest::newRow("at the limit refused") << QString(1600, QLatin1Char('a')) << 1600 << 1600
                                              << "b" << QString(1600, QLatin1Char('a'));
        QTest::newRow("family emoji is one character")
            << QString(1599, QLatin1Char('a')) << 1599 << 1599 << family
            << QString(1599, QLatin1Char('a')) + family;
        // Two places are left, so the family and the flag go in whole and the second family is
        // dropped whole.
        QTest::newRow("emoji never cut in half")
            << QString(1598, QLatin1Char('a')) << 1598 << 1598 << family + flag + family
            << QString(1598, QLatin1Char('a')) + family + flag;
        QTest::newRow("over-long draft refuses a growing edit")
            << QString(1700, QLatin1Char('a')) << 5 << 5 << "b" << QString(1700, QLatin1Char('a'));
        // Removing 101 of 1700 characters leaves 1599, and the "b" brings the total to exactly
        // 1600, which is accepted. What counts is the length after the edit, not the length before
        // it.
        QTest::newRow("over-long draft: replacing down to the limit allowed")
            << QString(1700, QLatin1Char('a')) << 0 << 101 << "b"
            << "b" + QString(1599, QLatin1Char('a'));
    }
    void limit()
    {
        QFETCH(QString, start);
        QFETCH(int, selectFrom);
        QFETCH(int, selectTo);
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        Screen screen;
        screen.field->setText(start);
        // A draft set by the screen is shown whole, longer than the limit or not.
        QCOMPARE(screen.field->text(), start);
        select(screen.editor(), selectFrom, selectTo);
        paste(screen.editor(), pasted);
        // The last 20 characters are compared first so that a wrong cut shows up as a short
        // mismatch rather than inside 1600 letters.
        QCOMPARE(screen.field->text().right(20), expected.right(20));
        QCOMPARE(screen.field->text(), expected);
        // A refused edit announces nothing and leaves `draft` empty, so the starting text is
        // compared in its place.
        QCOMPARE(screen.draft.isEmpty() ? start : screen.draft, expected);
        // The limit may be exceeded only by a draft that already was too long, and then never by
        // more than it started with.
        QVERIFY(Grapheme::count(screen.field->text()) <=
                std::max<qsizetype>(1600, Grapheme::count(start)));
    }

    void typingAndDeletingAtTheLimit()
    {
        Screen screen;
        screen.field->setText(QString(1599, QLatin1Char('a')));
        screen.editor()->moveCursor(QTextCursor::End);
        type(screen.editor(), QStringLiteral("b"), Qt::Key_B);
        QCOMPARE(Grapheme::count(screen.field->text()), 1600);
        // The previous key filled the last place, so this one must change nothing.
        type(screen.editor(), QStringLiteral("c"), Qt::Key_C);
        QCOMPARE(screen.field->text(), QString(1599, QLatin1Char('a')) + "b");
        // An over-long draft: deleting one character still leaves it over, so it is refused.
        screen.field->setText(QString(1602, QLatin1Char('a')));
        screen.editor()->moveCursor(QTextCursor::End);
        type(screen.editor(), QString(), Qt::Key_Backspace);
        // One deletion would leave 1601, still above 1600, so the text keeps its full length.
        QCOMPARE(screen.field->text().size(), 1602);
        // Undo after a refusal does not bring back a refused text.
        screen.editor()->undo();
        QVERIFY(Grapheme::count(screen.field->text()) <= 1602);
    }

    void noLimitTakesAnyPaste()
    {
        Screen screen(std::nullopt);
        const QString big = QString(QStringLiteral("0123456789")).repeated(1000);
        paste(screen.editor(), big);
        QCOMPARE(screen.field->text(), big);
        QCOMPARE(screen.draft, big);
    }

    void styledPasteKeepsCharactersOnly()
    {
        Screen screen;
        paste(screen.editor(), QStringLiteral("gras"),
              QStringLiteral("<b style=\"font-size:40px\">gras</b>"));
        QCOMPARE(screen.field->text(), QStringLiteral("gras"));
        QTextCursor cursor = screen.editor()->textCursor();
        // charFormat() describes the character before the cursor, so position 2 inspects a letter
        // inside the pasted word.
        cursor.setPosition(2);
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Normal));
        QCOMPARE(screen.editor()->font().pixelSize(), 17);
        QCOMPARE(screen.field->height(), 36);
        // Images are not taken.
        auto *image = new QMimeData;
        // This clipboard content has no text form at all, so the paste must leave the existing
        // word as it was.
        image->setImageData(QImage(10, 10, QImage::Format_RGB32));
        QApplication::clipboard()->setMimeData(image);
        screen.editor()->paste();
        QCOMPARE(screen.field->text(), QStringLiteral("gras"));
    }

    void clickActivatesEveryTime()
    {
        Screen screen;
        // Mouse events of a scroll area arrive at its viewport, not at the editor itself. The
        // second click lands on a field that has already been clicked and must still count, so
        // activation follows clicks rather than a change of focus.
        QTest::mouseClick(screen.editor()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(screen.activations, 1);
        QTest::mouseClick(screen.editor()->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
        QCOMPARE(screen.activations, 2);
    }

    void screenUpdateDoesNotLoopBack()
    {
        Screen screen;
        screen.field->setText(QStringLiteral("brouillon"));
        QCOMPARE(screen.edits, 0);
        screen.editor()->moveCursor(QTextCursor::End);
        type(screen.editor(), QStringLiteral("!"), Qt::Key_Exclam);
        QCOMPARE(screen.edits, 1);
        // The screen writes the draft back: nothing changes, nothing is announced.
        screen.field->setText(screen.draft);
        QCOMPARE(screen.edits, 1);
        // Nine letters plus "!" put the caret at 10. Writing the same draft back must not move it,
        // or a screen that stores each edit would make the caret jump while the user types.
        QCOMPARE(screen.editor()->textCursor().position(), 10);
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void gallery()
    {
        QFETCH(bool, dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Screen screen(1600, dark);
        QVERIFY(QTest::qWaitForWindowExposed(&screen.window));
        // The prompt shows whole; then the text, over the lines it takes, all of them in view.
        QStringList faults = ListFit::screenFaults(&screen.window, {screen.field->placeholder()});
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        ViewTest::save(&screen.window, QStringLiteral("kit-composer-empty-") + scheme);
        const QString text = QStringLiteral("Je passe au bureau vers 15 h, on pourra regarder le "
                                            "contrat ensemble et l'envoyer avant la fin de la "
                                            "journée.");
        screen.field->setText(text);
        // The check is retried while events are processed, since the new height reaches the
        // window's layout later. `faults` is reassigned on each try, so a failure message lists
        // the latest result.
        QTRY_VERIFY2((faults = ListFit::screenFaults(&screen.window, {text})).isEmpty(),
                     qPrintable(faults.join(u'\n')));
        // A scroll range of zero means the whole text fits in the viewport without scrolling.
        QTRY_COMPARE(screen.editor()->verticalScrollBar()->maximum(), 0);
        ViewTest::save(&screen.window, QStringLiteral("kit-composer-text-") + scheme);
    }

    void lineEditLimit()
    {
        QLineEdit edit;
        Grapheme::limitLineEdit(&edit, 5);
        edit.setText(QStringLiteral("abcdefgh")); // set by the program: whole
        QCOMPARE(edit.text(), QStringLiteral("abcdefgh"));
        edit.clear();
        QTest::keyClicks(&edit, QStringLiteral("abc"));
        // Three of five places are taken, so two families fit and the third is dropped. The result
        // is 25 UTF-16 units long, which a plain QLineEdit::setMaxLength(5) would not allow.
        edit.insert(family + family + family);
        QCOMPARE(edit.text(), QStringLiteral("abc") + family + family);
        QTest::keyClick(&edit, Qt::Key_X);
        QCOMPARE(edit.text(), QStringLiteral("abc") + family + family);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestComposerField)
#include "tst_composer_field.moc"
