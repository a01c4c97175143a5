/*
 * Picks one error or loading state out of several lists by asking them in the order given, with
 * the session's banner ahead of any list's error.
 */
#include "kit/list_errors.h"

#include "state/app_model.h"

namespace ListErrors {

std::optional<QString> shown(const AppModel &model, const QList<const ListStatus *> &lists)
{
    if (model.session().listBanner())
        return model.session().listBanner();
    for (const ListStatus *status : lists) {
        if (status->error())
            return status->error();
    }
    return std::nullopt;
}

// Connects only to the lists passed now, so a list added later needs its own call. Calling again
// with the same context adds second connections, and `changed` then runs twice per signal.
void follow(QObject *context, const AppModel &model, const QList<const ListStatus *> &lists,
            const std::function<void()> &changed)
{
    QObject::connect(&model.session(), &SessionState::listBannerChanged, context, changed);
    for (const ListStatus *status : lists)
        QObject::connect(status, &ListStatus::errorChanged, context, changed);
}

bool loading(const QList<const ListStatus *> &lists)
{
    for (const ListStatus *status : lists) {
        if (status->loading())
            return true;
    }
    return false;
}

} // namespace ListErrors
