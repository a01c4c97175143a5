/*
 * Drives a list with clickable zones, a transcript that follows its end, and a confirm dialog,
 * using simulated mouse, key and scroll input. Two small delegates give the lists their rows: one
 * declares a zone to click, the other measures and paints bubbles of differing heights. Signals
 * and dialog actions append to local variables, which the tests compare after each step. Layout,
 * scrolling and dialog actions may finish only in the event loop, so QTRY checks wait for them,
 * while some plain checks prove that nothing has run yet.
 */
#include "kit/components.h"
#include "kit/confirm_dialog.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/transcript_list.h"
#include "kit/zone_delegate.h"
#include "view_test.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QToolTip>
#include <QtTest>

namespace {

// Rows of 50 with one 44 by 44 button at the right.
class StarDelegate : public ZoneDelegate
{
public:
    using ZoneDelegate::ZoneDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), 50};
    }
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // QRect::right() is the last pixel inside, so in a row spanning x 0 to 299 the zone covers
        // 255 to 298. The 3 pixels above and below it make up the row height of 50.
        const QRect star(option.rect.right() - 44, option.rect.top() + 3, 44, 44);
        // The zone has id 1 and is disabled on row 2. The markup in its text lets the tooltip
        // check tell literal text from rich text.
        return {{1, star, QStringLiteral("<b>Favori</b> de ") + index.data().toString(),
                 index.row() != 2}};
    }
};

// Paints transcript rows as bubbles, like the thread screens.
class BubbleDelegate : public QStyledItemDelegate
{
public:
    // The list is the delegate's parent and deletes it, so m_list is a plain pointer that is not
    // owned.
    explicit BubbleDelegate(TranscriptList *list) : QStyledItemDelegate(list), m_list(list) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = m_list->rowWidth();
        // Must match the margins in paint(): 12 on each side make the 24 taken from the width, and
        // 3 above and below make the 6 added to the height. A row 400 wide measures its bubble at
        // 376.
        return {width,
                TranscriptBubble::bubbleSize(width - 24, index.data().toString()).height() + 6};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The last argument is true on rows 0, 3, 6 and so on, which puts both kinds of bubble in
        // the saved picture.
        TranscriptBubble::paint(painter, option.rect.adjusted(12, 3, -12, -3), option.palette,
                                index.data().toString(), index.row() % 3 == 0);
    }

private:
    TranscriptList *m_list;
};

// Numbers the messages from `from` and repeats the word 1 to 7 times by i % 7 + 1: message 6 has
// seven words, message 7 has one. The varied lengths keep the tests from relying on rows of equal
// height.
QStringList messages(int count, int from = 0)
{
    QStringList result;
    for (int i = from; i < from + count; ++i)
        result << QStringLiteral("Message %1 : ").arg(i) +
                      QString(QStringLiteral("texte ")).repeated(i % 7 + 1);
    return result;
}

} // namespace

class TestListsAndDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    void zonesTakeTheirClicks()
    {
        QStringListModel model(
            QStringList{QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("Cy")});
        QListView view;
        // setItemDelegate() does not take ownership; the view deletes the delegate because it is
        // its parent.
        auto *delegate = new StarDelegate(&view);
        view.setItemDelegate(delegate);
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<QPair<int, int>> zoneClicks;
        QList<int> rowClicks;
        connect(delegate, &ZoneDelegate::zoneClicked, this,
                [&](const QModelIndex &index, int zone) {
                    zoneClicks.append({index.row(), zone});
                });
        connect(delegate, &ZoneDelegate::rowClicked, this,
                [&](const QModelIndex &index) { rowClicks << index.row(); });
        // Row rectangles are read only after the view is exposed, when it has its final size.
        const QRect second = view.visualRect(model.index(1));
        // 20 pixels in from the right edge falls inside the 44-pixel zone; x = 20, used below,
        // falls well outside it.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(second.right() - 20, second.center().y()));
        // A click in the zone reports the zone alone, not the row as well.
        QCOMPARE(zoneClicks, (QList<QPair<int, int>>{{1, 1}}));
        QVERIFY(rowClicks.isEmpty());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, second.center().y()));
        QCOMPARE(rowClicks, QList<int>{1});
        // A disabled zone is part of the row.
        const QRect third = view.visualRect(model.index(2));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(third.right() - 20, third.center().y()));
        QCOMPARE(zoneClicks.size(), 1);
        QCOMPARE(rowClicks, (QList<int>{1, 2}));
        // Pressed in the zone, released elsewhere: nothing.
        const QRect first = view.visualRect(model.index(0));
        QTest::mousePress(view.viewport(), Qt::LeftButton, {},
                          QPoint(first.right() - 20, first.center().y()));
        // pressedZone() is checked with the button still down, and returns to -1 on release even
        // though no click was reported.
        QCOMPARE(delegate->pressedZone(model.index(0)), 1);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(20, first.center().y()));
        QCOMPARE(zoneClicks.size(), 1);
        QCOMPARE(delegate->pressedZone(model.index(0)), -1);
        // The zone's tooltip shows its text as it is, markup included.
        QHelpEvent help(
            QEvent::ToolTip, QPoint(first.right() - 20, first.center().y()),
            view.viewport()->mapToGlobal(QPoint(first.right() - 20, first.center().y())));
        // The event goes to the viewport, where the view receives it and asks the delegate for
        // help on the row under that point.
        QApplication::sendEvent(view.viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), TextLayout::toolTip(QStringLiteral("<b>Favori</b> de Ana")));
    }

    void transcriptOpensAtItsEndAndFollows()
    {
        QStringListModel model(messages(60));
        TranscriptList list;
        list.setItemDelegate(new BubbleDelegate(&list));
        list.setPalette(ViewTest::lightPalette());
        list.setModel(&model);
        list.resize(420, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QScrollBar *bar = list.verticalScrollBar();
        // Without something to scroll, being at the end would prove nothing.
        QVERIFY(bar->maximum() > 0);
        QTRY_VERIFY(list.isAtEnd());
        ViewTest::save(&list, QStringLiteral("kit-transcript-end-light"));

        // A new message while at the end: still at the end.
        model.insertRows(model.rowCount(), 1);
        // The row arrives empty and gets its text in a second step, so its height can change after
        // the insertion. The list has to stay at the end through both.
        model.setData(model.index(model.rowCount() - 1), QStringLiteral("Nouveau message"));
        QTRY_VERIFY(list.isAtEnd());
        QVERIFY(list.followsEnd());

        // The user scrolls up: new messages leave the position alone.
        bar->setValue(bar->maximum() / 2);
        // Scrolling by the bar alone must switch following off, with no other call.
        QVERIFY(!list.followsEnd());
        // A plain QModelIndex is not updated by the model. It stays right while rows are added
        // below it, but not once rows go in above.
        const QModelIndex shown = list.indexAt(QPoint(5, 5));
        const int shownTop = list.visualRect(shown).top();
        model.insertRows(model.rowCount(), 3);
        // One pass of the event loop lets any delayed layout or scrolling happen before the
        // position is compared.
        QTest::qWait(0);
        QCOMPARE(list.indexAt(QPoint(5, 5)), shown);

        // Older messages put in above: the rows on screen stay where they are.
        model.insertRows(0, 10);
        // The ten new rows take their text one at a time, so the height above the screen can keep
        // changing after the insertion, and the position must hold through that too.
        for (int i = 0; i < 10; ++i)
            model.setData(model.index(i), messages(1, 100 + i).first());
        // The ten rows above push the row number up by ten: what was row 20 is now row 30, and its
        // top must be at the same pixel.
        QTRY_COMPARE(list.visualRect(list.model()->index(shown.row() + 10, 0)).top(), shownTop);

        // Back at the bottom: following again.
        bar->setValue(bar->maximum());
        QVERIFY(list.followsEnd());
        model.insertRows(model.rowCount(), 1);
        QTRY_VERIFY(list.isAtEnd());
    }

    void newModelOpensAtItsEnd()
    {
        // Both models are declared before the list, so they are destroyed after it.
        QStringListModel first(messages(40));
        QStringListModel second(messages(80));
        TranscriptList list;
        list.setItemDelegate(new BubbleDelegate(&list));
        list.setModel(&first);
        list.resize(420, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.verticalScrollBar()->setValue(0);
        // Following is switched off first, so reaching the end below shows that a new model does
        // not inherit the old scroll state.
        QVERIFY(!list.followsEnd());
        list.setModel(&second);
        QTRY_VERIFY(list.isAtEnd());
        list.verticalScrollBar()->setValue(0);
        // setStringList() resets the model in place. The list must treat that like a new model,
        // although setModel() is not called.
        second.setStringList(messages(50));
        QTRY_VERIFY(list.isAtEnd());
    }

    void confirmButtonsInOrder_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void confirmButtonsInOrder()
    {
        QFETCH(bool, dark);
        QWidget screen;
        screen.setPalette(ViewTest::palette(dark));
        screen.resize(400, 300);
        screen.show();
        // The actions capture this by reference and run later from the event loop, so it has to
        // outlive the dialog.
        QStringList ran;
        QDialog *dialog = ConfirmDialog::open(
            &screen, QStringLiteral("Supprimer le message vocal ?"),
            QStringLiteral("<b>Cette action</b> est définitive."),
            {{QStringLiteral("Annuler"), ConfirmDialog::Role::Cancel, [&] { ran << "cancel"; }},
             {QStringLiteral("Supprimer"), ConfirmDialog::Role::Destructive,
              [&] { ran << "delete"; }}});
        // QPointer turns null when the dialog is deleted, which lets the last check see that
        // closing also destroys it.
        QPointer<QDialog> guard(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        // The alert takes the appearance of the screen that asks.
        QCOMPARE(dialog->palette().color(QPalette::Window),
                 screen.palette().color(QPalette::Window));
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 2);
        // Buttons stand from left to right in the order they were passed to open().
        QVERIFY(buttons.at(0)->x() < buttons.at(1)->x());
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("Annuler"));
        for (QPushButton *button : buttons) {
            // A QPushButton inside a QDialog is autoDefault unless told otherwise, and Return
            // could then press one. Neither action here asks to be the default.
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        }
        // Plain text shows the <b> in the message as typed instead of making the words bold.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        ViewTest::save(dialog, QStringLiteral("kit-confirm-%1").arg(dark ? "dark" : "light"));
        // Return confirms nothing.
        QTest::keyClick(dialog, Qt::Key_Return);
        // Actions are queued, so the event loop must run before an empty list proves that Return
        // triggered nothing.
        QCoreApplication::processEvents();
        QVERIFY(ran.isEmpty());
        QVERIFY(dialog->isVisible());
        buttons.at(1)->click();
        QVERIFY(ran.isEmpty()); // queued after the dialog closes
        QTRY_COMPARE(ran, QStringList{QStringLiteral("delete")});
        QTRY_VERIFY(!guard);
    }

    // Opens the same question twice, once for each key. Escape must run the Cancel action even
    // though the other button is the default; the fourth value of an action, true here, makes it
    // the one Return presses. `ran` is not cleared in between, so the last check expects both
    // entries in order.
    void confirmEscapeCancelsAndDefaultTakesReturn()
    {
        QWidget screen;
        screen.show();
        QStringList ran;
        QDialog *dialog = ConfirmDialog::open(
            &screen, QStringLiteral("Envoyer ?"), QString(),
            {{QStringLiteral("Annuler"), ConfirmDialog::Role::Cancel, [&] { ran << "cancel"; }},
             {QStringLiteral("Envoyer"), ConfirmDialog::Role::Normal, [&] { ran << "send"; },
              true}});
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_COMPARE(ran, QStringList{QStringLiteral("cancel")});
        dialog = ConfirmDialog::open(
            &screen, QStringLiteral("Envoyer ?"), QString(),
            {{QStringLiteral("Annuler"), ConfirmDialog::Role::Cancel, [&] { ran << "cancel"; }},
             {QStringLiteral("Envoyer"), ConfirmDialog::Role::Normal, [&] { ran << "send"; },
              true}});
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_COMPARE(ran, (QStringList{QStringLiteral("cancel"), QStringLiteral("send")}));
    }

    // The click queues the action, and the screen is deleted before the event loop can run it. The
    // action must then be dropped, since an action may use the screen that asked. After the delete
    // the test no longer touches `dialog`, which belonged to that screen.
    void confirmActionDroppedWhenTheScreenIsGone()
    {
        auto *screen = new QWidget;
        screen->show();
        bool ran = false;
        QDialog *dialog = ConfirmDialog::open(
            screen, QStringLiteral("?"), QString(),
            {{QStringLiteral("OK"), ConfirmDialog::Role::Normal, [&] { ran = true; }}});
        dialog->findChild<QPushButton *>()->click();
        delete screen;
        // Gives a queued action its chance to run; without this the flag would be false whether or
        // not the action was dropped.
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a source file rather
// than a header.
QTEST_MAIN(TestListsAndDialogs)
#include "tst_lists_and_dialogs.moc"
