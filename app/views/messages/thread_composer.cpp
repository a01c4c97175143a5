// The conversation view's composer at work: templates, the cancel of a scheduled message,
// attaching files, the attach card and the schedule popover.
#include "message_thread_view.h"

#include "kit/attachments.h"
#include "kit/components.h"
#include "kit/confirm_dialog.h"
#include "messages/schedule_popover.h"
#include "messages/template_manager.h"
#include "platform/file_picker.h"
#include "state/app_model.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

// Cancels a scheduled message; a refusal shows in the conversation's error line.
QCoro::Task<> cancelAndReport(QPointer<AppModel> model, SMSScheduledJob job)
{
    // Checked again after the wait, since the model may go away in between. No view is involved,
    // so a refusal is still reported when the conversation has been closed.
    if (!model)
        co_return;
    const std::optional<QString> error =
        co_await model->smsController().cancelScheduled(std::move(job));
    if (model && error)
        model->showListBanner(*error);
}

} // namespace

void MessageThreadView::chooseTemplate(const SMSTemplate &item)
{
    // An empty draft has nothing to lose, so the template goes in without a question. Otherwise
    // the choice waits in m_replace until a button is pressed.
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
                              // Cleared before the insertion, so code that reacts to the new draft
                              // no longer finds a replacement pending.
                              self->m_replace.reset();
                              self->m_model.smsController().insertTemplate(item, true);
                          }},
                         {text("common.cancel"), ConfirmDialog::Role::Cancel, [self] {
                              if (self)
                                  self->m_replace.reset();
                          }}});
}

// Looks the job up by its id among those of the open conversation and asks before cancelling. An
// id that is not listed there opens no dialog.
void MessageThreadView::askCancelScheduled(const QString &jobID)
{
    std::optional<SMSScheduledJob> job;
    for (const SMSScheduledJob &j : m_model.smsController().scheduledInThread()) {
        // Copies the job, because the list being walked need not outlive the loop.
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
                              // The lambda works on its own copy, chosen, so clearing the member
                              // first does not lose the job.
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
    // A sheet that is already there is kept, and a second request does nothing.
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
        // The picker answers later, when the view may be gone; an empty path means there is
        // nothing to attach. The reading lambda captures only the path, as it runs apart from this
        // view.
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

// Reads the file as it is, even when its name looks like an image. The name only decides which
// text a file that is too large gets.
void MessageThreadView::attachFile(const QString &path)
{
    prepareAttachment([path] { return Attachments::smsFile(path); },
                      Attachments::isImageName(path));
}

void MessageThreadView::pickPreparedImage(const QByteArray &data)
{
    prepareAttachment([data] { return Attachments::smsImageBytes(data); }, true);
}

// Runs the check in the background and attaches its result if the user is still in the same place.
// The contact and the composing flag are noted before the wait to be compared after it.
QCoro::Task<> MessageThreadView::prepareAttachment(std::function<Attachments::Result()> check,
                                                   bool image)
{
    QPointer<MessageThreadView> self(this);
    const std::optional<QString> contact = m_model.sms().threadContact();
    const bool composing = m_model.sms().composingMessage();
    // A counter and not a flag, since reads can overlap: with two under way, the first to finish
    // leaves 1 and the composer still counts as preparing.
    ++m_preparing;
    refreshComposer();
    QFuture<Attachments::Result> read = Attachments::inBackground(std::move(check));
    const Attachments::Result checked = co_await read;
    if (!self)
        co_return;
    // Comes before the comparison below, so a result that is thrown away also lowers the counter;
    // otherwise it would never return to zero.
    --m_preparing;
    refreshComposer();
    // A file picked for a conversation the user has left is not attached to another one.
    if (m_model.sms().threadContact() != contact || m_model.sms().composingMessage() != composing)
        co_return;
    takeAttachment(checked, image);
}

// Turns the check's result into an attachment or a message. Refusals other than Unreadable and
// Empty fall through to the text about size, so a new kind of refusal needs its own branch here.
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
        // The order matters: the catcher goes above the rest of the view, then the card above the
        // catcher, or the catcher would cover the card and take its clicks.
        m_catcher->raise();
        m_attachCard->raise();
    }
}

void MessageThreadView::placeAttachCard()
{
    m_catcher->setGeometry(rect());
    const QSize size = m_attachCard->sizeHint();
    const QRect button(m_attachButton->mapTo(this, QPoint(0, 0)), m_attachButton->size());
    // The card is smaller than its widget, which has a margin for the shadow. Until the widget
    // reports a valid card rectangle, the fixed margin and size stand in for it.
    const QRect card = m_attachCard->cardRect().isValid()
                           ? m_attachCard->cardRect()
                           : QRect(QPoint(AttachChoice::shadowMargin, AttachChoice::shadowMargin),
                                   AttachChoice::cardSize());
    // The card's bottom centre at the button's bottom centre, 44 higher; kept inside the view.
    const int cardBottom = button.bottom() + 1 - 44;
    // Positions the widget so that the visible card, not its shadow, is centred. With a card 200
    // wide at offset 20 and a button centred at 30, x is 30 - 100 - 20 = -90, raised to -20 so the
    // card starts at the view's edge.
    int x = button.center().x() - card.width() / 2 - card.left();
    // In a view narrower than the card the upper bound would fall below the lower one, which
    // std::clamp does not allow; the max makes them equal and the card sticks to the left edge.
    x = std::clamp(x, -card.left(), std::max(-card.left(), width() - card.right() - 1));
    const int y = cardBottom - card.bottom() - 1;
    m_attachCard->setGeometry(QRect(QPoint(x, y), size));
}

void MessageThreadView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A hidden card needs no update, because setShowAttach() places it each time it is shown.
    if (m_showAttach)
        placeAttachCard();
}

// The schedule popover.

QFrame *MessageThreadView::schedulePopover() const
{
    return m_popover;
}

// Null while no popover is open, as for the two accessors below. The pointer belongs to the
// popover and must not be kept past its closing.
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
    // A time still ahead is kept from the last opening; one that has passed, or is exactly now,
    // becomes an hour from now: at 14:20 it offers 15:20. An invalid date sorts before valid ones
    // and is replaced too.
    if (m_scheduleDate <= now)
        m_scheduleDate = now.addSecs(3600);
    m_scheduleError.reset();
    m_showSchedule = true;
    // Removes a popover left from an earlier opening; deleting null does nothing.
    delete m_popover;
    m_popover = new SchedulePopover(m_model.localizer(), now, m_scheduleDate, this);
    m_popover->installEventFilter(this);
    // Each change is stored in the view, so confirmSchedule() reads the latest date and it
    // outlives the popover.
    connect(m_popover, &SchedulePopover::dateChanged, this,
            [this](const QDateTime &date) { m_scheduleDate = date; });
    connect(m_popover, &SchedulePopover::confirmed, this, &MessageThreadView::confirmSchedule);
    m_popover->showAbove(m_scheduleButton);
}

void MessageThreadView::confirmSchedule()
{
    // Passing this as context drops the callback if the view is destroyed during the wait.
    QCoro::connect(m_model.smsController().scheduleDraft(m_scheduleDate), this,
                   [this](const std::optional<QString> &error) {
                       m_scheduleError = error;
                       // The user may have closed the popover meanwhile; the error is then only
                       // remembered. With it open, success closes it and a failure leaves it up
                       // with the reason, ready for another try.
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
        // The member is cleared before hide(), so event handlers triggered by hiding see no
        // popover and a nested call stops at the check above. deleteLater() lets a handler of the
        // popover that is still running finish first.
        SchedulePopover *popover = m_popover;
        m_popover = nullptr;
        popover->hide();
        popover->deleteLater();
    }
}
