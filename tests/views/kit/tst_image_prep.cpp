/*
 * Feeds pictures built in memory to the ImagePrep functions and checks the JPEG that comes back,
 * or that nothing does. A source is painted or filled pixel by pixel, turned into file bytes by
 * encoded(), given an orientation tag where the test needs one, and converted; decoded() then
 * reads the result back so its size and colours can be compared. JPEG is lossy, so colours are
 * compared with a tolerance and sizes exactly. The test class has no fields, and each test builds
 * its own input.
 */
#include "kit/image_prep.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// An image whose left half is red and right half blue.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

QByteArray encoded(const QImage &image, const char *format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG with an EXIF orientation tag (6: turn a quarter clockwise to show it upright).
QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    // The lengths are passed explicitly because these literals contain zero bytes, where a plain
    // QByteArray(const char *) would stop.
    QByteArray exif("Exif\0\0", 6);
    // The offset 8 counts from "MM", not from the "Exif" prefix before it.
    exif += QByteArray("MM\0\x2A\0\0\0\x08", 8); // big-endian TIFF header, first directory at 8
    exif += QByteArray("\0\x01", 2);             // one entry
    exif += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, count 1
    // The value field is four bytes wide. A SHORT sits in its first two, high byte first to match
    // "MM", and two zero bytes fill the rest.
    exif += char(orientation >> 8);
    exif += char(orientation & 0xFF);
    exif += QByteArray("\0\0", 2);
    exif += QByteArray("\0\0\0\0", 4); // no next directory
    QByteArray segment("\xFF\xE1", 2);
    // A segment's length counts its own two bytes but not the marker before it: 32 bytes of EXIF
    // give 34, written as 00 22.
    const int length = int(exif.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += exif;
    // The segment goes right after the two-byte start marker, ahead of what the encoder wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage decoded(const QByteArray &bytes)
{
    // Reading this way does not apply an orientation tag, so the size and colours seen are those
    // of the stored pixels.
    return QImage::fromData(bytes, "JPEG");
}

bool near(const QColor &a, const QColor &b)
{
    // Pure red and pure blue differ by 255 in two channels, so the tolerance cannot confuse them.
    // Alpha is not compared.
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

class TestImagePrep : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("maxEdge");
        QTest::addColumn<QSize>("expected");
        const QByteArray photo = encoded(halves(4000, 3000), "JPEG");
        // The longer edge comes down to maxEdge and the other keeps the proportion: 2048 / 4000 =
        // 0.512, and 3000 * 0.512 = 1536.
        QTest::newRow("photo for chat") << photo << 2048.0 << QSize(2048, 1536);
        QTest::newRow("photo for sms") << photo << 1600.0 << QSize(1600, 1200);
        // An image already within maxEdge is not enlarged.
        QTest::newRow("png kept at its size")
            << encoded(halves(1000, 800), "PNG") << 2048.0 << QSize(1000, 800);
        QTest::newRow("portrait") << encoded(halves(600, 3000), "PNG") << 1600.0
                                  << QSize(320, 1600);
        // Stored as 4000 by 3000, the photo is 3000 by 4000 once upright, so the height is the
        // edge that becomes 2048.
        QTest::newRow("quarter turn upright")
            << withOrientation(photo, 6) << 2048.0 << QSize(1536, 2048);
    }
    void sizes()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, maxEdge);
        QFETCH(QSize, expected);
        const std::optional<QByteArray> result = ImagePrep::jpeg(data, maxEdge, 0.8);
        // QVERIFY leaves the test when there is no result, so the dereferences below are reached
        // only with a value.
        QVERIFY(result);
        // FF D8 is the JPEG start marker; the PNG rows must come out as JPEG too.
        QVERIFY(result->startsWith("\xFF\xD8"));
        QCOMPARE(decoded(*result).size(), expected);
    }

    void turnedUprightByItsTag()
    {
        const QByteArray photo = withOrientation(encoded(halves(400, 300), "JPEG"), 6);
        const QImage upright = decoded(*ImagePrep::jpeg(photo, 2048, 0.8));
        QCOMPARE(upright.size(), QSize(300, 400));
        // The stored left (red) half is on top once turned a quarter clockwise.
        QVERIFY(near(upright.pixelColor(150, 50), Qt::red));
        // The colours meet at y = 200, so both samples lie 150 pixels away from any blur at the
        // edge.
        QVERIFY(near(upright.pixelColor(150, 350), Qt::blue));
    }

    void brokenInputGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray jpeg = encoded(halves(800, 600), "JPEG");
        const QByteArray png = encoded(halves(800, 600), "PNG");
        QTest::newRow("truncated jpeg") << jpeg.left(jpeg.size() * 6 / 10);
        // Only the two-byte end marker is removed. The picture data is all there, yet the file
        // must still be refused.
        QTest::newRow("jpeg without end marker") << jpeg.left(jpeg.size() - 2);
        QTest::newRow("truncated png") << png.left(png.size() / 2);
        QTest::newRow("pdf") << QByteArray(
            "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
        QTest::newRow("text") << QByteArray("Bonjour, ceci est un fichier texte.\n");
        QTest::newRow("empty") << QByteArray();
    }
    void brokenInputGivesNothing()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!ImagePrep::jpeg(data, 2048, 0.8));
        QVERIFY(!ImagePrep::smsJPEG(data));
    }

    void wholeJpegIsComplete()
    {
        const QByteArray jpeg = encoded(halves(64, 64), "JPEG");
        QVERIFY(ImagePrep::jpegIsComplete(jpeg));
        // An embedded thumbnail's end marker inside a segment does not count.
        QVERIFY(ImagePrep::jpegIsComplete(withOrientation(jpeg, 1)));
        // Losing one byte leaves half of the end marker, which is not enough.
        QVERIFY(!ImagePrep::jpegIsComplete(jpeg.left(jpeg.size() - 1)));
    }

    void transparencyBecomesWhite()
    {
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // JPEG has no alpha, and Qt::transparent has black colour channels, so merely dropping the
        // alpha would give black here.
        const QImage result = decoded(*ImagePrep::jpeg(encoded(image, "PNG"), 2048, 0.8));
        QVERIFY(near(result.pixelColor(50, 50), Qt::white));
    }

    void smsSizeLimit()
    {
        QCOMPARE(ImagePrep::withinLimit(QByteArray(1'000'000, 'x'), ImagePrep::smsMaxBytes)->size(),
                 1'000'000);
        // The limit is inclusive: 1,000,000 bytes pass and one more does not. A missing input
        // stays missing.
        QVERIFY(!ImagePrep::withinLimit(QByteArray(1'000'001, 'x'), ImagePrep::smsMaxBytes));
        QVERIFY(!ImagePrep::withinLimit(std::nullopt, ImagePrep::smsMaxBytes));
        // Noise compresses badly: at 1600 by 1200 it is over the limit, and there is no retry.
        QImage noise(1600, 1200, QImage::Format_RGB32);
        // A fixed seed gives the same noise, and so the same sizes, on every run.
        quint32 seed = 12345;
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The low bits of such a generator repeat after short cycles, so the shift drops
                // them. The top byte is set to FF, as RGB32 expects.
                line[x] = 0xFF000000u | (seed >> 8);
            }
        }
        const QByteArray png = encoded(noise, "PNG");
        // This shows the noise does convert and is too large, so the refusal below comes from the
        // size and not from a failed decode.
        QVERIFY(ImagePrep::jpeg(png, 1600, 0.8)->size() > 1'000'000);
        QVERIFY(!ImagePrep::smsJPEG(png));
        QVERIFY(ImagePrep::smsJPEG(encoded(halves(4000, 3000), "JPEG")));
    }
};

QTEST_MAIN(TestImagePrep)
#include "tst_image_prep.moc"
