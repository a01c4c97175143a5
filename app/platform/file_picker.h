#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks the user for one file to open. The answer comes later (the dialog is window-modal and
// opened, never run in a nested loop): the chosen path, or nothing when the user cancelled.
// Main thread.
class FilePicker
{
public:
    enum class Kind { Image, AnyFile };

    virtual ~FilePicker() = default;
    // `done` runs at most once, with the absolute path of a file, or an empty text on cancel. It
    // is not run when `parent` is gone by then.
    virtual void pickFile(QWidget *parent, Kind kind, std::function<void(QString path)> done) = 0;
};

// The desktop's file dialog is DialogFilePicker (views/kit/dialog_file_picker.h): it needs the
// widgets library.
