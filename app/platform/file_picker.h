#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks the user where to save a file ("Save as"). Window-modal, never blocking: `done` runs later
// with the chosen path, or is not run at all when the user cancels.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    virtual void saveAs(QWidget *parent, const QString &suggestedName,
                        std::function<void(const QString &path)> done) = 0;
};
