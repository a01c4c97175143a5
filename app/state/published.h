#pragma once

#include <QObject>
#include <QVariantList>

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

// A published object part of whose state belongs to the signed-in account. That part is one
// struct of fields with their defaults; when the account's session ends it goes back to them in
// one piece (resetPart), so a field added to it is never left behind for the next account.
class AccountPart
{
public:
    virtual void endAccount() = 0;

protected:
    ~AccountPart() = default;
};

namespace Published {
// The values of the properties `owner`'s own class declares, in declaration order.
QVariantList values(const QObject &owner);
// Emits the change signal of each property whose value is no longer the one in `before` (taken
// with values()), once per signal, in declaration order.
void announceChanges(QObject &owner, const QVariantList &before);
} // namespace Published

// Puts `part`, a part of `owner`'s fields, back to its defaults in one assignment, then announces
// each of `owner`'s properties that changed: one notice per change, none for a value that was
// already the default.
template <typename Part> void resetPart(QObject &owner, Part &part)
{
    const QVariantList before = Published::values(owner);
    part = Part{};
    Published::announceChanges(owner, before);
}
