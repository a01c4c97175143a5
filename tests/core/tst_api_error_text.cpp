/*
 * Checks how a failed API request becomes the text a user sees. A table pairs failures with
 * expected texts, and the translation lookup is replaced by one that returns the key in angle
 * brackets, so a translated text and a message taken from the server can't be confused. The
 * remaining tests cover the checks for disabled services, the equality of errors and the
 * conversion of kinds to and from their raw names.
 */
#include "api/api_error.h"

#include <QTest>

namespace {

// The fixed message "m" appears in no expected text, so a row fails if that field is ever shown.
// Without a third argument the server message is unset, which differs from one that is set but
// empty.
APIError httpError(int status, const QString &code, std::optional<QString> serverMessage = {})
{
    return {APIError::Kind::http, status,       code,
            QStringLiteral("m"),  std::nullopt, std::move(serverMessage)};
}

QString show(const Failure &failure)
{
    return APIErrorText::message(
        failure, [](const QString &key) { return QLatin1Char('<') + key + QLatin1Char('>'); });
}

} // namespace

// QTest needs Failure as a metatype to hold it in a data column, and the macro must stand outside
// any namespace.
Q_DECLARE_METATYPE(Failure)

class TestAPIErrorText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void message_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("shown");
        const QString server = QStringLiteral("Le code a expiré");
        QTest::newRow("400 known code with server message")
            << Failure(httpError(400, QStringLiteral("invalid_code"), server)) << server;
        QTest::newRow("400 known code without message")
            << Failure(httpError(400, QStringLiteral("invalid_code")))
            << QStringLiteral("<errors.invalid_code>");
        // The optional is set here but holds an empty string. It must count as no message, or the
        // user would see a blank error.
        QTest::newRow("400 empty server message")
            << Failure(httpError(400, QStringLiteral("invalid_code"), QString()))
            << QStringLiteral("<errors.invalid_code>");
        // This code has no text of its own, so the generic one is expected, unlike invalid_code
        // under the same status.
        QTest::newRow("400 without body") << Failure(httpError(400, QStringLiteral("http_400")))
                                          << QStringLiteral("<common.error>");
        QTest::newRow("404 with server message")
            << Failure(httpError(404, QStringLiteral("not_found"), server)) << server;
        QTest::newRow("404 without") << Failure(httpError(404, QStringLiteral("http_404")))
                                     << QStringLiteral("<common.error>");
        // Case in the code is ignored when choosing the text: Invalid_CREDENTIALS gives the key
        // errors.invalid_credentials.
        QTest::newRow("capitals") << Failure(httpError(401, QStringLiteral("Invalid_CREDENTIALS")))
                                  << QStringLiteral("<errors.invalid_credentials>");
        // The code contains both "password" and "locked"; the lock has to win, or the user would
        // be told the credentials are wrong.
        QTest::newRow("lock before password")
            << Failure(httpError(403, QStringLiteral("password_locked")))
            << QStringLiteral("<errors.locked>");
        // Status 423 settles the text by itself, whatever the code says.
        QTest::newRow("423") << Failure(httpError(423, QStringLiteral("whatever")))
                             << QStringLiteral("<errors.locked>");
        QTest::newRow("503 without body") << Failure(httpError(503, QStringLiteral("http_503")))
                                          << QStringLiteral("<errors.server>");
        // A code about credentials outranks the general server text that the same 503 gives in the
        // row above.
        QTest::newRow("503 credential") << Failure(httpError(503, QStringLiteral("bad_credential")))
                                        << QStringLiteral("<errors.invalid_credentials>");
        // Unlike the 400 and 404 rows, a 500 doesn't show the server's own message.
        QTest::newRow("500 with server message")
            << Failure(httpError(500, QStringLiteral("x"), server))
            << QStringLiteral("<errors.server>");
        QTest::newRow("known code sip")
            << Failure(httpError(409, QStringLiteral("sip_unavailable")))
            << QStringLiteral("<errors.sip_unavailable>");
        QTest::newRow("no session")
            << Failure(APIError::noSession()) << QStringLiteral("<errors.session_expired>");
        QTest::newRow("session expired with message") << Failure(APIError::sessionExpired(server))
                                                      << QStringLiteral("<errors.session_expired>");
        // The server message is set here too, yet the fixed text for rate limiting is expected.
        QTest::newRow("rate limited with message")
            << Failure(APIError{APIError::Kind::rateLimited, 429, QStringLiteral("slow"),
                                QStringLiteral("rate limited"), 1.0, server})
            << QStringLiteral("<errors.rate_limited>");
        QTest::newRow("network") << Failure(APIError::network)
                                 << QStringLiteral("<errors.network>");
        QTest::newRow("timeout") << Failure(APIError::timeout)
                                 << QStringLiteral("<errors.timeout>");
        QTest::newRow("decode") << Failure(APIError::decode()) << QStringLiteral("<common.error>");
        QTest::newRow("invalid path")
            << Failure(APIError::invalidPath()) << QStringLiteral("<common.error>");
        QTest::newRow("not an APIError")
            << Failure::other(QStringLiteral("cancelled")) << QStringLiteral("<common.error>");
    }

    void message()
    {
        QFETCH(Failure, failure);
        QFETCH(QString, shown);
        QCOMPARE(show(failure), shown);
    }

    // Both the status and the exact code must match. Case counts here, unlike in the choice of
    // text: SMS_DISABLED with 403 is refused, and so is sms_disabled with 400.
    void disabledServices()
    {
        QVERIFY(APIErrorText::isSMSDisabled(httpError(403, QStringLiteral("sms_disabled"))));
        QVERIFY(!APIErrorText::isSMSDisabled(httpError(403, QStringLiteral("SMS_DISABLED"))));
        QVERIFY(!APIErrorText::isSMSDisabled(httpError(400, QStringLiteral("sms_disabled"))));
        QVERIFY(!APIErrorText::isSMSDisabled(Failure::other(QStringLiteral("x"))));
        QVERIFY(APIErrorText::isChatDisabled(httpError(403, QStringLiteral("chat_disabled"))));
        QVERIFY(!APIErrorText::isChatDisabled(httpError(403, QStringLiteral("Chat_disabled"))));
        QVERIFY(!APIErrorText::isChatDisabled(httpError(403, QStringLiteral("sms_disabled"))));
    }

    void equality()
    {
        const APIError built{APIError::Kind::network,
                             0,
                             QStringLiteral("network"),
                             QStringLiteral("Network error"),
                             std::nullopt,
                             std::nullopt};
        QCOMPARE(built, APIError::network);
        // An unset delay and a delay of 0.0 are different values, so equality must compare the
        // optional itself.
        APIError withDelay = built;
        withDelay.retryAfter = 0.0;
        QVERIFY(!(withDelay == APIError::network));
    }

    void kindRawValues()
    {
        // Each listed kind must survive the trip to its raw name and back. The list is written by
        // hand, so a new kind is checked only once added here.
        for (auto kind : {APIError::Kind::http, APIError::Kind::network, APIError::Kind::timeout,
                          APIError::Kind::unauthorized, APIError::Kind::rateLimited}) {
            QCOMPARE(APIErrorKinds::fromRawValue(APIErrorKinds::rawValue(kind)), kind);
        }
        QCOMPARE(APIErrorKinds::rawValue(APIError::Kind::rateLimited),
                 QStringLiteral("rateLimited"));
        // Raw names match by exact case, and an unknown one gives no kind instead of a default.
        QVERIFY(!APIErrorKinds::fromRawValue(QStringLiteral("Http")));
        QVERIFY(!APIErrorKinds::fromRawValue(QStringLiteral("ratelimited")));
    }
};

QTEST_GUILESS_MAIN(TestAPIErrorText)
#include "tst_api_error_text.moc"
