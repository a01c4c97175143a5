/*
 * Treats the autostart file itself as the state: enabled() parses it on each call, and
 * setEnabled() removes it or replaces it whole with the text of entry(). Nothing is cached, so
 * changes made by other programs are seen, and enabling discards their edits.
 */
#include "login_item.h"

#include "config.h"
#include "desktop_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

XdgAutostart::XdgAutostart(QString program, QString folder)
    : m_program(std::move(program)), m_folder(std::move(folder))
{
    if (m_program.isEmpty())
        m_program = QCoreApplication::applicationFilePath();
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/autostart");
}

QString XdgAutostart::path() const
{
    return m_folder + QLatin1Char('/') + DesktopEntry::fileName();
}

QString XdgAutostart::quoteExec(const QString &argument)
{
    // The order of the steps matters: the backslashes added for quoting must be there when
    // backslashes are doubled. For example, a$b% becomes a\$b%, then a\\$b%, then a\\$b%%, within
    // the quotes.
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The file format's own escaping of backslashes, then the field code escape.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

QByteArray XdgAutostart::entry(const QString &program)
{
    QString name = QString::fromLatin1(Config::productName);
    // Line breaks would start new keys.
    name.remove(QLatin1Char('\n'));
    QString exec = quoteExec(program);
    // Done after quoteExec(), which would otherwise double this backslash too.
    exec.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name +
                         QStringLiteral("\nExec=") + exec +
                         QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool XdgAutostart::enabled() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Keys count only inside the main group; those in other groups, such as actions, are skipped.
    bool inMain = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Hidden" && value == "true")
            return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    return true;
}

bool XdgAutostart::setEnabled(bool on)
{
    if (!on) {
        // exists() follows links, so a dangling link needs its own check to be removed.
        if (!QFile::exists(path()) && !QFileInfo(path()).isSymLink())
            return true;
        return QFile::remove(path());
    }
    if (!QDir().mkpath(m_folder))
        return false;
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write is remembered by QSaveFile and makes commit() return false, leaving the old
    // file in place.
    file.write(entry(m_program));
    return file.commit();
}
