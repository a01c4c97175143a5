// The journey through the settings, and the sign-out.
#include "journey.h"

#include "app_paths.h"
#include "calls/call_controls.h"
#include "calls/dial_pad.h"
#include "config.h"
#include "directory/recents_view.h"
#include "kit/zone_delegate.h"
#include "settings/form.h"
#include "settings/settings_view.h"
#include "shell/onboarding_view.h"
#include "shell/sidebar.h"
#include "store/keychain_store.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QSettings>

#include <algorithm>

using namespace E2E;
using SettingsForm::RowButton;
using SettingsForm::ToggleSwitch;

namespace {

// The caller-ID name as typed, and as the field keeps it (upper case, no accents).
const QString typedCallerID = QStringLiteral("\u00C9quipe Nord");
const QString savedCallerID = QStringLiteral("EQUIPE NORD");

// What the SIP messages of the run carried that must stay secret, by kind.
const QString digestResponse = QStringLiteral("\\bresponse=\"([^\"]+)\"");
const QString digestNonce = QStringLiteral("\\bc?nonce=\"([^\"]+)\"");
const QString sdesKey = QStringLiteral("a=crypto:\\d+ \\S+ inline:([A-Za-z0-9+/=]+)");

// The values of a kind in everything the registrar received and sent.
QStringList captured(const World &world, const QString &pattern)
{
    QStringList values;
    QRegularExpressionMatchIterator it =
        QRegularExpression(pattern).globalMatch(world.registrar.dump());
    while (it.hasNext())
        values << it.next().captured(1);
    values.removeDuplicates();
    return values;
}

// Every secret of the run so far: what the user typed, the sessions the service issued, the
// SIP passwords, and what the SIP messages carried (digest credentials, SDES keys).
QStringList runSecrets(const World &world)
{
    QStringList secrets{QStringLiteral("correct horse"),
                        sipPassword,
                        world.party.password,
                        accessToken,
                        refreshToken,
                        refreshedAccessToken,
                        refreshedRefreshToken};
    for (const QString &kind : {digestResponse, digestNonce, sdesKey})
        secrets << captured(world, kind);
    secrets.removeDuplicates();
    secrets.removeAll(QString());
    return secrets;
}

// The secrets of the run found in a text, each with a little of what surrounds it. A digest
// challenge is public (the registrar hands it to anyone who asks) and the log keeps it: its
// nonce counts only when it shows up anywhere else, as in credentials.
QStringList leaked(const QByteArray &bytes, const QStringList &secrets)
{
    static const QRegularExpression challenge(
        QStringLiteral("(?i)-authenticate:\\s*digest\\s[^\\r\\n]*?\\bnonce=\"[^\"]*\""));
    const QString text =
        QString::fromUtf8(bytes).replace(challenge, QStringLiteral("-authenticate:"));
    QStringList found;
    for (const QString &secret : secrets) {
        const qsizetype at = text.indexOf(secret);
        if (at >= 0)
            found << secret + QStringLiteral(" in \"") +
                         text.mid(std::max<qsizetype>(0, at - 60), secret.size() + 120) +
                         QStringLiteral("\"");
    }
    return found;
}

// The files below a folder (none when it is missing).
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The requests the registrar received from the program for its calls to the party's number.
QStringList invitesToParty(const World &world)
{
    QStringList invites;
    for (const QString &invite : world.registrar.receivedRequests(QStringLiteral("INVITE")))
        if (invite.startsWith(QStringLiteral("INVITE sip:") + partyNumber + u'@'))
            invites << invite;
    return invites;
}

// The INVITEs to the party's number after the first `before` ones, once the one that got
// through (with the digest) is in the registrar's record.
QStringList newInvites(const World &world, qsizetype before)
{
    QStringList invites;
    const bool through = QTest::qWaitFor(
        [&] {
            invites = invitesToParty(world).mid(before);
            static const QRegularExpression credentials(
                QStringLiteral("^Proxy-Authorization:\\s*Digest "),
                QRegularExpression::MultilineOption);
            return !invites.isEmpty() && invites.last().contains(credentials);
        },
        30000);
    return through ? invites : QStringList();
}

// The header lines of a SIP message that may name the caller: all but the Contact and the
// digest credentials.
QStringList revealingHeaders(const QString &message)
{
    QStringList lines;
    for (const QString &line :
         message.section(QStringLiteral("\r\n\r\n"), 0, 0).split(QStringLiteral("\r\n"))) {
        const QString name = line.section(u':', 0, 0).trimmed().toLower();
        if (name != QLatin1String("contact") && name != QLatin1String("m") &&
            name != QLatin1String("proxy-authorization") && name != QLatin1String("authorization"))
            lines << line;
    }
    return lines;
}

// Where a voicemail row's play button is painted, in the list's viewport.
QRect playButton(QListView *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.rect = list->visualRect(index);
    auto *delegate = qobject_cast<ZoneDelegate *>(list->itemDelegate());
    if (delegate)
        for (const ZoneDelegate::Zone &zone : delegate->zones(option, index))
            if (zone.id == VoicemailDelegate::Play)
                return zone.rect;
    return {};
}

} // namespace

// Helpers of the journey through the main window, as a user moves through it.
struct SettingsJourney {
    World &world;
    Program &program;

    MainWindow &window() { return *program.window; }

    // Clicks a section's row in the sidebar and waits for its screen.
    template <typename Screen> Screen *open(SidebarItem section)
    {
        Sidebar *sidebar = window().sidebar();
        [&] {
            QVERIFY(sidebar);
            const QRect row = sidebar->rowRect(section);
            QVERIFY(!row.isEmpty());
            const QPoint at = sidebar->list()->viewport()->mapFrom(sidebar, row.center());
            QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, at);
        }();
        if (!QTest::qWaitFor([&] { return qobject_cast<Screen *>(window().detail()) != nullptr; },
                             30000))
            return nullptr;
        settle();
        return qobject_cast<Screen *>(window().detail());
    }

    // A control of the settings screen, scrolled into view as a user would.
    template <typename T> T *reach(SettingsView *view, const char *name)
    {
        T *widget = view->findChild<T *>(QString::fromLatin1(name));
        if (auto *scroll = view->findChild<QScrollArea *>(); scroll && widget)
            scroll->ensureWidgetVisible(widget, 20, 40);
        settle();
        return widget;
    }

    // Dials the party's number on the keypad and presses the call button; the call window shows
    // the call. Gives the party's Call-ID once the party rings.
    QString callParty(const QString &step)
    {
        QString id;
        [&] {
            auto *pad = open<DialPad>(SidebarItem::Keypad);
            QVERIFY(pad);
            // What was dialled before, deleted.
            for (int i = 0; i < 20 && !program.model().call().dial().isEmpty(); ++i)
                click(pad->deleteButton());
            QCOMPARE(program.model().call().dial(), QString());
            for (const QChar digit : partyNumber)
                click(pad->key(QString(digit)));
            QTRY_COMPARE(program.model().call().dial(), partyNumber);
            const qsizetype mark = world.party.events.size();
            click(pad->callButton());
            QVERIFY(world.party.waitForEvent(QStringLiteral("incoming "), 30000, mark));
            id = world.party.incomingID(mark);
            QTRY_VERIFY_WITH_TIMEOUT(
                program.presenter.window() && program.presenter.window()->isVisible(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(program.model().call().calls().value(0).phase,
                                      CallPhase::Ringing, 30000);
            save(program.presenter.window(), step);
        }();
        return id;
    }

    // Waits until the call is over and its window gone.
    void expectNoCall()
    {
        QTRY_VERIFY_WITH_TIMEOUT(program.model().call().calls().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !program.presenter.window() || !program.presenter.window()->isVisible(), 30000);
    }
};

// Settings: a caller-ID name, then the hidden number, each seen on the next INVITE; the
// diagnostics export holds no secret of the whole run.
void TestJourney::settings()
{
    QVERIFY(program);
    expectSignedInAndOnline();
    SettingsJourney user{world, *program};

    // The caller-ID name, typed and saved.
    auto *view = user.open<SettingsView>(SidebarItem::Settings);
    QVERIFY(view);
    QCOMPARE(program->window->detailTitle()->text(), ui("settings.title"));
    auto *field = user.reach<QLineEdit>(view, "callerIdField");
    QVERIFY(field);
    QVERIFY(!field->text().isEmpty()); // the default name
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    type(field, typedCallerID);
    QCOMPARE(field->text(), savedCallerID);
    click(user.reach<RowButton>(view, "saveCallerId"));
    QTRY_VERIFY(program->model().settings().hasCallerIDOverride());
    QVERIFY(user.reach<RowButton>(view, "resetCallerId")->isVisible());
    save(program->window.get(), QStringLiteral("6-caller-id-saved"));

    // The next call carries it; the party answers, and the user hangs up in the call window.
    qsizetype invitesBefore = invitesToParty(world).size();
    QString id = user.callParty(QStringLiteral("6-named-call-ringing"));
    QVERIFY(!QTest::currentTestFailed() && !id.isEmpty());
    QVERIFY2(world.party.events.contains(
                 QStringLiteral("incoming %1 %2 [%3] -").arg(id, sipUser, savedCallerID)),
             qPrintable(world.party.events.join(u'\n')));
    QStringList invites = newInvites(world, invitesBefore);
    QVERIFY(!invites.isEmpty());
    static const QRegularExpression namedFrom(
        QStringLiteral("^From: \"%1\" <sip:%2@").arg(savedCallerID, sipUser),
        QRegularExpression::MultilineOption);
    QVERIFY2(invites.last().contains(namedFrom), qPrintable(invites.last()));
    world.party.core().answerCall(id);
    QTRY_COMPARE_WITH_TIMEOUT(program->model().call().calls().value(0).phase, CallPhase::Active,
                              30000);
    CallWindow *callWindow = program->presenter.window();
    QVERIFY(callWindow);
    save(callWindow, QStringLiteral("6-named-call-active"));
    qsizetype mark = world.party.events.size();
    click(callWindow->hangupButton());
    QVERIFY(world.party.waitForEvent(QStringLiteral("call %1 ended").arg(id), 30000, mark));
    user.expectNoCall();

    // The number hidden: the next call is anonymous; the party declines it.
    view = user.open<SettingsView>(SidebarItem::Settings);
    QVERIFY(view);
    auto *hide = user.reach<ToggleSwitch>(view, "hideNumber");
    QVERIFY(hide && !hide->isChecked());
    click(hide);
    QTRY_VERIFY(program->model().settings().hideNumber());
    QVERIFY(hide->isChecked());
    save(program->window.get(), QStringLiteral("6-number-hidden"));

    invitesBefore = invitesToParty(world).size();
    id = user.callParty(QStringLiteral("6-hidden-call-ringing"));
    QVERIFY(!QTest::currentTestFailed() && !id.isEmpty());
    QVERIFY2(world.party.find([&](const QString &e) {
        return e.startsWith(QStringLiteral("incoming %1 anonymous ").arg(id));
    }) >= 0,
             qPrintable(world.party.events.join(u'\n')));
    invites = newInvites(world, invitesBefore);
    QVERIFY(!invites.isEmpty());
    for (const QString &invite : invites) {
        QVERIFY2(invite.contains(
                     QLatin1String("\nFrom: \"Anonymous\" <sip:anonymous@anonymous.invalid>")),
                 qPrintable(invite));
        QCOMPARE(invite.count(QLatin1String("\nPrivacy: ")), 1);
        QVERIFY2(invite.contains(QLatin1String("\nPrivacy: id\r")), qPrintable(invite));
        // Neither the account, nor its names, outside the Contact and the digest.
        for (const QString &line : revealingHeaders(invite))
            for (const QString &name : {sipUser, savedCallerID, QStringLiteral("Julie")})
                QVERIFY2(!line.contains(name, Qt::CaseInsensitive),
                         qPrintable(line + QStringLiteral("\n---\n") + invite));
    }
    // The proxy still knows who pays: the INVITE that got through carries the digest.
    QVERIFY2(invites.last().contains(QStringLiteral("username=\"%1\"").arg(sipUser)),
             qPrintable(invites.last()));
    mark = world.party.events.size();
    world.party.core().hangupCall(id, 603, QString());
    QVERIFY(world.party.waitForEvent(QStringLiteral("call %1 ended").arg(id), 30000, mark));
    user.expectNoCall();

    // Hiding off again.
    view = user.open<SettingsView>(SidebarItem::Settings);
    QVERIFY(view);
    hide = user.reach<ToggleSwitch>(view, "hideNumber");
    QVERIFY(hide && hide->isChecked());
    click(hide);
    QTRY_VERIFY(!program->model().settings().hideNumber());

    // The diagnostics, exported through the "Save as" dialog to a file of the user's choice.
    const QString target = world.dir.filePath(QStringLiteral("exported-diagnostics.txt"));
    QVERIFY(!QFile::exists(target));
    click(user.reach<RowButton>(view, "exportLogs"));
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = view->findChild<QFileDialog *>()) && dialog->isVisible());
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(),
             SettingsView::exportFileName());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    // The whole path at once, as pasted.
    QKeyEvent paste(QEvent::KeyPress, 0, Qt::NoModifier, target);
    QApplication::sendEvent(name, &paste);
    QCOMPARE(name->text(), target);
    save(dialog, QStringLiteral("6-export-save-as"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    click(buttons->button(QDialogButtonBox::Save));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 30000);
    QTRY_VERIFY(!view->findChild<QFileDialog *>() ||
                !view->findChild<QFileDialog *>()->isVisible());
    QVERIFY(!user.reach<QLabel>(view, "diagnosticsError")->isVisible());
    save(program->window.get(), QStringLiteral("6-exported"));

    const QByteArray exported = contents(target);
    QVERIFY(exported.startsWith(QByteArray(Config::userAgent) + '\n'));
    // What the run did is there (the SIP library logs into it) ...
    QVERIFY2(exported.contains("REGISTER") && exported.contains("INVITE"),
             exported.right(2000).constData());
    // ... and none of its secrets (the run made some of each kind: calls were secure).
    QVERIFY(!captured(world, digestResponse).isEmpty());
    QVERIFY(!captured(world, digestNonce).isEmpty());
    QVERIFY(captured(world, sdesKey).size() >= 4);
    const QStringList found = leaked(exported, runSecrets(world));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    QCOMPARE(QFile::permissions(target) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

// Sign-out from the settings, confirmed: the onboarding is back, the registrar saw the
// account unregister, and the secrets, snapshots and media of the account are gone.
void TestJourney::signOut()
{
    QVERIFY(program);
    expectSignedInAndOnline();
    SettingsJourney user{world, *program};
    const QList<const char *> keys = {KeychainStore::accessToken,      KeychainStore::refreshToken,
                                      KeychainStore::accessExpiresAt,  KeychainStore::sipPassword,
                                      KeychainStore::callerIDOverride, KeychainStore::hideMyNumber,
                                      KeychainStore::accountID};
    // A voicemail listened to first: its audio is the media there is to remove.
    auto *recents = user.open<RecentsView>(SidebarItem::Recents);
    QVERIFY(recents);
    click(recents->voicemailSegment());
    QListView *voicemails = recents->voicemailList();
    QTRY_VERIFY_WITH_TIMEOUT(voicemails->isVisible() && voicemails->model()->rowCount() > 0, 30000);
    QTest::mouseClick(voicemails->viewport(), Qt::LeftButton, {},
                      playButton(voicemails, 0).center());
    const QString media = AppPaths::cacheFolder();
    const auto audioCached = [&] {
        const QStringList files = filesBelow(media);
        return std::any_of(files.cbegin(), files.cend(), [](const QString &file) {
            return !file.endsWith(QLatin1String("/index.json"));
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(audioCached(), 30000);
    save(program->window.get(), QStringLiteral("8-voicemail-played"));

    // What there is to remove.
    // What the keyring holds now (a store of the program's keeps what it read in memory).
    const auto secret = [&](const char *key) {
        return KeychainStore(Config::bundleIdentifier()).string(QString::fromLatin1(key));
    };
    QVERIFY(secret(KeychainStore::accessToken) == accessToken ||
            secret(KeychainStore::accessToken) == refreshedAccessToken);
    QCOMPARE(secret(KeychainStore::sipPassword), std::optional(sipPassword));
    if (program->model().settings().hasCallerIDOverride())
        QCOMPARE(secret(KeychainStore::callerIDOverride), std::optional(savedCallerID));
    const std::optional<QString> device = secret(KeychainStore::deviceID);
    const QString snapshots = AppPaths::productFolder() + QStringLiteral("/cache");
    QVERIFY2(!filesBelow(snapshots).isEmpty(), qPrintable(snapshots));
    const auto unregisters = [&] {
        qsizetype count = 0;
        for (const QString &m : world.registrar.receivedRequests(QStringLiteral("REGISTER")))
            if (m.contains(QStringLiteral("<sip:%1@").arg(sipUser)) &&
                (m.contains(QLatin1String("Expires: 0")) || m.contains(QLatin1String("expires=0"))))
                ++count;
        return count;
    };
    const qsizetype unregistered = unregisters();

    // Asked, then cancelled: nothing changes.
    auto *view = user.open<SettingsView>(SidebarItem::Settings);
    QVERIFY(view);
    click(user.reach<RowButton>(view, "signOut"));
    QTRY_VERIFY(view->signOutConfirmation() && view->signOutConfirmation()->isVisible());
    QDialog *confirm = view->signOutConfirmation();
    save(confirm, QStringLiteral("8-sign-out-confirm"));
    const auto button = [&](const char *key) -> QAbstractButton * {
        for (QAbstractButton *b : view->signOutConfirmation()->findChildren<QAbstractButton *>())
            if (b->text() == ui(key) && b->isVisible())
                return b;
        return nullptr;
    };
    world.takeSent();
    click(button("common.cancel"));
    QTRY_VERIFY(!view->signOutConfirmation());
    settle();
    const QStringList afterCancel = world.takeSent();
    QVERIFY2(!afterCancel.contains(QStringLiteral("POST /auth/logout")) &&
                 !afterCancel.contains(QStringLiteral("DELETE /devices")),
             qPrintable(afterCancel.join(", ")));
    QVERIFY(program->model().session().signedIn());

    // Confirmed.
    click(user.reach<RowButton>(view, "signOut"));
    QTRY_VERIFY(view->signOutConfirmation() && view->signOutConfirmation()->isVisible());
    click(button("settings.signOut"));
    MainWindow &window = *program->window;
    QTRY_VERIFY_WITH_TIMEOUT(window.onboarding() && window.onboarding()->isVisible(), 30000);
    QVERIFY(!window.sidebar() || !window.sidebar()->isVisible());
    QCOMPARE(window.onboarding()->welcomeButtons().size(), 3);
    QVERIFY(!program->model().session().signedIn());
    QCOMPARE(program->model().session().registration(), Registration::Offline);
    save(&window, QStringLiteral("8-signed-out"));

    // The service was told, and the registrar saw the account leave.
    const QStringList sent = world.takeSent();
    QVERIFY2(sent.contains(QStringLiteral("POST /auth/logout")), qPrintable(sent.join(", ")));
    QVERIFY(QTest::qWaitFor([&] { return unregisters() > unregistered; }, 30000));

    // Every secret but the installation's device identifier is gone from the keyring (the
    // program's store takes them out on its own thread).
    for (const char *key : keys)
        QVERIFY2(QTest::qWaitFor([&] { return !secret(key); }, 30000), key);
    QCOMPARE(secret(KeychainStore::deviceID), device);
    // The snapshots and the media are gone.
    QVERIFY2(filesBelow(snapshots).isEmpty(), qPrintable(filesBelow(snapshots).join(u'\n')));
    QVERIFY2(filesBelow(media).isEmpty(), qPrintable(filesBelow(media).join(u'\n')));
    // What stays of the program on disk (the log, the preferences) holds no secret of the run.
    QStringList kept = filesBelow(AppPaths::productFolder()) + filesBelow(media);
    kept << QSettings().fileName();
    const QStringList secrets = runSecrets(world);
    for (const QString &file : kept) {
        const QStringList found = leaked(contents(file), secrets);
        QVERIFY2(found.isEmpty(), qPrintable(file + u'\n' + found.join(u'\n')));
    }
}
