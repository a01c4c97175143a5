#include "kit/dialog_file_picker.h"

#include <QDir>
#include <QFileDialog>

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
