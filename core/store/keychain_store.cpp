/*
 * Keeps secrets by service and key, and answers reads from an in-memory map instead of asking the
 * Secret Service each time. Construction queues a read of the session's keys on a one-thread pool;
 * string() waits until its key is known, and falls back to an older plist file when the Secret
 * Service has no value. set() changes the map at once, queues the slow write on the same thread
 * and takes the key out of the old file. One mutex guards the map, the set of reads under way and
 * the file's entries. The token store on top turns three such keys into one set of session tokens.
 */
#include "keychain_store.h"

#include "app_paths.h"
#include "private_files.h"
#include "util/library_functions.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <libsecret/secret.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(secretsLog, "brivane.secrets")

const SecretSchema *schema()
{
    // With SECRET_SCHEMA_NONE libsecret also matches the schema name, so items stored under
    // another name are not found. The entry with a null name ends the attribute list. The object
    // is static because libsecret receives a pointer to it at every call.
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

// The functions of libsecret, and of the GLib object system it brings, that the store calls,
// resolved from the library loaded at the first call to the Secret Service, on the store's own
// thread: the program does not load libsecret, GIO and what they need as it starts.
struct Libsecret {
    // decltype takes only the type from the header, so the compiler checks each call's arguments
    // while the linker sees no reference to the library.
    decltype(&secret_password_lookup_sync) lookUp = nullptr;
    decltype(&secret_password_store_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_password_search_sync) search = nullptr;
    decltype(&secret_password_free) passwordFree = nullptr;
    decltype(&secret_item_get_type) itemType = nullptr;
    decltype(&secret_item_get_attributes) itemAttributes = nullptr;
    decltype(&secret_item_get_secret) itemSecret = nullptr;
    decltype(&secret_value_get_text) valueText = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&g_type_check_instance_is_a) instanceIsA = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_list_free_full) listFreeFull = nullptr;
    decltype(&g_hash_table_lookup) hashTableLookUp = nullptr;
    decltype(&g_hash_table_unref) hashTableUnref = nullptr;

    // Nothing when the library or one of its functions is missing (the log says which).
    static std::optional<Libsecret> load(const QString &library)
    {
        Libsecret api;
        if (!loadLibraryFunctions(library, 0,
                                  {{api.lookUp, "secret_password_lookup_sync"},
                                   {api.store, "secret_password_store_sync"},
                                   {api.clear, "secret_password_clear_sync"},
                                   {api.search, "secret_password_search_sync"},
                                   {api.passwordFree, "secret_password_free"},
                                   {api.itemType, "secret_item_get_type"},
                                   {api.itemAttributes, "secret_item_get_attributes"},
                                   {api.itemSecret, "secret_item_get_secret"},
                                   {api.valueText, "secret_value_get_text"},
                                   {api.valueUnref, "secret_value_unref"},
                                   {api.instanceIsA, "g_type_check_instance_is_a"},
                                   {api.objectUnref, "g_object_unref"},
                                   {api.errorFree, "g_error_free"},
                                   {api.listFreeFull, "g_list_free_full"},
                                   {api.hashTableLookUp, "g_hash_table_lookup"},
                                   {api.hashTableUnref, "g_hash_table_unref"}},
                                  secretsLog(), "no Secret Service"))
            return std::nullopt;
        return api;
    }
};

// The Secret Service through libsecret, loaded at the first call (from the store's thread). When
// the library cannot be loaded, there is no Secret Service: nothing is read, writes are dropped.
class LibsecretItems final : public SecretItems
{
public:
    explicit LibsecretItems(QString library) : m_library(std::move(library)) {}

    // Empty both when the item does not exist and when the call fails: the error is freed, not
    // passed on. The UTF-8 copies are held in locals because the variable arguments are bare
    // pointers that must stay valid through the call, and the final nullptr ends the attribute
    // list.
    std::optional<QString> lookUp(const QString &service, const QString &key) override
    {
        const Libsecret *api = this->api();
        if (!api)
            return std::nullopt;
        GError *error = nullptr;
        const QByteArray s = service.toUtf8();
        const QByteArray k = key.toUtf8();
        gchar *value = api->lookUp(schema(), nullptr, &error, "service", s.constData(), "account",
                                   k.constData(), nullptr);
        dropError(*api, error);
        if (!value)
            return std::nullopt;
        const QString text = QString::fromUtf8(value);
        // The text belongs to libsecret's own allocator, so it goes back through
        // secret_password_free once the QString holds a copy.
        api->passwordFree(value);
        return text;
    }

    // Replaces an item that has the same service and account. The label is only what a keyring
    // viewer shows, for instance "service account"; lookups go by the attributes.
    void store(const QString &service, const QString &key, const QString &value) override
    {
        const Libsecret *api = this->api();
        if (!api)
            return;
        GError *error = nullptr;
        const QByteArray s = service.toUtf8();
        const QByteArray k = key.toUtf8();
        QByteArray v = value.toUtf8();
        const QByteArray label = s + ' ' + k;
        api->store(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), v.constData(), nullptr,
                   &error, "service", s.constData(), "account", k.constData(), nullptr);
        dropError(*api, error);
        // This is why v is not const: the UTF-8 copy of the secret made here is overwritten before
        // its memory is released. The caller's QString is not touched.
        v.fill('\0');
    }

    void clear(const QString &service, const QString &key) override
    {
        const Libsecret *api = this->api();
        if (!api)
            return;
        GError *error = nullptr;
        const QByteArray s = service.toUtf8();
        const QByteArray k = key.toUtf8();
        api->clear(schema(), nullptr, &error, "service", s.constData(), "account", k.constData(),
                   nullptr);
        dropError(*api, error);
    }

    // Fetches all items of the service in one search, by leaving the account out of the
    // attributes. The two kinds of empty answer differ: an empty hash means that no key is stored,
    // while nullopt means that the search could not tell and the caller must look up each key by
    // itself.
    std::optional<QHash<QString, QString>> lookUpAll(const QString &service) override
    {
        const Libsecret *api = this->api();
        if (!api)
            return std::nullopt;
        GError *error = nullptr;
        const QByteArray s = service.toUtf8();
        GList *found =
            api->search(schema(),
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                       SECRET_SEARCH_LOAD_SECRETS),
                        nullptr, &error, "service", s.constData(), nullptr);
        if (error) {
            api->errorFree(error);
            api->listFreeFull(found, api->objectUnref);
            return std::nullopt;
        }
        std::optional<QHash<QString, QString>> items{std::in_place};
        const GType itemType = api->itemType();
        for (GList *at = found; at; at = at->next) {
            // The cast below is valid only for a SecretItem, and a search may return objects of
            // another class. The check calls the resolved function because GObject's usual
            // type-check macros would refer to the library directly.
            if (!at->data || !api->instanceIsA(static_cast<GTypeInstance *>(at->data), itemType)) {
                items.reset(); // another kind of store: each key is looked up on its own
                break;
            }
            auto *item = static_cast<SecretItem *>(at->data);
            // itemAttributes and itemSecret each hand over a reference that is released below.
            // account points into the attributes and text into the value, so both are copied into
            // QStrings before the references are dropped.
            GHashTable *attributes = api->itemAttributes(item);
            const auto *account =
                static_cast<const char *>(api->hashTableLookUp(attributes, "account"));
            SecretValue *value = api->itemSecret(item);
            const gchar *text = value ? api->valueText(value) : nullptr;
            if (account && text)
                items->insert(QString::fromUtf8(account), QString::fromUtf8(text));
            if (value)
                api->valueUnref(value);
            api->hashTableUnref(attributes);
            // After the release above, account and text are only compared with null here, not
            // read. An item without an account is skipped and does not spoil the result.
            if (account && !text) {
                items.reset(); // a secret not loaded: each key is looked up on its own
                break;
            }
        }
        // Every way out of the loop, the early breaks included, comes here, so the list and one
        // reference to each of its objects are released once.
        api->listFreeFull(found, api->objectUnref);
        return items;
    }

private:
    static void dropError(const Libsecret &api, GError *error)
    {
        if (error)
            api.errorFree(error);
    }

    // Loaded once, at the first call.
    const Libsecret *api()
    {
        std::call_once(m_loadOnce, [this] { m_api = Libsecret::load(m_library); });
        // A failed load is not tried again: call_once has run, m_api stays empty and each later
        // call returns null. The pointer leads into m_api and is valid as long as this object.
        return m_api ? &*m_api : nullptr;
    }

    const QString m_library;
    std::once_flag m_loadOnce;
    std::optional<Libsecret> m_api;
};

} // namespace

// Loads nothing by itself; the library name is only kept until the first request.
std::shared_ptr<SecretItems> secretServiceItems(const QString &library)
{
    return std::make_shared<LibsecretItems>(library);
}

namespace SecretsFile {

namespace {

// The functions of libplist that read and write the old file, resolved from the library loaded
// when such a file is first read or written: most starts never need it.
struct Libplist {
    decltype(&plist_from_memory) fromMemory = nullptr;
    decltype(&plist_get_node_type) nodeType = nullptr;
    decltype(&plist_dict_new_iter) dictNewIter = nullptr;
    decltype(&plist_dict_next_item) dictNextItem = nullptr;
    decltype(&plist_get_string_val) stringValue = nullptr;
    decltype(&plist_free) free = nullptr;
    decltype(&plist_new_dict) newDict = nullptr;
    decltype(&plist_dict_set_item) dictSetItem = nullptr;
    decltype(&plist_new_string) newString = nullptr;
    decltype(&plist_to_bin) toBinary = nullptr;
    decltype(&plist_to_bin_free) binaryFree = nullptr;

    // Null when the library or one of its functions is missing (the log says which).
    static const Libplist *shared()
    {
        // A local static is initialised once even when threads race for it, and an empty result is
        // kept too, so a missing library is looked for once per process.
        static const std::optional<Libplist> api = load();
        return api ? &*api : nullptr;
    }

private:
    static std::optional<Libplist> load()
    {
        Libplist api;
        if (!loadLibraryFunctions(QStringLiteral("plist-2.0"), 3,
                                  {{api.fromMemory, "plist_from_memory"},
                                   {api.nodeType, "plist_get_node_type"},
                                   {api.dictNewIter, "plist_dict_new_iter"},
                                   {api.dictNextItem, "plist_dict_next_item"},
                                   {api.stringValue, "plist_get_string_val"},
                                   {api.free, "plist_free"},
                                   {api.newDict, "plist_new_dict"},
                                   {api.dictSetItem, "plist_dict_set_item"},
                                   {api.newString, "plist_new_string"},
                                   {api.toBinary, "plist_to_bin"},
                                   {api.binaryFree, "plist_to_bin_free"}},
                                  secretsLog(), "old secrets file not readable"))
            return std::nullopt;
        return api;
    }
};

} // namespace

// Gives nullopt for a file that is missing, empty, too large or not a plist with a dictionary at
// its root, and also when one value is not a string. An empty dictionary gives an empty map
// instead.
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
    const Libplist *api = Libplist::shared();
    if (!api) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    // The size check above keeps the length within 1 MiB, so the cast to 32 bits loses nothing.
    api->fromMemory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        return std::nullopt;
    }
    std::optional<QMap<QString, QString>> entries;
    if (api->nodeType(root) == PLIST_DICT) {
        entries.emplace();
        plist_dict_iter iter = nullptr;
        api->dictNewIter(root, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            api->dictNextItem(root, iter, &key, &value);
            // A null key is how libplist reports the end of the dictionary. Each key, and each
            // text below, is an allocated copy that this loop has to free; value still belongs to
            // root and is not freed on its own.
            if (!key) {
                break;
            }
            const QString name = QString::fromUtf8(key);
            std::free(key);
            if (!value || api->nodeType(value) != PLIST_STRING) {
                // One value of another type discards the whole result, so no caller works with
                // half a file. The break still passes the release of iter and root below.
                entries.reset();
                break;
            }
            char *text = nullptr;
            api->stringValue(value, &text);
            entries->insert(name, QString::fromUtf8(text ? text : ""));
            std::free(text);
        }
        std::free(iter);
    }
    api->free(root);
    return entries;
}

bool write(const QString &path, const QMap<QString, QString> &entries)
{
    const Libplist *api = Libplist::shared();
    if (!api) {
        return false;
    }
    plist_t root = api->newDict();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // The dictionary takes over the new string node, so freeing root later frees the nodes
        // too. The temporary UTF-8 arrays live until the end of this statement, and libplist
        // copies their text.
        api->dictSetItem(root, it.key().toUtf8().constData(),
                         api->newString(it.value().toUtf8().constData()));
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    api->toBinary(root, &bytes, &length);
    api->free(root);
    if (!bytes) {
        return false;
    }
    // QByteArray copies the bytes, and the buffer from libplist is released only after the write,
    // whatever its outcome.
    const bool written = PrivateFiles::writeAtomically(path, QByteArray(bytes, length));
    api->binaryFree(bytes);
    return written;
}

} // namespace SecretsFile

// A null items selects the Secret Service, and an empty folder the product's own folder. The first
// job is started by the last statement, when the members it uses are set up.
KeychainStore::KeychainStore(QString service, QString folder, std::shared_ptr<SecretItems> items)
    : m_service(std::move(service)), m_secretItems(items ? std::move(items) : secretServiceItems())
{
    if (folder.isEmpty()) {
        folder = AppPaths::productFolder();
    }
    PrivateFiles::makeFolder(folder);
    QString name = m_service;
    // Keeps the file directly inside the folder: service "a/b" gives "a_b.secrets", not a file in
    // a subfolder "a".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_fileName = folder + QLatin1Char('/') + name + QStringLiteral(".secrets");
    // With a single thread, jobs run one after another in the order they were queued. Two set()
    // calls on one key therefore reach the Secret Service in that order, and the later value
    // stays. More threads would break this.
    m_worker.setMaxThreadCount(1);
    // A negative timeout keeps the thread alive between jobs, so the Secret Service is called from
    // the same thread throughout.
    m_worker.setExpiryTimeout(-1);
    QMutexLocker locker(&m_lock);
    readSessionLater();
}

// The caller holds m_lock. Every key is marked as being read before the job starts, so a string()
// call that comes early waits for this job instead of queuing a lookup of its own.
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
        // Runs without the lock, so set() is not held up while the Secret Service answers.
        const std::optional<QHash<QString, QString>> all = m_secretItems->lookUpAll(m_service);
        QMutexLocker locker(&m_lock);
        for (const QString &key : keys) {
            m_reading.remove(key);
            // A key that set() filled in during the search keeps its newer value. A key the search
            // did not find is recorded as nullopt, meaning known to be absent, so string() need
            // not ask again.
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
    // The jobs that read use this object, so they must end before its members go. Writes still in
    // the queue are carried out too.
    m_worker.waitForDone();
}

// The caller holds m_lock. This only queues the job, which takes the lock itself once the caller
// has let go.
void KeychainStore::readLater(const QString &key)
{
    m_reading.insert(key);
    m_worker.start([this, key] {
        {
            QMutexLocker locker(&m_lock);
            // A set() may have settled the key while this job waited in the queue; the Secret
            // Service is then not asked at all.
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

// Waits for queued reads as well as writes. It must not be called with m_lock held, since the
// reading jobs need that lock to finish.
void KeychainStore::waitForWrites()
{
    m_worker.waitForDone();
}

// Counts attempts, so a file that is missing or unreadable counts as well.
int KeychainStore::fileReads() const
{
    QMutexLocker locker(&m_lock);
    return m_fileReads;
}

// The caller holds m_lock, and may use the returned reference only while it does, since
// takeOutOfFile() changes the same object. The flag is set before reading, so a failed read is
// remembered and the file is not opened again at every miss.
const std::optional<QMap<QString, QString>> &KeychainStore::fileEntries()
{
    if (!m_fileRead) {
        m_fileRead = true;
        ++m_fileReads;
        m_file = SecretsFile::read(m_fileName);
    }
    return m_file;
}

// Blocks until the key is known, which can take as long as the Secret Service does. A value found
// in the old file is returned but not moved; only set() takes it out of there.
std::optional<QString> KeychainStore::string(const QString &key)
{
    QMutexLocker locker(&m_lock);
    if (!m_known.contains(key) && !m_reading.contains(key))
        readLater(key);
    // Each wake-up may concern another key, so the condition is tested again. Waiting releases
    // m_lock, which lets the worker or a set() fill in the value.
    while (!m_known.contains(key))
        m_read.wait(&m_lock);
    // The key is known at this point; an empty value means that the Secret Service has none, and
    // only then is the file consulted.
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

// nullopt removes the key. Readers see the new value at once, before the queued job has written
// it, and one already waiting in string() is woken by it.
void KeychainStore::set(const std::optional<QString> &value, const QString &key)
{
    QMutexLocker locker(&m_lock);
    m_known.insert(key, value);
    m_read.wakeAll();
    // The job holds copies and a share of the items object, and does not use this store or its
    // lock.
    m_worker.start([items = m_secretItems, service = m_service, key, value] {
        if (value) {
            items->store(service, key, *value);
        } else {
            items->clear(service, key);
        }
    });
    takeOutOfFile(key);
}

// The caller holds m_lock. Without this step a cleared key would come back from the file, because
// string() looks there when the known value is empty.
void KeychainStore::takeOutOfFile(const QString &key)
{
    fileEntries();
    if (!m_file || !m_file->contains(key)) {
        return;
    }
    m_file->remove(key);
    // The file goes together with its last entry. With m_file empty and the file marked as read,
    // later calls return early.
    if (m_file->isEmpty()) {
        m_file.reset();
        QFile::remove(m_fileName);
    } else {
        SecretsFile::write(m_fileName, *m_file);
    }
}

// deviceID is read with the session's keys but is left out here, so it outlives the removal. Each
// key goes through set(), which also removes it from the old file.
void KeychainStore::removeAllSecrets()
{
    for (const char *key : {accessToken, refreshToken, accessExpiresAt, sipPassword,
                            callerIDOverride, hideMyNumber, accountID}) {
        set(std::nullopt, QString::fromLatin1(key));
    }
}

KeychainTokenStore::KeychainTokenStore(KeychainStore *keychain) : m_keychain(keychain) {}

// Writes seconds since the epoch with the fewest digits that give the same double, and with a
// decimal point in every case: 1700000000123 ms becomes "1700000000.123", and 1700000000000 ms
// becomes "1700000000.0".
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
    // The bound keeps the conversion in range: 3.0e12 seconds are 3.0e15 ms, which fits 64 bits
    // and is below 2^53, where doubles still hold every whole number. Rounding, not truncating,
    // brings "1700000000.123" back to 1700000000123 ms.
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > 3.0e12) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), QTimeZone::utc());
}

// All or nothing: a missing key, or an expiry that cannot be parsed, counts as no session. An
// empty text still counts as present for the two tokens.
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

// Writes the same three keys that load() requires; a field added to one must be added to the other
// and to clear(). Each set() returns without waiting for the Secret Service.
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
