#include "rules/redactor.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class TestRedactor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void redact_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        const QString prefix = Redactor::tokenPrefix();

        QTest::newRow("authorization bearer") << "Authorization: Bearer eyJhbGciOi.payload.sig"
                                              << "Authorization: [redacted]";
        QTest::newRow("authorization without blanks") << "authorization:Bearer abc"
                                                      << "authorization:[redacted]";
        QTest::newRow("authorization, whole value")
            << "AUTHORIZATION :  Basic dXNlcjpwYXNz extra words"
            << "AUTHORIZATION :  [redacted]";
        QTest::newRow("sip digest, whole value")
            << "Authorization: Digest username=\"201\", realm=\"pbx\", nonce=\"5f2a\", "
               "uri=\"sip:pbx\", response=\"9a8b7c\", algorithm=MD5"
            << "Authorization: [redacted]";
        QTest::newRow("proxy authorization in a sip message")
            << "INVITE sip:100@pbx SIP/2.0\r\nProxy-Authorization: Digest username=\"201\", "
               "nonce=\"5f2a\", response=\"9a8b7c\"\r\nVia: SIP/2.0/TLS 10.0.0.2\r\n"
            << "INVITE sip:100@pbx SIP/2.0\r\nProxy-Authorization: [redacted]\r\nVia: SIP/2.0/TLS "
               "10.0.0.2\r\n";
        QTest::newRow("authenticate challenge kept")
            << "WWW-Authenticate: Digest realm=\"pbx\", nonce=\"5f2a\""
            << "WWW-Authenticate: Digest realm=\"pbx\", nonce=\"5f2a\"";

        QTest::newRow("bearer elsewhere") << "sending bearer abc123 now"
                                          << "sending Bearer [redacted] now";
        QTest::newRow("bearer in capitals") << "BEARER xyz"
                                            << "Bearer [redacted]";
        QTest::newRow("bearer inside a word") << "unbearer xyz"
                                              << "unbearer xyz";

        QTest::newRow("service token") << "got " + prefix + "AbC.12-x_y rest"
                                       << "got [redacted] rest";
        QTest::newRow("service token in other case") << "got " + prefix.toUpper() + "abc"
                                                     << "got " + prefix.toUpper() + "abc";
        QTest::newRow("service token inside a word") << "x" + prefix + "abc"
                                                     << "x" + prefix + "abc";

        QTest::newRow("json fields")
            << "{\"username\":\"jean\",\"password\":\"s3cret\",\"device_uuid\":\"u-1\"}"
            << "{\"username\":\"jean\",\"password\":\"[redacted]\",\"device_uuid\":\"u-1\"}";
        QTest::newRow("json tokens with blanks")
            << "{\"refresh_token\" : \"r1\", \"access_token\":\"a1\", \"sip_password\": \"p1\"}"
            << "{\"refresh_token\" : \"[redacted]\", \"access_token\":\"[redacted]\", "
               "\"sip_password\": \"[redacted]\"}";
        QTest::newRow("json push and voip tokens")
            << "{\"voip_token\":\"v\",\"push_token\":\"p\",\"token\":\"t\"}"
            << "{\"voip_token\":\"[redacted]\",\"push_token\":\"[redacted]\",\"token\":\"[redacted]"
               "\"}";
        QTest::newRow("json field in capitals") << "{\"Password\":\"s3cret\"}"
                                                << "{\"Password\":\"[redacted]\"}";
        QTest::newRow("json null token") << "{\"token\":null}"
                                         << "{\"token\":null}";
        QTest::newRow("json empty value") << "{\"token\":\"\"}"
                                          << "{\"token\":\"[redacted]\"}";
        QTest::newRow("json other field") << "{\"mytoken\":\"x\"}"
                                          << "{\"mytoken\":\"x\"}";
        QTest::newRow("json escaped quote") << "{\"password\":\"a\\\"b c\",\"user\":\"jean\"}"
                                            << "{\"password\":\"[redacted]\",\"user\":\"jean\"}";
        QTest::newRow("json escaped backslash")
            << "{\"password\":\"a\\\\\",\"user\":\"jean\"}"
            << "{\"password\":\"[redacted]\",\"user\":\"jean\"}";
        // A value that never closes takes the rest of the line with it.
        QTest::newRow("json cut after an escape") << "{\"password\":\"abc\\\""
                                                  << "{\"password\":\"[redacted]";

        QTest::newRow("sdes key")
            << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
               "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4;KDR=1"
            << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:[redacted];KDR=1";
        QTest::newRow("sdes key in capitals") << "INLINE:abc def"
                                              << "inline:[redacted] def";

        QTest::newRow("sdes key as the sip library reports it")
            << "Found crypto algorithm matching tag 1: algorithm 1 master key "
               "3VoztKQMClOjb67QoO0V9VgVaNV3v66EUdHwhGgh"
            << "Found crypto algorithm matching tag 1: algorithm 1 master key [redacted]";
        QTest::newRow("master key in capitals, then more") << "MASTER KEY\tab+/c=;x y"
                                                           << "master key [redacted];x y";
        QTest::newRow("master keys named, none given") << "master keys are kept"
                                                       << "master keys are kept";

        QTest::newRow("code parameter") << "GET /pair?code=abc123&lang=fr HTTP/1.1"
                                        << "GET /pair?code=[redacted]&lang=fr HTTP/1.1";
        QTest::newRow("signature before a fragment") << "https://h/p?a=1&signature=xyz#frag"
                                                     << "https://h/p?a=1&signature=[redacted]#frag";
        QTest::newRow("token parameter, quoted") << "'https://h/p?Token=abc'"
                                                 << "'https://h/p?Token=[redacted]'";
        QTest::newRow("access_token parameter") << "https://h/p?access_token=abc&x=1"
                                                << "https://h/p?access_token=[redacted]&x=1";
        QTest::newRow("refresh_token parameter") << "/p?x=1&refresh_token=zzz end"
                                                 << "/p?x=1&refresh_token=[redacted] end";
        QTest::newRow("other parameters kept") << "/p?mycode=1&codes=2&tokens=3"
                                               << "/p?mycode=1&codes=2&tokens=3";
        QTest::newRow("empty parameter value") << "/p?code=&x=1"
                                               << "/p?code=&x=1";

        QTest::newRow("nothing secret") << "REGISTER sip:pbx SIP/2.0 200 OK"
                                        << "REGISTER sip:pbx SIP/2.0 200 OK";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("several secrets")
            << "POST /token?code=c1 {\"password\":\"p\"} bearer t1"
            << "POST /token?code=[redacted] {\"password\":\"[redacted]\"} Bearer [redacted]";
    }
    void redact()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(line), expected);
    }

    // Secrets in the forms the log has been seen to keep: each must go, and what follows it
    // must stay readable when its end can be told.
    void keepsNoSecret_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");

        QTest::newRow("bearer token, then a json secret")
            << "{\"auth\":\"Bearer abc\",\"password\": \"hunter2-Secret\"}"
            << "{\"auth\":\"Bearer [redacted]\",\"password\": \"[redacted]\"}";
        QTest::newRow("bearer written twice") << "Bearer Bearer tok3n-value rest"
                                              << "Bearer [redacted] rest";
        QTest::newRow("bearer written twice at the end") << "auth Bearer Bearer"
                                                         << "auth Bearer [redacted]";
        QTest::newRow("value cut, then the next key")
            << "{\"token\":\"abc (cut) \"password\":\"hunter2-Secret\"}"
            << "{\"token\":\"[redacted]";
        QTest::newRow("value cut, then a header")
            << "{\"token\":\"abc (cut) Authorization: Digest username=\"201\", response=\"9a8b\""
            << "{\"token\":\"[redacted]";
        QTest::newRow("value of a free text line")
            << "password: \"hunter2\" was refused for \"jean\""
            << "password: \"[redacted]";
        QTest::newRow("value cut before a key's closing quotation mark")
            << "{\"token\":\"abc (cut)password\":\"hunter2-Secret\"}\nnext line"
            << "{\"token\":\"[redacted]\nnext line";
        QTest::newRow("value never closed, next line kept")
            << "{\"password\":\"hunter2-Secret\r\nbearer t1"
            << "{\"password\":\"[redacted]\r\nBearer [redacted]";
        QTest::newRow("json inside a json string")
            << "body={\\\"password\\\":\\\"hunter2-Secret\\\",\\\"user\\\":\\\"jean\\\"}"
            << "body={\\\"password\\\":\\\"[redacted]\\\",\\\"user\\\":\\\"jean\\\"}";
        QTest::newRow("json inside a json string, escaped quotation mark")
            << "{\"body\":\"{\\\"password\\\":\\\"a\\\\\\\"b\\\",\\\"user\\\":\\\"jean\\\"}\"}"
            << "{\"body\":\"{\\\"password\\\":\\\"[redacted]\\\",\\\"user\\\":\\\"jean\\\"}\"}";
        QTest::newRow("json two levels down")
            << "x=\"{\\\"body\\\":\\\"{\\\\\\\"password\\\\\\\":\\\\\\\"p\\\\\\\\\\\\\\\"q\\\\\\\"}"
               "\\\"}\""
            << "x=\"{\\\"body\\\":\\\"{\\\\\\\"password\\\\\\\":\\\\\\\"[redacted]\\\\\\\"}\\\"}\"";
        QTest::newRow("escaped blank before the value")
            << "{\\\"password\\\":\\t\\\"hunter2\\\",\\\"user\\\":\\\"jean\\\"}"
            << "{\\\"password\\\":[redacted]";
        QTest::newRow("numeric password") << "{\"password\": 12345678, \"user\":\"jean\"}"
                                          << "{\"password\": [redacted], \"user\":\"jean\"}";
        QTest::newRow("object under a secret key")
            << "{\"token\": {\"v\":\"abc\"}, \"user\":\"jean\"}"
            << "{\"token\": [redacted]";
        QTest::newRow("form body") << "username=jean&password=hunter2-Secret&remember=1"
                                   << "username=jean&password=[redacted]&remember=1";
        QTest::newRow("form body, password first") << "body: password=hunter2%26x&user=jean"
                                                   << "body: password=[redacted]&user=jean";
        QTest::newRow("new password")
            << "{\"new_password\":\"n3w\",\"old_password\":\"0ld\"}"
            << "{\"new_password\":\"[redacted]\",\"old_password\":\"[redacted]\"}";
        QTest::newRow("passwd") << "{\"passwd\":\"hunter2\"} passwd=hunter2"
                                << "{\"passwd\":\"[redacted]\"} passwd=[redacted]";
        QTest::newRow("ha1")
            << "auth info: username=201 ha1=5f4dcc3b5aa765d61d8327deb882cf99 realm=pbx"
            << "auth info: username=201 ha1=[redacted] realm=pbx";
        QTest::newRow("key: value") << "push token: abc123 registered"
                                    << "push token: [redacted] registered";
        QTest::newRow("key: scheme and credentials") << "token: Bearer abc123 rest"
                                                     << "token: [redacted]";
        QTest::newRow("single quotation marks") << "{'password': 'a b\\'c', 'user': 'jean'}"
                                                << "{'password': '[redacted]', 'user': 'jean'}";
        QTest::newRow("booleans kept") << "{\"token\":true,\"password\":false}"
                                       << "{\"token\":true,\"password\":false}";
        QTest::newRow("names that only contain a secret word kept")
            << "{\"tokens\":\"a\",\"passwords_count\":\"2\",\"token_type\":\"bearer\"}"
            << "{\"tokens\":\"a\",\"passwords_count\":\"2\",\"token_type\":\"bearer\"}";
        // A quoted value that takes the next secret's key: the mark that seems to close it
        // belongs to that secret's value, whose rest follows.
        QTest::newRow("quoted value holding a json key")
            << "token: 'abc {\"password\":\"it'), hunter2\"}"
            << "token: '[redacted]password\":\"[redacted]\"}";
        QTest::newRow("quoted value holding a json key, assignment")
            << "secret='x \"refresh_token\":\"o'], eyJhbGciOi.payload\" done"
            << "secret='[redacted]token\":\"[redacted]";
        QTest::newRow("quoted value holding a header")
            << "token: \"abc Authorization: Digest response=\"), 66ab\""
            << "token: \"[redacted]Authorization: [redacted]";
        QTest::newRow("quoted value holding an unquoted secret")
            << "{\"password\":\"a token=t1 b\",\"user\":\"jean\"}"
            << "{\"password\":\"[redacted]token=[redacted]\",\"user\":\"jean\"}";
        // A line break followed by a blank folds the line: the log joins the lines.
        QTest::newRow("folded digest header")
            << "Proxy-Authorization: Digest username=\"201\",\r\n response=\"66ab\"\r\nVia: x"
            << "Proxy-Authorization: [redacted]\r\nVia: x";
        QTest::newRow("header value on a folded line")
            << "Authorization:\r\n Digest username=\"201\", response=\"66ab\"\r\nVia: x"
            << "Authorization:\r\n [redacted]\r\nVia: x";
        QTest::newRow("header value folded with a tab") << "Authorization: Bearer\n\tabc.def"
                                                        << "Authorization: [redacted]";
        QTest::newRow("bearer token on a folded line") << "auth Bearer\r\n  abc.def rest"
                                                       << "auth Bearer [redacted] rest";
        QTest::newRow("json value on the next line")
            << "{\"password\":\n    \"hunter2\",\n  \"user\": \"jean\"}"
            << "{\"password\":\n    \"[redacted]\",\n  \"user\": \"jean\"}";
        // (A word right before and after a raw line break may be one value broken there.)
        QTest::newRow("quoted value cut, folded rest")
            << "{\"password\":\"hunter2\r\n more,\r\nnext"
            << "{\"password\":\"[redacted]\r\nnext";
        QTest::newRow("rest of a line broken in a word")
            << "{\"password\":\"hunter2\r\n more\r\nnext"
            << "{\"password\":\"[redacted]";
        // A parameter's name with percent-encoded letters is the name a reader decodes.
        QTest::newRow("encoded code parameter") << "redevovavir://pair?c%6Fde=ABCDE-12345"
                                                << "redevovavir://pair?c%6Fde=[redacted]";
        QTest::newRow("name encoded whole") << "/p?x=1&%74%6F%6B%65%6E=abc&y=2"
                                            << "/p?x=1&%74%6F%6B%65%6E=[redacted]&y=2";
        QTest::newRow("encoded form key") << "pass%77ord=hunter2&user=jean"
                                          << "pass%77ord=[redacted]&user=jean";
        QTest::newRow("encoded secret key, quoted value") << "?sip_pass%77ord='p w'&x=1"
                                                          << "?sip_pass%77ord='[redacted]'&x=1";
        QTest::newRow("encoded names that are no secret kept") << "/p?c%6Fdes=1&%41=2&c%6Fde"
                                                               << "/p?c%6Fdes=1&%41=2&c%6Fde";
        // Inside a value, a "%" and hex digits are the value's end, not an encoded key that
        // would take the value into its name.
        QTest::newRow("value ending in an escape before a glued key")
            << "token=Qba%access_token=x"
            << "token=[redacted]token=[redacted]";
        QTest::newRow("value ending in an escape before a glued password")
            << "\"}token=Qba%access_password='abc'"
            << "\"}token=[redacted]password='[redacted]'";
        QTest::newRow("encoded key as a value") << "token=pass%77ord=QQ"
                                                << "token=[redacted]";
    }
    void keepsNoSecret()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(line), expected);
    }

    // A keyword glued to the value before it still starts its own secret, and a keyword at the
    // end of a line does not take the next line's first word.
    void gluedKeywords_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");

        QTest::newRow("bearer glued to a code parameter")
            << "GET /auth/callback?code={Bearer abcdef123456"
            << "GET /auth/callback?code=[redacted]Bearer [redacted]";
        QTest::newRow("header glued to a token parameter")
            << "?token=[Authorization:Bearer abcdef123456"
            << "?token=[redacted]Authorization:[redacted]";
        QTest::newRow("header glued inside a master key")
            << "master key Qauthorization:Bearer abcdef123456"
            << "master key [redacted]authorization:[redacted]";
        QTest::newRow("master key as the value of an empty parameter")
            << "?token= master key abcdef123456"
            << "?token= master key [redacted]";
        QTest::newRow("digest header glued to a bearer token")
            << "Bearer tok1xProxy-Authorization: Digest username=\"204\", response=\"5000000cafe1\""
            << "Bearer [redacted]Authorization: [redacted]";
        QTest::newRow("json key glued to a value")
            << "token: abc{\"password\":\"hunter2\"}"
            << "token: [redacted]\"password\":\"[redacted]\"}";
        QTest::newRow("key glued after a colon") << "Bearer abc:token=t1 rest"
                                                 << "Bearer [redacted]token=[redacted] rest";
        QTest::newRow("last part of a glued key") << "?code=abc;sip_password=p1&x=1"
                                                  << "?code=[redacted]password=[redacted]&x=1";
        QTest::newRow("service token glued in a key")
            << "inline:KEY(" + Redactor::tokenPrefix() + "abc def"
            << "inline:[redacted][redacted] def";
        QTest::newRow("sdes key glued to a master key")
            << "master key abc:inline:KEY2 x"
            << "master key [redacted]inline:[redacted] x";
        QTest::newRow("key glued to a service token") << Redactor::tokenPrefix() + "abc.ha1=h1 x"
                                                      << "[redacted]ha1=[redacted] x";
        QTest::newRow("parameter glued to a bearer token")
            << "bearer abc?access_token=t1 x"
            << "Bearer [redacted]access_token=[redacted] x";
        QTest::newRow("service token inside a key")
            << "-a-" + Redactor::tokenPrefix() + "abc-X-auth-Ha1 = v1 rest"
            << "-a-[redacted]Ha1 = [redacted] rest";
        QTest::newRow("service token inside a header's name")
            << "x-" + Redactor::tokenPrefix() + "abc-authorization: Basic dXNlcjpwYXNz"
            << "x-[redacted]authorization: [redacted]";
        QTest::newRow("value that starts with a keyword") << "token: password=p1 x"
                                                          << "token: password=[redacted] x";
        // What the first value held after the next secret's own value stays hidden, but for
        // the names of secrets.
        QTest::newRow("rest of the first value") << "password=abc{token:t1,xyz rest"
                                                 << "password=[redacted]token:[redacted] rest";
        QTest::newRow("rest of a parameter") << "?code=abc{inline:KEY;tail&x=1"
                                             << "?code=[redacted]inline:[redacted]&x=1";
        QTest::newRow("names in the rest of the first value")
            << "?code=a{token:t,b(password:c,d&x=1"
            << "?code=[redacted]token:[redacted]password:[redacted]&x=1";

        QTest::newRow("bearer at the end of a line") << "auth Bearer\r\nVia: SIP/2.0/TLS 10.0.0.2"
                                                     << "auth Bearer\r\nVia: SIP/2.0/TLS 10.0.0.2";
        QTest::newRow("bearer at the end of a line, header on the next")
            << "auth Bearer\nAuthorization: Digest username=\"201\", response=\"9a8b\""
            << "auth Bearer\nAuthorization: [redacted]";
        QTest::newRow("master key at the end of a line") << "master key\nnext line"
                                                         << "master key\nnext line";
    }
    void gluedKeywords()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(line), expected);
    }

    // Every keyword, glued by each of the characters that end no value to a secret of each kind:
    // neither secret survives, what names them stays readable, and the text after the second
    // secret stays unless that secret is a header's (which runs to the end of the line).
    void gluedToEachValue_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<bool>("restKept");
        const QString prefix = Redactor::tokenPrefix();
        const QStringList values = {"?code=",  "&signature=", "token: ",     "password=",
                                    "Bearer ", "inline:",     "master key ", prefix};
        struct Keyword {
            QString text;
            QString name; // what stays readable of it
            bool restKept;
        };
        const QList<Keyword> keywords = {
            {"Bearer ", "Bearer ", true},
            {"BEARER\t", "Bearer ", true},
            {"Authorization: ", "Authorization: ", false},
            {"Proxy-Authorization:", "Authorization:", false},
            {"password=", "password=", true},
            {"\"sip_password\": ", "password\": ", true},
            {"x-auth-token: ", "token: ", true},
            {"ha1=", "ha1=", true},
            {"?code=", "code=", true},
            {"&access_token=", "access_token=", true},
            {"inline:", "inline:", true},
            {"master key ", "master key ", true},
            {prefix, QString(), true},
        };
        for (const QString &value : values) {
            for (const QChar glue : QStringLiteral("{([;:=/.")) {
                for (const Keyword &keyword : keywords) {
                    QTest::addRow("%s%s%s", qPrintable(value.trimmed()), qPrintable(QString(glue)),
                                  qPrintable(keyword.text.trimmed()))
                        << value + "abc1" + glue + keyword.text + "xyz2 rest"
                        << (value == prefix ? QString() : value) << keyword.name
                        << keyword.restKept;
                }
            }
        }
    }
    void gluedToEachValue()
    {
        QFETCH(QString, line);
        QFETCH(QString, firstName);
        QFETCH(QString, secondName);
        QFETCH(bool, restKept);
        const QString redacted = Redactor::redact(line);
        QVERIFY2(!redacted.contains("abc1") && !redacted.contains("xyz2"), qPrintable(redacted));
        QVERIFY2(redacted.startsWith(firstName), qPrintable(redacted));
        QVERIFY2(redacted.contains(secondName), qPrintable(redacted));
        QVERIFY2(!restKept || redacted.endsWith(" rest"), qPrintable(redacted));
    }

    // A line break inside a value does not end it: a quotation mark still open at the break
    // closes on a later line, and an unquoted value whose characters go on right after the
    // break goes on there. A value that never closes takes the rest of its line only, as above.
    void valueAcrossLineBreak_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");

        QTest::newRow("double quotation marks") << "password=\"ab\ncdefgh\""
                                                << "password=\"[redacted]\"";
        QTest::newRow("carriage return and line feed") << "password=\"ab\r\ncdefgh\", rest"
                                                       << "password=\"[redacted]\", rest";
        QTest::newRow("single quotation marks") << "{'password': 'ab\ncdefgh', 'user': 'jean'}"
                                                << "{'password': '[redacted]', 'user': 'jean'}";
        QTest::newRow("json, over three lines")
            << "{\"token\":\"ab\ncd\r\nefgh\",\"user\":\"jean\"}"
            << "{\"token\":\"[redacted]\",\"user\":\"jean\"}";
        QTest::newRow("unquoted") << "password=ab\ncdefgh&user=jean"
                                  << "password=[redacted]&user=jean";
        QTest::newRow("unquoted, key: value") << "push token: ab\r\ncdefgh registered"
                                              << "push token: [redacted] registered";
        QTest::newRow("bearer token") << "sending Bearer eyJab\ncdefgh now"
                                      << "sending Bearer [redacted] now";
        QTest::newRow("sdes key") << "inline:WVNfX19z\nZW1jdGwg|2^20|1:4;KDR=1"
                                  << "inline:[redacted];KDR=1";
        QTest::newRow("master key") << "master key 3VoztKQM\r\nClOjb67Q done"
                                    << "master key [redacted] done";
        QTest::newRow("header") << "Authorization: Bearer eyJab\r\ncdefgh\r\nVia: SIP/2.0/TLS h"
                                << "Authorization: [redacted]\r\nVia: SIP/2.0/TLS h";
        QTest::newRow("cookie header") << "Cookie: sid=ab\ncdefgh"
                                       << "Cookie: [redacted]";
        QTest::newRow("header, second half before a spaced colon")
            << "Authorization:\nbvt_QxYz\nQwErTyQaQb :rest"
            << "Authorization:\n[redacted]";
        QTest::newRow("service token") << "got bvt_AbC\n12-x_y rest"
                                       << "got [redacted] rest";
        QTest::newRow("second half holds a key") << "password=\"ab\ncd token=t1 ef\""
                                                 << "password=\"[redacted]token=[redacted]\"";
        // A value on the line after its key, without indent.
        QTest::newRow("json value on the next line, no indent")
            << "{\"password\":\n\"xsecret\"}"
            << "{\"password\":\n\"[redacted]\"}";
        QTest::newRow("value on the next line after a carriage return")
            << "{\"token\" :\r\n\"xsecret\",\r\n\"user\":\"jean\"}"
            << "{\"token\" :\r\n\"[redacted]\",\r\n\"user\":\"jean\"}";
        QTest::newRow("value on the next line, in the rest of a cut line")
            << "{\"token\":\"abc (cut)x\":\"y\"} {\"api_key\":\r\n\"hunter2 secret\"}"
            << "{\"token\":\"[redacted]";
        QTest::newRow("null on the next line kept") << "{\"token\":\nnull}"
                                                    << "{\"token\":\nnull}";
        // What ends a value at a line break stays as it was.
        QTest::newRow("blank before the break") << "password=ab \ncdefgh"
                                                << "password=[redacted] \ncdefgh";
        QTest::newRow("closed on its line") << "{\"password\":\"ab\"}\ncdefgh \"x\""
                                            << "{\"password\":\"[redacted]\"}\ncdefgh \"x\"";
        QTest::newRow("next line starts with a secret") << "password=ab\nBearer cdefgh"
                                                        << "password=[redacted]\nBearer [redacted]";
    }
    void valueAcrossLineBreak()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(line), expected);
    }

    // The keywords are ASCII words: a letter of another script written against one (a script
    // written without spaces, an accented letter) is a boundary, as a blank is.
    void keywordAfterOtherScript_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        const QString prefix = Redactor::tokenPrefix();

        QTest::newRow("service token after a han character")
            << QString::fromUtf8("中") + prefix + "AbC.12-x_y rest"
            << QString::fromUtf8("中[redacted] rest");
        QTest::newRow("bearer after katakana")
            << QString::fromUtf8("auth failed 認証トークンBearer eyJhbGciOi.payload.sig")
            << QString::fromUtf8("auth failed 認証トークンBearer [redacted]");
        QTest::newRow("bearer after an accented letter")
            << QString::fromUtf8("éBearer eyJhbGciOi") << QString::fromUtf8("éBearer [redacted]");
        QTest::newRow("bearer after a combining mark")
            << QString::fromUtf8("e\u0301bearer eyJhbGciOi")
            << QString::fromUtf8("e\u0301Bearer [redacted]");
        QTest::newRow("sdes key after hangul")
            << QString::fromUtf8("키inline:KEY1 x") << QString::fromUtf8("키inline:[redacted] x");
        QTest::newRow("master key after cyrillic")
            << QString::fromUtf8("ключmaster key KEY1 x")
            << QString::fromUtf8("ключmaster key [redacted] x");
        QTest::newRow("ascii letters still glue") << "unbearer xyz x" + prefix + "abc _bearer q"
                                                  << "unbearer xyz x" + prefix + "abc _bearer q";
    }
    void keywordAfterOtherScript()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(line), expected);
    }

    // A token may follow its fixed word after ":" or "=", and inside quotation marks or brackets
    // of any kind; a key's value may be quoted with typographic quotation marks.
    void enclosedValues_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");

        QTest::newRow("bearer, quoted token") << "Bearer \"eyJhbGciOi\" sent"
                                              << "Bearer \"[redacted]\" sent";
        QTest::newRow("bearer, token in brackets") << "Bearer (eyJhbGciOi) sent"
                                                   << "Bearer ([redacted]) sent";
        QTest::newRow("bearer, colon and guillemets")
            << QString::fromUtf8("bearer: « eyJhbGciOi » sent")
            << QString::fromUtf8("Bearer: « [redacted] » sent");
        QTest::newRow("master key after a colon") << "master key: KEY1 x"
                                                  << "master key: [redacted] x";
        QTest::newRow("master key after an equals sign") << "master key=KEY1 x"
                                                         << "master key=[redacted] x";
        QTest::newRow("sdes key after a blank") << "inline: KEY1;x"
                                                << "inline: [redacted];x";
        QTest::newRow("sdes key quoted") << "inline:'KEY1' x"
                                         << "inline:'[redacted]' x";
        QTest::newRow("guillemets") << QString::fromUtf8("\"password\": « hunter2secret », x")
                                    << QString::fromUtf8("\"password\": «[redacted]», x");
        QTest::newRow("curly quotation marks, two words")
            << QString::fromUtf8("password: “hunter2 secret”")
            << QString::fromUtf8("password: “[redacted]”");
        QTest::newRow("low and high quotation marks")
            << QString::fromUtf8("token: „ab cd“, x")
            << QString::fromUtf8("token: „[redacted]“, x");
        QTest::newRow("corner brackets") << QString::fromUtf8("token=「ab cd」&x=1")
                                         << QString::fromUtf8("token=「[redacted]」&x=1");
        // A closing mark after the word closes the string the word is in: no token follows.
        QTest::newRow("scheme name in a string kept")
            << "{\"token_type\":\"bearer\", \"expires\": 3600} bearer. master keys are kept"
            << "{\"token_type\":\"bearer\", \"expires\": 3600} bearer. master keys are kept";
    }
    void enclosedValues()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(line), expected);
    }

    // Parameters after each character that starts one (a fragment, a matrix parameter, an
    // ampersand written as HTML), with "=" percent-encoded, API keys and cookies.
    void parametersAndKeys_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");

        QTest::newRow("fragment") << "app://cb#code=abc123&state=x"
                                  << "app://cb#code=[redacted]&state=x";
        QTest::newRow("fragment token") << "app://cb#access_token=abc&x=1"
                                        << "app://cb#access_token=[redacted]&x=1";
        QTest::newRow("matrix parameter") << "/p;code=abc123;x=1 next"
                                          << "/p;code=[redacted] next";
        QTest::newRow("ampersand written as html") << "/p?a=1&amp;code=abc123&amp;x=1"
                                                   << "/p?a=1&amp;code=[redacted]&amp;x=1";
        QTest::newRow("encoded equals sign") << "/p?code%3Dabc123 x"
                                             << "/p?code%3D[redacted] x";
        QTest::newRow("url inside a parameter")
            << "?next=https%3A%2F%2Fh%2Fp%3Fx%3D1%26code%3dabc123 x"
            << "?next=https%3A%2F%2Fh%2Fp%3Fx%3D1%26code%3d[redacted] x";
        QTest::newRow("encoded name after an encoded question mark")
            << "/p%3F%70assword%3Dabc x"
            << "/p%3F%70assword%3D[redacted] x";
        QTest::newRow("encoded equals sign after a secret key") << "password%3Dhunter2 x"
                                                                << "password%3D[redacted] x";
        QTest::newRow("api key") << "api_key=abc123 {\"apiKey\":\"k1\",\"x-api-key\":\"k2\"}"
                                 << "api_key=[redacted] {\"apiKey\":\"[redacted]\",\"x-api-key\":"
                                    "\"[redacted]\"}";
        QTest::newRow("api key header") << "X-Api-Key: abc123"
                                        << "X-Api-Key: [redacted]";
        QTest::newRow("cookie header") << "GET / HTTP/1.1\r\nCookie: sid=abc; theme=dark\r\nHost: h"
                                       << "GET / HTTP/1.1\r\nCookie: [redacted]\r\nHost: h";
        QTest::newRow("set-cookie header") << "Set-Cookie: sid=abc; Path=/; HttpOnly"
                                           << "Set-Cookie: [redacted]";
        QTest::newRow("cookie field") << "{\"cookie\":\"sid=abc\",\"user\":\"jean\"}"
                                      << "{\"cookie\":\"[redacted]\",\"user\":\"jean\"}";
        QTest::newRow("other names kept")
            << "sip:201@pbx;transport=tls;tag=abc#x;mycode=1 keys: 3 cookies: 2 monkey=1"
            << "sip:201@pbx;transport=tls;tag=abc#x;mycode=1 keys: 3 cookies: 2 monkey=1";
    }
    void parametersAndKeys()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(line), expected);
    }

    // However long a value, it and every later secret of the line go.
    void longValues_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("1,000") << 1000;
        QTest::newRow("21,843") << 21843;
        QTest::newRow("1,000,000") << 1000000;
    }
    void longValues()
    {
        QFETCH(int, length);
        const QString secret(length, u'x');
        const QString line = "{\"password\":\"" + secret + "\",\"token\":\"" + secret +
                             "\"} Authorization: Bearer " + secret;
        QCOMPARE(Redactor::redact(line),
                 "{\"password\":\"[redacted]\",\"token\":\"[redacted]\"} Authorization: "
                 "[redacted]");
        const QString form = "password=" + secret + "&code=" + secret + " bearer " + secret;
        QCOMPARE(Redactor::redact("?" + form),
                 "?password=[redacted]&code=[redacted] Bearer [redacted]");
    }

    void unpairedSurrogates_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        const QChar high(0xD83D);
        const QChar low(0xDE00);
        const QChar replacement(0xFFFD);
        const QString emoji = QString(high) + low;

        QTest::newRow("lone high surrogate before a header")
            << QString(high) + "Authorization: Bearer abc"
            << QString(replacement) + "Authorization: [redacted]";
        QTest::newRow("lone low surrogate after a json secret")
            << "{\"password\":\"p\"}" + QString(low)
            << "{\"password\":\"[redacted]\"}" + QString(replacement);
        QTest::newRow("high surrogate at the very end")
            << "bearer t1 " + QString(high) << "Bearer [redacted] " + QString(replacement);
        QTest::newRow("two highs, then a pair")
            << QString(high) + emoji + " ?code=c1"
            << QString(replacement) + emoji + " ?code=[redacted]";
        QTest::newRow("reversed pair") << QString(low) + high + " inline:KEY"
                                       << QString(replacement) + replacement + " inline:[redacted]";
        QTest::newRow("pairs kept")
            << emoji + " bearer t1 " + emoji << emoji + " Bearer [redacted] " + emoji;
    }
    void unpairedSurrogates()
    {
        // A regular expression does not match text that is not valid UTF-16: a line holding
        // half an emoji must still lose its secrets.
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Redactor::redact(line), expected);
    }

    void redactFromSeveralThreads()
    {
        // The diagnostics log redacts lines from the SIP library's threads and the main thread.
        const QString line = QStringLiteral(
            "Authorization: Bearer abc\n{\"password\":\"p\"} a=crypto:1 X inline:KEY|2^20");
        const QString expected =
            QStringLiteral("Authorization: [redacted]\n{\"password\":\"[redacted]\"} a=crypto:1 X "
                           "inline:[redacted]");
        std::atomic<int> wrong = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    if (Redactor::redact(line) != expected)
                        ++wrong;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }

    void tokenPrefixIsSet() { QVERIFY(!Redactor::tokenPrefix().isEmpty()); }
};

QTEST_GUILESS_MAIN(TestRedactor)
#include "tst_redactor.moc"
