#pragma once

#include "app_harness.h"
#include "kit/zone_delegate.h"
#include "service_app_harness.h"
#include "view_test.h"

#include <QAbstractItemView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QScopeGuard>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QtTest>

// What the directory screen tests share: the state object over the loopback fake service, the
// French texts, and clicks on rows and on their painted buttons.
namespace DirectoryTest {

inline QString text(const char *key)
{
    return AppHarness::text(key);
}

// Gives the screen a size and shows it as a window, in the light or dark palette.
inline void show(QWidget *screen, bool dark = false, QSize size = {520, 640})
{
    screen->setPalette(ViewTest::palette(dark));
    screen->resize(size);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen));
}

// The rect of a row's painted button.
inline QRect zoneRect(QListView *list, int row, int zone)
{
    const QModelIndex index = list->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.rect = list->visualRect(index);
    auto *delegate = qobject_cast<ZoneDelegate *>(list->itemDelegate());
    for (const ZoneDelegate::Zone &z : delegate->zones(option, index)) {
        if (z.id == zone)
            return z.rect;
    }
    return {};
}

inline void clickZone(QListView *list, int row, int zone)
{
    const QRect rect = zoneRect(list, row, zone);
    QVERIFY2(rect.isValid(), "the row has no such button");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// A click on the row away from its buttons (near its leading edge).
inline void clickRow(QListView *list, int row)
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 80, rect.center().y()));
}

// The columns of a screen's state table: the list loading, rows in it, the search query, and
// the page shown (a ListPages::Page).
inline void pageColumns()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("page");
}

// The palettes the screens are saved in: a "dark" column, a row for each.
inline void paletteRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Saves the screen as build/screens/directory-<name>-light.png (or -dark).
inline void saveScreen(QWidget *screen, const QString &name, bool dark)
{
    ViewTest::save(screen, QStringLiteral("directory-") + name +
                               (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
}

// Activates the screen's window and presses Tab, as a user does, until `target` has the focus;
// fails when the focus comes round again without reaching it.
inline void tabTo(QWidget *screen, QWidget *target)
{
    screen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(screen));
    QWidget *start = QApplication::focusWidget();
    if (!start) {
        QTest::keyClick(screen, Qt::Key_Tab);
        start = QApplication::focusWidget();
    }
    QVERIFY(start);
    while (QApplication::focusWidget() != target) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() != start, "Tab does not reach it");
    }
}

// A name as long as a contact's name can be (10,000 characters): words, or one word.
inline QString hugeName(bool words)
{
    const QString piece = words ? QStringLiteral("Marie-Ève Tremblay-Lachance ")
                                : QStringLiteral("MarieÈveTremblayLachance");
    return piece.repeated(10000 / piece.size() + 1).left(10000).trimmed();
}

// The languages the fit tests run in: French has the longest texts, Spanish the longest labels.
inline const QList<std::pair<LanguagePreference, QString>> &fitLanguages()
{
    static const QList<std::pair<LanguagePreference, QString>> languages{
        {LanguagePreference::Fr, QStringLiteral("fr")},
        {LanguagePreference::Es, QStringLiteral("es")}};
    return languages;
}

// Uses `language` until the returned guard goes: the desktop's language comes back then.
[[nodiscard]] inline auto useLanguage(AppModel &model, LanguagePreference language)
{
    model.settings().setPreference(language);
    model.applyLanguage();
    return qScopeGuard([&model] {
        model.settings().setPreference(LanguagePreference::System);
        model.applyLanguage();
    });
}

// The tooltip shown over `widget` at its centre, or an empty text when none shows.
inline QString toolTipOver(QWidget *widget)
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, widget->rect().center(),
                    widget->mapToGlobal(widget->rect().center()));
    QCoreApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The service's answer listing `rows` as the contact book.
inline ScriptedReply bookReply(const QList<Contact> &rows)
{
    QJsonArray array;
    for (const Contact &row : rows)
        array.append(row.toJson());
    return ScriptedReply::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("contacts"), array}}).toJson());
}

// Lets queued tasks run (the screens start the state object's operations later).
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace DirectoryTest
