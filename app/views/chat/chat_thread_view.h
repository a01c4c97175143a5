#pragma once

#include "api/multipart_body.h"
#include "kit/zone_delegate.h"
#include "records/chat.h"
#include <QCoroTask>

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QDialog>
#include <QPointer>
#include <QWidget>

class AppModel;
class AttachChoice;
class Banner;
class ChatFilePicker;
class ComposerField;

class QHBoxLayout;
class QLabel;
class QPushButton;
class TranscriptList;

// The rows of the open thread's transcript: the load-earlier button while older messages remain,
// then for each message its day label (when it starts a day), the unread divider (at the anchor)
// and the message itself. Rows are identified by message, so a page of older messages is put in
// above the rows on screen and a reload that keeps the messages changes no row.
class ChatTranscriptModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Kind { LoadEarlier, DayLabel, Divider, System, Message };
    struct Item {
        Kind kind = Kind::Message;
        QString key;
        QString text; // the day label, the divider's label or the system line
        ChatMessage message;
        bool mine = false;
        bool showSender = false;
        bool operator==(const Item &) const = default;
    };
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, TextRole };

    explicit ChatTranscriptModel(AppModel &model, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const Item &item(int row) const { return m_items.at(row); }

    // The rows for the state object's current thread (public for tests).
    QList<Item> build() const;

Q_SIGNALS:
    // The last message changed (sent, received, another thread): the view goes to the end.
    void lastMessageChanged();
    // Around a change of rows within the same thread (not a reset).
    void aboutToUpdate();
    void updated();

private:
    void refresh();
    AppModel &m_model;
    QList<Item> m_items;
    std::optional<std::int64_t> m_threadID;
    std::optional<std::int64_t> m_lastMessageID;
};

// Paints the transcript rows: the bordered load-earlier button (zone 1), day labels, the unread
// divider, system lines, and messages (sender name in groups, bubble, file lines).
class ChatTranscriptDelegate final : public ZoneDelegate
{
    Q_OBJECT
public:
    enum { LoadEarlierZone = 1 };
    ChatTranscriptDelegate(ChatTranscriptModel *model, TranscriptList *list);
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The bubble's rect of a message row at `row` (for tests).
    static QRect bubbleRect(const QRect &row, const ChatTranscriptModel::Item &item);

private:
    ChatTranscriptModel *m_model; // Not owned.
    TranscriptList *m_list;       // Not owned.
};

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
    // `picker`: Not owned; the desktop's file dialog when null.
    ChatThreadView(AppModel &model, ChatFilePicker *picker, QWidget *parent = nullptr);

    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    const QList<MultipartFile> &files() const { return m_files; }
    const std::optional<QString> &error() const { return m_error; }
    bool canSend() const;
    bool sending() const { return m_sending; }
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
    void refreshHeader();
    void refreshStrip();
    void refreshComposer();
    void refreshError();
    void placeOverlay();
    void rememberPosition();
    void restorePosition();
    void addPhotos(const QStringList &paths);
    void addDocuments(const QStringList &paths);

    AppModel &m_appModel;
    ChatFilePicker *m_picker;
    QString m_draft;
    QList<MultipartFile> m_files;
    std::optional<QString> m_error;
    bool m_sending = false;

    QWidget *m_header;
    QWidget *m_avatar;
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
