// The language, the network path and the local wipe.
#include "state/app_model.h"

#include "diagnostic_log.h"
#include "sip/sip_commands.h"
#include "state/local_data.h"
#include "util/main_thread.h"

#include <QLocale>
#include <QSettings>

void AppModel::applyLanguage()
{
    m_settingsController->applyLanguage();
    // A banner shown from a text key is shown again in the language now in use.
    if (m_bannerKey) {
        if (m_session.m_banner == m_bannerKey->second) {
            m_bannerKey->second = text(m_bannerKey->first);
            m_session.setBanner(m_bannerKey->second);
        } else {
            m_bannerKey.reset();
        }
    }
    Q_EMIT textsChanged();
}

void AppModel::wipeExpired()
{
    const char *key = "errors.session_expired";
    m_bannerKey.reset();
    wipeLocal(text(key));
    m_bannerKey = std::pair<const char *, QString>(key, m_session.m_banner.value_or(QString()));
}

void AppModel::sessionExpired()
{
    runOnMainThread([self = QPointer<AppModel>(this)] {
        if (self)
            self->wipeExpired();
    });
}

void AppModel::notePath(const QString &key, bool wifi)
{
    const bool changed = !lastPathKey.isEmpty() && lastPathKey != key;
    lastPathKey = key;
    m_session.setOnWifi(wifi);
    if (changed)
        retryRestore();
    if (!m_session.m_signedIn || !changed)
        return;
    if (call().hasLiveCall())
        m_account->sip.networkChangePending = true;
    else
        m_services.sip->handleNetworkChange();
}

void AppModel::wipeLocal(const std::optional<QString> &reason)
{
    // The engine's teardown goes on without the main thread; the next session's start runs after
    // it, and what it reports of the calls it ends reaches a state without them.
    m_services.sip->stop({});

    LocalData *data = m_services.localData;
    if (data) {
        data->removeAllSecrets();
        runOnMainThread([self = QPointer<AppModel>(this)] {
            if (self && self->m_services.localData)
                self->m_services.localData->clearTokens();
        });
        data->removeAllSnapshots();
        data->removeAllMedia();
    }
    // The account's last dialled number is kept with the user defaults.
    defaults().remove(QStringLiteral("lastDialed"));

    // Nothing of the account signed out may reach the next one signed in on this computer: its
    // session goes, and with it everything of the account in the state object (no screen shows
    // it before the new lists arrive, no request names its threads or numbers, no reply or timer
    // started for it writes anything, its notifications are withdrawn).
    endSession();

    if (data)
        data->clearBadge();
    m_session.setBanner(reason);
    applyLanguage();
}
