#pragma once

#include "api/token_session.h"
#include "secret_store.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <memory>
#include <optional>

// Where the secret store's items live: the desktop's Secret Service by default. One item per
// service name and key. Calls block while the service answers; the store makes them on its own
// thread.
class SecretItems
{
public:
    virtual ~SecretItems() = default;
    virtual std::optional<QString> lookUp(const QString &service, const QString &key) = 0;
    // Every item of the service at once (one call to the service), by key; nothing when the
    // service cannot answer that way (each key is then looked up on its own).
    virtual std::optional<QHash<QString, QString>> lookUpAll(const QString &service)
    {
        Q_UNUSED(service);
        return std::nullopt;
    }
    virtual void store(const QString &service, const QString &key, const QString &value) = 0;
    virtual void clear(const QString &service, const QString &key) = 0;
};

// The Secret Service of the desktop session, through libsecret, which is loaded (`library`, major
// version 0) at the first call, from the calling thread; without it there is no Secret Service.
std::shared_ptr<SecretItems>
secretServiceItems(const QString &library = QStringLiteral("secret-1"));

// The secret store: the few values that must survive a restart and stay unreadable to other
// programs, one item per key in the desktop's Secret Service (libsecret), under the store's
// service name. A secrets file left by an earlier installation ("<service>.secrets", a property
// list) is still read, and a key is taken out of it whenever it is written or removed here;
// nothing is ever added to it. So it is read once, at the first look, and known from then on.
//
// Without a Secret Service nothing is persisted: reads fall back to the old file, writes are
// dropped, and no secret is ever written in clear anywhere else.
//
// Secrets are kept in memory once read, so that a slow Secret Service never holds the window:
// the session's keys are read on the store's own thread from its making on (a read waits only
// for a key not read yet, which after start does not happen), and every write changes the
// memory at once and reaches the service from that thread, in the order asked for. Closing the
// store waits for the writes still queued. Callable from any thread.

class KeychainStore : public SecretStore
{
public:
    static constexpr const char *accessToken = "access_token";
    static constexpr const char *refreshToken = "refresh_token";
    static constexpr const char *accessExpiresAt = "access_expires_at";
    static constexpr const char *sipPassword = "sip_password";
    static constexpr const char *deviceID = "device_id";
    static constexpr const char *callerIDOverride = "caller_id_override";
    static constexpr const char *hideMyNumber = "hide_my_number";
    // The identifier of the account the stored tokens belong to: whose snapshots the next start
    // may show before the service answers.
    static constexpr const char *accountID = "account_id";

    // `folder` holds the old secrets file: the product folder (AppPaths) by default. It is
    // created with mode 0700 when missing.
    // `items`: the Secret Service when none is given.
    explicit KeychainStore(QString service, QString folder = {},
                           std::shared_ptr<SecretItems> items = {});
    ~KeychainStore() override;
    KeychainStore(const KeychainStore &) = delete;
    KeychainStore &operator=(const KeychainStore &) = delete;

    const QString &service() const { return m_service; }
    // The old secrets file: the service name with "/" replaced by "_", then ".secrets".
    const QString &fileName() const { return m_fileName; }

    std::optional<QString> string(const QString &key) override;
    // A value stores it, nothing removes the key.
    void set(const std::optional<QString> &value, const QString &key) override;
    // Removes every secret but the device identifier, one key at a time.
    void removeAllSecrets();

    // How many times the old secrets file was read. For tests and diagnostics.
    int fileReads() const;
    // Blocks until the reads and writes asked for so far have reached the Secret Service.
    void waitForWrites();

private:
    // Asks the store's thread to read the key (with m_lock held).
    void readLater(const QString &key);
    // Asks the store's thread to read the session's keys, at once when the service can (with
    // m_lock held).
    void readSessionLater();
    void takeOutOfFile(const QString &key);
    // The old file's entries (nothing: no usable file), read at the first call. With m_lock held.
    const std::optional<QMap<QString, QString>> &fileEntries();

    const QString m_service;
    const std::shared_ptr<SecretItems> m_secretItems;
    QString m_fileName;
    mutable QMutex m_lock;
    QWaitCondition m_read;                          // a key was read
    QHash<QString, std::optional<QString>> m_known; // the service's items known; guarded by m_lock
    QSet<QString> m_reading;                        // asked for, not read yet; guarded by m_lock
    bool m_fileRead = false;                        // guarded by m_lock
    std::optional<QMap<QString, QString>> m_file;   // guarded by m_lock
    int m_fileReads = 0;                            // guarded by m_lock
    QThreadPool m_worker;                           // one thread: its calls run in order
};

// The token session kept in the secret store ("access_token", "refresh_token" and
// "access_expires_at" as seconds since 1970 in decimal text).
class KeychainTokenStore : public TokenStoring
{
public:
    explicit KeychainTokenStore(KeychainStore *keychain); // Not owned.

    std::optional<StoredTokens> load() override;
    void save(const StoredTokens &tokens) override;
    void clear() override;

    // The shortest decimal text that reads back to the same double, with ".0" after a whole
    // number: 1700000000.0, 1700000000.25.
    static QString expiryText(const QDateTime &time);
    // Nothing unless the whole text reads as a number (no blanks, no trailing characters).
    static std::optional<QDateTime> expiryFromText(const QString &text);

private:
    KeychainStore *m_keychain; // Not owned.
};

// The old secrets file: a property list (binary or XML) whose root is a dictionary of texts.
namespace SecretsFile {
// Nothing for a missing, unreadable or malformed file, or one holding anything but texts.
std::optional<QMap<QString, QString>> read(const QString &path);
// As a binary property list, atomically, mode 0600 from creation.
bool write(const QString &path, const QMap<QString, QString> &entries);
} // namespace SecretsFile
