#pragma once

#include "platform/file_picker.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

// The file dialogs. Opening: records each request and answers it when the test says so (or at
// once with `autoAnswer`). "Save as": records each suggested name and answers with
// `saveAnswer`, or keeps the request unanswered (the user cancelled) while it is empty.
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
    QStringList suggested;
    QString saveAnswer;
    void saveAs(QWidget *, const QString &suggestedName,
                std::function<void(const QString &path)> done) override
    {
        suggested << suggestedName;
        if (!saveAnswer.isEmpty() && done)
            done(saveAnswer);
    }

    // Answers the last request with a path (empty: cancelled).
    void answer(const QString &path)
    {
        Request r = requests.takeLast();
        if (r.parent && r.done)
            r.done(path);
    }
};
