/*
 * Shows one message thread, or the form for a new message, and passes typing and clicks on to the
 * SMS state and its controller. The state is the source of what is shown: its change signals run
 * the refresh methods, which read it back into the widgets. The constructor therefore builds the
 * widgets first, connects the signals next and refreshes last. The transcript's rows are rebuilt
 * whole on each change, and the list is then either reset or updated with the reading position
 * kept. One event filter serves the transcript, the composer, the attach card's catcher and the
 * schedule popover.
 */
#include "message_thread_view.h"

#include "config.h"
#include "kit/attachments.h"
#include "kit/components.h"
#include "kit/composer_field.h"
#include "kit/date_texts.h"
#include "kit/fit_label.h"
#include "kit/list_errors.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/tone_label.h"
#include "kit/transcript_list.h"
#include "messages/schedule_popover.h"
#include "messages/thread_transcript.h"
#include "messages/thread_widgets.h"
#include "rules/directory_rules.h"
#include "rules/phone_rules.h"
#include "state/app_model.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace ThreadWidgets;

// The model is held by reference and must outlive the view. The date offered for scheduling starts
// 3600 seconds, one hour, after the model's clock, not the system's.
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
    // The pages are told apart by index: the recipient row is added first (0), the title box
    // second (1). refreshHeader relies on that order.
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
        // With no frame and a transparent base, the field lets the header's background show
        // through.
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
    // The filter handles two things here: a resize, which the progress overlay and the top space
    // follow, and a press, which acknowledges the unread messages.
    m_transcript->viewport()->installEventFilter(this);
    layout->addWidget(m_transcript, 1);
    // A load that takes a while shows its progress over the empty transcript; a quick one shows
    // nothing.
    m_progress = new QWidget(m_transcript->viewport());
    // The overlay covers the viewport, so without this it would take the clicks meant for the
    // transcript.
    m_progress->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *bar = new QProgressBar(m_progress);
    // A range of 0 to 0 makes the bar a busy indicator, as the length of the load is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_progress->hide();
    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(progressDelayMs);
    connect(&m_progressDelay, &QTimer::timeout, this, [this] {
        // Asked again because the load may have ended, or rows may have come, while the timer ran.
        if (!wantsProgress())
            return;
        m_progress->setGeometry(m_transcript->viewport()->rect());
        m_progress->show();
    });
    connect(m_delegate, &ZoneDelegate::zoneClicked, this,
            [this](const QModelIndex &index, int zone) {
                // A copy, not a reference: the calls below can change the state, and the refresh
                // that follows replaces the model's rows.
                const ThreadEntry entry = m_threadModel->entry(index.row());
                if (zone == ThreadDelegate::LoadEarlierZone) {
                    m_model.smsController().loadOlderMessages();
                } else if (zone == ThreadDelegate::CancelZone) {
                    askCancelScheduled(entry.itemID);
                } else if (zone == ThreadDelegate::RetryZone) {
                    m_model.smsController().retry(entry.itemID);
                } else if (zone == ThreadDelegate::DeleteZone) {
                    m_model.smsController().deleteDraft(entry.itemID);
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
    // The stretch has to stay the last item: it keeps the chips to the left, and refreshChips
    // inserts each chip just before it.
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
    // Typing only writes the draft to the state. The state's draftChanged then runs
    // refreshComposer, which puts the draft back into the field and brings the buttons up to date.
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
    // Asks canSend() each time the fill is wanted instead of storing a colour. Nothing here
    // repaints the button when the answer changes, hence the update() at the end of
    // refreshComposer.
    send->fill = [this](const QPalette &p) {
        return canSend() ? Theme::brandIncreased(p) : Theme::systemGray();
    };
    m_sendButton = send;
    connect(m_sendButton, &QToolButton::clicked, this,
            [this] { m_model.smsController().sendDraft(); });
    row->addWidget(m_sendButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_composer);
    // Has to come after the composer's children are made: only those that exist at this moment are
    // watched.
    watchClicks(m_composer);

    // The attach card and the catcher of clicks around it, above everything else.
    m_catcher = new QWidget(this);
    m_catcher->hide();
    // A press on the catcher ends in eventFilter, which closes the card and keeps the press from
    // going further.
    m_catcher->installEventFilter(this);

    // State.
    connect(m_recipient, &QLineEdit::textEdited, this,
            [this](const QString &value) { m_model.sms().setComposeRecipient(value); });
    // A local lambda, so the connections below capture it by value: a reference to it would dangle
    // once the constructor returns.
    const auto header = [this] {
        refreshHeader();
        refreshComposer();
    };
    // Entering or leaving composing, like a change of contact below, puts other content in the
    // list, so it is reset: there is no reading position worth keeping.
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
    // These change rows within the same thread, so the transcript is updated without a reset and
    // the user's place in it is kept.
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
    // Comes last because it needs all the widgets above. It also makes the attach card and
    // refreshes the header, which is why neither is done separately here.
    retext();
}

MessageThreadView::~MessageThreadView() = default;

QString MessageThreadView::text(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

// Runs once at the end of the constructor and again whenever the texts change, so it has to work
// with no attach card yet, with a closed one and with an open one.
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
        // Closed through setShowAttach while the old card still exists, so that the flag and the
        // card agree; `shown` remembers to open the new one.
        setShowAttach(false);
        m_attachCard->hide();
        // Deleted later, not at once, as one of the card's own handlers may still be running.
        m_attachCard->deleteLater();
    }
    // Both choices close the card before they open a picker, so the card does not stay over the
    // view meanwhile.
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
    // The header can show a translated title when there is no contact, and the rows carry
    // translated texts and dates, so both are made again.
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
            // The first conversation with this contact settles it: if its name is absent or empty,
            // the search ends and the formatted number is shown.
            break;
        }
    }
    return PhoneFormat::display(*contact);
}

void MessageThreadView::refreshHeader()
{
    if (m_model.sms().composingMessage()) {
        m_headerStack->setCurrentIndex(0);
        // Written only when it differs, so that the cursor does not jump while the user types.
        // setText() does not emit textEdited, so this never goes back to the state as an edit.
        if (m_recipient->text() != m_model.sms().composeRecipient())
            m_recipient->setText(m_model.sms().composeRecipient());
    } else {
        m_headerStack->setCurrentIndex(1);
        const QString title = threadTitle();
        m_title->setText(title);
        m_avatar->setText(AvatarText::mark(title));
    }
    // A stack asks for the height of its tallest page, which would leave the recipient row with
    // spare room. The height is taken last, once the page and its texts are set.
    m_headerStack->setFixedHeight(m_headerStack->currentWidget()->sizeHint().height());
}

void MessageThreadView::refreshBanner()
{
    const std::optional<QString> banner =
        ListErrors::shown(m_model, {&m_model.sms().threadStatus()});
    m_banner->setVisible(banner.has_value());
    m_banner->setText(banner.value_or(QString()));
}

// Builds the rows from the current state, then takes one of two ways. With `reset`, or when the
// contact is not the one last shown, the model starts over. Otherwise it is given the new rows,
// and a user reading above the end keeps the same message at the same height. Ends by noting what
// was shown, for the next call to compare with.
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
    // No contact becomes an empty string, so two refreshes in a row without one count as the same
    // thread.
    const QString contact = m_model.sms().threadContact().value_or(QString());
    // The contact is compared even without `reset`, because another signal may bring the new
    // thread's rows here before the change of contact is announced.
    if (reset || contact != m_lastContact) {
        m_threadModel->reset(rows);
    } else {
        // While the user reads above the end, the first message on screen stays where it is,
        // also when older messages come in above it and the "load earlier" row goes.
        QString anchorKey;
        int anchorTop = 0;
        if (!m_transcript->followsEnd()) {
            // Walks down the visible rows, probing the middle of the viewport's width. Each step
            // goes to the first pixel under the current row: one with top -40 and height 100 has
            // bottom 59, so the next probe is at 60. An invalid index means there are no rows
            // further down.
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
                    // Negative when the row is partly scrolled off the top; the offset is kept as
                    // it is, so the row comes back equally cut.
                    anchorTop = rect.top();
                    break;
                }
                y = rect.bottom() + 1;
            }
        }
        // The layout is run only once: here when there is no anchor, or below, where the anchor
        // needs it in any case.
        const bool changedInPlace = m_threadModel->setEntries(rows);
        if (changedInPlace && anchorKey.isEmpty())
            m_transcript->doItemsLayout();
        if (!anchorKey.isEmpty()) {
            // Laid out now because the view may put its layout off, and visualRect() would then
            // still give the old positions.
            m_transcript->doItemsLayout();
            // The row is found again by key, since its number changes when older messages come in
            // above. If the key is gone, the loop ends without scrolling.
            for (int row = 0; row < m_threadModel->rowCount(); ++row) {
                if (m_threadModel->entry(row).key != anchorKey)
                    continue;
                // For example, an anchor at -40 that 300 pixels of older messages push to 260 has
                // moved by 300. Adding 300 to the scroll bar puts it back at -40, provided the bar
                // counts in pixels.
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
            // Scrolls once the event loop runs again, after the rows and the anchor have been
            // dealt with, so this wins over the kept position. Only growth of the optimistic rows
            // counts: going from 1 to 2 scrolls, from 2 to 1 does not. The guarded pointer covers
            // a list deleted before the timer fires.
            QPointer<TranscriptList> list(m_transcript);
            QTimer::singleShot(0, this, [list] {
                if (list)
                    list->scrollToEnd();
            });
        }
    }
    // Noted after a reset as well, so that the first update of a newly opened thread is compared
    // with that thread and not with the one before.
    m_lastContact = contact;
    m_lastOptimistic = input.optimistic.size();
    m_lastScheduledIDs = scheduledIDs;
    // Whether progress is wanted depends on there being nothing to show, which this refresh may
    // have changed.
    refreshProgress();
}

bool MessageThreadView::wantsProgress() const
{
    // One message, one outgoing row or one scheduled row is enough to do without progress: the bar
    // would lie over it.
    return m_model.sms().threadLoading() && !m_model.sms().composingMessage() &&
           m_model.sms().thread().isEmpty() && m_model.sms().optimistic().isEmpty() &&
           m_model.smsController().scheduledInThread().isEmpty();
}

// Safe to call repeatedly: a running delay is left alone, since starting it again would push the
// bar back with every change of state. When progress is no longer wanted the delay is stopped too,
// so a quick load never shows the bar.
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
    // Deleting a chip also takes it out of the layout, which leaves just the stretch. count() is
    // then 1, so the first chip goes in at 0 and the next at 1, in the order of the templates.
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const SMSTemplate &item : templates) {
        auto *chip = new ChipButton(item.label, m_chipsScroll->widget());
        chip->setToolTip(TextLayout::toolTip(item.body));
        // The template is captured by value, as the state's list may be replaced while the chip
        // lives.
        connect(chip, &QPushButton::clicked, this, [this, item] { chooseTemplate(item); });
        m_chipsLayout->insertWidget(m_chipsLayout->count() - 1, chip);
        chip->show();
        m_chips << chip;
    }
    int height = 0;
    for (QPushButton *chip : std::as_const(m_chips))
        height = std::max(height, chip->sizeHint().height());
    // The 8 makes up for the content's margins of 4 above and below. A chip 34 high gives 42; one
    // 24 high would give 32, so the minimum of 36 applies.
    m_chipsScroll->setFixedHeight(std::max(36, height + 8));
    m_chipsBar->setVisible(!templates.isEmpty());
}

void MessageThreadView::refreshComposer()
{
    m_field->setText(m_model.sms().draft());
    const std::optional<SMSAttachment> &attachment = m_model.sms().attachment();
    // The line also shows while a file is being prepared, before there is an attachment. The
    // preparing text goes before the name of any attachment already there, and both removing and
    // attaching are off until it is done.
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

// The colour is worked out from the view's current palette, so it has to be set again when that
// changes, as changeEvent does.
void MessageThreadView::applyAttachmentTone()
{
    QPalette secondary = m_attachmentLine->palette();
    secondary.setColor(QPalette::ButtonText, Theme::secondaryLabel(palette()));
    m_removeAttachment->setPalette(secondary);
}

void MessageThreadView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // No loop comes of this: the new palette is set on the button, so the event it causes goes
    // there and not to this view.
    if (event->type() == QEvent::PaletteChange)
        applyAttachmentTone();
}

// Clicks that acknowledge the unread messages.

void MessageThreadView::watchClicks(QWidget *widget)
{
    // A filter sees only the events of the object it is installed on, and a press on a button or
    // in the field goes to that child first, so each descendant is watched too.
    widget->installEventFilter(this);
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

// Only a press on the catcher is swallowed. The others are observed and go on to their widget, so
// a click that acknowledges messages still does its own work.
bool MessageThreadView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_transcript->viewport() && event->type() == QEvent::Resize) {
        // The overlay is in no layout, so its size has to be set by hand.
        m_progress->setGeometry(m_transcript->viewport()->rect());
        auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->oldSize().height() != resize->size().height() &&
            m_threadModel->rowCount() > 0) {
            // The top space follows the height of the viewport.
            QPointer<TranscriptList> list(m_transcript);
            // Put off so that the rows are not laid out from inside the viewport's own resize. A
            // change of width alone does not come here.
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
        // Put off until the popover has finished hiding, then checked again, as it may have gone
        // or been shown anew by then.
        QTimer::singleShot(0, this, [this] {
            if (m_popover && !m_popover->isVisible())
                closeSchedule();
        });
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Presses in the transcript or anywhere in the composer count as having seen the messages;
        // those on the other widgets watched here do not.
        if (w && (w == m_transcript->viewport() || w == m_composer || m_composer->isAncestorOf(w)))
            m_model.smsController().acknowledgeSMS();
    }
    return QWidget::eventFilter(watched, event);
}
