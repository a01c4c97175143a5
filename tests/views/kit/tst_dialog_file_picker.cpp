// The desktop's file dialogs behind the pickers: each picker opens its own kind of dialog over
// the screen that asked, and hands on what the user chose. The program holds two real pickers
// (the kit's, and the chat's that allows several files); both are declared in this one file, so
// two picker classes of one name (whose code the linker would silently mix up) do not compile.
#include "kit/dialog_file_picker.h"
#include "view_test.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The one file dialog open over `parent`, once it is shown.
QFileDialog *openDialog(QWidget &parent)
{
    QFileDialog *dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            const QList<QFileDialog *> dialogs = parent.findChildren<QFileDialog *>();
            dialog = dialogs.size() == 1 ? dialogs.first() : nullptr;
            return dialog && dialog->isVisible();
        },
        2000);
    return shown ? dialog : nullptr;
}

} // namespace

class TestDialogFilePicker : public QObject
{
    Q_OBJECT
    // The user's folders, named as the desktop names them in the user's configuration.
    QTemporaryDir m_home;
    QString folder(const QString &name) const { return QDir(m_home.path()).filePath(name); }

    // Opens the dialog of one picker and kind over `screen`.
    static void pick(QWidget *screen, bool chat, bool images)
    {
        if (chat)
            DialogFilePicker().pickFiles(
                screen, images ? FilePicker::Kind::Image : FilePicker::Kind::Document,
                [](const QStringList &) {});
        else
            DialogFilePicker().pickFile(
                screen, images ? FilePicker::Kind::Image : FilePicker::Kind::AnyFile,
                [](const QString &) {});
    }

private Q_SLOTS:
    void initTestCase()
    {
        ViewTest::useTestFont();
        QVERIFY(m_home.isValid());
        for (const char *name : {"Images", "Documents", "config"})
            QVERIFY(QDir().mkpath(folder(QString::fromLatin1(name))));
        QFile dirs(folder(QStringLiteral("config/user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"" + folder(QStringLiteral("Images")).toUtf8() +
                   "\"\nXDG_DOCUMENTS_DIR=\"" + folder(QStringLiteral("Documents")).toUtf8() +
                   "\"\n");
        dirs.close();
        qputenv("XDG_CONFIG_HOME", folder(QStringLiteral("config")).toUtf8());
    }

    // Pictures are picked from the user's pictures, every accepted type offered at once;
    // documents from the user's documents. Never from the working directory.
    void dialogsStartInTheUsersFolders_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<bool>("images");
        QTest::addColumn<QString>("start");
        QTest::newRow("picture of a text message") << false << true << "Images";
        QTest::newRow("file to save or open") << false << false << "Documents";
        QTest::newRow("chat photos") << true << true << "Images";
        QTest::newRow("chat documents") << true << false << "Documents";
    }
    void dialogsStartInTheUsersFolders()
    {
        QFETCH(bool, chat);
        QFETCH(bool, images);
        QFETCH(QString, start);
        QWidget screen;
        screen.show();
        pick(&screen, chat, images);
        QFileDialog *dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QDir(folder(start)).absolutePath());
        if (images) {
            QCOMPARE(dialog->nameFilters().size(), 1);
            const QString offered = dialog->nameFilters().first();
            for (const char *type : {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.heic", "*.gif"})
                QVERIFY2(offered.contains(QLatin1String(type)), qPrintable(offered));
        }
        dialog->reject();
    }

    void saveAsOffersTheNameAndGivesThePath()
    {
        QWidget screen;
        screen.show();
        QTemporaryDir dir;
        DialogFilePicker picker;
        QStringList chosen;
        picker.saveAs(&screen, QStringLiteral("export.txt"),
                      [&](const QString &path) { chosen << path; });
        QFileDialog *dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(dialog->isModal());
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(),
                 QStringLiteral("export.txt"));
        const QString target = dir.filePath(QStringLiteral("kept.txt"));
        dialog->selectFile(target);
        static_cast<QDialog *>(dialog)->accept();
        QCOMPARE(chosen, QStringList{target});
    }

    void saveAsCancelledGivesNothing()
    {
        QWidget screen;
        screen.show();
        DialogFilePicker picker;
        int answers = 0;
        picker.saveAs(&screen, QStringLiteral("export.txt"), [&](const QString &) { ++answers; });
        QFileDialog *dialog = openDialog(screen);
        QVERIFY(dialog);
        dialog->reject();
        QCoreApplication::processEvents();
        QCOMPARE(answers, 0);
    }

    void pickFileOpensOneExistingFile_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void pickFileOpensOneExistingFile()
    {
        QFETCH(bool, accept);
        QWidget screen;
        screen.show();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("photo.png"));
        QImage(4, 4, QImage::Format_RGB32).save(file);
        DialogFilePicker picker;
        QStringList answers;
        picker.pickFile(&screen, FilePicker::Kind::Image,
                        [&](const QString &path) { answers << path; });
        QFileDialog *dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        if (accept) {
            dialog->selectFile(file);
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
        QCOMPARE(answers, QStringList{accept ? file : QString()});
    }

    void chatPickerAllowsSeveralFiles()
    {
        QWidget screen;
        screen.show();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("notes.pdf"));
        QFile(file).open(QIODevice::WriteOnly);
        QList<QStringList> answers;
        DialogFilePicker().pickFiles(&screen, FilePicker::Kind::Document,
                                     [&](const QStringList &paths) { answers << paths; });
        QFileDialog *dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        dialog->selectFile(file);
        static_cast<QDialog *>(dialog)->accept();
        QCOMPARE(answers, QList<QStringList>{QStringList{file}});
    }
};

QTEST_MAIN(TestDialogFilePicker)
#include "tst_dialog_file_picker.moc"
