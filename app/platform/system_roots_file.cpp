#include "system_roots_file.h"

#include "api/server_trust.h"

#include <QFile>

#include <QCoroSignal>

SystemRootsFile::SystemRootsFile(const ServerTrust &trust, QString folder)
    : m_trust(trust), m_folder(std::move(folder))
{}

SystemRootsFile::~SystemRootsFile()
{
    // The worker reads the trust, which goes after this object.
    if (m_work.valid())
        m_work.wait();
}

void SystemRootsFile::readAhead()
{
    if (m_work.valid() || m_done)
        return;
    m_work = std::async(std::launch::async, [this] {
        const APIResult<QString> file = SystemRoots::writePEM(m_trust, m_folder);
        std::optional<QString> written = file ? std::optional<QString>(*file) : std::nullopt;
        // Queued to this object: its destruction waits for this thread, and drops the call when
        // it has not run by then.
        QMetaObject::invokeMethod(
            this,
            [this, written] {
                m_written = written;
                m_done = true;
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> SystemRootsFile::ready()
{
    readAhead();
    if (!m_done)
        co_await qCoro(this, &SystemRootsFile::finished);
}

std::optional<QString> SystemRootsFile::path()
{
    if (m_written && QFile::exists(*m_written))
        return m_written;
    const APIResult<QString> file = SystemRoots::writePEM(m_trust, m_folder);
    m_written = file ? std::optional<QString>(*file) : std::nullopt;
    return m_written;
}
