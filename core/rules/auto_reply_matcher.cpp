/*
 * Decides whether a message triggers an auto-reply keyword. Both texts pass through normalize(),
 * so the comparisons see only folded words separated by single blanks, and the mode then selects
 * how they are compared.
 */
#include "auto_reply_matcher.h"

#include "rules/unicode_text.h"

#include <QStringList>

namespace AutoReplyMatchModes {

QString rawValue(AutoReplyMatchMode mode)
{
    switch (mode) {
    case AutoReplyMatchMode::Whole:
        return QStringLiteral("whole");
    case AutoReplyMatchMode::FirstWord:
        return QStringLiteral("first_word");
    case AutoReplyMatchMode::Anywhere:
        return QStringLiteral("anywhere");
    }
    return {};
}

std::optional<AutoReplyMatchMode> fromRawValue(const QString &raw)
{
    // Searches through rawValue(), so a new mode needs both a case there and an entry in all.
    for (const AutoReplyMatchMode mode : all) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace AutoReplyMatchModes

namespace AutoReplyMatcher {

QString normalize(const QString &text)
{
    QString result;
    bool skipped = false;
    for (const QString &c :
         UnicodeText::characters(UnicodeText::foldCaseAndDiacritics(text, "en"))) {
        if (UnicodeText::isLetter(c) || UnicodeText::isNumber(c)) {
            // The blank is added only once another kept character follows, so none leads or
            // trails: " Hi!! You? " becomes "hi you".
            if (skipped && !result.isEmpty())
                result += QLatin1Char(' ');
            result += c;
            skipped = false;
        } else {
            skipped = true;
        }
    }
    return UnicodeText::toLower(result, "en");
}

bool matches(const QString &message, const QString &keyword, AutoReplyMatchMode mode)
{
    const QString text = normalize(message);
    const QString key = normalize(keyword);
    // A keyword such as "!!!" normalizes to nothing and would otherwise equal a message made only
    // of punctuation.
    if (key.isEmpty())
        return false;
    switch (mode) {
    case AutoReplyMatchMode::Whole:
        return text == key;
    case AutoReplyMatchMode::FirstWord:
        // The added blank makes the last word match whole: "call me" triggers on "call me now" but
        // not on "callменю".
        if (key.contains(QLatin1Char(' ')))
            return text == key || text.startsWith(key + QLatin1Char(' '));
        return text.section(QLatin1Char(' '), 0, 0) == key;
    case AutoReplyMatchMode::Anywhere: {
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList keyWords = key.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Slides a window of the keyword's length over the words; a keyword longer than the
        // message never enters the loop. "art" is not found in "start now".
        for (qsizetype start = 0; start + keyWords.size() <= words.size(); ++start) {
            if (words.mid(start, keyWords.size()) == keyWords)
                return true;
        }
        return false;
    }
    }
    return false;
}

} // namespace AutoReplyMatcher
