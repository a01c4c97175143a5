#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The desktop's file dialogs: one file or several to open, and "Save as". Window-modal and opened,
// never run in a nested loop: the answer comes later. Main thread. An implementation that offers
// only one of the two answers the other as cancelled.
class FilePicker
{
public:
    // Images: the image types attachments accept. AnyFile: no filter. Document: the document
    // types chat attachments accept.
    enum class Kind { Image, AnyFile, Document };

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
    // Several files at once: `done` runs at most once, with the absolute paths chosen, none on
    // cancel. It is not run when `parent` is gone by then.
    virtual void pickFiles(QWidget *parent, Kind kind, std::function<void(QStringList paths)> done)
    {
        Q_UNUSED(parent);
        Q_UNUSED(kind);
        if (done)
            done(QStringList());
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
