#include "app_runtime.h"
#include "calls/call_window_presenter.h"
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
    CallWindowPresenter presenter;
    AppRuntime runtime(&presenter);
    presenter.setModel(&runtime.model());

    MainWindow window;
    window.show();
    return QApplication::exec();
}
