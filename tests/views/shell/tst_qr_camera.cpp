// The camera's QR reading: set-up once, one frame at a time, the first code stops it, nothing
// after a stop. Frames are offered as the video sink would; the set-up is replaced (no camera in
// tests). The camera object lives for the whole process, so the tests run in this order.
#include "app_harness.h"
#include "shell/qr_camera.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QTest>

namespace {

QImage qrImage(const QString &text)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(4);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdWString(), 240, 240);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

QImage blank()
{
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

const QString pairLink = QStringLiteral("redevovavir://pair?code=abcde12345");

void settle()
{
    QTRY_VERIFY(!QRCamera::shared().decoding());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestQRCamera : public QObject
{
    Q_OBJECT

    int m_setUps = 0;
    bool m_setUpWorks = false;

private Q_SLOTS:
    void initTestCase()
    {
        QRCamera::shared().configureDevice = [this] {
            ++m_setUps;
            return m_setUpWorks;
        };
    }

    // Without a usable camera: the banner in the current language, and a new try each start.
    void failedSetUpIsTriedAgain()
    {
        AppHarness h;
        QRCamera &camera = QRCamera::shared();
        camera.start(&h.model);
        QCoreApplication::processEvents();
        QCOMPARE(m_setUps, 1);
        QVERIFY(!camera.configured());
        QVERIFY(!camera.acceptingFrames());
        QCOMPARE(h.model.session().banner(),
                 std::optional<QString>(DesktopCopy::text(QStringLiteral("cameraUnavailable"),
                                                          h.model.settings().language())));
        camera.stop();
        m_setUpWorks = true;
        camera.start(&h.model);
        QCOMPARE(m_setUps, 2);
        QVERIFY(camera.configured());
        QVERIFY(camera.acceptingFrames());
        camera.stop();
    }

    void firstCodeGoesToTheStateObject()
    {
        AppHarness h;
        QRCamera &camera = QRCamera::shared();
        camera.start(&h.model);
        QCOMPARE(m_setUps, 2); // set up once per process
        camera.offerFrame(blank());
        settle();
        QVERIFY(camera.acceptingFrames()); // no code: scanning goes on
        camera.offerFrame(qrImage(pairLink));
        QTRY_COMPARE(h.model.session().route(), WelcomeRoute::Code);
        QCOMPARE(h.model.session().prefilledCode(), QStringLiteral("ABCDE-12345"));
        QVERIFY(!camera.wantsToRun());
        QVERIFY(!camera.acceptingFrames());
        // Frames after the code are not examined.
        seed(h.model).setRoute(WelcomeRoute::Welcome);
        camera.offerFrame(qrImage(pairLink));
        QVERIFY(!camera.decoding());
    }

    void oneFrameAtATime()
    {
        AppHarness h;
        QRCamera &camera = QRCamera::shared();
        camera.start(&h.model);
        camera.offerFrame(blank());
        QVERIFY(camera.decoding());
        camera.offerFrame(qrImage(pairLink)); // arrives while the first is examined: dropped
        settle();
        QCOMPARE(h.model.session().route(), WelcomeRoute::Welcome);
        QCOMPARE(h.model.session().prefilledCode(), QString());
        QVERIFY(camera.acceptingFrames());
        camera.stop();
    }

    // Cancel while a frame with a code is being decoded: the code is dropped.
    void codeFoundAfterAStopIsDropped()
    {
        AppHarness h;
        QRCamera &camera = QRCamera::shared();
        camera.start(&h.model);
        camera.offerFrame(qrImage(pairLink));
        camera.stop();
        settle();
        QCOMPARE(h.model.session().route(), WelcomeRoute::Welcome);
        QCOMPARE(h.model.session().prefilledCode(), QString());
        // A new start examines frames again, without a new set-up.
        camera.start(&h.model);
        QCOMPARE(m_setUps, 2);
        camera.offerFrame(qrImage(pairLink));
        QTRY_COMPARE(h.model.session().route(), WelcomeRoute::Code);
    }
};

QTEST_MAIN(TestQRCamera)
#include "tst_qr_camera.moc"
