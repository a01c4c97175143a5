#pragma once

#include "kit/attachments.h"
#include "records/sms_canned.h"
#include "state/call_types.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class AttachChoice;
class Banner;
class ComposerField;
class FilePicker;
class HeaderAvatar;
class SchedulePopover;
class QDateTimeEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class ThreadDelegate;
class ThreadModel;
class TranscriptList;

// The right side of the SMS section: one conversation (or the form of a new message to a typed
// recipient) with its header, the error line, the transcript, the template chips and the
// composer. Everything it shows and changes lives in the state object; the view keeps the flags
// of its card and popover, the proposed send time and the popover's error line.
class MessageThreadView : public QWidget
{
    Q_OBJECT
public:
    // `model` and `picker`: Not owned; outlive the view.
    MessageThreadView(AppModel &model, FilePicker &picker, QWidget *parent = nullptr);
    ~MessageThreadView() override;

    QString threadTitle() const;
    bool canSend() const;
    bool canSchedule() const;

    // Attaches an image's bytes as the next message's JPEG, or refuses it with the error line.
    void pickPreparedImage(const QByteArray &data);
    // Attaches the file at `path` (from the file choice): an image is converted like a photo;
    // another file is checked (a regular file within the size limit) before it is read.
    void attachFile(const QString &path);
    void pickImage();
    void pickFile();
    // Whether a picked file is being read and converted (the composer says so meanwhile).
    bool preparing() const { return m_preparing > 0; }

    // The pieces, for tests.
    TranscriptList *transcript() const { return m_transcript; }
    ThreadModel *transcriptModel() const { return m_threadModel; }
    ComposerField *composerField() const { return m_field; }
    QLineEdit *recipientField() const { return m_recipient; }
    QWidget *chipsBar() const { return m_chipsBar; }
    QList<QPushButton *> chips() const { return m_chips; }
    QToolButton *templatesButton() const { return m_templatesButton; }
    QToolButton *attachButton() const { return m_attachButton; }
    QToolButton *scheduleButton() const { return m_scheduleButton; }
    QToolButton *sendButton() const { return m_sendButton; }
    QPushButton *removeAttachmentButton() const { return m_removeAttachment; }
    QLabel *attachmentLabel() const { return m_attachmentName; }
    // The progress shown over the empty transcript while its load takes a while.
    QWidget *progress() const { return m_progress; }
    static constexpr int progressDelayMs = 400;
    QWidget *header() const { return m_header; }
    QLabel *titleLabel() const { return m_title; }
    Banner *banner() const { return m_banner; }
    AttachChoice *attachCard() const { return m_attachCard; }
    QWidget *attachCatcher() const { return m_catcher; }
    QFrame *schedulePopover() const;
    QDateTimeEdit *scheduleEdit() const;
    QLabel *scheduleErrorLabel() const;
    QPushButton *scheduleConfirmButton() const;
    QDateTime scheduleDate() const { return m_scheduleDate; }
    bool showAttach() const { return m_showAttach; }
    bool showSchedule() const { return m_showSchedule; }
    // The open template manager, if any.
    QWidget *templateManager() const { return m_templateManager; }

    // Opens the template manager as a sheet.
    void openTemplates();
    // Raises the cancel alert for a scheduled message of the transcript (by its id).
    void askCancelScheduled(const QString &jobID);
    void setShowAttach(bool show);
    void openSchedule();
    void confirmSchedule();
    void chooseTemplate(const SMSTemplate &item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retext();
    bool wantsProgress() const;
    void refreshProgress();
    void refreshHeader();
    void refreshBanner();
    void refreshTranscript(bool reset);
    void refreshChips();
    void refreshComposer();
    void applyAttachmentTone();
    void placeAttachCard();
    void closeSchedule();
    void watchClicks(QWidget *widget);
    QString text(const char *key) const;
    // Attaches a checked file, or refuses it with the error line (an image's text or a file's);
    // a file that cannot be read changes nothing.
    void takeAttachment(const Attachments::Result &checked, bool image);
    // Runs the check off the window's thread, then takes its result.
    QCoro::Task<> prepareAttachment(std::function<Attachments::Result()> check, bool image);

    AppModel &m_model;
    FilePicker &m_picker;
    int m_preparing = 0;

    QWidget *m_header;
    QStackedWidget *m_headerStack;
    QLabel *m_toLabel;
    QLineEdit *m_recipient;
    HeaderAvatar *m_avatar;
    QLabel *m_title;
    Banner *m_banner;
    TranscriptList *m_transcript;
    ThreadModel *m_threadModel;
    ThreadDelegate *m_delegate;
    QWidget *m_chipsBar;
    QScrollArea *m_chipsScroll;
    QHBoxLayout *m_chipsLayout;
    QToolButton *m_templatesButton;
    QList<QPushButton *> m_chips;
    QWidget *m_composer;
    QToolButton *m_attachButton;
    QWidget *m_attachmentLine;
    QLabel *m_attachmentName;
    QPushButton *m_removeAttachment;
    ComposerField *m_field;
    QToolButton *m_scheduleButton;
    QToolButton *m_sendButton;
    QWidget *m_catcher;
    AttachChoice *m_attachCard = nullptr;
    SchedulePopover *m_popover = nullptr;
    QPointer<QWidget> m_templateManager;
    QWidget *m_progress;
    QTimer m_progressDelay;

    bool m_showAttach = false;
    bool m_showSchedule = false;
    QDateTime m_scheduleDate;
    std::optional<QString> m_scheduleError;
    std::optional<SMSTemplate> m_replace;
    std::optional<SMSScheduledJob> m_cancelScheduled;
    QString m_lastContact;
    qsizetype m_lastOptimistic = 0;
    QStringList m_lastScheduledIDs;
};
