/*
 * Each list of values becomes a job on a one-thread pool, with its own copy of the file name and
 * format. While writes are held, the lists wait in a member and reach the pool on release.
 */
#include "settings_writer.h"

SettingsWriter::SettingsWriter(const QSettings &settings)
    : m_fileName(settings.fileName()), m_format(settings.format())
{
    m_worker.setMaxThreadCount(1);
}

SettingsWriter::~SettingsWriter()
{
    // Held lists must reach the pool before the wait, or they would be destroyed unwritten.
    release();
    m_worker.waitForDone();
}

void SettingsWriter::hold()
{
    m_held = true;
}

void SettingsWriter::release()
{
    m_held = false;
    for (QList<std::pair<QString, QVariant>> &values : m_waiting)
        start(std::move(values));
    m_waiting.clear();
}

void SettingsWriter::write(QList<std::pair<QString, QVariant>> values)
{
    if (m_held)
        m_waiting.append(std::move(values));
    else
        start(std::move(values));
}

void SettingsWriter::start(QList<std::pair<QString, QVariant>> values)
{
    m_worker.start([fileName = m_fileName, format = m_format, values = std::move(values)] {
        QSettings file(fileName, format);
        for (const auto &[key, value] : values)
            file.setValue(key, value);
        file.sync();
    });
}

void SettingsWriter::waitForWrites()
{
    m_worker.waitForDone();
}
