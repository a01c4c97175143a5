/*
 * Draws the shared interface components in light and dark palettes and checks sampled pixels,
 * sizes, painted text, clicks and accessibility state. A Frame gives a component its palette and
 * width and grabs it as an image; near() then compares a pixel with the expected colour, and
 * over() works out what a translucent colour looks like once painted. The contrast setting belongs
 * to Theme, not to a widget, so it is reset after each test. The last test saves pictures of the
 * components and checks that their texts fit.
 */
#include "app_harness.h"
#include "kit/components.h"
#include "kit/reload_button.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "list_fit.h"
#include "rules/directory_rules.h"
#include "text_recorder.h"
#include "view_test.h"

#include <QAccessible>
#include <QPainter>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Compares red, green and blue separately and ignores alpha. The tolerance absorbs rounding
// between fractional and 8-bit colours, and a larger one suits the smoothed edges of text.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `top` over `bottom`, as painted.
QColor over(const QColor &top, const QColor &bottom)
{
    // Ordinary blending onto an opaque colour. White at 0.28 over a channel of 0 gives 1 * 0.28 +
    // 0 * 0.72 = 0.28, about 71 of 255. The result is opaque, like a pixel read from an image.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// A window with the palette of the appearance, holding the component.
struct Frame {
    // Children take their palette from the window, so the dark or light choice made here reaches
    // any component added later.
    explicit Frame(bool dark, int width = 360)
    {
        window.setPalette(ViewTest::palette(dark));
        window.setAutoFillBackground(true);
        // The window owns the layout, and a widget added to the layout becomes a child of the
        // window. This is why the tests create components with new and never delete them.
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        window.setFixedWidth(width);
    }
    QImage grabOf(QWidget *widget)
    {
        // The window is not shown, so its layout has to be applied before the grab; otherwise the
        // component would not yet have its final size.
        window.adjustSize();
        return widget->grab().toImage();
    }
    QWidget window;
    QVBoxLayout *layout;
};

QString scheme(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace

class TestComponents : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Text widths and heights enter many of the checks, so the font has to be set before the first
    // one runs.
    void initTestCase() { ViewTest::useTestFont(); }
    // Runs after each data row. Without it, a row that raises the contrast would change the
    // colours expected by the rows and tests after it.
    void cleanup() { Theme::setContrast(ColorContrast::Standard); }

    void statusDot_data()
    {
        QTest::addColumn<Registration>("state");
        QTest::addColumn<QColor>("color");
        QTest::newRow("online") << Registration::Online << CallSurface::answer();
        QTest::newRow("failed") << Registration::Failed << CallSurface::hangup();
        // Connecting and offline share the grey; only online and failed have colours of their own.
        QTest::newRow("connecting") << Registration::Connecting << Theme::systemGray();
        QTest::newRow("offline") << Registration::Offline << Theme::systemGray();
    }
    void statusDot()
    {
        QFETCH(Registration, state);
        QFETCH(QColor, color);
        StatusDot dot(state);
        QCOMPARE(dot.size(), QSize(8, 8));
        // Pixel 4, 4 lies at the centre of the 8 by 8 dot, away from its smoothed edge.
        QVERIFY(near(dot.grab().toImage().pixelColor(4, 4), color));
    }

    void avatarPresenceDot_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<std::optional<QString>>("presence");
        QTest::addColumn<QColor>("dot"); // invalid: no dot
        QTest::newRow("none") << false << std::optional<QString>() << QColor();
        // A presence that is known to be unknown draws no dot, just like a missing one.
        QTest::newRow("unknown") << false << std::optional<QString>(QStringLiteral("unknown"))
                                 << QColor();
        QTest::newRow("idle") << false << std::optional<QString>(QStringLiteral("idle"))
                              << CallSurface::answer();
        QTest::newRow("ringing") << true << std::optional<QString>(QStringLiteral("ringing"))
                                 << QColor(255, 149, 0);
        QTest::newRow("busy") << false << std::optional<QString>(QStringLiteral("busy"))
                              << CallSurface::hangup();
        QTest::newRow("offline") << true << std::optional<QString>(QStringLiteral("offline"))
                                 << Theme::systemGray();
    }
    void avatarPresenceDot()
    {
        QFETCH(bool, dark);
        QFETCH(std::optional<QString>, presence);
        QFETCH(QColor, dot);
        Frame frame(dark, 60);
        auto *avatar = new PersonAvatar(QStringLiteral("Zoé Tremblay"), presence);
        frame.layout->addWidget(avatar);
        const QImage image = frame.grabOf(avatar);
        // The frame is 60 wide, yet the avatar must keep its own size. The sample points below
        // depend on it.
        QCOMPARE(avatar->size(), QSize(40, 40));
        // The circle's grey follows the appearance (sampled clear of the initials).
        QVERIFY(near(image.pixelColor(20, 4), Theme::avatarGrey(ViewTest::palette(dark))));
        // The dot sits at the lower right. Without it this pixel shows the window, because it lies
        // outside the circle: 15 across and 15 down from the centre is about 21, more than the
        // radius of 20.
        const QColor centre = image.pixelColor(35, 35);
        if (dot.isValid())
            QVERIFY2(near(centre, dot), qPrintable(centre.name()));
        else
            QVERIFY(near(centre, ViewTest::palette(dark).color(QPalette::Window)));
    }

    // The conversation header's avatar: 44 across, its fill in either appearance, its text in
    // white, and a new text painted at once.
    void headerAvatar_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("sms grey, light") << false << QColor::fromRgbF(0.56f, 0.56f, 0.58f);
        QTest::newRow("chat blue, dark") << true << Theme::chatAvatarBlue();
    }
    void headerAvatar()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, fill);
        Frame frame(dark, 60);
        auto *avatar = new HeaderAvatar(fill);
        avatar->setText(QStringLiteral("ÉT"));
        frame.layout->addWidget(avatar);
        const QImage image = frame.grabOf(avatar);
        QCOMPARE(avatar->size(), QSize(44, 44));
        QVERIFY(near(image.pixelColor(22, 3), fill));
        // The corner is outside the circle: about 30 from the centre at 22, 22, against a radius
        // of 22.
        QVERIFY(near(image.pixelColor(1, 1), ViewTest::palette(dark).color(QPalette::Window)));
        bool white = false;
        // Looks for one nearly white pixel along the middle row, where the text is. The exact
        // place of a stroke depends on the font, and thin strokes blend with the fill, hence the
        // wide tolerance of 40.
        for (int x = 10; x < 34 && !white; ++x)
            white = near(image.pixelColor(x, 22), Qt::white, 40);
        QVERIFY(white);
        // Painting into the recorder yields the strings drawn, which pixels could not tell apart.
        TextRecorder recorder;
        avatar->render(&recorder);
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("ÉT")});
        avatar->setText(QStringLiteral("?"));
        // Without this the first text would still be in the list and the comparison with the new
        // one would fail.
        recorder.clear();
        avatar->render(&recorder);
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("?")});
    }

    void decorationsHiddenFromAccessibility()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *dot = new StatusDot(Registration::Online);
        auto *avatar = new PersonAvatar(QStringLiteral("Zoé"));
        auto *banner = new Banner(QStringLiteral("Erreur réseau"));
        layout->addWidget(dot);
        layout->addWidget(avatar);
        layout->addWidget(banner);
        // A widget that is not on screen is reported as invisible anyway. Showing the window makes
        // the flag depend on the component itself, and lets the banner be seen as not invisible.
        window.show();
        QVERIFY(QAccessible::queryAccessibleInterface(dot)->state().invisible);
        QVERIFY(QAccessible::queryAccessibleInterface(avatar)->state().invisible);
        QVERIFY(!QAccessible::queryAccessibleInterface(banner)->state().invisible);
        QCOMPARE(QAccessible::queryAccessibleInterface(banner)->text(QAccessible::Name),
                 QStringLiteral("Erreur réseau"));
    }

    void avatarOfEmptyNameShowsHash()
    {
        QCOMPARE(AvatarText::initials(QString()), QStringLiteral("#"));
    }

    // The expected values fit a sum of code points modulo 5. A is 65, giving 0; B is 66, giving 1;
    // AB is 131, giving 1. An empty title sums to 0.
    void rowPaletteIndex_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("index");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("A") << "A" << 0;
        QTest::newRow("B") << "B" << 1;
        QTest::newRow("AB") << "AB" << 1;
        // The two spellings of é must not be normalized to one form first: U+00E9 is 233, giving
        // 3, while 101 + 769 = 870 gives 0.
        QTest::newRow("precomposed e acute") << QStringLiteral("\u00e9") << 3;
        QTest::newRow("e and combining acute") << QStringLiteral("e\u0301") << 0;
        // Outside the Basic Multilingual Plane a character counts by its code point, not by its
        // two UTF-16 units: U+1F600 is 128512, 128512 mod 5 = 2.
        QTest::newRow("emoji") << QStringLiteral("\U0001F600") << 2;
    }
    void rowPaletteIndex()
    {
        QFETCH(QString, title);
        QFETCH(int, index);
        QCOMPARE(ConversationSidebarRow::paletteIndex(title), index);
    }

    void rowColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("selected");
        QTest::newRow("light unread") << false << true << false;
        QTest::newRow("dark unread") << true << true << false;
        QTest::newRow("light read") << false << false << false;
        // Both selected rows are also unread, so they cover the case where the two states meet and
        // selection decides the look.
        QTest::newRow("light selected") << false << true << true;
        QTest::newRow("dark selected") << true << true << true;
    }
    void rowColours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, unread);
        QFETCH(bool, selected);
        Frame frame(dark, 300);
        ConversationSidebarRow::Data data{QStringLiteral("Benoît Lafleur"),
                                          QStringLiteral("On se voit demain à 9 h ?"),
                                          QStringLiteral("14:05"),
                                          unread,
                                          selected,
                                          std::nullopt};
        auto *row = new ConversationSidebarRow(data);
        frame.layout->addWidget(row);
        const QImage image = frame.grabOf(row);
        const QColor window = ViewTest::palette(dark).color(QPalette::Window);
        // Samples are taken relative to the row's middle because its height depends on the font
        // and the preview.
        const int middle = row->height() / 2;
        // The same blue paints the unread dot and the fill of a selected row, so a selected row is
        // expected to be blue at both of the first two sample points.
        const QColor blue = Theme::unreadBlue();
        // The row's fill, between the dot and the avatar.
        QVERIFY(near(image.pixelColor(20, middle), selected ? blue : window));
        // The dot: blue only when unread and not selected.
        QVERIFY(near(image.pixelColor(12, middle), unread || selected ? blue : window));
        // The avatar circle: the title's colour, or white at 0.28 on the blue when selected.
        const QColor circle = selected ? over(Theme::white(1, 0.28), blue)
                                       : ConversationSidebarRow::color(data.title);
        // A point 17 above the middle is inside the circle but clear of the initials.
        QVERIFY2(near(image.pixelColor(44, middle - 17), circle),
                 qPrintable(image.pixelColor(44, middle - 17).name()));
        ViewTest::save(
            row, QStringLiteral("kit-row-%1-%2%3")
                     .arg(scheme(dark), unread ? "unread" : "read", selected ? "-selected" : ""));
    }

    // Heights come from the static function alone, so a list can size a row without creating the
    // widget.
    void rowHeightFollowsPreviewLines()
    {
        ConversationSidebarRow::Data one{
            QStringLiteral("A"), QStringLiteral("court"), {}, false, false, {}};
        ConversationSidebarRow::Data many = one;
        many.preview = QString(QStringLiteral("un message assez long ")).repeated(20);
        const int oneHeight = ConversationSidebarRow::heightForWidth(300, one);
        const int manyHeight = ConversationSidebarRow::heightForWidth(300, many);
        // A short preview still gets a row at least 56 high.
        QVERIFY(oneHeight >= 56);
        QVERIFY(manyHeight > oneHeight);
        // Two lines at most, however long the preview.
        ConversationSidebarRow::Data longer = many;
        // Three times the text must give the same height, which shows that the limit is reached
        // and not merely approached.
        longer.preview = many.preview.repeated(3);
        QCOMPARE(ConversationSidebarRow::heightForWidth(300, longer), manyHeight);
        ConversationSidebarRow::Data two = one;
        // A line break in the message counts as a line: two short lines need the same height as a
        // long preview cut at its limit.
        two.preview = QStringLiteral("une ligne\npuis une autre");
        QCOMPARE(ConversationSidebarRow::heightForWidth(300, two), manyHeight);
    }

    void bubbleSizes()
    {
        const QString word = QStringLiteral("Bonjour");
        // The small subtraction keeps floating-point noise from adding a pixel: a width computed
        // as 52.0000001 stays 52 instead of becoming 53.
        const int wordWidth = qCeil(QFontMetricsF(AppFont::body()).horizontalAdvance(word) - 1e-6);
        // With 600 on offer, one word takes only what it needs: its own width plus 32, and one
        // line's height plus 20.
        const QSize one = TranscriptBubble::bubbleSize(600, word);
        QVERIFY2(qAbs(one.width() - (wordWidth + 32)) <= 1,
                 qPrintable(QString::number(one.width())));
        QCOMPARE(one.height(), QFontMetrics(AppFont::body()).height() + 20);
        const QString longText = QString(QStringLiteral("un long message ")).repeated(40);
        const QSize wide = TranscriptBubble::bubbleSize(900, longText);
        // The width stops at 480 although 900 is offered. The lower bound of 400 makes sure the
        // text fills the lines it has before wrapping.
        QVERIFY(wide.width() <= 480);
        QVERIFY(wide.width() > 400);
        QVERIFY(wide.height() > one.height() * 3);
        // A narrower offer wraps within it.
        QVERIFY(TranscriptBubble::bubbleSize(300, longText).width() <= 300);
        // One word longer than a line breaks instead of overflowing.
        QVERIFY(TranscriptBubble::bubbleSize(300, QString(200, QLatin1Char('x'))).width() <= 300);
    }

    void bubbleFillAndSide_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("increased");
        QTest::addColumn<QColor>("fill");
        // Expected colours are written as numbers here, so a change to the theme's orange makes
        // these rows fail instead of passing unnoticed.
        QTest::newRow("light mine") << false << true << false << QColor(255, 109, 0);
        QTest::newRow("light mine increased") << false << true << true << QColor(194, 82, 0);
        QTest::newRow("dark mine") << true << true << false << QColor(255, 122, 26);
        QTest::newRow("light theirs") << false << false << false << Theme::white(0.93);
        QTest::newRow("dark theirs") << true << false << false << Theme::white(0.22);
    }
    void bubbleFillAndSide()
    {
        QFETCH(bool, dark);
        QFETCH(bool, mine);
        QFETCH(bool, increased);
        QFETCH(QColor, fill);
        // Has to come before the grab, since the fill is looked up in the current contrast when
        // painting. cleanup() puts the standard contrast back.
        Theme::setContrast(increased ? ColorContrast::Increased : ColorContrast::Standard);
        Frame frame(dark, 400);
        auto *bubble = new TranscriptBubble(QStringLiteral("Salut, ça va ?"), mine);
        frame.layout->addWidget(bubble);
        const QImage image = frame.grabOf(bubble);
        // The widget spans the frame and the bubble only part of it, so the drawn area is asked
        // for with the same text and side as the widget was given.
        const QRect drawn =
            TranscriptBubble::bubbleRect(bubble->rect(), QStringLiteral("Salut, ça va ?"), mine);
        // My bubbles touch the right edge and theirs the left. QRect::right() is the last pixel
        // inside the rectangle, so the right edge is at width - 1, or 399 in a widget 400 wide.
        QCOMPARE(mine ? drawn.right() : drawn.left(), mine ? bubble->width() - 1 : 0);
        // Four pixels in at half height is past the smoothed edge, away from the corners and
        // before the text begins.
        QVERIFY(near(image.pixelColor(drawn.left() + 4, drawn.center().y()), fill));
        // Outside the bubble: the window.
        const int outside = mine ? drawn.left() - 4 : drawn.right() + 4;
        QVERIFY(near(image.pixelColor(outside, drawn.center().y()),
                     ViewTest::palette(dark).color(QPalette::Window)));
        ViewTest::save(bubble, QStringLiteral("kit-bubble-%1-%2%3")
                                   .arg(scheme(dark), mine ? "mine" : "theirs",
                                        increased ? "-increased" : ""));
    }

    // The emoji people put in messages are drawn with a font that has them, not as empty boxes
    // (glyph 0): the program depends on a colour emoji font.
    void emojiAreDrawnNotBoxes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("thumbs up") << QStringLiteral("Parfait \U0001F44D");
        QTest::newRow("smile") << QStringLiteral("\U0001F642");
        QTest::newRow("party") << QStringLiteral("\U0001F389 bravo");
        // The heart is an old text symbol; the selector U+FE0F after it asks for its emoji form.
        // The selector must not turn into a box of its own.
        QTest::newRow("heart with selector") << QStringLiteral("\u2764\uFE0F");
        // Three emoji joined by U+200D, which fonts with the combined picture draw as one. The
        // joiners too must find a glyph.
        QTest::newRow("family") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // A flag is a pair of regional letters, here F and R, not a character of its own.
        QTest::newRow("flag") << QStringLiteral("\U0001F1EB\U0001F1F7");
    }
    void emojiAreDrawnNotBoxes()
    {
        QFETCH(QString, text);
        QTextLayout layout(text, AppFont::body());
        // Glyph runs exist only for text placed in a line, so one line is laid out even though
        // nothing is painted.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        // Text that needs several fonts is split into runs, each with its own font. The failure
        // message can therefore name the font that lacked the glyph.
        for (const QGlyphRun &run : runs) {
            for (const quint32 glyph : run.glyphIndexes())
                QVERIFY2(glyph != 0,
                         qPrintable(
                             QStringLiteral("no glyph in \"%1\"").arg(run.rawFont().familyName())));
        }
    }

    // The incoming grey is read from the palette when painted: a new palette repaints it.
    void bubbleFollowsPaletteWithoutRebuild()
    {
        Frame frame(false, 400);
        auto *bubble = new TranscriptBubble(QStringLiteral("Bonjour"), false);
        frame.layout->addWidget(bubble);
        QImage image = frame.grabOf(bubble);
        QVERIFY(near(image.pixelColor(4, bubble->height() / 2), Theme::white(0.93)));
        // Set on the window, not on the bubble, so the new palette has to reach the existing
        // widget by inheritance.
        frame.window.setPalette(ViewTest::darkPalette());
        // Grabs the same widget again. The grey goes from 0.93, about 237, to 0.22, about 56, far
        // beyond the tolerance.
        image = bubble->grab().toImage();
        QVERIFY(near(image.pixelColor(4, bubble->height() / 2), Theme::white(0.22)));
    }

    void dividerWithoutLabelKeepsLinesApart()
    {
        Frame frame(false, 200);
        auto *divider = new UnreadDivider(QString());
        frame.layout->addWidget(divider);
        const QImage image = frame.grabOf(divider);
        // The lines run at half height, so the samples are taken along that row.
        const int y = divider->height() / 2;
        QVERIFY(near(image.pixelColor(10, y), Theme::unreadBlue()));
        QVERIFY(near(image.pixelColor(90, y), Theme::unreadBlue()));
        QVERIFY(near(image.pixelColor(109, y), Theme::unreadBlue()));
        // The middle of the 200 wide divider must stay empty even without a label. The samples at
        // 90 and 109 bound the gap to at most 18 pixels.
        QVERIFY(!near(image.pixelColor(100, y), Theme::unreadBlue()));
        // An empty label still reserves the height of its bold line, so the divider is as high as
        // one with text.
        QCOMPARE(divider->sizeHint().height(),
                 8 + QFontMetrics(AppFont::system(11, QFont::Bold)).height());
    }

    void sectionLabelUpperCasesFully_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        // Upper-casing can lengthen a text: ß becomes SS, taking the word from six letters to
        // seven. Code that sizes the label has to measure the shown text, not the title.
        QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringLiteral("STRASSE");
        QTest::newRow("accents") << QStringLiteral("Équipe générale")
                                 << QStringLiteral("ÉQUIPE GÉNÉRALE");
        // The i becomes a plain I, not the dotted capital that Turkish rules would give.
        QTest::newRow("dotted i stays plain")
            << QStringLiteral("istanbul") << QStringLiteral("ISTANBUL");
    }
    void sectionLabelUpperCasesFully()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QCOMPARE(SectionLabel::shown(title), shown);
    }

    void bannerWrapsWithinItsMargins()
    {
        const QString shortText = QStringLiteral("Erreur réseau");
        const QString longText = QString(QStringLiteral("Le service ne répond pas. ")).repeated(8);
        const int single = Banner::heightForWidth(360, shortText);
        // One line of text with 32 around it in height: 8 and 24.
        QCOMPARE(single, 8 + 24 + QFontMetrics(AppFont::callout()).height());
        QVERIFY(Banner::heightForWidth(360, longText) > single * 2);
        Frame frame(false, 360);
        auto *banner = new Banner(longText);
        frame.layout->addWidget(banner);
        const QImage image = frame.grabOf(banner);
        const QColor window = ViewTest::lightPalette().color(QPalette::Window);
        // The side margins keep the window's colour; the fill starts at 16.
        QVERIFY(near(image.pixelColor(8, banner->height() / 2), window));
        // The fill is translucent, so the pixel shows it blended with the window colour and has to
        // be compared with the blend.
        QVERIFY(near(image.pixelColor(18, banner->height() / 2),
                     over(Theme::quaternaryFill(ViewTest::lightPalette()), window)));
        // Mirrors the sample at 8: in a width of 360 the last pixel is 359, and 359 - 8 = 351 lies
        // within the right margin of 16.
        QVERIFY(near(image.pixelColor(351, banner->height() / 2), window));
    }

    void toolTipsShowTextAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << "<b>Marie</b> & <i>Luc</i>";
        QTest::newRow("ampersand alone") << "Ventes & marketing";
        // The entity must appear letter by letter, which requires its ampersand to be escaped once
        // more.
        QTest::newRow("entity") << "&amp; reste tel quel";
        QTest::newRow("plain") << "Rechercher";
    }
    void toolTipsShowTextAsItIs()
    {
        QFETCH(QString, text);
        const QString tip = TextLayout::toolTip(text);
        // Qt guesses from the text whether a tooltip is markup. The result must always be taken as
        // markup, since otherwise escaped characters would be shown as written.
        QVERIFY(Qt::mightBeRichText(tip));
        // Reading the markup back as plain text must return the input unchanged, which covers
        // escaping in one step.
        QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(), text);
    }

    void attachChoiceRunsTheRowClicked()
    {
        int photos = 0;
        int files = 0;
        QWidget window;
        window.setPalette(ViewTest::lightPalette());
        auto *choice = new AttachChoice(
            QStringLiteral("Photo"), QStringLiteral("Fichier"), [&] { ++photos; }, [&] { ++files; },
            &window);
        // A window left at a default size could cut off part of the choice and put the clicks
        // outside it.
        window.resize(choice->size());
        window.show();
        QCOMPARE(AttachChoice::cardSize().width(), 260);
        const QRect card = choice->cardRect();
        // The clicks go to the child found at the card's centre, so their positions are relative
        // to the card and not to the window.
        QWidget *cardWidget = choice->childAt(card.center());
        QVERIFY(cardWidget);
        // Far right of the photo row, well past its title.
        const QRect photoRow = AttachChoice::rowRect(QRect(QPoint(0, 0), card.size()), 0);
        // Two pixels from the right edge, so a click area that covers only the icon and the title
        // would miss it.
        QTest::mouseClick(cardWidget, Qt::LeftButton, {},
                          QPoint(photoRow.right() - 2, photoRow.center().y()));
        QCOMPARE(photos, 1);
        QCOMPARE(files, 0);
        const QRect fileRow = AttachChoice::rowRect(QRect(QPoint(0, 0), card.size()), 1);
        // One pixel inside the top left corner of the second row. With the first click at the far
        // right, it shows that the row's whole rectangle reacts.
        QTest::mouseClick(cardWidget, Qt::LeftButton, {}, fileRow.topLeft() + QPoint(1, 1));
        QCOMPARE(photos, 1);
        QCOMPARE(files, 1);
        // The padding between and around the rows runs nothing.
        QTest::mouseClick(cardWidget, Qt::LeftButton, {}, QPoint(4, 4));
        // The sum stays at 2, so the click in the card's corner ran neither action.
        QCOMPARE(photos + files, 2);
    }

    void reloadButtonFollowsLoading()
    {
        AppHarness harness;
        int reloads = 0;
        // A reference to the model's own status and not a copy: the button receives its address
        // and follows later changes through it.
        const ListStatus &contacts = harness.model.directory().contactsStatus();
        ReloadButton button(&harness.model, {&contacts}, [&] { ++reloads; });
        // Tooltips are markup, so the text is read back as plain text before it is compared with
        // the translation.
        QCOMPARE(QTextDocumentFragment::fromHtml(button.toolTip()).toPlainText(),
                 AppHarness::text("common.search"));
        QVERIFY(button.isEnabled());
        button.click();
        QCOMPARE(reloads, 1);
        // Another list loading leaves it as it is.
        seed(harness.model).setListLoading(harness.model.directory().callsStatus(), true);
        QVERIFY(button.isEnabled());
        seed(harness.model).setListLoading(contacts, true);
        QVERIFY(!button.isEnabled());
        // click() does nothing on a disabled button, so a reload cannot be started twice while the
        // list is loading.
        button.click();
        QCOMPARE(reloads, 1);
        // The end of loading must enable the button again without further help.
        seed(harness.model).setListLoading(contacts, false);
        QVERIFY(button.isEnabled());
    }

    // One picture per component and appearance, for people to look at; each shows every text
    // it paints whole within its width, and the texts named whole.
    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void gallery()
    {
        QFETCH(bool, dark);
        // Declared before the pictures are taken because the reload button below holds a pointer
        // to its model, which has to outlive it.
        AppHarness harness;
        // Takes over the widget: the layout makes it a child of the frame's window, and it is
        // destroyed when the lambda returns. A widget passed here must not be used afterwards.
        const auto shoot = [&](QWidget *widget, const QString &name, const QStringList &whole,
                               int width = 420) {
            Frame frame(dark, width);
            frame.layout->addWidget(widget);
            frame.window.adjustSize();
            ViewTest::save(&frame.window, QStringLiteral("kit-%1-%2").arg(name, scheme(dark)));
            const QStringList faults = ListFit::screenFaults(&frame.window, whole);
            // A failure is recorded and leaves the lambda, not gallery(), so the remaining
            // pictures are still made. The message begins with the picture's name.
            QVERIFY2(faults.isEmpty(), qPrintable(name + u'\n' + faults.join(u'\n')));
        };
        const QString error = QStringLiteral(
            "Impossible de joindre le service. Vérifiez votre connexion puis réessayez.");
        shoot(new Banner(error), QStringLiteral("banner"), {error});
        {
            auto *empty =
                new EmptyState(QStringLiteral("bubble.left.and.bubble.right"),
                               QStringLiteral("Aucune conversation"),
                               QStringLiteral("Choisissez une conversation\nou commencez-en une."));
            // Gives the placeholder room to centre its content, since the frame would otherwise
            // shrink to the smallest height that fits.
            empty->setMinimumHeight(260);
            shoot(empty, QStringLiteral("emptystate"),
                  {QStringLiteral("Aucune conversation"),
                   QStringLiteral("Choisissez une conversation\nou commencez-en une.")});
        }
        {
            auto *avatars = new QWidget;
            auto *row = new QHBoxLayout(avatars);
            row->addWidget(new PersonAvatar(QStringLiteral("Zoé Tremblay")));
            // Puts the presence states side by side, with unknown last as the one that draws no
            // dot.
            for (const char *state : {"idle", "ringing", "busy", "offline", "unknown"})
                row->addWidget(
                    new PersonAvatar(QStringLiteral("Marc Ouellet"), QString::fromLatin1(state)));
            // An avatar without a name, which shows the replacement text expected at the end of
            // the list below.
            row->addWidget(new PersonAvatar(QString()));
            row->addStretch();
            shoot(avatars, QStringLiteral("avatar"),
                  {AvatarText::initials(QStringLiteral("Zoé Tremblay")),
                   AvatarText::initials(QStringLiteral("Marc Ouellet")),
                   AvatarText::initials(QString())});
        }
        {
            auto *bubbles = new QWidget;
            auto *column = new QVBoxLayout(bubbles);
            const QStringList said{
                QStringLiteral("Salut ! Tu es au bureau ?"),
                QStringLiteral("Oui, jusqu'à 17 h. Passe quand tu veux, je serai dans la salle de "
                               "réunion du deuxième étage."),
                QStringLiteral("Parfait 👍")};
            // Only the second message is mine, so the picture shows both sides and both fills.
            for (int i = 0; i < said.size(); ++i)
                column->addWidget(new TranscriptBubble(said.at(i), i == 1));
            shoot(bubbles, QStringLiteral("bubble"), said, 520);
        }
        shoot(new UnreadDivider(QStringLiteral("Nouveaux messages")), QStringLiteral("divider"),
              {QStringLiteral("Nouveaux messages")});
        {
            auto *rows = new QWidget;
            auto *column = new QVBoxLayout(rows);
            column->addWidget(
                new ConversationSidebarRow({QStringLiteral("Benoît Lafleur"),
                                            QStringLiteral("On se voit demain à 9 h ?"),
                                            QStringLiteral("14:05"),
                                            true,
                                            false,
                                            {}}));
            // Selected, with a title and preview too long for the width of 340. They are left out
            // of the texts required whole, but its date is required.
            column->addWidget(new ConversationSidebarRow(
                {QStringLiteral("Équipe des ventes du Québec et des Maritimes"),
                 QStringLiteral("Marie : le rapport trimestriel est prêt, je l'envoie à tout le "
                                "monde dès que la réunion est terminée."),
                 QStringLiteral("12 déc. 2026"),
                 false,
                 true,
                 {}}));
            // The only row with a value in the last field, and the 3 given there must be painted
            // whole.
            column->addWidget(new ConversationSidebarRow(
                {QStringLiteral("+1 514 555 0199"),
                 QStringLiteral("Votre rendez-vous est confirmé."), QStringLiteral("hier"), false,
                 false, QStringLiteral("3")}));
            // The long title and preview are elided; the rest shows whole.
            shoot(rows, QStringLiteral("row"),
                  {QStringLiteral("Benoît Lafleur"), QStringLiteral("On se voit demain à 9 h ?"),
                   QStringLiteral("14:05"), QStringLiteral("12 déc. 2026"),
                   QStringLiteral("+1 514 555 0199"),
                   QStringLiteral("Votre rendez-vous est confirmé."), QStringLiteral("hier"),
                   QStringLiteral("3")},
                  340);
        }
        // No actions are given because nothing is clicked here; only the look and the texts
        // matter.
        shoot(new AttachChoice(QStringLiteral("Photo"), QStringLiteral("Fichier"), {}, {}),
              QStringLiteral("attach"), {QStringLiteral("Photo"), QStringLiteral("Fichier")}, 340);
        // The label paints its upper-case form, so that form and not the title is what has to be
        // found whole.
        shoot(new SectionLabel(QStringLiteral("Favoris")), QStringLiteral("sectionlabel"),
              {SectionLabel::shown(QStringLiteral("Favoris"))});
        {
            auto *dots = new QWidget;
            auto *row = new QHBoxLayout(dots);
            for (Registration state : {Registration::Online, Registration::Failed,
                                       Registration::Connecting, Registration::Offline})
                row->addWidget(new StatusDot(state));
            // Given no list to follow and no action, as it is only there for its looks.
            row->addWidget(new ReloadButton(&harness.model, {}, {}));
            row->addStretch();
            shoot(dots, QStringLiteral("statusdot-reload"), {});
        }
    }
};

QTEST_MAIN(TestComponents)
#include "tst_components.moc"
