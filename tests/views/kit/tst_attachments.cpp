// The checks a picked file goes through before the chat or the SMS composer attaches it: what is
// read, what is refused and why, and the name and type an accepted file gets.

#include "config.h"
#include "kit/attachments.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Attachments::Refusal;

namespace {

// Selects which function run() calls, so one kind of made path can be put through different rules.
// A PNG named as an image is refused by the chat document check but turned into a photo by the SMS
// file check.
enum class Check { ChatDocument, ChatPhoto, SmsFile, SmsImage };
// What the picked path is.
enum class Made { Bytes, Sparse, Fifo, Folder, Missing };

// Encodes a plain 40 by 30 image in memory, so the rows need no picture stored beside the test. An
// accepted photo comes back as JPEG, so checks() cannot compare it with these bytes and decodes it
// instead.
QByteArray png()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Keeps the choice of function in the data table, so that checks() has one body for all four.
Attachments::Result run(Check check, const QString &path)
{
    switch (check) {
    case Check::ChatDocument:
        return Attachments::chatDocument(path);
    case Check::ChatPhoto:
        return Attachments::chatPhoto(path);
    case Check::SmsFile:
        return Attachments::smsFile(path);
    case Check::SmsImage:
        return Attachments::smsImage(path);
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new enumerator has no case.
    return {};
}

} // namespace

// Lets the enums be stored as table values and fetched by QFETCH. The macro has to stand at global
// scope, hence its place after the anonymous namespace.
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(Made)

class TestAttachments : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Values in a row are matched to columns by position and type, so each row must follow the
    // order of the addColumn calls.
    void checks_data()
    {
        QTest::addColumn<Check>("check");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Made>("made");
        QTest::addColumn<QByteArray>("bytes"); // for Bytes
        QTest::addColumn<qint64>("size");      // for Sparse
        // The refusal, or -1 with the accepted file's name and type.
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mime");
        // checks() takes zero or more as a refusal, so the mark for acceptance has to be negative.
        const int none = -1;
        const QByteArray text("quelques mots");
        const qint64 chatLimit = Attachments::chatReadLimit;
        const qint64 smsFile = Config::smsFileMaxBytes;
        // An image may be far larger than what is finally sent, so its reading limit is a hundred
        // times the configured size. The huge image row goes one byte past it.
        const qint64 smsImage = Config::smsImageMaxBytes * 100;

        QTest::newRow("chat document") << Check::ChatDocument << "rapport.pdf" << Made::Bytes
                                       << text << qint64(0) << none << "rapport.pdf"
                                       << "application/pdf";
        QTest::newRow("chat document without suffix")
            << Check::ChatDocument << "notes" << Made::Bytes << text << qint64(0) << none << "notes"
            << "application/octet-stream";
        // The content is a valid PNG, so the refusal comes from the name, and the upper-case
        // suffix shows that case is ignored.
        QTest::newRow("chat document, image extension")
            << Check::ChatDocument << "photo.PNG" << Made::Bytes << png() << qint64(0)
            << int(Refusal::ImageExtension) << ""
            << "";
        // The chat limit is exclusive: a file of exactly chatLimit bytes is already refused. The
        // SMS file limit below is inclusive.
        QTest::newRow("chat document at the service's limit")
            << Check::ChatDocument << "gros.zip" << Made::Sparse << QByteArray() << chatLimit
            << int(Refusal::TooLarge) << ""
            << "";
        // Opening a pipe for reading normally blocks until something writes to it, so a check that
        // opened this path plainly would hang the test instead of failing it.
        QTest::newRow("chat document, pipe")
            << Check::ChatDocument << "tube.pdf" << Made::Fifo << QByteArray() << qint64(0)
            << int(Refusal::Unreadable) << ""
            << "";
        // The name alone would pass as a PDF, so the kind of the path has to be looked at too.
        QTest::newRow("chat document, folder")
            << Check::ChatDocument << "dossier.pdf" << Made::Folder << QByteArray() << qint64(0)
            << int(Refusal::Unreadable) << ""
            << "";
        QTest::newRow("chat document, gone")
            << Check::ChatDocument << "parti.pdf" << Made::Missing << QByteArray() << qint64(0)
            << int(Refusal::Unreadable) << ""
            << "";
        // The accepted photo is converted: both its name and its type differ from those of the
        // picked PNG.
        QTest::newRow("chat photo") << Check::ChatPhoto << "vacances.png" << Made::Bytes << png()
                                    << qint64(0) << none << "image.jpg"
                                    << "image/jpeg";
        // The suffix promises an image, but the content decides.
        QTest::newRow("chat photo that is not one")
            << Check::ChatPhoto << "faux.png" << Made::Bytes << text << qint64(0)
            << int(Refusal::NotAnImage) << ""
            << "";
        // The file holds only zeros and is no image either. Expecting TooLarge instead of
        // NotAnImage shows that size is judged before content.
        QTest::newRow("chat photo at the service's limit")
            << Check::ChatPhoto << "énorme.jpg" << Made::Sparse << QByteArray() << chatLimit
            << int(Refusal::TooLarge) << ""
            << "";
        // Exactly smsFile bytes are accepted, and the next row adds one byte to cross the limit.
        QTest::newRow("sms file at its limit") << Check::SmsFile << "rapport.pdf" << Made::Sparse
                                               << QByteArray() << smsFile << none << "rapport.pdf"
                                               << "application/pdf";
        QTest::newRow("sms file over its limit")
            << Check::SmsFile << "rapport.pdf" << Made::Sparse << QByteArray() << smsFile + 1
            << int(Refusal::TooLarge) << ""
            << "";
        QTest::newRow("sms file, unknown suffix") << Check::SmsFile << "data.zzqx" << Made::Bytes
                                                  << text << qint64(0) << none << "data.zzqx"
                                                  << "application/octet-stream";
        // An image name does not cause a refusal here as it does for a chat document; the file
        // takes the photo path and gets the photo's name and type.
        QTest::newRow("sms file named as an image is made a photo")
            << Check::SmsFile << "photo.png" << Made::Bytes << png() << qint64(0) << none
            << "image.jpg"
            << "image/jpeg";
        // Once the name says image, content that cannot be decoded is refused, not attached as an
        // ordinary file.
        QTest::newRow("sms file, broken image")
            << Check::SmsFile << "cassé.png" << Made::Bytes << text << qint64(0)
            << int(Refusal::NotAnImage) << ""
            << "";
        QTest::newRow("sms file, huge image unread")
            << Check::SmsFile << "énorme.png" << Made::Sparse << QByteArray() << smsImage + 1
            << int(Refusal::TooLarge) << ""
            << "";
        QTest::newRow("sms file, pipe")
            << Check::SmsFile << "tube.pdf" << Made::Fifo << QByteArray() << qint64(0)
            << int(Refusal::Unreadable) << ""
            << "";
        // The bytes are PNG under a JPEG suffix, so decoding cannot rely on the name.
        QTest::newRow("sms image") << Check::SmsImage << "photo.jpeg" << Made::Bytes << png()
                                   << qint64(0) << none << "image.jpg"
                                   << "image/jpeg";
        QTest::newRow("sms image that is text")
            << Check::SmsImage << "lettre.txt" << Made::Bytes << text << qint64(0)
            << int(Refusal::NotAnImage) << ""
            << "";
        QTest::newRow("sms image, folder")
            << Check::SmsImage << "album" << Made::Folder << QByteArray() << qint64(0)
            << int(Refusal::Unreadable) << ""
            << "";
    }
    // Makes the path the row describes, runs the check on it, then expects either a refusal
    // without a file or a file without a refusal.
    void checks()
    {
        QFETCH(Check, check);
        QFETCH(QString, name);
        QFETCH(Made, made);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(int, refusal);
        QFETCH(QString, fileName);
        QFETCH(QString, mime);
        // A fresh folder for each row, removed with its contents when the function returns, even
        // after a failed check.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        switch (made) {
        case Made::Bytes: {
            // The braces of the case end the life of the QFile, which flushes and closes it before
            // run() reads the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            break;
        }
        case Made::Sparse: {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Sets the length without writing data, so a file at a large limit costs little to
            // make. It reads back as zeros.
            QVERIFY(file.resize(size));
            break;
        }
        case Made::Fifo:
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Made::Folder:
            QVERIFY(QDir().mkpath(path));
            break;
        case Made::Missing:
            break;
        }
        const Attachments::Result result = run(check, path);
        // A refused row ends here, since its name and type columns are empty and there is no file
        // to look at.
        if (refusal >= 0) {
            QVERIFY(!result.file);
            QCOMPARE(result.refusal, std::optional<Refusal>(Refusal(refusal)));
            return;
        }
        QVERIFY(!result.refusal);
        QVERIFY(result.file);
        QCOMPARE(result.file->fileName, fileName);
        QCOMPARE(result.file->mime, mime);
        // Three ways to compare the data: a sparse file by its length, a converted photo by
        // decoding it as JPEG, and anything else byte for byte.
        if (made == Made::Sparse)
            QCOMPARE(result.file->data.size(), size);
        else if (result.file->mime == QLatin1String("image/jpeg"))
            QVERIFY(!QImage::fromData(result.file->data, "JPEG").isNull());
        else
            QCOMPARE(result.file->data, bytes);
    }

    // The type comes from the name's suffix alone, whatever the name looks like otherwise.
    void typeFromTheSuffixAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::newRow("pdf") << "a.pdf"
                             << "application/pdf";
        QTest::newRow("upper case") << "A.PDF"
                                    << "application/pdf";
        // Some type databases know this whole name as text. With no suffix it must still get the
        // generic type.
        QTest::newRow("whole name known elsewhere") << "README"
                                                    << "application/octet-stream";
        QTest::newRow("last suffix") << "archive.tar.gz"
                                     << "application/gzip";
        QTest::newRow("unknown") << "x.zzqx"
                                 << "application/octet-stream";
        QTest::newRow("image") << "p.webp"
                               << "image/webp";
    }
    void typeFromTheSuffixAlone()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QCOMPARE(Attachments::mimeForName(name), mime);
        // Ties the two functions together: a name counts as an image exactly when its type starts
        // with image/.
        QCOMPARE(Attachments::isImageName(name), mime.startsWith(QLatin1String("image/")));
    }
};

QTEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
