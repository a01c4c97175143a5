#pragma once

#include <QList>
#include <QSettings>
#include <QString>
#include <QThreadPool>
#include <QVariant>

#include <utility>

// Writes user defaults into their file on a thread of its own, so that the window never waits for
// the file's flush to disk (a settings file is written whole and synced on every change). Each
// write is made through a settings object of the worker's on the same file: once made, every
// settings object of the process on that file reads the new values, and the file holds them.
// Writes are made one at a time, in the order asked for; closing the writer waits for those still
// queued, so that a quit right after a write loses nothing. A read of the file waits for a write
// in progress (the process's settings objects on one file share its lock): writes asked for while
// the first window is being made are held until it is up. Main thread.
class SettingsWriter
{
public:
    // Writes into the file `settings` reads (its values are read there, never written).
    explicit SettingsWriter(const QSettings &settings);
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter &) = delete;
    SettingsWriter &operator=(const SettingsWriter &) = delete;

    // Sets the values, in order, then syncs the file, on the worker.
    void write(QList<std::pair<QString, QVariant>> values);
    // Blocks until the writes asked for so far are in the file.
    void waitForWrites();
    // Keeps the writes asked for from now on until `release` (closing the writer releases them).
    void hold();
    void release();

private:
    void start(QList<std::pair<QString, QVariant>> values);

    const QString m_fileName;
    const QSettings::Format m_format;
    bool m_held = false;
    QList<QList<std::pair<QString, QVariant>>> m_waiting; // held writes, in order
    QThreadPool m_worker;                                 // one thread: its writes run in order
};
