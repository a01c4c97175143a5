// The secret store with no Secret Service at all, and the old secrets file on its own.
#include "store/keychain_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Truncate drops what was there before, so binaryRoundTripAndTruncation can put shorter and
// shorter prefixes on one path with no old tail left behind. The file closes when the function
// returns, so the bytes are on disk before the caller reads them.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Two text entries in the XML form, which is where the count of 2 in fileForms_data comes from.
const QByteArray xmlDictionary =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict><key>device_id</key><string>dev-x</string>"
    "<key>sip_password</key><string>pw</string></dict></plist>\n";

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Tests that touch files make their own QTemporaryDir, so none depends on what another
// left behind.
class TestSecretsWithoutKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileForms_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("entries"); // -1: no secrets at all
        QTest::newRow("xml dictionary") << xmlDictionary << 2;
        QTest::newRow("xml list root")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string>"
                          "</array></plist>")
            << -1;
        // One value that is not text rejects the whole file: the good entry "a" must not come back
        // alone.
        QTest::newRow("xml non-text value")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"
                          "<string>x</string><key>b</key><integer>1</integer></dict></plist>")
            << -1;
        QTest::newRow("garbage") << QByteArray("not a property list") << -1;
        // An empty file has to give no value, which differs from a dictionary with zero entries.
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("bplist header only") << QByteArray("bplist00") << -1;
    }

    void fileForms()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, entries);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.secrets"));
        writeBytes(path, bytes);
        const auto read = SecretsFile::read(path);
        // With entries at -1 the right side is false, so read must hold nothing; with 2 it must
        // hold a map, whose size is then compared.
        QCOMPARE(read.has_value(), entries >= 0);
        if (read) {
            QCOMPARE(read->size(), entries);
        }
    }

    void binaryRoundTripAndTruncation()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.secrets"));
        // The accented letter checks that text outside ASCII survives the round trip.
        const QMap<QString, QString> entries{
            {QStringLiteral("access_token"), QStringLiteral("tok")},
            {QStringLiteral("device_id"), QStringLiteral("dév")}};
        QVERIFY(SecretsFile::write(path, entries));
        QCOMPARE(SecretsFile::read(path), entries);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        // Writing produces the binary form, while fileForms shows that XML is read too.
        QVERIFY(whole.startsWith("bplist00"));
        // The comparison is exact, so a single group or other bit fails it. Qt reports the owner's
        // bits and the current user's bits separately, hence both pairs.
        QCOMPARE(file.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadUser | QFileDevice::WriteUser);
        // One byte short, half the file, and the eight header bytes plus one. A binary property
        // list keeps its trailer at the end, so every cut loses part of it. The bytes come from
        // memory because each pass overwrites the file.
        for (qsizetype cut : {whole.size() - 1, whole.size() / 2, qsizetype(9)}) {
            writeBytes(path, whole.left(cut));
            QVERIFY2(!SecretsFile::read(path), qPrintable(QString::number(cut)));
        }
    }

    void expiryText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecs"); // -1: unreadable
        QTest::newRow("integer") << QStringLiteral("1700000000") << qint64(1700000000000);
        QTest::newRow("whole") << QStringLiteral("1700000000.0") << qint64(1700000000000);
        QTest::newRow("exponent") << QStringLiteral("1.7e9") << qint64(1700000000000);
        QTest::newRow("fraction") << QStringLiteral("1700000000.5") << qint64(1700000000500);
        // The whole text must be a number: blanks are not trimmed and a trailing letter is not
        // ignored.
        QTest::newRow("leading blank") << QStringLiteral(" 1700000000") << qint64(-1);
        QTest::newRow("trailing letter") << QStringLiteral("1700000000s") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        // This parses as a double, but in milliseconds it is far beyond qint64, so it must be
        // refused and not converted.
        QTest::newRow("huge") << QStringLiteral("1e300") << qint64(-1);
    }

    void expiryText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, msecs);
        const auto read = KeychainTokenStore::expiryFromText(text);
        QCOMPARE(read.has_value(), msecs >= 0);
        if (read) {
            QCOMPARE(read->toMSecsSinceEpoch(), msecs);
        }
        // The way back: whole seconds keep a ".0", and 125 ms past the second becomes ".125".
        QCOMPARE(KeychainTokenStore::expiryText(QDateTime::fromMSecsSinceEpoch(1700000000000)),
                 QStringLiteral("1700000000.0"));
        QCOMPARE(KeychainTokenStore::expiryText(QDateTime::fromMSecsSinceEpoch(1700000000125)),
                 QStringLiteral("1700000000.125"));
    }

    // The old file is looked for once, however often a secret is asked for, and the store's
    // own changes to it are known without reading it again.
    void oldFileIsReadOnce()
    {
        QTemporaryDir dir;
        KeychainStore absent(QStringLiteral("com.brivane.test.absent"), dir.path());
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!absent.string(QStringLiteral("access_token")));
            QVERIFY(!absent.string(QStringLiteral("refresh_token")));
        }
        // Six lookups of two names cost one read, and looking for a file that does not exist
        // counts as that read.
        QCOMPARE(absent.fileReads(), 1);

        KeychainStore store(QStringLiteral("com.brivane.test.present"), dir.path());
        // The file is written after the store is built but before the first lookup. The store
        // reads on first use, so it still finds these entries.
        QVERIFY(SecretsFile::write(store.fileName(),
                                   {{QStringLiteral("device_id"), QStringLiteral("dev-9")},
                                    {QStringLiteral("sip_password"), QStringLiteral("old")}}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(store.string(QStringLiteral("device_id")), QStringLiteral("dev-9"));
        // Setting nullopt removes the secret, from the store's answers and from the file.
        store.set(std::nullopt, QStringLiteral("sip_password"));
        QVERIFY(!store.string(QStringLiteral("sip_password")));
        QCOMPARE(store.string(QStringLiteral("device_id")), QStringLiteral("dev-9"));
        // This reads the file directly, so it does not add to the store's fileReads.
        QCOMPARE(SecretsFile::read(store.fileName())->keys(),
                 QStringList{QStringLiteral("device_id")});
        store.set(std::nullopt, QStringLiteral("device_id"));
        QVERIFY(!store.string(QStringLiteral("device_id")));
        // Removing the last entry deletes the file instead of leaving an empty dictionary.
        QVERIFY(!QFileInfo::exists(store.fileName()));
        QCOMPARE(store.fileReads(), 1);
    }

    // The Secret Service's client library absent from the system, or the desktop's service: the
    // same store, which reads the old file and keeps every write for the run only.
    void noSecretServiceKeepsNothingInClear_data()
    {
        QTest::addColumn<QString>("library"); // empty: the system's libsecret
        QTest::newRow("no service on the bus") << QString();
        QTest::newRow("no client library") << QStringLiteral("brivane-test-no-such-library");
    }

    void noSecretServiceKeepsNothingInClear()
    {
        QFETCH(QString, library);
        // Called anew for each store below, so the later ones start without anything the first one
        // kept in memory.
        const auto items = [&library] {
            return library.isEmpty() ? secretServiceItems() : secretServiceItems(library);
        };
        QTemporaryDir dir;
        KeychainStore store(QStringLiteral("com.brivane.test.nokeyring"), dir.path(), items());
        // The old file is still read.
        QVERIFY(SecretsFile::write(store.fileName(),
                                   {{QStringLiteral("device_id"), QStringLiteral("dev-9")},
                                    {QStringLiteral("sip_password"), QStringLiteral("old")}}));
        QCOMPARE(store.string(QStringLiteral("device_id")), QStringLiteral("dev-9"));

        // A write is kept for this run only, and never lands in a file.
        store.set(QStringLiteral("new-secret"), QStringLiteral("access_token"));
        QCOMPARE(store.string(QStringLiteral("access_token")), QStringLiteral("new-secret"));
        // Replacing a secret still takes the old value out of the file.
        store.set(QStringLiteral("newer"), QStringLiteral("sip_password"));
        QCOMPARE(store.string(QStringLiteral("sip_password")), QStringLiteral("newer"));
        // Pending writes must finish first, or the checks below could pass merely because nothing
        // had been written yet.
        store.waitForWrites();
        // A second store on the same service and directory plays the next run of the program.
        KeychainStore next(store.service(), dir.path(), items());
        QVERIFY(!next.string(QStringLiteral("access_token")));
        // Neither value is found: "old" was taken out of the file and "newer" lived only in the
        // first store.
        QVERIFY(!next.string(QStringLiteral("sip_password")));
        const auto left = SecretsFile::read(store.fileName());
        QCOMPARE(left->keys(), QStringList{QStringLiteral("device_id")});
        // Hidden files are listed too, so a dot-named leftover would also fail the comparison.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files, QStringList{QFileInfo(store.fileName()).fileName()});
        QFile file(store.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("new-secret"));

        KeychainTokenStore tokens(&store);
        tokens.save({QStringLiteral("a"), QStringLiteral("r"), QDateTime::currentDateTimeUtc()});
        // Within the run the tokens load back from the store's memory; the restarted store below
        // must find none.
        QVERIFY(tokens.load());
        store.waitForWrites();
        KeychainStore restarted(store.service(), dir.path(), items());
        QVERIFY(!KeychainTokenStore(&restarted).load());
    }
};

int main(int argc, char **argv)
{
    // No session bus at all, whatever the environment running the tests provides.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brivane-no-bus");
    // Without a display, D-Bus cannot fall back on finding or launching a session bus through X11.
    // Both variables are changed before the application object exists, so nothing has looked for a
    // bus yet.
    qunsetenv("DISPLAY");
    QCoreApplication app(argc, argv);
    TestSecretsWithoutKeyring test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_secrets_without_keyring.moc"
