/*
 * Checks that the UnicodeText helpers count, cut, classify, fold, trim and case-map text by the
 * characters a reader sees, where one character may span several QChars. The table tests follow
 * the Qt Test pairing: a slot ending in _data fills named rows, and the runner calls the slot of
 * the same name once per row, which fetches its columns by name. The remaining slots compare fixed
 * strings directly. The tests share no state, so their order does not matter.
 */
#include "rules/unicode_text.h"

#include <QTest>

class TestUnicodeText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void characterCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("ascii") << "abc" << 3;
        // Four code points, e, U+0301, t and U+00E9, but the combining accent belongs to the e
        // before it, which leaves 3.
        QTest::newRow("decomposed accent") << QString::fromUtf8("e\u0301t\u00e9") << 3;
        // Five QChars: a surrogate pair for the thumb, another for the skin tone, and the
        // exclamation mark. The tone modifies the thumb, so 2 characters remain.
        QTest::newRow("emoji with skin tone") << QString::fromUtf8("👍🏽!") << 2;
        QTest::newRow("flag") << QString::fromUtf8("🇨🇦") << 1;
        QTest::newRow("family") << QString::fromUtf8("👨‍👩‍👧") << 1;
        // CR followed by LF counts as a single character.
        QTest::newRow("crlf") << "a\r\nb" << 3;
        // Qt 6.4's own boundary finder splits a flag that follows a joined sequence.
        QTest::newRow("family then flag")
            << QString::fromUtf8("👨‍👩‍👧🇨🇦🇫🇷") << 3;
    }
    void characterCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(UnicodeText::characterCount(text), count);
        QCOMPARE(UnicodeText::characters(text).size(), count);
        // Joining the pieces must give back the input, so splitting may neither drop nor alter
        // anything.
        QCOMPARE(UnicodeText::characters(text).join(QString()), text);
    }

    void leftCharacters()
    {
        const QString text = QString::fromUtf8("a👍🏽b");
        QCOMPARE(UnicodeText::leftCharacters(text, 2), QString::fromUtf8("a👍🏽"));
        QCOMPARE(UnicodeText::leftCharacters(text, 0), QString());
        // A limit beyond the three characters present returns the whole text.
        QCOMPARE(UnicodeText::leftCharacters(text, 9), text);
    }

    void numberAndLetter_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<bool>("number");
        QTest::addColumn<bool>("letter");
        QTest::newRow("ascii digit") << "7" << true << false;
        QTest::newRow("arabic-indic digit") << QString::fromUtf8("٣") << true << false;
        // Numbers reach beyond decimal digits: a check for those alone would reject this row, the
        // circled number and the roman numeral.
        QTest::newRow("vulgar fraction") << QString::fromUtf8("⅚") << true << false;
        QTest::newRow("circled number") << QString::fromUtf8("①") << true << false;
        // Lies outside the basic plane, so the one character is two QChars and must be read as a
        // pair.
        QTest::newRow("mathematical digit") << QString::fromUtf8("𝟠") << true << false;
        QTest::newRow("roman numeral") << QString::fromUtf8("Ⅻ") << true << false;
        QTest::newRow("latin letter") << "a" << false << true;
        QTest::newRow("accented letter") << QString::fromUtf8("é") << false << true;
        QTest::newRow("cjk ideograph") << QString::fromUtf8("字") << false << true;
        QTest::newRow("blank") << " " << false << false;
        QTest::newRow("punctuation") << "-" << false << false;
        QTest::newRow("emoji") << QString::fromUtf8("😀") << false << false;
    }
    void numberAndLetter()
    {
        QFETCH(QString, character);
        QFETCH(bool, number);
        QFETCH(bool, letter);
        QCOMPARE(UnicodeText::isNumber(character), number);
        QCOMPARE(UnicodeText::isLetter(character), letter);
    }

    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::addColumn<QString>("withoutAccents");
        QTest::newRow("french") << QString::fromUtf8("Çà Été") << QString::fromUtf8("ca ete")
                                << QString::fromUtf8("Ca Ete");
        // Case folding expands the sharp s to ss, but it carries no accent, so removing diacritics
        // alone leaves it.
        QTest::newRow("sharp s") << QString::fromUtf8("Straße") << "strasse"
                                 << QString::fromUtf8("Straße");
        QTest::newRow("ascii") << "MiXeD"
                               << "mixed"
                               << "MiXeD";
        QTest::newRow("spanish") << QString::fromUtf8("Añejo") << "anejo"
                                 << "Anejo";
    }
    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QFETCH(QString, withoutAccents);
        QCOMPARE(UnicodeText::foldCaseAndDiacritics(text, "fr"), folded);
        QCOMPARE(UnicodeText::foldDiacritics(text), withoutAccents);
    }

    void trimmed()
    {
        // The ends mix a no-break space, tab, line separator, ideographic space and newline; the
        // blank inside the text stays.
        QCOMPARE(UnicodeText::trimmed(QString::fromUtf8("\u00A0\t a b \u2028\u3000\n")),
                 QStringLiteral("a b"));
        QCOMPARE(UnicodeText::trimmed(QStringLiteral(" \n ")), QString());
    }

    void fullCaseMapping()
    {
        // The result is longer than the input, six letters becoming seven, which a mapping of one
        // QChar to one QChar cannot give.
        QCOMPARE(UnicodeText::toUpper(QString::fromUtf8("straße")), QStringLiteral("STRASSE"));
        QCOMPARE(UnicodeText::toLower(QStringLiteral("ÉTÉ")), QString::fromUtf8("été"));
    }
};

QTEST_GUILESS_MAIN(TestUnicodeText)
#include "tst_unicode_text.moc"
