/*
 * Reads the properties of an object's own class through Qt's meta-object, then compares a later
 * reading with that snapshot to emit change signals.
 */
#include "state/published.h"

#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>

namespace Published {

QVariantList values(const QObject &owner)
{
    const QMetaObject *meta = owner.metaObject();
    QVariantList read;
    read.reserve(meta->propertyCount() - meta->propertyOffset());
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        read << meta->property(i).read(&owner);
    return read;
}

void announceChanges(QObject &owner, const QVariantList &before)
{
    const QMetaObject *meta = owner.metaObject();
    QList<int> changed;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const int signal = property.notifySignalIndex();
        // No notify signal gives -1; a signal shared by two properties is listed once.
        if (signal < 0 || changed.contains(signal))
            continue;
        // Snapshot entries count from the class's first own property: with offset 1, property 3 is
        // entry 2.
        if (property.read(&owner) != before.value(i - meta->propertyOffset()))
            changed << signal;
    }
    // Emitted after all comparisons, so a slot that changes `owner` cannot alter which signals go
    // out.
    for (const int signal : std::as_const(changed))
        meta->method(signal).invoke(&owner, Qt::DirectConnection);
}

} // namespace Published
