// The pure text rules of the engine.

#include "bx_text.h"

#include <QTest>

#include <vector>

// Checks the engine's text functions on fixed input, with no engine, network or audio running. Qt
// Test calls the private slots one after another; where a slot has a twin ending in _data, the
// twin first fills a table and the slot then runs once for each row. QFETCH finds a value by its
// column name and type, so both must agree between the twins. The rows share no state, and a row
// that fails is reported under its own name while the later ones still run.
class TestSipText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void user_data();
    void user();
    void trim();
    void invalidUtf8IsEmpty();
    void registrarURIAndDomain_data();
    void registrarURIAndDomain();
    void autoAnswer_data();
    void autoAnswer();
    void callerName_data();
    void callerName();
    void registrationState_data();
    void registrationState();
    void dialogState_data();
    void dialogState();
    void dialogDocument_data();
    void dialogDocument();
    void level();
    void contactInstance_data();
    void contactInstance();
};

// The rows cover the forms an address can take, with and without a scheme, a display name,
// parameters or a user part. Values written as bare literals are stored as QString, which is what
// both columns hold.
void TestSipText::user_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("user");
    QTest::newRow("plain") << "sip:201@pbx.test"
                           << "201";
    QTest::newRow("name-addr") << "\"Ann\" <sip:201@pbx.test>"
                               << "201";
    // The parameter stands before the @ here, so the user has to end at the semicolon: cutting at
    // the @ alone would give "201;user=phone".
    QTest::newRow("params") << "sip:201;user=phone@x"
                            << "201";
    QTest::newRow("no sip") << "201@x"
                            << "201";
    QTest::newRow("quoted without sip") << "\"Ann\" <201@x>"
                                        << "";
    // With no @ there is no user part, and what follows the scheme comes back whole, so a caller
    // can receive a host name from BXUser.
    QTest::newRow("no at") << "sip:pbx.test"
                           << "pbx.test";
}

void TestSipText::user()
{
    QFETCH(QString, uri);
    QFETCH(QString, user);
    QCOMPARE(BXUser(uri), user);
}

// The two ends follow different rules: spaces and tabs go from both, while CR and LF go from the
// end, as with a line read together with its terminator.
void TestSipText::trim()
{
    QCOMPARE(BXTrim(QStringLiteral(" \t Ann \t\r\n")), QStringLiteral("Ann"));
    QCOMPARE(BXTrim(QStringLiteral("\r\nAnn")),
             QStringLiteral("\r\nAnn")); // CR/LF only trimmed at the end
}

// Decoding is all or nothing. The bytes c3 a9 form one character, but ff and fe can't occur in
// UTF-8, and then even the readable "ab" before them is dropped rather than kept with replacement
// characters.
void TestSipText::invalidUtf8IsEmpty()
{
    QCOMPARE(BXString("caf\xc3\xa9"), QStringLiteral("café"));
    QCOMPARE(BXString(std::string("ab\xff\xfe", 4)), QString());
}

// A port of zero or below counts as unset and becomes 5061, the standard port for SIP over TLS;
// 5062 is kept as given. The transport parameter is present in either case.
void TestSipText::registrarURIAndDomain_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("uri");
    QTest::newRow("port") << "pbx.test" << 5062 << "sip:pbx.test:5062;transport=tls";
    QTest::newRow("port 0") << "pbx.test" << 0 << "sip:pbx.test:5061;transport=tls";
    QTest::newRow("negative") << "pbx.test" << -4 << "sip:pbx.test:5061;transport=tls";
}

void TestSipText::registrarURIAndDomain()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, uri);
    QCOMPARE(BXText::registrarURI(host, port), uri);
    // The expected URI is the input here, not the result of the call above. Getting the host back
    // means dropping the scheme, the port and the parameters.
    QCOMPARE(BXText::domain(uri), host);
}

// Each row is a block of header lines ended by a newline. The header's presence isn't enough: its
// value has to ask for an automatic answer, so an Alert-Info that names a ring sound doesn't
// count.
void TestSipText::autoAnswer_data()
{
    QTest::addColumn<QString>("headers");
    QTest::addColumn<bool>("asks");
    QTest::newRow("none") << "" << false;
    QTest::newRow("alert-info autoanswer") << "Alert-Info: <http://x>;info=alert-autoanswer\n"
                                           << true;
    // Header names compare without regard to case, and the request may be a bare parameter instead
    // of an info= value.
    QTest::newRow("alert-info auto-answer") << "ALERT-INFO: <sip:x>;Auto-Answer\n" << true;
    QTest::newRow("alert-info other") << "Alert-Info: <http://x/ring.wav>\n" << false;
    QTest::newRow("call-info answer-after") << "Call-Info: <sip:x>;answer-after=0\n" << true;
    QTest::newRow("call-info other") << "Call-Info: <http://x/photo.jpg>;purpose=icon\n" << false;
    QTest::newRow("answer-mode auto") << "Answer-Mode: Auto\n" << true;
    // A parameter after the mode, here ";require", doesn't stop Auto from being recognised.
    QTest::newRow("priv-answer-mode auto") << "Priv-Answer-Mode: Auto;require\n" << true;
    QTest::newRow("answer-mode manual") << "Answer-Mode: Manual\n" << false;
}

void TestSipText::autoAnswer()
{
    QFETCH(QString, headers);
    QFETCH(bool, asks);
    QCOMPARE(BXText::asksAutoAnswer(headers), asks);
}

// The values are candidates in order of preference: the first that yields a usable name wins, and
// the later ones are fallbacks.
void TestSipText::callerName_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("name");
    QTest::newRow("quoted") << QStringList{"\"Ann Smith\" <sip:201@x>;tag=1"} << "Ann Smith";
    QTest::newRow("unquoted") << QStringList{"Ann Smith <sip:201@x>"} << "Ann Smith";
    // The first value has an address but no display name, so the search moves on to the second.
    QTest::newRow("uri only, then PAI")
        << QStringList{"<sip:201@x>", "\"Front Desk\" <sip:201@x>"} << "Front Desk";
    QTest::newRow("empty quotes fall through")
        << QStringList{"\"\" <sip:201@x>", "", "Bob <sip:2@x>"} << "Bob";
    QTest::newRow("digits only") << QStringList{"\"5145551234\" <sip:5145551234@x>"} << "";
    QTest::newRow("at sign") << QStringList{"\"ann@x\" <sip:201@x>"} << "";
    QTest::newRow("sip inside") << QStringList{"\"SIP:ann\" <sip:201@x>"} << "";
    // A digit doesn't rule a name out, and letters outside the Latin alphabet count as letters; a
    // test for A to Z would lose this name.
    QTest::newRow("non latin") << QStringList{"\"Ёлка 1\" <sip:201@x>"} << "Ёлка 1";
    QTest::newRow("nothing") << QStringList{} << "";
}

void TestSipText::callerName()
{
    QFETCH(QStringList, values);
    QFETCH(QString, name);
    QCOMPARE(BXText::callerName(values), name);
}

// For a failed report the transport flag separates the outcomes: a connection problem stays
// "connecting", while an answer from the server such as 401, 403 or 500 is "failed".
void TestSipText::registrationState_data()
{
    using R = BXText::RegReport;
    QTest::addColumn<int>("report");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("transport");
    QTest::addColumn<QString>("state");
    QTest::newRow("ok") << int(R::Ok) << 200 << false << "online";
    QTest::newRow("progress") << int(R::Progress) << 0 << false << "connecting";
    QTest::newRow("cleared") << int(R::Cleared) << 200 << false << "offline";
    // The code alone would mislead here, since 503 looks like a server's refusal; the flag marks
    // it as a transport failure.
    QTest::newRow("tls failure 503 io error") << int(R::Failed) << 503 << true << "connecting";
    QTest::newRow("no answer") << int(R::Failed) << 0 << true << "connecting";
    QTest::newRow("refused password") << int(R::Failed) << 403 << false << "failed";
    QTest::newRow("unauthorized") << int(R::Failed) << 401 << false << "failed";
    QTest::newRow("server error") << int(R::Failed) << 500 << false << "failed";
}

void TestSipText::registrationState()
{
    QFETCH(int, report);
    QFETCH(int, code);
    QFETCH(bool, transport);
    QFETCH(QString, state);
    // The report travels through the table as an int and is cast back to the enum here.
    QCOMPARE(BXText::registrationState(BXText::RegReport(report), code, transport), state);
}

void TestSipText::dialogState_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("state");
    const QByteArray head =
        "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
        "version=\"1\" state=\"full\" entity=\"sip:201@x\">";
    QTest::newRow("early")
        << head + "<dialog id=\"a\" "
                  "direction=\"recipient\"><state>early</state></dialog></dialog-info>"
        << "early";
    // Spaces around the state are trimmed, and an attribute on the element doesn't hide its text.
    QTest::newRow("confirmed")
        << head + "<dialog id=\"a\"><state event=\"x\"> confirmed </state></dialog></dialog-info>"
        << "confirmed";
    QTest::newRow("no dialog") << head + "</dialog-info>"
                               << "";
    // The explicit QByteArray matters: a bare literal would be stored as a QString and not match
    // the column's type.
    QTest::newRow("broken") << QByteArray("<dialog-info><dialog><sta") << "";
    QTest::newRow("state outside dialog ignored")
        << head + "<state>terminated</state></dialog-info>"
        << "";
    // The id tells calls apart: rows that use "a" twice describe one call reported twice, while
    // "a" and "b" are two calls.
    const auto dialog = [](const char *id, const char *state) {
        return QByteArray("<dialog id=\"") + id + "\"><state>" + state + "</state></dialog>";
    };
    // A notifier that holds several reports of the line lists them all, in any order.
    QTest::newRow("one call listed twice: its furthest state")
        << head + dialog("a", "Trying") + dialog("a", "early") + "</dialog-info>"
        << "early";
    QTest::newRow("one call listed twice, the furthest first")
        << head + dialog("a", "confirmed") + dialog("a", "Trying") + "</dialog-info>"
        << "confirmed";
    // Within one call, terminated is the furthest state and beats Trying. Between different calls
    // it ranks last, as the next row shows, so reports have to be reduced per id before the calls
    // are compared.
    QTest::newRow("one call that ended beside an older report of it")
        << head + dialog("a", "Trying") + dialog("a", "terminated") + "</dialog-info>"
        << "terminated";
    QTest::newRow("an ended call before a ringing one")
        << head + dialog("a", "terminated") + dialog("b", "early") + "</dialog-info>"
        << "early";
    // The winning state is returned as the document spells it, capital included, though it is
    // ranked without regard to case.
    QTest::newRow("a ringing call beside a talking one")
        << head + dialog("b", "early") + dialog("a", "Confirmed") + "</dialog-info>"
        << "Confirmed";
    // An unknown state still counts as a live call, so it wins over one that has ended.
    QTest::newRow("a state of no known name beside an ended call")
        << head + dialog("a", "terminated") + dialog("b", "incoming") + "</dialog-info>"
        << "incoming";
    QTest::newRow("not a dialog-info document")
        << QByteArray("<presence><dialog id=\"a\"><state>early</state></dialog></presence>") << "";
}

void TestSipText::dialogState()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, state);
    QCOMPARE(BXText::dialogState(xml), state);
}

void TestSipText::dialogDocument_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<qint64>("version"); // -1: none
    QTest::addColumn<QStringList>("dialogs");
    const QByteArray open = "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" ";
    // This tail closes the root element, so each row adds just the opening tag. Dialog y has no
    // state element but must still be listed, as "y=".
    const QByteArray two = "<dialog id=\"x\"><state>early</state></dialog>"
                           "<dialog id=\"y\" direction=\"recipient\"/></dialog-info>";
    QTest::newRow("full, version 7") << open + "version=\"7\" state=\"full\">" + two << true
                                     << false << qint64(7) << QStringList{"x=early", "y="};
    QTest::newRow("partial, version 0") << open + "version=\"0\" state=\"partial\">" + two << true
                                        << true << qint64(0) << QStringList{"x=early", "y="};
    QTest::newRow("no version") << open + "state=\"full\">" + two << true << false << qint64(-1)
                                << QStringList{"x=early", "y="};
    // A negative version is treated as absent without making the document invalid, and a missing
    // state attribute means the document isn't partial.
    QTest::newRow("version not a number") << open + "version=\"-2\">" + two << true << false
                                          << qint64(-1) << QStringList{"x=early", "y="};
    // Version 1 and dialog x can be read before the text breaks off, yet neither may survive: an
    // invalid document reports no version and no dialogs.
    QTest::newRow("cut short") << open + "version=\"1\"><dialog id=\"x\"><state>early" << false
                               << false << qint64(-1) << QStringList{};
    QTest::newRow("empty") << QByteArray() << false << false << qint64(-1) << QStringList{};
}

void TestSipText::dialogDocument()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, valid);
    QFETCH(bool, partial);
    QFETCH(qint64, version);
    QFETCH(QStringList, dialogs);
    const BXText::DialogInfo info = BXText::dialogInfo(xml);
    QCOMPARE(info.valid, valid);
    QCOMPARE(info.partial, partial);
    // The condition tests whether a version is present, not its value, so version 0 stays 0 and
    // doesn't turn into -1.
    QCOMPARE(info.version ? qint64(*info.version) : qint64(-1), version);
    QStringList listed;
    for (const BXText::Dialog &dialog : info.dialogs)
        listed << dialog.id + u'=' + dialog.state;
    QCOMPARE(listed, dialogs);
}

void TestSipText::level()
{
    std::vector<std::int16_t> silence(160, 0);
    // A comparison with zero has no tolerance, so silence must give exactly 0.
    QCOMPARE(BXText::level(silence.data(), silence.size()), 0.0F);
    std::vector<std::int16_t> square(160);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i % 2) ? 32767 : -32768;
    // Half the samples are -32768, whose magnitude doesn't fit in 16 bits; full scale must still
    // come out as 1.0.
    QCOMPARE(BXText::level(square.data(), square.size()), 1.0F);
    std::vector<std::int16_t> quiet(160, 328); // about 0.01 of full scale: 0.14
    // The scale isn't linear: 328 / 32768 is about 0.01, which would fail here. The expected value
    // is rounded, hence the margin of 0.001.
    QVERIFY(qAbs(BXText::level(quiet.data(), quiet.size()) - 0.14F) < 0.001F);
    // With no samples the pointer must not be read, and the result must be 0 rather than a NaN
    // from dividing by a zero count.
    QCOMPARE(BXText::level(nullptr, 0), 0.0F);
}

void TestSipText::contactInstance_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("params");
    QTest::newRow("device") << "<urn:uuid:3f2a9c4e-1b7d-4e0a-9c55-7d1e2b3a4c5d>"
                            << "+sip.instance=\"<urn:uuid:3f2a9c4e-1b7d-4e0a-9c55-7d1e2b3a4c5d>\""
                               ";reg-id=1";
    QTest::newRow("none") << ""
                          << "";
    // Inside a quoted string a bare quote ends the value, so ";x=1" would read as a parameter of
    // its own.
    QTest::newRow("quote would end the parameter") << "<urn:uuid:a\";x=1>"
                                                   << "";
    // In a quoted string a backslash escapes the character after it, so the value read back would
    // differ from the one given.
    QTest::newRow("backslash") << "<urn:uuid:a\\>"
                               << "";
    // A line break ends the header, and "Via: x" would then stand as a header of its own.
    QTest::newRow("line break") << "<urn:uuid:a>\r\nVia: x"
                                << "";
}

void TestSipText::contactInstance()
{
    QFETCH(QString, instance);
    QFETCH(QString, params);
    QCOMPARE(BXText::contactInstance(instance), params);
}

QTEST_GUILESS_MAIN(TestSipText)
#include "tst_text.moc"
