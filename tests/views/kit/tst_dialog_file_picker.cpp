// The desktop's file dialogs behind the pickers: each picker opens its own kind of dialog over
// the screen that asked, and hands on what the user chose. The program holds two real pickers
// (the kit's, and the chat's that allows several files); both are declared in this one file, so
// two picker classes of one name (whose code the linker would silently mix up) do not compile.
#include "kit/dialog_file_picker.h"
#include "platform/qt_texts.h"
#include "view_test.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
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

// The texts a user reads in a file dialog: its labels and buttons.
QStringList shownTexts(QFileDialog *dialog)
{
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    for (const QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isVisible() && !button->text().isEmpty())
            texts << button->text();
    return texts;
}

// What a detail column of the dialog lacks to show its header and every value of the folder
// whole, in pixels (0 when it shows them), measured with the fonts they are drawn with.
int lacking(QTreeView *tree, int column)
{
    QHeaderView *header = tree->header();
    const QAbstractItemModel *model = tree->model();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString title = model->headerData(column, Qt::Horizontal).toString();
    int wanted = QFontMetrics(header->font()).horizontalAdvance(title) + 2 * margin;
    // An item's text has a margin of the focus frame's width on each side.
    const int itemMargin =
        2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    const QModelIndex root = tree->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QString value = model->index(row, column, root).data().toString();
        wanted = std::max(wanted, QFontMetrics(tree->font()).horizontalAdvance(value) + itemMargin);
    }
    return std::max(0, wanted - header->sectionSize(column));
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

    // The dialog speaks the program's language (its labels, buttons and the kinds of the files)
    // and changes with it while open; its size, kind and date columns show their headers and
    // values whole, the dialog as wide as they need.
    void dialogSpeaksTheLanguage_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::newRow("fr then es") << "fr"
                                    << "es";
        QTest::newRow("es then fr") << "es"
                                    << "fr";
    }
    void dialogSpeaksTheLanguage()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        // A folder, a large video and a picture, modified on a date of long names.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Vacances d'été")));
        QFile video(dir.filePath(QStringLiteral("film.mp4")));
        QVERIFY(video.open(QIODevice::WriteOnly));
        QVERIFY(video.resize(99'900'000)); // sparse: nothing written
        video.setFileTime(QDateTime(QDate(2025, 12, 28), QTime(23, 58)),
                          QFileDevice::FileModificationTime);
        video.close();
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("photo.png"))));

        const QHash<QString, QStringList> words{
            // Cancel, "Files of type:", a folder's kind, the video's kind.
            {QStringLiteral("fr"),
             {QStringLiteral("Annuler"), QStringLiteral("Fichiers de type :"),
              QStringLiteral("Dossier"), QStringLiteral("vidéo MPEG-4")}},
            {QStringLiteral("es"),
             {QStringLiteral("Cancelar"), QStringLiteral("Ficheros de tipo:"),
              QStringLiteral("Carpeta"), QStringLiteral("vídeo MPEG-4")}}};
        QtTexts texts;
        texts.apply(first);
        QWidget screen;
        screen.show();
        DialogFilePicker().pickFile(&screen, FilePicker::Kind::AnyFile, [](const QString &) {});
        QFileDialog *dialog = openDialog(screen);
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(tree);
        QVERIFY(tree->isVisible());
        const auto kindOf = [&](const QString &name) {
            const QModelIndex root = tree->rootIndex();
            for (int row = 0; row < tree->model()->rowCount(root); ++row) {
                if (tree->model()->index(row, 0, root).data().toString() == name)
                    return tree->model()->index(row, 2, root).data().toString();
            }
            return QString();
        };
        for (const QString &language : {first, then}) {
            if (language != first)
                texts.apply(language);
            const QStringList &expected = words[language];
            QTRY_VERIFY2(shownTexts(dialog).contains(expected[0]),
                         qPrintable(shownTexts(dialog).join(QLatin1Char('|'))));
            QVERIFY2(shownTexts(dialog).contains(expected[1]),
                     qPrintable(shownTexts(dialog).join(QLatin1Char('|'))));
            // Listed with their sizes and dates, then fitted.
            QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 3);
            QTRY_COMPARE(kindOf(QStringLiteral("Vacances d'été")), expected[2]);
            QTRY_COMPARE(kindOf(QStringLiteral("film.mp4")), expected[3]);
            for (int column = 1; column <= 3; ++column)
                QTRY_COMPARE(lacking(tree, column), 0);
            QTRY_VERIFY2(tree->viewport()->width() >= tree->header()->length(),
                         qPrintable(QStringLiteral("%1 < %2")
                                        .arg(tree->viewport()->width())
                                        .arg(tree->header()->length())));
            ViewTest::save(
                dialog, QStringLiteral("kit-file-dialog-%1-then-%2-%3").arg(first, then, language));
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
