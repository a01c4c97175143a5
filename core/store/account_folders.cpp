/*
 * Builds the path of an account's folder and clears a root of entries whose names do not match
 * that form.
 */
#include "account_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace AccountFolders {

QString of(const QString &root, std::int64_t account)
{
    return root + QStringLiteral("/account-") + QString::number(qint64(account));
}

void removeUnowned(const QString &root)
{
    // Must accept what `of` produces: "account-0", "account-12" and "account--5" match,
    // "account-007" does not.
    static const QRegularExpression owned(QStringLiteral("^account-(0|-?[1-9][0-9]*)$"));
    if (root.isEmpty())
        return; // never the working folder
    const QDir dir(root);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link to a folder counts as a file, so the link is removed and its target is left
        // alone.
        const bool folder = entry.isDir() && !entry.isSymLink();
        if (folder && owned.match(entry.fileName()).hasMatch())
            continue;
        if (folder)
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace AccountFolders
