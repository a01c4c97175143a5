/*
 * Shows one chat thread: header, error banner, transcript, pending files and composer, with an
 * attach card laid over them. What the user prepares is held in m_draft and m_files, and the last
 * failure in m_error; the refresh methods draw from these, so code that changes one of them has to
 * call the matching refresh. Sending, retrying and reading files are coroutines during which the
 * view may be destroyed, so each keeps a QPointer to it and checks that after the wait, before
 * touching a member. Around a model update the view notes and restores the reader's place in the
 * transcript.
 */
#include "chat_thread_view.h"

#include "chat/chat_support.h"
#include "chat/member_sheet.h"
#include "kit/attachments.h"
#include "kit/components.h"
#include "kit/composer_field.h"
#include "kit/date_texts.h"
#include "kit/fit_label.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/transcript_list.h"
#include "platform/file_picker.h"
#include "rules/directory_rules.h"
#include "state/app_model.h"

#include <QCoroFuture>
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
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A checked file as the message's upload part.
MultipartFile uploadPart(const Attachments::File &file)
{
    // All files of a message share this one field name; the brackets are the customary mark of a
    // form field that repeats.
    return MultipartFile{QStringLiteral("media[]"), file.fileName, file.mime, file.data};
}

} // namespace

// ComposerRoundButton

ComposerRoundButton::ComposerRoundButton(Look look, QWidget *parent)
    : QAbstractButton(parent), m_look(look)
{
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    // A click on the button leaves the keyboard focus where it is, so typing in the composer can
    // go on.
    setFocusPolicy(Qt::NoFocus);
}

// Gray stands for a disabled button. refreshComposer disables Send when there is nothing to send,
// while files are being read and while a send runs.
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
    // A pen 1 wide is centred on its path, so half of it would fall outside the widget. The inset
    // of 0.5 keeps the whole ring inside the 32 by 32 square.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_look == Look::Attach) {
        // Without a press no brush is set, and only the ring is drawn.
        if (isDown())
            painter.setBrush(Theme::quaternaryFill(palette()));
        painter.setPen(QPen(Theme::separator(palette()), 1));
        painter.drawEllipse(circle);
        // Centred: (32 - 16) / 2 = 8. The arrow further down is 14 wide and so starts at 9.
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

// The same background as the header, without the separator line.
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
        // Measured from the whole widget, since the viewport's own height already has the margin
        // taken off. In a list 400 high, rows of 150 get a top margin of 250, and rows of 500 get
        // none.
        const int available = height() - 2 * frameWidth();
        const int top = std::max(0, available - contentsSize().height());
        // Setting the margins resizes the viewport, which leads back into this method. The
        // comparison ends that loop once the margin has settled.
        if (top != m_top) {
            m_top = top;
            setViewportMargins(0, top, 0, 0);
        }
    }

private:
    int m_top = 0;
};

// The pointer is taken by value, so the coroutine's frame owns its own guard and does not lean on
// a variable of the caller.
QCoro::Task<> loadOlder(QPointer<AppModel> model)
{
    if (model)
        co_await model->chatController().loadOlderChat();
}

// The group's title, a flat button that opens its members: a long title is elided on its line
// (whole in its tooltip) and never widens the header.
class TitleButton final : public QPushButton
{
public:
    explicit TitleButton(QWidget *parent) : QPushButton(parent)
    {
        // A push button's default policy does not let it become narrower than its size hint, here
        // the full title. Preferred lets the layout shrink it down to minimumSizeHint.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize minimumSizeHint() const override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = QStringLiteral("\u2026");
        // Room for a lone ellipsis, the icon and the gap of 4 that shown() also subtracts. The
        // style then adds its frame around this.
        const QSize content(fontMetrics().horizontalAdvance(option.text) + iconSize().width() + 4,
                            std::max(fontMetrics().height(), iconSize().height()));
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
    }

protected:
    bool event(QEvent *event) override
    {
        // Whether the title is cut depends on the width at this moment, so the tooltip is decided
        // when it is asked for. A tooltip set explicitly is left to the base class.
        if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
            if (shown() != text())
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                                   TextLayout::toolTip(text()), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QPushButton::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // Only the painted copy is cut. text() stays the whole title, which the size hint and the
        // comparison in event() rely on.
        option.text = shown();
        painter.drawControl(QStyle::CE_PushButton, option);
    }

private:
    // The text as it fits the button's width.
    QString shown() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        // A contents width of 100 with the icon of 12 leaves 100 - 16 = 84 for the text. A very
        // narrow button could give a negative room, which is raised to 0 below.
        const int room =
            style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() -
            (icon().isNull() ? 0 : iconSize().width() + 4);
        return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
    }
};

// A pending file's name on one line: cut in its middle where it does not fit, so that its
// extension shows, with the whole name in the tooltip; a long name never widens the screen.
class FileNameLabel final : public QLabel
{
public:
    FileNameLabel(const QString &name, QWidget *parent) : QLabel(parent)
    {
        // The automatic format could take a file name with angle brackets for markup.
        setTextFormat(Qt::PlainText);
        setText(name);
    }

    QSize minimumSizeHint() const override
    {
        // A label's own minimum is the width of its whole text, which would force the strip, and
        // the screen with it, to that width.
        return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")),
                QLabel::minimumSizeHint().height()};
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            if (shown() != text())
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                                   TextLayout::toolTip(text()), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QLabel::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), int(Qt::AlignLeft | Qt::AlignVCenter), shown());
    }

private:
    QString shown() const
    {
        return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
    }
};

} // namespace

ChatThreadView::ChatThreadView(AppModel &model, FilePicker &picker, QWidget *parent)
    : QWidget(parent), m_appModel(model), m_picker(picker)
{
    setObjectName(QStringLiteral("chatThreadView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    m_header = new HeaderFrame(this);
    m_header->setObjectName(QStringLiteral("threadHeader"));
    auto *headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(16, 10, 16, 10);
    headerLayout->setSpacing(6);
    auto *avatar = new HeaderAvatar(Theme::chatAvatarBlue(), m_header);
    m_avatar = avatar;
    headerLayout->addWidget(avatar, 0, Qt::AlignHCenter);
    // A long name is elided on its line, whole in the tooltip.
    m_title = new FitLabel(1, m_header);
    m_title->setFont(AppFont::system(15, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(m_title);
    // The label above and this button both carry the title; refreshHeader shows one of them, the
    // button for a group.
    m_titleButton = new TitleButton(m_header);
    m_titleButton->setObjectName(QStringLiteral("membersButton"));
    m_titleButton->setFlat(true);
    m_titleButton->setAutoDefault(false);
    m_titleButton->setFont(AppFont::system(15, QFont::DemiBold));
    // A button puts its icon at the leading side. Reversing the direction moves the chevron behind
    // the title.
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
    // With short content the room above the rows lies outside the viewport, so a press there
    // reaches the list itself, while one on a row reaches the viewport. Both are therefore
    // filtered.
    m_transcript->installEventFilter(this);
    m_transcript->setObjectName(QStringLiteral("transcript"));
    m_transcript->setFrameShape(QFrame::NoFrame);
    m_transcript->setSelectionMode(QAbstractItemView::NoSelection);
    m_transcript->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // In this class m_model is the list model of the transcript; the application's model is
    // m_appModel.
    m_model = new ChatTranscriptModel(model, this);
    m_transcript->setModel(m_model);
    auto *delegate = new ChatTranscriptDelegate(m_model, m_transcript);
    m_transcript->setItemDelegate(delegate);
    m_transcript->viewport()->installEventFilter(this);
    QPointer<AppModel> guarded = &model;
    // Retry and delete find their message through the clicked row and so need a valid index.
    // Loading earlier messages concerns the whole thread and needs none.
    connect(delegate, &ZoneDelegate::zoneClicked, this,
            [this, guarded](const QModelIndex &index, int zone) {
                if (zone == ChatTranscriptDelegate::LoadEarlierZone)
                    loadOlder(guarded);
                else if (zone == ChatTranscriptDelegate::RetryZone && index.isValid())
                    retry(m_model->item(index.row()).saveID);
                else if (zone == ChatTranscriptDelegate::DeleteZone && index.isValid())
                    m_appModel.chatController().deleteUnsent(m_model->item(index.row()).saveID);
            });
    // The list is the timer's context object, so a scroll still pending when the list is destroyed
    // does not run.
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
    // A press on one of the buttons is delivered to that button, not to the row around it, so each
    // gets the filter too. The text field reports through its `activated` signal instead.
    m_composerRow->installEventFilter(this);
    for (QWidget *child : {static_cast<QWidget *>(m_attach), static_cast<QWidget *>(m_send)})
        child->installEventFilter(this);

    connect(m_attach, &QAbstractButton::clicked, this, [this] { setAttachShown(!attachShown()); });
    connect(m_send, &QAbstractButton::clicked, this, &ChatThreadView::send);
    // m_draft is what gets sent and the field mirrors it, so an edit is stored first and then
    // drawn from there.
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
            guarded->chatController().acknowledgeChat();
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
    // The first run also hides what has no content yet: the banner, the strip and one of the two
    // titles.
    refreshHeader();
    refreshStrip();
    refreshComposer();
    refreshError();
}

// Picks the topmost message still on screen as the anchor that restorePosition puts back. A list
// that follows its end, or is not visible, gets no anchor, and restorePosition then leaves the
// scrolling alone.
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
        // The row lies wholly above the visible part.
        if (rect.bottom() < 0)
            continue;
        // The key is kept rather than the row number, because rows inserted above shift the
        // numbers. The top is negative when the row is partly scrolled out.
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
    // An anchor serves one update only.
    m_anchorKey.clear();
    // Rows put in above the one on top (an older page) leave it where it was on screen.
    m_transcript->doItemsLayout();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->item(row).key != key)
            continue;
        // If the anchor's top was -20 and older rows of 600 in all were put above it, it is now at
        // 580. Then moved is 600, and scrolling on by that much brings it back to -20. An anchor
        // that is gone from the model moves nothing.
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
    m_avatar->setText(AvatarText::initials(title));
    // Without an open thread this is false, and the plain label shows the fallback title with no
    // member list to open.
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
    // The old widgets are deleted on the spot, the remove buttons included, which is why a click
    // on one of those only queues removeFile.
    while (QLayoutItem *item = m_stripLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Each remove button remembers its position in m_files, so the strip has to be rebuilt after a
    // change to that list. With three files and the first one removed, an old third button would
    // point past the end.
    for (int position = 0; position < m_files.size(); ++position) {
        auto *name = new FileNameLabel(m_files.at(position).filename, m_strip);
        name->setFont(AppFont::caption());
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
    if (preparing()) {
        auto *busy = new QLabel(m_strip);
        busy->setObjectName(QStringLiteral("preparing"));
        busy->setFont(AppFont::caption());
        busy->setText(m_appModel.localizer().text(QStringLiteral("common.preparingAttachment")));
        m_stripLayout->addWidget(busy);
    }
    m_stripLayout->addStretch(1);
    m_strip->setVisible(!m_files.isEmpty() || preparing());
}

void ChatThreadView::refreshComposer()
{
    m_composer->setText(m_draft);
    // m_sending is checked apart from canSend, so the button turns gray during a send although the
    // draft is still there.
    m_send->setEnabled(canSend() && !m_sending);
    m_send->update();
    // No further files can be picked until the present ones have been read.
    m_attach->setEnabled(!preparing());
}

bool ChatThreadView::canSend() const
{
    // Files still being read would be left out of the message.
    if (preparing())
        return false;
    // A draft of blanks counts as empty, but files may go without text.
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
    // Set before runSend starts, as that is what clears it again and it may finish without ever
    // waiting. Set afterwards, the flag could stay on and block later sends.
    m_sending = true;
    refreshComposer();
    runSend(m_draft, m_files);
}

// Text and files are taken by value: they must outlast the wait, and afterwards they tell what was
// sent from what the user has changed since.
QCoro::Task<> ChatThreadView::runSend(QString text, QList<MultipartFile> files)
{
    QPointer<ChatThreadView> self = this;
    QPointer<AppModel> model = &m_appModel;
    const std::optional<QString> error = co_await model->chatController().sendChat(text, files);
    if (!self)
        co_return;
    // Cleared on failure too, so that the user can try again with the draft and the files, which
    // are kept in that case.
    m_sending = false;
    // A success carries no error, so it also removes an older message from the banner.
    m_error = error;
    // If "Hi" was sent and the field now reads "Hi there", " there" remains. A draft that no
    // longer begins with the sent text is kept whole.
    if (!error) {
        // Only what was sent goes: text typed and files added meanwhile stay.
        if (m_draft == text)
            m_draft.clear();
        else if (m_draft.startsWith(text))
            m_draft = m_draft.mid(text.size());
        // Found by value, as positions may have shifted during the wait. One entry goes for each
        // file sent, so a second copy of the same file added meanwhile remains.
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

void ChatThreadView::retry(const QString &saveID)
{
    runRetry(saveID);
}

QCoro::Task<> ChatThreadView::runRetry(QString saveID)
{
    QPointer<ChatThreadView> self = this;
    QPointer<AppModel> model = &m_appModel;
    const std::optional<QString> error = co_await model->chatController().retryChat(saveID);
    if (!self)
        co_return;
    // The composer is not touched: what it holds is another message.
    m_error = error;
    refreshError();
}

bool ChatThreadView::attachShown() const
{
    // The overlay's visibility is the only record of the card being open. It also reads as closed
    // while the view itself is hidden.
    return m_overlay->isVisible();
}

void ChatThreadView::setAttachShown(bool shown)
{
    if (shown) {
        // Placed before it is shown, because resizeEvent skips a hidden overlay and its old
        // geometry may be out of date.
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
    // The card's widget includes a margin for its shadow, which is taken out of both coordinates.
    // With a margin of 10, a button at (16, 560) and 32 high, and a card 120 high, x is 6 and y is
    // 560 + 32 - 44 - 120 + 10 = 438. The visible card then ends at 548, 44 above the button's
    // bottom at 592.
    int x = button.x() - margin;
    int y = button.y() + m_attach->height() - 44 - size.height() + margin;
    // std::clamp needs an upper bound that is not below the lower one. In a view narrower than the
    // card the difference is negative, so it is raised to 0.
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
    // The picker answers through a callback, by which time the view may be gone.
    QPointer<ChatThreadView> self = this;
    m_picker.pickFiles(this, FilePicker::Kind::Image, [self](const QStringList &paths) {
        if (self)
            self->addFiles(paths, true);
    });
}

void ChatThreadView::chooseFiles()
{
    setAttachShown(false);
    QPointer<ChatThreadView> self = this;
    // The same path as for photos, but `false` has addFiles check the files as documents.
    m_picker.pickFiles(this, FilePicker::Kind::Document, [self](const QStringList &paths) {
        if (self)
            self->addFiles(paths, false);
    });
}

QCoro::Task<> ChatThreadView::addFiles(QStringList paths, bool photos)
{
    // An empty choice, as after a cancelled dialog, changes nothing on screen.
    if (paths.isEmpty())
        co_return;
    QPointer<ChatThreadView> self = this;
    // A count rather than a flag, so that with overlapping reads the first to finish does not end
    // the waiting state of the other.
    ++m_preparing;
    refreshStrip();
    refreshComposer();
    // The work is given copies of the paths and the flag and nothing of the view, so it can run to
    // its end even if the view is destroyed.
    QFuture<QList<Attachments::Result>> read =
        Attachments::inBackground<QList<Attachments::Result>>([paths, photos] {
            // One result for each path, in the order picked, which is also the order in which the
            // files join the message.
            QList<Attachments::Result> results;
            for (const QString &path : paths)
                results << (photos ? Attachments::chatPhoto(path)
                                   : Attachments::chatDocument(path));
            return results;
        });
    const QList<Attachments::Result> checked = co_await read;
    if (!self)
        co_return;
    --m_preparing;
    const Localizer &texts = m_appModel.localizer();
    // Each file is judged by itself: good ones are added even when others are refused. The banner
    // holds one text, so the last refusal wins: a file too large followed by an empty one shows
    // the message for the empty one.
    for (const Attachments::Result &result : checked) {
        if (result.file)
            m_files << uploadPart(*result.file);
        else if (result.refusal == Attachments::Refusal::NotAnImage && photos)
            m_error = texts.text(QStringLiteral("chat.fileNotAllowed"));
        else if (result.refusal == Attachments::Refusal::TooLarge)
            m_error = texts.text(QStringLiteral("chat.fileTooLarge"));
        else if (result.refusal == Attachments::Refusal::Empty)
            m_error = texts.text(QStringLiteral("chat.fileEmpty"));
    }
    refreshStrip();
    refreshError();
    refreshComposer();
}

void ChatThreadView::removeFile(int position)
{
    // The position comes from a button through a queued call, and the list may have become shorter
    // since. A position out of range is ignored.
    if (position < 0 || position >= m_files.size())
        return;
    m_files.removeAt(position);
    refreshStrip();
    refreshComposer();
}

void ChatThreadView::showMembers()
{
    // One sheet at a time, and none without an open thread, whose members it would show.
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
            // Swallowed: the press that closes the card does nothing else.
            return true;
        }
        // A click in the transcript or on the composer row acknowledges the unread messages.
        if (watched == m_transcript->viewport() || watched == m_transcript ||
            watched == m_composerRow || watched == m_attach || watched == m_send)
            m_appModel.chatController().acknowledgeChat();
    }
    // Acknowledging does not use up the press. It goes on to its target, so a click on Send both
    // acknowledges and sends.
    return QWidget::eventFilter(watched, event);
}
