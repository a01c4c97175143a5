// The labels that never clip their text: a label that wraps and elides on its lines, a
// selectable text that wraps anywhere, and the elision they share.
#include "kit/fit_label.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "screen_fit.h"
#include "view_test.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QString repeated(const QString &piece, int length)
{
    return piece.repeated(length / piece.size() + 1).left(length);
}

// The tooltip shown over `widget` at its centre, or an empty text when none shows.
QString toolTipOver(QWidget *widget)
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, widget->rect().center(),
                    widget->mapToGlobal(widget->rect().center()));
    QCoreApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class TestFitLabel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    // A label in a column narrower than its text: its lines lie within it, as many as the text
    // needs up to its limit, the last one elided (and the whole text in the tooltip) only when
    // the text goes on; its height is the height of those lines.
    void linesWithinTheLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        const QString words = repeated(QStringLiteral("Marie-Ève Tremblay "), 2000);
        const QString word = repeated(QStringLiteral("MarieÈveTremblay"), 2000);
        QTest::newRow("short") << QStringLiteral("Ann Roy") << 1 << 1 << false;
        QTest::newRow("two lines of words") << words.left(40) << 2 << 2 << false;
        QTest::newRow("words elided on one line") << words << 1 << 1 << true;
        QTest::newRow("words elided on three lines") << words << 3 << 3 << true;
        QTest::newRow("one word elided on two lines") << word << 2 << 2 << true;
        QTest::newRow("one word whole") << word.left(60) << 0 << 3 << false;
        QTest::newRow("line breaks") << QStringLiteral("Rappeler\nlundi\nmatin") << 0 << 3 << false;
        // What follows the last line shows on it when it fits there: nothing is hidden.
        QTest::newRow("line breaks on the last line")
            << QStringLiteral("Rappeler\nlundi\nmatin") << 2 << 2 << false;
        QTest::newRow("line breaks elided")
            << QStringLiteral("Rappeler\nlundi\n") + words << 2 << 2 << true;
    }
    void linesWithinTheLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        QWidget window;
        window.setPalette(ViewTest::lightPalette());
        auto *column = new QVBoxLayout(&window);
        auto *label = new FitLabel(text, maxLines);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        column->addStretch(1);
        window.setFixedSize(200, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The label leaves the window the width it was given.
        QCOMPARE(window.width(), 200);
        QTRY_VERIFY2(ScreenFit::faults(&window).isEmpty(),
                     qPrintable(ScreenFit::faults(&window).join(u'\n')));
        TextRecorder recorder;
        label->render(&recorder);
        QCOMPARE(recorder.texts().size(), lines);
        QCOMPARE(label->isCut(), cut);
        QCOMPARE(recorder.texts().last().endsWith(QChar(0x2026)), cut);
        QCOMPARE(toolTipOver(label), cut ? TextLayout::toolTip(text) : QString());
        const qreal bottom = recorder.pieces().last().box.bottom();
        QVERIFY2(
            std::abs(label->height() - bottom) <= 2,
            qPrintable(QStringLiteral("%1 high, text to %2").arg(label->height()).arg(bottom)));
        QCOMPARE(label->heightForWidth(label->width()), label->height());
        ViewTest::save(&window,
                       QStringLiteral("kit-fit-label-") +
                           QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // Beside a button in a row, a long label takes the room left and no more.
    void sharesARow()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *label = new FitLabel(repeated(QStringLiteral("Tremblay-Lachance "), 500), 1);
        auto *button = new QPushButton(QStringLiteral("Séparer"));
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(button);
        window.setFixedWidth(300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY2(ScreenFit::faults(&window).isEmpty(),
                     qPrintable(ScreenFit::faults(&window).join(u'\n')));
        QVERIFY(button->width() >= button->sizeHint().width());
        QVERIFY(label->geometry().right() < button->geometry().left());
        QVERIFY(label->isCut());
    }

    // A selectable value shows every line of its text within its width, a word longer than the
    // width broken where it reaches the edge, and keeps its text as it is for copying.
    void selectableTextWrapsAnywhere_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("ann@example.test");
        QTest::newRow("words") << repeated(QStringLiteral("Marie-Ève Tremblay "), 300);
        QTest::newRow("one word") << repeated(QStringLiteral("jeanfrancois.gagnon"), 300);
    }
    void selectableTextWrapsAnywhere()
    {
        QFETCH(QString, text);
        QWidget window;
        window.setPalette(ViewTest::lightPalette());
        auto *column = new QVBoxLayout(&window);
        auto *value = new SelectableText(text);
        column->addWidget(value);
        column->addStretch(1);
        window.setFixedSize(220, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.width(), 220);
        QTRY_VERIFY2(ScreenFit::faults(&window).isEmpty(),
                     qPrintable(ScreenFit::faults(&window).join(u'\n')));
        QCOMPARE(value->text(), text);
        QVERIFY(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(value->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        // Every character shows, in the order of the text.
        TextRecorder recorder;
        value->viewport()->render(&recorder);
        QCOMPARE(recorder.texts().join(QString()).remove(u' '), QString(text).remove(u' '));
        QCOMPARE(value->height(), value->heightForWidth(value->width()));
        ViewTest::save(&window,
                       QStringLiteral("kit-selectable-text-") +
                           QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // An elided text is never wider than its room, whatever the room.
    void elisionStaysWithinItsRoom()
    {
        const QString text = repeated(QStringLiteral("Marie-Ève Tremblay-Lachance "), 400);
        for (const QFont &font : {AppFont::body(), AppFont::system(15, QFont::DemiBold),
                                  AppFont::system(34, QFont::Bold)}) {
            const QFontMetricsF metrics(font);
            for (int width = 20; width <= 700; ++width) {
                const QString shown = TextLayout::elided(text, font, width);
                QVERIFY2(metrics.horizontalAdvance(shown) <= width,
                         qPrintable(QStringLiteral("%1 px: %2").arg(width).arg(shown)));
            }
        }
    }
};

QTEST_MAIN(TestFitLabel)
#include "tst_fit_label.moc"
