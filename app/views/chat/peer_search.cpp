/*
 * Supplies the colleague search shared by the chat sheets: the delayed search, the text field, the
 * result list and the paging trigger. Typing writes to the directory, whose text signal restarts a
 * wait; when the wait runs out the chat controller is asked to search, and the sheets copy the
 * directory's peers into the list model. A watcher on the list reports when the last row comes
 * into view, and PeerSearch then loads another page if there is one. The directory is the common
 * state and is shared by pointer, so a running request can outlive the sheet.
 */
#include "peer_search.h"

#include "chat/chat_support.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "state/app_model.h"
#include "state/chat/peer_directory.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace {

// Waits, then searches, unless the wait was cancelled. The directory is kept alive by the copy
// of its pointer until the request ends.
QCoro::Task<> debouncedSearch(QPointer<AppModel> model, std::shared_ptr<PeerDirectory> directory,
                              CancelToken token)
{
    if (!model)
        co_return;
    const bool waited = co_await model->clock().sleep(PeerSearch::debounceSeconds, token);
    // The token is tested as well as the result, because a cancel can arrive after the sleep has
    // ended but before this line runs. The model may also have gone during the wait.
    if (!waited || token->isCancelled() || !model)
        co_return;
    // From here on the token is not consulted, so a later cancel no longer stops this search.
    co_await model->chatController().searchPeers(std::move(directory));
}

} // namespace

// PeerSearch

PeerSearch::PeerSearch(AppModel &model, QObject *parent)
    : QObject(parent), m_model(model), m_directory(std::make_shared<PeerDirectory>())
{
    connect(m_directory.get(), &PeerDirectory::textChanged, this, &PeerSearch::restart);
    // Starts a search for the initial text too, so the list can fill before anything is typed.
    restart();
}

PeerSearch::~PeerSearch()
{
    // A search still waiting is dropped; one already sent keeps the directory alive through its
    // own pointer.
    if (m_wait)
        m_wait->cancel();
    // Signals of a directory that outlives the sheet reach nobody.
    m_directory->disconnect();
}

void PeerSearch::restart()
{
    // The waiting coroutine holds the same token and sees the cancel. Three letters typed quickly
    // therefore cancel the waits before the last one and lead to a single search.
    if (m_wait)
        m_wait->cancel();
    // A cancelled token is not reused; each wait gets its own, so cancelling an old one cannot
    // touch the new one.
    m_wait = makeCancelToken();
    debouncedSearch(&m_model, m_directory, m_wait);
}

void PeerSearch::loadMoreAfter(const ChatPeer &peer)
{
    const QList<ChatPeer> &peers = m_directory->peers();
    // Compares ids, not rows. With peers 4, 9 and 2 in the directory, only peer 2 asks for more;
    // an empty directory has no last peer to compare with.
    if (peers.isEmpty() || peers.last().id != peer.id)
        return;
    loadMore();
}

void PeerSearch::loadMore()
{
    // Several triggers can ask for the same page, such as the watcher and refreshCandidates in
    // MemberSheet; while one is loading the others end here.
    if (!m_directory->hasMore() || m_directory->loading())
        return;
    m_model.chatController().loadMorePeers(m_directory);
}

// DirectorySearchField

DirectorySearchField::DirectorySearchField(PeerDirectory &directory, const QString &prompt,
                                           QWidget *parent)
    : QWidget(parent), m_directory(&directory), m_prompt(prompt)
{
    setObjectName(QStringLiteral("directorySearchField"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(8);
    auto *magnifier = new QLabel(this);
    magnifier->setPixmap(Symbols::pixmap(QStringLiteral("magnifyingglass"), 14,
                                         Theme::secondaryLabel(palette()), devicePixelRatioF()));
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(prompt);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette editPalette = m_edit->palette();
    // The line edit is made transparent so that the rounded background from paintEvent shows
    // through.
    editPalette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(editPalette);
    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(
        Symbols::icon(QStringLiteral("xmark.circle.fill"), Theme::secondaryLabel(palette()), 14));
    m_clear->setToolTip(TextLayout::toolTip(prompt));
    m_clear->setCursor(Qt::ArrowCursor);
    layout->addWidget(magnifier);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_clear);
    // textEdited fires for the user's typing but not for setText, so the write in refresh does not
    // come back here as another edit.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_directory)
            m_directory->setText(text);
        refresh();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_directory)
            m_directory->setText(QString());
    });
    // Catches text changes that did not come from typing, including the clear button, which only
    // sets the directory.
    connect(&directory, &PeerDirectory::textChanged, this, &DirectorySearchField::refresh);
    refresh();
}

void DirectorySearchField::refresh()
{
    const QString text = m_directory ? m_directory->text() : QString();
    // setText moves the cursor to the end, so it is called only on a real difference; otherwise
    // typing in the middle of a word would throw the cursor out of place.
    if (m_edit->text() != text)
        m_edit->setText(text);
    m_clear->setVisible(!text.isEmpty());
}

void DirectorySearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A pen 1 wide is centred on its path, so moving the path in by half a pixel keeps the whole
    // border inside the widget and on full pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, Theme::textBackground(palette()));
    painter.setPen(QPen(Theme::separator(palette()), 1));
    painter.drawPath(path);
}

// PeerListModel

PeerListModel::PeerListModel(AppModel &model, QObject *parent) : PeerRows(parent), m_model(model) {}

void PeerListModel::setPeers(const QList<ChatPeer> &peers)
{
    // The sheets call this on each loading change as well, often with the same peers.
    if (peers == rows())
        return;
    // Appended rows (a further page) keep the scroll position; another search starts over.
    const bool appended = peers.size() > rows().size() && peers.mid(0, rows().size()) == rows();
    // Going from 20 rows to 40 with the same first 20 counts as appended, and so does filling an
    // empty list. A shorter or reordered list is a reset.
    if (appended)
        setRows(peers);
    else
        resetRows(peers);
}

void PeerListModel::setCheckable(bool checkable)
{
    // No signal is sent, so a view already showing rows would not repaint; GroupMaker sets this
    // before the model goes into its list.
    m_checkable = checkable;
}

void PeerListModel::setChecked(const QSet<std::int64_t> &checked)
{
    // Ids without a row are kept, so a colleague hidden by one search shows ticked again when a
    // later one brings them back.
    m_checked = checked;
    // An empty model has no valid first or last index to report. Without a list of roles the
    // signal covers all of them.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

QVariant PeerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const ChatPeer &peer = rows().at(index.row());
    switch (role) {
    case NameRole:
    case Qt::AccessibleTextRole:
        return peer.name;
    case DetailRole:
    case Qt::AccessibleDescriptionRole:
        return ChatTexts::peerDetail(peer, m_model);
    case CheckableRole:
        return m_checkable;
    case Qt::CheckStateRole:
        if (!m_checkable)
            return {};
        return m_checked.contains(peer.id) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        // LastRowWatcher uses this id to tell whether the last row is still the same one.
        return qlonglong(peer.id);
    default:
        return {};
    }
}

Qt::ItemFlags PeerListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= rows().size())
        return Qt::NoItemFlags;
    // A row without flags is neither pressed nor hovered as enabled, and the delegate draws its
    // name paler.
    if (m_disableUnreachable && !rows().at(index.row()).reachable)
        return Qt::NoItemFlags;
    // Rows are enabled but not selectable, so a press gives a click without leaving a selection.
    return Qt::ItemIsEnabled;
}

// PeerDelegate

QSize PeerDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {std::max(100, option.rect.width()), rowHeight};
}

void PeerDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    QRect rect = option.rect.adjusted(8, 0, -8, 0);
    // Disabled rows get no hover shape, so they do not look as if they could be pressed.
    if (option.state.testFlag(QStyle::State_MouseOver) && enabled) {
        QPainterPath hover;
        hover.addRoundedRect(QRectF(option.rect.adjusted(2, 1, -2, -1)), 6, 6);
        painter->fillPath(hover, Theme::quaternaryFill(palette));
    }
    if (index.data(PeerListModel::CheckableRole).toBool()) {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QRectF box(rect.left(), rect.center().y() - 8, 16, 16);
        QPainterPath path;
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        if (checked) {
            painter->fillPath(path, Theme::accent(palette));
            QPen pen(Qt::white, 2);
            pen.setCapStyle(Qt::RoundCap);
            painter->setPen(pen);
            // Inside the 16 by 16 box the tick runs from (4, 8) down to (7, 11.5) and up to (12.5,
            // 4.5).
            painter->drawPolyline(QPolygonF({QPointF(box.left() + 4, box.center().y()),
                                             QPointF(box.left() + 7, box.bottom() - 4.5),
                                             QPointF(box.right() - 3.5, box.top() + 4.5)}));
        } else {
            painter->fillPath(path, Theme::textBackground(palette));
            painter->setPen(QPen(Theme::secondaryLabel(palette), 1));
            painter->drawPath(path);
        }
        // Moves the left edge past the box and a gap of 8. A row 400 wide has 384 left after its
        // margins and 360 after the box.
        rect.setLeft(rect.left() + 16 + 8);
    }
    const QString detail = index.data(PeerListModel::DetailRole).toString();
    const QFontMetrics metrics(option.font);
    // The detail takes the width it needs but at most half the row, so a long one cannot push out
    // the name. Of 360 it gets no more than 180.
    const int detailWidth = std::min(metrics.horizontalAdvance(detail), rect.width() / 2);
    painter->setFont(option.font);
    painter->setPen(Theme::secondaryLabel(palette));
    painter->drawText(QRect(rect.right() - detailWidth, rect.top(), detailWidth, rect.height()),
                      Qt::AlignRight | Qt::AlignVCenter,
                      metrics.elidedText(detail, Qt::ElideRight, detailWidth));
    // The name gets the rest less a gap of 8: with 360 available and a detail 60 wide that is 292.
    // The floor of zero covers very narrow rows.
    const int nameWidth = std::max(0, rect.width() - detailWidth - 8);
    painter->setPen(enabled ? Theme::label(palette) : Theme::tertiaryLabel(palette));
    painter->drawText(QRect(rect.left(), rect.top(), nameWidth, rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(index.data(PeerListModel::NameRole).toString(),
                                         Qt::ElideRight, nameWidth));
    painter->restore();
}

// LastRowWatcher

LastRowWatcher::LastRowWatcher(QListView *view, std::function<void(int)> arrived)
    : QObject(view), m_view(view), m_arrived(std::move(arrived))
{
    // Resizing or showing the list can bring the last row into view without any scrolling, so the
    // viewport's events are watched too.
    view->viewport()->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &LastRowWatcher::check);
    QAbstractItemModel *model = view->model();
    // Model changes are checked later because the view may not have laid out its new rows when the
    // signal arrives.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &LastRowWatcher::checkLater);
    connect(model, &QAbstractItemModel::modelReset, this, &LastRowWatcher::checkLater);
    connect(model, &QAbstractItemModel::layoutChanged, this, &LastRowWatcher::checkLater);
}

bool LastRowWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        checkLater();
    // The event is only observed and goes on to the viewport as usual.
    return QObject::eventFilter(watched, event);
}

void LastRowWatcher::checkLater()
{
    // Many changes in one pass of the event loop lead to a single check.
    if (m_queued)
        return;
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so a change made by the callback can queue another one.
        m_queued = false;
        check();
    });
}

void LastRowWatcher::check()
{
    QAbstractItemModel *model = m_view->model();
    const int rows = model ? model->rowCount() : 0;
    if (rows == 0 || !m_view->isVisible()) {
        // Forgetting the row when it is out of view means scrolling back to it reports it again.
        m_inView.reset();
        return;
    }
    const QModelIndex last = model->index(rows - 1, 0);
    const QRect rect = m_view->visualRect(last);
    if (!rect.isValid() || !m_view->viewport()->rect().intersects(rect)) {
        m_inView.reset();
        return;
    }
    QVariant identity = last.data(PeerListModel::IdRole);
    // A model that answers no IdRole is told apart by its row count, so a longer list still counts
    // as having a new last row.
    if (!identity.isValid())
        identity = rows;
    // Reports once for each stay in view. If a new page leaves its own last row visible, the
    // identity differs and that row is reported too, so pages keep coming until the list is
    // filled.
    if (m_inView && *m_inView == identity)
        return;
    // Stored before the callback runs, so a check made from inside it does not report the same row
    // twice.
    m_inView = identity;
    if (m_arrived)
        m_arrived(rows - 1);
}
