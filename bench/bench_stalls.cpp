// The longest main-thread stall (the event loop's longest gap between turns, see stall_watch.h)
// while the program does what a user waits on: the start from a stored session, an edit of a
// 3,000-contact book, a restore whose Secret Service answers each call in 500 ms, and attaching a
// 60 MB file and a 40-megapixel picture. Each scenario reports `stall_ms`; its time is the
// scenario's wall time. Run it beside the machine's usual load (the figures are compared at load
// 25: 25 busy loops beside it). `stall_ms` is the longest over the scenario's iterations.
#include "api/token_session.h"
#include "app_harness.h"
#include "chat/chat_thread_view.h"
#include "fake_service.h"
#include "kit/attachments.h"
#include "messages/message_thread_view.h"
#include "shell/main_window.h"
#include "shell/section_factory.h"
#include "stall_watch.h"
#include "state/snapshots.h"
#include "store/keychain_store.h"
#include "tracing_application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPainter>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int waitLimitMs = 120000;

// Turns the event loop until `done` holds or `limitMs` has passed; false on the limit. Between
// turns the thread sleeps in the event loop itself, so that the stall watch's timer wakes it:
// QTest::qWaitFor sleeps 10 ms between its passes without turning the loop, which the watch would
// count as a stall of the program's.
bool turnUntil(const std::function<bool()> &done, int limitMs = waitLimitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        // Sleeps until an event comes: the watch's own timer comes every millisecond.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs `start`, then the event loop until `done`, and reports the longest stall meanwhile.
void watch(benchmark::State &state, const std::function<void()> &start,
           const std::function<bool()> &done)
{
    StallWatch stalls;
    QElapsedTimer wall;
    wall.start();
    stalls.start();
    TracingApplication::watching = true;
    start();
    const bool finished = turnUntil(done);
    TracingApplication::watching = false;
    stalls.stop();
    state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    // The longest of every iteration's, not the last one's.
    benchmark::Counter &longest = state.counters["stall_ms"];
    if (stalls.longestMs() >= double(longest)) {
        longest = stalls.longestMs();
        // What the main thread did in it: on a CPU, waiting for one, blocked.
        const StallWatch::Split split = stalls.longestSplit();
        state.counters["stall_cpu_ms"] = split.cpuMs;
        state.counters["stall_wait_ms"] = split.waitMs;
        state.counters["stall_blocked_ms"] = split.blockedMs;
    }
    if (!finished)
        state.SkipWithError("the scenario did not finish");
}

// The loopback service on a thread of its own while a scenario runs, as the real one is on another
// machine: its TLS and its answers are no work of the window's thread. Its routes are set before.
class ServiceThread
{
public:
    explicit ServiceThread(HttpsFixture &server) : m_server(server)
    {
        m_thread.start();
        m_server.moveToThread(&m_thread);
    }
    ~ServiceThread()
    {
        QThread *home = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_server, [this, home] { m_server.moveToThread(home); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ServiceThread(const ServiceThread &) = delete;
    ServiceThread &operator=(const ServiceThread &) = delete;

private:
    HttpsFixture &m_server;
    QThread m_thread;
};

// Runs the event loop until none of the rig's requests is on its way: the rig and the state
// object may then go.
void settle(ServiceRig &rig)
{
    (void)QTest::qWaitFor(
        [&] {
            const auto replies = rig.manager.findChildren<QNetworkReply *>();
            return std::none_of(replies.begin(), replies.end(),
                                [](const QNetworkReply *reply) { return reply->isRunning(); });
        },
        waitLimitMs);
}

QJsonObject contactJson(int i)
{
    return QJsonObject{
        {QStringLiteral("id"), QString::number(1000 + i)},
        {QStringLiteral("first_name"), QStringLiteral("Marc-André")},
        {QStringLiteral("last_name"), QStringLiteral("Gagnon %1").arg(i)},
        {QStringLiteral("company"), QStringLiteral("Transports Laurentides")},
        {QStringLiteral("phone"), QStringLiteral("514555%1").arg(i, 4, 10, QLatin1Char('0'))}};
}

QByteArray contactsReply(int count)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i)
        rows.append(contactJson(i));
    return QJsonDocument(QJsonObject{{QStringLiteral("contacts"), rows}}).toJson();
}

// A stored session: the account and its SIP details in the snapshots, the SIP password kept.
void storeSession(AppHarness &h, SecretStore &secrets)
{
    AccountProfile account;
    account.id = 1042; // the account the service describes
    account.name = QStringLiteral("Julie Tremblay");
    account.extensionNumber = QStringLiteral("201");
    account.smsEnabled = true;
    account.chatEnabled = true;
    h.cache.save(account, QStringLiteral("profile"), h.clock.now());
    h.cache.save(SipPublic{QStringLiteral("sip.example.test"), 5061, QStringLiteral("u201")},
                 QStringLiteral("sip-public"), h.clock.now());
    secrets.set(QStringLiteral("pw"), QString::fromLatin1(KeychainStore::sipPassword));
    secrets.set(QStringLiteral("1042"), QString::fromLatin1(KeychainStore::accountID));
}

// The Secret Service that answers each call in 500 ms.
class SlowItems final : public SecretItems
{
public:
    std::optional<QString> lookUp(const QString &, const QString &key) override
    {
        QThread::msleep(500);
        QMutexLocker locker(&m_lock);
        return m_items.contains(key) ? std::optional<QString>(m_items.value(key)) : std::nullopt;
    }
    void store(const QString &, const QString &key, const QString &value) override
    {
        QThread::msleep(500);
        QMutexLocker locker(&m_lock);
        m_items.insert(key, value);
    }
    void clear(const QString &, const QString &key) override
    {
        QThread::msleep(500);
        QMutexLocker locker(&m_lock);
        m_items.remove(key);
    }
    std::optional<QHash<QString, QString>> lookUpAll(const QString &) override
    {
        QThread::msleep(500);
        QMutexLocker locker(&m_lock);
        return m_items;
    }
    // Stored at once (what an earlier run left).
    void seed(const QString &key, const QString &value)
    {
        QMutexLocker locker(&m_lock);
        m_items.insert(key, value);
    }

private:
    QMutex m_lock;
    QHash<QString, QString> m_items;
};

// The secret store as it was: every read and write a call to the service, on the caller's thread.
class CallThroughSecrets final : public SecretStore, public TokenStoring
{
public:
    explicit CallThroughSecrets(SecretItems &items) : m_items(items) {}
    std::optional<QString> string(const QString &key) override
    {
        return m_items.lookUp(QString(), key);
    }
    void set(const std::optional<QString> &value, const QString &key) override
    {
        if (value)
            m_items.store(QString(), key, *value);
        else
            m_items.clear(QString(), key);
    }
    std::optional<StoredTokens> load() override
    {
        const auto access = string(QString::fromLatin1(KeychainStore::accessToken));
        const auto refresh = string(QString::fromLatin1(KeychainStore::refreshToken));
        const auto expiry = string(QString::fromLatin1(KeychainStore::accessExpiresAt));
        if (!access || !refresh || !expiry)
            return std::nullopt;
        const auto at = KeychainTokenStore::expiryFromText(*expiry);
        if (!at)
            return std::nullopt;
        return StoredTokens{*access, *refresh, *at};
    }
    void save(const StoredTokens &tokens) override
    {
        set(tokens.accessToken, QString::fromLatin1(KeychainStore::accessToken));
        set(tokens.refreshToken, QString::fromLatin1(KeychainStore::refreshToken));
        set(KeychainTokenStore::expiryText(tokens.accessExpiresAt),
            QString::fromLatin1(KeychainStore::accessExpiresAt));
    }
    void clear() override
    {
        for (const char *key : {KeychainStore::accessToken, KeychainStore::refreshToken,
                                KeychainStore::accessExpiresAt})
            set(std::nullopt, QString::fromLatin1(key));
    }

private:
    SecretItems &m_items;
};

// A file dialog that answers at once with the paths given.
class AnsweringPicker final : public FilePicker
{
public:
    QStringList paths;
    void pickFile(QWidget *, Kind, std::function<void(QString)> done) override
    {
        done(paths.value(0));
    }
    void pickFiles(QWidget *, Kind, std::function<void(QStringList)> done) override { done(paths); }
};

// A 40-megapixel photograph (7,744 x 5,164) as JPEG: a gradient with noise, so that it does not
// compress to nothing.
QString bigPicture(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    if (QFile::exists(path))
        return path;
    QImage image(7744, 5164, QImage::Format_RGB32);
    quint32 noise = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int((noise >> 16) & 0x3f);
            line[x] = qRgb((x * 255 / image.width() + n) & 0xff,
                           (y * 255 / image.height() + n) & 0xff, (n * 3) & 0xff);
        }
    }
    image.save(path, "JPEG", 90);
    return path;
}

QString bigFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("archive.pdf"));
    if (QFile::exists(path))
        return path;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 60; ++i)
        file.write(block);
    return path;
}

QTemporaryDir &files()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

// From the first frame of a stored session's window: the account, the SIP start and every list
// of the account (3,000 contacts among them), loaded from the snapshots and the loopback service,
// shown in the main window.
static void BM_StoredSessionStart(benchmark::State &state)
{
    for (auto _ : state) {
        ServiceRig rig(true);
        rig.server.on("GET", "/contacts", ScriptedReply::json(200, contactsReply(3000)));
        const ServiceThread service(rig.server);
        AppHarness h(nullptr, rig.client.get());
        storeSession(h, h.secrets);
        QTemporaryDir dir;
        QSettings frame(dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat);
        h.model.restoreCachedAccount();
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("window not exposed");
            break;
        }
        watch(
            state, [&] { h.model.launch(); },
            [&] {
                return h.model.directory().contacts().size() == 3000 &&
                       !h.model.directory().contactsStatus().loading() &&
                       h.sip.commands.join(u'\n').contains(QLatin1String("register "));
            });
        settle(rig);
        h.cache.waitForWorker();
    }
}
BENCHMARK(BM_StoredSessionStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A new contact saved in a book of 3,000: the service's answer, the list and its snapshot.
// `asBefore` 1 writes the snapshot on the window's thread as the edit used to (the figure the
// change is compared with).
static void BM_ContactEdit(benchmark::State &state)
{
    const bool asBefore = state.range(0) == 1;
    state.SetLabel(asBefore ? "snapshot written on the window's thread" : "as built");
    for (auto _ : state) {
        ServiceRig rig(true);
        rig.server.on("GET", "/contacts", ScriptedReply::json(200, contactsReply(3000)));
        const ServiceThread service(rig.server);
        AppHarness h(nullptr, rig.client.get());
        QCoro::waitFor(h.model.directoryController().reloadContacts(true));
        h.cache.waitForWorker();
        ContactInput input;
        input.firstName = QStringLiteral("Ann");
        input.lastName = QStringLiteral("Roy");
        input.phone = QStringLiteral("5145550199");
        bool saved = false;
        watch(
            state,
            [&] {
                [](AppHarness &h, ContactInput input, bool &saved, bool asBefore) -> QCoro::Task<> {
                    co_await h.model.directoryController().saveContact(input, std::nullopt);
                    if (asBefore)
                        h.cache.save(h.model.directory().contacts(), QStringLiteral("contacts"),
                                     h.clock.now());
                    saved = true;
                }(h, input, saved, asBefore);
            },
            [&] { return saved; });
        settle(rig);
        h.cache.waitForWorker();
    }
}
BENCHMARK(BM_ContactEdit)
    ->ArgName("asBefore")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A stored session restored while the Secret Service answers each call in 500 ms: from the
// service's account to the SIP start and the lists. The secrets are read at start, before the
// first window (as the program does), and are not counted.
// `asBefore` 1: the secret store as it was (every read and write a call to the service, on the
// window's thread).
static void BM_RestoreWithSlowSecretService(benchmark::State &state)
{
    const bool asBefore = state.range(0) == 1;
    state.SetLabel(asBefore ? "every secret a call to the service" : "as built");
    for (auto _ : state) {
        auto items = std::make_shared<SlowItems>();
        ServiceRig rig(true);
        const ServiceThread service(rig.server);
        items->seed(QString::fromLatin1(KeychainStore::accessToken), QStringLiteral("A1"));
        items->seed(QString::fromLatin1(KeychainStore::refreshToken), QStringLiteral("R1"));
        items->seed(QString::fromLatin1(KeychainStore::accessExpiresAt),
                    KeychainTokenStore::expiryText(rig.clock.now().addSecs(3600)));
        items->seed(QString::fromLatin1(KeychainStore::deviceID),
                    QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QTemporaryDir folder;
        KeychainStore keychain(QStringLiteral("com.brivane.bench"), folder.path(), items);
        KeychainTokenStore keychainTokens(&keychain);
        CallThroughSecrets callThrough(*items);
        SecretStore &secrets = asBefore ? static_cast<SecretStore &>(callThrough) : keychain;
        TokenStoring &tokens = asBefore ? static_cast<TokenStoring &>(callThrough) : keychainTokens;
        APIClient client(rig.server.baseURL(), 20.0, 60.0, &tokens,
                         [] { return QStringLiteral("fr"); }, rig.transport.get(),
                         rig.clock.function(), {});
        AppHarness h(nullptr, &client, nullptr, nullptr, &secrets);
        items->seed(QString::fromLatin1(KeychainStore::sipPassword), QStringLiteral("pw"));
        storeSession(h, h.secrets);
        // The start, before the first window.
        client.hasSession();
        h.model.restoreCachedAccount();
        watch(
            state, [&] { h.model.launch(); },
            [&] {
                return h.sip.commands.join(u'\n').contains(QLatin1String("register ")) &&
                       !h.model.directory().contactsStatus().loading() &&
                       !h.model.directory().contacts().isEmpty();
            });
        settle(rig);
        h.cache.waitForWorker();
    }
}
BENCHMARK(BM_RestoreWithSlowSecretService)
    ->ArgName("asBefore")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A file or a picture attached in the chat composer (`picture` 0: a 60 MB document; 1: a
// 40-megapixel photo) or the SMS composer (2: the same photo), from the choice in the file dialog
// to the attachment held.
// `asBefore` 1: the file read and converted on the window's thread, as it was.
static void BM_Attach(benchmark::State &state)
{
    const int what = int(state.range(0));
    const bool asBefore = state.range(1) == 1;
    state.SetLabel(QString::fromLatin1(what == 0   ? "chat, 60 MB file"
                                       : what == 1 ? "chat, 40-megapixel picture"
                                                   : "SMS, 40-megapixel picture")
                       .append(QLatin1String(asBefore ? ", on the window's thread" : ", as built"))
                       .toStdString());
    const QString path = what == 0 ? bigFile(files()) : bigPicture(files());
    for (auto _ : state) {
        ServiceRig rig(true);
        const ServiceThread service(rig.server);
        AppHarness h(nullptr, rig.client.get());
        const auto quiet = qScopeGuard([&] { settle(rig); });
        AnsweringPicker picker;
        picker.paths = {path};
        if (what < 2) {
            ChatThread thread;
            thread.id = 8;
            thread.kind = QStringLiteral("direct");
            seed(h.model).setOpenChat(thread);
            ChatThreadView view(h.model, picker);
            view.resize(700, 600);
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                state.SkipWithError("window not exposed");
            if (asBefore) {
                bool read = false;
                watch(
                    state,
                    [&] {
                        const Attachments::Result result = what == 0
                                                               ? Attachments::chatDocument(path)
                                                               : Attachments::chatPhoto(path);
                        read = result.file.has_value();
                    },
                    [&] { return true; });
                if (!read)
                    state.SkipWithError("not attached");
                continue;
            }
            watch(
                state, [&] { what == 0 ? view.chooseFiles() : view.choosePhotos(); },
                [&] { return view.files().size() == 1 || view.error(); });
            if (view.files().size() != 1)
                state.SkipWithError("not attached");
        } else {
            seed(h.model).setThreadContact(QStringLiteral("5145550100"));
            MessageThreadView view(h.model, picker);
            view.resize(700, 600);
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                state.SkipWithError("window not exposed");
            if (asBefore) {
                watch(
                    state,
                    [&] {
                        const Attachments::Result result = Attachments::smsImage(path);
                        if (result.file)
                            h.model.smsController().attach(SMSAttachment{
                                result.file->fileName, result.file->mime, result.file->data});
                    },
                    [&] { return true; });
                if (!h.model.sms().attachment())
                    state.SkipWithError("not attached");
                continue;
            }
            watch(
                state, [&] { view.pickImage(); },
                [&] {
                    return h.model.sms().attachment().has_value() ||
                           h.model.session().listBanner().has_value();
                });
            if (!h.model.sms().attachment())
                state.SkipWithError("not attached");
        }
    }
}
BENCHMARK(BM_Attach)
    ->ArgNames({"what", "asBefore"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    // Only the scenarios are traced, not their set-up.
    TracingApplication::watching = false;
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
