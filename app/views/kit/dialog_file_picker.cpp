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

void DialogFilePicker::pickFile(QWidget *parent, Kind kind, std::function<void(QString)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const bool images = kind == Kind::Image;
    PickerSetup::prepare(dialog, images ? AttachmentRules::imageExtensions() : QSet<QString>(),
                         images);
    QPointer<QWidget> owner(parent);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, owner, done = std::move(done)](int result) {
                         if (!owner)
                             return;
                         const QStringList files = dialog->selectedFiles();
                         done(result == QDialog::Accepted && !files.isEmpty() ? files.first()
                                                                              : QString());
                     });
    dialog->open();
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
