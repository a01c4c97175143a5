#pragma once

#include "directory/directory_parts.h"
#include "kit/zone_delegate.h"
#include "records/history.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppModel;
class Banner;
class QAbstractButton;
class QButtonGroup;
class QDialog;
class ReloadButton;

struct CallEntry {
    CallHistoryItem call;
    QString when; // the relative date, empty when the service's date cannot be read

    QString key() const { return call.id.raw; }
    bool operator==(const CallEntry &) const = default;
};

struct VoicemailEntry {
    Voicemail voicemail;
    bool playing = false;

    QString key() const { return voicemail.id.raw; }
    bool operator==(const VoicemailEntry &) const = default;
};

// The call history, one row per call, its relative dates taken at each refresh.
class CallListModel : public RowListModel<CallEntry>
{
    Q_OBJECT
public:
    explicit CallListModel(AppModel &model, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
    void refresh();

    static QString title(const CallHistoryItem &call);
    // "recents.missed", "recents.outgoing" or "recents.incoming".
    static QString statusKey(const CallHistoryItem &call);

private:
    AppModel &m_model;
};

class VoicemailListModel : public RowListModel<VoicemailEntry>
{
    Q_OBJECT
public:
    explicit VoicemailListModel(AppModel &model, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
    void refresh();

private:
    AppModel &m_model;
};

// A call row: direction symbol, title, status, date and duration. A click anywhere calls back.
class CallDelegate : public ZoneDelegate
{
    Q_OBJECT
public:
    CallDelegate(AppModel &model, CallListModel *rows, QObject *parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    AppModel &m_model;
    CallListModel *m_rows; // Not owned.
};

// A voicemail row: the caller, a "new" mark, the duration, the play button and the trash.
class VoicemailDelegate : public ZoneDelegate
{
    Q_OBJECT
public:
    enum ZoneId { Play = 1, Trash = 2 };
    VoicemailDelegate(AppModel &model, VoicemailListModel *rows, QObject *parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QString playText(const VoicemailEntry &entry) const;

private:
    AppModel &m_model;
    VoicemailListModel *m_rows; // Not owned.
};

// The recents section: the call history, paged as its last row comes into view, and, when the
// account has voicemail, the voicemails with playback and deletion behind a two-segment picker.
// Every visit starts on the calls.
class RecentsView : public QWidget
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the screen.
    explicit RecentsView(AppModel &model, QWidget *parent = nullptr);
    ~RecentsView() override;

    bool showsVoicemail() const { return m_voicemail; }
    void setShowsVoicemail(bool voicemail);

    QWidget *picker() const { return m_picker; }
    QAbstractButton *callsSegment() const { return m_callsSegment; }
    QAbstractButton *voicemailSegment() const { return m_voicemailSegment; }
    ReloadButton *reload() const { return m_reload; }
    ListPages *callPages() const { return m_callPages; }
    ListPages *voicemailPages() const { return m_voicemailPages; }
    QListView *callList() const { return m_callList; }
    QListView *voicemailList() const { return m_voicemailList; }
    CallListModel *calls() const { return m_calls; }
    VoicemailListModel *voicemails() const { return m_voicemails; }
    // The voicemail whose deletion waits for the answer of the open confirmation.
    const std::optional<Voicemail> &pendingDelete() const { return m_pendingDelete; }
    QDialog *deleteConfirmation() const { return m_confirm; }

private:
    void retext();
    void refresh();
    void askDelete(const Voicemail &voicemail);
    // The delete alert's message: the caller and the time of the voicemail.
    QString deleteMessage(const Voicemail &voicemail) const;
    // Starts the next page once each time the last call row comes into view.
    void checkLastRow();
    void scheduleLastRowCheck();

    AppModel &m_model;
    bool m_voicemail = false;
    std::optional<Voicemail> m_pendingDelete;
    QPointer<QDialog> m_confirm;
    QString m_pagedFor; // the last call whose arrival in view asked for a page
    bool m_checkQueued = false;

    QWidget *m_picker;
    QButtonGroup *m_segments;
    QAbstractButton *m_callsSegment;
    QAbstractButton *m_voicemailSegment;
    ReloadButton *m_reload;
    Banner *m_banner;
    QStackedWidget *m_lists;
    ListPages *m_callPages;
    ListPages *m_voicemailPages;
    QListView *m_callList;
    QListView *m_voicemailList;
    CallListModel *m_calls;
    VoicemailListModel *m_voicemails;
    CallDelegate *m_callDelegate;
    VoicemailDelegate *m_voicemailDelegate;
};
