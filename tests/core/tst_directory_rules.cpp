/*
 * Table-driven checks of the text and attachment rules: folding text for search, matching a query
 * to a name or number, building avatar initials, and refusing files by count, size or type. Qt
 * Test runs each slot once per row of the slot with the same name plus _data, and QFETCH picks the
 * columns by name and type. No state passes between rows. The last two slots have no table: they
 * tie the refusal keys to the localizer's tables and pin the sizes of the extension sets.
 */
#include "localizer.h"
#include "rules/directory_rules.h"

#include <QTest>

// QFETCH and addColumn carry values through QVariant, so the enum has to be declared as a metatype
// before a table can have a column of it.
Q_DECLARE_METATYPE(AttachmentCheck)

class TestDirectoryRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accent and case") << QString::fromUtf8("Éric") << "eric";
        QTest::newRow("decomposed accent") << QString::fromUtf8("E\u0301ric") << "eric";
        QTest::newRow("blanks trimmed") << " \t Jean \n"
                                        << "jean";
        QTest::newRow("inner blanks kept") << "Jean  Paul"
                                           << "jean  paul";
        // Folding can lengthen text: six letters go in and seven come out, so positions in folded
        // text do not map back to the original.
        QTest::newRow("sharp s folds fully") << QString::fromUtf8("Straße") << "strasse";
        // The cedilla is dropped as a mark, but œ is a letter of its own and is not split into o
        // and e.
        QTest::newRow("cedilla and ligature")
            << QString::fromUtf8("François Œuvre") << QString::fromUtf8("francois œuvre");
        // Case folding gives the ordinary sigma even at the end of a word, where lower-casing by
        // context would give the final form.
        QTest::newRow("greek final sigma")
            << QString::fromUtf8("ΟΔΟΣ") << QString::fromUtf8("οδοσ");
        QTest::newRow("no-break space trimmed") << QString::fromUtf8("\u00A0Zoé\u3000") << "zoe";
    }
    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DirectorySearch::fold(text), expected);
    }

    // A query matches when each of its words is found somewhere in the name, in any order, or when
    // its digits are found as one run among the digits of the number. An empty query has no word
    // that could fail.
    void matches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty query") << ""
                                     << "Anyone"
                                     << "" << true;
        QTest::newRow("blank query") << "   \t"
                                     << "Anyone"
                                     << "" << true;
        QTest::newRow("accented query, plain name") << QString::fromUtf8("Éric") << "eric"
                                                    << "" << true;
        QTest::newRow("accented query, capital name") << QString::fromUtf8("Éric") << "ERIC"
                                                      << "" << true;
        QTest::newRow("plain query, accented name")
            << "helene" << QString::fromUtf8("Hélène Roy") << "" << true;
        QTest::newRow("words in any order") << "jean tremblay"
                                            << "Tremblay, Jean"
                                            << "" << true;
        QTest::newRow("partial words in any order") << "trem je"
                                                    << "Tremblay, Jean"
                                                    << "" << true;
        // Both query words are found inside the one name word, so a name word is not used up by
        // the first query word it satisfies.
        QTest::newRow("one name word for two query words") << "tr em"
                                                           << "Tremblay"
                                                           << "" << true;
        QTest::newRow("substring") << "tre"
                                   << "Tremblay"
                                   << "" << true;
        QTest::newRow("word missing") << "jean roy"
                                      << "Tremblay, Jean"
                                      << "" << false;
        QTest::newRow("digits") << "514555"
                                << "Reception"
                                << "(514) 555-0199" << true;
        QTest::newRow("digits with separators") << "514-555"
                                                << "Reception"
                                                << "(514) 555-0199" << true;
        // The digits of the number are 5145550199: 514 and 0199 are both there, but 555 stands
        // between them and the run must be unbroken.
        QTest::newRow("digits not contiguous") << "5140199"
                                               << "Reception"
                                               << "(514) 555-0199" << false;
        // The number field holds the very text of the query, yet it must not match, because only
        // digits are compared with it.
        QTest::newRow("letters never match by number") << "abc"
                                                       << "Reception"
                                                       << "abc" << false;
        QTest::newRow("extension digits") << "20"
                                          << "Reception"
                                          << "201" << true;
        QTest::newRow("other script digits")
            << QString::fromUtf8("٥١٤") << "Reception" << QString::fromUtf8("٥١٤٥٥٥") << true;
        QTest::newRow("name holds digits of query") << "201"
                                                    << "Salle 201"
                                                    << "" << true;
        QTest::newRow("no match") << "zed"
                                  << "Tremblay"
                                  << "5145550199" << false;
    }
    void matches()
    {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(bool, expected);
        QCOMPARE(DirectorySearch::matches(query, name, number), expected);
        // Folded once, the entry and the query give the same verdict.
        QCOMPARE(DirectorySearch::matches(DirectorySearch::FoldedQuery::of(query),
                                          DirectorySearch::FoldedEntry::of(name, number)),
                 expected);
    }

    // The initials are the first character of each of the first two words, upper-cased, with #
    // when there is no word at all.
    void initials_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two words") << "jean tremblay"
                                   << "JT";
        QTest::newRow("three words") << "Jean Paul Tremblay"
                                     << "JP";
        QTest::newRow("one word") << "reception"
                                  << "R";
        QTest::newRow("empty") << ""
                               << "#";
        QTest::newRow("blanks only") << " \t\n "
                                     << "#";
        QTest::newRow("digits") << "123 456"
                                << "14";
        QTest::newRow("any white space")
            << QString::fromUtf8("\u00A0élise\tnoël") << QString::fromUtf8("ÉN");
        // Upper-casing one letter can give two, so the result is three characters long though it
        // stands for two words.
        QTest::newRow("sharp s upper-cases fully") << QString::fromUtf8("ßtrasse x") << "SSX";
        // Thumb and skin tone are two code points, four UTF-16 units, shown as one character;
        // cutting after the first unit would leave half a surrogate pair.
        QTest::newRow("emoji stays whole")
            << QString::fromUtf8("👍🏽 ok") << QString::fromUtf8("👍🏽O");
        // The combining accent travels with its letter and the result stays decomposed: QCOMPARE
        // would not accept the single letter É here.
        QTest::newRow("decomposed accent stays whole")
            << QString::fromUtf8("e\u0301mile") << QString::fromUtf8("E\u0301");
    }
    void initials()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AvatarText::initials(text), expected);
    }

    // The mark equals the initials as long as they hold a letter; otherwise it is a question mark,
    // so 514 555 does not give 55 and empty text does not give #.
    void mark_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << "jean tremblay"
                              << "JT";
        QTest::newRow("digits") << "514 555"
                                << "?";
        QTest::newRow("punctuation") << "+ - #"
                                     << "?";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("digits then a letter") << "5 a"
                                              << "5A";
    }
    void mark()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AvatarText::mark(text), expected);
    }

    void check_data()
    {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<AttachmentCheck>("expected");
        // 100 times 1024 times 1024 bytes. The rows below show it is the first refused size, so
        // limit - 1 is the largest accepted one.
        const qint64 limit = 104857600;
        QStringList eleven(11, QStringLiteral("pdf"));
        QList<qint64> elevenSizes(11, 10);
        elevenSizes[3] = limit;
        QTest::newRow("no files") << QStringList() << QList<qint64>() << AttachmentCheck::Ok;
        QTest::newRow("ten files") << QStringList(10, QStringLiteral("jpg")) << QList<qint64>(10, 1)
                                   << AttachmentCheck::Ok;
        // The fourth file alone would give TooLarge, so this row proves that the count is judged
        // before the sizes.
        QTest::newRow("eleven, one too large") << eleven << elevenSizes << AttachmentCheck::TooMany;
        QTest::newRow("exactly 100 MiB") << QStringList{"pdf", "png", "txt"}
                                         << QList<qint64>{1, limit, 3} << AttachmentCheck::TooLarge;
        QTest::newRow("just under 100 MiB")
            << QStringList{"pdf"} << QList<qint64>{limit - 1} << AttachmentCheck::Ok;
        QTest::newRow("upper-case PDF")
            << QStringList{"PDF"} << QList<qint64>{5} << AttachmentCheck::Ok;
        QTest::newRow("exe") << QStringList{"pdf", "exe"} << QList<qint64>{5, 5}
                             << AttachmentCheck::TypeNotAllowed;
        QTest::newRow("no extension")
            << QStringList{""} << QList<qint64>{5} << AttachmentCheck::TypeNotAllowed;
        // The file breaks both rules and the size is reported, which completes the order: count,
        // size, type.
        QTest::newRow("size before type")
            << QStringList{"exe"} << QList<qint64>{limit} << AttachmentCheck::TooLarge;
        QTest::newRow("extension with dot")
            << QStringList{".pdf"} << QList<qint64>{5} << AttachmentCheck::TypeNotAllowed;
        // Ten names fill the longest accepted list, and the zero sizes show that empty files pass.
        QTest::newRow("every image type") << QStringList{"jpg",  "jpeg", "png", "gif", "webp",
                                                         "heic", "heif", "bmp", "tif", "tiff"}
                                          << QList<qint64>(10, 0) << AttachmentCheck::Ok;
        // The fourteen document types are split into two lists of seven, since a single list would
        // be refused as TooMany before its types counted.
        QTest::newRow("every document type, first part")
            << QStringList{"mp4", "mov", "mp3", "m4a", "aac", "pdf", "txt"} << QList<qint64>(7, 0)
            << AttachmentCheck::Ok;
        QTest::newRow("every document type, second part")
            << QStringList{"csv", "doc", "docx", "xls", "xlsx", "ppt", "pptx"}
            << QList<qint64>(7, 0) << AttachmentCheck::Ok;
    }
    void check()
    {
        QFETCH(QStringList, extensions);
        QFETCH(QList<qint64>, sizes);
        QFETCH(AttachmentCheck, expected);
        QCOMPARE(AttachmentRules::check(extensions, sizes), expected);
    }

    void refusalKeysAreInTheStringTable()
    {
        // Ok is left out: its key is empty, as extensionSets checks, so there is no message to
        // look up.
        for (const AttachmentCheck check : {AttachmentCheck::TooMany, AttachmentCheck::TooLarge,
                                            AttachmentCheck::TypeNotAllowed}) {
            const QString key = AttachmentRules::refusalKey(check);
            for (const char *language : {"fr", "en", "es"})
                QVERIFY2(
                    Localizer::shared().tables().value(QString::fromLatin1(language)).contains(key),
                    qPrintable(key));
        }
    }

    void extensionSets()
    {
        // These counts equal the number of names listed in check_data, so a set that grows fails
        // here even though each row there still passes.
        QCOMPARE(AttachmentRules::imageExtensions().size(), 10);
        QCOMPARE(AttachmentRules::documentExtensions().size(), 14);
        QCOMPARE(AttachmentRules::refusalKey(AttachmentCheck::Ok), QString());
        QCOMPARE(AttachmentRules::refusalKey(AttachmentCheck::TooMany),
                 QStringLiteral("chat.tooManyFiles"));
        QCOMPARE(AttachmentRules::refusalKey(AttachmentCheck::TooLarge),
                 QStringLiteral("chat.fileTooLarge"));
        QCOMPARE(AttachmentRules::refusalKey(AttachmentCheck::TypeNotAllowed),
                 QStringLiteral("chat.fileNotAllowed"));
    }
};

// A core application object is enough, as no window is made. The moc include below is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDirectoryRules)
#include "tst_directory_rules.moc"
