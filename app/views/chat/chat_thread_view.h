#pragma once

#include "api/multipart_body.h"
#include "chat/chat_transcript.h"
#include "records/chat.h"
#include <QCoroTask>

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QWidget>

class AppModel;
class AttachChoice;
class Banner;
class FilePicker;
class HeaderAvatar;
class ComposerField;

class QHBoxLayout;
class QLabel;
class QPushButton;
class TranscriptList;

// A round 32 button of the composer row: the attach button (outlined circle, "plus") or the send
// button (a filled circle, "arrow.up", brand orange while enabled, grey otherwise).
class ComposerRoundButton final : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { Attach, Send };
    explicit ComposerRoundButton(Look look, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }
    // The fill of the send button now.
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

// The open chat thread: a header with the avatar and title (a group's title opens the members
// sheet), the error line, the transcript kept at its end, the pending files and the composer.
// The view lives as long as the chat section and follows the open thread; the draft and pending
// files stay when another thread is opened. A send in flight disables the send button and Return,
// and its success clears only what it sent.
class ChatThreadView final : public QWidget
{
    Q_OBJECT
public:
    // `picker`: Not owned; outlives the view.
    ChatThreadView(AppModel &model, FilePicker &picker, QWidget *parent = nullptr);

    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    const QList<MultipartFile> &files() const { return m_files; }
    const std::optional<QString> &error() const { return m_error; }
    bool canSend() const;
    bool sending() const { return m_sending; }
    // Whether picked files are being read and converted (the composer says so meanwhile).
    bool preparing() const { return m_preparing > 0; }
    bool attachShown() const;

    QLabel *headerTitle() const { return m_title; }
    QPushButton *headerButton() const { return m_titleButton; }
    QWidget *header() const { return m_header; }
    Banner *banner() const { return m_banner; }
    TranscriptList *transcript() const { return m_transcript; }
    ChatTranscriptModel *transcriptModel() const { return m_model; }
    QWidget *attachmentStrip() const { return m_strip; }
    QWidget *composerRow() const { return m_composerRow; }
    ComposerField *composer() const { return m_composer; }
    ComposerRoundButton *attachButton() const { return m_attach; }
    ComposerRoundButton *sendButton() const { return m_send; }
    AttachChoice *attachChoice() const { return m_choice; }
    QWidget *attachOverlay() const { return m_overlay; }
    // The members sheet shown now, if any (Not owned).
    QDialog *memberSheet() const { return m_memberSheet; }

    void send();
    // Sends again a message of the transcript that the service refused or did not confirm
    // (named by the outbox); its refusal shows in the error line.
    void retry(const QString &saveID);
    void setAttachShown(bool shown);
    void choosePhotos();
    void chooseFiles();
    void removeFile(int position);
    void showMembers();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> runSend(QString text, QList<MultipartFile> files);
    QCoro::Task<> runRetry(QString saveID);
    void refreshHeader();
    void refreshStrip();
    void refreshComposer();
    void refreshError();
    void placeOverlay();
    void rememberPosition();
    void restorePosition();
    // Reads and converts the picked files off the window's thread, then adds them.
    QCoro::Task<> addFiles(QStringList paths, bool photos);

    AppModel &m_appModel;
    FilePicker &m_picker;
    QString m_draft;
    QList<MultipartFile> m_files;
    std::optional<QString> m_error;
    bool m_sending = false;
    int m_preparing = 0;

    QWidget *m_header;
    HeaderAvatar *m_avatar;
    QLabel *m_title;
    QPushButton *m_titleButton;
    Banner *m_banner;
    TranscriptList *m_transcript;
    ChatTranscriptModel *m_model;
    QWidget *m_strip;
    QHBoxLayout *m_stripLayout;
    QWidget *m_composerRow;
    ComposerRoundButton *m_attach;
    ComposerField *m_composer;
    ComposerRoundButton *m_send;
    QWidget *m_overlay;
    AttachChoice *m_choice;
    QPointer<QDialog> m_memberSheet;
    // The message row on top of the transcript and its position, across a change of rows.
    QString m_anchorKey;
    int m_anchorTop = 0;
};
