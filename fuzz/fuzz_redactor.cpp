// Plants secrets, in every form the diagnostics log must not keep, between pieces of arbitrary
// text, and checks that the redacted line keeps none of them. Every other character of a secret
// is a marker ("Z", or "7" in a number) that the surrounding text never holds, so any two
// characters of a secret left in the line are found.
#include "rules/redactor.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : data(data), size(size) {}
    bool empty() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }

private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
};

const char *const secretKeys[] = {"password",      "Password",   "passwd",       "new_password",
                                  "sip_password",  "token",      "access_token", "refresh_token",
                                  "voip_token",    "push_token", "ha1",          "x-auth-token",
                                  "client_secret", "PASSWORD",   "old.password"};
const char *const parameters[] = {"code", "signature", "mytoken", "Token", "access_token"};

template <std::size_t N> QString pick(Input &in, const char *const (&names)[N])
{
    return QString::fromLatin1(names[in.byte() % N]);
}

// Text around the secrets: anything but the markers, quotation marks and backslashes (which
// would open or escape a value of the planted form's own line).
QString context(Input &in)
{
    QString text;
    const int length = in.byte() % 48;
    for (int i = 0; i < length && !in.empty(); ++i) {
        const QChar c = QChar(char16_t(in.byte()));
        if (c == u'Z' || c == u'7' || c == u'"' || c == u'\'' || c == u'\\' ||
            (c.unicode() < 0x20 && c != u'\n' && c != u'\t'))
            continue;
        text += c;
    }
    return text;
}

// A secret of `alphabet`, with a marker at every other place. A long one now and then.
QString secret(Input &in, QStringView alphabet, QChar marker = u'Z')
{
    const std::uint8_t head = in.byte();
    int length = 1 + head % 24;
    if (head >= 250)
        length = 21000 + (head - 250) * 4000;
    QString text;
    for (int i = 0; i < length; ++i)
        text += (i % 2 == 0) ? marker : alphabet[in.byte() % alphabet.size()];
    return text;
}

const QString printable = [] {
    QString text;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        text += QChar(c);
    return text + QStringLiteral("é€\t\u2028");
}();
const QString urlEncoded = QStringLiteral("abcXYZ0189%._~+-");
const QString b64token = QStringLiteral("abcXYZ0189-._~+/=");
const QString base64 = QStringLiteral("abcXYZ0189+/=");
const QString digits = QStringLiteral("0123456789");

// The text of `value` inside a JSON string.
QString jsonEscaped(const QString &value)
{
    QString text;
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\')
            text += u'\\';
        if (c.unicode() < 0x20) {
            text += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            continue;
        }
        text += c;
    }
    return text;
}

QString colon(Input &in)
{
    static const char *const forms[] = {":", ": ", " : ", ":\t"};
    return QString::fromLatin1(forms[in.byte() % 4]);
}

QString plant(Input &in)
{
    switch (in.byte() % 16) {
    case 0: // JSON, logged as is or inside one or two levels of JSON strings
    case 1: {
        QString json = "{\"" + pick(in, secretKeys) + u'"' + colon(in) + u'"' +
                       jsonEscaped(secret(in, printable)) + "\",\"user\":\"jean\"}";
        for (int level = in.byte() % 3; level > 0; --level)
            json = "{\"body\":\"" + jsonEscaped(json) + "\"}";
        return json;
    }
    case 2: { // single quotation marks
        QString value = secret(in, printable);
        value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        return "{'" + pick(in, secretKeys) + u'\'' + colon(in) + u'\'' + value + "'}";
    }
    case 3: // a number
        return "{\"" + pick(in, secretKeys) + u'"' + colon(in) + secret(in, digits, u'7') +
               ",\"n\":1}";
    case 4: // a form body or a query
        return QString::fromLatin1(in.byte() % 2 ? "user=jean&" : "") + pick(in, secretKeys) +
               u'=' + secret(in, urlEncoded) + "&lang=fr";
    case 5:
        return "https://h/p?a=1&" + pick(in, parameters) + u'=' + secret(in, urlEncoded) +
               QString::fromLatin1(in.byte() % 2 ? "#frag" : "&x=1");
    case 6: { // bearer tokens
        static const char *const forms[] = {"Bearer %1", "Authorization: Bearer %1",
                                            "bearer Bearer %1", "{\"auth\":\"Bearer %1\",\"x\":1}",
                                            "BEARER\t%1,"};
        return QString::fromLatin1(forms[in.byte() % 5]).arg(secret(in, b64token));
    }
    case 7:
        return "Proxy-Authorization: Digest username=\"201\", response=\"" + secret(in, printable) +
               u'"';
    case 8:
        return Redactor::tokenPrefix() + secret(in, QStringLiteral("abcXYZ0189._-"));
    case 9:
        return "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + secret(in, base64) + "|2^20|1:4";
    case 10:
        return "algorithm 1 master key " + secret(in, base64);
    case 11: // key: value
        return pick(in, secretKeys) + colon(in) + secret(in, b64token);
    case 12: // a value cut short: the rest of the line is the value's
        return "{\"" + pick(in, secretKeys) + "\":\"" + jsonEscaped(secret(in, printable));
    case 13: // a value cut short, then the next key
        return "{\"token\":\"abc (cut) \"" + pick(in, secretKeys) + "\":\"" +
               jsonEscaped(secret(in, printable)) + "\"}";
    case 14: // a value cut before its key's closing quotation mark
        return "{\"token\":\"abc (cut)" + pick(in, secretKeys) + "\":\"" +
               jsonEscaped(secret(in, printable)) + "\"}";
    default: // a SIP message with a digest
        return "REGISTER sip:pbx SIP/2.0\r\nAuthorization: Digest username=\"201\", nonce=\"" +
               secret(in, b64token) + "\"\r\nVia: SIP/2.0/TLS 10.0.0.2\r\n";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    QString line = context(in);
    for (int planted = 0; planted < 4 && !in.empty(); ++planted)
        line += QChar(u' ') + plant(in) + u' ' + context(in);
    const QString redacted = Redactor::redact(line);
    if (redacted.contains(u'Z') || redacted.contains(u'7')) {
        std::fprintf(stderr, "secret kept:\n%s\n->\n%s\n", qPrintable(line.left(2000)),
                     qPrintable(redacted.left(2000)));
        std::abort();
    }
    return 0;
}
