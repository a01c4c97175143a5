// The floor of the program's first window: a bare Qt Widgets window of the same size, with
// nothing of ours in it. It prints "first-window-shown <ms since 1970>" once its first exposure
// has been painted, the way the program's start-up probe does, and quits; bench_journey runs it
// from exec beside the program.
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {
class FirstExposure : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            // Queued: the window paints its exposed area as this event is handled.
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-window-shown %lld\n", QDateTime::currentMSecsSinceEpoch());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello"));
    window.resize(1000, 680);
    window.winId();
    FirstExposure watch;
    window.windowHandle()->installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}
