#include "deferred_sip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(sipModule, "brivane.sip.module")
using Create = SipCommands *(*)(SipEvents *);
} // namespace

DeferredSip::DeferredSip(Factory factory) : m_factory(std::move(factory)) {}

DeferredSip::~DeferredSip()
{
    m_engine.reset(); // before the handlers it refers to
}

void DeferredSip::start(const QString &caFile, const QString &instance,
                        std::function<void(bool)> started)
{
    if (!m_engine && !m_tried) {
        m_tried = true;
        if (m_factory)
            m_engine = m_factory(m_events);
    }
    if (m_engine) {
        m_engine->start(caFile, instance, std::move(started));
        return;
    }
    // As an engine that cannot start answers: later, on the main thread.
    QTimer::singleShot(0, &m_context, [started = std::move(started)] {
        if (started)
            started(false);
    });
}

void DeferredSip::stop()
{
    if (m_engine)
        m_engine->stop();
}

void DeferredSip::registerHost(const QString &host, int port, const QString &user,
                               const QString &password, const QString &display, int expires,
                               const QString &instance)
{
    if (m_engine)
        m_engine->registerHost(host, port, user, password, display, expires, instance);
}

void DeferredSip::updateDisplay(const QString &display)
{
    if (m_engine)
        m_engine->updateDisplay(display);
}

void DeferredSip::unregister()
{
    if (m_engine)
        m_engine->unregister();
}

void DeferredSip::placeCall(const QString &number, bool anonymous)
{
    if (m_engine)
        m_engine->placeCall(number, anonymous);
}

void DeferredSip::answerCall(const QString &callID)
{
    if (m_engine)
        m_engine->answerCall(callID);
}

void DeferredSip::hangupCall(const QString &callID, int status, const QString &reason)
{
    if (m_engine)
        m_engine->hangupCall(callID, status, reason);
}

void DeferredSip::setHeld(bool held, const QString &callID)
{
    if (m_engine)
        m_engine->setHeld(held, callID);
}

void DeferredSip::sendDTMF(const QString &digits, const QString &callID)
{
    if (m_engine)
        m_engine->sendDTMF(digits, callID);
}

void DeferredSip::transferCall(const QString &callID, const QString &target)
{
    if (m_engine)
        m_engine->transferCall(callID, target);
}

void DeferredSip::transferCallReplacing(const QString &callID, const QString &consultCallID)
{
    if (m_engine)
        m_engine->transferCallReplacing(callID, consultCallID);
}

void DeferredSip::setMuted(bool muted, const QStringList &active, const QStringList &held,
                           bool conference)
{
    if (m_engine)
        m_engine->setMuted(muted, active, held, conference);
}

void DeferredSip::setInputDevice(int input, int output)
{
    if (m_engine)
        m_engine->setInputDevice(input, output);
}

void DeferredSip::handleNetworkChange()
{
    if (m_engine)
        m_engine->handleNetworkChange();
}

void DeferredSip::subscribeBLF(const QStringList &extensions, const QString &domain)
{
    if (m_engine)
        m_engine->subscribeBLF(extensions, domain);
}

void DeferredSip::unsubscribeBLF()
{
    if (m_engine)
        m_engine->unsubscribeBLF();
}

void DeferredSip::audioDevices(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver)
{
    if (m_engine) {
        m_engine->audioDevices(rescan, std::move(deliver));
        return;
    }
    QTimer::singleShot(0, &m_context, [deliver = std::move(deliver)] {
        if (deliver)
            deliver({});
    });
}

bool DeferredSip::startMicMonitor(std::function<void(float)> handler)
{
    return m_engine && m_engine->startMicMonitor(std::move(handler));
}

bool DeferredSip::playTestTone()
{
    return m_engine && m_engine->playTestTone();
}

void DeferredSip::stopAudioTest()
{
    if (m_engine)
        m_engine->stopAudioTest();
}

namespace SipModule {

QString fileName()
{
    return QStringLiteral(BRIVANE_SIP_MODULE_FILE);
}

QStringList programFolders()
{
    const QString here = QCoreApplication::applicationDirPath();
    return {here, QDir::cleanPath(here + QStringLiteral("/../lib/") +
                                  QStringLiteral(BRIVANE_SIP_MODULE_FOLDER))};
}

DeferredSip::Factory from(const QStringList &folders)
{
    return [folders](SipEvents &events) -> std::unique_ptr<SipCommands> {
        for (const QString &folder : folders) {
            const QString path = folder + QLatin1Char('/') + fileName();
            if (!QFileInfo::exists(path))
                continue;
            // Kept loaded until the process ends: the engine's threads run its code.
            QLibrary module(path);
            const auto create =
                reinterpret_cast<Create>(module.resolve("brivane_sip_engine_create"));
            if (!create) {
                qCWarning(sipModule, "cannot load the SIP engine: %s",
                          qPrintable(module.errorString()));
                return nullptr;
            }
            return std::unique_ptr<SipCommands>(create(&events));
        }
        qCWarning(sipModule, "no SIP engine module (%s) in %s", qPrintable(fileName()),
                  qPrintable(folders.join(QStringLiteral(", "))));
        return nullptr;
    };
}

} // namespace SipModule
