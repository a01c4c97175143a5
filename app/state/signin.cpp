// Sign-in by pairing code or account, pairing links and QR codes, and "tel" links.
#include "state/app_model.h"

#include "api/api_client.h"
#include "diagnostic_log.h"
#include "rules/phone_rules.h"
#include "store/keychain_store.h"
#include "util/main_thread.h"

namespace {
constexpr qint64 telRepeatMs = 1000;

// The scheme of a link as received, lower-cased; empty when the text has none.
QString schemeOf(const QString &link)
{
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    // Rejects both a missing colon (-1) and one in first place (0), so the scheme has at least one
    // character when its first is read below.
    if (colon <= 0)
        return {};
    const QString scheme = link.left(colon);
    // QChar::isLetter also accepts letters outside ASCII, hence the second test. "TEL:555" gives
    // "tel", while "5tel:1" gives an empty scheme.
    if (!scheme.at(0).isLetter() || scheme.at(0).unicode() > 127)
        return {};
    for (const QChar c : scheme) {
        const bool allowed = (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('+') ||
                             c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!allowed)
            return {};
    }
    return scheme.toLower();
}
} // namespace

QCoro::Task<> AppModel::submitCode(QString code)
{
    const std::optional<QString> normalized = PairingCode::normalize(code);
    // An unusable code ends here with a banner, before the busy state is set or the service is
    // asked.
    if (!normalized) {
        m_session.setBanner(text("errors.invalid_code"));
        co_return;
    }
    // The closure keeps this pointer and copies of the strings, not the model. The pointer may be
    // null at this point: authenticate checks the client before it runs the closure.
    APIClient *client = m_services.client;
    const QString uuid = deviceUUID();
    const QString pairing = *normalized;
    // Built before the await: GCC 12 destroys a temporary of a co_await expression twice.
    std::function<QCoro::Task<APIResult<void>>(QString)> call =
        [client, pairing, uuid](QString name) { return client->pair(pairing, uuid, name); };
    co_await authenticate(std::move(call));
}

// Shares authenticate with the pairing code; only the request differs. The arguments are taken by
// value because the coroutine outlives the caller's statement.
QCoro::Task<> AppModel::submitLogin(QString account, QString password)
{
    APIClient *client = m_services.client;
    const QString uuid = deviceUUID();
    std::function<QCoro::Task<APIResult<void>>(QString)> call = [client, account, password,
                                                                 uuid](QString name) {
        return client->login(account, password, uuid, name);
    };
    co_await authenticate(std::move(call));
}

// Runs one sign-in attempt. The session in place is replaced only once the service has accepted,
// so a refused attempt leaves it there and shows the reason in the banner.
QCoro::Task<> AppModel::authenticate(std::function<QCoro::Task<APIResult<void>>(QString)> call)
{
    // The model can be destroyed during an await, so this pointer is tested after each one before
    // a member is touched.
    const QPointer<AppModel> self(this);
    if (!m_services.client)
        co_return;
    m_session.setBusy(true);
    m_session.setBanner(std::nullopt);
    // The tokens about to be stored belong to an account not known yet: until the service says
    // whose they are, no start shows any account's copy with them.
    setSecret(std::nullopt, KeychainStore::accountID);
    // The name may still come from the system bus: the window turns on meanwhile.
    const QString name = co_await deviceName();
    if (!self)
        co_return;
    const APIResult<void> result = co_await call(name);
    if (!self)
        co_return;
    if (result) {
        // The fresh session has to be in place before the restore starts, or the new account's
        // data would land in the old one.
        beginNewSession();
        co_await restoreSession(true);
        if (!self)
            co_return;
    } else {
        const QString message = APIErrorText::message(result.failure(), [this](const QString &key) {
            return m_services.localizer->text(key);
        });
        m_session.setBanner(message);
        if (m_services.log)
            m_services.log->write(QStringLiteral("auth failed ") + message);
    }
    // Reached after success and failure alike. The returns above that skip it have either not set
    // busy yet or have no model left.
    m_session.setBusy(false);
}

void AppModel::acceptPairURL(const QUrl &url)
{
    if (const std::optional<QString> code = PairingCode::fromURL(url)) {
        // The code is published before the route, so the code screen finds it when it opens.
        // Nothing is sent until submitCode.
        m_session.setPrefilledCode(*code);
        m_session.setRoute(WelcomeRoute::Code);
        m_session.setBanner(std::nullopt);
        return;
    }
    m_session.setBanner(text("onboarding.invalidQr"));
    m_session.setRoute(WelcomeRoute::Welcome);
}

void AppModel::acceptQR(const QString &text)
{
    // Strict parsing refuses malformed text, where QUrl's default mode would try to correct it.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        // The parameter hides the member function of the same name, hence `this->`.
        m_session.setBanner(this->text("onboarding.invalidQr"));
        return;
    }
    acceptPairURL(url);
}

void AppModel::acceptTelURL(const QString &link)
{
    const std::optional<QString> number = TelLink::number(link);
    if (!number)
        return;
    const QDateTime now = m_services.clock->now();
    // Drops the same number arriving again within the window: a repeat after 600 ms is ignored,
    // one after 1200 ms is accepted. A different number passes at once.
    if (*number == lastTelNumber && lastTelAt.isValid() && lastTelAt.msecsTo(now) < telRepeatMs)
        return;
    // Noted for accepted links only, so ignored repeats do not extend the window: with links at 0,
    // 600 and 1100 ms, the third is accepted.
    lastTelNumber = *number;
    lastTelAt = now;
    if (m_services.activate)
        m_services.activate();
    m_session.setSection(SidebarItem::Keypad);
    call().setDial(*number);
    // Stored whether or not SIP is ready. When it is not, the number waits here, and
    // beginNewSession carries it over a sign-in.
    m_account->pendingTel = *number;
    if (m_account->sip.ready) {
        runOnMainThread([self = QPointer<AppModel>(this)] {
            if (self)
                self->consumePendingTel();
        });
    }
}

void AppModel::openURL(const QString &link)
{
    // Whatever is not "tel" goes on as a pairing link, including text without a usable scheme.
    if (schemeOf(link) == QLatin1String("tel"))
        acceptTelURL(link);
    else
        acceptPairURL(QUrl(link));
}
