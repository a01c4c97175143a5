#include "keychain_store.h"

#include "app_paths.h"
#include "private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <libsecret/secret.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>

namespace {

const SecretSchema *schema()
{
    static const SecretSchema value = {"com.brivane.softphone.Secret",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

void dropError(GError *error)
{
    if (error) {
        g_error_free(error);
    }
}

std::optional<QString> lookUpItem(const QString &service, const QString &key)
{
    GError *error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray k = key.toUtf8();
    gchar *value = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(),
                                               "account", k.constData(), nullptr);
    dropError(error);
    if (!value) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(value);
    secret_password_free(value);
    return text;
}

void storeItem(const QString &service, const QString &key, const QString &value)
{
    GError *error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray k = key.toUtf8();
    QByteArray v = value.toUtf8();
    const QByteArray label = s + ' ' + k;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                               v.constData(), nullptr, &error, "service", s.constData(), "account",
                               k.constData(), nullptr);
    dropError(error);
    v.fill('\0');
}

void clearItem(const QString &service, const QString &key)
{
    GError *error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray k = key.toUtf8();
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                               k.constData(), nullptr);
    dropError(error);
}

class LibsecretItems final : public SecretItems
{
public:
    std::optional<QString> lookUp(const QString &service, const QString &key) override
    {
        return lookUpItem(service, key);
    }
    void store(const QString &service, const QString &key, const QString &value) override
    {
        storeItem(service, key, value);
    }
    void clear(const QString &service, const QString &key) override { clearItem(service, key); }
    std::optional<QHash<QString, QString>> lookUpAll(const QString &service) override
    {
        GError *error = nullptr;
        const QByteArray s = service.toUtf8();
        GList *found = secret_password_search_sync(
            schema(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                           SECRET_SEARCH_LOAD_SECRETS),
            nullptr, &error, "service", s.constData(), nullptr);
        if (error) {
            g_error_free(error);
            g_list_free_full(found, g_object_unref);
            return std::nullopt;
        }
        std::optional<QHash<QString, QString>> items{std::in_place};
        for (GList *at = found; at; at = at->next) {
            if (!SECRET_IS_ITEM(at->data)) {
                items.reset(); // another kind of store: each key is looked up on its own
                break;
            }
            auto *item = SECRET_ITEM(at->data);
            GHashTable *attributes = secret_item_get_attributes(item);
            const auto *account =
                static_cast<const char *>(g_hash_table_lookup(attributes, "account"));
            SecretValue *value = secret_item_get_secret(item);
            const gchar *text = value ? secret_value_get_text(value) : nullptr;
            if (account && text)
                items->insert(QString::fromUtf8(account), QString::fromUtf8(text));
            if (value)
                secret_value_unref(value);
            g_hash_table_unref(attributes);
            if (account && !text) {
                items.reset(); // a secret not loaded: each key is looked up on its own
                break;
            }
        }
        g_list_free_full(found, g_object_unref);
        return items;
    }
};

} // namespace

std::shared_ptr<SecretItems> secretServiceItems()
{
    return std::make_shared<LibsecretItems>();
}

namespace SecretsFile {

std::optional<QMap<QString, QString>> read(const QString &path)
{
    QFile file(path);
    // A secrets file holds a handful of short texts.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        return std::nullopt;
    }
    std::optional<QMap<QString, QString>> entries;
    if (plist_get_node_type(root) == PLIST_DICT) {
        entries.emplace();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(root, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, iter, &key, &value);
            if (!key) {
                break;
            }
            const QString name = QString::fromUtf8(key);
            std::free(key);
            if (!value || plist_get_node_type(value) != PLIST_STRING) {
                entries.reset();
                break;
            }
            char *text = nullptr;
            plist_get_string_val(value, &text);
            entries->insert(name, QString::fromUtf8(text ? text : ""));
            std::free(text);
        }
        std::free(iter);
    }
    plist_free(root);
    return entries;
}

bool write(const QString &path, const QMap<QString, QString> &entries)
{
    plist_t root = plist_new_dict();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        plist_dict_set_item(root, it.key().toUtf8().constData(),
                            plist_new_string(it.value().toUtf8().constData()));
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    if (!bytes) {
        return false;
    }
    const bool written = PrivateFiles::writeAtomically(path, QByteArray(bytes, length));
    plist_to_bin_free(bytes);
    return written;
}

} // namespace SecretsFile

KeychainStore::KeychainStore(QString service, QString folder, std::shared_ptr<SecretItems> items)
    : m_service(std::move(service)), m_secretItems(items ? std::move(items) : secretServiceItems())
{
    if (folder.isEmpty()) {
        folder = AppPaths::productFolder();
    }
    PrivateFiles::makeFolder(folder);
    QString name = m_service;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_fileName = folder + QLatin1Char('/') + name + QStringLiteral(".secrets");
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    QMutexLocker locker(&m_lock);
    readSessionLater();
}

void KeychainStore::readSessionLater()
{
    // The tokens first: whether a session is stored decides the first window.
    QStringList keys;
    for (const char *key : {accessToken, refreshToken, accessExpiresAt, sipPassword, deviceID,
                            callerIDOverride, hideMyNumber, accountID})
        keys << QString::fromLatin1(key);
    for (const QString &key : std::as_const(keys))
        m_reading.insert(key);
    m_worker.start([this, keys] {
        const std::optional<QHash<QString, QString>> all = m_secretItems->lookUpAll(m_service);
        QMutexLocker locker(&m_lock);
        for (const QString &key : keys) {
            m_reading.remove(key);
            if (all && !m_known.contains(key))
                m_known.insert(key, all->contains(key) ? std::optional<QString>(all->value(key))
                                                       : std::nullopt);
            else if (!all)
                readLater(key);
        }
        m_read.wakeAll();
    });
}

KeychainStore::~KeychainStore()
{
    m_worker.waitForDone();
}

void KeychainStore::readLater(const QString &key)
{
    m_reading.insert(key);
    m_worker.start([this, key] {
        {
            QMutexLocker locker(&m_lock);
            if (m_known.contains(key)) {
                m_reading.remove(key);
                m_read.wakeAll();
                return;
            }
        }
        std::optional<QString> value = m_secretItems->lookUp(m_service, key);
        QMutexLocker locker(&m_lock);
        // A write asked for meanwhile is newer than what was read.
        if (!m_known.contains(key))
            m_known.insert(key, std::move(value));
        m_reading.remove(key);
        m_read.wakeAll();
    });
}

void KeychainStore::waitForWrites()
{
    m_worker.waitForDone();
}

int KeychainStore::fileReads() const
{
    QMutexLocker locker(&m_lock);
    return m_fileReads;
}

const std::optional<QMap<QString, QString>> &KeychainStore::fileEntries()
{
    if (!m_fileRead) {
        m_fileRead = true;
        ++m_fileReads;
        m_file = SecretsFile::read(m_fileName);
    }
    return m_file;
}

std::optional<QString> KeychainStore::string(const QString &key)
{
    QMutexLocker locker(&m_lock);
    if (!m_known.contains(key) && !m_reading.contains(key))
        readLater(key);
    while (!m_known.contains(key))
        m_read.wait(&m_lock);
    if (const std::optional<QString> &value = m_known.value(key)) {
        return value;
    }
    if (const auto &entries = fileEntries()) {
        if (auto found = entries->find(key); found != entries->end()) {
            return found.value();
        }
    }
    return std::nullopt;
}

void KeychainStore::set(const std::optional<QString> &value, const QString &key)
{
    QMutexLocker locker(&m_lock);
    m_known.insert(key, value);
    m_read.wakeAll();
    m_worker.start([items = m_secretItems, service = m_service, key, value] {
        if (value) {
            items->store(service, key, *value);
        } else {
            items->clear(service, key);
        }
    });
    takeOutOfFile(key);
}

void KeychainStore::takeOutOfFile(const QString &key)
{
    fileEntries();
    if (!m_file || !m_file->contains(key)) {
        return;
    }
    m_file->remove(key);
    if (m_file->isEmpty()) {
        m_file.reset();
        QFile::remove(m_fileName);
    } else {
        SecretsFile::write(m_fileName, *m_file);
    }
}

void KeychainStore::removeAllSecrets()
{
    for (const char *key : {accessToken, refreshToken, accessExpiresAt, sipPassword,
                            callerIDOverride, hideMyNumber, accountID}) {
        set(std::nullopt, QString::fromLatin1(key));
    }
}

KeychainTokenStore::KeychainTokenStore(KeychainStore *keychain) : m_keychain(keychain) {}

QString KeychainTokenStore::expiryText(const QDateTime &time)
{
    const double seconds = static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

std::optional<QDateTime> KeychainTokenStore::expiryFromText(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > 3.0e12) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), QTimeZone::utc());
}

std::optional<StoredTokens> KeychainTokenStore::load()
{
    const auto access = m_keychain->string(QString::fromLatin1(KeychainStore::accessToken));
    const auto refresh = m_keychain->string(QString::fromLatin1(KeychainStore::refreshToken));
    const auto expiry = m_keychain->string(QString::fromLatin1(KeychainStore::accessExpiresAt));
    if (!access || !refresh || !expiry) {
        return std::nullopt;
    }
    const auto expiresAt = expiryFromText(*expiry);
    if (!expiresAt) {
        return std::nullopt;
    }
    return StoredTokens{*access, *refresh, *expiresAt};
}

void KeychainTokenStore::save(const StoredTokens &tokens)
{
    m_keychain->set(tokens.accessToken, QString::fromLatin1(KeychainStore::accessToken));
    m_keychain->set(tokens.refreshToken, QString::fromLatin1(KeychainStore::refreshToken));
    m_keychain->set(expiryText(tokens.accessExpiresAt),
                    QString::fromLatin1(KeychainStore::accessExpiresAt));
}

void KeychainTokenStore::clear()
{
    for (const char *key : {KeychainStore::accessToken, KeychainStore::refreshToken,
                            KeychainStore::accessExpiresAt}) {
        m_keychain->set(std::nullopt, QString::fromLatin1(key));
    }
}
