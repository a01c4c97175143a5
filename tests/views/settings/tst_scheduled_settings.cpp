// The scheduled-messages sheet over the state object and the loopback fake service.
#include "messages_rig.h"
#include "settings/scheduled_settings.h"
#include "settings/settings_view.h"
#include "view_test.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Expected labels are looked up by key instead of being spelled out, so rewording a text in the
// string tables does not break the comparisons.
QString t(const char *key)
{
    return AppHarness::text(key);
}

using ViewTest::settle;

// Builds the body of a list reply, one job for each pair. Only the id, the status and the id
// inside the body text differ between jobs: {"77", "pending"} gives id "77" and body "Message 77".
// An empty list gives an empty "jobs" array, which is a successful reply with nothing in it, not
// an error.
QByteArray jobs(const QList<QPair<QString, QString>> &idsAndStatuses)
{
    QJsonArray array;
    for (const auto &[id, status] : idsAndStatuses)
        array.append(QJsonObject{{"id", id},
                                 {"kind", "single"},
                                 {"body", QStringLiteral("Message ") + id},
                                 {"send_at", "2026-03-01T14:30:00Z"},
                                 {"status", status},
                                 {"recipients", QJsonArray{}}});
    return QJsonDocument(QJsonObject{{"jobs", array}}).toJson(QJsonDocument::Compact);
}

// Reads the ids back from the object names of the rows. Only the first four characters are cut, so
// "job-77" gives "77" and "job-j-78" gives "j-78". A row hidden inside the sheet is left out,
// whether or not the sheet itself is on screen.
QStringList rowIDs(QWidget *sheet)
{
    QStringList ids;
    for (QWidget *row : sheet->findChildren<QWidget *>())
        if (row->objectName().startsWith(QLatin1String("job-")) && row->isVisibleTo(sheet))
            ids << row->objectName().mid(4);
    // The order is that of text, not of numbers or of the screen. Expected lists must be written
    // the same way, with "77" before "j-78" because digits sort before letters.
    ids.sort();
    return ids;
}

// Finds a button by its exact label, which ties the lookup to the language now applied. Returns
// null when no button carries that text.
QPushButton *dialogButton(QDialog *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

const QString base;

} // namespace

// Each test scripts the replies of its own MessagesRig, builds the sheet over the rig's state
// object, then checks three places: the requests sent, the jobs held by the state object and the
// rows on screen. Replies come in through the event loop, so a script must be in place before the
// action that sends the request, and a check must wait for the state or the row it reads.
class TestScheduledSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the font is set before a widget is built
    // or an image saved.
    void initTestCase() { ViewTest::useTestFont(); }

    // Goes through the settings screen and its button, where the other tests build the sheet
    // directly, and uses the rig's own replies instead of scripted ones.
    void listAndFilter()
    {
        MessagesRig rig;
        SettingsView view(rig.model, {});
        view.show();
        settle();
        auto *button = view.findChild<QAbstractButton *>(QStringLiteral("openScheduled"));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
        QVERIFY(view.sheet());
        QCOMPARE(view.sheet()->size(), QSize(480, 520));
        auto *sheet = view.sheet()->findChild<ScheduledSettings *>();
        // The sheet is there before its list. This waits until the state object holds both jobs,
        // and the settle() after it lets the rows follow.
        QVERIFY(MessagesRig::waitUntil([&] { return rig.model.sms().scheduled().size() == 2; }));
        settle();
        // Only the last request is compared, so requests made earlier by the settings screen do
        // not matter. The sheet starts on the pending filter, hence the status in the query.
        QCOMPARE(rig.sent().last(),
                 QStringLiteral("GET ") + base +
                     QStringLiteral("/sms/scheduled?limit=50&offset=0&status=pending"));
        QCOMPARE(rowIDs(sheet), (QStringList{"77", "j-78"}));
        // The status as received; a cancel button only on "pending".
        QWidget *pending = sheet->findChild<QWidget *>("job-77");
        QCOMPARE(pending->findChild<QLabel *>("status")->text(), QStringLiteral("pending"));
        QVERIFY(pending->findChild<QPushButton *>("cancel"));
        QVERIFY(!sheet->findChild<QWidget *>("job-j-78")->findChild<QPushButton *>("cancel"));
        QVERIFY(!sheet->findChild<QLabel *>("emptyTitle")->isVisibleTo(sheet));
        ViewTest::save(sheet, QStringLiteral("settings-scheduled-list"));
        // Each switch is a new request.
        rig.takeSent();
        QTest::mouseClick(sheet->findChild<QPushButton *>("filterAll"), Qt::LeftButton);
        QVERIFY(MessagesRig::waitUntil([&] { return rig.sent().size() == 1; }));
        // "All" is asked for by leaving the status out of the query, not by sending a special
        // value.
        QCOMPARE(rig.sent().first(), QStringLiteral("GET ") + base +
                                         QStringLiteral("/sms/scheduled?limit=50&offset=0"));
        QTest::mouseClick(sheet->findChild<QPushButton *>("filterPending"), Qt::LeftButton);
        // The record was emptied before the first switch and not since, so the second switch
        // brings it to two.
        QVERIFY(MessagesRig::waitUntil([&] { return rig.sent().size() == 2; }));
        QVERIFY(rig.sent().last().contains(QStringLiteral("status=pending")));
    }

    // Two quick filter changes leave two requests under way at once, and their replies are let go
    // in the opposite order. The list must match the filter chosen last, not the reply that came
    // last.
    void staleReplyDropped()
    {
        MessagesRig rig;
        // The two replies differ in length, one job for pending and two for all, so the number of
        // jobs tells which reply was applied. Requests other than the list get nullopt and are not
        // scripted here.
        rig.server.setHandler([](const RecordedRequest &request) -> std::optional<ScriptedReply> {
            if (request.method != "GET" || request.path != "/sms/scheduled")
                return std::nullopt;
            const bool pending = request.queryItem(QStringLiteral("status")).has_value();
            return ScriptedReply::json(200, pending ? jobs({{"1", "pending"}})
                                                    : jobs({{"1", "pending"}, {"2", "sent"}}));
        });
        ScheduledSettings sheet(rig.model);
        sheet.show();
        QVERIFY(MessagesRig::waitUntil([&] { return rig.model.sms().scheduled().size() == 1; }));
        // Holding starts only after the first load has finished. Had it started earlier, the
        // sheet's opening request would be among the held ones and the position given to
        // releaseOne() would mean another request.
        rig.server.hold("GET", "/sms/scheduled");
        rig.takeSent();
        // The held requests are now "all" at position 0 and "pending" at position 1.
        sheet.setPendingOnly(false);
        sheet.setPendingOnly(true);
        QVERIFY(MessagesRig::waitUntil([&] { return rig.sent().size() == 2; }));
        // The answer for "all" arrives last: it belongs to an earlier filter and is dropped.
        rig.server.releaseOne(1);
        QVERIFY(MessagesRig::waitUntil([&] { return rig.model.sms().scheduled().size() == 1; }));
        rig.server.release();
        // A dropped reply leaves no sign to wait for. The loop therefore turns 20 times, with at
        // most 10 ms a turn, so that a late reply wrongly applied would show in the checks below.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Had the reply for "all" been applied, job "2" would be listed as well.
        QCOMPARE(rowIDs(&sheet), QStringList{"1"});
        QCOMPARE(rig.model.sms().scheduled().size(), 1);
    }

    void empty()
    {
        MessagesRig rig;
        rig.server.replace("GET", "/sms/scheduled", ScriptedReply::json(200, jobs({})));
        // The state object is emptied as well as the reply, so there is no job to show before the
        // answer or after it.
        seed(rig.model).setScheduled({});
        ScheduledSettings sheet(rig.model);
        sheet.setPalette(ViewTest::lightPalette());
        sheet.show();
        // The wait is on the request, because the list is empty both before and after the reply
        // and so cannot tell that one arrived.
        QVERIFY(MessagesRig::waitUntil([&] { return rig.sent().size() == 1; }));
        settle();
        QVERIFY(sheet.findChild<QLabel *>("emptyTitle")->isVisibleTo(&sheet));
        QCOMPARE(sheet.findChild<QLabel *>("emptyTitle")->text(), t("scheduled.empty"));
        QVERIFY(sheet.findChild<QLabel *>("emptyHint")->isVisibleTo(&sheet));
        // The empty text and the error with its retry exclude each other. This is the empty side,
        // and failedLoadShowsTheErrorAndRetries() checks the other.
        QVERIFY(!sheet.errorLine()->isVisibleTo(&sheet));
        QVERIFY(!sheet.retryButton()->isVisibleTo(&sheet));
        QVERIFY(sheet.findChild<QLabel *>("listHint")->isVisibleTo(&sheet));
        QVERIFY(sheet.findChild<QPushButton *>("close")->isVisibleTo(&sheet));
        ViewTest::save(&sheet, QStringLiteral("settings-scheduled-empty"));
    }

    // A list that cannot be loaded is not an empty one: messages may still be waiting to go.
    // The error shows with a retry, neither the rows held nor "no scheduled message"; the retry
    // lists them once the service answers.
    void failedLoadShowsTheErrorAndRetries()
    {
        // Each appearance gets a new rig and sheet, so the second pass starts from a first load
        // that fails, as the first did.
        for (const bool dark : {false, true}) {
            MessagesRig rig;
            rig.server.replace("GET", "/sms/scheduled", ScriptedReply::error(503, "x", "Down"));
            ScheduledSettings sheet(rig.model);
            sheet.setPalette(ViewTest::palette(dark));
            sheet.show();
            QTRY_VERIFY(sheet.errorLine()->isVisibleTo(&sheet));
            QVERIFY(!sheet.errorLine()->text().isEmpty());
            QVERIFY(sheet.retryButton()->isVisibleTo(&sheet));
            QCOMPARE(sheet.retryButton()->text(), t("common.retry"));
            QVERIFY(!sheet.emptyTitle()->isVisibleTo(&sheet));
            QVERIFY(!sheet.findChild<QLabel *>("emptyHint")->isVisibleTo(&sheet));
            QCOMPARE(rowIDs(&sheet), QStringList());
            ViewTest::save(
                &sheet,
                QStringLiteral("settings-scheduled-failed-%1").arg(dark ? "dark" : "light"));

            // The good reply must be in place before the click, since the retry sends its request
            // at once.
            rig.server.replace("GET", "/sms/scheduled",
                               ScriptedReply::json(200, jobs({{"77", "pending"}})));
            QTest::mouseClick(sheet.retryButton(), Qt::LeftButton);
            QTRY_COMPARE(rowIDs(&sheet), QStringList{"77"});
            QVERIFY(!sheet.errorLine()->isVisibleTo(&sheet));
            QVERIFY(!sheet.retryButton()->isVisibleTo(&sheet));

            // Another failure keeps what the sheet knew in the state object.
            rig.server.replace("GET", "/sms/scheduled", ScriptedReply::error(503, "x", "Down"));
            sheet.setPendingOnly(false);
            // The retry button was hidden just above, so seeing it again means that the second
            // failure has arrived and the checks below read the state after it.
            QTRY_VERIFY(sheet.retryButton()->isVisibleTo(&sheet));
            // The one job is the 77 listed by the retry: a failed request does not empty the state
            // object.
            QCOMPARE(rig.model.sms().scheduled().size(), 1);
            QVERIFY(!sheet.emptyTitle()->isVisibleTo(&sheet));
        }
    }

    void refusedCancellationSaysSo()
    {
        MessagesRig rig;
        rig.server.replace("GET", "/sms/scheduled",
                           ScriptedReply::json(200, jobs({{"77", "pending"}})));
        // The list itself loads normally and only the cancellation is refused, so the error that
        // shows can only come from the cancellation.
        rig.server.replace("POST", "/sms/scheduled/77/cancel",
                           ScriptedReply::error(409, "too_late", "Déjà parti"));
        ScheduledSettings sheet(rig.model);
        sheet.setPalette(ViewTest::lightPalette());
        sheet.show();
        QTRY_COMPARE(rowIDs(&sheet), QStringList{"77"});
        QTest::mouseClick(sheet.findChild<QWidget *>("job-77")->findChild<QPushButton *>("cancel"),
                          Qt::LeftButton);
        // The row's button only opens the question. The request is sent by the dialog's own
        // button.
        QTRY_VERIFY(sheet.confirmation());
        QTest::mouseClick(dialogButton(sheet.confirmation(), t("scheduled.cancelAction")),
                          Qt::LeftButton);
        QTRY_VERIFY(sheet.errorLine()->isVisibleTo(&sheet));
        QVERIFY(!sheet.errorLine()->text().isEmpty());
        // The row stays as it was, with its cancel button; there is nothing to reload.
        QVERIFY(!sheet.retryButton()->isVisibleTo(&sheet));
        QTRY_VERIFY(sheet.findChild<QWidget *>("job-77"));
        QVERIFY(sheet.findChild<QWidget *>("job-77")->findChild<QPushButton *>("cancel"));
        // The state object must not run ahead of the service: after a refusal the job still has
        // the status the list gave it.
        QCOMPARE(rig.model.sms().scheduled().first().status, QStringLiteral("pending"));
        ViewTest::save(&sheet, QStringLiteral("settings-scheduled-cancel-refused"));
    }

    // The match is exact. A capital letter or a trailing blank is enough to make a status other
    // than "pending", and such a job gets no cancel button.
    void statusRule_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cancellable");
        QTest::newRow("pending") << "pending" << true;
        QTest::newRow("case") << "Pending" << false;
        QTest::newRow("extra") << "pending " << false;
        QTest::newRow("running") << "running" << false;
    }
    void statusRule()
    {
        QFETCH(QString, status);
        QFETCH(bool, cancellable);
        MessagesRig rig;
        rig.server.replace("GET", "/sms/scheduled",
                           ScriptedReply::json(200, jobs({{"5", status}})));
        ScheduledSettings sheet(rig.model);
        sheet.show();
        QVERIFY(MessagesRig::waitUntil([&] { return rig.model.sms().scheduled().size() == 1; }));
        settle();
        QWidget *row = sheet.findChild<QWidget *>("job-5");
        // The label keeps the received text untouched, so the "extra" row expects "pending " with
        // its trailing blank.
        QCOMPARE(row->findChild<QLabel *>("status")->text(), status);
        // The button must be absent from the row, not merely hidden, when the job cannot be
        // cancelled.
        QCOMPARE(row->findChild<QPushButton *>("cancel") != nullptr, cancellable);
    }

    // Cancels twice: first the question is turned down, which must send nothing, then it is
    // accepted.
    void cancelWithConfirmation()
    {
        MessagesRig rig;
        rig.server.replace("GET", "/sms/scheduled",
                           ScriptedReply::json(200, jobs({{"77", "pending"}})));
        // This reply gives the id as the number 77, where the list gave the text "77". Both must
        // lead to the same job, or the row "job-77" would not take the new status.
        rig.server.replace("POST", "/sms/scheduled/77/cancel",
                           ScriptedReply::json(200,
                                               "{\"job\":{\"id\":77,\"kind\":\"single\","
                                               "\"body\":\"Message "
                                               "77\",\"send_at\":\"2026-03-01T14:30:00Z\","
                                               "\"status\":\"cancelled\",\"recipients\":[]}}"));
        ScheduledSettings sheet(rig.model);
        sheet.show();
        QVERIFY(MessagesRig::waitUntil([&] { return rig.model.sms().scheduled().size() == 1; }));
        settle();
        // Emptied here so that the check after the refusal covers only what the click and the
        // dialog sent.
        rig.takeSent();
        // The row is looked up at each call, not kept, because a pointer taken for the first click
        // may no longer be valid at the second.
        auto clickCancel = [&] {
            QPushButton *cancel =
                sheet.findChild<QWidget *>("job-77")->findChild<QPushButton *>("cancel");
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            settle();
        };
        clickCancel();
        QDialog *dialog = sheet.confirmation();
        QVERIFY(dialog);
        QVERIFY(sheet.cancelJob());
        QVERIFY(dialog->findChildren<QLabel *>().size() >= 1);
        ViewTest::save(dialog, QStringLiteral("settings-scheduled-cancel-confirmation"));
        QPushButton *keep = dialogButton(dialog, t("common.cancel"));
        QPushButton *go = dialogButton(dialog, t("scheduled.cancelAction"));
        QVERIFY(keep && go);
        // The action stands to the left of the button that keeps the message.
        QVERIFY(go->x() < keep->x());
        QTest::mouseClick(keep, Qt::LeftButton);
        QTRY_VERIFY(!sheet.confirmation());
        // The job in question is held only while the dialog is open; turning it down clears it.
        QCOMPARE(sheet.cancelJob(), std::nullopt);
        settle();
        QCOMPARE(rig.sent(), QStringList());
        // Confirmed: cancelled on the service, the row shows the returned status.
        clickCancel();
        QTest::mouseClick(dialogButton(sheet.confirmation(), t("scheduled.cancelAction")),
                          Qt::LeftButton);
        QVERIFY(MessagesRig::waitUntil([&] {
            // value(0) gives a default job when the list is empty, so the wait simply goes on
            // instead of reading past the end.
            return rig.model.sms().scheduled().value(0).status == QLatin1String("cancelled");
        }));
        settle();
        QCOMPARE(rig.sent().first(),
                 QStringLiteral("POST ") + base + QStringLiteral("/sms/scheduled/77/cancel"));
        QWidget *row = sheet.findChild<QWidget *>("job-77");
        // The pointer is taken again on each try, so the checks below read the row now in place
        // even if the list was rebuilt meanwhile.
        QTRY_VERIFY((row = sheet.findChild<QWidget *>("job-77")) && row->isVisible());
        QCOMPARE(row->findChild<QLabel *>("status")->text(), QStringLiteral("cancelled"));
        QVERIFY(!row->findChild<QPushButton *>("cancel"));
    }
};

// Supplies main(), which creates the application object first, since widgets cannot exist without
// one.
QTEST_MAIN(TestScheduledSettings)
#include "tst_scheduled_settings.moc"
