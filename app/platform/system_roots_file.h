#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <future>
#include <memory>
#include <optional>

class ServerTrust;

// The system's root certificates, read once on a worker thread (reading them takes a tenth of a
// second or more), and written there into the file the SIP transport trusts
// (SystemRoots::writePEM). The REST client's first request and the engine's start, awaiting
// ready(), then find them read: the main thread does not read them. Main thread; the trust and
// the folder outlive this object, which waits for its worker when it goes.
class SystemRootsFile : public QObject
{
    Q_OBJECT

public:
    // `folder`: the file's folder (the product folder when empty).
    explicit SystemRootsFile(const ServerTrust &trust, QString folder = {});
    ~SystemRootsFile() override;

    // Starts the reading on its worker; does nothing once started.
    void readAhead();
    // Resolves once the roots are read and the file written, at once when they are. Starts the
    // reading when it has not begun.
    QCoro::Task<> ready();
    // Whether the reading and writing are over.
    bool done() const { return m_done; }
    // The file's path: the one the worker wrote, else written now on the calling thread (after
    // the worker's reading, when it has begun); nothing when it cannot be written.
    std::optional<QString> path();

Q_SIGNALS:
    void finished();

private:
    const ServerTrust &m_trust;
    const QString m_folder;
    std::future<void> m_work;
    std::optional<QString> m_written;
    bool m_done = false;
};
