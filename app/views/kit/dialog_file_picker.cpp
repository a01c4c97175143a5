#include "dialog_file_picker.h"

#include "rules/directory_rules.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace PickerSetup {

QString filter(const QSet<QString> &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    patterns.sort();
    return QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString startFolder(bool images)
{
    const QString folder = QStandardPaths::writableLocation(
        images ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void prepare(QFileDialog *dialog, const QSet<QString> &extensions, bool images)
{
    dialog->setDirectory(startFolder(images));
    if (!extensions.isEmpty())
        dialog->setNameFilter(filter(extensions));
}

} // namespace PickerSetup

namespace {

// An open dialog over `parent` for `kind`, deleted when closed; `done` gets the chosen paths
// (none on cancel) unless `parent` is gone by then.
void openDialog(QWidget *parent, FilePicker::Kind kind, QFileDialog::FileMode mode,
                std::function<void(const QStringList &)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const bool images = kind == FilePicker::Kind::Image;
    PickerSetup::prepare(dialog,
                         images ? AttachmentRules::imageExtensions()
                         : kind == FilePicker::Kind::Document
                             ? AttachmentRules::documentExtensions()
                             : QSet<QString>(),
                         images);
    QPointer<QWidget> owner(parent);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, owner, done = std::move(done)](int result) {
                         if (!owner)
                             return;
                         done(result == QDialog::Accepted ? dialog->selectedFiles()
                                                          : QStringList());
                     });
    dialog->open();
}

} // namespace

void DialogFilePicker::pickFile(QWidget *parent, Kind kind, std::function<void(QString)> done)
{
    openDialog(parent, kind, QFileDialog::ExistingFile,
               [done = std::move(done)](const QStringList &files) {
                   done(files.isEmpty() ? QString() : files.first());
               });
}

void DialogFilePicker::pickFiles(QWidget *parent, Kind kind, std::function<void(QStringList)> done)
{
    openDialog(parent, kind, QFileDialog::ExistingFiles,
               [done = std::move(done)](const QStringList &files) { done(files); });
}

void DialogFilePicker::saveAs(QWidget *parent, const QString &suggestedName,
                              std::function<void(const QString &path)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(QDir::home().filePath(suggestedName));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [done = std::move(done)](const QString &path) {
                         if (done && !path.isEmpty())
                             done(path);
                     });
    dialog->open();
}
