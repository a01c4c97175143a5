/*
 * Shows outbox items as cards with a Retry and a Delete button, in a list that hides itself when
 * empty. setItems() turns items into rows with finished captions, the model holds them, and the
 * delegate measures and paints them. The delegate's zones() is the one source of the buttons'
 * places, for painting as well as for buttons(). A click comes back as a zone, leaves as a signal
 * with the item's id, and reaches a controller once actOn() has connected one. Row height depends
 * on width, so the list's fixed height is worked out again whenever either may change.
 */
#include "kit/unsent_list.h"

#include "kit/paint_helpers.h"
#include "kit/row_list_model.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/zone_delegate.h"
#include "state/app_model.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int pad = 10;
constexpr int buttonHeight = 28;
constexpr int gap = 6;
// The least width of a row's texts beside its buttons; narrower, the buttons go under them.
constexpr int textMinWidth = 140;

// The title line, 4 between, and the caption line. paint() steps down by the same amounts, so a
// change here has to be made there too.
int textHeight()
{
    return QFontMetrics(AppFont::subheadline()).height() +
           QFontMetrics(AppFont::footnote()).height() + 4;
}

} // namespace

// A row: the item, its name and its caption.
struct UnsentRow {
    OutboxItem item;
    QString title;
    QString caption;
    // Compares all three members, so rows differ even when only the caption has changed.
    bool operator==(const UnsentRow &) const = default;
    QString key() const { return item.id; }
};

class UnsentListModel : public RowListModel<UnsentRow>
{
public:
    using RowListModel::RowListModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const UnsentRow &row = at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.title + QStringLiteral("\n") + row.caption;
        // Whole, where the row cuts them short; plain text.
        if (role == Qt::ToolTipRole)
            return TextLayout::toolTip(row.title + QStringLiteral("\n") + row.caption);
        return {};
    }
    void setItems(const QList<UnsentRow> &rows) { setRows(rows); }
};

class UnsentListDelegate : public ZoneDelegate
{
public:
    // The application model is kept by reference and has to outlive the delegate. Button texts are
    // looked up at each use, so their widths follow the current wording.
    UnsentListDelegate(UnsentList *list, UnsentListModel *model, const AppModel &app)
        : ZoneDelegate(list), m_list(list), m_model(model), m_app(app)
    {}
    QString text(const char *key) const { return m_app.localizer().text(QString::fromLatin1(key)); }
    int buttonWidth(int id) const
    {
        return QFontMetrics(AppFont::footnote()).horizontalAdvance(buttonText(id)) + 24;
    }
    // Whether the buttons go under the texts (a narrow list).
    bool stacked(int width) const
    {
        const int buttons =
            buttonWidth(UnsentList::RetryZone) + buttonWidth(UnsentList::DeleteZone) + 2 * gap;
        return width - 2 * pad - buttons < textMinWidth;
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The width comes from the list and not from the option, which fitHeight() passes empty.
        const int width = m_list->rowWidth();
        const int inner = stacked(width - 2 * inset) ? textHeight() + gap + buttonHeight
                                                     : std::max(textHeight(), buttonHeight);
        // The 8 is the 4 that zones() and paint() leave free above and below the card. With texts
        // 34 high, a row is 34 + 20 + 8 = 62 side by side, or 34 + 6 + 28 + 20 + 8 = 96 stacked.
        return {width, inner + 2 * pad + 8};
    }
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const UnsentRow &row = m_model->at(index.row());
        const QRect card = option.rect.adjusted(inset, 4, -inset, -4);
        const int y = stacked(card.width()) ? card.bottom() - pad - buttonHeight + 1
                                            : card.center().y() - buttonHeight / 2;
        // One past the last usable pixel, so that right - width is a button's left edge. For a
        // card ending at pixel 299 it is 290: a Retry of 60 starts at 230, and Delete ends 6
        // before that.
        int right = card.right() - pad + 1;
        QList<Zone> out;
        // Retry at the right, Delete before it.
        for (const int id : {int(UnsentList::RetryZone), int(UnsentList::DeleteZone)}) {
            const int width = buttonWidth(id);
            // Retry asks the item whether it can be retried; Delete is open to every item that
            // isn't being sent at the moment. A disabled zone stays in the list, so the layout
            // doesn't shift with the state.
            const bool enabled =
                id == UnsentList::RetryZone ? row.item.retriable() : !row.item.sending();
            out.append(Zone{id, QRect(right - width, y, width, buttonHeight), QString(), enabled});
            right -= width + gap;
        }
        return out;
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const UnsentRow &row = m_model->at(index.row());
        const QPalette &palette = option.palette;
        const QRect card = option.rect.adjusted(inset, 4, -inset, -4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Half a pixel in, the 1 wide outline falls on whole pixels and isn't smeared over two by
        // antialiasing.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter->fillPath(path, Theme::textBackground(palette));
        painter->setPen(QPen(Theme::separator(palette), 1));
        painter->drawPath(path);
        const QList<Zone> buttons = zones(option, index);
        const bool under = stacked(card.width());
        // Delete is appended last and lies furthest left, so its left edge bounds the texts.
        // Changing the order in zones() would let the texts run under a button.
        const int textRight = under ? card.right() - pad : buttons.last().rect.left() - gap;
        // Keeps a usable width for eliding when the card is too narrow to leave one.
        const int width = std::max(20, textRight - card.left() - pad);
        const int titleHeight = QFontMetrics(AppFont::subheadline()).height();
        const int captionHeight = QFontMetrics(AppFont::footnote()).height();
        int y = under ? card.top() + pad : card.center().y() - textHeight() / 2;
        painter->setPen(Theme::label(palette));
        painter->setFont(AppFont::subheadline());
        painter->drawText(QRect(card.left() + pad, y, width, titleHeight), Qt::AlignVCenter,
                          TextLayout::elided(row.title, AppFont::subheadline(), width));
        y += titleHeight + 4;
        painter->setPen(row.item.failed() ? CallSurface::hangup() : Theme::secondaryLabel(palette));
        painter->setFont(AppFont::footnote());
        painter->drawText(QRect(card.left() + pad, y, width, captionHeight), Qt::AlignVCenter,
                          TextLayout::elided(row.caption, AppFont::footnote(), width));
        const int pressed = pressedZone(index);
        for (const Zone &zone : buttons)
            KitPaint::roundButton(painter, zone.rect, buttonText(zone.id), palette,
                                  pressed == zone.id, zone.enabled);
        painter->restore();
    }
    // The rows' distance from the list's sides.
    int inset = 0;
    QString buttonText(int id) const
    {
        return text(id == UnsentList::RetryZone ? "common.retry" : "common.delete");
    }

private:
    UnsentList *m_list;
    UnsentListModel *m_model;
    const AppModel &m_app;
};

// The delegate is given m_model, so the class has to declare m_model before m_delegate: members
// are initialised in the order of their declaration.
UnsentList::UnsentList(const AppModel &model, QWidget *parent)
    : ColumnList(parent), m_model(new UnsentListModel(this)),
      m_delegate(new UnsentListDelegate(this, m_model, model))
{
    setObjectName(QStringLiteral("unsentList"));
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Lets the parent's background show around the cards.
    viewport()->setAutoFillBackground(false);
    setItemDelegate(m_delegate);
    setModel(m_model);
    // Announced later, never inside the delegate's own handler: the rows change with it.
    connect(m_delegate, &ZoneDelegate::zoneClicked, this,
            [this](const QModelIndex &index, int zone) {
                // The id is taken now because the index may no longer fit the rows when the queued
                // call runs. With the list as its context, the call is dropped if the list is
                // destroyed first.
                const QString id = m_model->at(index.row()).item.id;
                QMetaObject::invokeMethod(
                    this,
                    [this, id, zone] {
                        if (zone == RetryZone)
                            Q_EMIT retryClicked(id);
                        else if (zone == DeleteZone)
                            Q_EMIT deleteClicked(id);
                    },
                    Qt::QueuedConnection);
            });
    // Nothing to show yet; setItems() makes the list visible with its first rows.
    hide();
}

// Replaces all rows. `title` is called once for each item during this call and isn't kept.
void UnsentList::setItems(const QList<OutboxItem> &items,
                          const std::function<QString(const OutboxItem &)> &title)
{
    QList<UnsentRow> rows;
    for (const OutboxItem &item : items) {
        // Sending is tested before failed, and an item that is neither counts as unconfirmed. Only
        // a failed item has its reason added, after a dot, and only if it has one.
        QString caption = m_delegate->text(item.sending()  ? "messages.sending"
                                           : item.failed() ? "messages.failed"
                                                           : "messages.unconfirmed");
        if (item.failed() && !item.reason.isEmpty())
            caption += QStringLiteral(" · ") + item.reason;
        rows.append(UnsentRow{item, title(item), caption});
    }
    m_model->setItems(rows);
    // Visibility follows the rows at each call, so a hide() by the caller lasts only until the
    // next non-empty list.
    setVisible(!rows.isEmpty());
    fitHeight();
}

// Shows the items of one kind under their own labels. Rows of another kind from an earlier call
// are replaced, not added to.
void UnsentList::setItemsOf(const QList<OutboxItem> &items, const QString &kind)
{
    QList<OutboxItem> ofKind;
    for (const OutboxItem &item : items) {
        if (item.kind == kind)
            ofKind.append(item);
    }
    setItems(ofKind, [](const OutboxItem &item) { return item.label; });
}

void UnsentList::setInset(int inset)
{
    // Measuring, zones and painting all read this value, and a larger inset can stack the buttons.
    // That is why the height is fitted again before the repaint.
    m_delegate->inset = inset;
    fitHeight();
    viewport()->update();
}

QList<OutboxItem> UnsentList::items() const
{
    QList<OutboxItem> out;
    for (const UnsentRow &row : m_model->rows())
        out.append(row.item);
    return out;
}

QString UnsentList::caption(int row) const
{
    return m_model->at(row).caption;
}

// The enabled buttons of a row as zone id and rect, in viewport coordinates. Setting the option's
// rect is enough, since zones() reads nothing else from it.
QList<QPair<int, QRect>> UnsentList::buttons(int row) const
{
    QStyleOptionViewItem option;
    option.rect = visualRect(m_model->index(row));
    QList<QPair<int, QRect>> out;
    for (const ZoneDelegate::Zone &zone : m_delegate->zones(option, m_model->index(row))) {
        if (zone.enabled)
            out.append({zone.id, zone.rect});
    }
    return out;
}

// Asks the delegate directly and so doesn't depend on the view having laid out its rows. With rows
// of 62, one row gives 62 and two or more give 62 + 31 = 93, before margins and frame.
void UnsentList::fitHeight()
{
    const auto rowHeight = [this](int row) {
        return m_delegate->sizeHint(QStyleOptionViewItem(), m_model->index(row)).height();
    };
    int height = 0;
    if (m_model->rowCount() > 0)
        height = rowHeight(0);
    // Half of the second row shows that there are more to scroll to.
    if (m_model->rowCount() > 1)
        height += rowHeight(1) / 2;
    const QMargins margins = contentsMargins();
    setFixedHeight(height + margins.top() + margins.bottom() + 2 * frameWidth());
}

void UnsentList::resizeEvent(QResizeEvent *event)
{
    ColumnList::resizeEvent(event);
    // The rows' height follows their width (the buttons go under the texts when narrow), which
    // changes with the list's and with the scrollbar.
    fitHeight();
}

// The controller is captured by reference and has to outlive the list, whose connections last as
// long as it does. Call this once: a second call adds connections, and each click would then act
// twice.
void UnsentList::actOn(ListController &controller)
{
    connect(this, &UnsentList::retryClicked, this,
            [&controller](const QString &id) { controller.retryItem(id); });
    connect(this, &UnsentList::deleteClicked, this,
            [&controller](const QString &id) { controller.deleteItem(id); });
}
