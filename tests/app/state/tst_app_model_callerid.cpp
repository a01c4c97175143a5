// The caller-ID name of outgoing calls and the hidden-number choice.
#include "app_harness.h"
#include "fake_service.h"

#include <QTest>

namespace {

// Where the user's own name is kept among the secrets. An absent entry means that the default name
// applies.
const QString overrideKey = QStringLiteral("caller_id_override");
// Holds the choice as text, "1" for hidden and "0" for shown.
const QString hideKey = QStringLiteral("hide_my_number");

// Without a tenant the profile has only the person's name to offer as a default.
AccountProfile account(const QString &name, std::optional<QString> tenant)
{
    AccountProfile profile;
    profile.name = name;
    profile.tenantName = std::move(tenant);
    return profile;
}

// Fixture whose default name is "BOULANGERIE DUP": the tenant is trimmed, put in capitals and cut
// from 18 characters to 15. The tests below rely on that value.
struct CallerID {
    // The harness is given the rig's client pointer, so the rig must be declared first: it is then
    // built before the harness and destroyed after it.
    CallerID() : rig(false), h(nullptr, rig.client.get())
    {
        seed(h.model).setProfile(
            account(QStringLiteral("Julie Tremblay"), QStringLiteral("  Boulangerie Dupuis ")));
    }
    // Reads the secret itself, not the model's state, and gives nullopt when no name is stored.
    std::optional<QString> stored() { return h.secrets.string(overrideKey); }
    ServiceRig rig;
    AppHarness h;
};

} // namespace

class TestAppModelCallerID : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultName_data()
    {
        // The tenant comes before the person's name, and a missing or blank tenant falls back to
        // the name. The result is trimmed, stripped of accents, put in capitals and cut to 15
        // characters.
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("tenant");
        QTest::addColumn<QString>("expected");
        using T = std::optional<QString>;
        QTest::newRow("tenant with blanks") << "Julie" << T(" Dupuis & Fils ") << "DUPUIS & FILS";
        QTest::newRow("no tenant, accents") << QStringLiteral("Élise Côté") << T() << "ELISE COTE";
        QTest::newRow("blank tenant") << "Julie Tremblay" << T("   ") << "JULIE TREMBLAY";
        QTest::newRow("long tenant") << "J" << T("Boulangerie Dupuis") << "BOULANGERIE DUP";
        // Sources that normalise to nothing usable are used unchanged.
        QTest::newRow("nothing kept") << "J" << T("!!!") << "!!!";
        QTest::newRow("anonymous") << "J" << T("anonymous") << "anonymous";
    }
    void defaultName()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, tenant);
        QFETCH(QString, expected);
        CallerID c;
        seed(c.h.model).setProfile(account(name, tenant));
        QCOMPARE(c.h.model.settingsController().defaultCallerIDName(), expected);
        // With no name stored, the refresh puts the default in the draft and reports no override.
        c.h.model.settingsController().refreshCallerIDDraft();
        QCOMPARE(c.h.model.settings().callerIDDraft(), expected);
        QVERIFY(!c.h.model.settings().hasCallerIDOverride());
    }

    void noProfile()
    {
        CallerID c;
        // Without a profile there is nothing to build a name from, and the default is an empty
        // string.
        seed(c.h.model).setProfile(std::nullopt);
        QCOMPARE(c.h.model.settingsController().defaultCallerIDName(), QString());
    }

    void save_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("override");
        const QString def = QStringLiteral("BOULANGERIE DUP");
        QTest::newRow("own name") << "Julie T."
                                  << "JULIE T." << true;
        // Ten letters, a blank, "DU", a blank and "C" make 15 characters; the rest is dropped.
        QTest::newRow("cut to 15") << "Pâtisserie du Coin"
                                   << "PATISSERIE DU C" << true;
        // The draft is compared after it has been normalised, so the default typed in small
        // letters is still the default and is not stored as an override.
        QTest::newRow("same as default") << "boulangerie dup" << def << false;
        QTest::newRow("empty") << "" << def << false;
        QTest::newRow("unknown") << "Unknown" << def << false;
        QTest::newRow("anonymous") << "ANONYMOUS" << def << false;
    }
    void save()
    {
        QFETCH(QString, draft);
        QFETCH(QString, result);
        QFETCH(bool, override);
        CallerID c;
        // A name is already stored before saving. The rows without an override thus show that
        // saving removes the old entry instead of leaving it.
        c.h.secrets.set(QStringLiteral("EARLIER"), overrideKey);
        c.h.model.settings().setCallerIDDraft(draft);
        c.h.model.settingsController().saveCallerID();
        QCOMPARE(c.h.model.settings().callerIDDraft(), result);
        QCOMPARE(c.h.model.settings().hasCallerIDOverride(), override);
        QCOMPARE(c.stored(), override ? std::optional<QString>(result) : std::nullopt);
        // The engine is told the resulting name in every row, also when that is the default.
        QCOMPARE(c.h.sip.commands, QStringList{QStringLiteral("display [%1]").arg(result)});
    }

    void reset()
    {
        CallerID c;
        c.h.model.settings().setCallerIDDraft(QStringLiteral("Mon Nom"));
        c.h.model.settingsController().saveCallerID();
        // Drops the command sent by the save, so that only the one from the reset is compared.
        c.h.sip.commands.clear();
        c.h.model.settingsController().resetCallerID();
        QCOMPARE(c.h.model.settings().callerIDDraft(), QStringLiteral("BOULANGERIE DUP"));
        QVERIFY(!c.h.model.settings().hasCallerIDOverride());
        QCOMPARE(c.stored(), std::nullopt);
        QCOMPARE(c.h.sip.commands, QStringList{QStringLiteral("display [BOULANGERIE DUP]")});
    }

    void storedNameMatchingANewDefault()
    {
        CallerID c;
        // Written straight to the secrets, so nothing is sent and the model learns of it only at
        // the refresh.
        c.h.secrets.set(QStringLiteral("DUPUIS"), overrideKey);
        c.h.model.settingsController().refreshCallerIDDraft();
        QCOMPARE(c.h.model.settings().callerIDDraft(), QStringLiteral("DUPUIS"));
        QVERIFY(c.h.model.settings().hasCallerIDOverride());
        // The tenant was renamed to the stored name: no override shown, the secret stays.
        seed(c.h.model).setProfile(account(QStringLiteral("Julie"), QStringLiteral("Dupuis")));
        c.h.model.settingsController().refreshCallerIDDraft();
        QCOMPARE(c.h.model.settings().callerIDDraft(), QStringLiteral("DUPUIS"));
        QVERIFY(!c.h.model.settings().hasCallerIDOverride());
        QCOMPARE(c.stored(), std::optional<QString>(QStringLiteral("DUPUIS")));
    }

    void sipStartUsesTheStoredName()
    {
        // Builds its own harness rather than using the fixture: here the profile is not seeded,
        // and the name must be stored before launch() runs.
        ServiceRig rig;
        AppHarness h(nullptr, rig.client.get());
        // The blanks at the ends are dropped and those in the middle become one, which gives "MON
        // NOM" in capitals.
        h.secrets.set(QStringLiteral("  mon   nom "), overrideKey);
        QCoro::waitFor(h.model.launch());
        const QStringList registered = h.sip.commands.filter(QStringLiteral("register "));
        QCOMPARE(registered.size(), 1);
        QVERIFY2(registered.first().contains(QStringLiteral(" [MON NOM] ")),
                 qPrintable(registered.first()));
        QCOMPARE(h.model.settings().callerIDDraft(), QStringLiteral("MON NOM"));
        QVERIFY(h.model.settings().hasCallerIDOverride());
    }

    void hideMyNumber_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("placed");
        QTest::newRow("hidden") << true << "5145550199"
                                << "place 5145550199 true";
        QTest::newRow("shown") << false << "5145550199"
                               << "place 5145550199 false";
        // Hiding applies to neither a number starting with a star nor a short extension: both are
        // placed with false although the choice is on.
        QTest::newRow("feature code") << true << "*671234567"
                                      << "place *671234567 false";
        QTest::newRow("extension") << true << "204"
                                   << "place 204 false";
    }
    void hideMyNumber()
    {
        QFETCH(bool, hidden);
        QFETCH(QString, number);
        QFETCH(QString, placed);
        CallerID c;
        // Choosing the opposite first makes the second call a real change in both directions,
        // whatever the initial value is.
        c.h.model.settingsController().chooseHideNumber(!hidden);
        c.h.model.settingsController().chooseHideNumber(hidden);
        QCOMPARE(c.h.model.settings().hideNumber(), hidden);
        QCOMPARE(c.h.secrets.string(hideKey),
                 std::optional<QString>(hidden ? QStringLiteral("1") : QStringLiteral("0")));
        QCoro::waitFor(c.h.model.callController().placeCall(number));
        QCOMPARE(c.h.sip.commands.filter(QStringLiteral("place ")), QStringList{placed});
    }
};

// Supplies a main() without a GUI but with an application object, which waiting for the launch and
// call tasks relies on.
QTEST_GUILESS_MAIN(TestAppModelCallerID)
#include "tst_app_model_callerid.moc"
