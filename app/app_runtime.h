#pragma once

#include "store/keychain_store.h"

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class CallPresenter;
class Clock;
class FilePicker;
class FreedesktopNotifier;
class SipCommands;
struct SipEvents;
class QSettings;
class QWindow;

// The running application's services and its one state object, built in the order the state
// object needs them. Nothing here touches the network or SIP: the engine is made, with the SIP
// stack loaded, only when it first starts, and the REST client holds no request. Main thread;
// one per process, kept until the process ends.
class AppRuntime
{
public:
    // Another service than the build's: its REST base address, and the authorities that then
    // replace the system's roots for HTTPS and SIP over TLS. Only tests pass one (a loopback
    // service and registrar); the program always talks to the host fixed at build time.
    struct Service {
        QUrl apiBaseURL;
        QList<QSslCertificate> anchors;
        // The clock of every rule that depends on time (Not owned; outlives the runtime); the
        // system's when null.
        Clock *clock = nullptr;
        // Makes the SIP engine at its first start, in place of the program's engine module.
        std::function<std::unique_ptr<SipCommands>(SipEvents &)> sipEngine;
        // With `sipEngine`: run once on a worker thread before it is first called, as the engine
        // module's loading is.
        std::function<void()> sipPrepare = {};
    };

    // `presenter`: the call window's owner (from the views), Not owned; may be null.
    // `filePicker`: the desktop's file dialogs (from the views), Not owned; every pick is
    // answered as cancelled when null.
    // `secrets`: the secret store, when it was made ahead (its read of the stored session starts
    // as it is made); one is made here otherwise.
    explicit AppRuntime(CallPresenter *presenter = nullptr,
                        std::optional<Service> service = std::nullopt,
                        FilePicker *filePicker = nullptr,
                        std::unique_ptr<KeychainStore> secrets = nullptr);
    ~AppRuntime();

    AppModel &model();
    // The user defaults the state object reads. Windows that remember their frame keep it here
    // rather than in a settings object of their own: making one reads (and, with changes
    // pending, writes) the whole file on the main thread.
    QSettings &defaults();
    SipCommands &commands();
    FreedesktopNotifier &notifier();
    // How the state object brings the main window forward (the window comes after the runtime).
    void setActivate(std::function<void()> activate);
    // The main window, which message notifications bring forward and whose being in front
    // decides whether a conversation counts as seen. Not owned; may go away.
    void setMainWindow(QWindow *window);
    // Runs `work` once the main window's first frame has been drawn, at once when it has been:
    // what the first window does not show waits for it. Without a main window, from the first
    // turn of the event loop; never more than a second after setMainWindow (a window that opens
    // minimised may not be exposed for a long time).
    void afterFirstFrame(std::function<void()> work);
    // Whether the main window has been exposed and its first frame drawn (not merely waited for
    // in vain).
    bool firstFrameShown() const;
    // When that frame was drawn, in ms since 1970 (before the work that waited for it); 0 before.
    qint64 firstFrameAt() const;

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};
