#pragma once

#include <QMutex>
#include <QString>

// The diagnostics log: one file of time-stamped, redacted lines that the user can export and
// send to support. Bounded: past 1,000,000 bytes it is cut to its last 900,000 at most, from the
// first whole line among them. Every method is safe from any thread and never reports a failure.
class DiagnosticLog
{
public:
    static constexpr qint64 maxBytes = 1000000;
    static constexpr qint64 keptBytes = 900000;

    // The log in the product folder.
    DiagnosticLog();
    // The log in `folder` (created when missing).
    explicit DiagnosticLog(const QString &folder);

    // Appends one line: UTC time "yyyy-MM-ddTHH:mm:ssZ", a blank, the redacted text with its
    // line feeds turned into blanks.
    void write(const QString &text);
    // The three header lines (user agent, operating system, hardware model), an empty line,
    // then the log's whole lines. Lines written meanwhile do not wait for it.
    QString exportText() const;
    // Empties the log (the settings screen's clear action); false when the file could not be
    // emptied.
    bool clear();

    QString path() const { return m_path; }
    static QString modelName();
    // The running system as the export names it: its distribution's name and the kernel.
    static QString systemName();

private:
    void cutIfTooLarge();

    const QString m_path;
    mutable QMutex m_lock;
};
