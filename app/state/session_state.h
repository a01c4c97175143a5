/*
 * Publishes the session and navigation state as Qt properties: a property pairs a field with a
 * getter and a change signal, and its setter hands field, value and signal to publish together.
 * The fields fall into two groups. Those inherited from SessionAccount go when the account ends,
 * while those declared in the class itself outlast it. Anyone may read, but apart from the section
 * the setters are private to the friends. AppModel lists this object among the parts of each
 * AccountSession it builds.
 */
#pragma once

#include "records/account.h"
#include "state/call_types.h"
#include "state/list_status.h"
#include "state/published.h"

#include <QObject>
#include <QString>

#include <optional>

// What of the session slice belongs to the signed-in account: its profile and features, its
// registration, the section it was on and the error line of its screens.
struct SessionAccount {
    // The initial values here are the state with nobody signed in, so a field added to this struct
    // needs a default that is right between two accounts.
    bool m_signedIn{false};
    std::optional<AccountProfile> m_profile{std::nullopt};
    Registration m_registration{Registration::Offline};
    // The next account starts on the keypad, not on the section the last one left open.
    SidebarItem m_section{SidebarItem::Keypad};
    // The three features are off until published otherwise. AppModel::reloadSection reads these
    // flags before it loads conversations, chats or voicemails, and skips the load of a feature
    // that is off.
    bool m_smsOn{false};
    bool m_chatOn{false};
    bool m_voicemailOn{false};
    std::optional<QString> m_smsDID{std::nullopt};
    // Kept apart from m_banner, which is not in this struct: this line goes with the account, the
    // other stays.
    std::optional<QString> m_listBanner{std::nullopt};
};

// The session and the navigation: sign-in, account, registration, the features the account has, the
// section shown and the banners. Published state only: read by the screens, written by AppModel.
// Main thread only.
class SessionState final : public QObject, public AccountPart, private SessionAccount
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(std::optional<AccountProfile> profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(Registration registration READ registration NOTIFY registrationChanged)
    Q_PROPERTY(SidebarItem section READ section NOTIFY sectionChanged)
    Q_PROPERTY(bool smsOn READ smsOn NOTIFY smsOnChanged)
    Q_PROPERTY(bool chatOn READ chatOn NOTIFY chatOnChanged)
    Q_PROPERTY(bool voicemailOn READ voicemailOn NOTIFY voicemailOnChanged)
    Q_PROPERTY(std::optional<QString> smsDID READ smsDID NOTIFY smsDIDChanged)
    Q_PROPERTY(std::optional<QString> banner READ banner NOTIFY bannerChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(WelcomeRoute route READ route NOTIFY routeChanged)
    Q_PROPERTY(QString prefilledCode READ prefilledCode NOTIFY prefilledCodeChanged)
    Q_PROPERTY(std::optional<QString> listBanner READ listBanner NOTIFY listBannerChanged)
    Q_PROPERTY(bool onWifi READ onWifi NOTIFY onWifiChanged)

public:
    bool signedIn() const { return m_signedIn; }
    const std::optional<AccountProfile> &profile() const { return m_profile; }
    Registration registration() const { return m_registration; }
    const SidebarItem &section() const { return m_section; }
    bool smsOn() const { return m_smsOn; }
    bool chatOn() const { return m_chatOn; }
    bool voicemailOn() const { return m_voicemailOn; }
    const std::optional<QString> &smsDID() const { return m_smsDID; }
    const std::optional<QString> &banner() const { return m_banner; }
    bool busy() const { return m_busy; }
    const WelcomeRoute &route() const { return m_route; }
    const QString &prefilledCode() const { return m_prefilledCode; }
    // The error line of an operation on the screen shown (a send, a deletion, a file refused);
    // each list's own load reports in its status instead.
    const std::optional<QString> &listBanner() const { return m_listBanner; }
    bool onWifi() const { return m_onWifi; }

    // Names only the SessionAccount part, so the banner, busy, route, prefilled code and Wi-Fi
    // fields are untouched. AppModel::authenticate relies on it: busy is set before the old
    // session ends and must hold until the new one is restored.
    void endAccount() override { resetPart<SessionAccount>(*this, *this); }

    // Two-way bindings of the screens.
    void setSection(const SidebarItem &value)
    {
        // Going through publish keeps the stored value and its signal together; a bare assignment
        // to m_section would leave bound screens on the old section.
        publish(this, m_section, value, &SessionState::sectionChanged);
    }

Q_SIGNALS:
    void signedInChanged();
    void profileChanged();
    void registrationChanged();
    void sectionChanged();
    void smsOnChanged();
    void chatOnChanged();
    void voicemailOnChanged();
    void smsDIDChanged();
    void bannerChanged();
    void busyChanged();
    void routeChanged();
    void prefilledCodeChanged();
    void listBannerChanged();
    void onWifiChanged();

private:
    // AppModel needs friendship for the private setters and also reads fields such as m_smsOn
    // directly.
    friend class AppModel;
    friend class StateSeed;

    // Private, so only the friends can create a session slice.
    SessionState() = default;

    void setSignedIn(bool value)
    {
        publish(this, m_signedIn, value, &SessionState::signedInChanged);
    }
    void setProfile(const std::optional<AccountProfile> &value)
    {
        publish(this, m_profile, value, &SessionState::profileChanged);
    }
    void setRegistration(Registration value)
    {
        publish(this, m_registration, value, &SessionState::registrationChanged);
    }
    void setSmsOn(bool value) { publish(this, m_smsOn, value, &SessionState::smsOnChanged); }
    void setChatOn(bool value) { publish(this, m_chatOn, value, &SessionState::chatOnChanged); }
    void setVoicemailOn(bool value)
    {
        publish(this, m_voicemailOn, value, &SessionState::voicemailOnChanged);
    }
    void setSmsDID(const std::optional<QString> &value)
    {
        publish(this, m_smsDID, value, &SessionState::smsDIDChanged);
    }
    // An empty optional takes the banner down, as authenticate does at the start of an attempt.
    void setBanner(const std::optional<QString> &value)
    {
        publish(this, m_banner, value, &SessionState::bannerChanged);
    }
    void setBusy(bool value) { publish(this, m_busy, value, &SessionState::busyChanged); }
    void setRoute(const WelcomeRoute &value)
    {
        publish(this, m_route, value, &SessionState::routeChanged);
    }
    void setPrefilledCode(const QString &value)
    {
        publish(this, m_prefilledCode, value, &SessionState::prefilledCodeChanged);
    }
    void setListBanner(const std::optional<QString> &value)
    {
        publish(this, m_listBanner, value, &SessionState::listBannerChanged);
    }
    void setOnWifi(bool value) { publish(this, m_onWifi, value, &SessionState::onWifiChanged); }

    // The fields from here on belong to the program and its welcome screens, not to an account, so
    // endAccount leaves them as they are.
    std::optional<QString> m_banner{std::nullopt};
    bool m_busy{false};
    // A valid pairing link moves this to Code with the code prefilled; an invalid one brings it
    // back to Welcome.
    WelcomeRoute m_route{WelcomeRoute::Welcome};
    QString m_prefilledCode;
    // Taken as true until a different state is published.
    bool m_onWifi{true};
};
