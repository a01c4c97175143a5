/*
 * Pins down the rules that turn what a user types, or a link carries, into something to show,
 * compare, dial or keep: phone numbers, caller ID names, tel: links and pairing codes. The rules
 * are tested through tables of rows, an input and its expected output. Digits are not limited to
 * ASCII, so other scripts and characters of two UTF-16 units appear among the rows. Tel links and
 * pairing codes can also give no result, and their accepted results are fed back in to see that
 * they come out unchanged.
 */
#include "rules/phone_rules.h"

#include <QTest>

namespace {
// Stands for an absent result in the tables.
const QString absent = QStringLiteral("<absent>");

// Turns an absent result into a visible marker, so one text column can expect either a value or
// none and a failure prints which it was.
QString shown(const std::optional<QString> &value)
{
    return value.value_or(absent);
}
} // namespace

class TestPhoneRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void phoneDisplay_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ten digits with dashes") << "514-555-0199"
                                                << "(514) 555-0199";
        // Eleven digits are regrouped when the first is 1; the plus is dropped and the 1 stands
        // before the brackets.
        QTest::newRow("plus one with blanks") << "+1 514 555 0199"
                                              << "1 (514) 555-0199";
        QTest::newRow("eleven digits starting with 2") << "25145550199"
                                                       << "25145550199";
        QTest::newRow("seven digits") << "555-0199"
                                      << "555-0199";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letters among ten digits") << "tel 514 abc 5550199"
                                                  << "(514) 555-0199";
        // The digits are counted and kept in their own script, not turned into ASCII ones.
        QTest::newRow("arabic-indic digits")
            << QString::fromUtf8("٥١٤٥٥٥٠١٩٩") << QString::fromUtf8("(٥١٤) ٥٥٥-٠١٩٩");
        QTest::newRow("full-width digits") << QString::fromUtf8("５１４５５５０１９９")
                                           << QString::fromUtf8("(５１４) ５５５-０１９９");
        QTest::newRow("twelve digits unchanged") << "+44 20 7946 09581"
                                                 << "+44 20 7946 09581";
    }
    void phoneDisplay()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(PhoneFormat::display(input), expected);
    }

    void phoneMatch_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Mathematical bold digits lie outside the basic plane: two UTF-16 units each.
        const auto bold = [](const char *digits) {
            // Bold 0 is U+1D7CE and the others follow in order, so '5' gives U+1D7D3. Each digit
            // is built as one UCS-4 character, since it does not fit in one QChar.
            QString text;
            for (const char *d = digits; *d; ++d)
                text += QString::fromUcs4(std::u32string(1, U'\U0001D7CE' + (*d - '0')).data(), 1);
            return text;
        };
        QTest::newRow("equal") << "5145550199"
                               << "514-555-0199" << true;
        // A leading 1 is ignored when ten digits follow it, so 15145550199 equals 5145550199.
        QTest::newRow("country code") << "5145550199"
                                      << "+1 514 555 0199" << true;
        QTest::newRow("country code reversed") << "+15145550199"
                                               << "(514) 555-0199" << true;
        // Only seven digits follow the 1 here, so it counts as part of the number.
        QTest::newRow("short prefix") << "5550199"
                                      << "15550199" << false;
        QTest::newRow("nine digits") << "145550199"
                                     << "5145550199" << false;
        QTest::newRow("different") << "5145550199"
                                   << "5145550198" << false;
        // Two texts without digits do not match, not even when equal; otherwise numbers left empty
        // would all pass for the same one.
        QTest::newRow("no digits itself") << "abc"
                                          << "abc" << false;
        QTest::newRow("one empty") << ""
                                   << "5145550199" << false;
        QTest::newRow("short equal") << "123"
                                     << "1-2-3" << true;
        QTest::newRow("other script, equal")
            << QString::fromUtf8("٥١٤٥٥٥٠١٩٩") << QString::fromUtf8("+1 ٥١٤ ٥٥٥ ٠١٩٩") << true;
        // Five bold digits take ten UTF-16 units. Counted by units they would pass for a ten-digit
        // number, and the 1 before them for a country code.
        QTest::newRow("five wide digits are not ten")
            << bold("51455") << "1" + bold("51455") << false;
        QTest::newRow("ten wide digits with prefix")
            << bold("5145550199") << "1" + bold("5145550199") << true;
        QTest::newRow("wide digits equal") << bold("123") << bold("123") << true;
    }
    void phoneMatch()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(PhoneMatch::same(a, b), same);
        // Both orders are asked, as either side may be the one with the country code.
        QCOMPARE(PhoneMatch::same(b, a), same);
    }

    void dialForSIP_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Trimming comes first, so the plus is still found behind leading blanks. For +1 the plus
        // and the separators go and the 1 stays.
        QTest::newRow("plus one, blanks around") << "  +1 514 555 0199 \n"
                                                 << "15145550199";
        // A plus before another country code becomes 011, the international prefix of North
        // America: +33 1 23 45 67 89 gives 01133123456789.
        QTest::newRow("plus 33") << "+33 1 23 45 67 89"
                                 << "01133123456789";
        QTest::newRow("no plus keeps blanks") << "514 555 0199"
                                              << "514 555 0199";
        QTest::newRow("no plus trimmed") << "\t514 555 0199\r\n"
                                         << "514 555 0199";
        QTest::newRow("feature code") << "*72"
                                      << "*72";
        QTest::newRow("lone plus") << "+"
                                   << "011";
        // After a plus only digits are kept: +1-800-FLOWERS gives 1800, while the same text
        // without its plus keeps the letters.
        QTest::newRow("letters after plus dropped") << "+1-800-FLOWERS"
                                                    << "1800";
        QTest::newRow("letters without plus kept") << "1-800-FLOWERS"
                                                   << "1-800-FLOWERS";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks only") << "   "
                                     << "";
        QTest::newRow("plus not first") << "00 +1 514"
                                        << "00 +1 514";
        // The first digit is an Arabic-Indic one, not ASCII 1, so the number is treated as
        // international and gets 011 before its own digits.
        QTest::newRow("non-ascii one is not 1")
            << QString::fromUtf8("+١٢") << QString::fromUtf8("011١٢");
    }
    void dialForSIP()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(DialString::forSIP(typed), expected);
    }

    void hideMyNumber_data()
    {
        QTest::addColumn<QString>("dial");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("expected");
        QTest::newRow("off, long number") << "15145550199" << false << false;
        // Seven digits is the smallest number that qualifies; six, in the next row, is too short.
        QTest::newRow("seven digits") << "5550199" << true << true;
        QTest::newRow("six digits") << "555019" << true << false;
        QTest::newRow("extension") << "201" << true << false;
        // A star anywhere turns the rule off, however many digits there are.
        QTest::newRow("star code before number") << "*675145550199" << true << false;
        QTest::newRow("star anywhere") << "5145550199*" << true << false;
        // Digits are counted, not characters: nine characters here hold seven digits, and nine in
        // the next row hold six.
        QTest::newRow("seven digits with separators") << "555-01-99" << true << true;
        QTest::newRow("six digits and letters") << "555abc019" << true << false;
        QTest::newRow("international") << "01133123456789" << true << true;
        QTest::newRow("empty") << "" << true << false;
    }
    void hideMyNumber()
    {
        QFETCH(QString, dial);
        QFETCH(bool, enabled);
        QFETCH(bool, expected);
        QCOMPARE(HideMyNumber::applies(dial, enabled), expected);
    }

    void sanitizeTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Accents go, letters become capitals, leading blanks vanish and runs of blanks shrink to
        // one.
        QTest::newRow("accents, blanks, punctuation")
            << QString::fromUtf8("  café  du  coin!") << "CAFE DU COIN";
        // Blanks are merged before characters are dropped, so the two around the exclamation mark
        // both remain.
        QTest::newRow("blanks around a dropped character") << "a ! b"
                                                           << "A  B";
        QTest::newRow("twenty letters cut to fifteen") << "abcdefghijklmnopqrst"
                                                       << "ABCDEFGHIJKLMNO";
        QTest::newRow("sharp s becomes two letters") << QString::fromUtf8("straße") << "STRASSE";
        QTest::newRow("allowed punctuation") << "o'neil & co., ltd-"
                                             << "O'NEIL & CO., L";
        QTest::newRow("tab dropped") << "a\tb"
                                     << "AB";
        QTest::newRow("emoji between blanks") << QString::fromUtf8("Zoë 😀 x") << "ZOE  X";
        // Fourteen letters and a blank make fifteen. The blank stays, because in a text still
        // being typed it may precede the next word; saved() trims it.
        QTest::newRow("trailing blank survives the cut") << "abcdefghijklmn opq"
                                                         << "ABCDEFGHIJKLMN ";
        QTest::newRow("leading blanks never survive") << "   \t  x"
                                                      << "X";
        // Accents can be split from ó and ź, which leaves O and Z, but ł has no such parts in
        // Unicode and is dropped like the Greek letter.
        QTest::newRow("non-latin letters dropped") << QString::fromUtf8("Ωmega łódź") << "MEGA ODZ";
        QTest::newRow("other digits kept")
            << QString::fromUtf8("ab ٣٤") << QString::fromUtf8("AB ٣٤");
        QTest::newRow("empty") << ""
                               << "";
    }
    void sanitizeTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(CallerIDName::sanitizeTyping(typed), expected);
    }

    void saved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain name") << "Acme Inc."
                                    << "DEFAULT"
                                    << "ACME INC.";
        // A refused name gives the default exactly as passed in, with its own case and accent, not
        // cleaned like a typed one.
        QTest::newRow("unknown in lower case") << "unknown"
                                               << "Mon défaut"
                                               << "Mon défaut";
        QTest::newRow("anonymous with blanks") << "  Anonymous "
                                               << "X"
                                               << "X";
        // The comparison with the refused names comes after cleaning, so a dropped character does
        // not hide the word.
        QTest::newRow("anonymous with punctuation") << "anonymous!"
                                                    << "X"
                                                    << "X";
        QTest::newRow("blanks only") << "    "
                                     << "Acme, Inc."
                                     << "Acme, Inc.";
        QTest::newRow("only dropped characters") << "!!!"
                                                 << "d"
                                                 << "d";
        // The cut at fifteen comes first and leaves a trailing blank, then the trim takes it:
        // fourteen letters remain.
        QTest::newRow("trailing blank trimmed") << "abcdefghijklmn opq"
                                                << "X"
                                                << "ABCDEFGHIJKLMN";
        QTest::newRow("word containing unknown") << "unknowns"
                                                 << "X"
                                                 << "UNKNOWNS";
    }
    void saved()
    {
        QFETCH(QString, name);
        QFETCH(QString, defaultName);
        QFETCH(QString, expected);
        QCOMPARE(CallerIDName::saved(name, defaultName), expected);
    }

    void rejectedNames()
    {
        QCOMPARE(CallerIDName::rejected(),
                 (QSet<QString>{QStringLiteral("UNKNOWN"), QStringLiteral("ANONYMOUS")}));
    }

    void defaultName_data()
    {
        QTest::addColumn<bool>("hasTenant");
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tenant with blanks") << true << "  Acme \n"
                                            << "Acme";
        // No tenant, or one made of blanks only, gives the second name, whose own blanks are left
        // in place; a tenant's name is trimmed.
        QTest::newRow("absent tenant") << false << ""
                                       << " Jean Tremblay ";
        QTest::newRow("blank tenant") << true << " \t\n "
                                      << " Jean Tremblay ";
        QTest::newRow("empty tenant") << true << ""
                                      << " Jean Tremblay ";
    }
    void defaultName()
    {
        QFETCH(bool, hasTenant);
        QFETCH(QString, tenant);
        QFETCH(QString, expected);
        const auto given = hasTenant ? std::optional<QString>(tenant) : std::nullopt;
        QCOMPARE(CallerIDName::defaultName(given, QStringLiteral(" Jean Tremblay ")), expected);
    }

    void telLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plus one with dashes") << "tel:+1-514-555-0199"
                                              << "+15145550199";
        QTest::newRow("double slash") << "tel://514-555-0199"
                                      << "5145550199";
        // The cut must come before digits are gathered, or the 12 of the extension would join the
        // number.
        QTest::newRow("parameter cut") << "tel:514-555-0199;ext=12"
                                       << "5145550199";
        QTest::newRow("query cut") << "tel:514-555-0199?call=1"
                                   << "5145550199";
        QTest::newRow("upper-case scheme, encoded plus") << "TEL:%2B1-514-555-0199"
                                                         << "+15145550199";
        QTest::newRow("inner plus dropped") << "tel:1+2"
                                            << "12";
        QTest::newRow("lone plus") << "tel:+" << absent;
        QTest::newRow("no number") << "tel:abc" << absent;
        QTest::newRow("empty") << "tel:" << absent;
        QTest::newRow("other scheme") << "sip:5145550199@example.com" << absent;
        QTest::newRow("no scheme") << "5145550199" << absent;
        QTest::newRow("star and hash") << "tel:*72%23"
                                       << "*72#";
        // A raw hash is part of the number here, not the start of a URL fragment.
        QTest::newRow("hash as written") << "tel:*72#"
                                         << "*72#";
        QTest::newRow("double slash and plus") << "tel://+1-514-555-0199"
                                               << "+15145550199";
        QTest::newRow("double slash and star") << "tel://*72"
                                               << "*72";
        QTest::newRow("scheme only in the middle") << "x-tel:514" << absent;
        QTest::newRow("lone percent") << "tel:%" << absent;
        QTest::newRow("undecodable byte dropped") << "tel:%FF12"
                                                  << "12";
        QTest::newRow("encoded blank") << "tel:+1%20514%20555"
                                       << "+1514555";
        // ZZ is not a hexadecimal pair, so the text stays as written, and then the percent and the
        // letters are dropped as characters that cannot be dialled.
        QTest::newRow("malformed escape kept as written") << "tel:%ZZ123"
                                                          << "123";
        // Each pair of escapes is one character in UTF-8: D9 A5 is U+0665 and D9 A1 is U+0661,
        // Arabic-Indic five and one.
        QTest::newRow("encoded non-ascii digits") << "tel:%D9%A5%D9%A1" << QString::fromUtf8("٥١");
        QTest::newRow("seventy digits cut to 64")
            << QStringLiteral("tel:") + QString(70, QLatin1Char('7'))
            << QString(64, QLatin1Char('7'));

        // Hostile links: each dials a number made of its own characters, or nothing. An escape
        // is decoded whole or kept as written; the hex digits of an escape never join the number.
        QTest::newRow("undecodable byte after the number") << "tel:911%E9"
                                                           << "911";
        // The escape takes exactly two characters, E9, and leaves 911; the byte it stands for is
        // not valid UTF-8 here and is dropped.
        QTest::newRow("undecodable byte before the number") << "tel:%E9911"
                                                            << "911";
        // A0 goes as one escape. Were its 0 taken for a digit, the result would be +330612345678.
        QTest::newRow("undecodable byte among escapes") << "tel:%2B33%A0612345678"
                                                        << "+33612345678";
        // The first percent has no two hexadecimal digits after it and is dropped alone, so %23
        // still decodes to a hash.
        QTest::newRow("percent before an escape") << "tel:%%23"
                                                  << "#";
        // F0 9F opens a four-byte character that is cut short. It is dropped without taking the
        // plus along, and the plus still counts as first.
        QTest::newRow("cut sequence before a plus") << "tel:%F0%9F%2B1"
                                                    << "+1";
        // C0 B1 would be the digit 1 if UTF-8 allowed the longer form; it does not, so nothing is
        // left to dial.
        QTest::newRow("overlong encoding of a digit") << "tel:%C0%B1%C0%B2" << absent;
        QTest::newRow("encoded nul") << "tel:%00" << absent;
        // Decoding comes before the cut, so %3B ends the number just as a plain semicolon does.
        QTest::newRow("encoded semicolon cuts") << "tel:514%3B555"
                                                << "514";
        QTest::newRow("only undecodable bytes") << "tel:%E9%A0%FF" << absent;
        // An all-digit authority is a number, not an IPv4 address.
        QTest::newRow("all-digit authority") << "tel://911"
                                             << "911";
        // Read as an IPv4 address, 1234567 would turn into 0.18.214.135.
        QTest::newRow("seven-digit authority") << "tel://1234567"
                                               << "1234567";
        // Invisible characters never ride along with a digit.
        QTest::newRow("combining accent") << "tel:5145550100%CC%81"
                                          << "5145550100";
        QTest::newRow("zero-width joiner") << "tel:51455501%E2%80%8D00"
                                           << "5145550100";
        QTest::newRow("tag character") << "tel:5145550100%F3%A0%81%81"
                                       << "5145550100";
        QTest::newRow("right-to-left override") << "tel:%E2%80%AE5145550100"
                                                << "5145550100";
        QTest::newRow("keycap") << "tel:1%EF%B8%8F%E2%83%A3"
                                << "1";
        QTest::newRow("combining accent as written") << QStringLiteral("tel:51\u0301#") << "51#";
        // Seventy sevens, each with an accent: the accents go before the cut, so 64 plain digits
        // remain and not 64 characters of mixed text.
        QTest::newRow("accents cannot pass the 64 characters")
            << QStringLiteral("tel:") + QStringLiteral("7\u0301").repeated(70)
            << QString(64, QLatin1Char('7'));
    }
    void telLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        const std::optional<QString> number = TelLink::number(link);
        QCOMPARE(shown(number), expected);
        // What a link dials is itself a link that dials the same.
        if (number) {
            QCOMPARE(shown(TelLink::number(QStringLiteral("tel:") + *number)), *number);
            // Encoding turns +, * and # into %2B, %2A and %23 and other scripts into UTF-8
            // escapes, so the second pass also goes through the decoding.
            const QString encoded = QString::fromLatin1(number->toUtf8().toPercentEncoding());
            QCOMPARE(shown(TelLink::number(QStringLiteral("tel:") + encoded)), *number);
        }
    }

    void pairingNormalize_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower case with blank") << "abcde 12345"
                                               << "ABCDE-12345";
        QTest::newRow("with hyphen") << "abcde-12345"
                                     << "ABCDE-12345";
        QTest::newRow("spread out") << " a b c d e 1 2 3 4 5 "
                                    << "ABCDE-12345";
        // Anything that is not a letter or digit is dropped, the underscore too; the ten
        // characters left are split five and five.
        QTest::newRow("punctuation dropped") << "ab.cd/e1_23:45"
                                             << "ABCDE-12345";
        // Exactly ten characters are needed: nine and eleven are refused, not padded or cut.
        QTest::newRow("nine") << "abcde1234" << absent;
        QTest::newRow("eleven") << "abcde123456" << absent;
        QTest::newRow("empty") << "" << absent;
        QTest::newRow("accented letters kept")
            << QString::fromUtf8("éàçüöabcde") << QString::fromUtf8("ÉÀÇÜÖ-ABCDE");
        // Nine characters typed, but capitals make SS of the first, so the count of ten is taken
        // after that: SSABC and D1234.
        QTest::newRow("sharp s counts twice") << QString::fromUtf8("ßabcd1234") << "SSABC-D1234";
        // The letter e and its combining accent are two code points but one character in the
        // count, and the result keeps them decomposed, hence form D in the expected text.
        QTest::newRow("decomposed accent stays with its letter")
            << QStringLiteral("e\u0301bcde12345")
            << QStringLiteral("\u00C9BCDE-12345").normalized(QString::NormalizationForm_D);
        // Characters kept apart by a separator that would join once it is gone: no code.
        QTest::newRow("hangul jamo") << QStringLiteral("\u1100-\u1161BCD12345") << absent;
        // U+0D4E attaches to the character after it. The tab held it apart from the 1; without the
        // tab fewer than ten characters remain.
        QTest::newRow("prepended letter before the dash")
            << QStringLiteral("abcd\u0D4E\t12345") << absent;
        QTest::newRow("prepended letter at the start")
            << QStringLiteral("\u0D4E-abcde1234") << absent;
    }
    void pairingNormalize()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const std::optional<QString> code = PairingCode::normalize(typed);
        QCOMPARE(shown(code), expected);
        // A code is what its own normalizing gives: the pairing form accepts what a link filled.
        if (code)
            QCOMPARE(shown(PairingCode::normalize(*code)), *code);
    }

    void pairingFromURL_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "redevovavir://pair?code=abcde12345"
                               << "ABCDE-12345";
        // QUrl puts the scheme and host in lower case; the name of the query item, in the next
        // row, must match exactly.
        QTest::newRow("upper-case scheme and host") << "REDEVOVAVIR://PAIR?code=abcde-12345"
                                                    << "ABCDE-12345";
        QTest::newRow("name in capitals") << "redevovavir://pair?CODE=abcde12345" << absent;
        QTest::newRow("no query") << "redevovavir://pair" << absent;
        QTest::newRow("other host") << "redevovavir://join?code=abcde12345" << absent;
        QTest::newRow("other scheme") << "https://pair?code=abcde12345" << absent;
        QTest::newRow("no host") << "redevovavir:pair?code=abcde12345" << absent;
        // The item is found by name, not place, and %20 is decoded first: left encoded, its 2 and
        // 0 would count as characters of the code.
        QTest::newRow("encoded blank, second item") << "redevovavir://pair?x=1&code=abcde%2012345"
                                                    << "ABCDE-12345";
        QTest::newRow("first code wins") << "redevovavir://pair?code=abcde12345&code=zzzzz99999"
                                         << "ABCDE-12345";
        QTest::newRow("item without value") << "redevovavir://pair?code" << absent;
        QTest::newRow("empty value") << "redevovavir://pair?code=" << absent;
        QTest::newRow("short code") << "redevovavir://pair?code=abc" << absent;
        QTest::newRow("with a path") << "redevovavir://pair/?code=abcde12345"
                                     << "ABCDE-12345";
        QTest::newRow("hangul jamo kept apart by a dash")
            << "redevovavir://pair?code=%E1%84%80-%E1%85%A1BCD12345" << absent;
    }
    void pairingFromURL()
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(shown(PairingCode::fromURL(QUrl(link))), expected);
    }
};

QTEST_GUILESS_MAIN(TestPhoneRules)
#include "tst_phone_rules.moc"
