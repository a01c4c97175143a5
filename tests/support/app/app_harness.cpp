/*
 * Replaces the SIP engine with a recorder and builds the state object over fakes. Each engine
 * command becomes a text line; those that owe an answer give it at once, in a later turn of the
 * event loop, or when the test releases it. The constructor hands the model pointers to the
 * harness's members and callbacks that read them when called, so a test can change most answers
 * after construction. signOut() ties these together: it watches the recorded lines, then moves the
 * fake clock.
 */
#include "app_harness.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

namespace {
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

void RecordingSip::start(const QString &caFile, const QString &instance,
                         std::function<void(bool)> started)
{
    Q_UNUSED(instance); // the same as the registration's, which is recorded
    commands << QStringLiteral("start %1").arg(caFile);
    // One start can be held: another one replaces it. The answer is read from startAnswer when it
    // is given, so a test may still change it while the start waits.
    if (answerStartLater)
        heldStart = std::move(started);
    else if (started)
        started(startAnswer);
}
bool RecordingSip::answerStart()
{
    if (!heldStart)
        return false;
    // The held callback is moved out and the slot emptied before the call, because the callback
    // may itself start the engine again; clearing afterwards would lose that new start.
    const std::function<void(bool)> started = std::move(heldStart);
    heldStart = nullptr;
    started(startAnswer);
    return true;
}
void RecordingSip::registerHost(const QString &host, int port, const QString &user,
                                const QString &password, const QString &display, int expires,
                                const QString &instance)
{
    // The brackets keep an empty display name visible as [] between the password and the expiry.
    commands << QStringLiteral("register %1 %2 %3 %4 [%5] %6 %7")
                    .arg(host)
                    .arg(port)
                    .arg(user, password, display)
                    .arg(expires)
                    .arg(instance);
}
void RecordingSip::updateDisplay(const QString &display)
{
    commands << QStringLiteral("display [%1]").arg(display);
}
void RecordingSip::unregister()
{
    commands << QStringLiteral("unregister");
}
void RecordingSip::placeCall(const QString &number, bool anonymous)
{
    // One arg() call fills both places in a single pass, so a number that contains a percent
    // marker is recorded unchanged. Calling 204 openly gives "place 204 false".
    commands << QStringLiteral("place %1 %2").arg(number, yesNo(anonymous));
}
void RecordingSip::answerCall(const QString &callID)
{
    commands << QStringLiteral("answer %1").arg(callID);
}
void RecordingSip::hangupCall(const QString &callID, int status, const QString &reason)
{
    // The reason comes last since it may hold spaces; an empty one leaves a trailing space after
    // the status.
    commands << QStringLiteral("hangup %1 %2 %3").arg(callID).arg(status).arg(reason);
}
void RecordingSip::setHeld(bool held, const QString &callID)
{
    commands << QStringLiteral("held %1 %2").arg(yesNo(held), callID);
}
void RecordingSip::sendDTMF(const QString &digits, const QString &callID)
{
    commands << QStringLiteral("dtmf %1 %2").arg(digits, callID);
}
void RecordingSip::transferCall(const QString &callID, const QString &target)
{
    commands << QStringLiteral("transfer %1 %2").arg(callID, target);
}
void RecordingSip::transferCallReplacing(const QString &callID, const QString &consultCallID)
{
    commands << QStringLiteral("transfer-replacing %1 %2").arg(callID, consultCallID);
}
void RecordingSip::setMuted(bool muted, const QStringList &active, const QStringList &held,
                            bool conference)
{
    // Call ids are joined by commas, so two active calls and none held read "active=[c1,c2]
    // held=[]".
    commands << QStringLiteral("wire muted=%1 active=[%2] held=[%3] conference=%4")
                    .arg(yesNo(muted), active.join(QLatin1Char(',')), held.join(QLatin1Char(',')),
                         yesNo(conference));
}
void RecordingSip::setInputDevice(int input, int output)
{
    commands << QStringLiteral("devices %1 %2").arg(input).arg(output);
}
void RecordingSip::handleNetworkChange()
{
    commands << QStringLiteral("network-change");
}
void RecordingSip::subscribeBLF(const QStringList &extensions, const QString &domain)
{
    commands << QStringLiteral("subscribe [%1] %2").arg(extensions.join(QLatin1Char(',')), domain);
}
void RecordingSip::unsubscribeBLF()
{
    commands << QStringLiteral("unsubscribe");
}
void RecordingSip::audioDevices(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver)
{
    commands << (rescan ? QStringLiteral("list-devices rescan") : QStringLiteral("list-devices"));
    // The list is delivered before this method returns, so the caller's callback runs inside its
    // own request.
    if (deliver)
        deliver(devices);
}
void RecordingSip::stop(std::function<void()> stopped)
{
    commands << QStringLiteral("stop");
    if (!stopped)
        return;
    // The later answer is tied to the application object, not to this fake, so it still comes if
    // the fake is destroyed first. The audio test's answers are dropped in that case.
    if (answerStopLater)
        heldStops << std::move(stopped);
    else
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(stopped));
}
bool RecordingSip::answerStop()
{
    // Taking the whole list first means a stop requested by one of these callbacks waits for the
    // next answerStop() and does not change the list being walked.
    const QList<std::function<void()>> held = std::exchange(heldStops, {});
    for (const auto &stopped : held)
        stopped();
    return !held.isEmpty();
}
void RecordingSip::startMicMonitor(std::function<void(float)> handler,
                                   std::function<void(bool)> started)
{
    commands << QStringLiteral("mic-monitor");
    // The handler is in place before the answer arrives, so levels can be emitted while the answer
    // is still held. A refused start also removes a handler installed earlier.
    levelHandler = monitorAnswer ? std::move(handler) : nullptr;
    // The answer is fixed when the monitor is asked for, unlike startAnswer: changing
    // monitorAnswer later does not affect an answer already queued or held.
    answerAudioTestLater([started, ok = monitorAnswer] {
        if (started)
            started(ok);
    });
}
void RecordingSip::playTestTone(std::function<void(bool)> played)
{
    commands << QStringLiteral("test-tone");
    answerAudioTestLater([played, ok = toneAnswer] {
        if (played)
            played(ok);
    });
}
void RecordingSip::answerAudioTestLater(std::function<void()> answer)
{
    if (holdAudioAnswers)
        heldAudioAnswers << std::move(answer);
    else
        QTimer::singleShot(0, &answerContext, std::move(answer));
}
int RecordingSip::answerAudioTest()
{
    // Requests made by these answers wait for the next call. The count includes requests that came
    // without a callback, as each is wrapped before it is held.
    const QList<std::function<void()>> held = std::exchange(heldAudioAnswers, {});
    for (const auto &answer : held)
        answer();
    return int(held.size());
}
void RecordingSip::stopAudioTest()
{
    commands << QStringLiteral("stop-audio-test");
    // Only the handler goes; answers already queued or held are still given.
    levelHandler = nullptr;
}
bool RecordingSip::emitLevel(float level)
{
    if (!levelHandler)
        return false;
    levelHandler(level);
    return true;
}

// The model is the last member in the header, so all it is pointed at here is built before it and
// destroyed after it.
AppHarness::AppHarness(HeadsetControl *headset, APIClient *client, SipCommands *engine,
                       LocalData *wipe, SecretStore *secretStore)
    : defaults(defaultsDir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat),
      model([this, headset, client, engine, wipe, secretStore] {
          AppServices services;
          services.sip = engine ? engine : &sip;
          services.clock = &clock;
          services.notifier = &notifier;
          services.presenter = &presenter;
          microphone.clock = &clock;
          services.platform = {&files, &urls, &loginItem};
          services.microphone = &microphone;
          // The anchor is recorded even when settingsAvailable makes the opening fail.
          services.openSettings = [this](const QString &anchor) {
              settingsOpened << anchor;
              return settingsAvailable;
          };
          services.headset = headset;
          services.defaults = &defaults;
          services.localData = wipe ? wipe : &localData;
          services.client = client;
          services.cache = &cache;
          services.media = &media;
          services.showBadge = [this](qint64 count) { badges << count; };
          services.applicationActive = [this] { return active; };
          services.preferredLanguages = [this] { return preferredLanguages; };
          services.downloads = &downloads;
          // A loader set by the test takes over entirely, and nothing is logged here. Otherwise
          // the load is logged before the file is opened, so a missing or "broken" file still
          // leaves its "load" line and gives a null clip.
          services.loadAudio = [this](QString path) -> QCoro::Task<std::unique_ptr<AudioClip>> {
              if (audioLoader)
                  co_return co_await audioLoader(std::move(path));
              const QString name = QFileInfo(path).fileName();
              audio << QStringLiteral("load ") + name;
              QFile file(path);
              if (!file.open(QIODevice::ReadOnly) || file.readAll() == "broken")
                  co_return std::unique_ptr<AudioClip>();
              co_return std::make_unique<FakeClip>(name, audio, &latestClip);
          };
          services.mainWindowShowing = [this] { return windowShowing; };
          services.activate = [this] { ++activations; };
          services.startRingtone = [this]() -> std::unique_ptr<SoundPlayer> {
              if (!soundAvailable)
                  return nullptr;
              ++ringtonesStarted;
              return std::make_unique<FakeSound>(soundStops);
          };
          // Without a client the log, the secrets, the host name, the certificates and the trust
          // step are not set at all; the caches are given either way.
          if (client) {
              services.client = client;
              services.log = &log;
              services.cache = &cache;
              services.secrets = secretStore ? secretStore : &secrets;
              services.hostName = [this]() -> QCoro::Task<QString> { co_return hostName; };
              services.writeRootCertificates = [this] { return rootCertificates; };
              services.trustRead = [this]() -> QCoro::Task<> {
                  if (trustRead)
                      co_await trustRead();
              };
          }
          return services;
      }())
{}

bool AppHarness::signOut()
{
    const auto unregistered = [this] { return sip.commands.count(QStringLiteral("unregister")); };
    // Counted before the sign-out begins, because a QCoro task runs at once up to its first wait:
    // an unregister sent in that stretch would otherwise be missed. Comparing counts also allows
    // for earlier ones. The lines are those of the harness's own recorder, so a different engine
    // has to write there for this to succeed.
    const qsizetype before = unregistered();
    QCoro::Task<> out = model.signOut();
    if (!QTest::qWaitFor([&] { return unregistered() > before; }, 10000))
        return false;
    // The grace before the wipe runs on the fake clock, so it has to be moved on before waiting
    // for the task to end.
    clock.advance(0.4);
    QCoro::waitFor(std::move(out));
    // Delivers calls still queued by the sign-out, so their effects are there when the test goes
    // on.
    QCoreApplication::sendPostedEvents();
    return true;
}

QString AppHarness::numberOfNewCall(const QString &id)
{
    // The empty last argument stands for the unknown remote user, which leaves the number to the
    // model.
    model.callController().updateCall(id, CallPhase::Calling, 0, QString());
    for (const LiveCall &call : model.call().calls()) {
        if (call.id == id)
            return call.number;
    }
    // A missing call gives a readable text, distinct from the empty string of a call that has no
    // number.
    return QStringLiteral("(no call %1)").arg(id);
}

QString AppHarness::text(const char *key)
{
    return Localizer::shared().text(QString::fromLatin1(key));
}
