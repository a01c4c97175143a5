/*
 * Supplies the building blocks of the directory screens: the stack of list states, the error
 * banner, the bare list widget, its keyboard handling and the painting of rows and buttons. A
 * screen makes its list with rowList(), puts it into a ListPages and hooks keyboardRows() to it.
 * The key handling and the painting meet in one dynamic property on the list: the event filter
 * sets it as focus and keys come in, and RowPaint::rowBackground reads it to decide on the
 * outline. The painting functions keep no state of their own; they get the option, colours and
 * pressed flag with each call.
 */
#include "directory/directory_parts.h"

#include "kit/column_list.h"
#include "kit/components.h"
#include "kit/list_errors.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "state/app_model.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace {

// The progress indicator that fills the space while a list is first loaded.
QWidget *progressPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("progress"));
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QProgressBar(page);
    // An equal minimum and maximum make Qt show a busy animation instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    layout->addStretch(1);
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

} // namespace

// The widgets must be added in the order of the Page enum, because its values are used directly as
// stack indexes: Progress is 0, Empty 1, NoResults 2 and List 3. The two empty states start blank
// and hold their places until setEmpty() and setNoResults() replace them.
ListPages::ListPages(QWidget *list, QWidget *parent) : QStackedWidget(parent)
{
    addWidget(progressPage(this));
    auto *empty = new EmptyState(QString(), QString(), QString(), this);
    empty->setObjectName(QStringLiteral("empty"));
    addWidget(empty);
    auto *none = new EmptyState(QString(), QString(), QString(), this);
    none->setObjectName(QStringLiteral("noResults"));
    addWidget(none);
    list->setObjectName(QStringLiteral("list"));
    addWidget(list);
}

// Swaps in a freshly built EmptyState at the same index, so the enum still matches the stack
// afterwards. The object name carries over to the new page.
void ListPages::replace(Page page, const QString &symbol, const QString &title)
{
    QWidget *old = widget(page);
    // Read before the stack changes, since inserting and removing move the current index. If Empty
    // (1) is shown, the insertion pushes the old page to 2, and removing it there makes the stack
    // pick another page, so the index is set back to 1 at the end.
    const bool shown = currentIndex() == page;
    auto *state = new EmptyState(symbol, title, QString(), this);
    state->setObjectName(old->objectName());
    state->setAccessibleName(title);
    insertWidget(page, state);
    removeWidget(old);
    // removeWidget() only takes the page out of the stack and does not delete it.
    old->deleteLater();
    if (shown)
        setCurrentIndex(page);
}

void ListPages::setEmpty(const QString &symbol, const QString &title)
{
    replace(Empty, symbol, title);
}

void ListPages::setNoResults(const QString &symbol, const QString &title)
{
    replace(NoResults, symbol, title);
}

void ListPages::showPage(Page page)
{
    setCurrentIndex(page);
}

Banner *listBanner(AppModel &model, const QList<const ListStatus *> &lists, QWidget *parent)
{
    auto *banner = new Banner(QString(), parent);
    banner->setObjectName(QStringLiteral("listBanner"));
    // The list of statuses is captured by value because the lambda runs long after this function
    // has returned. The model is captured by reference and has to outlive the banner.
    const auto follow = [banner, &model, lists] {
        const std::optional<QString> text = ListErrors::shown(model, lists);
        banner->setText(text.value_or(QString()));
        banner->setVisible(text.has_value());
    };
    ListErrors::follow(banner, model, lists, follow);
    // Gives the banner its first text and visibility before the caller gets it.
    follow();
    return banner;
}

QListView *rowList(QWidget *parent)
{
    auto *list = new ColumnList(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    list->setAttribute(Qt::WA_Hover);
    // Without a selection the view still has a current index, which is what the keyboard handling
    // moves.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    list->setFocusPolicy(Qt::StrongFocus);
    return list;
}

namespace {

// Set on a list while it has the focus from the keyboard (not from a click).
const char *const keyboardFocusProperty = "keyboardFocus";

// Watches the focus and key events of a list and moves its current row over the usable ones. The
// list is its parent, so both are destroyed together.
class RowKeys : public QObject
{
public:
    RowKeys(QListView *list, std::function<bool(int)> usable,
            std::function<void(const QModelIndex &)> act)
        : QObject(list), m_list(list), m_usable(std::move(usable)), m_act(std::move(act))
    {
        list->installEventFilter(this);
    }

protected:
    // Focus events return false and still reach the list; a key handled here returns true and does
    // not.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            // A current row that is still usable is kept. If no row is usable, next() gives -1 and
            // moveTo() does nothing.
            if (!usableIndex(m_list->currentIndex()).isValid())
                moveTo(next(-1, 1));
            showFocus(static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason);
            return false;
        case QEvent::FocusOut:
            showFocus(false);
            return false;
        case QEvent::KeyPress:
            return key(static_cast<QKeyEvent *>(event));
        default:
            return false;
        }
    }

private:
    int rows() const { return m_list->model() ? m_list->model()->rowCount() : 0; }

    // The range is tested before m_usable is called, so the callback is not asked about a row the
    // model no longer has.
    QModelIndex usableIndex(const QModelIndex &index) const
    {
        return index.isValid() && index.row() < rows() && m_usable(index.row()) ? index
                                                                                : QModelIndex();
    }

    // The first usable row from `from` (excluded) in `step`s, or -1.
    int next(int from, int step) const
    {
        // Starting beside `from` lets -1 with step 1 begin at row 0, and rows() with step -1 at
        // the last row. If only rows 1, 2 and 4 of 5 are usable, going forward from 2 gives 4, and
        // from 4 gives -1.
        for (int row = from + step; row >= 0 && row < rows(); row += step) {
            if (m_usable(row))
                return row;
        }
        return -1;
    }

    void moveTo(int row)
    {
        if (row < 0)
            return;
        const QModelIndex index = m_list->model()->index(row, 0);
        m_list->setCurrentIndex(index);
        m_list->scrollTo(index);
        m_list->viewport()->update();
    }

    void showFocus(bool shown)
    {
        m_list->setProperty(keyboardFocusProperty, shown);
        // Setting a dynamic property does not repaint anything by itself.
        m_list->viewport()->update();
    }

    bool key(QKeyEvent *event)
    {
        // Shift and the keypad flag are not tested, so Enter on the keypad still works.
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const int current =
            usableIndex(m_list->currentIndex()).isValid() ? m_list->currentIndex().row() : -1;
        // About a page of rows, from the height of the current one.
        const int rowHeight =
            current >= 0 ? std::max(1, m_list->visualRect(m_list->currentIndex()).height()) : 1;
        // One row less than fits, so a row stays in sight as a reference: a viewport 400 high with
        // rows of 52 holds 7 and moves by 6.
        const int page = std::max(1, m_list->viewport()->height() / rowHeight - 1);
        int target = -1;
        switch (event->key()) {
        case Qt::Key_Down:
            target = current < 0 ? next(-1, 1) : next(current, 1);
            break;
        case Qt::Key_Up:
            target = current < 0 ? next(rows(), -1) : next(current, -1);
            break;
        case Qt::Key_Home:
            target = next(-1, 1);
            break;
        case Qt::Key_End:
            target = next(rows(), -1);
            break;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp: {
            const int step = event->key() == Qt::Key_PageDown ? 1 : -1;
            target = current;
            // Counts usable rows only, and stops at the last one found when fewer than a page
            // remain.
            for (int moved = 0; moved < page; ++moved) {
                const int further = next(target, step);
                if (further < 0)
                    break;
                target = further;
            }
            break;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a usable current row nothing is acted on, but the key is still consumed.
            if (current >= 0)
                m_act(m_list->currentIndex());
            showFocus(true);
            return true;
        default:
            return false;
        }
        showFocus(true);
        // At either end the target is -1: the current row stays and the key is consumed all the
        // same.
        if (target >= 0)
            moveTo(target);
        return true;
    }

    QListView *m_list;
    std::function<bool(int)> m_usable;
    std::function<void(const QModelIndex &)> m_act;
};

} // namespace

void keyboardRows(QListView *list, std::function<bool(int row)> usable,
                  std::function<void(const QModelIndex &)> act)
{
    // Not a leak: the constructor makes the list the parent.
    new RowKeys(list, std::move(usable), std::move(act));
}

QLineEdit *searchField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("search"));
    field->setClearButtonEnabled(true);
    field->setPlaceholderText(placeholder);
    field->setFont(AppFont::subheadline());
    field->setMinimumHeight(30);
    return field;
}

QHBoxLayout *headerRow()
{
    // Created without a parent; the layout it is added to takes it over.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    return row;
}

namespace RowPaint {

// The outline is drawn for a disabled row too, while the fill needs an enabled one. The focus
// state alone could also come from a click, so the list's property has to agree.
void rowBackground(QPainter *painter, const QStyleOptionViewItem &option, bool pressed,
                   bool enabled)
{
    const bool hover = option.state & QStyle::State_MouseOver;
    // The current row of a list that has the focus from the keyboard is outlined.
    const bool focused = (option.state & QStyle::State_HasFocus) && option.widget &&
                         option.widget->property(keyboardFocusProperty).toBool();
    if (!focused && (!enabled || (!hover && !pressed)))
        return;
    QPainterPath path;
    // The sides are inset by 12 - 6 = 6 and the top and bottom by 1, so a row of 300 by 52 gets a
    // shape of 288 by 50 and neighbouring fills stay 2 pixels apart.
    path.addRoundedRect(QRectF(option.rect.adjusted(sideInset - 6, 1, -(sideInset - 6), -1)), 8, 8);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (enabled && (hover || pressed)) {
        QColor fill = Theme::label(option.palette);
        fill.setAlphaF(pressed ? 0.10f : 0.05f);
        painter->fillPath(path, fill);
    }
    if (focused) {
        painter->setPen(QPen(Theme::accent(option.palette), 2));
        painter->drawPath(path);
    }
    painter->restore();
}

void symbolButton(QPainter *painter, const QRect &rect, const QString &symbol, const QColor &color,
                  int size, bool pressed)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (pressed) {
        QColor fill = color;
        fill.setAlphaF(0.15f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawEllipse(QRectF(rect).adjusted(4, 4, -4, -4));
    }
    // QRect::center() names a whole pixel, and the added half moves to its middle. In a rect 44
    // wide from 0 that pixel is 21, so a symbol of 20 runs from 11.5 to 31.5.
    const QRectF icon(rect.center().x() - size / 2.0 + 0.5, rect.center().y() - size / 2.0 + 0.5,
                      size, size);
    Symbols::paint(painter, icon, symbol, color);
    painter->restore();
}

void textButton(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                const QColor &color, bool pressed)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (pressed) {
        QColor fill = color;
        fill.setAlphaF(0.15f);
        QPainterPath path;
        // The fill is lower than the clickable rect: a height of 44 leaves 28.
        path.addRoundedRect(QRectF(rect).adjusted(2, 8, -2, -8), 8, 8);
        painter->fillPath(path, fill);
    }
    painter->setPen(color);
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter, TextLayout::elided(text, font, rect.width()));
    painter->restore();
}

} // namespace RowPaint
