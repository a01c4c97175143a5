#include "app_runtime.h"
#include "config.h"
#include "localizer.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(Config::productName));
    QApplication::setApplicationVersion(QString::fromUtf8(Config::marketingVersion));
    QApplication::setOrganizationDomain(Config::bundleIdentifier());
    // Load the string table now: a missing or broken table stops the program at start-up.
    Localizer::shared();

    // The services and the state object; nothing touches the network or SIP until a session
    // starts.
    AppRuntime runtime;

    MainWindow window;
    window.winId(); // the native window exists from here on
    runtime.setMainWindow(window.windowHandle());
    window.show();
    return QApplication::exec();
}
