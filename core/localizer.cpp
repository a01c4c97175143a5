/*
 * Supplies the texts shown to the user, from two separate sources. The shared Localizer is loaded
 * once from a compiled-in JSON table, starts in French and answers in whatever language
 * setLanguage last stored. DesktopCopy holds its few labels in the code and is told the language
 * on each call, so it does not follow the Localizer by itself. LanguageResolver reduces a stored
 * preference and the system's tags to one of the three codes that both sources are keyed by.
 */
#include "localizer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace {

const QString resourceFolder = QStringLiteral(":/BrivaneCore_BrivaneCore.bundle");

// Being noreturn, it lets loadShared use the file and the tables after each check without another
// branch. The flush comes first because abort() need not write out buffered streams.
[[noreturn]] void stop(const char *message)
{
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

// Each step has its own message, so the last line on stderr tells a missing resource folder from a
// missing, unreadable or malformed table.
Localizer *loadShared()
{
    // The table is a resource compiled into the core library.
    if (!QFile::exists(resourceFolder))
        stop("unable to find bundle named BrivaneCore_BrivaneCore");
    QFile file(resourceFolder + QStringLiteral("/Strings.json"));
    if (!file.exists())
        stop("string table Strings.json is missing from BrivaneCore_BrivaneCore");
    if (!file.open(QIODevice::ReadOnly))
        stop("string table Strings.json cannot be read");
    auto tables = Localizer::parseTables(file.readAll());
    if (!tables)
        stop("string table Strings.json is not an object of objects of texts");
    return new Localizer(std::move(*tables), QStringLiteral("fr"));
}

} // namespace

Localizer &Localizer::shared()
{
    // C++ runs this initialisation once, and other threads arriving meanwhile wait for it.
    // loadShared must therefore never call shared() or localized(), as it would re-enter its own
    // initialisation.
    static Localizer *instance = loadShared(); // Never freed: lives for the process.
    return *instance;
}

Localizer::Localizer(StringTables tables, QString language)
    : m_tables(std::move(tables)), m_language(std::move(language))
{}

// All or nothing: {"fr": {"quit": 1}} is refused as a whole because one value is not a text. An
// empty object is accepted and gives no tables, after which text() returns the keys themselves.
std::optional<StringTables> Localizer::parseTables(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    StringTables tables;
    const QJsonObject top = doc.object();
    for (auto lang = top.begin(); lang != top.end(); ++lang) {
        if (!lang.value().isObject())
            return std::nullopt;
        const QJsonObject entries = lang.value().toObject();
        QHash<QString, QString> table;
        table.reserve(entries.size());
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (!entry.value().isString())
                return std::nullopt;
            table.insert(entry.key(), entry.value().toString());
        }
        tables.insert(lang.key(), std::move(table));
    }
    return tables;
}

QString Localizer::text(const QString &key, const TextArgs &args) const
{
    QString result = key;
    // The language is copied once, so a setLanguage from another thread cannot change it halfway
    // through the lookup. The tables are const and need no lock.
    const QString lang = language();
    auto table = m_tables.constFind(lang);
    auto french = m_tables.constFind(QStringLiteral("fr"));
    // The fallback works key by key: a Spanish table that lacks one entry shows French for that
    // entry alone.
    if (table != m_tables.cend() && table->contains(key))
        result = table->value(key);
    else if (french != m_tables.cend() && french->contains(key))
        result = french->value(key);
    // Replaces every occurrence of each named placeholder: with name set to "Ana", "{{name}},
    // {{name}}" becomes "Ana, Ana". A placeholder without an argument stays visible in the text,
    // and an argument without a placeholder has no effect.
    for (auto arg = args.begin(); arg != args.end(); ++arg)
        result.replace(QStringLiteral("{{") + arg.key() + QStringLiteral("}}"), arg.value());
    return result;
}

void Localizer::setLanguage(const QString &language)
{
    // Assigning the string while another thread copies it would be a data race. The mutex is not
    // recursive, so nothing that calls language() or text() may run while it is held.
    QMutexLocker lock(&m_languageLock);
    m_language = language;
}

QString Localizer::language() const
{
    QMutexLocker lock(&m_languageLock);
    // The copy is made before the lock is released, so the caller owns a text that later changes
    // do not touch.
    return m_language;
}

namespace LanguagePreferences {

QString rawValue(LanguagePreference preference)
{
    switch (preference) {
    case LanguagePreference::System:
        return QStringLiteral("system");
    case LanguagePreference::Fr:
        return QStringLiteral("fr");
    case LanguagePreference::En:
        return QStringLiteral("en");
    case LanguagePreference::Es:
        return QStringLiteral("es");
    }
    // Reached only for a value outside the four enumerators. A new language needs a case above and
    // an entry in the header's list, since fromRawValue searches that list alone.
    return QStringLiteral("system");
}

std::optional<LanguagePreference> fromRawValue(const QString &raw)
{
    // Compares against rawValue() instead of keeping a second set of texts, so reading and writing
    // a preference cannot drift apart.
    for (LanguagePreference preference : all) {
        if (rawValue(preference) == raw)
            return preference;
    }
    return std::nullopt;
}

} // namespace LanguagePreferences

namespace LanguageResolver {

// An explicit choice wins without looking at the system's tags; only System goes on to the loop,
// where the first supported tag in order of preference decides.
QString resolve(LanguagePreference preference, const QStringList &preferredLanguages)
{
    switch (preference) {
    case LanguagePreference::Fr:
        return QStringLiteral("fr");
    case LanguagePreference::En:
        return QStringLiteral("en");
    case LanguagePreference::Es:
        return QStringLiteral("es");
    case LanguagePreference::System:
        break;
    }
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    for (const QString &tag : preferredLanguages) {
        // Only the part before the first "-" or "_" counts: for "de-DE", "es_MX", "en-US" the code
        // "de" is passed over and "es" is returned. An empty tag has no pieces, gives an empty
        // code and is passed over too.
        const QStringList pieces = tag.split(separators, Qt::SkipEmptyParts);
        const QString code = pieces.isEmpty() ? QString() : pieces.first().toLower();
        if (code == QLatin1String("fr") || code == QLatin1String("en") ||
            code == QLatin1String("es"))
            return code;
    }
    // No tag named a supported language, or the list was empty.
    return QStringLiteral("fr");
}

} // namespace LanguageResolver

namespace DesktopCopy {

namespace {
// One label in its three languages. The key is plain ASCII and matched exactly; the texts are
// UTF-8.
struct Entry {
    const char *key;
    const char *fr;
    const char *en;
    const char *es;
};
// clang-format off
constexpr Entry entries[] = {
    {"audio", "Audio", "Audio", "Audio"},
    {"audioInput", "Entrée audio", "Audio input", "Entrada de audio"},
    {"audioOutput", "Sortie audio", "Audio output", "Salida de audio"},
    {"startAtLogin", "Ouvrir à la connexion", "Open at login", "Abrir al iniciar sesión"},
    {"openSettings", "Ouvrir Réglages", "Open Settings", "Abrir Configuración"},
    {"cameraUnavailable",
     "La caméra n\u2019est pas disponible. Vous pouvez entrer le code de jumelage manuellement.",
     "The camera is unavailable. You can enter the pairing code manually.",
     "La cámara no está disponible. Puede introducir el código de emparejamiento manualmente."},
    {"quit", "Quitter", "Quit", "Salir"},
    {"commandLineHelp",
     "Utilisation : brivane [LIEN]...\n"
     "Téléphone logiciel du service de téléphonie d\u2019entreprise.\n"
     "\n"
     "  tel:NUMÉRO              appelle ce numéro (par exemple brivane tel:5145550100)\n"
     "  redevovavir://pair?...  jumelle le programme avec votre compte\n"
     "  -h, --help              affiche cette aide et quitte\n"
     "      --version           affiche la version et quitte\n"
     "\n"
     "Si le programme est déjà ouvert, il reçoit les liens et passe au premier plan.\n",
     "Usage: brivane [LINK]...\n"
     "Softphone of the hosted business telephone service.\n"
     "\n"
     "  tel:NUMBER              calls this number (for example brivane tel:5145550100)\n"
     "  redevovavir://pair?...  pairs the program with your account\n"
     "  -h, --help              shows this help and exits\n"
     "      --version           shows the version and exits\n"
     "\n"
     "When the program is already open, it receives the links and comes to the front.\n",
     "Uso: brivane [ENLACE]...\n"
     "Teléfono por software del servicio de telefonía empresarial.\n"
     "\n"
     "  tel:NÚMERO              llama a este número (por ejemplo brivane tel:5145550100)\n"
     "  redevovavir://pair?...  empareja el programa con su cuenta\n"
     "  -h, --help              muestra esta ayuda y sale\n"
     "      --version           muestra la versión y sale\n"
     "\n"
     "Si el programa ya está abierto, recibe los enlaces y pasa al primer plano.\n"},
};
// clang-format on
} // namespace

// Only the exact codes "en" and "es" select those columns, so "en-CA" would get French. An unknown
// key comes back unchanged.
QString text(const QString &key, const QString &language)
{
    // Every table holds the same keys, so the French fallback never differs from the chosen one.
    for (const Entry &entry : entries) {
        if (key != QLatin1String(entry.key))
            continue;
        if (language == QLatin1String("en"))
            return QString::fromUtf8(entry.en);
        if (language == QLatin1String("es"))
            return QString::fromUtf8(entry.es);
        // The accents need UTF-8 decoding: read as Latin-1, the "é" of "Entrée audio" would turn
        // into two characters.
        return QString::fromUtf8(entry.fr);
    }
    return key;
}

} // namespace DesktopCopy
