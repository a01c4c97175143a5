#pragma once

#include "platform/file_picker.h"

// The desktop's "Save as" dialog (QFileDialog), opened window-modal.
class DialogFilePicker final : public FilePicker
{
public:
    void saveAs(QWidget *parent, const QString &suggestedName,
                std::function<void(const QString &path)> done) override;
};
