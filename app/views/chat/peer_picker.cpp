/*
 * Lets the user find one colleague and opens a direct chat with them. Search results flow from the
 * directory through refresh into the list, and reaching the last row asks for the next page.
 * Pressing an enabled row starts a coroutine on the chat controller, which closes the dialog on
 * success and fills the error line otherwise.
 */
#include "peer_picker.h"

#include "chat/peer_search.h"
#include "chat/sheet_parts.h"
#include "kit/theme.h"
#include "state/app_model.h"
#include "state/chat/peer_directory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

PeerPicker::PeerPicker(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("peerPicker"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(420, 480);
    const Localizer &texts = model.localizer();
    setWindowTitle(texts.text(QStringLiteral("chat.newDirect")));
    m_search = new PeerSearch(model, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(texts.text(QStringLiteral("chat.newDirect")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppFont::title3());
    layout->addWidget(title);
    m_field = new DirectorySearchField(m_search->directory(),
                                       texts.text(QStringLiteral("chat.searchPeers")), this);
    layout->addWidget(m_field);
    m_error = SheetParts::errorLine(this, CallSurface::hangup());
    layout->addWidget(m_error);
    m_list = SheetParts::peerList(this);
    m_peers = new PeerListModel(model, m_list);
    // Unreachable colleagues get no item flags from the model, which both greys their rows and
    // lets the click handler turn them away.
    m_peers->setDisableUnreachable(true);
    // Has to come before the LastRowWatcher below, which connects to the model it finds on the
    // list.
    m_list->setModel(m_peers);
    layout->addWidget(m_list, 1);
    m_progress = SheetParts::progressLine(this);
    layout->addWidget(m_progress);
    m_cancel = new QPushButton(texts.text(QStringLiteral("common.cancel")), this);
    // Keeps Return in the search field from pressing cancel.
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(m_cancel, 0, Qt::AlignLeft);

    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // The test for enabled rows is made here; choose itself takes any peer it is given.
        if (index.flags().testFlag(Qt::ItemIsEnabled))
            choose(m_peers->peer(index.row()));
    });
    // The watcher belongs to the list and is deleted with it, so no pointer is kept.
    new LastRowWatcher(m_list, [this](int row) { m_search->loadMoreAfter(m_peers->peer(row)); });
    PeerDirectory &directory = m_search->directory();
    connect(&directory, &PeerDirectory::peersChanged, this, &PeerPicker::refresh);
    connect(&directory, &PeerDirectory::loadingChanged, this, &PeerPicker::refresh);
    // Shows what the directory holds already, since the signals only tell of later changes.
    refresh();
}

void PeerPicker::refresh()
{
    // This also runs when only the loading state changed; setPeers ignores an equal list, so the
    // rows and scroll position are then left alone.
    m_peers->setPeers(m_search->directory().peers());
    m_progress->setVisible(m_search->directory().loading());
}

void PeerPicker::choose(const ChatPeer &peer)
{
    openDirect(peer);
}

QCoro::Task<> PeerPicker::openDirect(ChatPeer peer)
{
    // The dialog may be deleted while the request runs. The peer is a copy held by the coroutine,
    // so it stays valid either way.
    QPointer<PeerPicker> self = this;
    QPointer<AppModel> model = &m_model;
    const std::optional<QString> error = co_await model->chatController().openDirect(peer);
    // The sheet may have been closed meanwhile: the thread was still opened in the state object.
    if (!self)
        co_return;
    SheetParts::setError(m_error, error);
    // On failure the list stays as it was, and the same or another colleague can be chosen next.
    if (!error)
        accept();
}
