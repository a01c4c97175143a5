#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, through a self-pipe (the
// handler only writes one byte). One instance per process.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up.
    bool installed() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void requested(int signal);

private:
    void readSignal();
    QSocketNotifier *m_notifier = nullptr; // Owned (child).
};
