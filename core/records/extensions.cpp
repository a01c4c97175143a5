/*
 * Reads and writes directory entries and reads line states. The enum texts live in the two toText
 * functions, and the reverse lookups search by calling them, so both directions share one
 * spelling. An unknown type fails its row, while an unknown state word is kept as Unknown.
 */
#include "records/extensions.h"

QString toText(ExtensionType type)
{
    switch (type) {
    case ExtensionType::Station:
        return QStringLiteral("extension");
    case ExtensionType::Forwarding:
        return QStringLiteral("forwarding");
    case ExtensionType::Park:
        return QStringLiteral("park");
    }
    // Reached only by a value outside the enum. With no default label above, the compiler can warn
    // when a new case lacks its text.
    return {};
}

QString toText(ExtensionState state)
{
    switch (state) {
    case ExtensionState::Idle:
        return QStringLiteral("idle");
    case ExtensionState::Ringing:
        return QStringLiteral("ringing");
    case ExtensionState::Busy:
        return QStringLiteral("busy");
    case ExtensionState::Offline:
        return QStringLiteral("offline");
    case ExtensionState::Unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

std::optional<ExtensionType> extensionTypeFromText(QStringView text)
{
    // A new enum case must join this list too, or its text is not recognised. The text "extension"
    // gives Station, while "station" gives no value.
    for (ExtensionType type :
         {ExtensionType::Station, ExtensionType::Forwarding, ExtensionType::Park}) {
        if (text == toText(type))
            return type;
    }
    return std::nullopt;
}

std::optional<ExtensionState> extensionStateFromText(QStringView text)
{
    for (ExtensionState state :
         {ExtensionState::Idle, ExtensionState::Ringing, ExtensionState::Busy,
          ExtensionState::Offline, ExtensionState::Unknown}) {
        if (text == toText(state))
            return state;
    }
    return std::nullopt;
}

namespace {

// One candidate key for the row's number: a non-empty string or an integer gives it; absent,
// null or the empty string give nothing; any other value fails the row.
std::optional<QString> numberCandidate(JsonObjectReader &r, QStringView key)
{
    // After a failure nothing more is read, so a bad "extension" is not covered up by a good
    // "number".
    if (!r.ok() || !r.hasValue(key))
        return std::nullopt;
    const QJsonValue value = r.value(key);
    if (value.isString()) {
        QString text = value.toString();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    if (const auto integer = JSONFlex::exactInteger(value))
        return QString::number(*integer);
    r.fail(key, DecodeError::Kind::TypeMismatch, QStringLiteral("Expected string or integer"));
    return std::nullopt;
}

} // namespace

Decoded<ExtensionRow> ExtensionRow::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ExtensionRow row;
    const QString typeText = r.requiredString(u"type");
    if (r.ok()) {
        if (const auto type = extensionTypeFromText(typeText))
            row.type = *type;
        else
            r.fail(u"type", DecodeError::Kind::DataCorrupted,
                   QStringLiteral("Unknown extension type"));
    }
    row.name = r.stringOr(u"name", {});
    row.blf = r.flexBool(u"blf", false);
    row.lotId = r.optionalInteger(u"lot_id");

    // An empty "extension" does not block the second key: with "extension" as "" and "number" as
    // 701 the row gets "701".
    std::optional<QString> number = numberCandidate(r, u"extension");
    if (!number)
        number = numberCandidate(r, u"number");
    // The number is also missing after an earlier failure, such as an unknown type. fail() keeps
    // the first error, so the message below does not replace it.
    if (number)
        row.number = std::move(*number);
    else
        r.fail(u"extension", DecodeError::Kind::DataCorrupted,
               QStringLiteral("Missing extension number"));
    return r.finish(std::move(row));
}

QJsonObject ExtensionRow::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("type"), toText(type));
    o.insert(QLatin1String("extension"), number);
    o.insert(QLatin1String("name"), name);
    o.insert(QLatin1String("blf"), blf);
    // Where std::int64_t is long, passing it unconverted would be ambiguous among the QJsonValue
    // constructors, hence the qint64.
    if (lotId)
        o.insert(QLatin1String("lot_id"), qint64(*lotId));
    return o;
}

size_t qHash(const ExtensionRow &row, size_t seed) noexcept
{
    seed = qHashOptional(row.lotId, seed);
    return qHashMulti(seed, row.type, row.number, row.name, row.blf);
}

Decoded<ExtensionStatus> ExtensionStatus::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ExtensionStatus status;
    if (const std::optional<QJsonObject> states = r.requiredObject(u"states")) {
        for (auto it = states->constBegin(); it != states->constEnd(); ++it) {
            // One bad value, null included, fails the whole status. The path is given in full
            // because the failure lies one level below "states": for key "101" it reads
            // "states.101".
            if (!it.value().isString()) {
                r.fail(DecodeError{DecodeError::Kind::TypeMismatch,
                                   {QStringLiteral("states"), it.key()},
                                   QStringLiteral("Expected a string")});
                break;
            }
            status.states.insert(
                it.key(),
                extensionStateFromText(it.value().toString()).value_or(ExtensionState::Unknown));
        }
    }
    status.at = r.stringOr(u"at", {});
    return r.finish(std::move(status));
}
