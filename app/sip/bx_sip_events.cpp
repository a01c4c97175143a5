// The engine's events: posted from any thread to the delegate on the main thread, in the order
// emitted.
#include "bx_sip_core.h"

#include "bx_sip_delegate.h"

#include <QCoreApplication>
#include <QMetaObject>

// Takes a weak copy of the delegate under the mutex and releases the lock before queuing. With no
// delegate set the event is dropped, not kept for a later one.
template <typename F> void BXSipCore::post(F &&deliver)
{
    QPointer<QObject> target;
    {
        QMutexLocker lock(&m_delegateMutex);
        target = m_delegate;
    }
    if (!target)
        return;
    // Queued even when emitted on the main thread, so the delegate never runs inside the emitter,
    // which for log lines holds BXLogWriter's mutex. An event stays with the delegate it was
    // posted to, even if another is set meanwhile.
    QMetaObject::invokeMethod(
        target.data(),
        [target, deliver = std::forward<F>(deliver)]() {
            if (auto *d = qobject_cast<BXSipDelegate *>(target.data()))
                deliver(d);
        },
        Qt::QueuedConnection);
}

void BXSipCore::emitLog(const QString &line)
{
    post([line](BXSipDelegate *d) { d->sipLog(line); });
}

void BXSipCore::emitRegistration(const QString &state)
{
    post([state](BXSipDelegate *d) { d->sipRegistrationState(state); });
}

void BXSipCore::emitIncoming(const QString &callID, const QString &from, const QString &name,
                             bool autoAnswer)
{
    // The capture copies the strings, since the references are gone by delivery.
    post([=](BXSipDelegate *d) { d->sipIncomingCall(callID, from, name, autoAnswer); });
}

void BXSipCore::emitCall(const QString &callID, const QString &state, int code,
                         const QString &remote)
{
    post([=](BXSipDelegate *d) {
        // The delegate never receives a null remote.
        d->sipCall(callID, state, code, remote.isNull() ? QStringLiteral("") : remote);
    });
}

void BXSipCore::emitCallNotPlaced(int code)
{
    post([=](BXSipDelegate *d) { d->sipCallNotPlaced(code); });
}

void BXSipCore::emitMedia(const QString &callID, bool secure)
{
    post([=](BXSipDelegate *d) { d->sipCallMedia(callID, secure); });
}

void BXSipCore::emitHoldReady(const QString &callID)
{
    post([=](BXSipDelegate *d) { d->sipCallHeld(callID); });
}

void BXSipCore::emitBLF(const QString &extension, const QString &state, bool known)
{
    post([=](BXSipDelegate *d) { d->sipBLF(extension, state, known); });
}

void BXSipCore::emitLevel(float level)
{
    const auto now = std::chrono::steady_clock::now();
    // Levels at 0, 20 and 50 ms: the second is dropped, the third passes. A zero time means none
    // has passed yet.
    if (m_lastLevel.time_since_epoch().count() != 0 &&
        now - m_lastLevel < std::chrono::milliseconds(50))
        return;
    m_lastLevel = now;
    std::function<void(float)> handler;
    {
        QMutexLocker lock(&m_delegateMutex);
        // The copy shares its live flag with the stored handler, so setLevelHandler also silences
        // levels already queued.
        handler = m_levelHandler;
    }
    if (!handler)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handler, level] { handler(level); }, Qt::QueuedConnection);
}
