/*
 * Builds the dialog that turns ticked search results into a new group and reports a failed
 * creation in place. The search directory signals its changes, refresh copies its peers into the
 * list, and pressing a row flips that id in m_selected, which is kept apart from the rows. Changes
 * to the title, the ticks or a running creation lead back to canCreate, which decides whether the
 * create button is enabled. create then starts a coroutine that either closes the dialog or shows
 * the error and lets the user try again.
 */
#include "group_maker.h"

#include "chat/peer_search.h"
#include "chat/sheet_parts.h"
#include "kit/theme.h"
#include "state/app_model.h"
#include "state/chat/peer_directory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The title without its spaces and tabs at either end (line breaks count as text).
bool blankTitle(const QString &title)
{
    // True for an empty title and for one made only of whitespace without \n or \r; the first
    // other character ends the loop. Two spaces are blank, a space followed by \n is not.
    for (const QChar c : title) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return false;
        if (!c.isSpace())
            return false;
    }
    return true;
}
} // namespace

GroupMaker::GroupMaker(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("groupMaker"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(440, 520);
    const Localizer &texts = model.localizer();
    setWindowTitle(texts.text(QStringLiteral("chat.newGroup")));
    m_search = new PeerSearch(model, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(texts.text(QStringLiteral("chat.newGroup")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppFont::title3());
    layout->addWidget(title);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("groupTitle"));
    m_title->setPlaceholderText(texts.text(QStringLiteral("chat.groupTitlePlaceholder")));
    layout->addWidget(m_title);
    m_field = new DirectorySearchField(m_search->directory(),
                                       texts.text(QStringLiteral("chat.searchPeers")), this);
    layout->addWidget(m_field);
    m_list = SheetParts::peerList(this);
    m_peers = new PeerListModel(model, m_list);
    m_peers->setCheckable(true);
    // The model goes in before the LastRowWatcher below is made, because the watcher connects to
    // whatever model the list has at that moment.
    m_list->setModel(m_peers);
    layout->addWidget(m_list, 1);
    m_progress = SheetParts::progressLine(this);
    layout->addWidget(m_progress);
    m_error = SheetParts::errorLine(this, CallSurface::hangup());
    layout->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(texts.text(QStringLiteral("common.cancel")), this);
    m_create = new QPushButton(texts.text(QStringLiteral("chat.createGroup")), this);
    m_create->setObjectName(QStringLiteral("create"));
    // Return presses an auto-default button in a dialog, so without this Return in the title or
    // search field could cancel or create.
    for (QPushButton *button : {m_cancel, m_create}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &GroupMaker::create);
    connect(m_title, &QLineEdit::textChanged, this, &GroupMaker::refreshButton);
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { toggle(m_peers->peer(index.row()).id); });
    new LastRowWatcher(m_list, [this](int row) { m_search->loadMoreAfter(m_peers->peer(row)); });
    PeerDirectory &directory = m_search->directory();
    connect(&directory, &PeerDirectory::peersChanged, this, &GroupMaker::refresh);
    connect(&directory, &PeerDirectory::loadingChanged, this, &GroupMaker::refresh);
    // The connections only report later changes, so the first state is set by hand; create starts
    // disabled because nothing is ticked yet.
    refresh();
}

void GroupMaker::refresh()
{
    m_peers->setPeers(m_search->directory().peers());
    m_progress->setVisible(m_search->directory().loading());
    refreshButton();
}

void GroupMaker::refreshButton()
{
    m_create->setEnabled(canCreate());
}

bool GroupMaker::canCreate() const
{
    // The ids are in a set, so a size of two means two different colleagues.
    return !m_creating && !blankTitle(m_title->text()) && m_selected.size() >= 2;
}

void GroupMaker::toggle(std::int64_t id)
{
    if (m_selected.contains(id))
        m_selected.remove(id);
    else
        m_selected.insert(id);
    // The model draws from its own record of the ticks, so it is handed the whole set after each
    // change.
    m_peers->setChecked(m_selected);
    refreshButton();
}

void GroupMaker::create()
{
    // Tested again because create is public and can be called without the button.
    if (!canCreate())
        return;
    // Set before the coroutine starts, so that a second call is already refused while the first
    // one is waiting.
    m_creating = true;
    refreshButton();
    createGroup(m_title->text(), m_selected.values());
}

QCoro::Task<> GroupMaker::createGroup(QString title, QList<std::int64_t> ids)
{
    // The dialog can be closed and deleted during the request, so its members are touched after
    // the await only if this pointer still holds. The title and ids are taken by value and
    // therefore live as long as the coroutine.
    QPointer<GroupMaker> self = this;
    QPointer<AppModel> model = &m_model;
    const std::optional<QString> error = co_await model->chatController().createGroup(title, ids);
    if (!self)
        co_return;
    // Cleared on failure too, so the same title and ticks can be sent again.
    m_creating = false;
    SheetParts::setError(m_error, error);
    refreshButton();
    if (!error)
        accept();
}
