#pragma once

#include <QString>

#include <functional>

class QWidget;

// The desktop's file dialogs: one file to open, and "Save as". Window-modal and opened, never run
// in a nested loop: the answer comes later. Main thread. An implementation that offers only one of
// the two answers the other as cancelled.
class FilePicker
{
public:
    enum class Kind { Image, AnyFile };

    virtual ~FilePicker() = default;
    // `done` runs at most once, with the absolute path of a file, or an empty text on cancel. It
    // is not run when `parent` is gone by then.
    virtual void pickFile(QWidget *parent, Kind kind, std::function<void(QString path)> done)
    {
        Q_UNUSED(parent);
        Q_UNUSED(kind);
        if (done)
            done(QString());
    }
    // `done` runs later with the chosen path, or is not run at all when the user cancels.
    virtual void saveAs(QWidget *parent, const QString &suggestedName,
                        std::function<void(const QString &path)> done)
    {
        Q_UNUSED(parent);
        Q_UNUSED(suggestedName);
        Q_UNUSED(done);
    }
};

// The desktop's dialogs are DialogFilePicker (views/kit/dialog_file_picker.h): they need the
// widgets library.
