#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppModel;
class ListStatus;

// The error line of a screen that shows lists: the error of the last operation on the screen (a
// send, a deletion), else the error of the first of its own lists that has one. Another list's
// load never shows here.
namespace ListErrors {
std::optional<QString> shown(const AppModel &model, const QList<const ListStatus *> &lists);
// Calls `changed` whenever that line may have changed, while `context` lives.
void follow(QObject *context, const AppModel &model, const QList<const ListStatus *> &lists,
            const std::function<void()> &changed);
// Whether one of the lists is loading.
bool loading(const QList<const ListStatus *> &lists);
} // namespace ListErrors
