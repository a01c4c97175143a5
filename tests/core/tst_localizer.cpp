/*
 * Checks how a text is found by language and key, how its {{name}} placeholders are filled, how
 * JSON tables are parsed and how a language is picked from a preference and the system's tags.
 * French is the base: a new Localizer starts in it, and it answers where a table or the tags give
 * no match. Small tables built in code cover the lookup rules; the shipped table is checked for
 * its keys and placeholders alone.
 */
#include "localizer.h"

#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <thread>

namespace {
// The two tables differ on purpose: English lacks only.fr, so a lookup there must fall back to
// French, and both exists in each with a different text, so the result shows which table answered.
// There is no table for de.
StringTables sampleTables()
{
    return {
        {QStringLiteral("fr"),
         {{QStringLiteral("only.fr"), QStringLiteral("Bonjour")},
          {QStringLiteral("both"), QStringLiteral("Les deux")},
          {QStringLiteral("twice"), QStringLiteral("{{n}} et {{n}}")},
          {QStringLiteral("blanks"), QStringLiteral("{{ n }}")}}},
        {QStringLiteral("en"), {{QStringLiteral("both"), QStringLiteral("Both")}}},
    };
}

QSet<QString> placeholders(const QString &text)
{
    // The name is whatever stands between the braces, blanks included: {{n}} gives "n" and {{ n }}
    // gives " n ", which count as two different names.
    static const QRegularExpression re(QStringLiteral("\\{\\{([^}]*)\\}\\}"));
    QSet<QString> names;
    for (const auto &match : re.globalMatch(text))
        names.insert(match.captured(1));
    return names;
}
} // namespace

class TestLocalizer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lookup_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<TextArgs>("args");
        QTest::addColumn<QString>("expected");
        const TextArgs none;
        QTest::newRow("own table") << "en"
                                   << "both" << none << "Both";
        QTest::newRow("french fallback") << "en"
                                         << "only.fr" << none << "Bonjour";
        QTest::newRow("key fallback") << "en"
                                      << "nowhere" << none << "nowhere";
        QTest::newRow("no table for code") << "de"
                                           << "both" << none << "Les deux";
        QTest::newRow("no table, no key") << "de"
                                          << "x.y" << none << "x.y";
        QTest::newRow("placeholder twice") << "fr"
                                           << "twice" << TextArgs{{"n", "3"}} << "3 et 3";
        QTest::newRow("no arguments") << "fr"
                                      << "twice" << none << "{{n}} et {{n}}";
        // Names match by case: a value for N leaves {{n}} as it is.
        QTest::newRow("capital name") << "fr"
                                      << "twice" << TextArgs{{"N", "3"}} << "{{n}} et {{n}}";
        // The blanks belong to the name here, so a value for n does not fill it.
        QTest::newRow("blanks in braces") << "fr"
                                          << "blanks" << TextArgs{{"n", "3"}} << "{{ n }}";
        QTest::newRow("unused argument") << "en"
                                         << "both" << TextArgs{{"x", "1"}} << "Both";
        // Filling comes after the fallback, so a key returned as its own text has its placeholder
        // filled too: count {{n}} with n = 7 gives count 7.
        QTest::newRow("key as result still filled")
            << "fr"
            << "count {{n}}" << TextArgs{{"n", "7"}} << "count 7";
    }
    void lookup()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(TextArgs, args);
        QFETCH(QString, expected);
        Localizer localizer(sampleTables());
        QCOMPARE(localizer.language(), QStringLiteral("fr"));
        localizer.setLanguage(language);
        // The code is kept as given even when it has no table, as with de; the fallback belongs to
        // text(), not to setLanguage().
        QCOMPARE(localizer.language(), language);
        QCOMPARE(localizer.text(key, args), expected);
    }

    void parseTables_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("good") << QByteArray(R"({"fr":{"a.b":"x"},"en":{}})") << true;
        QTest::newRow("array at top") << QByteArray(R"([{"fr":{}}])") << false;
        // One value that is not a string rejects the whole document, valid neighbours included.
        QTest::newRow("number text") << QByteArray(R"({"fr":{"a":"x","b":3}})") << false;
        // Tables are flat: a dotted key such as a.b is one name, not a path into nested objects.
        QTest::newRow("nested object") << QByteArray(R"({"fr":{"a":{"b":"x"}}})") << false;
        QTest::newRow("language not object") << QByteArray(R"({"fr":"x"})") << false;
        QTest::newRow("not json") << QByteArray("{\"fr\":") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void parseTables()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QCOMPARE(Localizer::parseTables(json).has_value(), valid);
    }

    // The shipped table loads, and every text of every language names the same placeholders as
    // its French original, so a translation never drops a value the caller fills in.
    void shippedTable()
    {
        const Localizer &shared = Localizer::shared();
        QCOMPARE(&shared, &Localizer::shared());
        const StringTables &tables = shared.tables();
        // These checks come first because an absent language would give an empty table below, and
        // the loop would then pass without comparing anything.
        QVERIFY(tables.contains(QStringLiteral("fr")));
        QVERIFY(tables.contains(QStringLiteral("en")));
        QVERIFY(tables.contains(QStringLiteral("es")));
        const auto &french = tables[QStringLiteral("fr")];
        for (const QString &lang : {QStringLiteral("en"), QStringLiteral("es")}) {
            const auto &table = tables[lang];
            for (auto it = table.begin(); it != table.end(); ++it) {
                // The check goes one way: a translation may lack a French key, which a lookup
                // covers by falling back, but may not add one that French does not have.
                QVERIFY2(french.contains(it.key()), qPrintable(lang + ": " + it.key()));
                QVERIFY2(placeholders(it.value()) == placeholders(french[it.key()]),
                         qPrintable(lang + ": " + it.key()));
            }
        }
    }

    void resolve_data()
    {
        QTest::addColumn<LanguagePreference>("preference");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("expected");
        using P = LanguagePreference;
        QTest::newRow("de then en") << P::System << QStringList{"de-DE", "en-US"} << "en";
        QTest::newRow("EN_gb") << P::System << QStringList{"EN_gb"} << "en";
        QTest::newRow("fr-CA then en") << P::System << QStringList{"fr-CA", "en"} << "fr";
        QTest::newRow("es-419") << P::System << QStringList{"es-419"} << "es";
        QTest::newRow("pt, zh") << P::System << QStringList{"pt-BR", "zh-Hans"} << "fr";
        QTest::newRow("empty list") << P::System << QStringList{} << "fr";
        QTest::newRow("leading separator") << P::System << QStringList{"-es"} << "es";
        // A tag with no letters in it is passed over and does not end the search.
        QTest::newRow("only separators") << P::System << QStringList{"-_", "en"} << "en";
        QTest::newRow("en overrides") << P::En << QStringList{"fr-FR"} << "en";
        QTest::newRow("fr overrides") << P::Fr << QStringList{"es"} << "fr";
        QTest::newRow("es overrides") << P::Es << QStringList{} << "es";
    }
    void resolve()
    {
        QFETCH(LanguagePreference, preference);
        QFETCH(QStringList, tags);
        QFETCH(QString, expected);
        QCOMPARE(LanguageResolver::resolve(preference, tags), expected);
    }

    void preferenceRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("system") << "system" << int(LanguagePreference::System);
        QTest::newRow("es") << "es" << int(LanguagePreference::Es);
        QTest::newRow("System") << "System" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("de") << "de" << -1;
    }
    void preferenceRawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const auto preference = LanguagePreferences::fromRawValue(raw);
        QCOMPARE(preference ? int(*preference) : -1, expected);
        // An accepted value must be written back as the same string, or a saved preference would
        // not read back.
        if (preference)
            QCOMPARE(LanguagePreferences::rawValue(*preference), raw);
    }

    void desktopCopy_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quit es") << "quit"
                                 << "es"
                                 << "Salir";
        QTest::newRow("quit de") << "quit"
                                 << "de"
                                 << "Quitter";
        // Unlike the language resolver, this lookup takes the code by exact case: EN counts as
        // unknown and gets French.
        QTest::newRow("quit EN") << "quit"
                                 << "EN"
                                 << "Quitter";
        QTest::newRow("quit en") << "quit"
                                 << "en"
                                 << "Quit";
        QTest::newRow("unknown key") << "help"
                                     << "en"
                                     << "help";
        // The expected text holds the curly apostrophe U+2019, so a straight one in the table
        // fails.
        QTest::newRow("typographic apostrophe")
            << "cameraUnavailable"
            << "fr"
            << QString::fromUtf8("La caméra n’est pas disponible. Vous pouvez entrer le code "
                                 "de jumelage manuellement.");
    }
    void desktopCopy()
    {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(DesktopCopy::text(key, language), expected);
    }

    // The language is replaced whole while other threads read it.
    void languageAcrossThreads()
    {
        // The two values used below differ in length, two characters and seven, so a half-replaced
        // one would match neither.
        Localizer localizer(sampleTables());
        std::atomic<bool> stop = false;
        std::atomic<int> torn = 0;
        std::thread reader([&] {
            while (!stop) {
                const QString lang = localizer.language();
                if (lang != QLatin1String("fr") && lang != QLatin1String("english"))
                    ++torn;
            }
        });
        for (int i = 0; i < 20000; ++i)
            localizer.setLanguage(i % 2 ? QStringLiteral("fr") : QStringLiteral("english"));
        // The order matters: join() waits for a loop that ends only once stop is set, and the
        // reader uses locals by reference, so it must be finished before they go.
        stop = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }
};

// Builds a main() with QCoreApplication and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp file, so its meta-object code has to be compiled here.
QTEST_GUILESS_MAIN(TestLocalizer)
#include "tst_localizer.moc"
