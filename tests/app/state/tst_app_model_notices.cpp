#include "app_harness.h"

#include <QTest>

class TestAppModelNotices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badgeCountsSMSAndChat_data()
    {
        QTest::addColumn<qint64>("sms");
        QTest::addColumn<qint64>("chat");
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("one") << qint64(1) << qint64(0);
        QTest::newRow("many") << qint64(100) << qint64(50);
    }
    void badgeCountsSMSAndChat()
    {
        QFETCH(qint64, sms);
        QFETCH(qint64, chat);
        AppHarness h;
        seed(h.model).setUnreadSMS(sms);
        seed(h.model).setUnreadChat(chat);
        seed(h.model).updateDockBadge();
        QCOMPARE(h.badges, QList<qint64>{sms + chat});
    }

    void clearNoticeWithdrawsThatNotification()
    {
        AppHarness h;
        seed(h.model).clearNotice(QStringLiteral("chat-42"));
        seed(h.model).clearNotice(QStringLiteral("sms-+15145550100"));
        QCOMPARE(h.notifier.removed,
                 (QStringList{QStringLiteral("chat-42"), QStringLiteral("sms-+15145550100")}));
    }
};

QTEST_GUILESS_MAIN(TestAppModelNotices)
#include "tst_app_model_notices.moc"
