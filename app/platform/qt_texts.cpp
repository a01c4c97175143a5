#include "platform/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

struct Supplied {
    const char *context;
    const char *source;
    const char *fr;
    const char *es;
};

// The kinds the file dialogs give folders and drives (Qt's catalogue of the distribution has
// them under a context that Qt no longer asks).
constexpr Supplied supplied[] = {
    {"QAbstractFileIconProvider", "Folder", "Dossier", "Carpeta"},
    {"QAbstractFileIconProvider", "File Folder", "Dossier", "Carpeta"},
    {"QAbstractFileIconProvider", "Drive", "Lecteur", "Unidad"},
    {"QAbstractFileIconProvider", "File", "Fichier", "Archivo"},
};

} // namespace

QString QtTexts::Supplement::translate(const char *context, const char *sourceText, const char *,
                                       int) const
{
    if (!context || !sourceText)
        return {};
    const bool french = m_language == QLatin1String("fr");
    const bool spanish = m_language == QLatin1String("es");
    if (!french && !spanish)
        return {};
    for (const Supplied &entry : supplied) {
        if (qstrcmp(entry.context, context) == 0 && qstrcmp(entry.source, sourceText) == 0)
            return QString::fromUtf8(french ? entry.fr : entry.es);
    }
    return {};
}

QtTexts::QtTexts() : m_startLocale(QLocale()) {}

QtTexts::~QtTexts()
{
    QCoreApplication::removeTranslator(&m_supplement);
    QCoreApplication::removeTranslator(&m_qt);
    QLocale::setDefault(m_startLocale);
}

void QtTexts::apply(const QString &language)
{
    m_language = language;
    QCoreApplication::removeTranslator(&m_supplement);
    QCoreApplication::removeTranslator(&m_qt);
    // The language's names with the user's own country (French of Canada for a Canadian desktop).
    const QLocale system = QLocale::system();
    const QLocale chosen(QLocale::codeToLanguage(language), system.territory());
    QLocale::setDefault(chosen.language() == QLocale::AnyLanguage ? m_startLocale : chosen);
    m_supplement.setLanguage(language);
    // Installed last, looked at first: the distribution's catalogue, then the supplement for
    // what it lacks (a translator answers only the texts it has).
    if (m_qt.load(QStringLiteral("qtbase_") + language,
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&m_qt);
    QCoreApplication::installTranslator(&m_supplement);
}
