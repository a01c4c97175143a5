#pragma once

#include "kit/row_list_model.h"
#include "util/main_thread.h"

#include <QList>
#include <QStackedWidget>
#include <QString>

#include <functional>

#include <utility>

class AppModel;
class ListStatus;
class Banner;
class EmptyState;
class QHBoxLayout;
class QLineEdit;
class QListView;
class QPainter;
class QStyleOptionViewItem;
class QWidget;

// What the directory screens share: their list models, the stack of list states, the banner that
// follows the state object's list error, and the painting of row buttons. Main thread.

// Starts an operation of the state object as a task of its own, later on the main thread (never
// inline in the handler that asks for it), unless the state object has gone by then. `start`
// returns the operation's task, which runs to its end whether or not the screen that started it
// still exists.
template <typename Start> void startTask(QObject *model, Start start)
{
    QMetaObject::invokeMethod(
        model,
        [start = std::move(start)]() mutable {
            auto task = start();
            Q_UNUSED(task);
        },
        Qt::QueuedConnection);
}

// The states of a list screen, one shown at a time: a progress indicator filling the space,
// the empty state, the no-result state (where the screen has one) and the list.
class ListPages : public QStackedWidget
{
    Q_OBJECT
public:
    enum Page { Progress, Empty, NoResults, List };

    // `list`: the list widget, made a child.
    explicit ListPages(QWidget *list, QWidget *parent = nullptr);

    void setEmpty(const QString &symbol, const QString &title);
    void setNoResults(const QString &symbol, const QString &title);
    void showPage(Page page);
    Page page() const { return Page(currentIndex()); }

private:
    void replace(Page page, const QString &symbol, const QString &title);
};

// The banner of a list screen's error line (see ListErrors): shown while there is one, with its
// text. `lists`: the statuses of the screen's own lists.
Banner *listBanner(AppModel &model, const QList<const ListStatus *> &lists, QWidget *parent);

// A list of painted rows: no frame, no selection, scrolled by pixels, with hover. It takes the
// focus with Tab or a click.
QListView *rowList(QWidget *parent = nullptr);

// Lets the keyboard use the rows of `list`: on the focus the first row `usable` accepts becomes
// the current one (unless one is), Up, Down, Home, End, Page Up and Page Down move the current
// row over the usable rows, and Return or Enter acts on it with `act`. While the list has the
// focus from the keyboard, its current row is outlined (RowPaint::rowBackground).
void keyboardRows(QListView *list, std::function<bool(int row)> usable,
                  std::function<void(const QModelIndex &)> act);

// A search field with its clear button, for a screen's header row.
QLineEdit *searchField(const QString &placeholder, QWidget *parent);

// The header row of a list screen (margins 16 by 10, spacing 8).
QHBoxLayout *headerRow();

namespace RowPaint {

// The insets of the list rows from the list's sides.
inline constexpr int sideInset = 12;

// The hover and press fill of a row (a rounded rect within the row's insets).
void rowBackground(QPainter *painter, const QStyleOptionViewItem &option, bool pressed,
                   bool enabled = true);
// A round button's pressed fill and its symbol (`size` pixels) centred in `rect`.
void symbolButton(QPainter *painter, const QRect &rect, const QString &symbol, const QColor &color,
                  int size, bool pressed);
// A text button: the text in `font` and `color` centred in `rect`, with the pressed fill.
void textButton(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                const QColor &color, bool pressed);

} // namespace RowPaint
