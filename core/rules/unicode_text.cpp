/*
 * Finds character boundaries in UTF-16 text and classifies, folds, cases and trims it with ICU.
 * Counting, splitting and left-cutting all pass a callback to one boundary walker, which takes a
 * short path for plain ASCII and otherwise drives a break iterator kept per thread. Classification
 * looks at the first code point of a character, so accents or joiners that follow it do not change
 * the answer. Folding and casing copy the text into an ICU string, transform it and copy it back,
 * and the result may differ in length from the input.
 */
#include "unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// Copies the text, so the result can be changed in place. ICU lengths are 32-bit, so the text must
// hold fewer than 2^31 units.
icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    // The length is passed because ICU's buffer need not end with a null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

char32_t firstCodePoint(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QChar first = text.at(0);
    // Joins a valid surrogate pair into one code point: D83D DE00 gives U+1F600. An unpaired
    // surrogate falls through and is returned as its own value.
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

bool isAscii(const QString &text)
{
    // An empty text passes, so callers take their ASCII path for it.
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Removes the non-spacing marks from a canonically decomposed text and recomposes it.
icu::UnicodeString stripMarks(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    // ICU calls do nothing once `status` holds a failure, so one check covers both lookups. On
    // failure the text comes back with its marks.
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Only category Mn is dropped: U+00E9 decomposes to "e" and U+0301, and "e" is kept.
        // Spacing and enclosing marks stay.
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        // Steps by one or two units, so that a surrogate pair is read once and whole.
        i += U16_LENGTH(c);
    }
    // Decomposition also splits characters that carry no mark, such as Hangul syllables;
    // recomposing joins them again.
    const icu::UnicodeString recomposed = nfc->normalize(kept, status);
    return U_FAILURE(status) ? kept : recomposed;
}

// Calls `visit` with the end of each user-perceived character until it returns false. ICU's
// character break iterator, not QTextBoundaryFinder: Qt 6.4 splits a flag that follows a
// joined emoji sequence into two characters.
template <typename Visit> void forEachCharacterEnd(const QString &text, Visit visit)
{
    if (text.isEmpty())
        return;
    bool ascii = true;
    for (const QChar c : text) {
        // A CR sends even an ASCII text to the iterator, which gives "\r\n" a single end, at 2.
        if (c.unicode() >= 0x80 || c == QLatin1Char('\r')) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // Every ASCII character but CR (which joins a following LF) is one character.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            if (!visit(i))
                return;
        }
        return;
    }
    // One iterator per thread, made once: building one loads the break rules.
    thread_local std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    if (!prototype) {
        // Without break rules an end is reported after each UTF-16 unit, so the last end is still
        // the text's length.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            if (!visit(i))
                return;
        }
        return;
    }
    // A read-only alias of the text's buffer, without a copy; `text` must stay unchanged during
    // the walk.
    const icu::UnicodeString icuText(false, reinterpret_cast<const char16_t *>(text.utf16()),
                                     static_cast<int32_t>(text.size()));
    // The iterator refers to this text until the next setText, so it is set on each call before
    // any move. `visit` must not start another walk on this thread, which would move the shared
    // iterator to a different text.
    prototype->setText(icuText);
    prototype->first();
    for (int32_t end = prototype->next(); end != icu::BreakIterator::DONE;
         end = prototype->next()) {
        if (!visit(qsizetype(end)))
            return;
    }
}

} // namespace

namespace UnicodeText {

QList<qsizetype> characterEnds(const QString &text)
{
    QList<qsizetype> ends;
    forEachCharacterEnd(text, [&](qsizetype end) {
        ends.append(end);
        return true;
    });
    return ends;
}

QStringList characters(const QString &text)
{
    QStringList result;
    qsizetype start = 0;
    forEachCharacterEnd(text, [&](qsizetype end) {
        // Each character runs from the previous end to this one, so the pieces joined give the
        // text back.
        result.append(text.mid(start, end - start));
        start = end;
        return true;
    });
    return result;
}

qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    forEachCharacterEnd(text, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString leftCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    qsizetype seen = 0;
    // Stays at the full size when the text has fewer than `count` characters, so the whole text is
    // returned.
    qsizetype cut = text.size();
    forEachCharacterEnd(text, [&](qsizetype end) {
        // Stops the walk at the wanted end: for "e", U+0301, "a" and a count of 1, the first end
        // is 2, so the accent stays with its letter.
        if (++seen == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return text.left(cut);
}

bool isNumber(const QString &character)
{
    if (character.isEmpty())
        return false;
    // A keycap emoji starts with its digit and therefore counts as numeric.
    return u_getIntPropertyValue(static_cast<UChar32>(firstCodePoint(character)),
                                 UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetter(const QString &character)
{
    if (character.isEmpty())
        return false;
    return u_isalpha(static_cast<UChar32>(firstCodePoint(character)));
}

bool containsLetter(const QString &text)
{
    for (const QString &c : characters(text)) {
        if (isLetter(c))
            return true;
    }
    return false;
}

QString numberCharacters(const QString &text)
{
    if (isAscii(text)) {
        // In ASCII every character is one code unit, and only 0-9 are numeric.
        QString digits;
        for (const QChar c : text) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        }
        return digits;
    }
    QString result;
    for (const QString &c : characters(text)) {
        // Appends the whole character, including any marks after its first code point.
        if (isNumber(c))
            result += c;
    }
    return result;
}

QString foldCaseAndDiacritics(const QString &text, const char *locale)
{
    Q_UNUSED(locale); // Only the Turkic languages fold differently; fr and en use the default.
    // For ASCII, lower-casing equals full case folding, and there are no marks to remove.
    if (isAscii(text))
        return text.toLower();
    icu::UnicodeString folded = toIcu(text);
    // Folding comes before stripping because it can produce marks itself: U+0130 folds to "i" and
    // U+0307, and the dot is then removed.
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return fromIcu(stripMarks(folded));
}

QString foldDiacritics(const QString &text)
{
    if (isAscii(text))
        return text;
    return fromIcu(stripMarks(toIcu(text)));
}

QString toUpper(const QString &text, const char *locale)
{
    icu::UnicodeString mapped = toIcu(text);
    // The locale matters: "i" becomes U+0130 under "tr" but "I" under "en".
    mapped.toUpper(icu::Locale(locale));
    return fromIcu(mapped);
}

QString toLower(const QString &text, const char *locale)
{
    icu::UnicodeString mapped = toIcu(text);
    mapped.toLower(icu::Locale(locale));
    return fromIcu(mapped);
}

bool isWhiteSpace(char32_t codePoint)
{
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

QString trimmed(const QString &text)
{
    // White_Space code points are all in the Basic Multilingual Plane.
    qsizetype start = 0;
    qsizetype end = text.size();
    // Surrogates are not white space, so testing single units cannot cut a pair in two.
    while (start < end && isWhiteSpace(text.at(start).unicode()))
        ++start;
    // Bounded by `start`: a text of two spaces leaves both at 2, and the result is empty.
    while (end > start && isWhiteSpace(text.at(end - 1).unicode()))
        --end;
    return text.mid(start, end - start);
}

} // namespace UnicodeText
