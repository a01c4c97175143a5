#include "message_thread_view.h"

#include "config.h"
#include "kit/attachments.h"
#include "kit/components.h"
#include "kit/composer_field.h"
#include "kit/confirm_dialog.h"
#include "kit/date_texts.h"
#include "kit/fit_label.h"
#include "kit/image_prep.h"
#include "kit/list_errors.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/tone_label.h"
#include "kit/transcript_list.h"
#include "messages/schedule_popover.h"
#include "messages/template_manager.h"
#include "messages/thread_transcript.h"
#include "platform/file_picker.h"
#include "rules/directory_rules.h"
#include "rules/phone_rules.h"
#include "state/app_model.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A plain button that paints one symbol, optionally in a circle outline or on a filled circle.
class SymbolButton : public QToolButton
{
public:
    SymbolButton(const QString &symbol, int symbolSize, int side,
                 std::function<QColor(const QPalette &)> color, QWidget *parent)
        : QToolButton(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_side(side),
          m_color(std::move(color))
    {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // The circle drawn around (outline) or under (fill) the symbol; none when invalid.
    std::function<QColor(const QPalette &)> outline;
    std::function<QColor(const QPalette &)> fill;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled() && !fill)
            p.setOpacity(0.4);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill(palette()));
            p.drawEllipse(circle);
        }
        if (outline) {
            p.setPen(QPen(outline(palette()), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
        }
        if (isDown())
            p.setOpacity(p.opacity() * 0.6);
        const qreal s = m_symbolSize;
        Symbols::paint(&p, QRectF((m_side - s) / 2, (m_side - s) / 2, s, s), m_symbol,
                       m_color(palette()));
    }

private:
    QString m_symbol;
    int m_symbolSize;
    int m_side;
    std::function<QColor(const QPalette &)> m_color;
};

// A template chip: the label, 15 medium, in the brand colour, in a capsule outline.
class ChipButton : public QPushButton
{
public:
    ChipButton(const QString &label, QWidget *parent) : QPushButton(parent), m_label(label)
    {
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
    }
    QString label() const { return m_label; }
    QSize sizeHint() const override
    {
        const QFontMetricsF m(AppFont::system(15, QFont::Medium));
        return {int(std::ceil(m.horizontalAdvance(m_label))) + 28, int(std::ceil(m.height())) + 14};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor brand = Theme::brand(palette());
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isDown()) {
            QColor f = brand;
            f.setAlphaF(0.15);
            p.setPen(Qt::NoPen);
            p.setBrush(f);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        p.setPen(QPen(brand, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(AppFont::system(15, QFont::Medium));
        p.drawText(rect().adjusted(14, 0, -14, 0), Qt::AlignCenter | Qt::TextSingleLine, m_label);
    }

private:
    QString m_label;
};

// A widget that only paints a background colour of the palette and, optionally, a line at the
// bottom.
class PlainBackground : public QWidget
{
public:
    PlainBackground(bool bottomLine, QWidget *parent) : QWidget(parent), m_line(bottomLine) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::windowBackground(palette()));
        if (m_line)
            p.fillRect(QRect(0, height() - 1, width(), 1), Theme::separator(palette()));
    }

private:
    bool m_line;
};

// Cancels a scheduled message; a refusal shows in the conversation's error line.
QCoro::Task<> cancelAndReport(QPointer<AppModel> model, SMSScheduledJob job)
{
    if (!model)
        co_return;
    const std::optional<QString> error =
        co_await model->smsController().cancelScheduled(std::move(job));
    if (model && error)
        model->showListBanner(*error);
}

bool hasNumeric(const QString &text)
{
    for (const QChar c : text) {
        if (c.isNumber())
            return true;
    }
    // Characters outside the basic plane.
    const QList<uint> codes = text.toUcs4();
    for (uint code : codes) {
        if (QChar::isNumber(char32_t(code)))
            return true;
    }
    return false;
}

} // namespace

MessageThreadView::MessageThreadView(AppModel &model, FilePicker &picker, QWidget *parent)
    : QWidget(parent), m_model(model), m_picker(picker),
      m_scheduleDate(model.clock().now().addSecs(3600))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    m_header = new PlainBackground(true, this);
    auto *headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 10, 0, 11);
    m_headerStack = new QStackedWidget(m_header);
    headerLayout->addWidget(m_headerStack);
    auto *toRow = new QWidget(m_headerStack);
    auto *toLayout = new QHBoxLayout(toRow);
    toLayout->setContentsMargins(16, 0, 16, 0);
    toLayout->setSpacing(8);
    auto *to = new ToneLabel(ToneLabel::Secondary, QString(), toRow);
    m_toLabel = to;
    to->setFont(AppFont::system(16));
    m_recipient = new QLineEdit(toRow);
    m_recipient->setFrame(false);
    {
        QPalette plain = m_recipient->palette();
        plain.setColor(QPalette::Base, Qt::transparent);
        m_recipient->setPalette(plain);
    }
    m_recipient->setFont(AppFont::system(16));
    toLayout->addWidget(to);
    toLayout->addWidget(m_recipient, 1);
    m_headerStack->addWidget(toRow);
    auto *titleBox = new QWidget(m_headerStack);
    auto *titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(16, 0, 16, 0);
    titleLayout->setSpacing(6);
    m_avatar = new HeaderAvatar(QColor::fromRgbF(0.56f, 0.56f, 0.58f), titleBox);
    // A long name is elided on its line, whole in the tooltip.
    m_title = new FitLabel(1, titleBox);
    m_title->setFont(AppFont::system(15, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    titleLayout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    titleLayout->addWidget(m_title);
    m_headerStack->addWidget(titleBox);
    layout->addWidget(m_header);

    m_banner = new Banner(QString(), this);
    layout->addWidget(m_banner);

    // Transcript.
    m_transcript = new TranscriptList(this);
    m_transcript->setFrameShape(QFrame::NoFrame);
    m_transcript->setSelectionMode(QAbstractItemView::NoSelection);
    m_transcript->setFocusPolicy(Qt::NoFocus);
    m_transcript->viewport()->setAutoFillBackground(false);
    m_threadModel = new ThreadModel(this);
    m_delegate = new ThreadDelegate(m_transcript, m_threadModel, &m_model);
    m_transcript->setItemDelegate(m_delegate);
    m_transcript->setModel(m_threadModel);
    m_transcript->viewport()->installEventFilter(this);
    layout->addWidget(m_transcript, 1);
    // A load that takes a while shows its progress over the empty transcript; a quick one shows
    // nothing.
    m_progress = new QWidget(m_transcript->viewport());
    m_progress->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *bar = new QProgressBar(m_progress);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_progress->hide();
    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(progressDelayMs);
    connect(&m_progressDelay, &QTimer::timeout, this, [this] {
        if (!wantsProgress())
            return;
        m_progress->setGeometry(m_transcript->viewport()->rect());
        m_progress->show();
    });
    connect(m_delegate, &ZoneDelegate::zoneClicked, this,
            [this](const QModelIndex &index, int zone) {
                const ThreadEntry entry = m_threadModel->entry(index.row());
                if (zone == ThreadDelegate::LoadEarlierZone) {
                    m_model.smsController().loadOlderMessages();
                } else if (zone == ThreadDelegate::CancelZone) {
                    askCancelScheduled(entry.itemID);
                } else if (zone == ThreadDelegate::RetryZone) {
                    for (const SMSDraft &d : m_model.sms().optimistic()) {
                        if (d.id == entry.itemID) {
                            m_model.smsController().retry(d);
                            break;
                        }
                    }
                }
            });

    // Chips bar.
    m_chipsBar = new QWidget(this);
    auto *chipsLayout = new QHBoxLayout(m_chipsBar);
    chipsLayout->setContentsMargins(12, 8, 12, 4);
    chipsLayout->setSpacing(8);
    auto *templatesButton =
        new SymbolButton(QStringLiteral("square.and.pencil"), 16, 36, &Theme::brand, m_chipsBar);
    m_templatesButton = templatesButton;
    connect(m_templatesButton, &QToolButton::clicked, this, &MessageThreadView::openTemplates);
    chipsLayout->addWidget(m_templatesButton);
    m_chipsScroll = new QScrollArea(m_chipsBar);
    m_chipsScroll->setFrameShape(QFrame::NoFrame);
    m_chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipsScroll->setWidgetResizable(true);
    m_chipsScroll->viewport()->setAutoFillBackground(false);
    auto *chipsContent = new QWidget(m_chipsScroll);
    chipsContent->setAutoFillBackground(false);
    m_chipsLayout = new QHBoxLayout(chipsContent);
    m_chipsLayout->setContentsMargins(0, 4, 0, 4);
    m_chipsLayout->setSpacing(8);
    m_chipsLayout->addStretch(1);
    m_chipsScroll->setWidget(chipsContent);
    chipsLayout->addWidget(m_chipsScroll, 1);
    layout->addWidget(m_chipsBar);

    // Composer row.
    m_composer = new PlainBackground(false, this);
    auto *row = new QHBoxLayout(m_composer);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    auto *attach =
        new SymbolButton(QStringLiteral("plus"), 18, 32, &Theme::secondaryLabel, m_composer);
    attach->outline = &Theme::separator;
    m_attachButton = attach;
    connect(m_attachButton, &QToolButton::clicked, this, [this] { setShowAttach(!m_showAttach); });
    row->addWidget(m_attachButton, 0, Qt::AlignVCenter);
    auto *middle = new QVBoxLayout;
    middle->setSpacing(6);
    m_attachmentLine = new QWidget(m_composer);
    auto *attachmentLayout = new QHBoxLayout(m_attachmentLine);
    attachmentLayout->setContentsMargins(0, 0, 0, 0);
    m_attachmentName = new ToneLabel(ToneLabel::Secondary, AppFont::caption(), m_attachmentLine);
    m_removeAttachment = new QPushButton(m_attachmentLine);
    m_removeAttachment->setFlat(true);
    m_removeAttachment->setAutoDefault(false);
    m_removeAttachment->setFont(AppFont::caption());
    m_removeAttachment->setCursor(Qt::PointingHandCursor);
    connect(m_removeAttachment, &QPushButton::clicked, this,
            [this] { m_model.smsController().removeAttachment(); });
    attachmentLayout->addWidget(m_attachmentName);
    attachmentLayout->addWidget(m_removeAttachment);
    attachmentLayout->addStretch(1);
    middle->addWidget(m_attachmentLine);
    m_field = new ComposerField(m_composer);
    m_field->setMaxLength(Config::smsBodyMax);
    middle->addWidget(m_field);
    row->addLayout(middle, 1);
    connect(m_field, &ComposerField::textEdited, this,
            [this](const QString &value) { m_model.sms().setDraft(value); });
    connect(m_field, &ComposerField::activated, this,
            [this] { m_model.smsController().acknowledgeSMS(); });
    connect(m_field, &ComposerField::submitted, this,
            [this] { m_model.smsController().sendDraft(); });
    m_scheduleButton =
        new SymbolButton(QStringLiteral("clock"), 18, 32, &Theme::secondaryLabel, m_composer);
    connect(m_scheduleButton, &QToolButton::clicked, this, &MessageThreadView::openSchedule);
    row->addWidget(m_scheduleButton, 0, Qt::AlignVCenter);
    auto *send = new SymbolButton(
        QStringLiteral("arrow.up"), 15, 32, [](const QPalette &) { return QColor(Qt::white); },
        m_composer);
    send->fill = [this](const QPalette &p) {
        return canSend() ? Theme::brandIncreased(p) : Theme::systemGray();
    };
    m_sendButton = send;
    connect(m_sendButton, &QToolButton::clicked, this,
            [this] { m_model.smsController().sendDraft(); });
    row->addWidget(m_sendButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_composer);
    watchClicks(m_composer);

    // The attach card and the catcher of clicks around it, above everything else.
    m_catcher = new QWidget(this);
    m_catcher->hide();
    m_catcher->installEventFilter(this);

    // State.
    connect(m_recipient, &QLineEdit::textEdited, this,
            [this](const QString &value) { m_model.sms().setComposeRecipient(value); });
    const auto header = [this] {
        refreshHeader();
        refreshComposer();
    };
    connect(&m_model.sms(), &SmsState::composingMessageChanged, this, [this, header] {
        header();
        refreshTranscript(true);
    });
    connect(&m_model.sms(), &SmsState::threadContactChanged, this, [this, header] {
        header();
        refreshTranscript(true);
    });
    connect(&m_model.sms(), &SmsState::conversationsChanged, this, header);
    connect(&m_model.sms(), &SmsState::composeRecipientChanged, this, header);
    ListErrors::follow(this, m_model, {&m_model.sms().threadStatus()}, [this] { refreshBanner(); });
    for (auto signal : {&SmsState::threadChanged, &SmsState::smsUnreadAnchorChanged,
                        &SmsState::scheduledChanged, &SmsState::optimisticChanged})
        connect(&m_model.sms(), signal, this, [this] { refreshTranscript(false); });
    connect(&m_model.sms(), &SmsState::threadLoadingChanged, this,
            &MessageThreadView::refreshProgress);
    connect(&m_model.sms(), &SmsState::templatesChanged, this, &MessageThreadView::refreshChips);
    connect(&m_model.sms(), &SmsState::draftChanged, this, &MessageThreadView::refreshComposer);
    connect(&m_model.sms(), &SmsState::attachmentChanged, this,
            &MessageThreadView::refreshComposer);
    // Another language, or another locale of the desktop (the dates).
    connect(&m_model, &AppModel::textsChanged, this, &MessageThreadView::retext);

    refreshBanner();
    refreshTranscript(true);
    refreshChips();
    refreshComposer();
    retext();
}

MessageThreadView::~MessageThreadView() = default;

QString MessageThreadView::text(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

void MessageThreadView::retext()
{
    m_toLabel->setText(text("messages.to"));
    m_recipient->setAccessibleName(text("messages.to"));
    m_templatesButton->setToolTip(TextLayout::toolTip(text("templates.title")));
    m_templatesButton->setAccessibleName(text("templates.title"));
    m_attachButton->setToolTip(TextLayout::toolTip(text("messages.attach")));
    m_attachButton->setAccessibleName(text("messages.attach"));
    m_removeAttachment->setText(text("messages.removeImage"));
    m_field->setPlaceholder(text("messages.placeholder"));
    m_scheduleButton->setToolTip(TextLayout::toolTip(text("scheduled.schedule")));
    m_scheduleButton->setAccessibleName(text("scheduled.schedule"));
    m_sendButton->setToolTip(TextLayout::toolTip(text("messages.send")));
    m_sendButton->setAccessibleName(text("messages.send"));
    // The card takes its texts when made: a new one replaces it, closed.
    const bool shown = m_showAttach;
    if (m_attachCard) {
        setShowAttach(false);
        m_attachCard->hide();
        m_attachCard->deleteLater();
    }
    m_attachCard = new AttachChoice(
        text("chat.photo"), text("chat.file"),
        [this] {
            setShowAttach(false);
            pickImage();
        },
        [this] {
            setShowAttach(false);
            pickFile();
        },
        this);
    connect(m_attachCard, &AttachChoice::dismissRequested, this, [this] { setShowAttach(false); });
    m_attachCard->hide();
    if (shown)
        setShowAttach(true);
    refreshHeader();
    refreshTranscript(false);
}

QString MessageThreadView::threadTitle() const
{
    const std::optional<QString> &contact = m_model.sms().threadContact();
    if (!contact)
        return text("messages.title");
    for (const Conversation &c : m_model.sms().conversations()) {
        if (c.contact == *contact) {
            if (c.contactName && !c.contactName->isEmpty())
                return *c.contactName;
            break;
        }
    }
    return PhoneFormat::display(*contact);
}

bool MessageThreadView::canSend() const
{
    // The file being prepared would be left out of the message.
    if (preparing())
        return false;
    const bool content =
        !m_model.sms().draft().trimmed().isEmpty() || m_model.sms().attachment().has_value();
    if (!m_model.sms().composingMessage())
        return content;
    return content && hasNumeric(m_model.sms().composeRecipient());
}

bool MessageThreadView::canSchedule() const
{
    if (preparing())
        return false;
    const bool content =
        !m_model.sms().draft().trimmed().isEmpty() || m_model.sms().attachment().has_value();
    if (m_model.sms().composingMessage())
        return content && hasNumeric(m_model.sms().composeRecipient());
    return content && m_model.sms().threadContact().has_value();
}

void MessageThreadView::refreshHeader()
{
    if (m_model.sms().composingMessage()) {
        m_headerStack->setCurrentIndex(0);
        if (m_recipient->text() != m_model.sms().composeRecipient())
            m_recipient->setText(m_model.sms().composeRecipient());
    } else {
        m_headerStack->setCurrentIndex(1);
        const QString title = threadTitle();
        m_title->setText(title);
        m_avatar->setText(AvatarText::mark(title));
    }
    m_headerStack->setFixedHeight(m_headerStack->currentWidget()->sizeHint().height());
}

void MessageThreadView::refreshBanner()
{
    const std::optional<QString> banner =
        ListErrors::shown(m_model, {&m_model.sms().threadStatus()});
    m_banner->setVisible(banner.has_value());
    m_banner->setText(banner.value_or(QString()));
}

void MessageThreadView::refreshTranscript(bool reset)
{
    ThreadInput input;
    input.thread = m_model.sms().thread();
    input.threadOffset = m_model.sms().threadOffset();
    input.unreadAnchor = m_model.sms().smsUnreadAnchor();
    input.scheduled = m_model.smsController().scheduledInThread();
    input.optimistic = m_model.sms().optimistic();
    const Localizer &localizer = m_model.localizer();
    const QList<ThreadEntry> rows = ThreadRows::build(
        input,
        [&localizer](const QString &key, const TextArgs &args) {
            return localizer.text(key, args);
        },
        m_model.clock().now(), DateTexts::systemLocale(), QTimeZone::systemTimeZone());
    QStringList scheduledIDs;
    for (const SMSScheduledJob &job : input.scheduled)
        scheduledIDs << job.id.raw;
    const QString contact = m_model.sms().threadContact().value_or(QString());
    if (reset || contact != m_lastContact) {
        m_threadModel->reset(rows);
    } else {
        // While the user reads above the end, the first message on screen stays where it is,
        // also when older messages come in above it and the "load earlier" row goes.
        QString anchorKey;
        int anchorTop = 0;
        if (!m_transcript->followsEnd()) {
            const int x = m_transcript->viewport()->width() / 2;
            int y = 0;
            while (y < m_transcript->viewport()->height()) {
                const QModelIndex index = m_transcript->indexAt(QPoint(x, y));
                if (!index.isValid())
                    break;
                const ThreadEntry &entry = m_threadModel->entry(index.row());
                const QRect rect = m_transcript->visualRect(index);
                if (entry.kind != ThreadEntry::TopSpace && entry.kind != ThreadEntry::LoadEarlier &&
                    entry.kind != ThreadEntry::Day) {
                    anchorKey = entry.key;
                    anchorTop = rect.top();
                    break;
                }
                y = rect.bottom() + 1;
            }
        }
        const bool changedInPlace = m_threadModel->setEntries(rows);
        if (changedInPlace && anchorKey.isEmpty())
            m_transcript->doItemsLayout();
        if (!anchorKey.isEmpty()) {
            m_transcript->doItemsLayout();
            for (int row = 0; row < m_threadModel->rowCount(); ++row) {
                if (m_threadModel->entry(row).key != anchorKey)
                    continue;
                const int moved =
                    m_transcript->visualRect(m_threadModel->index(row)).top() - anchorTop;
                if (moved != 0)
                    m_transcript->verticalScrollBar()->setValue(
                        m_transcript->verticalScrollBar()->value() + moved);
                break;
            }
        }
        // New outgoing or scheduled rows are the user's own doing: show them.
        if (input.optimistic.size() > m_lastOptimistic || scheduledIDs != m_lastScheduledIDs) {
            QPointer<TranscriptList> list(m_transcript);
            QTimer::singleShot(0, this, [list] {
                if (list)
                    list->scrollToEnd();
            });
        }
    }
    m_lastContact = contact;
    m_lastOptimistic = input.optimistic.size();
    m_lastScheduledIDs = scheduledIDs;
    refreshProgress();
}

bool MessageThreadView::wantsProgress() const
{
    return m_model.sms().threadLoading() && !m_model.sms().composingMessage() &&
           m_model.sms().thread().isEmpty() && m_model.sms().optimistic().isEmpty() &&
           m_model.smsController().scheduledInThread().isEmpty();
}

void MessageThreadView::refreshProgress()
{
    if (!wantsProgress()) {
        m_progressDelay.stop();
        m_progress->hide();
    } else if (!m_progress->isVisible() && !m_progressDelay.isActive()) {
        m_progressDelay.start();
    }
}

void MessageThreadView::refreshChips()
{
    const QList<SMSTemplate> &templates = m_model.sms().templates();
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const SMSTemplate &item : templates) {
        auto *chip = new ChipButton(item.label, m_chipsScroll->widget());
        chip->setToolTip(TextLayout::toolTip(item.body));
        connect(chip, &QPushButton::clicked, this, [this, item] { chooseTemplate(item); });
        m_chipsLayout->insertWidget(m_chipsLayout->count() - 1, chip);
        chip->show();
        m_chips << chip;
    }
    int height = 0;
    for (QPushButton *chip : std::as_const(m_chips))
        height = std::max(height, chip->sizeHint().height());
    m_chipsScroll->setFixedHeight(std::max(36, height + 8));
    m_chipsBar->setVisible(!templates.isEmpty());
}

void MessageThreadView::refreshComposer()
{
    m_field->setText(m_model.sms().draft());
    const std::optional<SMSAttachment> &attachment = m_model.sms().attachment();
    m_attachmentLine->setVisible(attachment.has_value() || preparing());
    if (preparing())
        m_attachmentName->setText(text("common.preparingAttachment"));
    else if (attachment)
        m_attachmentName->setText(attachment->filename);
    m_removeAttachment->setVisible(!preparing());
    m_attachButton->setEnabled(!preparing());
    applyAttachmentTone();
    m_scheduleButton->setEnabled(canSchedule());
    m_sendButton->setEnabled(canSend());
    m_sendButton->update();
}

void MessageThreadView::applyAttachmentTone()
{
    QPalette secondary = m_attachmentLine->palette();
    secondary.setColor(QPalette::ButtonText, Theme::secondaryLabel(palette()));
    m_removeAttachment->setPalette(secondary);
}

void MessageThreadView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyAttachmentTone();
}

void MessageThreadView::chooseTemplate(const SMSTemplate &item)
{
    if (m_model.sms().draft().isEmpty()) {
        m_model.smsController().insertTemplate(item, true);
        return;
    }
    m_replace = item;
    QPointer<MessageThreadView> self(this);
    ConfirmDialog::open(this, text("templates.replaceTitle"),
                        m_model.localizer().text(QStringLiteral("templates.replaceMessage"),
                                                 {{QStringLiteral("label"), item.label}}),
                        {{text("templates.replace"), ConfirmDialog::Role::Normal,
                          [self, item] {
                              if (!self)
                                  return;
                              self->m_replace.reset();
                              self->m_model.smsController().insertTemplate(item, true);
                          }},
                         {text("common.cancel"), ConfirmDialog::Role::Cancel, [self] {
                              if (self)
                                  self->m_replace.reset();
                          }}});
}

void MessageThreadView::askCancelScheduled(const QString &jobID)
{
    std::optional<SMSScheduledJob> job;
    for (const SMSScheduledJob &j : m_model.smsController().scheduledInThread()) {
        if (j.id.raw == jobID)
            job = j;
    }
    if (!job)
        return;
    m_cancelScheduled = job;
    QPointer<MessageThreadView> self(this);
    ConfirmDialog::open(this, text("scheduled.cancelConfirm"),
                        text("scheduled.cancelConfirmMessage"),
                        {{text("scheduled.cancelAction"), ConfirmDialog::Role::Destructive,
                          [self, chosen = *job] {
                              if (!self)
                                  return;
                              self->m_cancelScheduled.reset();
                              cancelAndReport(&self->m_model, chosen);
                          }},
                         {text("common.cancel"), ConfirmDialog::Role::Cancel, [self] {
                              if (self)
                                  self->m_cancelScheduled.reset();
                          }}});
}

void MessageThreadView::openTemplates()
{
    if (m_templateManager)
        return;
    auto *manager = new TemplateManager(m_model, this);
    manager->setAttribute(Qt::WA_DeleteOnClose);
    m_templateManager = manager;
    manager->open();
}

// Attaching files.

void MessageThreadView::pickImage()
{
    QPointer<MessageThreadView> self(this);
    m_picker.pickFile(this, FilePicker::Kind::Image, [self](const QString &path) {
        if (self && !path.isEmpty())
            self->prepareAttachment([path] { return Attachments::smsImage(path); }, true);
    });
}

void MessageThreadView::pickFile()
{
    QPointer<MessageThreadView> self(this);
    m_picker.pickFile(this, FilePicker::Kind::AnyFile, [self](const QString &path) {
        if (self && !path.isEmpty())
            self->attachFile(path);
    });
}

void MessageThreadView::attachFile(const QString &path)
{
    prepareAttachment([path] { return Attachments::smsFile(path); },
                      Attachments::isImageName(path));
}

void MessageThreadView::pickPreparedImage(const QByteArray &data)
{
    prepareAttachment([data] { return Attachments::smsImageBytes(data); }, true);
}

QCoro::Task<> MessageThreadView::prepareAttachment(std::function<Attachments::Result()> check,
                                                   bool image)
{
    QPointer<MessageThreadView> self(this);
    const std::optional<QString> contact = m_model.sms().threadContact();
    const bool composing = m_model.sms().composingMessage();
    ++m_preparing;
    refreshComposer();
    QFuture<Attachments::Result> read = Attachments::inBackground(std::move(check));
    const Attachments::Result checked = co_await read;
    if (!self)
        co_return;
    --m_preparing;
    refreshComposer();
    // A file picked for a conversation the user has left is not attached to another one.
    if (m_model.sms().threadContact() != contact || m_model.sms().composingMessage() != composing)
        co_return;
    takeAttachment(checked, image);
}

void MessageThreadView::takeAttachment(const Attachments::Result &checked, bool image)
{
    if (checked.file) {
        m_model.smsController().attach(
            SMSAttachment{checked.file->fileName, checked.file->mime, checked.file->data});
        return;
    }
    // A file that cannot be read (a pipe, a device, a folder) changes nothing.
    if (checked.refusal == Attachments::Refusal::Unreadable)
        return;
    if (checked.refusal == Attachments::Refusal::Empty) {
        m_model.smsController().refuseAttachment(text("messages.fileEmpty"));
        return;
    }
    m_model.smsController().refuseAttachment(
        text(image ? "messages.tooLarge" : "messages.fileTooLarge"));
}

// The attach card.

void MessageThreadView::setShowAttach(bool show)
{
    m_showAttach = show;
    m_catcher->setVisible(show);
    m_attachCard->setVisible(show);
    if (show) {
        placeAttachCard();
        m_catcher->raise();
        m_attachCard->raise();
    }
}

void MessageThreadView::placeAttachCard()
{
    m_catcher->setGeometry(rect());
    const QSize size = m_attachCard->sizeHint();
    const QRect button(m_attachButton->mapTo(this, QPoint(0, 0)), m_attachButton->size());
    const QRect card = m_attachCard->cardRect().isValid()
                           ? m_attachCard->cardRect()
                           : QRect(QPoint(AttachChoice::shadowMargin, AttachChoice::shadowMargin),
                                   AttachChoice::cardSize());
    // The card's bottom centre at the button's bottom centre, 44 higher; kept inside the view.
    const int cardBottom = button.bottom() + 1 - 44;
    int x = button.center().x() - card.width() / 2 - card.left();
    x = std::clamp(x, -card.left(), std::max(-card.left(), width() - card.right() - 1));
    const int y = cardBottom - card.bottom() - 1;
    m_attachCard->setGeometry(QRect(QPoint(x, y), size));
}

void MessageThreadView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_showAttach)
        placeAttachCard();
}

// The schedule popover.

QFrame *MessageThreadView::schedulePopover() const
{
    return m_popover;
}

QDateTimeEdit *MessageThreadView::scheduleEdit() const
{
    return m_popover ? m_popover->edit() : nullptr;
}

QLabel *MessageThreadView::scheduleErrorLabel() const
{
    return m_popover ? m_popover->errorLabel() : nullptr;
}

QPushButton *MessageThreadView::scheduleConfirmButton() const
{
    return m_popover ? m_popover->confirmButton() : nullptr;
}

void MessageThreadView::openSchedule()
{
    const QDateTime now = m_model.clock().now();
    if (m_scheduleDate <= now)
        m_scheduleDate = now.addSecs(3600);
    m_scheduleError.reset();
    m_showSchedule = true;
    delete m_popover;
    m_popover = new SchedulePopover(m_model.localizer(), now, m_scheduleDate, this);
    m_popover->installEventFilter(this);
    connect(m_popover, &SchedulePopover::dateChanged, this,
            [this](const QDateTime &date) { m_scheduleDate = date; });
    connect(m_popover, &SchedulePopover::confirmed, this, &MessageThreadView::confirmSchedule);
    m_popover->showAbove(m_scheduleButton);
}

void MessageThreadView::confirmSchedule()
{
    QCoro::connect(m_model.smsController().scheduleDraft(m_scheduleDate), this,
                   [this](const std::optional<QString> &error) {
                       m_scheduleError = error;
                       if (!m_popover)
                           return;
                       if (!error) {
                           closeSchedule();
                           return;
                       }
                       m_popover->showError(*error);
                   });
}

void MessageThreadView::closeSchedule()
{
    m_showSchedule = false;
    if (m_popover) {
        SchedulePopover *popover = m_popover;
        m_popover = nullptr;
        popover->hide();
        popover->deleteLater();
    }
}

// Clicks that acknowledge the unread messages.

void MessageThreadView::watchClicks(QWidget *widget)
{
    widget->installEventFilter(this);
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

bool MessageThreadView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_transcript->viewport() && event->type() == QEvent::Resize) {
        m_progress->setGeometry(m_transcript->viewport()->rect());
        auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->oldSize().height() != resize->size().height() &&
            m_threadModel->rowCount() > 0) {
            // The top space follows the height of the viewport.
            QPointer<TranscriptList> list(m_transcript);
            QTimer::singleShot(0, this, [list] {
                if (list)
                    list->doItemsLayout();
            });
        }
    }
    if (watched == m_catcher && event->type() == QEvent::MouseButtonPress) {
        setShowAttach(false);
        return true;
    }
    if (m_popover && watched == m_popover && event->type() == QEvent::Hide) {
        QTimer::singleShot(0, this, [this] {
            if (m_popover && !m_popover->isVisible())
                closeSchedule();
        });
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && (w == m_transcript->viewport() || w == m_composer || m_composer->isAncestorOf(w)))
            m_model.smsController().acknowledgeSMS();
    }
    return QWidget::eventFilter(watched, event);
}
