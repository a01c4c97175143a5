/*
 * Converts call history entries and voicemails between JSON and records. Both readers require only
 * "id" and give the other fields defaults when absent or null, but a text or duration of the wrong
 * type fails the record. Writers leave out an optional text that has no value, so reading the
 * result gives no value again.
 */
#include "records/history.h"

Decoded<CallHistoryItem> CallHistoryItem::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    CallHistoryItem item;
    item.id = r.identifier(u"id");
    item.date = r.stringOr(u"date", {});
    // Only absent or null gives "in"; an empty text stays empty. As answered defaults to false, an
    // entry with neither key counts as missed().
    item.direction = r.stringOr(u"direction", QStringLiteral("in"));
    item.number = r.stringOr(u"number", {});
    item.name = r.optionalString(u"name");
    item.disposition = r.stringOr(u"disposition", {});
    // A fraction such as 12.5 fails the record instead of being rounded.
    item.duration = r.integerOr(u"duration", 0);
    item.answered = r.flexBool(u"answered", false);
    return r.finish(std::move(item));
}

QJsonObject CallHistoryItem::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id.toJson());
    o.insert(QLatin1String("date"), date);
    o.insert(QLatin1String("direction"), direction);
    o.insert(QLatin1String("number"), number);
    if (name)
        o.insert(QLatin1String("name"), *name);
    o.insert(QLatin1String("disposition"), disposition);
    o.insert(QLatin1String("duration"), qint64(duration));
    o.insert(QLatin1String("answered"), answered);
    return o;
}

size_t qHash(const CallHistoryItem &item, size_t seed) noexcept
{
    // The optional name goes into the seed first, and that seed feeds the hash of the remaining
    // fields, so the name still counts.
    seed = qHashOptional(item.name, seed);
    return qHashMulti(seed, item.id, item.date, item.direction, item.number, item.disposition,
                      qint64(item.duration), item.answered);
}

Decoded<Voicemail> Voicemail::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    Voicemail vm;
    vm.id = r.identifier(u"id");
    vm.date = r.stringOr(u"date", {});
    vm.caller = r.stringOr(u"caller", {});
    vm.duration = r.integerOr(u"duration", 0);
    vm.urgent = r.flexBool(u"urgent", false);
    vm.listened = r.flexBool(u"listened", false);
    // An empty text is kept as a transcription and written back by toJson(), unlike null, which
    // gives no value.
    vm.transcription = r.optionalString(u"transcription");
    vm.audioURL = r.stringOr(u"audio_url", {});
    return r.finish(std::move(vm));
}

QJsonObject Voicemail::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id.toJson());
    o.insert(QLatin1String("date"), date);
    o.insert(QLatin1String("caller"), caller);
    o.insert(QLatin1String("duration"), qint64(duration));
    o.insert(QLatin1String("urgent"), urgent);
    o.insert(QLatin1String("listened"), listened);
    if (transcription)
        o.insert(QLatin1String("transcription"), *transcription);
    o.insert(QLatin1String("audio_url"), audioURL);
    return o;
}

size_t qHash(const Voicemail &vm, size_t seed) noexcept
{
    seed = qHashOptional(vm.transcription, seed);
    return qHashMulti(seed, vm.id, vm.date, vm.caller, qint64(vm.duration), vm.urgent, vm.listened,
                      vm.audioURL);
}
