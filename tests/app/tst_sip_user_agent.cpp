// The user agent announced over SIP is the program's one user agent.

#include "bx_sip_core.h"
#include "config.h"

#include <QTest>

#include <cstring>

class TestSipUserAgent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsConfig() { QCOMPARE(std::strcmp(BXSipCore::userAgent, Config::userAgent), 0); }
};

QTEST_GUILESS_MAIN(TestSipUserAgent)
#include "tst_sip_user_agent.moc"
