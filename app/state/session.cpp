// Session restore, SIP start, the token loop, sign-out and the visible section's reload.
#include "state/app_model.h"

#include "api/api_client.h"
#include "config.h"
#include "platform/settings_writer.h"
#include "sip/sip_commands.h"
#include "state/local_data.h"
#include "state/snapshots.h"
#include "store/disk_cache.h"
#include "store/keychain_store.h"
#include "store/secret_store.h"
#include "util/main_thread.h"

#include <QSettings>
#include <QUuid>

namespace {
const QString profileKey = QStringLiteral("profile");
const QString payloadKey = QStringLiteral("devicePayload");
const QString payloadAtKey = QStringLiteral("devicePayloadAt");
// The account whose number "lastDialed" is.
const QString lastDialedOwnerKey = QStringLiteral("lastDialedAccount");
constexpr double tokenCheckSeconds = 60.0;
constexpr double tokenRefreshWithin = 300.0;
constexpr double signOutGraceSeconds = 0.4;
constexpr qint64 restoreRetryMs = 60 * 1000;
constexpr int sipExpires = 3600;
constexpr int sipDefaultPort = 5061;
} // namespace

std::optional<QString> AppModel::secret(const char *key) const
{
    if (!m_services.secrets)
        return std::nullopt;
    return m_services.secrets->string(QString::fromLatin1(key));
}

void AppModel::setSecret(const std::optional<QString> &value, const char *key)
{
    if (m_services.secrets)
        m_services.secrets->set(value, QString::fromLatin1(key));
}

void AppModel::applyAccount(const AccountProfile &account)
{
    m_session.setProfile(account);
    m_session.setSignedIn(true);
    m_session.setSmsOn(account.smsEnabled);
    m_session.setChatOn(account.chatEnabled.value_or(false));
    m_session.setVoicemailOn(account.voicemailEnabled.value_or(false));
    m_session.setSmsDID(account.smsDID);
}

QCoro::Task<QString> AppModel::deviceName() const
{
    QString name;
    if (m_services.hostName)
        name = (co_await m_services.hostName()).trimmed();
    if (name.isEmpty())
        name = QString::fromLatin1("Mac");
    co_return name;
}

QString AppModel::devicePayload(const QString &name)
{
    return name + QLatin1Char('|') + QString::fromLatin1(Config::marketingVersion);
}

QString AppModel::deviceUUID()
{
    if (const std::optional<QString> stored = secret(KeychainStore::deviceID);
        stored && stored->size() >= 8)
        return *stored;
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    setSecret(fresh, KeychainStore::deviceID);
    return fresh;
}

QString AppModel::sipInstance()
{
    return QStringLiteral("<urn:uuid:") + deviceUUID().toLower() + QLatin1Char('>');
}

QCoro::Task<> AppModel::requestStartupPermissions()
{
    // Only the microphone asks here: the desktop has no camera or notification permission.
    co_await m_calls->ensureMicrophone();
}

void AppModel::restoreCachedAccount()
{
    APIClient *client = m_services.client;
    if (m_session.m_signedIn || !m_services.cache || !client || !client->hasSession())
        return;
    // Only the copy of the account the stored tokens belong to, read from its own folder.
    const std::optional<QString> stored = secret(KeychainStore::accountID);
    bool known = false;
    const qint64 account = stored ? stored->toLongLong(&known) : 0;
    if (!known || QString::number(account) != *stored)
        return;
    openAccount(account);
    if (const auto cached = m_services.cache->load<AccountProfile>(profileKey);
        cached && cached->value.id == account)
        applyAccount(cached->value);
}

void AppModel::openAccount(std::int64_t account)
{
    if (m_account->diskAccount == account)
        return;
    if (m_services.localData)
        m_services.localData->openAccount(account);
    m_account->diskAccount = account;
    const QString owner = QString::number(qint64(account));
    setSecret(owner, KeychainStore::accountID);
    m_directoryController->loadFavorites();
    // The last number dialled, kept with the user defaults, is the account's: another account's
    // is forgotten.
    if (defaults().value(lastDialedOwnerKey).toString() != owner) {
        defaults().remove(QStringLiteral("lastDialed"));
        defaults().setValue(lastDialedOwnerKey, owner);
    }
}

QCoro::Task<> AppModel::launch()
{
    APIClient *client = m_services.client;
    if (!client || !client->hasSession())
        co_return;
    restoreCachedAccount();
    if (m_services.trustRead) {
        const QPointer<AppModel> self(this);
        co_await m_services.trustRead();
        if (!self)
            co_return;
    }
    // The stored session registers at once; the service's answer later changes only what
    // differs (or stops the engine when the session has expired).
    if (m_session.m_signedIn)
        startCachedSIP();
    co_await restoreSession(false);
}

void AppModel::startCachedSIP()
{
    if (m_account->sip.ready)
        return;
    const auto cached = m_services.cache
                            ? m_services.cache->load<SipPublic>(SnapshotKeys::sipPublic)
                            : std::nullopt;
    if (!cached)
        return;
    const std::optional<QString> password = secret(KeychainStore::sipPassword);
    if (password)
        startSIP(cached->value.server, cached->value.port, cached->value.username, *password,
                 m_settingsController->currentDisplayName());
}

QCoro::Task<> AppModel::restoreSession(bool registerDevice)
{
    // The account's answer is for the session it was asked in: one signed out meanwhile is not
    // signed in again by it.
    ReplyGuard guard = replyGuard();
    APIClient *client = m_services.client;
    if (!client)
        co_return;
    restoring = true;
    APIResult<MeResponse> me = co_await client->me();
    if (!guard.owner)
        co_return;
    restoring = false;
    if (guard.lost())
        co_return;

    if (!me) {
        const APIError *error = me.apiError();
        if (error && (error->kind == APIError::Kind::unauthorized || error->status == 401)) {
            m_account->restorePending = false;
            wipeExpired();
            co_return;
        }
        // Looks signed in from the cache, with nothing running that needs the service: tried
        // again when the network path changes or the window comes up.
        m_account->restorePending = true;
        // A later try leaves a SIP start from the cache as it is (a live call keeps its account).
        if (m_session.m_signedIn)
            startCachedSIP();
        m_session.setBanner(APIErrorText::message(
            me.failure(), [this](const QString &key) { return m_services.localizer->text(key); }));
        co_return;
    }

    const MeResponse reply = *me;
    if (m_account->diskAccount && *m_account->diskAccount != reply.account.id) {
        // What the start showed was another account's copy: none of it stays in this one's
        // session.
        beginNewSession();
        guard = replyGuard();
    }
    openAccount(reply.account.id);
    const bool recovered = m_account->restorePending;
    m_account->restorePending = false;
    const QDateTime now = m_services.clock->now();
    setSecret(reply.sipPassword, KeychainStore::sipPassword);
    m_session.setProfile(reply.account);
    if (m_services.cache)
        m_services.cache->saveLater(reply.account, profileKey, now);
    applyAccount(reply.account);
    m_session.setRoute(WelcomeRoute::Welcome);
    // The error of the failed attempt no longer holds.
    if (recovered)
        m_session.setBanner(std::nullopt);
    const QString display = m_settingsController->currentDisplayName();
    m_settingsController->refreshCallerIDDraft();

    co_await registerDeviceIfNeeded(registerDevice); // a failure is tried again next time
    if (guard.lost())
        co_return;

    if (m_services.cache)
        m_services.cache->saveLater(SipPublic{reply.sipServer, reply.sipPort, reply.sipUsername},
                                    SnapshotKeys::sipPublic, m_services.clock->now());
    applySIP(
        SipLogin{reply.sipServer, reply.sipPort, reply.sipUsername, reply.sipPassword, display});

    co_await hydrate();
    if (guard.lost())
        co_return;
    scheduleRefresh();
    scheduleInbox();
}

QCoro::Task<APIResult<void>> AppModel::registerDeviceIfNeeded(bool force)
{
    const QPointer<AppModel> self(this);
    APIClient *client = m_services.client;
    if (!client)
        co_return APIResult<void>();
    const QString name = co_await deviceName();
    if (!self)
        co_return APIResult<void>();
    const QString payload = devicePayload(name);
    const QDateTime now = m_services.clock->now();
    if (!force) {
        const QVariant stored = defaults().value(payloadKey);
        const QDateTime at = defaults().value(payloadAtKey).toDateTime();
        if (stored.isValid() && stored.toString() == payload && at.isValid() &&
            at.msecsTo(now) < qint64(Config::deviceRegisterInterval * 1000))
            co_return APIResult<void>();
    }
    APIResult<void> result = co_await client->registerDevice(name);
    if (!self || !result)
        co_return result;
    // Written on the worker when there is one: the window does not wait for the file.
    if (m_services.defaultsWriter) {
        m_services.defaultsWriter->write({{payloadKey, payload}, {payloadAtKey, now}});
    } else {
        defaults().setValue(payloadKey, payload);
        defaults().setValue(payloadAtKey, now);
    }
    co_return result;
}

void AppModel::startSIP(const QString &server, qint64 port, const QString &user,
                        const QString &password, const QString &display)
{
    const QString unavailable = text("errors.sip_unavailable");
    if (server.isEmpty() || user.isEmpty()) {
        m_session.setBanner(unavailable);
        return;
    }
    const std::optional<QString> caFile =
        m_services.writeRootCertificates ? m_services.writeRootCertificates() : std::nullopt;
    if (!caFile) {
        m_session.setBanner(unavailable);
        return;
    }
    // The engine starts on its own thread; the registration below is queued behind the start.
    // A refusal reported at once leaves nothing to register.
    // The instance identifier is a secret read: once for the start and its registration.
    const QString instance = sipInstance();
    const quint64 attempt = ++m_account->sip.startAttempt;
    // An answer that comes once the session has ended says nothing about the next one's engine.
    m_services.sip->start(*caFile, instance,
                          [self = QPointer<AppModel>(this),
                           session = QPointer<AccountSession>(m_account.get()),
                           attempt](bool started) {
                              if (self && session)
                                  self->sipStartAnswered(attempt, started);
                          });
    if (attempt != m_account->sip.startAttempt)
        return;
    const int sipPort = port > 0 && port <= 65535 ? int(port) : sipDefaultPort;
    m_services.sip->registerHost(server, sipPort, user, password, display, sipExpires, instance);
    m_account->sip.started = SipLogin{server, port, user, password, display};
    m_account->sip.pending.reset();
    m_account->sip.ready = true;
    m_session.setRegistration(Registration::Connecting);
    m_audioController->refreshDevices(false);
    runOnMainThread([self = QPointer<AppModel>(this)] {
        if (self)
            self->consumePendingTel();
    });
}

void AppModel::sipStartAnswered(quint64 attempt, bool started)
{
    // An answer to a start that was stopped or replaced since says nothing about the engine.
    if (started || attempt != m_account->sip.startAttempt)
        return;
    ++m_account->sip.startAttempt;
    const bool wasReady = m_account->sip.ready;
    m_account->sip.ready = false;
    m_account->sip.started.reset();
    if (wasReady)
        m_session.setRegistration(Registration::Offline);
    m_session.setBanner(text("errors.sip_unavailable"));
}

void AppModel::applySIP(const SipLogin &login)
{
    if (!m_account->sip.ready || !m_account->sip.started) {
        startSIP(login.server, login.port, login.user, login.password, login.display);
        return;
    }
    // Registering again removes the running account first, and with it every call in progress:
    // a running engine gets only what changed.
    if (m_account->sip.started->sameAccount(login)) {
        m_account->sip.pending.reset();
        if (m_account->sip.started->display != login.display) {
            m_services.sip->updateDisplay(login.display);
            m_account->sip.started->display = login.display;
        }
        return;
    }
    if (call().hasLiveCall()) {
        m_account->sip.pending = login;
        return;
    }
    startSIP(login.server, login.port, login.user, login.password, login.display);
}

void AppModel::scheduleRefresh()
{
    if (m_account->tokenTask)
        m_account->tokenTask->cancel();
    m_account->tokenTask = m_account->task();
    tokenLoop(m_account->tokenTask);
}

QCoro::Task<> AppModel::tokenLoop(CancelToken token)
{
    const QPointer<AppModel> self(this);
    Clock *clock = m_services.clock;
    for (;;) {
        if (token->isCancelled())
            co_return;
        co_await clock->sleep(tokenCheckSeconds, token);
        if (!self || token->isCancelled() || !self->m_session.m_signedIn ||
            !self->m_services.client)
            co_return;
        co_await self->m_services.client->refreshIfNeeded(tokenRefreshWithin);
        if (!self)
            co_return;
        clock = self->m_services.clock;
    }
}

QCoro::Task<> AppModel::consumePendingTel()
{
    if (!m_account->sip.ready || !m_account->pendingTel || m_account->pendingTel->isEmpty())
        co_return;
    const QString number = *m_account->pendingTel;
    m_account->pendingTel.reset();
    m_session.setSection(SidebarItem::Keypad);
    call().setDial(number);
    co_await m_calls->placeCall(number);
}

int AppModel::unsentCount() const
{
    return m_account ? m_account->outbox.unsentCount() : 0;
}

QCoro::Task<> AppModel::signOut()
{
    // A session that ended meanwhile (expired) is not ended twice.
    const ReplyGuard guard = replyGuard();
    if (APIClient *client = m_services.client) {
        const APIResult<void> loggedOut = co_await client->logout();
        if (guard.lost())
            co_return;
        if (!loggedOut) {
            co_await client->unregisterDevice(); // its failure changes nothing
            if (guard.lost())
                co_return;
        }
    }
    m_services.sip->unregister();
    co_await m_services.clock->sleep(signOutGraceSeconds);
    if (guard.lost())
        co_return;
    wipeLocal(std::nullopt);
}

QCoro::Task<> AppModel::refreshVisible()
{
    co_await reloadSection(m_session.m_section);
}

void AppModel::retryRestore()
{
    APIClient *client = m_services.client;
    if (!m_account->restorePending || restoring || !client || !client->hasSession())
        return;
    const QDateTime now = m_services.clock->now();
    if (lastRestoreRetry.isValid() && lastRestoreRetry.msecsTo(now) < restoreRetryMs)
        return;
    lastRestoreRetry = now;
    restoreSession(false);
}
