#include "dialog_file_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

void DialogFilePicker::pickFile(QWidget *parent, Kind kind, std::function<void(QString)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (kind == Kind::Image)
        dialog->setMimeTypeFilters({QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                                    QStringLiteral("image/gif"), QStringLiteral("image/webp"),
                                    QStringLiteral("image/bmp"), QStringLiteral("image/tiff")});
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
