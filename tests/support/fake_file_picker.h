#pragma once

#include "platform/file_picker.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// Records each request and answers it when the test says so (or at once with `autoAnswer`).
class FakeFilePicker final : public FilePicker
{
public:
    struct Request {
        QPointer<QWidget> parent;
        Kind kind;
        std::function<void(QString)> done;
    };
    QList<Request> requests;
    // Answered at once with this path when set (an empty text is a cancel).
    std::optional<QString> autoAnswer;

    void pickFile(QWidget *parent, Kind kind, std::function<void(QString)> done) override
    {
        if (autoAnswer) {
            done(*autoAnswer);
            requests.append({parent, kind, {}});
            return;
        }
        requests.append({parent, kind, std::move(done)});
    }
    // Answers the last request with a path (empty: cancelled).
    void answer(const QString &path)
    {
        Request r = requests.takeLast();
        if (r.parent && r.done)
            r.done(path);
    }
};
