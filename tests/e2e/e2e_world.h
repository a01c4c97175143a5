#pragma once

// The world of the end-to-end tests: the loopback HTTPS fake service, one real TLS registrar
// with a second SIP party on it, a private sound server, and a notification server on the
// test's private session bus (the wrapper gives the process that bus, a gnome-keyring and a
// temporary home). The program is built in it as main() builds it, and can be built again (a
// restart) on the same home, keyring and service.
#include "../sip/process_party.h"
#include "../sip/sip_harness.h"

#include "app_delegate.h"
#include "app_runtime.h"
#include "calls/call_window.h"
#include "calls/call_window_presenter.h"
#include "chat/chat_support.h"
#include "chat/chat_view.h"
#include "fake_notification_server.h"
#include "fake_service.h"
#include "https_fixture.h"
#include "kit/dialog_file_picker.h"
#include "kit/double_click_guard.h"
#include "localizer.h"
#include "messages/messages_view.h"
#include "platform/file_picker.h"
#include "platform/freedesktop_notifier.h"
#include "private_pulse.h"
#include "shell/main_window.h"
#include "shell/sidebar.h"
#include "sip_engine.h"
#include "state/app_model.h"
#include "stepped_clock.h"
#include "util/clock.h"
#include "view_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace E2E {

// The account of the fake service (me.json), whose SIP user is this one.
inline const QString sipUser = QStringLiteral("u204");
inline const QString sipPassword = QStringLiteral("pw-e2e-account");
// The second party's long number: the registrar sends it to the party's SIP user.
inline const QString partyNumber = QStringLiteral("5145550205");
// The sessions the fake service issues, at sign-in and at a refresh: texts found nowhere else.
inline const QString accessToken = QStringLiteral("e2e-access-9d41c7a2f05b");
inline const QString refreshToken = QStringLiteral("e2e-refresh-36e8b0d4c17a");
inline const QString refreshedAccessToken = QStringLiteral("e2e-access-2f7a91c4d86e");
inline const QString refreshedRefreshToken = QStringLiteral("e2e-refresh-c05d3e8a7b12");

inline ScriptedReply tokensReply(const QString &access, const QString &refresh)
{
    return ScriptedReply::json(200,
                               QJsonDocument(QJsonObject{{QStringLiteral("access_token"), access},
                                                         {QStringLiteral("refresh_token"), refresh},
                                                         {QStringLiteral("expires_in"), 3600}})
                                   .toJson(QJsonDocument::Compact));
}

// The desktop's file dialogs, played by the test: each pick is answered a moment later, as a
// dialog would, with the next path the test queued (none: cancelled).
class PickedFiles final : public FilePicker
{
public:
    QStringList next;
    QList<Kind> asked;
    void pickFile(QWidget *parent, Kind kind, std::function<void(QString path)> done) override
    {
        asked << kind;
        const QString path = next.isEmpty() ? QString() : next.takeFirst();
        QTimer::singleShot(0, parent, [done, path] { done(path); });
    }
};

class PickedChatFiles final : public FilePicker
{
public:
    QList<QStringList> next;
    QList<Kind> asked;
    void pickFiles(QWidget *parent, Kind kind, std::function<void(QStringList)> done) override
    {
        asked << kind;
        const QStringList paths = next.isEmpty() ? QStringList() : next.takeFirst();
        QTimer::singleShot(0, parent, [done, paths] { done(paths); });
    }
};

// The colleague the second party plays, as it announces itself and as the directory lists it.
inline const QString partyName = QStringLiteral("Nadia Gagnon");

// The program as main() composes it: the runtime with the call window's presenter, the
// delegate, and the main window, shown.
struct Program {
    explicit Program(const AppRuntime::Service &service)
        : runtime(&presenter, service, &dialogs),
          delegate(runtime.model(), runtime.commands(), SystemClock::shared())
    {
        AppModel &model = runtime.model();
        DoubleClickGuard::install();
        presenter.setModel(&model);
        delegate.quit = [this] { quitRequested = true; };
        delegate.makeDefaultTelHandler = [] {};
        window = std::make_unique<MainWindow>(
            model, MainWindow::Actions{[this] { presenter.present(); }}, sections());
        runtime.setActivate([this] {
            window->show();
            window->raise();
            window->activateWindow();
        });
        runtime.notifier().onActivated = [this](const QHash<QString, QString> &payload) {
            delegate.notificationTapped(payload);
        };
    }
    // The main window goes first, then the call window, which reads the state object, as at the
    // end of main().
    ~Program()
    {
        window.reset();
        presenter.setModel(nullptr);
    }

    // Shows the main window and finishes launching, as main() does.
    void launch()
    {
        window->resize(1100, 720);
        window->show();
        window->activateWindow();
        runtime.afterFirstFrame([this] { delegate.didFinishLaunching(); });
    }

    AppModel &model() { return runtime.model(); }

    // The program's screens, with the test's file pickers in place of the desktop's dialogs.
    SectionFactory sections()
    {
        SectionFactory factory = SectionFactory::standard();
        factory.add(SidebarItem::Messages,
                    [this](AppModel &model) { return new MessagesView(model, files); });
        factory.add(SidebarItem::Chat,
                    [this](AppModel &model) { return new ChatView(model, chatFiles); });
        return factory;
    }

    CallWindowPresenter presenter;
    // The desktop's file dialogs, as main() gives them ("Save as" in the settings).
    DialogFilePicker dialogs;
    AppRuntime runtime;
    AppDelegate delegate;
    std::unique_ptr<MainWindow> window;
    bool quitRequested = false;
    PickedFiles files;
    PickedChatFiles chatFiles;
};

struct World {
    // False when a component could not start (the reason is printed). `withParty`: the second
    // SIP party registers too.
    bool start(bool withParty = true)
    {
        FakeService::install(service);
        if (!service.start()) {
            qWarning("the fake service did not start");
            return false;
        }
        if (!notifications.registerOnBus()) {
            qWarning("no private session bus (run under tests/support/with-keyring.sh)");
            return false;
        }
        registrar.addUser(sipUser, sipPassword);
        registrar.addUser(party.user, party.password);
        registrar.addAlias(partyNumber, party.user);
        service.replace("POST", "/auth/login", tokensReply(accessToken, refreshToken));
        service.replace("POST", "/auth/refresh",
                        tokensReply(refreshedAccessToken, refreshedRefreshToken));
        if (!registrar.start()) {
            qWarning("the registrar did not start");
            return false;
        }
        service.replace("GET", "/me", ScriptedReply::json(200, meReply()));
        // The voicemail's audio, on this service.
        service.replace("GET", "/voicemails", ScriptedReply::json(200, voicemailsReply()));
        service.replace("GET", "/voicemail-audio/9.wav", voicemailAudio());
        if (!pulse.start()) {
            qWarning("the private sound server did not start");
            return false;
        }
        if (withParty && !party.startOnline(registrar, partyName)) {
            qWarning("the second party did not register");
            return false;
        }
        return true;
    }

    // The program's way to this service: its address, and trust in the service's and the
    // registrar's authorities.
    AppRuntime::Service serviceAccess() const
    {
        QFile ca(registrar.caFile());
        ca.open(QIODevice::ReadOnly);
        QList<QSslCertificate> anchors = QSslCertificate::fromData(ca.readAll());
        anchors.prepend(TestCertificates::shared().ca);
        return {service.baseURL(), anchors, &clock, &makeSipEngine};
    }

    // me.json with this registrar's address and the account's SIP user.
    QByteArray meReply() const
    {
        QFile file(qEnvironmentVariable("BRIVANE_TEST_DATA") + QStringLiteral("/me.json"));
        file.open(QIODevice::ReadOnly);
        QJsonObject me = QJsonDocument::fromJson(file.readAll()).object();
        me[QLatin1String("sip")] = QJsonObject{{QStringLiteral("server"), registrar.host()},
                                               {QStringLiteral("port"), registrar.tlsPort()},
                                               {QStringLiteral("username"), sipUser},
                                               {QStringLiteral("password"), sipPassword}};
        me[QLatin1String("chat")] = QJsonObject{{QStringLiteral("enabled"), true}};
        return QJsonDocument(me).toJson(QJsonDocument::Compact);
    }

    // voicemails.json with its audio on this service (GET /voicemail-audio/9.wav).
    QByteArray voicemailsReply() const
    {
        QFile file(qEnvironmentVariable("BRIVANE_TEST_DATA") + QStringLiteral("/voicemails.json"));
        file.open(QIODevice::ReadOnly);
        QByteArray text = file.readAll();
        return text.replace("https://media.example.test/vm/9.wav",
                            service.baseURL().toString().toUtf8() + "/voicemail-audio/9.wav");
    }
    ScriptedReply voicemailAudio() const
    {
        const QString path = dir.filePath(QStringLiteral("voicemail.wav"));
        writeSineWav(path);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return {200, file.readAll(), {{"Content-Type", "audio/wav"}}};
    }

    // Requests the service received since the last call, as "METHOD /path".
    QStringList takeSent()
    {
        QStringList lines;
        for (const RecordedRequest &r : service.requests())
            lines << QString::fromUtf8(r.method + ' ' + r.path);
        service.clearRequests();
        return lines;
    }

    QTemporaryDir dir;
    HttpsFixture service;
    SipRegistrar registrar;
    PrivatePulse pulse;
    FakeNotificationServer notifications;
    // A colleague: the directory lists extensions by number, and the registrar knows this party
    // by its extension.
    ProcessParty party{QStringLiteral("205"), dir.path()};
    // The service's SMS conversations and chat threads, which follow what the program sends.
    FakeService::Inbox inbox{service};
    // The program's clock: real time, moved on by the test where a poll must run now.
    mutable SteppedClock clock;
};

// A text of the interface in the current language.
inline QString ui(const char *key)
{
    return Localizer::shared().text(QString::fromLatin1(key));
}

// What a user does.
inline void click(QAbstractButton *button)
{
    QVERIFY(button);
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

inline void type(QLineEdit *field, const QString &text)
{
    QVERIFY(field);
    field->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

// Lets queued deletions and posted events run (screens are swapped with deleteLater).
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline void save(QWidget *widget, const QString &step)
{
    ViewTest::save(widget, QStringLiteral("e2e-") + step);
}

// Opens a section of the main window with a click on its sidebar row, and waits for its screen.
template <typename Screen> Screen *openSection(MainWindow &window, SidebarItem section)
{
    Sidebar *sidebar = window.sidebar();
    if (!sidebar)
        return nullptr;
    const QRect row = sidebar->rowRect(section);
    if (row.isEmpty())
        return nullptr;
    const QPoint at =
        sidebar->list()->viewport()->mapFrom(sidebar, QPoint(row.right() - 12, row.center().y()));
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, at);
    settle();
    Screen *screen = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            QWidget *detail = window.detail();
            screen = qobject_cast<Screen *>(detail);
            if (!screen && detail)
                screen = detail->findChild<Screen *>();
            return screen && screen->isVisible();
        },
        30000);
    return screen;
}

} // namespace E2E
