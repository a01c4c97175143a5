#pragma once

#include <QNetworkInformation>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AppModel;

// One report of the network path: a key that changes whenever the status, the cost or the
// Wi-Fi flag changes, and whether the path is a usable Wi-Fi path that costs nothing.
struct NetworkPath {
    QString key;
    bool wifi = false;
    bool operator==(const NetworkPath &) const = default;
};

namespace NetworkPaths {
// "constrained" has no counterpart here and is always false.
NetworkPath describe(QNetworkInformation::Reachability reachability,
                     QNetworkInformation::TransportMedium medium, bool metered);
} // namespace NetworkPaths

// Follows the system's network path, audio devices and locale, and hands each event to the state
// object later on the main thread. Everything here lives on the main thread; the observers are
// never removed while the object exists.
class SystemObservers : public QObject
{
    Q_OBJECT
public:
    // Starts watching the audio devices: runs its argument at each change until the watch it
    // gives is deleted; null when the devices cannot be watched.
    using DeviceWatch = std::function<std::unique_ptr<QObject>(std::function<void()> changed)>;

    // `model`: Not owned. Without `watchDevices`, the audio devices are not watched.
    explicit SystemObservers(AppModel *model, DeviceWatch watchDevices = {},
                             QObject *parent = nullptr);
    ~SystemObservers() override;

    // Loads the network status backend (reachability), reports the current path, and starts
    // watching the locale.
    void start();
    // Starts watching the audio devices, once: from the SIP engine's making on (before it, the
    // device lists are empty and nothing follows from a change).
    void watchAudioDevices();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reportPath();

    QPointer<AppModel> m_model;
    DeviceWatch m_watchDevices;
    std::unique_ptr<QObject> m_devices;
    bool m_started = false;
};
