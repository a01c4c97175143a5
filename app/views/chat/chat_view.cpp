/*
 * Builds the chat screen around the chat state held by the app model: a toolbar over a column of
 * threads and a detail side with the open thread. The widgets never set the open thread
 * themselves: a click, or the automatic opening of the first thread, calls the chat controller,
 * and the state's change signals then update the list rows and pick the page each stack shows. The
 * delegate draws, measures and gives tooltips for rows from the same role data. Automatic opening
 * waits until the view has first been shown, and applies only while no thread is open.
 */
#include "chat_view.h"

#include "chat/chat_support.h"
#include "chat/chat_thread_view.h"
#include "chat/group_maker.h"
#include "chat/peer_picker.h"
#include "kit/column_list.h"
#include "kit/components.h"
#include "kit/date_texts.h"
#include "kit/list_errors.h"
#include "kit/reload_button.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/tone_label.h"
#include "kit/unsent_list.h"
#include "state/app_model.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

constexpr int columnWidth = 280;

// A 1-pixel line in the separator colour.
class SeparatorLine final : public QWidget
{
public:
    // Only the thickness is fixed; the layout stretches the line along its other side. The colour
    // is read from the palette at each paint, so a palette change needs no extra handling.
    SeparatorLine(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
    {
        if (orientation == Qt::Vertical)
            setFixedWidth(1);
        else
            setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::separator(palette()));
    }
};

// Keeps the list's order, so comparing two results detects a reorder as well as an added or
// removed thread: {4, 9} and {9, 4} differ, while a new preview or unread count in the same
// threads gives an equal list.
QList<std::int64_t> idsOf(const QList<ChatThread> &threads)
{
    QList<std::int64_t> ids;
    ids.reserve(threads.size());
    for (const ChatThread &thread : threads)
        ids << thread.id;
    return ids;
}

std::optional<std::int64_t> openID(const AppModel &model)
{
    if (const std::optional<ChatThread> &open = model.chat().openChat())
        return open->id;
    return std::nullopt;
}

// Both parameters are taken by value because a coroutine keeps its own copies across a suspension;
// a reference to a row or to the state's list could be dead by then. Callers drop the returned
// task, and the coroutine still runs on without it. With the model gone it ends at once.
QCoro::Task<> openThread(QPointer<AppModel> model, ChatThread thread)
{
    if (model)
        co_await model->chatController().openChatThread(std::move(thread));
}

QCoro::Task<> reloadThreads(QPointer<AppModel> model)
{
    if (model)
        co_await model->chatController().reloadChatThreads(true);
}

} // namespace

// ChatThreadListModel

ChatThreadListModel::ChatThreadListModel(AppModel &model, QObject *parent)
    : RowListModel<ChatThreadRow>(parent), m_model(model)
{
    // Fills the rows before any signal arrives, so a view that gets this model shows the threads
    // already in the state.
    refresh();
    connect(&model.chat(), &ChatState::chatThreadsChanged, this, &ChatThreadListModel::refresh);
    connect(&model.chat(), &ChatState::openChatChanged, this, &ChatThreadListModel::refresh);
    connect(&model, &AppModel::textsChanged, this, &ChatThreadListModel::retranslate);
}

QVariant ChatThreadListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ChatThreadRow &row = at(index.row());
    const ChatThread &thread = row.thread;
    switch (role) {
    case TitleRole:
    case Qt::AccessibleTextRole:
        return ChatTexts::threadTitle(thread, m_model);
    case PreviewRole:
    case Qt::AccessibleDescriptionRole:
        return thread.lastMessage.value_or(QString());
    case TimeRole:
        // A thread without a last message passes an empty string on here, just as its preview is
        // empty.
        return messageStamp(thread.lastMessageAt.value_or(QString()));
    case UnreadRole:
        return thread.unreadCount > 0;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

// Rebuilds every row from the state and leaves it to setRows to work out what differs. Selection
// is part of the row, so opening another thread changes two rows: the one that loses the mark and
// the one that gains it. With no open thread, no row is selected.
void ChatThreadListModel::refresh()
{
    const std::optional<std::int64_t> open = openID(m_model);
    QList<ChatThreadRow> fresh;
    fresh.reserve(m_model.chat().chatThreads().size());
    for (const ChatThread &thread : m_model.chat().chatThreads())
        fresh.append({thread, open && *open == thread.id});
    setRows(fresh);
}

// Titles and times are worked out in data() and are not stored in the rows, so after a language
// change the fresh rows can equal the old ones and refresh() would have nothing to announce. The
// explicit dataChanged over all rows makes the view read them again; an empty list has no first or
// last index to give.
void ChatThreadListModel::retranslate()
{
    refresh();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// ChatThreadDelegate

namespace {
// The single place where roles become drawing data, so that height, painting and the tooltip test
// all work on the same values.
ConversationSidebarRow::Data rowData(const QModelIndex &index)
{
    ConversationSidebarRow::Data data;
    data.title = index.data(ChatThreadListModel::TitleRole).toString();
    data.preview = index.data(ChatThreadListModel::PreviewRole).toString();
    data.time = index.data(ChatThreadListModel::TimeRole).toString();
    data.unread = index.data(ChatThreadListModel::UnreadRole).toBool();
    data.selected = index.data(ChatThreadListModel::SelectedRole).toBool();
    return data;
}
constexpr int rowInset = 8;
} // namespace

ChatThreadDelegate::ChatThreadDelegate(ColumnList *list) : QStyledItemDelegate(list), m_list(list)
{}

// The height is measured at the width that paint() really uses: a 280-wide row leaves 280 - 2 * 8
// = 264 for the content. The 2 added pixels are the 1-pixel gaps that paint() leaves above and
// below.
QSize ChatThreadDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int width = m_list->rowWidth();
    return {width,
            ConversationSidebarRow::heightForWidth(width - 2 * rowInset, rowData(index)) + 2};
}

void ChatThreadDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QRect rect = option.rect.adjusted(rowInset, 1, -rowInset, -1);
    ConversationSidebarRow::paint(painter, rect, option.palette, rowData(index));
}

// The rect must be computed as in paint(), or the title's area would not match what is on screen.
// The tooltip appears only when the title is cut and the pointer is over it; passing that area to
// showText hides the tip once the pointer leaves it. Other cases go to the base class.
bool ChatThreadDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        const QRect rect = option.rect.adjusted(rowInset, 1, -rowInset, -1);
        const ConversationSidebarRow::Data data = rowData(index);
        const QRect room = ConversationSidebarRow::titleRoom(rect, data);
        if (ConversationSidebarRow::titleIsCut(rect, data) && room.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), TextLayout::toolTip(data.title), view, room);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ChatView

void ChatView::showUnsent()
{
    m_unsent->setItemsOf(m_model.chat().unsentGroups(), OutboxKinds::group);
}

ChatView::ChatView(AppModel &model, QWidget *parent)
    : ChatView(model, model.platform().picker(), parent)
{}

ChatView::~ChatView() = default;

ChatView::ChatView(AppModel &model, FilePicker &picker, QWidget *parent)
    : QWidget(parent), m_model(model), m_picker(picker)
{
    setObjectName(QStringLiteral("chatView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("threadColumn"));
    column->setFixedWidth(columnWidth);
    column->setAutoFillBackground(true);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    // The toolbar over the whole screen: reload, new direct chat, new group.
    auto *toolbarRow = new QWidget(this);
    toolbarRow->setObjectName(QStringLiteral("toolbar"));
    auto *toolbar = new QHBoxLayout(toolbarRow);
    toolbar->setContentsMargins(8, 4, 8, 4);
    toolbar->setSpacing(6);
    QPointer<AppModel> guarded = &model;
    m_reload = new ReloadButton(
        &model, {&model.chat().chatThreadsStatus()}, [guarded] { reloadThreads(guarded); },
        toolbarRow);
    m_newDirect = new QPushButton(toolbarRow);
    m_newGroup = new QPushButton(toolbarRow);
    for (QPushButton *button : {m_newDirect, m_newGroup}) {
        button->setAutoDefault(false);
        button->setFlat(true);
    }
    connect(m_newDirect, &QPushButton::clicked, this, &ChatView::showPeerSheet);
    connect(m_newGroup, &QPushButton::clicked, this, &ChatView::showGroupSheet);
    toolbar->addWidget(m_reload);
    toolbar->addStretch(1);
    toolbar->addWidget(m_newDirect);
    toolbar->addWidget(m_newGroup);
    outer->addWidget(toolbarRow);
    outer->addWidget(new SeparatorLine(Qt::Horizontal, this));
    outer->addLayout(layout, 1);

    m_retention = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), column);
    m_retention->setObjectName(QStringLiteral("retention"));
    m_retention->setWordWrap(true);
    m_retention->setContentsMargins(16, 12, 16, 12);
    columnLayout->addWidget(m_retention);

    m_banner = new Banner(QString(), column);
    columnLayout->addWidget(m_banner);
    m_unsent = new UnsentList(model, column);
    m_unsent->setInset(8);
    columnLayout->addWidget(m_unsent);
    m_unsent->actOn(m_model.chatController());
    connect(&model.chat(), &ChatState::unsentGroupsChanged, this, &ChatView::showUnsent);
    showUnsent();

    m_columnStack = new QStackedWidget(column);
    auto *progressPage = new QWidget(m_columnStack);
    auto *progressLayout = new QVBoxLayout(progressPage);
    auto *bar = new QProgressBar(progressPage);
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_progress = progressPage;
    auto *list = new ColumnList(m_columnStack);
    m_list = list;
    m_list->setObjectName(QStringLiteral("threadList"));
    // The view's own selection is off because the marked row comes from SelectedRole, which
    // follows the open thread in the state. A click therefore marks nothing until the state
    // reports that thread as open.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_threads = new ChatThreadListModel(model, this);
    m_list->setModel(m_threads);
    m_list->setItemDelegate(new ChatThreadDelegate(list));
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { openRow(index.row()); });
    m_columnStack->addWidget(m_progress);
    m_columnStack->addWidget(m_list);
    columnLayout->addWidget(m_columnStack, 1);
    layout->addWidget(column);

    layout->addWidget(new SeparatorLine(Qt::Vertical, this));

    m_detailStack = new QStackedWidget(this);
    m_threadView = new ChatThreadView(model, m_picker, m_detailStack);
    m_detailStack->addWidget(m_threadView);
    layout->addWidget(m_detailStack, 1);

    // The list model connected to these state signals when it was built above, so its rows are
    // already up to date when this refresh picks the page.
    for (auto signal : {&ChatState::chatThreadsChanged, &ChatState::openChatChanged,
                        &ChatState::chatRetentionChanged})
        connect(&model.chat(), signal, this, &ChatView::refresh);
    // The progress page depends on the loading flag, which can change without any change to the
    // threads.
    connect(&model.chat().chatThreadsStatus(), &ListStatus::loadingChanged, this,
            &ChatView::refresh);
    // These are the same two statuses that refresh() passes to ListErrors::shown; keep both lists
    // equal, so that each error the banner can show also triggers an update.
    ListErrors::follow(this, model, {&model.chat().chatThreadsStatus(), &model.chat().chatStatus()},
                       [this] { refresh(); });
    connect(&model, &AppModel::textsChanged, this, &ChatView::refresh);
    connect(&model, &AppModel::textsChanged, this, &ChatView::retext);
    // The first thread opens whenever the sequence of thread identifiers changes.
    m_threadIDs = idsOf(model.chat().chatThreads());
    connect(&model.chat(), &ChatState::chatThreadsChanged, this, [this] {
        const QList<std::int64_t> ids = idsOf(m_model.chat().chatThreads());
        if (ids == m_threadIDs)
            return;
        // Stored even before the view is shown, when nothing is opened; showEvent() then does the
        // first opening. A change of identifiers does not replace a thread that is already open,
        // since openFirstIfNeeded() checks for one.
        m_threadIDs = ids;
        if (m_shown)
            openFirstIfNeeded();
    });
    // The open thread closed (the user left it) while others are listed: the first opens, as on
    // arrival, rather than an empty side next to a full list. Later, not inside the change.
    connect(&model.chat(), &ChatState::openChatChanged, this, [this] {
        // The queued call checks the state again when it runs, so a thread opened in the meantime
        // stays open. Being tied to this view, the call is dropped if the view is destroyed first.
        if (m_shown && !m_model.chat().openChat() && !m_model.chat().chatThreads().isEmpty())
            QMetaObject::invokeMethod(this, &ChatView::openFirstIfNeeded, Qt::QueuedConnection);
    });
    // Comes last because it creates the two empty pages and ends in refresh(), which touches the
    // labels, the banner and both stacks.
    retext();
}

// The empty pages get their texts on construction, so they are replaced rather than updated.
// Deleting one takes it out of its stack, which may switch the current page; the closing refresh()
// selects the right one again. On the first call both pointers are null and the deletes do
// nothing.
void ChatView::retext()
{
    const Localizer &texts = m_model.localizer();
    setWindowTitle(texts.text(QStringLiteral("tabs.chat")));
    m_newDirect->setText(texts.text(QStringLiteral("chat.newDirect")));
    m_newGroup->setText(texts.text(QStringLiteral("chat.newGroup")));
    const QString symbol = QStringLiteral("bubble.left.and.bubble.right");
    const QString title = texts.text(QStringLiteral("chat.empty"));
    const QString subtitle = texts.text(QStringLiteral("chat.emptyHint"));
    delete m_columnEmpty;
    m_columnEmpty = new EmptyState(symbol, title, subtitle, m_columnStack);
    m_columnEmpty->setObjectName(QStringLiteral("columnEmpty"));
    m_columnStack->addWidget(m_columnEmpty);
    delete m_detailEmpty;
    m_detailEmpty = new EmptyState(symbol, title, subtitle, m_detailStack);
    m_detailEmpty->setObjectName(QStringLiteral("detailEmpty"));
    m_detailStack->addWidget(m_detailEmpty);
    refresh();
}

// Derives everything from the current state, so it can be run at any time and repeatedly. In the
// column, threads already listed win over loading: a reload with 3 threads keeps the list on
// screen, and progress shows only when loading with none. The empty pages are tested for null
// because they do not exist before the first retext().
void ChatView::refresh()
{
    if (const std::optional<ChatRetention> &retention = m_model.chat().chatRetention()) {
        m_retention->setText(m_model.localizer().text(
            QStringLiteral("chat.retention"),
            {{QStringLiteral("messages"), QString::number(retention->messagesDays)},
             {QStringLiteral("files"), QString::number(retention->filesDays)}}));
        m_retention->show();
    } else {
        m_retention->hide();
    }
    if (const std::optional<QString> banner = ListErrors::shown(
            m_model, {&m_model.chat().chatThreadsStatus(), &m_model.chat().chatStatus()})) {
        m_banner->setText(*banner);
        m_banner->show();
    } else {
        m_banner->hide();
    }
    const bool empty = m_model.chat().chatThreads().isEmpty();
    if (m_model.chat().chatThreadsStatus().loading() && empty)
        m_columnStack->setCurrentWidget(m_progress);
    else if (!empty)
        m_columnStack->setCurrentWidget(m_list);
    else if (m_columnEmpty)
        m_columnStack->setCurrentWidget(m_columnEmpty);
    if (m_model.chat().openChat())
        m_detailStack->setCurrentWidget(m_threadView);
    else if (m_detailEmpty)
        m_detailStack->setCurrentWidget(m_detailEmpty);
}

// Runs its one-time part on the first show only. The flag stays set when the view is hidden later,
// so changes to the threads can still open the first one then.
void ChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    openFirstIfNeeded();
}

// Does nothing if a thread is open or none is listed, so callers need not check first; first() on
// an empty list would be invalid.
void ChatView::openFirstIfNeeded()
{
    if (m_model.chat().openChat() || m_model.chat().chatThreads().isEmpty())
        return;
    openThread(&m_model, m_model.chat().chatThreads().first());
}

void ChatView::openRow(int row)
{
    if (row < 0 || row >= m_threads->rowCount())
        return;
    openThread(&m_model, m_threads->thread(row));
}

// The guarded pointer turns null when the sheet is deleted, which allows a new one; until then a
// further click does nothing. open() returns at once, so the pointer is set before it to cover the
// whole time the sheet is up.
void ChatView::showPeerSheet()
{
    if (m_peerSheet)
        return;
    auto *sheet = new PeerPicker(m_model, this);
    m_peerSheet = sheet;
    sheet->open();
}

// Works like the peer sheet, with a guard of its own, so one sheet's lifetime does not affect the
// other's.
void ChatView::showGroupSheet()
{
    if (m_groupSheet)
        return;
    auto *sheet = new GroupMaker(m_model, this);
    m_groupSheet = sheet;
    sheet->open();
}
