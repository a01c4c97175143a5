/*
 * Shows and edits the membership of the open group: one list of current members with remove
 * buttons, and a second list of found colleagues who can be added. Both lists are derived from
 * shared state, so a change is sent to the chat controller and becomes visible when the state
 * signals new members, not when the button is pressed. Removing and leaving pass through a
 * confirmation first; adding and renaming start at once. Each request runs as a coroutine that may
 * outlive the sheet and checks for that before it touches the error line or closes the sheet.
 */
#include "member_sheet.h"

#include "chat/peer_search.h"
#include "chat/sheet_parts.h"
#include "kit/column_list.h"
#include "kit/components.h"
#include "kit/confirm_dialog.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "rules/directory_rules.h"
#include "state/app_model.h"
#include "state/chat/peer_directory.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// An extension of "0" counts as having none, just like an empty one.
bool showsExtension(const QString &number)
{
    return !number.isEmpty() && number != QLatin1String("0");
}
} // namespace

// MemberListModel

MemberListModel::MemberListModel(AppModel &model, QObject *parent)
    : RowListModel<MemberRow>(parent), m_model(model)
{
    // Filled before the signals are connected, so a view gets the current members without waiting
    // for a change. MemberSheet relies on this when it first sizes the list.
    refresh();
    connect(&model.chat(), &ChatState::chatMembersChanged, this, &MemberListModel::refresh);
    // The profile decides which row is the user's own, so the rows are rebuilt when it changes
    // even if the members stay the same.
    connect(&model.session(), &SessionState::profileChanged, this, &MemberListModel::refresh);
}

void MemberListModel::refresh()
{
    // The rows are built anew from the state each time. While there is no profile, no row can be
    // matched to the user and each one is marked removable.
    QList<MemberRow> rows;
    for (const ChatPeer &member : m_model.chat().chatMembers())
        rows.append({member, !(m_model.session().profile() &&
                               m_model.session().profile()->id == member.id)});
    setRows(rows);
}

QVariant MemberListModel::data(const QModelIndex &index, int role) const
{
    // An index past the end yields an empty value, so at() is reached only with a row that exists.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ChatPeer &member = at(index.row()).peer;
    switch (role) {
    case NameRole:
    case Qt::AccessibleTextRole:
        return member.name;
    case ExtensionRole:
        // The empty string tells the delegate to leave out the second line and centre the name
        // alone.
        return showsExtension(member.extensionNumber) ? member.extensionNumber : QString();
    case RemovableRole:
        return at(index.row()).removable;
    default:
        return {};
    }
}

// MemberDelegate

namespace {
QRect removeRect(const QRect &row)
{
    // The 36 by 36 button is centred in the height and set in from the right edge. QRect::right()
    // is the last pixel inside, so a row 400 wide and 48 high at the origin has right() 399 and
    // gives a button at x 355, y 6.
    return {row.right() - 8 - 36, row.top() + (row.height() - 36) / 2, 36, 36};
}
} // namespace

QList<ZoneDelegate::Zone> MemberDelegate::zones(const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    // Without a zone the user's own row has nothing to press, which matches paint drawing no
    // symbol there.
    if (!index.data(MemberListModel::RemovableRole).toBool())
        return {};
    // The zone and the drawn symbol both come from removeRect with the full option.rect, so what
    // is pressed and what is seen stay in the same place.
    return {Zone{RemoveZone, removeRect(option.rect), removeHelp, true}};
}

QSize MemberDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The option can carry an empty rectangle before the list is laid out, so the width has a
    // floor of 100.
    return {std::max(100, option.rect.width()), rowHeight};
}

void MemberDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    // Only the content is inset by 8 on each side; removeRect below still takes the full rectangle
    // and applies its own margin.
    const QRect row = option.rect.adjusted(8, 0, -8, 0);
    const QString name = index.data(MemberListModel::NameRole).toString();
    const QRect avatar(row.left(), row.top() + (row.height() - 32) / 2, 32, 32);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Theme::chatAvatarBlue());
    painter->drawEllipse(avatar);
    painter->setPen(Qt::white);
    painter->setFont(AppFont::system(12, QFont::DemiBold));
    painter->drawText(avatar, Qt::AlignCenter, AvatarText::initials(name));

    const bool removable = index.data(MemberListModel::RemovableRole).toBool();
    // The added 1 makes up for right() being the last pixel of the avatar. In a row starting at 0
    // the avatar covers x 8 to 39, so the text starts at 40 + 12 = 52.
    const int textLeft = avatar.right() + 1 + 12;
    // The text stops 8 before the button, or at the inset edge when there is none. In a row 400
    // wide that is 347 or 391, which leaves 295 or 339 for the text.
    const int textRight = removable ? removeRect(option.rect).left() - 8 : row.right();
    // A very narrow row would give a negative width, so it is held at zero.
    const int width = std::max(0, textRight - textLeft);
    const QString extension = index.data(MemberListModel::ExtensionRole).toString();
    const QFontMetrics nameMetrics(AppFont::body());
    const QFontMetrics extMetrics(AppFont::footnote());
    // Both lines are centred as one block with a gap of 2. With a name 16 high and an extension 13
    // high the block is 31 and starts 8 below the top of a 48 row; the name alone starts at 16.
    const int height = nameMetrics.height() + (extension.isEmpty() ? 0 : 2 + extMetrics.height());
    int y = row.top() + (row.height() - height) / 2;
    painter->setFont(AppFont::body());
    painter->setPen(Theme::label(palette));
    painter->drawText(QRect(textLeft, y, width, nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(name, Qt::ElideRight, width));
    if (!extension.isEmpty()) {
        y += nameMetrics.height() + 2;
        painter->setFont(AppFont::footnote());
        painter->setPen(Theme::secondaryLabel(palette));
        painter->drawText(QRect(textLeft, y, width, extMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          extMetrics.elidedText(extension, Qt::ElideRight, width));
    }
    if (removable) {
        const QRect button = removeRect(option.rect);
        // The 18 by 18 symbol sits in the middle of the larger button, so the area that reacts is
        // wider than the picture.
        Symbols::paint(painter, QRectF(button.center().x() - 9, button.center().y() - 9, 18, 18),
                       QStringLiteral("minus.circle.fill"), CallSurface::hangup());
    }
    painter->restore();
}

// MemberSheet

MemberSheet::MemberSheet(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("memberSheet"));
    // Closing by any of the paths below deletes the sheet, which is why the coroutines and
    // confirmation callbacks hold it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(460, 560);
    const Localizer &texts = model.localizer();
    setWindowTitle(texts.text(QStringLiteral("chat.members")));
    m_search = new PeerSearch(model, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    m_cancel = new QPushButton(texts.text(QStringLiteral("common.cancel")), this);
    m_done = new QPushButton(texts.text(QStringLiteral("common.done")), this);
    m_done->setObjectName(QStringLiteral("done"));
    auto *heading = new QLabel(texts.text(QStringLiteral("chat.members")), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(AppFont::headline());
    header->addWidget(m_cancel);
    header->addStretch(1);
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(m_done);
    layout->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 12);
    body->setSpacing(10);
    // Rename.
    auto *renameRow = new QHBoxLayout;
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("renameTitle"));
    m_title->setPlaceholderText(texts.text(QStringLiteral("chat.rename")));
    // The field is filled once, from the title at opening time; later changes in the state do not
    // overwrite what is being typed. A thread without a title leaves it empty, so the placeholder
    // shows.
    if (const std::optional<ChatThread> &open = model.chat().openChat())
        m_title->setText(open->title.value_or(QString()));
    m_save = new QPushButton(texts.text(QStringLiteral("common.save")), this);
    renameRow->addWidget(m_title, 1);
    renameRow->addWidget(m_save);
    body->addLayout(renameRow);
    // Members.
    m_members = new ColumnList(this);
    m_members->setFrameShape(QFrame::StyledPanel);
    m_members->setObjectName(QStringLiteral("memberList"));
    m_members->setSelectionMode(QAbstractItemView::NoSelection);
    m_memberModel = new MemberListModel(model, m_members);
    m_members->setModel(m_memberModel);
    auto *memberDelegate = new MemberDelegate(m_members);
    // The help text is a plain field of the delegate, handed over in each zone, so it is set
    // before the delegate goes to work.
    memberDelegate->removeHelp = texts.text(QStringLiteral("chat.remove"));
    m_members->setItemDelegate(memberDelegate);
    // Without tracking, the list gets mouse moves only while a button is held.
    m_members->setMouseTracking(true);
    connect(memberDelegate, &ZoneDelegate::zoneClicked, this,
            [this](const QModelIndex &index, int zone) {
                if (zone == MemberDelegate::RemoveZone)
                    askRemove(m_memberModel->member(index.row()));
            });
    body->addWidget(m_members);
    // The members show whole up to four rows; the candidates below take the rest.
    const auto fitMembers = [this] {
        // The lower bound keeps one row of height for an empty list. Three members give 3 * 48 =
        // 144 and nine give 4 * 48 = 192, each plus the frame at top and bottom.
        const int rows = std::clamp(m_memberModel->rowCount(), 1, 4);
        m_members->setFixedHeight(rows * MemberDelegate::rowHeight + 2 * m_members->frameWidth());
    };
    connect(m_memberModel, &QAbstractItemModel::modelReset, this, fitMembers);
    // The member model was filled before the connection was made, so the first height has to be
    // set directly.
    fitMembers();
    // Add.
    body->addWidget(new SectionLabel(texts.text(QStringLiteral("chat.addMember")), this));
    m_field = new DirectorySearchField(m_search->directory(),
                                       texts.text(QStringLiteral("chat.searchPeers")), this);
    body->addWidget(m_field);
    m_candidates = SheetParts::peerList(this);
    m_candidates->setObjectName(QStringLiteral("candidateList"));
    m_candidateModel = new PeerListModel(model, m_candidates);
    m_candidates->setModel(m_candidateModel);
    body->addWidget(m_candidates, 1);
    m_progress = SheetParts::progressLine(this);
    body->addWidget(m_progress);
    // Leave.
    m_leave = new QPushButton(texts.text(QStringLiteral("chat.leave")), this);
    m_leave->setObjectName(QStringLiteral("leave"));
    QPalette leavePalette = m_leave->palette();
    leavePalette.setColor(QPalette::ButtonText, CallSurface::hangup());
    m_leave->setPalette(leavePalette);
    body->addWidget(m_leave, 0, Qt::AlignLeft);
    layout->addLayout(body, 1);

    m_error = SheetParts::errorLine(this, CallSurface::hangup());
    m_error->setFont(AppFont::footnote());
    m_error->setContentsMargins(16, 0, 16, 12);
    layout->addWidget(m_error);

    // Return in the rename or search field would otherwise press one of these auto-default
    // buttons, leave included.
    for (QPushButton *button : {m_cancel, m_done, m_save, m_leave}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_save, &QPushButton::clicked, this, &MemberSheet::rename);
    connect(m_leave, &QPushButton::clicked, this, &MemberSheet::askLeave);
    connect(m_candidates, &QListView::clicked, this,
            [this](const QModelIndex &index) { add(m_candidateModel->peer(index.row())); });
    // Paging: the last shown candidate arriving pages as well, so that results whose last peer
    // is already a member (and so not shown) still lead to further colleagues.
    new LastRowWatcher(m_candidates, [this](int) { m_search->loadMore(); });
    PeerDirectory &directory = m_search->directory();
    connect(&directory, &PeerDirectory::peersChanged, this, &MemberSheet::refreshCandidates);
    connect(&directory, &PeerDirectory::loadingChanged, this, &MemberSheet::refreshCandidates);
    // Adding or removing a member changes who may be offered, so the candidates are filtered again
    // although the search results are unchanged.
    connect(&model.chat(), &ChatState::chatMembersChanged, this, &MemberSheet::refreshCandidates);
    refreshCandidates();
}

void MemberSheet::refreshCandidates()
{
    const PeerDirectory &directory = m_search->directory();
    // The ids are collected into a set first, so each found peer needs one lookup instead of a
    // walk through the members.
    QSet<std::int64_t> memberIDs;
    for (const ChatPeer &member : m_model.chat().chatMembers())
        memberIDs.insert(member.id);
    // The directory itself is left whole and only the shown copy is filtered. Of 20 found peers
    // with 3 members among them, 17 are shown, and a removed member can come back without a new
    // search.
    QList<ChatPeer> shown;
    for (const ChatPeer &peer : directory.peers())
        if (!memberIDs.contains(peer.id))
            shown << peer;
    m_candidateModel->setPeers(shown);
    m_progress->setVisible(directory.loading());
    // A page made only of members shows no row that could ask for the next one.
    if (shown.isEmpty() && !directory.peers().isEmpty())
        m_search->loadMore();
}

void MemberSheet::showResult(const std::optional<QString> &error)
{
    SheetParts::setError(m_error, error);
}

void MemberSheet::askRemove(const ChatPeer &member)
{
    // The member is kept in the sheet until the question is answered, and removePeer() shows who
    // is being asked about.
    m_removePeer = member;
    const Localizer &texts = m_model.localizer();
    QPointer<MemberSheet> self = this;
    // Both buttons end by forgetting the member. The callbacks hold a guarded pointer because the
    // sheet may be gone when one of them runs.
    auto clear = [self] {
        if (self)
            self->m_removePeer.reset();
    };
    m_confirmation = ConfirmDialog::open(
        this,
        texts.text(QStringLiteral("chat.removeConfirm"), {{QStringLiteral("name"), member.name}}),
        QString(),
        {ConfirmDialog::Button{texts.text(QStringLiteral("chat.remove")),
                               ConfirmDialog::Role::Destructive,
                               [self, clear] {
                                   // runRemove takes its peer by value, so the request keeps its
                                   // own copy when clear() empties m_removePeer right afterwards.
                                   if (self && self->m_removePeer)
                                       self->runRemove(*self->m_removePeer);
                                   clear();
                               }},
         ConfirmDialog::Button{texts.text(QStringLiteral("common.cancel")),
                               ConfirmDialog::Role::Cancel, clear}});
}

void MemberSheet::askLeave()
{
    const Localizer &texts = m_model.localizer();
    QPointer<MemberSheet> self = this;
    // Nothing is remembered for this question, so its cancel button has nothing to undo.
    m_confirmation =
        ConfirmDialog::open(this, texts.text(QStringLiteral("chat.leaveConfirm")), QString(),
                            {ConfirmDialog::Button{texts.text(QStringLiteral("chat.leave")),
                                                   ConfirmDialog::Role::Destructive,
                                                   [self] {
                                                       if (self)
                                                           self->runLeave();
                                                   }},
                             ConfirmDialog::Button{texts.text(QStringLiteral("common.cancel")),
                                                   ConfirmDialog::Role::Cancel, [] {}}});
}

void MemberSheet::add(const ChatPeer &peer)
{
    // runAdd copies the peer into the coroutine. The reference may be to a temporary, as in the
    // click handler, and would not last until the request ends.
    runAdd(peer);
}

void MemberSheet::rename()
{
    runRename(m_title->text());
}

QCoro::Task<> MemberSheet::runAdd(ChatPeer peer)
{
    QPointer<MemberSheet> self = this;
    QPointer<AppModel> model = &m_model;
    const std::optional<QString> error = co_await model->chatController().addMember(peer);
    // The result is passed on for success as well as failure, so the error line follows the latest
    // attempt.
    if (self)
        showResult(error);
}

QCoro::Task<> MemberSheet::runRemove(ChatPeer peer)
{
    QPointer<MemberSheet> self = this;
    QPointer<AppModel> model = &m_model;
    const std::optional<QString> error = co_await model->chatController().removeMember(peer);
    if (self)
        showResult(error);
}

QCoro::Task<> MemberSheet::runLeave()
{
    QPointer<MemberSheet> self = this;
    QPointer<AppModel> model = &m_model;
    const std::optional<QString> error = co_await model->chatController().leaveChat();
    // Leaving can outlast the sheet; once it is gone there is no error line to set and nothing to
    // close.
    if (!self)
        co_return;
    showResult(error);
    // The sheet is about the open group, so it closes only once the user has really left; after a
    // failure it stays with the error shown.
    if (!error)
        accept();
}

QCoro::Task<> MemberSheet::runRename(QString title)
{
    QPointer<MemberSheet> self = this;
    QPointer<AppModel> model = &m_model;
    // A refused title is reported; the thread keeps its old title.
    const std::optional<QString> error = co_await model->chatController().renameChat(title);
    if (self && error)
        showResult(error);
}
