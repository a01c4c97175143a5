#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// Qt's own texts in the program's language: the file dialogs (their buttons, labels, column
// headers, the kinds of the files listed) and the standard buttons. It loads the distribution's
// translations of Qt for the language, adds the few texts of the file dialogs that those lack,
// and makes the language the default of Qt's own widgets (the names of the file types come from
// there). Main thread; one at a time.
class QtTexts
{
public:
    QtTexts();
    ~QtTexts();
    QtTexts(const QtTexts &) = delete;
    QtTexts &operator=(const QtTexts &) = delete;

    // Switches to `language` ("fr", "es", "en"): open dialogs follow at once.
    void apply(const QString &language);
    QString language() const { return m_language; }

    // The texts Qt's own catalogue lacks for a language, by context and source text.
    class Supplement : public QTranslator
    {
    public:
        void setLanguage(const QString &language) { m_language = language; }
        bool isEmpty() const override { return false; }
        QString translate(const char *context, const char *sourceText,
                          const char *disambiguation = nullptr, int n = -1) const override;

    private:
        QString m_language;
    };

private:
    QTranslator m_qt;
    Supplement m_supplement;
    QString m_language;
    QLocale m_startLocale;
};
