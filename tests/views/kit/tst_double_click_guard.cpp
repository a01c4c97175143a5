// The double-click guard with real windows and the application's whole input path: a double
// click acts once, nothing under a control that went away receives its second click, and text
// and keys whose every press counts keep their double clicks.
#include "kit/double_click_guard.h"
#include "real_mouse.h"
#include "view_test.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// A window with a button (`top`) over whatever `beneath` is, at the same place.
struct Stack {
    QWidget window;
    QWidget *beneath = nullptr;
    QPushButton *top = new QPushButton(QStringLiteral("Enregistrer"), &window);
    int topClicks = 0;

    explicit Stack(const QString &kind)
    {
        window.resize(400, 300);
        if (kind == QLatin1String("button")) {
            beneath = new QPushButton(QStringLiteral("Modifier"), &window);
        } else if (kind == QLatin1String("field")) {
            beneath = new QLineEdit(QStringLiteral("bonjour monde"), &window);
        } else {
            auto *notes = new QPlainTextEdit(QStringLiteral("bonjour monde"), &window);
            beneath = notes;
        }
        beneath->setGeometry(20, 20, 300, 100);
        top->setGeometry(20, 20, 300, 100);
        top->raise();
        // Its going moves no focus (a field reached by focus selects all of its text).
        top->setFocusPolicy(Qt::NoFocus);
        QObject::connect(top, &QPushButton::clicked, &window, [this] { ++topClicks; });
        window.show();
    }
};

} // namespace

class TestDoubleClickGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ViewTest::useTestFont();
        DoubleClickGuard::install();
        DoubleClickGuard::install();
    }

    // The first click takes the button away (a form closing, a row going): what lies beneath
    // gets nothing of the second click.
    void nothingBeneathGetsTheSecondClick_data()
    {
        QTest::addColumn<QString>("beneath");
        QTest::newRow("button") << "button";
        QTest::newRow("field") << "field";
        QTest::newRow("notes") << "notes";
    }
    void nothingBeneathGetsTheSecondClick()
    {
        QFETCH(QString, beneath);
        Stack s(beneath);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QObject::connect(s.top, &QPushButton::clicked, s.top, &QWidget::hide);
        int beneathClicks = 0;
        if (auto *button = qobject_cast<QPushButton *>(s.beneath))
            connect(button, &QPushButton::clicked, this, [&] { ++beneathClicks; });
        QVERIFY(RealMouse::doubleClick(s.top, QPoint(40, 50)));
        QCOMPARE(s.topClicks, 1);
        QCOMPARE(beneathClicks, 0);
        if (auto *field = qobject_cast<QLineEdit *>(s.beneath))
            QCOMPARE(field->selectedText(), QString());
        if (auto *notes = qobject_cast<QPlainTextEdit *>(s.beneath))
            QCOMPARE(notes->textCursor().selectedText(), QString());
        // The next click is a click again.
        QTest::mouseClick(s.window.windowHandle(), Qt::LeftButton, {},
                          s.window.mapFromGlobal(s.top->mapToGlobal(QPoint(40, 50))));
        if (qobject_cast<QPushButton *>(s.beneath))
            QCOMPARE(beneathClicks, 1);
    }

    // A button that stays where it was acts once; a key whose every press counts acts twice.
    void aButtonActsOnce_data()
    {
        QTest::addColumn<bool>("everyPress");
        QTest::addColumn<int>("clicks");
        QTest::newRow("button") << false << 1;
        QTest::newRow("key") << true << 2;
    }
    void aButtonActsOnce()
    {
        QFETCH(bool, everyPress);
        QFETCH(int, clicks);
        Stack s(QStringLiteral("button"));
        if (everyPress)
            DoubleClickGuard::countEveryPress(s.top);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QVERIFY(RealMouse::doubleClick(s.top));
        QCOMPARE(s.topClicks, clicks);
    }

    // The arrows of a spin box and of a scroll bar step once a press, a double click twice.
    void arrowsStepTwice_data()
    {
        QTest::addColumn<bool>("scrollBar");
        QTest::newRow("spin box") << false;
        QTest::newRow("scroll bar") << true;
    }
    void arrowsStepTwice()
    {
        QFETCH(bool, scrollBar);
        QWidget window;
        window.resize(300, 200);
        QWidget *stepper = nullptr;
        QPoint arrow;
        std::function<int()> value;
        if (scrollBar) {
            auto *bar = new QScrollBar(Qt::Vertical, &window);
            bar->setRange(0, 100);
            bar->setGeometry(10, 10, 20, 180);
            stepper = bar;
            value = [bar] { return bar->value(); };
        } else {
            auto *spin = new QSpinBox(&window);
            spin->setGeometry(10, 10, 120, 30);
            stepper = spin;
            value = [spin] { return spin->value(); };
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (auto *spin = qobject_cast<QSpinBox *>(stepper)) {
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.subControls = QStyle::SC_All;
            option.stepEnabled = QAbstractSpinBox::StepUpEnabled;
            arrow = spin->style()
                        ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin)
                        .center();
        } else {
            // The scroll bar's arrow at its bottom end.
            arrow = QPoint(stepper->width() / 2, stepper->height() - 5);
        }
        QVERIFY(RealMouse::doubleClick(stepper, arrow));
        QCOMPARE(value(), 2);
    }

    // Text keeps its double click: it selects the word under the pointer.
    void textSelectsAWord_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("field") << "field";
        QTest::newRow("notes") << "notes";
        QTest::newRow("label") << "label";
    }
    void textSelectsAWord()
    {
        QFETCH(QString, kind);
        QWidget window;
        window.resize(400, 200);
        QWidget *text = nullptr;
        QWidget *target = nullptr;
        if (kind == QLatin1String("field")) {
            text = target = new QLineEdit(QStringLiteral("bonjour monde"), &window);
        } else if (kind == QLatin1String("notes")) {
            auto *notes = new QPlainTextEdit(QStringLiteral("bonjour monde"), &window);
            text = notes;
            target = notes->viewport();
        } else {
            auto *label = new QLabel(QStringLiteral("bonjour monde"), &window);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text = target = label;
        }
        text->setGeometry(10, 10, 380, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Over the first word.
        const QPoint word(target->fontMetrics().horizontalAdvance(QStringLiteral("bon")) + 6,
                          kind == QLatin1String("notes") ? 12 : target->height() / 2);
        QVERIFY(RealMouse::doubleClick(target, word));
        QString selected;
        if (auto *field = qobject_cast<QLineEdit *>(text))
            selected = field->selectedText();
        else if (auto *notes = qobject_cast<QPlainTextEdit *>(text))
            selected = notes->textCursor().selectedText();
        else
            selected = static_cast<QLabel *>(text)->selectedText();
        QCOMPARE(selected, QStringLiteral("bonjour"));
    }

    // The program's file dialogs (Qt's own, where the desktop gives none) live on double
    // clicks: one on a folder opens it, one on a file chooses it, in the list and in the details.
    void fileDialogsOpenAndChoose_data()
    {
        QTest::addColumn<bool>("details");
        QTest::newRow("list") << false;
        QTest::newRow("details") << true;
    }
    void fileDialogsOpenAndChoose()
    {
        QFETCH(bool, details);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("Factures"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("mars.pdf"));
        QFile(file).open(QIODevice::WriteOnly);

        QWidget screen;
        screen.resize(500, 400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto *dialog = new QFileDialog(&screen);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setViewMode(details ? QFileDialog::Detail : QFileDialog::List);
        dialog->setDirectory(dir.path());
        QStringList chosen;
        connect(dialog, &QFileDialog::fileSelected, this,
                [&](const QString &path) { chosen << path; });
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QAbstractItemView *view =
            details ? static_cast<QAbstractItemView *>(
                          dialog->findChild<QTreeView *>(QStringLiteral("treeView")))
                    : dialog->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(view);
        auto *files = qobject_cast<QFileSystemModel *>(view->model());
        QVERIFY(files);
        // The row of `path` once the dialog has read its folder and laid it out.
        const auto rowOf = [&](const QString &path) {
            QRect rect;
            const bool shown = QTest::qWaitFor([&] {
                rect = view->visualRect(files->index(path));
                return rect.isValid() && view->viewport()->rect().contains(rect.center());
            });
            return shown ? rect : QRect();
        };

        const QRect folderRow = rowOf(folder);
        QVERIFY(folderRow.isValid());
        QVERIFY(RealMouse::doubleClick(view->viewport(), folderRow.center()));
        QTRY_COMPARE(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
        QVERIFY(dialog->isVisible());
        ViewTest::save(dialog, QStringLiteral("kit-file-dialog-folder-opened"));

        const QRect fileRow = rowOf(file);
        QVERIFY(fileRow.isValid());
        QPointer<QFileDialog> open(dialog);
        QVERIFY(RealMouse::doubleClick(view->viewport(), fileRow.center()));
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(QFileInfo(chosen.first()).canonicalFilePath(),
                 QFileInfo(file).canonicalFilePath());
        QTRY_VERIFY(!open || !open->isVisible());
    }
};

QTEST_MAIN(TestDoubleClickGuard)
#include "tst_double_click_guard.moc"
