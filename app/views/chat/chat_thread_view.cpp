#include "chat_thread_view.h"

#include "state/app_model.h"
#include "chat/chat_support.h"
#include "chat/member_sheet.h"
#include "kit/components.h"
#include "kit/composer_field.h"
#include "kit/date_texts.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/transcript_list.h"
#include "rules/directory_rules.h"

#include <QCoroTask>
#include <QEvent>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int padX = 16;
constexpr int gap = 10;
constexpr int sideSpace = 80;
constexpr int earlierHeight = 28;

QColor avatarBlue()
{
    return QColor::fromRgbF(0.2f, 0.48f, 0.82f);
}

bool isMine(const AppModel &model, const ChatMessage &message)
{
    return model.session().profile() && model.session().profile()->id == message.senderId;
}

QString fileLine(const AppModel &model, const ChatMedia &media)
{
    return media.available ? media.name : model.localizer().text(QStringLiteral("chat.fileGone"));
}

int lineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

} // namespace

// ChatTranscriptModel

ChatTranscriptModel::ChatTranscriptModel(AppModel &model, QObject *parent)
    : QAbstractListModel(parent), m_model(model)
{
    for (auto signal : {&ChatState::chatMessagesChanged, &ChatState::chatUnreadAnchorChanged,
                        &ChatState::openChatChanged})
        connect(&model.chat(), signal, this, &ChatTranscriptModel::refresh);
    connect(&model.session(), &SessionState::profileChanged, this, &ChatTranscriptModel::refresh);
    connect(&model, &AppModel::textsChanged, this, &ChatTranscriptModel::refresh);
    m_items = build();
    if (model.chat().openChat())
        m_threadID = model.chat().openChat()->id;
    if (!model.chat().chatMessages().isEmpty())
        m_lastMessageID = model.chat().chatMessages().last().id;
}

QList<ChatTranscriptModel::Item> ChatTranscriptModel::build() const
{
    QList<Item> items;
    const Localizer &texts = m_model.localizer();
    if (m_model.chat().chatOffset() >= 1) {
        Item earlier;
        earlier.kind = Kind::LoadEarlier;
        earlier.key = QStringLiteral("earlier");
        earlier.text = texts.text(QStringLiteral("messages.loadEarlier"));
        items << earlier;
    }
    const QList<ChatMessage> &messages = m_model.chat().chatMessages();
    const bool group =
        m_model.chat().openChat() && m_model.chat().openChat()->kind == QLatin1String("group");
    const std::optional<qint64> &anchor = m_model.chat().chatUnreadAnchor();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage &message = messages.at(i);
        const QString id = QString::number(message.id);
        const bool system = message.isSystemEvent();
        if (!system) {
            const bool sameDay = i > 0 && transcriptSameDay(messages.at(i - 1).date, message.date);
            if (!sameDay) {
                if (const std::optional<QString> label = transcriptDateLabel(message.date)) {
                    Item day;
                    day.kind = Kind::DayLabel;
                    day.key = QStringLiteral("day:") + id;
                    day.text = *label;
                    items << day;
                }
            }
        }
        if (anchor && *anchor == message.id) {
            Item divider;
            divider.kind = Kind::Divider;
            divider.key = QStringLiteral("new:") + id;
            divider.text = texts.text(QStringLiteral("messages.newMarker"));
            items << divider;
        }
        Item row;
        row.key = QStringLiteral("m:") + id;
        row.message = message;
        if (system) {
            row.kind = Kind::System;
            row.text = m_model.systemLine(message);
        } else {
            row.kind = Kind::Message;
            row.mine = isMine(m_model, message);
            row.showSender = !row.mine && group && !message.senderName.isEmpty();
            QStringList lines;
            for (const ChatMedia &media : message.mediaFiles)
                lines << fileLine(m_model, media);
            row.text = lines.join(QLatin1Char('\n'));
        }
        items << row;
    }
    return items;
}

void ChatTranscriptModel::refresh()
{
    QList<Item> items = build();
    std::optional<std::int64_t> thread;
    if (m_model.chat().openChat())
        thread = m_model.chat().openChat()->id;
    std::optional<std::int64_t> last;
    if (!m_model.chat().chatMessages().isEmpty())
        last = m_model.chat().chatMessages().last().id;
    const bool lastChanged = last != m_lastMessageID;
    m_lastMessageID = last;
    if (thread != m_threadID) {
        // Another thread: a new transcript, opened at its end.
        m_threadID = thread;
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        if (lastChanged)
            Q_EMIT lastMessageChanged();
        return;
    }
    if (items == m_items)
        return;
    Q_EMIT aboutToUpdate();
    // The rows that stay at either end keep their place; the ones between are replaced.
    qsizetype prefix = 0;
    while (prefix < m_items.size() && prefix < items.size() &&
           m_items.at(prefix).key == items.at(prefix).key)
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < m_items.size() - prefix && suffix < items.size() - prefix &&
           m_items.at(m_items.size() - 1 - suffix).key == items.at(items.size() - 1 - suffix).key)
        ++suffix;
    const qsizetype removed = m_items.size() - prefix - suffix;
    const qsizetype inserted = items.size() - prefix - suffix;
    if (removed > 0) {
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        m_items.remove(prefix, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
        for (qsizetype i = 0; i < inserted; ++i)
            m_items.insert(prefix + i, items.at(prefix + i));
        endInsertRows();
    }
    for (int row = 0; row < m_items.size(); ++row) {
        if (!(m_items.at(row) == items.at(row))) {
            m_items[row] = items.at(row);
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
    Q_EMIT updated();
    if (lastChanged && last)
        Q_EMIT lastMessageChanged();
}

int ChatTranscriptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ChatTranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item &item = m_items.at(index.row());
    switch (role) {
    case KindRole:
        return int(item.kind);
    case KeyRole:
        return item.key;
    case TextRole:
        return item.text;
    case Qt::AccessibleTextRole: {
        if (item.kind != Kind::Message)
            return item.text;
        QStringList parts;
        if (!item.mine && !item.message.senderName.isEmpty())
            parts << item.message.senderName;
        if (item.message.body && !item.message.body->isEmpty())
            parts << *item.message.body;
        if (!item.text.isEmpty())
            parts << item.text;
        return parts.join(QStringLiteral("\n"));
    }
    default:
        return {};
    }
}

// ChatTranscriptDelegate

ChatTranscriptDelegate::ChatTranscriptDelegate(ChatTranscriptModel *model, TranscriptList *list)
    : ZoneDelegate(list), m_model(model), m_list(list)
{}

namespace {

// The load-earlier button: as wide as its text needs (16 at each side), never wider than the
// row less its padding.
QRect earlierButtonRect(const QRect &row, const QString &text)
{
    const int needed = QFontMetrics(AppFont::footnote()).horizontalAdvance(text) + 2 * 16;
    const int width = std::min(std::max(needed, 120), std::max(1, row.width() - 2 * padX));
    return {row.center().x() - width / 2, row.top() + gap / 2, width, earlierHeight};
}

// The message column of a row: the row less the padding and the space on the far side.
QRect messageColumn(const QRect &row, bool mine)
{
    QRect column = row.adjusted(padX, gap / 2, -padX, -gap / 2);
    if (mine)
        column.setLeft(column.left() + sideSpace);
    else
        column.setRight(column.right() - sideSpace);
    return column;
}

bool hasBody(const ChatMessage &message)
{
    return message.body && !message.body->isEmpty();
}

} // namespace

QRect ChatTranscriptDelegate::bubbleRect(const QRect &row, const ChatTranscriptModel::Item &item)
{
    const QRect column = messageColumn(row, item.mine);
    int top = column.top();
    if (item.showSender)
        top += lineHeight(AppFont::caption()) + 4;
    if (!hasBody(item.message))
        return {};
    return TranscriptBubble::bubbleRect(QRect(column.left(), top, column.width(), 1),
                                        *item.message.body, item.mine);
}

QList<ZoneDelegate::Zone> ChatTranscriptDelegate::zones(const QStyleOptionViewItem &option,
                                                        const QModelIndex &index) const
{
    if (index.data(ChatTranscriptModel::KindRole).toInt() !=
        int(ChatTranscriptModel::Kind::LoadEarlier))
        return {};
    const QString &label = m_model->item(index.row()).text;
    const QRect button = earlierButtonRect(option.rect, label);
    // Cut to a narrow row, the text shows whole in the button's tooltip.
    const bool cut =
        QFontMetrics(AppFont::footnote()).horizontalAdvance(label) > button.width() - 8;
    return {Zone{LoadEarlierZone, button, cut ? label : QString(), true}};
}

QSize ChatTranscriptDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int width = std::max(120, m_list->rowWidth());
    const ChatTranscriptModel::Item &item = m_model->item(index.row());
    const int inner = width - 2 * padX;
    switch (item.kind) {
    case ChatTranscriptModel::Kind::LoadEarlier:
        return {width, earlierHeight + gap};
    case ChatTranscriptModel::Kind::DayLabel:
        return {width, lineHeight(AppFont::caption()) + 12 + gap};
    case ChatTranscriptModel::Kind::Divider:
        return {width, UnreadDivider::height() + gap};
    case ChatTranscriptModel::Kind::System:
        return {width,
                int(std::ceil(TextLayout::size(item.text, AppFont::footnote(), inner).height())) +
                    gap};
    case ChatTranscriptModel::Kind::Message: {
        const int columnWidth = inner - sideSpace;
        QList<int> parts;
        if (item.showSender)
            parts << lineHeight(AppFont::caption());
        if (hasBody(item.message))
            parts << TranscriptBubble::bubbleSize(columnWidth, *item.message.body).height();
        for (qsizetype i = 0; i < item.message.mediaFiles.size(); ++i)
            parts << lineHeight(AppFont::caption());
        int height = 0;
        for (int part : parts)
            height += part;
        height += 4 * std::max<qsizetype>(0, parts.size() - 1);
        return {width, std::max(height, 1) + gap};
    }
    }
    return {width, gap};
}

void ChatTranscriptDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const ChatTranscriptModel::Item &item = m_model->item(index.row());
    const QPalette &palette = option.palette;
    const QRect row = option.rect;
    const QRect inner = row.adjusted(padX, gap / 2, -padX, -gap / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (item.kind) {
    case ChatTranscriptModel::Kind::LoadEarlier: {
        const QRect button = earlierButtonRect(row, item.text);
        QPainterPath path;
        path.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->fillPath(path, pressedZone(index) == LoadEarlierZone
                                    ? Theme::separator(palette)
                                    : Theme::quaternaryFill(palette));
        painter->setPen(QPen(Theme::separator(palette), 1));
        painter->drawPath(path);
        painter->setPen(Theme::label(palette));
        painter->setFont(AppFont::footnote());
        painter->drawText(button, Qt::AlignCenter,
                          TextLayout::elided(item.text, AppFont::footnote(), button.width() - 8));
        break;
    }
    case ChatTranscriptModel::Kind::DayLabel:
        painter->setPen(Theme::secondaryLabel(palette));
        painter->setFont(AppFont::caption());
        painter->drawText(inner, Qt::AlignCenter,
                          TextLayout::elided(item.text, AppFont::caption(), inner.width()));
        break;
    case ChatTranscriptModel::Kind::Divider:
        UnreadDivider::paint(painter, inner, item.text);
        break;
    case ChatTranscriptModel::Kind::System:
        painter->setPen(Theme::secondaryLabel(palette));
        TextLayout::draw(painter, inner, item.text, AppFont::footnote(), Qt::AlignHCenter);
        break;
    case ChatTranscriptModel::Kind::Message: {
        const QRect column = messageColumn(row, item.mine);
        const Qt::Alignment align = item.mine ? Qt::AlignRight : Qt::AlignLeft;
        int y = column.top();
        const int caption = lineHeight(AppFont::caption());
        painter->setFont(AppFont::caption());
        if (item.showSender) {
            painter->setPen(Theme::secondaryLabel(palette));
            painter->drawText(
                QRect(column.left(), y, column.width(), caption), align | Qt::AlignVCenter,
                TextLayout::elided(item.message.senderName, AppFont::caption(), column.width()));
            y += caption + 4;
        }
        if (hasBody(item.message)) {
            const QRect box(column.left(), y, column.width(), column.bottom() - y);
            TranscriptBubble::paint(painter, box, palette, *item.message.body, item.mine);
            y += TranscriptBubble::bubbleSize(column.width(), *item.message.body).height() + 4;
        }
        painter->setFont(AppFont::caption());
        painter->setPen(Theme::secondaryLabel(palette));
        const QStringList lines =
            item.text.isEmpty() ? QStringList() : item.text.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            painter->drawText(QRect(column.left(), y, column.width(), caption),
                              align | Qt::AlignVCenter,
                              TextLayout::elided(line, AppFont::caption(), column.width()));
            y += caption + 4;
        }
        break;
    }
    }
    painter->restore();
}

// ComposerRoundButton

ComposerRoundButton::ComposerRoundButton(Look look, QWidget *parent)
    : QAbstractButton(parent), m_look(look)
{
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QColor ComposerRoundButton::fill() const
{
    if (m_look == Look::Attach)
        return Qt::transparent;
    return isEnabled() ? Theme::brandIncreased(palette()) : Theme::systemGray();
}

void ComposerRoundButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_look == Look::Attach) {
        if (isDown())
            painter.setBrush(Theme::quaternaryFill(palette()));
        painter.setPen(QPen(Theme::separator(palette()), 1));
        painter.drawEllipse(circle);
        Symbols::paint(&painter, QRectF(8, 8, 16, 16), QStringLiteral("plus"),
                       Theme::secondaryLabel(palette()));
        return;
    }
    QColor color = fill();
    if (isDown())
        color = color.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(circle);
    Symbols::paint(&painter, QRectF(9, 9, 14, 14), QStringLiteral("arrow.up"), Qt::white);
}

// ChatThreadView

namespace {

// The 44 avatar circle of the header with the title's initials.
class HeaderAvatar final : public QWidget
{
public:
    explicit HeaderAvatar(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }
    void setTitle(const QString &title)
    {
        m_initials = AvatarText::initials(title);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(avatarBlue());
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.setFont(AppFont::system(16, QFont::DemiBold));
        painter.drawText(rect(), Qt::AlignCenter, m_initials);
    }

private:
    QString m_initials;
};

// The header's background with its bottom line.
class HeaderFrame final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::windowBackground(palette()));
        painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::separator(palette()));
    }
};

class ComposerRow final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::windowBackground(palette()));
    }
};

// The transcript list whose short content sits at its bottom: the room above the rows is a top
// margin of the viewport.
class BottomTranscript final : public TranscriptList
{
public:
    using TranscriptList::TranscriptList;

protected:
    void updateGeometries() override
    {
        TranscriptList::updateGeometries();
        const int available = height() - 2 * frameWidth();
        const int top = std::max(0, available - contentsSize().height());
        if (top != m_top) {
            m_top = top;
            setViewportMargins(0, top, 0, 0);
        }
    }

private:
    int m_top = 0;
};

QCoro::Task<> loadOlder(QPointer<AppModel> model)
{
    if (model)
        co_await model->loadOlderChat();
}

} // namespace

ChatThreadView::ChatThreadView(AppModel &model, ChatFilePicker *picker, QWidget *parent)
    : QWidget(parent), m_appModel(model),
      m_picker(picker ? picker : &ChatDialogFilePicker::shared())
{
    setObjectName(QStringLiteral("chatThreadView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    m_header = new HeaderFrame(this);
    m_header->setObjectName(QStringLiteral("threadHeader"));
    auto *headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 10, 0, 10);
    headerLayout->setSpacing(6);
    auto *avatar = new HeaderAvatar(m_header);
    m_avatar = avatar;
    headerLayout->addWidget(avatar, 0, Qt::AlignHCenter);
    m_title = new QLabel(m_header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(AppFont::system(15, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_titleButton = new QPushButton(m_header);
    m_titleButton->setObjectName(QStringLiteral("membersButton"));
    m_titleButton->setFlat(true);
    m_titleButton->setAutoDefault(false);
    m_titleButton->setFont(AppFont::system(15, QFont::DemiBold));
    m_titleButton->setLayoutDirection(Qt::RightToLeft);
    m_titleButton->setIcon(
        Symbols::icon(QStringLiteral("chevron.right"), Theme::label(palette()), 12));
    m_titleButton->setIconSize(QSize(12, 12));
    m_titleButton->setCursor(Qt::PointingHandCursor);
    connect(m_titleButton, &QPushButton::clicked, this, &ChatThreadView::showMembers);
    headerLayout->addWidget(m_titleButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_header);

    m_banner = new Banner(QString(), this);
    layout->addWidget(m_banner);

    // Transcript.
    m_transcript = new BottomTranscript(this);
    m_transcript->setAutoFillBackground(true);
    m_transcript->setBackgroundRole(QPalette::Base);
    m_transcript->installEventFilter(this);
    m_transcript->setObjectName(QStringLiteral("transcript"));
    m_transcript->setFrameShape(QFrame::NoFrame);
    m_transcript->setSelectionMode(QAbstractItemView::NoSelection);
    m_transcript->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_model = new ChatTranscriptModel(model, this);
    m_transcript->setModel(m_model);
    auto *delegate = new ChatTranscriptDelegate(m_model, m_transcript);
    m_transcript->setItemDelegate(delegate);
    m_transcript->viewport()->installEventFilter(this);
    QPointer<AppModel> guarded = &model;
    connect(delegate, &ZoneDelegate::zoneClicked, this, [guarded](const QModelIndex &, int zone) {
        if (zone == ChatTranscriptDelegate::LoadEarlierZone)
            loadOlder(guarded);
    });
    connect(m_model, &ChatTranscriptModel::lastMessageChanged, this, [this] {
        // After the new rows are laid out.
        QTimer::singleShot(0, m_transcript, [list = m_transcript] { list->scrollToEnd(); });
    });
    connect(m_model, &ChatTranscriptModel::aboutToUpdate, this, &ChatThreadView::rememberPosition);
    connect(m_model, &ChatTranscriptModel::updated, this, &ChatThreadView::restorePosition);
    layout->addWidget(m_transcript, 1);

    // Pending files.
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("attachmentStrip"));
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(12, 6, 12, 0);
    layout->addWidget(m_strip);

    // Composer.
    m_composerRow = new ComposerRow(this);
    m_composerRow->setObjectName(QStringLiteral("composerRow"));
    auto *row = new QHBoxLayout(m_composerRow);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    m_attach = new ComposerRoundButton(ComposerRoundButton::Look::Attach, m_composerRow);
    m_attach->setObjectName(QStringLiteral("attach"));
    m_composer = new ComposerField(m_composerRow);
    m_composer->setPlaceholder(model.localizer().text(QStringLiteral("chat.composerPlaceholder")));
    m_send = new ComposerRoundButton(ComposerRoundButton::Look::Send, m_composerRow);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setToolTip(
        TextLayout::toolTip(model.localizer().text(QStringLiteral("messages.send"))));
    row->addWidget(m_attach, 0, Qt::AlignVCenter);
    row->addWidget(m_composer, 1, Qt::AlignVCenter);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    layout->addWidget(m_composerRow);
    m_composerRow->installEventFilter(this);
    for (QWidget *child : {static_cast<QWidget *>(m_attach), static_cast<QWidget *>(m_send)})
        child->installEventFilter(this);

    connect(m_attach, &QAbstractButton::clicked, this, [this] { setAttachShown(!attachShown()); });
    connect(m_send, &QAbstractButton::clicked, this, &ChatThreadView::send);
    connect(m_composer, &ComposerField::textEdited, this, [this](const QString &text) {
        m_draft = text;
        refreshComposer();
    });
    connect(m_composer, &ComposerField::submitted, this, [this] {
        if (canSend())
            send();
    });
    connect(m_composer, &ComposerField::activated, this, [guarded] {
        if (guarded)
            guarded->acknowledgeChat();
    });

    // The attach card over everything: a click outside the card closes it.
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("attachOverlay"));
    m_overlay->installEventFilter(this);
    const Localizer &texts = model.localizer();
    m_choice = new AttachChoice(
        texts.text(QStringLiteral("chat.photo")), texts.text(QStringLiteral("chat.file")),
        [this] { choosePhotos(); }, [this] { chooseFiles(); }, m_overlay);
    connect(m_choice, &AttachChoice::dismissRequested, this, [this] { setAttachShown(false); });
    m_overlay->hide();

    connect(&model.chat(), &ChatState::openChatChanged, this, &ChatThreadView::refreshHeader);
    connect(&model, &AppModel::textsChanged, this, &ChatThreadView::refreshHeader);
    refreshHeader();
    refreshStrip();
    refreshComposer();
    refreshError();
}

void ChatThreadView::rememberPosition()
{
    m_anchorKey.clear();
    if (m_transcript->followsEnd() || !m_transcript->isVisible())
        return;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const ChatTranscriptModel::Item &item = m_model->item(row);
        if (item.kind != ChatTranscriptModel::Kind::Message &&
            item.kind != ChatTranscriptModel::Kind::System)
            continue;
        const QRect rect = m_transcript->visualRect(m_model->index(row));
        if (rect.bottom() < 0)
            continue;
        m_anchorKey = item.key;
        m_anchorTop = rect.top();
        return;
    }
}

void ChatThreadView::restorePosition()
{
    if (m_anchorKey.isEmpty())
        return;
    const QString key = m_anchorKey;
    m_anchorKey.clear();
    // Rows put in above the one on top (an older page) leave it where it was on screen.
    m_transcript->doItemsLayout();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->item(row).key != key)
            continue;
        const int moved = m_transcript->visualRect(m_model->index(row)).top() - m_anchorTop;
        if (moved != 0)
            m_transcript->verticalScrollBar()->setValue(m_transcript->verticalScrollBar()->value() +
                                                        moved);
        return;
    }
}

void ChatThreadView::refreshHeader()
{
    const std::optional<ChatThread> &open = m_appModel.chat().openChat();
    const QString title = ChatTexts::threadTitle(open, m_appModel);
    static_cast<HeaderAvatar *>(m_avatar)->setTitle(title);
    const bool group = open && open->kind == QLatin1String("group");
    m_title->setText(title);
    m_title->setVisible(!group);
    m_titleButton->setText(title);
    m_titleButton->setVisible(group);
}

void ChatThreadView::refreshError()
{
    m_banner->setText(m_error.value_or(QString()));
    m_banner->setVisible(m_error.has_value());
}

void ChatThreadView::refreshStrip()
{
    while (QLayoutItem *item = m_stripLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int position = 0; position < m_files.size(); ++position) {
        auto *name = new QLabel(m_strip);
        name->setTextFormat(Qt::PlainText);
        name->setFont(AppFont::caption());
        name->setText(m_files.at(position).filename);
        name->setObjectName(QStringLiteral("file%1").arg(position));
        auto *remove = new QToolButton(m_strip);
        remove->setObjectName(QStringLiteral("remove%1").arg(position));
        remove->setIcon(Symbols::icon(QStringLiteral("xmark"), Theme::label(palette()), 10));
        remove->setAutoRaise(false);
        connect(remove, &QToolButton::clicked, this, [this, position] {
            // Removed later, not inside the button's own handler.
            QTimer::singleShot(0, this, [this, position] { removeFile(position); });
        });
        m_stripLayout->addWidget(name);
        m_stripLayout->addWidget(remove);
    }
    m_stripLayout->addStretch(1);
    m_strip->setVisible(!m_files.isEmpty());
}

void ChatThreadView::refreshComposer()
{
    m_composer->setText(m_draft);
    m_send->setEnabled(canSend() && !m_sending);
    m_send->update();
}

bool ChatThreadView::canSend() const
{
    return !m_draft.trimmed().isEmpty() || !m_files.isEmpty();
}

void ChatThreadView::setDraft(const QString &draft)
{
    m_draft = draft;
    refreshComposer();
}

void ChatThreadView::send()
{
    // One send at a time: a second press or a held Return would post the same message again.
    if (m_sending || !canSend())
        return;
    m_sending = true;
    refreshComposer();
    runSend(m_draft, m_files);
}

QCoro::Task<> ChatThreadView::runSend(QString text, QList<MultipartFile> files)
{
    QPointer<ChatThreadView> self = this;
    QPointer<AppModel> model = &m_appModel;
    const std::optional<QString> error = co_await model->sendChat(text, files);
    if (!self)
        co_return;
    m_sending = false;
    m_error = error;
    if (!error) {
        // Only what was sent goes: text typed and files added meanwhile stay.
        if (m_draft == text)
            m_draft.clear();
        else if (m_draft.startsWith(text))
            m_draft = m_draft.mid(text.size());
        for (const MultipartFile &sent : files) {
            const qsizetype at = m_files.indexOf(sent);
            if (at >= 0)
                m_files.removeAt(at);
        }
        refreshStrip();
    }
    refreshError();
    refreshComposer();
}

bool ChatThreadView::attachShown() const
{
    return m_overlay->isVisible();
}

void ChatThreadView::setAttachShown(bool shown)
{
    if (shown) {
        placeOverlay();
        m_overlay->show();
        m_overlay->raise();
    } else {
        m_overlay->hide();
    }
}

void ChatThreadView::placeOverlay()
{
    m_overlay->setGeometry(rect());
    const QSize size = m_choice->sizeHint();
    const QPoint button = m_attach->mapTo(this, QPoint(0, 0));
    // The card's bottom 44 above the attach button's bottom, its left at the button's.
    const int margin = AttachChoice::shadowMargin;
    int x = button.x() - margin;
    int y = button.y() + m_attach->height() - 44 - size.height() + margin;
    x = std::clamp(x, 0, std::max(0, width() - size.width()));
    y = std::max(0, y);
    m_choice->setGeometry(QRect(QPoint(x, y), size));
}

void ChatThreadView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_overlay->isVisible())
        placeOverlay();
}

void ChatThreadView::choosePhotos()
{
    setAttachShown(false);
    QPointer<ChatThreadView> self = this;
    m_picker->pick(this, ChatFilePicker::Kind::Images, [self](const QStringList &paths) {
        if (self)
            self->addPhotos(paths);
    });
}

void ChatThreadView::chooseFiles()
{
    setAttachShown(false);
    QPointer<ChatThreadView> self = this;
    m_picker->pick(this, ChatFilePicker::Kind::Documents, [self](const QStringList &paths) {
        if (self)
            self->addDocuments(paths);
    });
}

void ChatThreadView::addPhotos(const QStringList &paths)
{
    const Localizer &texts = m_appModel.localizer();
    for (const QString &path : paths) {
        const ChatFiles::Part part = ChatFiles::photo(path);
        if (part.file)
            m_files << *part.file;
        else if (part.refusal == ChatFiles::Refusal::NotAnImage)
            m_error = texts.text(QStringLiteral("chat.fileNotAllowed"));
        else if (part.refusal == ChatFiles::Refusal::TooLarge)
            m_error = texts.text(QStringLiteral("chat.fileTooLarge"));
    }
    refreshStrip();
    refreshError();
    refreshComposer();
}

void ChatThreadView::addDocuments(const QStringList &paths)
{
    for (const QString &path : paths) {
        const ChatFiles::Part part = ChatFiles::document(path);
        if (part.file)
            m_files << *part.file;
        else if (part.refusal == ChatFiles::Refusal::TooLarge)
            m_error = m_appModel.localizer().text(QStringLiteral("chat.fileTooLarge"));
    }
    refreshStrip();
    refreshError();
    refreshComposer();
}

void ChatThreadView::removeFile(int position)
{
    if (position < 0 || position >= m_files.size())
        return;
    m_files.removeAt(position);
    refreshStrip();
    refreshComposer();
}

void ChatThreadView::showMembers()
{
    if (m_memberSheet || !m_appModel.chat().openChat())
        return;
    auto *sheet = new MemberSheet(m_appModel, this);
    m_memberSheet = sheet;
    sheet->open();
}

bool ChatThreadView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_overlay) {
            setAttachShown(false);
            return true;
        }
        // A click in the transcript or on the composer row acknowledges the unread messages.
        if (watched == m_transcript->viewport() || watched == m_transcript ||
            watched == m_composerRow || watched == m_attach || watched == m_send)
            m_appModel.acknowledgeChat();
    }
    return QWidget::eventFilter(watched, event);
}
