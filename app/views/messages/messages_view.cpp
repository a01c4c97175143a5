/*
 * Shows the conversation column beside the open conversation and keeps both in step with the state
 * object. User input goes out through setMessageQuery and the SMS controller; answers come back as
 * change signals, whose handlers refill the row models and call refreshColumn or refreshDetail.
 * Those two read the state afresh and choose which page or widget is visible, so they can be
 * called after any change. The two lists hold their rows in models, and a delegate for each
 * measures and paints them. The widgets of build must exist before a refresh runs. m_contacts
 * remembers the last order of contacts to decide when the first conversation may open by itself.
 */
#include "messages_view.h"

#include "kit/column_list.h"
#include "kit/components.h"
#include "kit/date_texts.h"
#include "kit/list_errors.h"
#include "kit/reload_button.h"
#include "kit/row_list_model.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/tone_label.h"
#include "kit/zone_delegate.h"
#include "messages/message_thread_view.h"
#include "rules/directory_rules.h"
#include "rules/phone_rules.h"
#include "state/app_model.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The lists of the column: the conversation list and the search's hits.
QList<const ListStatus *> columnLists(const AppModel &model)
{
    // The order counts: refreshBanner stops at the first error while a conversation is open, so
    // the conversation list's error wins over the search's. The pointers lead into the model's own
    // state and are not owned.
    return {&model.sms().conversationsStatus(), &model.sms().searchStatus()};
}

// Turns a conversation into what the sidebar row draws. Without a contact name the formatted
// number is the title, and the badge is made from that same title. A missing last message becomes
// an empty preview. The selected flag is read from the state at this moment; it is not stored with
// the conversation.
ConversationSidebarRow::Data rowData(const Conversation &c, const AppModel &model)
{
    ConversationSidebarRow::Data d;
    d.title = c.contactName ? *c.contactName : PhoneFormat::display(c.contact);
    d.preview = c.lastMessage.value_or(QString());
    d.time = messageStamp(c.lastMessageDate.value_or(QString()));
    d.unread = c.unreadCount > 0;
    d.selected = model.sms().threadContact() && *model.sms().threadContact() == c.contact;
    d.badge = AvatarText::mark(d.title);
    return d;
}

} // namespace

// A conversation row, identified by its contact.
struct ConversationRow {
    // The key is the contact alone, while the defaulted comparison goes through the whole
    // conversation, so two versions of one conversation share a key yet can compare unequal.
    Conversation conversation;
    QString key() const { return conversation.contact; }
    bool operator==(const ConversationRow &) const = default;
};

// The rows of the conversation list, refilled from the state by update. It stands outside the
// unnamed namespace because messages_view.h declares the class and keeps a pointer to it; inside,
// it would be a different type.
class ConversationListModel : public RowListModel<ConversationRow>
{
public:
    explicit ConversationListModel(AppModel &model, QObject *parent)
        : RowListModel<ConversationRow>(parent), m_model(model)
    {}
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const ConversationSidebarRow::Data d = rowAt(index.row());
        if (role == Qt::DisplayRole)
            return d.title;
        if (role == Qt::AccessibleTextRole)
            return d.title + QStringLiteral(", ") + d.preview + QStringLiteral(", ") + d.time;
        return {};
    }
    const Conversation &conversation(int row) const { return at(row).conversation; }
    // Computed on each call and not cached, so a repaint picks up the current selection and time
    // format even though the stored rows are the same.
    ConversationSidebarRow::Data rowAt(int row) const
    {
        return rowData(at(row).conversation, m_model);
    }
    // Conversations that come or go put in or take out their rows; the rows that changed say
    // so. The scroll position stays.
    void update()
    {
        QList<ConversationRow> rows;
        rows.reserve(m_model.sms().conversations().size());
        for (const Conversation &c : m_model.sms().conversations())
            rows.append({c});
        setRows(rows);
    }
    // The selection follows the open conversation.
    void selectionChanged()
    {
        // The stored rows do not hold the selection, so comparing them would show no difference.
        // The signal covers the whole list because the row left and the row entered both change.
        // With no rows there is no valid index to name.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }

private:
    AppModel &m_model;
};

// A search result row, identified by its message.
struct SearchHitRow {
    // Keyed by the message and not by the contact, since one contact can have several hits.
    SMSSearchHit hit;
    QString key() const { return hit.id.raw; }
    bool operator==(const SearchHitRow &) const = default;
};

// The rows of the search results, filled by setHits. Global for the same reason as
// ConversationListModel: the header holds a pointer to it.
class SearchHitModel : public RowListModel<SearchHitRow>
{
public:
    using RowListModel<SearchHitRow>::RowListModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const SMSSearchHit &h = at(index.row()).hit;
        // A hit without a message text still gives the contact and the line break, with nothing
        // after it.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return PhoneFormat::display(h.contact) + QStringLiteral("\n") +
                   h.message.value_or(QString());
        return {};
    }
    const SMSSearchHit &hit(int row) const { return at(row).hit; }
    void setHits(const QList<SMSSearchHit> &hits)
    {
        QList<SearchHitRow> rows;
        rows.reserve(hits.size());
        for (const SMSSearchHit &h : hits)
            rows.append({h});
        setRows(rows);
    }
};

namespace {

// Measures, paints and marks a row from the same rowAt data, so the three agree about its title.
// The list and the model are borrowed and must stay alive while the delegate is in use.
class ConversationDelegate : public ZoneDelegate
{
public:
    ConversationDelegate(ColumnList *list, ConversationListModel *model)
        : ZoneDelegate(list), m_list(list), m_model(model)
    {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The style option is ignored: the width is taken from the list, and the height follows
        // from it.
        const int width = m_list->rowWidth();
        return {width, ConversationSidebarRow::heightForWidth(width, m_model->rowAt(index.row()))};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        ConversationSidebarRow::paint(painter, option.rect, option.palette,
                                      m_model->rowAt(index.row()));
    }
    // A name cut to the column shows whole in its tooltip; the row still takes the click.
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ConversationSidebarRow::Data data = m_model->rowAt(index.row());
        if (!ConversationSidebarRow::titleIsCut(option.rect, data))
            return {};
        return {Zone{0, ConversationSidebarRow::titleRoom(option.rect, data), data.title, false}};
    }

private:
    ColumnList *m_list;
    ConversationListModel *m_model;
};

// The space above and below the text of a hit, used by both sizeHint and paint.
constexpr int hitPad = 8;

// Draws a hit as the contact's number over its message. sizeHint repeats the geometry of paint
// (side margins of 16, a gap of 4, the fonts and the line arguments 1 and 2), so a change in one
// needs the same change in the other, or the text no longer fits its row.
class SearchHitDelegate : public ZoneDelegate
{
public:
    SearchHitDelegate(ColumnList *list, SearchHitModel *model)
        : ZoneDelegate(list), m_list(list), m_model(model)
    {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = m_list->rowWidth();
        const SMSSearchHit &h = m_model->hit(index.row());
        // 32 is the two side margins of 16 that paint takes off. A row 320 wide leaves 288 for the
        // text; a list narrower than 33 still gives 1, so the layout does not get a zero or
        // negative width.
        const int w = std::max(1, width - 32);
        const qreal height =
            TextLayout::size(PhoneFormat::display(h.contact), AppFont::body(), w, 1).height() + 4 +
            TextLayout::size(h.message.value_or(QString()), AppFont::subheadline(), w, 2).height();
        // Rounded up so that a fractional height loses no pixel. Texts of 17.5 and 30 with the gap
        // of 4 make 51.5, rounded to 52, and with both pads the row is 68 high.
        return {width, int(std::ceil(height)) + 2 * hitPad};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const SMSSearchHit &h = m_model->hit(index.row());
        const QRect r = option.rect.adjusted(16, hitPad, -16, -hitPad);
        painter->save();
        painter->setPen(Theme::label(option.palette));
        const QString contact = PhoneFormat::display(h.contact);
        TextLayout::Block first(contact, AppFont::body(), r.width(), 1);
        first.draw(painter, r.topLeft(), r.width());
        painter->setPen(Theme::secondaryLabel(option.palette));
        TextLayout::Block second(h.message.value_or(QString()), AppFont::subheadline(), r.width(),
                                 2);
        second.draw(painter, QPointF(r.left(), r.top() + first.size().height() + 4), r.width());
        // The bottom of a QRect is its last pixel line, so the separator lies inside the row. It
        // starts at the left margin of the text and runs to the right edge, which is why 16 is
        // taken off once.
        painter->fillRect(
            QRect(option.rect.left() + 16, option.rect.bottom(), option.rect.width() - 16, 1),
            Theme::separator(option.palette));
        painter->restore();
    }

private:
    ColumnList *m_list;
    SearchHitModel *m_model;
};

// Makes a list without Qt's own selection: the open conversation is marked by the selected flag of
// the row data, and clicks arrive through the delegate's rowClicked.
ColumnList *plainList(QWidget *parent)
{
    auto *list = new ColumnList(parent);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, mouse moves reach the list only while a button is held, and hovering over
    // a row would go unseen.
    list->setMouseTracking(true);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

// The vertical line between the column and the detail.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is read from the palette at each paint, so the line follows a palette change.
        QPainter(this).fillRect(rect(), Theme::separator(palette()));
    }
};

} // namespace

MessagesView::MessagesView(AppModel &model, FilePicker &picker, QWidget *parent)
    : QWidget(parent), m_model(model), m_picker(picker)
{
    setWindowTitle(text("messages.title"));
    build();
    // Connected after build, so the widgets exist. Both halves depend on SMS being on: the column
    // gives way to the notice, and the conversation view is dropped or made again.
    connect(&m_model.session(), &SessionState::smsOnChanged, this, [this] {
        refreshColumn();
        refreshDetail();
    });
}

MessagesView::MessagesView(AppModel &model, QWidget *parent)
    : MessagesView(model, model.platform().picker(), parent)
{}

MessagesView::~MessagesView() = default;

QString MessagesView::text(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

// Creates the widgets once, connects the user's actions and the state's signals, and last copies
// the present state in. That last step is needed because the signals tell only of later changes; a
// view made after the conversations have loaded would otherwise stay empty.
void MessagesView::build()
{
    auto *outer = new QStackedWidget(this);
    auto *outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->addWidget(outer);

    m_disabled =
        new EmptyState(QStringLiteral("message"), text("messages.disabled"), QString(), outer);
    outer->addWidget(m_disabled);
    m_main = new QWidget(outer);
    outer->addWidget(m_main);
    auto *row = new QHBoxLayout(m_main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The column.
    m_column = new QWidget(m_main);
    m_column->setFixedWidth(320);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The column's toolbar, then the search field across the column: beside the buttons its
    // prompt would be cut.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 8, 4);
    header->setSpacing(6);
    header->addStretch(1);
    m_newMessage = new QPushButton(m_column);
    // Keeps Enter from pressing the button when the view sits in a dialog.
    m_newMessage->setAutoDefault(false);
    header->addWidget(m_newMessage);
    // The list and the conversation open beside it, each as soon as the service answers.
    auto *reload = new ReloadButton(
        &m_model, {&m_model.sms().conversationsStatus()},
        [this] {
            m_model.smsController().reloadConversations(true);
            m_model.smsController().refreshOpenSMS();
        },
        m_column);
    header->addWidget(reload);
    column->addLayout(header);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 4, 12, 4);
    m_search = new QLineEdit(m_column);
    m_search->setClearButtonEnabled(true);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    // Tab goes from the search field to the buttons, as they read in a row.
    QWidget::setTabOrder(m_search, m_newMessage);
    QWidget::setTabOrder(m_newMessage, reload);
    m_sharedNumber = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), m_column);
    m_sharedNumber->setContentsMargins(16, 8, 16, 0);
    column->addWidget(m_sharedNumber);
    m_banner = new Banner(QString(), m_column);
    column->addWidget(m_banner);

    m_stack = new QStackedWidget(m_column);
    // Kept as a ColumnList as well, since the delegate needs that type while the member is a plain
    // QListView.
    auto *searchList = plainList(m_stack);
    m_searchList = searchList;
    m_hitModel = new SearchHitModel(this);
    auto *hitDelegate = new SearchHitDelegate(searchList, m_hitModel);
    m_searchList->setItemDelegate(hitDelegate);
    m_searchList->setModel(m_hitModel);
    m_noResults = new EmptyState(QStringLiteral("magnifyingglass"), text("messages.noResults"),
                                 QString(), m_stack);
    auto *progress = new QWidget(m_stack);
    auto *progressLayout = new QVBoxLayout(progress);
    auto *bar = new QProgressBar(progress);
    // A range of 0 to 0 turns the bar into a busy indicator without an end.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_progress = progress;
    m_emptyList =
        new EmptyState(QStringLiteral("message"), text("messages.empty"), QString(), m_stack);
    auto *list = plainList(m_stack);
    m_list = list;
    m_listModel = new ConversationListModel(m_model, this);
    auto *delegate = new ConversationDelegate(list, m_listModel);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_listModel);
    // The casts give the braced list one element type; without them it mixes QListView and QWidget
    // pointers and does not compile. The order of the pages is free, since refreshColumn chooses
    // them by pointer.
    for (QWidget *w : {static_cast<QWidget *>(m_searchList), m_noResults, m_progress, m_emptyList,
                       static_cast<QWidget *>(m_list)})
        m_stack->addWidget(w);
    column->addWidget(m_stack, 1);
    row->addWidget(m_column);
    row->addWidget(new Divider(m_main));

    // The detail.
    m_detail = new QWidget(m_main);
    auto *detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(0, 0, 0, 0);
    m_emptyDetail =
        new EmptyState(QStringLiteral("message"), text("messages.empty"), QString(), m_detail);
    detail->addWidget(m_emptyDetail);
    // The stretch gives the detail the width that the fixed column and the divider leave.
    row->addWidget(m_detail, 1);

    // Actions.
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &value) { m_model.sms().setMessageQuery(value); });
    // Enter searches with the query already in the state, where textChanged has put it.
    connect(m_search, &QLineEdit::returnPressed, this,
            [this] { m_model.smsController().searchMessages(); });
    connect(m_newMessage, &QPushButton::clicked, this,
            [this] { m_model.smsController().startNewMessage(); });
    connect(delegate, &ZoneDelegate::rowClicked, this, [this](const QModelIndex &index) {
        m_model.smsController().openThread(m_listModel->conversation(index.row()).contact);
    });
    // Only the contact is passed on, so a hit opens its conversation just as a click in the
    // conversation list does.
    connect(hitDelegate, &ZoneDelegate::rowClicked, this, [this](const QModelIndex &index) {
        m_model.smsController().openThread(m_hitModel->hit(index.row()).contact);
    });

    // State.
    connect(&m_model.sms(), &SmsState::messageQueryChanged, this, [this] {
        const QString query = m_model.sms().messageQuery();
        // The field and the query feed each other. While the user types they already match, and
        // this test keeps setText from moving the cursor to the end. A query changed elsewhere is
        // copied in, and the textChanged it causes hands the same value back.
        if (m_search->text() != query)
            m_search->setText(query);
        // An empty query is not searched for; the hits of the previous one are cleared instead.
        if (query.isEmpty()) {
            m_model.smsController().clearSearchHits();
        } else {
            // One search per change; the state object drops the reply of an older text.
            m_model.smsController().searchMessages();
        }
        refreshColumn();
    });
    connect(&m_model.sms(), &SmsState::searchHitsChanged, this, [this] {
        m_hitModel->setHits(m_model.sms().searchHits());
        refreshColumn();
    });
    connect(&m_model.sms(), &SmsState::conversationsChanged, this, [this] {
        m_listModel->update();
        refreshColumn();
        QStringList contacts;
        for (const Conversation &c : m_model.sms().conversations())
            contacts << c.contact;
        // Compares the contacts and their order, so a new preview or unread count alone does not
        // open a conversation, while going from A, B to B, A counts as a change. A hidden view
        // just records the contacts; showEvent makes the attempt when it appears.
        if (contacts != m_contacts) {
            m_contacts = contacts;
            if (isVisible())
                openFirstIfNeeded();
        }
    });
    connect(&m_model.sms(), &SmsState::threadContactChanged, this, [this] {
        // The highlight is computed from the open contact, so the rows have to be announced as
        // changed although the conversations are the same.
        m_listModel->selectionChanged();
        refreshDetail();
    });
    connect(&m_model.sms(), &SmsState::composingMessageChanged, this, &MessagesView::refreshDetail);
    connect(&m_model.sms().conversationsStatus(), &ListStatus::loadingChanged, this,
            &MessagesView::refreshColumn);
    ListErrors::follow(this, m_model, columnLists(m_model), [this] { refreshColumn(); });
    connect(&m_model.session(), &SessionState::smsDIDChanged, this, &MessagesView::refreshColumn);
    connect(&m_model, &AppModel::textsChanged, this, &MessagesView::retext);
    // Called by hand the first time: the search field and the new message button have no text
    // until now.
    retext();

    m_search->setText(m_model.sms().messageQuery());
    m_hitModel->setHits(m_model.sms().searchHits());
    m_listModel->update();
    // Recorded here so that a later conversationsChanged with the same contacts is not taken for a
    // change. Opening the first conversation is left to showEvent.
    for (const Conversation &c : m_model.sms().conversations())
        m_contacts << c.contact;
    refreshColumn();
    refreshDetail();
}

// Sets the texts again when those of the model change. The notices are held as plain QWidget
// pointers, and the casts rely on build having made them as EmptyState.
void MessagesView::retext()
{
    setWindowTitle(text("messages.title"));
    m_search->setPlaceholderText(text("messages.searchPlaceholder"));
    m_search->setAccessibleName(text("messages.searchPlaceholder"));
    m_newMessage->setText(text("messages.newMessage"));
    static_cast<EmptyState *>(m_disabled)->setTexts(text("messages.disabled"), QString());
    static_cast<EmptyState *>(m_noResults)->setTexts(text("messages.noResults"), QString());
    static_cast<EmptyState *>(m_emptyList)->setTexts(text("messages.empty"), QString());
    static_cast<EmptyState *>(m_emptyDetail)->setTexts(text("messages.empty"), QString());
    // The line with the shared number is put together in refreshColumn, so it needs a pass of its
    // own.
    refreshColumn();
    // The rows' times follow the desktop's locale.
    if (m_listModel->rowCount() > 0)
        m_listModel->selectionChanged();
}

// Picks the column's page by priority. A query shows its hits or the no-results notice, whatever
// the conversations are doing; next, loading with no conversations shows the progress; next, an
// empty list shows its notice. A reload with 12 conversations present keeps them on screen,
// because the progress page also requires the list to be empty.
void MessagesView::refreshColumn()
{
    // build made m_main a page of the outer stack, so its parent is that stack. Putting m_main
    // into another container would break this cast.
    auto *outer = static_cast<QStackedWidget *>(m_main->parentWidget());
    outer->setCurrentWidget(m_model.session().smsOn() ? m_main : m_disabled);
    const std::optional<QString> &did = m_model.session().smsDID();
    // A missing number and an empty one both hide the line.
    const bool showDID = did && !did->isEmpty();
    m_sharedNumber->setVisible(showDID);
    if (showDID) {
        m_sharedNumber->setText(
            m_model.localizer().text(QStringLiteral("messages.sharedNumber"),
                                     {{QStringLiteral("number"), PhoneFormat::display(*did)}}));
    }
    refreshBanner();
    if (!m_model.sms().messageQuery().isEmpty())
        m_stack->setCurrentWidget(m_model.sms().searchHits().isEmpty() ? m_noResults
                                                                       : m_searchList);
    else if (m_model.sms().conversationsStatus().loading() &&
             m_model.sms().conversations().isEmpty())
        m_stack->setCurrentWidget(m_progress);
    else if (m_model.sms().conversations().isEmpty())
        m_stack->setCurrentWidget(m_emptyList);
    else
        m_stack->setCurrentWidget(m_list);
}

void MessagesView::refreshBanner()
{
    // The section's error shows once: above the conversation when one is open (or a new message
    // is being written), which shows it itself, else at the top of the column. The column's own
    // lists' errors stay at the top of the column.
    std::optional<QString> banner;
    if (!m_thread) {
        banner = ListErrors::shown(m_model, columnLists(m_model));
    } else {
        for (const ListStatus *status : columnLists(m_model)) {
            if (status->error()) {
                banner = status->error();
                break;
            }
        }
    }
    m_banner->setVisible(banner.has_value());
    // Without an error the banner is emptied as well as hidden, so it keeps no old message.
    m_banner->setText(banner.value_or(QString()));
}

// Makes or drops the conversation view, so that one is held just while SMS is on and a thread is
// open or a message is being written. Going from one contact to another takes neither branch and
// keeps the same view, which works from the state object itself.
void MessagesView::refreshDetail()
{
    const bool showThread =
        m_model.session().smsOn() &&
        (m_model.sms().composingMessage() || m_model.sms().threadContact().has_value());
    if (showThread && !m_thread) {
        m_thread = new MessageThreadView(m_model, m_picker, m_detail);
        m_detail->layout()->addWidget(m_thread);
    } else if (!showThread && m_thread) {
        // Never deleted inside a signal of its own: the swap is done later.
        MessageThreadView *old = m_thread;
        // Cleared at once, so that a thread opened before the deletion runs gets a new view. The
        // old one is hidden because it would otherwise keep its room in the layout until then.
        m_thread = nullptr;
        old->hide();
        old->deleteLater();
    }
    m_emptyDetail->setVisible(!showThread);
    // Comes last because the choice of error depends on whether m_thread is set.
    refreshBanner();
}

void MessagesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Covers what the conversationsChanged handler passes over: contacts that arrived while the
    // view was hidden.
    openFirstIfNeeded();
}

// Called when the view is shown and when the contacts change. The checks keep this automatic
// choice from replacing a thread or a draft the user already has, and the last one guards first(),
// which must not be called on an empty list.
void MessagesView::openFirstIfNeeded()
{
    if (!m_model.session().smsOn() || m_model.sms().composingMessage() ||
        m_model.sms().threadContact() || m_model.sms().conversations().isEmpty())
        return;
    m_model.smsController().openThread(m_model.sms().conversations().first().contact);
}
