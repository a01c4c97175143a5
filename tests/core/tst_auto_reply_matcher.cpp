/*
 * Checks how a message text is compared with an auto-reply keyword. The text forms of the match
 * modes must survive a round trip, normalisation must reduce text to lower-case words with single
 * spaces between them, and matching must compare whole words under the chosen mode. QTest runs a
 * _data method first and then calls the test of the same name once per row. The expected matches
 * rest on normalised text, so changing normalisation can change them too.
 */
#include "rules/auto_reply_matcher.h"

#include <QTest>

// QTest stores column values by meta type, so the enum must be known to QMetaType before
// matches_data uses it as a column.
Q_DECLARE_METATYPE(AutoReplyMatchMode)

class TestAutoReplyMatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rawValues()
    {
        QCOMPARE(AutoReplyMatchModes::rawValue(AutoReplyMatchMode::Whole), QStringLiteral("whole"));
        QCOMPARE(AutoReplyMatchModes::rawValue(AutoReplyMatchMode::FirstWord),
                 QStringLiteral("first_word"));
        QCOMPARE(AutoReplyMatchModes::rawValue(AutoReplyMatchMode::Anywhere),
                 QStringLiteral("anywhere"));
        // Walks the full list of modes, so a mode added there is covered too. A text form that
        // cannot be read back, or that two modes share, fails here.
        for (const AutoReplyMatchMode mode : AutoReplyMatchModes::all)
            QCOMPARE(AutoReplyMatchModes::fromRawValue(AutoReplyMatchModes::rawValue(mode)), mode);
        // Reading is exact: the spelling firstWord, a capitalised Whole and an empty text all give
        // no mode instead of a default.
        QCOMPARE(AutoReplyMatchModes::fromRawValue(QStringLiteral("firstWord")), std::nullopt);
        QCOMPARE(AutoReplyMatchModes::fromRawValue(QStringLiteral("Whole")), std::nullopt);
        QCOMPARE(AutoReplyMatchModes::fromRawValue(QString()), std::nullopt);
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("punctuation dropped") << "Prix?!"
                                             << "prix";
        // The apostrophe becomes a word break instead of vanishing, so d'ouverture gives the two
        // words d and ouverture. The phrase rows in matches_data depend on this.
        QTest::newRow("apostrophe separates") << "Heure d'ouverture"
                                              << "heure d ouverture";
        QTest::newRow("accents removed") << QString::fromUtf8("été") << "ete";
        // Mixed blanks and punctuation collapse into one space, and the ends are trimmed.
        QTest::newRow("runs of separators") << "  a -- b\t\nc  "
                                            << "a b c";
        QTest::newRow("digits kept") << "Code 42!"
                                     << "code 42";
        // Plain lower-casing leaves ß as it is; it has to unfold to ss so that both spellings
        // meet.
        QTest::newRow("sharp s") << QString::fromUtf8("STRASSE straße") << "strasse strasse";
        QTest::newRow("emoji separates") << QString::fromUtf8("oui👍non") << "oui non";
        QTest::newRow("only punctuation") << "?!..."
                                          << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("other scripts kept")
            << QString::fromUtf8("Привет, МИР") << QString::fromUtf8("привет мир");
    }
    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AutoReplyMatcher::normalize(text), expected);
    }

    void matches_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<AutoReplyMatchMode>("mode");
        QTest::addColumn<bool>("expected");
        const auto whole = AutoReplyMatchMode::Whole;
        const auto first = AutoReplyMatchMode::FirstWord;
        const auto anywhere = AutoReplyMatchMode::Anywhere;
        QTest::newRow("whole: Prix!") << "Prix!"
                                      << "prix" << whole << true;
        QTest::newRow("whole: Prix svp") << "Prix svp"
                                         << "prix" << whole << false;
        QTest::newRow("first: Prix svp") << "Prix svp"
                                         << "prix" << first << true;
        QTest::newRow("first: Le prix") << "Le prix"
                                        << "prix" << first << false;
        // Words are compared complete: prixfixe begins with prix but is one different word, so a
        // plain prefix test would match wrongly.
        QTest::newRow("first: Prixfixe") << "Prixfixe"
                                         << "prix" << first << false;
        QTest::newRow("anywhere: Le prix svp") << "Le prix svp"
                                               << "prix" << anywhere << true;
        QTest::newRow("anywhere: Les prixfixes") << "Les prixfixes"
                                                 << "prix" << anywhere << false;
        QTest::newRow("first, phrase with question mark") << "Heures d'ouverture?"
                                                          << "heures d'ouverture" << first << true;
        QTest::newRow("first, phrase then more") << "Heures d'ouverture svp"
                                                 << "heures d'ouverture" << first << true;
        QTest::newRow("first, phrase later") << "Quelles heures d'ouverture"
                                             << "heures d'ouverture" << first << false;
        // As text, heures d ouverture is a prefix of heures d ouvertures, but the third words
        // differ. Phrases are therefore compared word by word as well.
        QTest::newRow("first, phrase prefix of a word") << "Heures d'ouvertures"
                                                        << "heures d'ouverture" << first << false;
        QTest::newRow("anywhere, phrase later") << "Quelles heures d'ouverture"
                                                << "heures d'ouverture" << anywhere << true;
        QTest::newRow("anywhere, words out of order") << "ouverture d heures"
                                                      << "heures d'ouverture" << anywhere << false;
        QTest::newRow("anywhere, message shorter") << "heures"
                                                   << "heures d'ouverture" << anywhere << false;
        // Keyword and message both normalise to nothing, and two equal empty texts must still not
        // match. Without that rule, a keyword made of punctuation alone would answer messages it
        // has no word in common with.
        QTest::newRow("whole, punctuation keyword") << "?!"
                                                    << "?!" << whole << false;
        QTest::newRow("first, punctuation keyword") << "?! oui"
                                                    << "?!" << first << false;
        QTest::newRow("anywhere, punctuation keyword") << "?! oui"
                                                       << "!?" << anywhere << false;
        QTest::newRow("anywhere, empty message") << ""
                                                 << "prix" << anywhere << false;
        QTest::newRow("first, empty message") << ""
                                              << "prix" << first << false;
        QTest::newRow("accents ignored") << QString::fromUtf8("ÉTÉ") << "ete" << whole << true;
    }
    void matches()
    {
        QFETCH(QString, message);
        QFETCH(QString, keyword);
        QFETCH(AutoReplyMatchMode, mode);
        QFETCH(bool, expected);
        QCOMPARE(AutoReplyMatcher::matches(message, keyword, mode), expected);
    }
};

QTEST_GUILESS_MAIN(TestAutoReplyMatcher)
#include "tst_auto_reply_matcher.moc"
