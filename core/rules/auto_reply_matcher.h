#pragma once

#include <QString>

#include <optional>

// How an auto-reply keyword is matched against an incoming message; the service stores one
// mode per account and exchanges it as its raw value.
enum class AutoReplyMatchMode { Whole, FirstWord, Anywhere };

namespace AutoReplyMatchModes {
inline constexpr AutoReplyMatchMode all[] = {
    AutoReplyMatchMode::Whole, AutoReplyMatchMode::FirstWord, AutoReplyMatchMode::Anywhere};
// "whole", "first_word" or "anywhere".
QString rawValue(AutoReplyMatchMode mode);
// Exactly one of the three raw values (case-sensitive); nothing otherwise.
std::optional<AutoReplyMatchMode> fromRawValue(const QString &raw);
} // namespace AutoReplyMatchModes

namespace AutoReplyMatcher {
// Folds case and accents, keeps runs of letters and number characters separated by single
// blanks, in lower case: "Heure d'ouverture?" becomes "heure d ouverture".
QString normalize(const QString &text);
// Whether a message triggers a keyword under a mode: the whole message, its first word (or
// first words, for a keyword of several), or a run of whole words anywhere in it. An empty
// keyword never matches.
bool matches(const QString &message, const QString &keyword, AutoReplyMatchMode mode);
} // namespace AutoReplyMatcher
