#pragma once

#include "platform/file_picker.h"

#include <QSet>
#include <QString>

class QFileDialog;

// The desktop's file dialogs (QFileDialog), opened window-modal over the parent.
class DialogFilePicker final : public FilePicker
{
public:
    void pickFile(QWidget *parent, Kind kind, std::function<void(QString path)> done) override;
    void pickFiles(QWidget *parent, Kind kind,
                   std::function<void(QStringList paths)> done) override;
    void saveAs(QWidget *parent, const QString &suggestedName,
                std::function<void(const QString &path)> done) override;
};

// What the program's open dialogs share: one filter that offers every accepted extension at
// once, and the folder they start in (the user's pictures for images, documents otherwise, the
// home folder when that does not exist), never the working directory.
namespace PickerSetup {
QString filter(const QSet<QString> &extensions);
QString startFolder(bool images);
// Applies both to `dialog`, and fitColumns.
void prepare(QFileDialog *dialog, const QSet<QString> &extensions, bool images);
// Keeps the dialog's size, kind and date columns as wide as their headers and what they list,
// in the language of the moment, and the dialog as wide as its columns within its screen.
void fitColumns(QFileDialog *dialog);
} // namespace PickerSetup
