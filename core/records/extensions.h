#pragma once

#include "records/json_flex.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

// The kind of a directory entry; its text is its JSON form.
enum class ExtensionType {
    Station,    // "extension"
    Forwarding, // "forwarding"
    Park,       // "park"
};

// A line state; its text is its name in lower case.
enum class ExtensionState {
    Idle,
    Ringing,
    Busy,
    Offline,
    Unknown,
};

QString toText(ExtensionType type);
QString toText(ExtensionState state);
// The case whose text is exactly `text` (letter case included), else no value.
std::optional<ExtensionType> extensionTypeFromText(QStringView text);
std::optional<ExtensionState> extensionStateFromText(QStringView text);

inline size_t qHash(ExtensionType type, size_t seed = 0) noexcept
{
    return ::qHash(int(type), seed);
}
inline size_t qHash(ExtensionState state, size_t seed = 0) noexcept
{
    return ::qHash(int(state), seed);
}

// One entry of the company directory, identified by its type and number together.
struct ExtensionRow {
    ExtensionType type = ExtensionType::Station;
    QString number; // never empty when read from JSON
    QString name;
    bool blf = false; // whether its line state can be watched
    std::optional<std::int64_t> lotId;

    // "<type text>:<number>", e.g. "park:701".
    QString id() const { return toText(type) + QLatin1Char(':') + number; }

    // The number comes from "extension", else "number" (string or integer); fails with
    // "Missing extension number" when neither gives one.
    static Decoded<ExtensionRow> fromJson(const QJsonValue &value);
    // {"type", "extension" (always a string), "name", "blf", "lot_id" when present}
    QJsonObject toJson() const;

    bool operator==(const ExtensionRow &) const = default;
};

size_t qHash(const ExtensionRow &row, size_t seed = 0) noexcept;

// The service's line states, keyed by extension number as it writes them. Read only.
struct ExtensionStatus {
    QMap<QString, ExtensionState> states;
    QString at; // when the service took the states, as its text; empty when not given

    // Unknown state words give ExtensionState::Unknown; a value that is not a string fails.
    static Decoded<ExtensionStatus> fromJson(const QJsonValue &value);
};
