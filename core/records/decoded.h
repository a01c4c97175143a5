#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

// Why a record could not be read from JSON. Readers never throw: they hand back a Decoded<T>
// holding either the record or the first failure met, with the keys leading to it.
struct DecodeError {
    enum class Kind {
        KeyNotFound,   // a required key is absent
        ValueNotFound, // a required key holds null
        TypeMismatch,  // a value of another JSON type than the field accepts
        DataCorrupted, // the right type, but a value the field cannot take
    };

    Kind kind = Kind::DataCorrupted;
    // Keys and list positions from the top-level value to the failing one, outermost first:
    // {"threads", "[3]", "peer", "id"}.
    QStringList codingPath;
    QString description;

    // "threads[3].peer.id" (empty for the top-level value).
    QString pathText() const;
    // "<path>: <description>", for diagnostics.
    QString toString() const;

    // The same error seen from one level up, under `component` (a key, or "[i]" for a list
    // position).
    DecodeError under(const QString &component) const &;
    DecodeError under(const QString &component) &&;

    bool operator==(const DecodeError &) const = default;
};

inline QString DecodeError::pathText() const
{
    QString text;
    for (const QString &component : codingPath) {
        if (!text.isEmpty() && !component.startsWith(QLatin1Char('[')))
            text += QLatin1Char('.');
        text += component;
    }
    return text;
}

inline QString DecodeError::toString() const
{
    const QString path = pathText();
    return path.isEmpty() ? description : path + QStringLiteral(": ") + description;
}

inline DecodeError DecodeError::under(const QString &component) const &
{
    DecodeError copy = *this;
    return std::move(copy).under(component);
}

inline DecodeError DecodeError::under(const QString &component) &&
{
    codingPath.prepend(component);
    return std::move(*this);
}

// The result of reading a record: the record, or the DecodeError that stopped it.
//   Decoded<Contact> c = Contact::fromJson(value);
//   if (!c) log(c.error().toString()); else use(*c);
template <typename T> class [[nodiscard]] Decoded
{
public:
    Decoded(const T &value) : m_state(std::in_place_index<0>, value) {}
    Decoded(T &&value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Decoded(const DecodeError &error) : m_state(std::in_place_index<1>, error) {}
    Decoded(DecodeError &&error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The record; only when ok().
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    // The record, or `fallback` when reading failed.
    T valueOr(T fallback) const & { return ok() ? value() : std::move(fallback); }
    T valueOr(T fallback) && { return ok() ? std::move(*this).value() : std::move(fallback); }

    // The record or nothing, for callers that only need to know whether it fitted (the REST
    // decoding helpers turn every failure into one error).
    std::optional<T> toOptional() const &
    {
        return ok() ? std::optional<T>(value()) : std::nullopt;
    }
    std::optional<T> toOptional() &&
    {
        return ok() ? std::optional<T>(std::move(*this).value()) : std::nullopt;
    }
    operator std::optional<T>() const & { return toOptional(); }
    operator std::optional<T>() && { return std::move(*this).toOptional(); }

    // The failure; only when !ok().
    const DecodeError &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, DecodeError> m_state;
};
