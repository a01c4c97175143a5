/*
 * Turns changes in connectivity, audio devices and locale into calls on the model. The network
 * signals all lead to reportPath(), which reads the whole state again and posts one key; the
 * device watch and the application's event filter post calls of their own. Posted calls hold a
 * QPointer to the model and not this object, so they can run after either is gone.
 */
#include "system_observers.h"

#include "state/app_model.h"
#include "util/main_thread.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

// The key joins status, metered, constrained and wifi: online, unmetered Wi-Fi gives
// "satisfied|false|false|true", the same path metered "satisfied|true|false|false". A move between
// two unmetered media other than Wi-Fi leaves the key as it was.
NetworkPath NetworkPaths::describe(QNetworkInformation::Reachability reachability,
                                   QNetworkInformation::TransportMedium medium, bool metered)
{
    using R = QNetworkInformation::Reachability;
    QString status;
    switch (reachability) {
    case R::Online:
        status = QStringLiteral("satisfied");
        break;
    case R::Disconnected:
        status = QStringLiteral("unsatisfied");
        break;
    case R::Local:
        status = QStringLiteral("local");
        break;
    case R::Site:
        status = QStringLiteral("site");
        break;
    case R::Unknown:
        status = QStringLiteral("unknown");
        break;
    }
    const bool constrained = false;
    const bool wifi = reachability == R::Online &&
                      medium == QNetworkInformation::TransportMedium::WiFi && !metered &&
                      !constrained;
    const auto flag = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    return {status + QLatin1Char('|') + flag(metered) + QLatin1Char('|') + flag(constrained) +
                QLatin1Char('|') + flag(wifi),
            wifi};
}

SystemObservers::SystemObservers(AppModel *model, DeviceWatch watchDevices, QObject *parent)
    : QObject(parent), m_model(model), m_watchDevices(std::move(watchDevices))
{}

SystemObservers::~SystemObservers()
{
    // The application may already be gone when this object is destroyed.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void SystemObservers::start()
{
    if (m_started)
        return;
    m_started = true;

    // Without a backend no path is reported, but the locale is still followed below.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                &SystemObservers::reportPath);
        connect(info, &QNetworkInformation::transportMediumChanged, this,
                &SystemObservers::reportPath);
        connect(info, &QNetworkInformation::isMeteredChanged, this, &SystemObservers::reportPath);
        // The signals tell only of changes, so the path at the start is read here.
        reportPath();
    }

    QCoreApplication::instance()->installEventFilter(this);
}

void SystemObservers::watchAudioDevices()
{
    // Empty when none was given, or after the first call, which moves it out below.
    if (!m_watchDevices)
        return;
    // Once: the watch lasts as long as this object.
    const DeviceWatch watch = std::exchange(m_watchDevices, {});
    m_devices = watch([model = m_model] {
        runOnMainThread([model] {
            if (model)
                model->audioController().audioDevicesChanged();
        });
    });
}

void SystemObservers::reportPath()
{
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    const NetworkPath path =
        NetworkPaths::describe(info->reachability(), info->transportMedium(), info->isMetered());
    runOnMainThread([model = m_model, path] {
        if (model)
            model->notePath(path.key, path.wifi);
    });
}

bool SystemObservers::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application sees the events of other objects too, hence the check of the
    // target.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
        runOnMainThread([model = m_model] {
            if (model)
                model->applyLanguage();
        });
    }
    return QObject::eventFilter(watched, event);
}
