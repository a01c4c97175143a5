#pragma once

#include <QObject>

// Sets a published field of `owner` and announces the change; nothing when the new value equals
// the old one (compared with the value's own equality, so a list compares element by element).
template <typename Owner, typename T, typename Signal>
void publish(Owner *owner, T &field, const T &value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(owner->*changed)();
}
