/*
 * Collects the numeric code points of a phone text in order, then chooses a layout by their count
 * and, for eleven, by the first one. ICU's character data decides what is numeric.
 */
#include "records/phone_display.h"

#include <QStringList>

#include <unicode/uchar.h>

QString contactPhoneDisplay(const QString &phone)
{
    QStringList digits; // one entry per numeric code point (a surrogate pair stays whole)
    for (qsizetype i = 0; i < phone.size(); ++i) {
        char32_t code = phone.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < phone.size() &&
            phone.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(phone.at(i), phone.at(i + 1));
            length = 2;
        }
        if (u_getIntPropertyValue(UChar32(code), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            digits.append(phone.mid(i, length));
        // The loop's own step covers one code unit, so a surrogate pair skips one more.
        i += length - 1;
    }
    const auto join = [&](qsizetype from, qsizetype to) {
        QString text;
        for (qsizetype k = from; k < to; ++k)
            text += digits.at(k);
        return text;
    };
    if (digits.size() == 10)
        return QLatin1Char('(') + join(0, 3) + QStringLiteral(") ") + join(3, 6) +
               QLatin1Char('-') + join(6, 10);
    // "+12345678901" gives "1 (234) 567-8901"; eleven characters with another first digit fall
    // through to the unchanged text.
    if (digits.size() == 11 && digits.at(0) == QLatin1String("1"))
        return QStringLiteral("1 (") + join(1, 4) + QStringLiteral(") ") + join(4, 7) +
               QLatin1Char('-') + join(7, 11);
    return phone;
}
