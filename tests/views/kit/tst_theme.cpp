/*
 * Checks colours, fonts, buttons and symbol images, partly as values returned for a palette and a
 * contrast setting and partly as pixels grabbed from painted widgets. Painted pixels are compared
 * with a small tolerance per channel. The contrast set through Theme::setContrast is shared state,
 * so it is put back to standard after each test function and data row. Some of the widgets are
 * also saved as images through ViewTest::save, in light and dark.
 */
#include "kit/symbols.h"
#include "kit/theme.h"
#include "list_fit.h"
#include "view_test.h"

#include <QPainter>
#include <QtTest>

// Compares colours channel by channel, allowing one step of rounding.
static bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    // Alpha is not compared, so a translucent pixel with the right red, green and blue passes.
    // With the default of 2, a red of 235 matches 237 and not 238.
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

namespace {

// Every symbol in the label colour over its name in the secondary colour, 8 to a row, in cells
// wide enough for the longest name.
class SymbolSheet : public QWidget
{
public:
    SymbolSheet()
    {
        // Rounds up so that a last, partly filled row gets its height: 40 names give 47 / 8 = 5
        // rows, 41 give 48 / 8 = 6.
        const int rows = int(Symbols::names().size() + columns - 1) / columns;
        resize(columns * cell.width(), rows * cell.height());
    }

protected:
    // Colours are read from the palette at paint time, so the test only has to set another palette
    // on the sheet to get the dark version.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setFont(AppFont::system(9));
        painter.setPen(Theme::secondaryLabel(palette()));
        for (int i = 0; i < Symbols::names().size(); ++i) {
            // The remainder picks the column and the quotient the row: name 10 goes to column 2 of
            // row 1, at x 280 and y 70.
            const QRect at =
                cell.translated((i % columns) * cell.width(), (i / columns) * cell.height());
            // The symbol takes y 6 to 34 of its cell and the name starts at 40, so the two do not
            // overlap.
            Symbols::paint(&painter, QRectF(at.center().x() - 14, at.top() + 6, 28, 28),
                           Symbols::names().at(i), Theme::label(palette()));
            painter.drawText(at.adjusted(2, 40, -2, 0), Qt::AlignHCenter | Qt::AlignTop,
                             Symbols::names().at(i));
        }
    }

private:
    static constexpr int columns = 8;
    // The cell sits at the origin, so translating it by whole cells gives its place on the sheet
    // directly.
    static constexpr QRect cell{0, 0, 140, 70};
};

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }
    // Runs after each data row, also when a check failed and left the test early, so an increased
    // contrast does not leak into the next one.
    void cleanup() { Theme::setContrast(ColorContrast::Standard); }

    void brandColor_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("increased");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("dark increased") << true << true << QColor(255, 154, 77);
        QTest::newRow("dark standard") << true << false << QColor(255, 122, 26);
        QTest::newRow("light increased") << false << true << QColor(194, 82, 0);
        QTest::newRow("light standard") << false << false << QColor(255, 109, 0);
    }
    // Brand::color takes the contrast as an argument, while Theme::brand gets only a palette and
    // takes the contrast from the shared setting. Both ways have to give the same colour.
    void brandColor()
    {
        QFETCH(bool, dark);
        QFETCH(bool, increased);
        QFETCH(QColor, expected);
        const ColorContrast contrast =
            increased ? ColorContrast::Increased : ColorContrast::Standard;
        QCOMPARE(Brand::color(dark ? ColorScheme::Dark : ColorScheme::Light, contrast), expected);
        Theme::setContrast(contrast);
        QCOMPARE(Theme::brand(ViewTest::palette(dark)), expected);
        // Prominent fill buttons and send buttons always take the increased contrast.
        QCOMPARE(
            Theme::brandIncreased(ViewTest::palette(dark)),
            Brand::color(dark ? ColorScheme::Dark : ColorScheme::Light, ColorContrast::Increased));
    }

    // The two greys pin the border: 127 is still dark and 128 is already light.
    void schemeFromWindowLightness_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("dark");
        QTest::newRow("white") << QColor(255, 255, 255) << false;
        QTest::newRow("127 grey") << QColor(127, 127, 127) << true;
        QTest::newRow("128 grey") << QColor(128, 128, 128) << false;
        QTest::newRow("near black") << QColor(36, 36, 36) << true;
    }
    void schemeFromWindowLightness()
    {
        QFETCH(QColor, window);
        QFETCH(bool, dark);
        // Only the window colour is set, so the answer has to come from that role.
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        QCOMPARE(Theme::isDark(palette), dark);
    }

    void dynamicColors_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("incoming");
        QTest::addColumn<QColor>("keyIdle");
        QTest::addColumn<QColor>("keyPressed");
        QTest::addColumn<QColor>("avatar");
        QTest::newRow("light") << false << Theme::white(0.93) << Theme::white(0.92)
                               << Theme::white(0.78) << QColor(165, 171, 181);
        QTest::newRow("dark") << true << Theme::white(0.22) << Theme::white(0.24)
                              << Theme::white(0.38) << QColor(99, 99, 102);
    }
    // Plain fill buttons and dial keys are checked against the same idle and pressed greys, so a
    // change to one of them alone fails here.
    void dynamicColors()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, incoming);
        QFETCH(QColor, keyIdle);
        QFETCH(QColor, keyPressed);
        QFETCH(QColor, avatar);
        const QPalette palette = ViewTest::palette(dark);
        QCOMPARE(Theme::incoming(palette), incoming);
        QCOMPARE(Theme::dialKeyFill(palette, false), keyIdle);
        QCOMPARE(Theme::dialKeyFill(palette, true), keyPressed);
        QCOMPARE(Theme::fillButtonFill(palette, false, false), keyIdle);
        QCOMPARE(Theme::fillButtonFill(palette, false, true), keyPressed);
        QCOMPARE(Theme::avatarGrey(palette), avatar);
        // The expected colour is built from the increased brand colour with the same alpha step,
        // because the comparison below is exact and alpha is stored rounded.
        QColor prominentPressed = Theme::brandIncreased(palette);
        prominentPressed.setAlphaF(0.85f);
        QCOMPARE(Theme::fillButtonFill(palette, true, false), Theme::brandIncreased(palette));
        QCOMPARE(Theme::fillButtonFill(palette, true, true), prominentPressed);
        // System colours follow the palette's window text.
        QVERIFY(qAbs(Theme::secondaryLabel(palette).alphaF() - 0.5f) < 0.01f);
        // rgb() reports full opacity whatever the alpha is, so this compares the colour alone; the
        // alpha has its own check above.
        QCOMPARE(Theme::secondaryLabel(palette).rgb(), palette.color(QPalette::WindowText).rgb());
        QVERIFY(qAbs(Theme::separator(palette).alphaF() - 0.12f) < 0.01f);
    }

    void fixedColors()
    {
        QCOMPARE(CallSurface::background(), QColor(28, 28, 30));
        QCOMPARE(CallSurface::hangup(), QColor(255, 59, 48));
        QCOMPARE(CallSurface::answer(), QColor(52, 199, 89));
        QCOMPARE(CallSurface::control().rgb(), QColor(Qt::white).rgb());
        QVERIFY(qAbs(CallSurface::control().alphaF() - 0.18f) < 0.01f);
        QCOMPARE(Theme::unreadBlue(), QColor::fromRgbF(0, 0.48f, 1));
        QCOMPARE(Theme::ringingOrange(), QColor(255, 149, 0));
        QCOMPARE(Theme::systemGray(), QColor(142, 142, 147));
    }

    // pixelSize() is -1 for a font that was sized in points, so these checks also hold the fonts
    // to pixel sizes.
    void fontScale()
    {
        QCOMPARE(AppFont::largeTitle().pixelSize(), 34);
        QCOMPARE(AppFont::largeTitle().weight(), QFont::Bold);
        QCOMPARE(AppFont::title3().pixelSize(), 20);
        QCOMPARE(AppFont::title3().weight(), QFont::DemiBold);
        QCOMPARE(AppFont::headline().pixelSize(), 17);
        QCOMPARE(AppFont::headline().weight(), QFont::DemiBold);
        QCOMPARE(AppFont::body().weight(), QFont::Normal);
        QCOMPARE(AppFont::callout().pixelSize(), 16);
        QCOMPARE(AppFont::caption2().pixelSize(), 11);
        QCOMPARE(AppFont::dial().pixelSize(), 56);
        QCOMPARE(AppFont::body().family(), QStringLiteral("DejaVu Sans"));
    }

    // The key's grey is read from the palette when painted: changing the palette repaints it
    // with the other grey, without building the key again.
    void dialKeyFollowsPaletteWithoutRebuild()
    {
        DialKeyButton key;
        key.setText(QStringLiteral("5"));
        key.setPalette(ViewTest::lightPalette());
        QCOMPARE(key.size(), QSize(84, 84));
        QImage image = key.grab().toImage();
        // The key is 84 high, so y 42 is its middle, and x 10 lies left of the digit, on the bare
        // fill. Image and widget coordinates agree only at a device pixel ratio of 1.
        QVERIFY(near(image.pixelColor(10, 42), Theme::white(0.92)));
        ViewTest::save(&key, QStringLiteral("kit-dialkey-light"));

        key.setPalette(ViewTest::darkPalette());
        image = key.grab().toImage();
        QVERIFY(near(image.pixelColor(10, 42), Theme::white(0.24)));
        // setDown shows the pressed look without a mouse event, so no click is fired.
        key.setDown(true);
        image = key.grab().toImage();
        QVERIFY(near(image.pixelColor(10, 42), Theme::white(0.38)));
        ViewTest::save(&key, QStringLiteral("kit-dialkey-dark-pressed"));
    }

    void fillButton_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("prominent");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("light prominent") << false << true << QColor(194, 82, 0);
        QTest::newRow("dark prominent") << true << true << QColor(255, 154, 77);
        QTest::newRow("light plain") << false << false << Theme::white(0.92);
        QTest::newRow("dark plain") << true << false << Theme::white(0.24);
    }
    void fillButton()
    {
        QFETCH(bool, dark);
        QFETCH(bool, prominent);
        QFETCH(QColor, fill);
        QWidget window;
        window.setPalette(ViewTest::palette(dark));
        window.setAutoFillBackground(true);
        window.resize(300, 80);
        FillButton button(QStringLiteral("Continuer"), prominent, &window);
        button.setGeometry(10, 10, 280, button.heightForWidth(280));
        // 52 is the height with a one-line label; fillButtonWrapsToTwoLines compares against the
        // same number.
        QCOMPARE(button.height(), 52);
        QImage image = button.grab().toImage();
        // The image holds the button alone, so the point counts from its own corner: half of the
        // height of 52, and left of the centred text.
        QVERIFY(near(image.pixelColor(12, 26), fill));
        ViewTest::save(&window,
                       QStringLiteral("kit-fillbutton-%1-%2")
                           .arg(dark ? "dark" : "light", prominent ? "prominent" : "plain"));

        // Disabled: the same fill at 0.4 over the window.
        button.setEnabled(false);
        // The whole window is grabbed this time, because the faded fill has to be seen blended
        // with what lies behind the button.
        image = window.grab().toImage();
        const QColor back = ViewTest::palette(dark).color(QPalette::Window);
        // Worked out per channel: a fill of 255 over a window of 36 gives 0.4 * 255 + 0.6 * 36,
        // about 124.
        const QColor mixed = QColor::fromRgbF(float(0.4 * fill.redF() + 0.6 * back.redF()),
                                              float(0.4 * fill.greenF() + 0.6 * back.greenF()),
                                              float(0.4 * fill.blueF() + 0.6 * back.blueF()));
        // The same spot as before, (12, 26), moved by the button's position of (10, 10) in the
        // window. The wider tolerance leaves room for rounding in the blend.
        QVERIFY2(near(image.pixelColor(22, 36), mixed, 3),
                 qPrintable(image.pixelColor(22, 36).name() + " vs " + mixed.name()));
    }

    void fillButtonWrapsToTwoLines()
    {
        FillButton button(
            QStringLiteral("Un texte assez long pour tenir sur deux lignes au moins ici"), false);
        QVERIFY(button.heightForWidth(200) > 52);
        // Equal heights at 200 and at 120 show that the height stops growing: a narrower button
        // does not get further lines.
        QCOMPARE(button.heightForWidth(200), button.heightForWidth(120));
    }

    // Every symbol of the screens has an image: an Adwaita icon where one fits (installed), a
    // path otherwise; both take the colour asked for.
    void everySymbolIsDrawnInItsColour()
    {
        // Without a lower limit, an empty list of names would let the loop below pass without
        // checking anything.
        QVERIFY(Symbols::names().size() >= 40);
        for (const QString &name : Symbols::names()) {
            const QString icon = Symbols::iconName(name);
            // A name with an icon finds it in the installed theme.
            if (!icon.isEmpty())
                QVERIFY2(!Symbols::drawnAsPath(name) && QIcon::hasThemeIcon(icon),
                         qPrintable(icon));
            // The hang-up red has three different channels, so a symbol left black or grey cannot
            // pass for it.
            const QImage image = Symbols::pixmap(name, 32, CallSurface::hangup()).toImage();
            int painted = 0;
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Faint edge pixels are left out, since their colour is too coarse to compare:
                    // in a premultiplied image one step at alpha 60 is worth 255 / 60, about 4,
                    // more than the tolerance of 3.
                    if (pixel.alpha() > 60) {
                        ++painted;
                        QVERIFY2(near(pixel, CallSurface::hangup(), 3), qPrintable(name));
                    }
                }
            }
            // An image with nothing in it would pass the colour check, so a minimum of painted
            // pixels is asked for, out of 1024.
            QVERIFY2(painted > 20, qPrintable(name));
        }
        // An unknown name gives an empty icon name; the next two lines pin one symbol of each
        // kind, icon and path.
        QVERIFY(Symbols::iconName(QStringLiteral("no.such.symbol")).isEmpty());
        QVERIFY(!Symbols::drawnAsPath(QStringLiteral("phone.fill")));
        QVERIFY(Symbols::drawnAsPath(QStringLiteral("message")));
    }

    // Every symbol with its whole name under it, for people to look at.
    void symbolSheet_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void symbolSheet()
    {
        QFETCH(bool, dark);
        SymbolSheet sheet;
        sheet.setPalette(ViewTest::palette(dark));
        const QStringList faults = ListFit::screenFaults(&sheet, Symbols::names());
        // A fault ends the test here, so the sheet is saved only when none was found.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        ViewTest::save(&sheet, QStringLiteral("kit-symbols-%1").arg(dark ? "dark" : "light"));
    }
};

// Widgets are painted here, so a full QApplication is needed.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
