#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

using StringTables = QHash<QString, QHash<QString, QString>>;
using TextArgs = QHash<QString, QString>;

// The process-wide string tables and the current language. Every text the user reads is looked
// up here by a dotted key ("call.ringing"), in the current language, then in French, then the
// key itself; placeholders are names between "{{" and "}}".
class Localizer
{
public:
    // Built on first use from the compiled-in string table; stops the program when the table is
    // missing or malformed (there is no built-in fallback).
    static Localizer &shared();

    explicit Localizer(StringTables tables, QString language = QStringLiteral("fr"));

    QString text(const QString &key, const TextArgs &args = {}) const;
    // Stores the code as it is: no check that a table exists for it.
    void setLanguage(const QString &language);
    // Safe to read from any thread while the main thread changes it.
    QString language() const;
    const StringTables &tables() const { return m_tables; }

    // Reads a string table: an object of language codes, each an object of key to text. Returns
    // nothing for any other shape.
    static std::optional<StringTables> parseTables(const QByteArray &json);

private:
    const StringTables m_tables;
    mutable QMutex m_languageLock;
    QString m_language;
};

// Looks a key up in the process-wide tables.
inline QString localized(const QString &key, const TextArgs &args = {})
{
    return Localizer::shared().text(key, args);
}

// The user's language choice, stored in the user defaults as its raw value.
enum class LanguagePreference { System, Fr, En, Es };

namespace LanguagePreferences {
inline constexpr LanguagePreference all[] = {LanguagePreference::System, LanguagePreference::Fr,
                                             LanguagePreference::En, LanguagePreference::Es};
QString rawValue(LanguagePreference preference);
// Exactly "system", "fr", "en" or "es" (case-sensitive); nothing otherwise.
std::optional<LanguagePreference> fromRawValue(const QString &raw);
} // namespace LanguagePreferences

namespace LanguageResolver {
// Turns the choice and the system's preferred language tags into "fr", "en" or "es".
QString resolve(LanguagePreference preference, const QStringList &preferredLanguages);
} // namespace LanguageResolver

// A few desktop-specific labels carried in the program itself rather than the string table.
namespace DesktopCopy {
QString text(const QString &key, const QString &language);
} // namespace DesktopCopy
