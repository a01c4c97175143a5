#pragma once

#include "app_harness.h"
#include "fake_service.h"
#include "state/store_local_data.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

// Two users of one company signing in one after the other on the same state object, against the
// loopback fake service. The local wipe works on the real stores (the snapshot and media caches,
// the REST client's tokens) as the program's does; the launcher badge is `app.badges`.
struct AccountsRig {
    // What the service answers for one user: the account, its SMS number, one chat thread and one
    // SMS conversation with their unread counts.
    struct Account {
        qint64 id = 0;
        QString username;
        QString name;
        QString extension;
        QString did;
        qint64 threadID = 0;
        QString threadTitle;
        qint64 chatUnread = 0;
        QString contact;
        qint64 smsUnread = 0;
        // Whether the account may send SMS (it then has the number above).
        bool sms = true;
    };
    // Julie, with the group "Direction" (43, 13 unread) and 3 unread SMS from +15145550177.
    static Account first();
    // Marc, with the group "Ventes" (51, 2 unread) and 1 unread SMS from +15145550188.
    static Account second();

    // `data`: the folder the snapshots and the media go below, in a folder per account (the
    // harness's own folders when empty). Two rigs on one folder, one after the other, are two runs
    // of the program on one computer; without a Secret Service nothing else is kept between them
    // (the secrets and the tokens are the run's own).
    explicit AccountsRig(const QString &data = {});

    // The service answers as this user from now on (account, SMS status, lists).
    void answerAs(const Account &account);
    // Signs in as this user and waits until the lists are loaded.
    void signIn(const Account &account);
    // Signs out through the service and waits for the local wipe; false when the engine was
    // never told to unregister.
    bool signOut();

    // Every request the service received since the last call, as "METHOD /path?query".
    QStringList takeSent();

    template <typename T> T run(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }
    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    ServiceRig service{false};
    AppHarness app{nullptr, service.client.get(), nullptr, &stores};
    StoreLocalData stores;
    AppModel &model = app.model;
    HttpsFixture &server = service.server;
};
