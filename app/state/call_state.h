#pragma once

#include "state/call_types.h"
#include "state/published.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// What of the call slice belongs to the signed-in account: all but whether the call window is the
// key window.
struct CallAccount {
    QString m_dial;
    QList<LiveCall> m_calls;
    bool m_muted{false};
    bool m_conference{false};
    QString m_dtmf;
    bool m_showInCallPad{false};
    std::optional<QString> m_consultID{std::nullopt};
};

// The live calls: the dial field, the calls and their controls, the in-call pad and the
// consultation of a transfer. Published state only: read by the screens, written by AppModel. Main
// thread only.
class CallState final : public QObject, public AccountPart, private CallAccount
{
    Q_OBJECT
    Q_PROPERTY(QString dial READ dial NOTIFY dialChanged)
    Q_PROPERTY(QList<LiveCall> calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(bool conference READ conference NOTIFY conferenceChanged)
    Q_PROPERTY(QString dtmf READ dtmf NOTIFY dtmfChanged)
    Q_PROPERTY(bool showInCallPad READ showInCallPad NOTIFY showInCallPadChanged)
    Q_PROPERTY(bool callWindowIsKey READ callWindowIsKey NOTIFY callWindowIsKeyChanged)
    Q_PROPERTY(std::optional<QString> consultID READ consultID NOTIFY consultIDChanged)
    Q_PROPERTY(std::optional<LiveCall> primaryCall READ primaryCall NOTIFY callsChanged)
    Q_PROPERTY(bool hasLiveCall READ hasLiveCall NOTIFY callsChanged)
    Q_PROPERTY(int participantCount READ participantCount NOTIFY callsChanged)
    Q_PROPERTY(QString dialDisplay READ dialDisplay NOTIFY dialChanged)

public:
    const QString &dial() const { return m_dial; }
    const QList<LiveCall> &calls() const { return m_calls; }
    bool muted() const { return m_muted; }
    bool conference() const { return m_conference; }
    const QString &dtmf() const { return m_dtmf; }
    bool showInCallPad() const { return m_showInCallPad; }
    bool callWindowIsKey() const { return m_callWindowIsKey; }
    const std::optional<QString> &consultID() const { return m_consultID; }

    // Derived, computed on each read.
    // The call shown first: the first live call not on hold, else the first live call.
    std::optional<LiveCall> primaryCall() const;
    bool hasLiveCall() const;
    // The live calls and the user.
    int participantCount() const;
    // The dial field as the user reads it.
    QString dialDisplay() const;

    void endAccount() override { resetPart<CallAccount>(*this, *this); }

    // Two-way bindings of the screens.
    void setDial(const QString &value) { publish(this, m_dial, value, &CallState::dialChanged); }

Q_SIGNALS:
    void dialChanged();
    void callsChanged();
    void mutedChanged();
    void conferenceChanged();
    void dtmfChanged();
    void showInCallPadChanged();
    void callWindowIsKeyChanged();
    void consultIDChanged();

private:
    friend class CallController;
    friend class StateSeed;

    CallState() = default;

    void setCalls(const QList<LiveCall> &value)
    {
        publish(this, m_calls, value, &CallState::callsChanged);
    }
    void setMuted(bool value) { publish(this, m_muted, value, &CallState::mutedChanged); }
    void setConference(bool value)
    {
        publish(this, m_conference, value, &CallState::conferenceChanged);
    }
    void setDtmf(const QString &value) { publish(this, m_dtmf, value, &CallState::dtmfChanged); }
    void setShowInCallPad(bool value)
    {
        publish(this, m_showInCallPad, value, &CallState::showInCallPadChanged);
    }
    void setCallWindowIsKey(bool value)
    {
        publish(this, m_callWindowIsKey, value, &CallState::callWindowIsKeyChanged);
    }
    void setConsultID(const std::optional<QString> &value)
    {
        publish(this, m_consultID, value, &CallState::consultIDChanged);
    }

    bool m_callWindowIsKey{false};
};
