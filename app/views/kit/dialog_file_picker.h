#pragma once

#include "platform/file_picker.h"

// The desktop's file dialogs (QFileDialog), opened window-modal over the parent.
class DialogFilePicker final : public FilePicker
{
public:
    void pickFile(QWidget *parent, Kind kind, std::function<void(QString path)> done) override;
    void saveAs(QWidget *parent, const QString &suggestedName,
                std::function<void(const QString &path)> done) override;
};
