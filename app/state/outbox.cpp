#include "state/outbox.h"

#include "store/disk_cache.h"
#include "store/private_files.h"
#include "util/on_worker.h"
#include "util/reference_time.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QUuid>

namespace {

const QString keyItems = QStringLiteral("items");

// How far before its send a copy may be dated and still be the item's: the service's clock and
// ours differ, and a time read in the wrong zone is hours off.
constexpr qint64 copyWindowBeforeSeconds = 24 * 3600;

QJsonArray stringArray(const QStringList &values)
{
    QJsonArray array;
    for (const QString &value : values)
        array.append(value);
    return array;
}

std::optional<QStringList> readStrings(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringList();
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        out << entry.toString();
    }
    return out;
}

bool isText(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).isString();
}

// The file that holds one of an item's files, in the cache's folder: only the item's name
// (letters, digits and "-") and the file's place go into it.
QString mediaPath(const QString &folder, const QString &id, qsizetype index)
{
    QString safe;
    for (const QChar c : id)
        safe +=
            (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ? c : QChar('_');
    return folder + QStringLiteral("/outbox-") + safe + QLatin1Char('-') + QString::number(index) +
           QStringLiteral(".bin");
}

} // namespace

// The record file: the items, their files named.
struct OutboxFile {
    QList<OutboxItem> items;
    QList<QStringList> media;
    // The items of an earlier version's record, whose files' bytes were in it: written beside
    // the record at the next store.
    QSet<QString> inlined;
    // Read from an earlier version's record.
    bool earlier = false;

    QJsonObject toJson() const
    {
        QJsonArray array;
        for (qsizetype i = 0; i < items.size(); ++i)
            array.append(items[i].toJson(media.value(i)));
        return {{keyItems, array}};
    }
    // An entry that cannot be read is left out; the others stay.
    static std::optional<OutboxFile> fromJson(const QJsonValue &value)
    {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        if (!object.contains(keyItems) &&
            (object.contains(QLatin1String("drafts")) || object.contains(QLatin1String("saves"))))
            return fromEarlierVersion(object);
        OutboxFile file;
        for (const QJsonValue &entry : value.toObject().value(keyItems).toArray()) {
            auto item = OutboxItem::fromJson(entry);
            const auto names = readStrings(entry.toObject().value(QLatin1String("media")));
            if (!item || !names)
                continue;
            file.items.append(*item);
            file.media.append(*names);
        }
        return file;
    }

    // The record of an earlier version: its SMS drafts and its saves (each kind's texts as that
    // version kept them), the files' bytes inline. What was on its way or not confirmed is
    // unknown, what failed is refused; an entry that cannot be read is left out.
    static OutboxFile fromEarlierVersion(const QJsonObject &object)
    {
        OutboxFile file;
        file.earlier = true;
        const auto keep = [&file](OutboxItem item, const QJsonObject &o) {
            item.id = o.value(QLatin1String("id")).toString();
            if (item.id.isEmpty())
                item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            item.status = o.value(QLatin1String("failed")).toBool() ? OutboxStatus::Refused
                                                                    : OutboxStatus::Unknown;
            item.heldBefore =
                readStrings(o.value(QLatin1String("heldBefore"))).value_or(QStringList());
            if (const auto at = ReferenceTime::date(o.value(QLatin1String("sentAt"))))
                item.sentAt = *at;
            if (!item.uploads.isEmpty())
                file.inlined.insert(item.id);
            file.items.append(item);
            file.media.append(QStringList());
        };
        const auto bytes = [](const QJsonValue &data) {
            return QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
        };
        for (const QJsonValue &entry : object.value(QLatin1String("drafts")).toArray()) {
            const QJsonObject o = entry.toObject();
            OutboxItem item;
            item.kind = OutboxKinds::sms;
            item.box = o.value(QLatin1String("contact")).toString();
            item.text = o.value(QLatin1String("message")).toString();
            const QJsonObject media = o.value(QLatin1String("media")).toObject();
            if (!media.isEmpty()) {
                const auto data = bytes(media.value(QLatin1String("data")));
                if (!data)
                    continue;
                const QString name = media.value(QLatin1String("filename")).toString();
                item.label = QStringLiteral("media");
                item.files = QStringList{name};
                item.uploads = {MultipartFile{QStringLiteral("media"), name,
                                              media.value(QLatin1String("mime")).toString(),
                                              *data}};
            }
            if (item.box.isEmpty())
                continue;
            keep(item, o);
        }
        for (const QJsonValue &entry : object.value(QLatin1String("saves")).toArray()) {
            const QJsonObject o = entry.toObject();
            OutboxItem item;
            item.kind = o.value(QLatin1String("kind")).toString();
            item.box = o.value(QLatin1String("box")).toString();
            item.label = o.value(QLatin1String("label")).toString();
            item.text = o.value(QLatin1String("text")).toString();
            item.files = readStrings(o.value(QLatin1String("files"))).value_or(QStringList());
            bool whole = true;
            for (const QJsonValue &upload : o.value(QLatin1String("uploads")).toArray()) {
                const QJsonObject u = upload.toObject();
                const auto data = bytes(u.value(QLatin1String("data")));
                whole = whole && data;
                if (data) {
                    item.uploads.append(MultipartFile{u.value(QLatin1String("field")).toString(),
                                                      u.value(QLatin1String("filename")).toString(),
                                                      u.value(QLatin1String("mime")).toString(),
                                                      *data});
                }
            }
            if (!whole)
                continue;
            if (item.kind == OutboxKinds::chat) {
                // Its label named its files; its text went as typed.
                item.extra.insert(QStringLiteral("body"), item.text);
                item.text = item.text.trimmed();
                item.label.clear();
            } else if (item.kind == OutboxKinds::group) {
                // Its text named the members.
                QJsonArray members;
                for (const QString &member : item.text.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    members.append(member.toLongLong());
                item.extra.insert(QStringLiteral("members"), members);
                item.text.clear();
            } else if (item.kind == OutboxKinds::contact) {
                // Its name and numbers are what the form held of it.
                const QStringList name = item.label.split(QLatin1Char('\n'));
                const QStringList numbers = item.text.split(QLatin1Char('\n'));
                item.extra = QJsonObject{{QStringLiteral("first_name"), name.value(0)},
                                         {QStringLiteral("last_name"), name.value(1)},
                                         {QStringLiteral("company"), name.value(2)},
                                         {QStringLiteral("phone"), numbers.value(0)},
                                         {QStringLiteral("extension"), numbers.value(1)},
                                         {QStringLiteral("email"), QString()},
                                         {QStringLiteral("notes"), QString()}};
            } else if (item.kind != OutboxKinds::smsTemplate &&
                       item.kind != OutboxKinds::autoReply) {
                continue;
            }
            keep(item, o);
        }
        return file;
    }
};

namespace {

// Reads the files the record names, in `folder` (on a worker thread).
std::optional<OutboxFile> readMedia(const QString &folder, std::optional<OutboxFile> stored)
{
    if (!stored)
        return std::nullopt;
    OutboxFile file = *stored;
    for (qsizetype i = 0; i < file.items.size(); ++i) {
        OutboxItem &item = file.items[i];
        // Its bytes came with the record.
        if (file.inlined.contains(item.id))
            continue;
        const QStringList names = file.media.value(i);
        QList<MultipartFile> uploads = item.uploads;
        bool whole = names.size() == uploads.size();
        for (qsizetype n = 0; whole && n < names.size(); ++n) {
            QFile data(folder + QLatin1Char('/') + names[n]);
            if (names[n].contains(QLatin1Char('/')) || !data.open(QIODevice::ReadOnly)) {
                whole = false;
                break;
            }
            uploads[n].data = data.readAll();
        }
        item.uploads = whole ? uploads : QList<MultipartFile>();
    }
    return file;
}

} // namespace

QString OutboxStatuses::rawValue(OutboxStatus status)
{
    switch (status) {
    case OutboxStatus::Sending:
        return QStringLiteral("sending");
    case OutboxStatus::Unknown:
        return QStringLiteral("unknown");
    case OutboxStatus::Refused:
        return QStringLiteral("refused");
    case OutboxStatus::Confirmed:
        return QStringLiteral("confirmed");
    }
    return {};
}

std::optional<OutboxStatus> OutboxStatuses::fromRawValue(const QString &raw)
{
    for (const OutboxStatus status : {OutboxStatus::Sending, OutboxStatus::Unknown,
                                      OutboxStatus::Refused, OutboxStatus::Confirmed}) {
        if (rawValue(status) == raw)
            return status;
    }
    return std::nullopt;
}

std::optional<SMSAttachment> OutboxItem::media() const
{
    if (uploads.isEmpty())
        return std::nullopt;
    return SMSAttachment{uploads.first().filename, uploads.first().mime, uploads.first().data};
}

qint64 OutboxItem::uploadBytes() const
{
    qint64 bytes = 0;
    for (const MultipartFile &upload : uploads)
        bytes += upload.data.size();
    return bytes;
}

QJsonObject OutboxItem::toJson(const QStringList &mediaNames) const
{
    QJsonArray uploadArray;
    // The files' bytes stay out of the record: only those written beside it are named.
    if (mediaNames.size() == uploads.size()) {
        for (const MultipartFile &upload : uploads) {
            uploadArray.append(QJsonObject{
                {QStringLiteral("field"), upload.field},
                {QStringLiteral("filename"), upload.filename},
                {QStringLiteral("mime"), upload.mime},
            });
        }
    }
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("box"), box},
        {QStringLiteral("target"), target},
        {QStringLiteral("label"), label},
        {QStringLiteral("text"), text},
        {QStringLiteral("files"), stringArray(files)},
        {QStringLiteral("uploads"), uploadArray},
        {QStringLiteral("media"), stringArray(uploadArray.isEmpty() ? QStringList() : mediaNames)},
        {QStringLiteral("heldBefore"), stringArray(heldBefore)},
        {QStringLiteral("status"), OutboxStatuses::rawValue(status)},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("lookedOut"), lookedOut},
        {QStringLiteral("extra"), extra},
    };
    if (sentAt.isValid())
        object.insert(QStringLiteral("sentAt"), ReferenceTime::seconds(sentAt));
    return object;
}

std::optional<OutboxItem> OutboxItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    for (const char *key : {"id", "kind", "box", "label", "text", "status"}) {
        if (!isText(o, key))
            return std::nullopt;
    }
    OutboxItem item;
    item.id = o.value(QLatin1String("id")).toString();
    item.kind = o.value(QLatin1String("kind")).toString();
    item.box = o.value(QLatin1String("box")).toString();
    item.target = o.value(QLatin1String("target")).toString();
    item.label = o.value(QLatin1String("label")).toString();
    item.text = o.value(QLatin1String("text")).toString();
    item.reason = o.value(QLatin1String("reason")).toString();
    item.lookedOut = o.value(QLatin1String("lookedOut")).toBool();
    item.extra = o.value(QLatin1String("extra")).toObject();
    const auto status = OutboxStatuses::fromRawValue(o.value(QLatin1String("status")).toString());
    const auto files = readStrings(o.value(QLatin1String("files")));
    const auto held = readStrings(o.value(QLatin1String("heldBefore")));
    if (!status || !files || !held || item.id.isEmpty() || item.kind.isEmpty())
        return std::nullopt;
    item.status = *status;
    item.files = *files;
    item.heldBefore = *held;
    if (const auto at = ReferenceTime::date(o.value(QLatin1String("sentAt"))))
        item.sentAt = *at;
    for (const QJsonValue &entry : o.value(QLatin1String("uploads")).toArray()) {
        const QJsonObject u = entry.toObject();
        if (!isText(u, "field") || !isText(u, "filename") || !isText(u, "mime"))
            return std::nullopt;
        item.uploads.append(MultipartFile{u.value(QLatin1String("field")).toString(),
                                          u.value(QLatin1String("filename")).toString(),
                                          u.value(QLatin1String("mime")).toString(),
                                          {}});
    }
    return item;
}

Outbox::~Outbox()
{
    m_token->cancel();
}

const QString &Outbox::storeKey()
{
    static const QString key = QStringLiteral("outbox");
    return key;
}

QString Outbox::mediaFolder(const DiskCache &cache)
{
    return cache.directory();
}

void Outbox::open(DiskCache &cache, Clock &clock, std::function<QString(const Failure &)> describe,
                  std::function<QString(const QString &)> text)
{
    if (m_cache)
        return;
    m_cache = &cache;
    m_clock = &clock;
    m_describe = std::move(describe);
    m_text = std::move(text);
    // The record on the cache's worker (the cache waits for it before it goes), then the files
    // it names on another.
    const QPointer<Outbox> self(this);
    const QString folder = cache.directory();
    cache.loadLater<OutboxFile>(storeKey())
        .then(this, [self, folder](std::optional<CachedValue<OutboxFile>> stored) {
            if (!self)
                return;
            std::optional<OutboxFile> record;
            if (stored)
                record = stored->value;
            onWorker([folder, record] {
                return readMedia(folder, record);
            }).then(self.data(), [self](std::optional<OutboxFile> file) {
                if (self)
                    self->finishOpen(file);
            });
        });
}

void Outbox::finishOpen(const std::optional<OutboxFile> &stored)
{
    QList<OutboxItem> read;
    if (stored) {
        for (OutboxItem item : stored->items) {
            // What was on its way when the program ended may have reached the service.
            if (item.sending())
                item.status = OutboxStatus::Unknown;
            // Files too large to keep: it can never go again as it was.
            if (item.lostUploads() && item.status == OutboxStatus::Refused)
                item.reason = m_text(QStringLiteral("chat.fileGone"));
            // Files that came inside an earlier version's record are written beside it now.
            if (stored->inlined.contains(item.id))
                m_dirty = true;
            else
                m_written.insert(item.id);
            read.append(item);
        }
        // An earlier version's record is written again in this one's form.
        if (stored->earlier)
            m_dirty = true;
    }
    // What was added meanwhile comes after what was there before.
    m_items = read + m_items;
    m_loaded = true;
    if (m_dirty)
        store(false);
    QList<QPair<QString, QString>> boxes;
    for (const OutboxItem &item : std::as_const(m_items)) {
        if (!boxes.contains(qMakePair(item.kind, item.box)))
            boxes.append({item.kind, item.box});
        if (item.unconfirmed())
            lookLater(item.id);
    }
    for (const auto &box : std::as_const(boxes))
        Q_EMIT changed(box.first, box.second);
    Q_EMIT ready();
}

QCoro::Task<> Outbox::loaded()
{
    if (!m_cache || m_loaded)
        co_return;
    co_await qCoro(this, &Outbox::ready);
}

void Outbox::setAdapter(const QString &kind, OutboxAdapter adapter)
{
    m_adapters.insert(kind, std::move(adapter));
}

QList<OutboxItem> Outbox::itemsOf(const QString &kind, const QString &box) const
{
    QList<OutboxItem> out;
    for (const OutboxItem &item : m_items) {
        if (item.kind == kind && item.box == box)
            out.append(item);
    }
    return out;
}

std::optional<OutboxItem> Outbox::item(const QString &id) const
{
    for (const OutboxItem &entry : m_items) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

OutboxItem *Outbox::find(const QString &id)
{
    for (OutboxItem &entry : m_items) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

void Outbox::put(const OutboxItem &item)
{
    if (OutboxItem *kept = find(item.id)) {
        if (*kept == item)
            return;
        if (kept->uploads != item.uploads)
            m_written.remove(item.id);
        *kept = item;
    } else {
        m_items.append(item);
    }
    store(item.sending());
    Q_EMIT changed(item.kind, item.box);
}

void Outbox::drop(const QString id)
{
    const std::optional<OutboxItem> gone = item(id);
    if (!gone)
        return;
    m_items.removeIf([&](const OutboxItem &entry) { return entry.id == id; });
    m_written.remove(id);
    m_lookRounds.remove(id);
    if (m_cache) {
        for (qsizetype n = 0; n < gone->uploads.size(); ++n)
            QFile::remove(mediaPath(m_cache->directory(), id, n));
    }
    store(false);
    Q_EMIT changed(gone->kind, gone->box);
}

bool Outbox::remove(const QString &id)
{
    const std::optional<OutboxItem> kept = item(id);
    if (!kept || kept->sending())
        return false;
    drop(id);
    return true;
}

void Outbox::store(bool now)
{
    if (!m_cache)
        return;
    if (!m_loaded) {
        m_dirty = true;
        return;
    }
    m_dirty = false;
    if (m_items.isEmpty()) {
        m_cache->remove(storeKey());
        return;
    }
    OutboxFile file;
    file.items = m_items;
    for (const OutboxItem &item : std::as_const(m_items)) {
        QStringList names;
        if (!item.uploads.isEmpty() && item.uploadBytes() <= OutboxItem::keptUploadBytes) {
            for (qsizetype n = 0; n < item.uploads.size(); ++n)
                names << QFileInfo(mediaPath(m_cache->directory(), item.id, n)).fileName();
            // Written once, private and synced, before the record names them.
            if (!m_written.contains(item.id)) {
                bool whole = true;
                for (qsizetype n = 0; n < item.uploads.size(); ++n) {
                    whole = whole &&
                            PrivateFiles::writeAtomically(
                                mediaPath(m_cache->directory(), item.id, n), item.uploads[n].data);
                }
                if (whole)
                    m_written.insert(item.id);
                else
                    names.clear();
            }
        }
        file.media.append(names);
    }
    if (now)
        m_cache->save(file, storeKey(), m_clock->now());
    else
        m_cache->saveLater(file, storeKey(), m_clock->now());
}

QString Outbox::describe(const Failure &failure) const
{
    return m_describe ? m_describe(failure) : failure.description();
}

bool Outbox::unknownOutcome(const Failure &failure)
{
    const APIError *error = failure.apiError();
    // A reply that is not JSON at all.
    if (!error)
        return true;
    // No reply: none in time, or the connection went. Any other failure without a status never
    // left (no session, a path refused here).
    if (error->status == 0)
        return error->kind == APIError::Kind::timeout || error->kind == APIError::Kind::network;
    // Only a 4xx is the service's own refusal; a 408 says it gave up waiting, and a 5xx may come
    // from a gateway in front of a service that stored it.
    return !(error->status >= 400 && error->status < 500 && error->status != 408);
}

namespace {

bool copyOf(const OutboxCopy &copy, const OutboxItem &item)
{
    if (!item.target.isEmpty())
        return copy.key == item.target && copy.label == item.label && copy.text == item.text;
    if (item.heldBefore.contains(copy.key) || copy.label != item.label || copy.text != item.text)
        return false;
    if (copy.files) {
        QStringList a = *copy.files;
        QStringList b = item.files;
        a.sort();
        b.sort();
        if (a != b)
            return false;
    }
    return !copy.date || !item.sentAt.isValid() ||
           *copy.date >= item.sentAt.addSecs(-copyWindowBeforeSeconds);
}

} // namespace

bool Outbox::matchListed(const QString &kind, const QString &box, const QList<OutboxCopy> &copies)
{
    // Each copy stands for one item at most, the oldest item first. An item on its way is left to
    // its own answer, but the copy it may have is kept for it: a younger item is not taken for
    // it.
    QSet<QString> used;
    QStringList found;
    QStringList claimed;
    for (const OutboxItem &item : std::as_const(m_items)) {
        if (item.kind != kind || item.box != box ||
            (item.status != OutboxStatus::Unknown && item.status != OutboxStatus::Sending))
            continue;
        for (const OutboxCopy &copy : copies) {
            if (!used.contains(copy.key) && copyOf(copy, item)) {
                used.insert(copy.key);
                if (item.status == OutboxStatus::Unknown) {
                    found << item.id;
                    m_copyKeys.insert(item.id, copy.key);
                    if (item.target.isEmpty())
                        claimed << copy.key;
                }
                break;
            }
        }
    }
    if (found.isEmpty())
        return false;
    // A copy that confirmed one item is no other's.
    for (OutboxItem &item : m_items) {
        if (item.kind == kind && item.box == box && item.target.isEmpty()) {
            for (const QString &key : std::as_const(claimed)) {
                if (!item.heldBefore.contains(key))
                    item.heldBefore << key;
            }
        }
    }
    for (const QString &id : std::as_const(found)) {
        std::optional<OutboxItem> gone = item(id);
        drop(id);
        if (gone) {
            gone->status = OutboxStatus::Confirmed;
            gone->target = m_copyKeys.value(id);
            Q_EMIT this->confirmed(*gone, true);
        }
    }
    return true;
}

QCoro::Task<bool> Outbox::look(QString kind, QString box)
{
    const auto adapter = m_adapters.constFind(kind);
    if (adapter == m_adapters.constEnd() || !adapter->read)
        co_return false;
    const QPointer<Outbox> self(this);
    const auto read = adapter->read;
    const std::optional<QList<OutboxCopy>> copies = co_await read(box);
    if (!self || !copies)
        co_return false;
    self->matchListed(kind, box, *copies);
    co_return true;
}

QCoro::Task<> Outbox::lookAll()
{
    co_await loaded();
    const QPointer<Outbox> self(this);
    QList<QPair<QString, QString>> boxes;
    for (const OutboxItem &item : std::as_const(m_items)) {
        if (item.unconfirmed() && !boxes.contains(qMakePair(item.kind, item.box)))
            boxes.append({item.kind, item.box});
    }
    for (const auto &box : std::as_const(boxes)) {
        co_await look(box.first, box.second);
        if (!self)
            co_return;
    }
}

QCoro::Task<> Outbox::lookLater(QString id)
{
    const QPointer<Outbox> self(this);
    const CancelToken token = m_token;
    Clock *clock = m_clock;
    const int round = ++m_lookRounds[id];
    for (const double wait : lookWaits) {
        const bool woke = co_await clock->sleep(wait, token);
        if (!woke || token->isCancelled() || !self)
            co_return;
        // Sent again meanwhile: that send's own looks go on.
        if (self->m_lookRounds.value(id) != round)
            co_return;
        const std::optional<OutboxItem> kept = self->item(id);
        // Confirmed, deleted, refused or given up: nothing left to look for.
        if (!kept || kept->status == OutboxStatus::Refused || kept->lookedOut)
            co_return;
        if (kept->sending())
            continue;
        co_await self->look(kept->kind, kept->box);
        if (!self || token->isCancelled())
            co_return;
    }
    // The last look found nothing: shown failed, with its reason; a retry looks once more.
    if (self->m_lookRounds.value(id) != round)
        co_return;
    if (OutboxItem *kept = self->find(id); kept && kept->unconfirmed()) {
        OutboxItem failed = *kept;
        failed.lookedOut = true;
        failed.reason = self->m_text(QStringLiteral("outbox.notFound"));
        self->put(failed);
    }
}

QCoro::Task<OutboxItem> Outbox::submit(OutboxItem item)
{
    if (item.id.isEmpty())
        item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (m_cache && !m_loaded) {
        // Shown on its way at once, while what a former run left is still being read.
        const QPointer<Outbox> self(this);
        item.status = OutboxStatus::Sending;
        item.sentAt = m_clock->now();
        put(item);
        co_await loaded();
        if (!self)
            co_return item;
        if (!find(item.id))
            co_return item;
        // On disk with what was read before anything leaves.
        store(true);
    }
    const bool sameIsRetry = m_adapters.value(item.kind).sameIsRetry;
    const bool listItem = m_adapters.value(item.kind).listItem;
    const QList<OutboxItem> kept = m_items;
    for (const OutboxItem &earlier : kept) {
        if (earlier.id == item.id)
            continue;
        if (earlier.kind != item.kind || earlier.box != item.box || earlier.target != item.target ||
            earlier.label != item.label || earlier.text != item.text ||
            earlier.files != item.files || earlier.extra != item.extra)
            continue;
        // The same again while the first may have reached the service: that one's retry, which
        // looks before it sends.
        if (sameIsRetry && earlier.status == OutboxStatus::Unknown) {
            drop(item.id);
            const auto ended = co_await retry(earlier.id);
            co_return ended ? *ended : earlier;
        }
        // The same save on its way is that save; a refused one gives way to the new one.
        if (listItem && earlier.sending()) {
            drop(item.id);
            co_return earlier;
        }
        if (listItem && earlier.status == OutboxStatus::Refused) {
            drop(earlier.id);
            break;
        }
    }
    co_return co_await sendNow(std::move(item));
}

QCoro::Task<OutboxItem> Outbox::sendNow(OutboxItem item, std::optional<QList<OutboxCopy>> baseline)
{
    const QPointer<Outbox> self(this);
    const OutboxAdapter adapter = m_adapters.value(item.kind);
    item.status = OutboxStatus::Sending;
    item.reason.clear();
    item.lookedOut = false;
    item.sentAt = m_clock->now();
    // Shown on its way at once, kept even when nothing of its list is known yet.
    put(item);
    if (const std::optional<QString> refusal =
            adapter.refuse ? adapter.refuse(item) : std::nullopt) {
        item.status = OutboxStatus::Refused;
        item.reason = *refusal;
        put(item);
        co_return item;
    }
    if (item.target.isEmpty()) {
        // Its baseline: the list's first page read from the service now, or the rows known here
        // (in that order for a message, whose same text is often sent again, from here or from
        // another device). A list known nowhere is no baseline: the item does not go.
        std::optional<QList<OutboxCopy>> rows = std::move(baseline);
        if (!rows && adapter.readFirst && adapter.read) {
            auto read = co_await adapter.read(item.box);
            if (!self)
                co_return item;
            rows = std::move(read);
        }
        if (!rows && adapter.held)
            rows = adapter.held(item.box);
        if (!rows && !adapter.readFirst && adapter.read) {
            auto read = co_await adapter.read(item.box);
            if (!self)
                co_return item;
            rows = std::move(read);
        }
        if (!rows) {
            item.status = OutboxStatus::Refused;
            item.reason = m_text(QStringLiteral("outbox.listUnread"));
            self->put(item);
            co_return item;
        }
        item.heldBefore.clear();
        for (const OutboxCopy &row : std::as_const(*rows))
            item.heldBefore << row.key;
    }
    // Recorded, and synced to disk, before the request leaves.
    self->put(item);
    const OutboxReply reply = co_await adapter.send(item);
    if (!self)
        co_return item;
    if (!self->find(item.id))
        co_return item;
    if (!reply.failure && reply.told) {
        item.status = OutboxStatus::Confirmed;
        if (item.target.isEmpty())
            item.target = reply.copyKeys.value(0);
        // Its copy is no other item's.
        for (OutboxItem &other : self->m_items) {
            for (const QString &key : reply.copyKeys) {
                if (other.kind == item.kind && other.box == item.box &&
                    !other.heldBefore.contains(key))
                    other.heldBefore << key;
            }
        }
        self->drop(item.id);
        Q_EMIT self->confirmed(item, false);
        co_return item;
    }
    if (reply.failure && !unknownOutcome(*reply.failure)) {
        item.status = OutboxStatus::Refused;
        item.reason = reply.reason.value_or(self->describe(*reply.failure));
        self->put(item);
        co_return item;
    }
    // The service may hold it: its list tells, now and again later.
    item.status = OutboxStatus::Unknown;
    item.reason = reply.failure ? reply.reason.value_or(self->describe(*reply.failure)) : QString();
    self->put(item);
    co_await self->look(item.kind, item.box);
    if (!self)
        co_return item;
    if (const std::optional<OutboxItem> kept = self->item(item.id)) {
        self->lookLater(item.id);
        co_return *kept;
    }
    // Its copy was found (or the user deleted it meanwhile: then it stays unknown).
    if (!self->m_copyKeys.contains(item.id))
        co_return item;
    co_return self->confirmedItem(item);
}

OutboxItem Outbox::confirmedItem(OutboxItem item)
{
    item.status = OutboxStatus::Confirmed;
    const QString copy = m_copyKeys.take(item.id);
    if (item.target.isEmpty())
        item.target = copy;
    return item;
}

QCoro::Task<std::optional<OutboxItem>> Outbox::retry(QString id)
{
    co_await loaded();
    const QPointer<Outbox> self(this);
    const std::optional<OutboxItem> kept = item(id);
    if (!kept || !kept->retriable())
        co_return std::nullopt;
    if (kept->status == OutboxStatus::Refused)
        co_return co_await sendNow(*kept);
    // The service may hold it already: looked for first, sent again only when absent.
    OutboxItem looking = *kept;
    looking.status = OutboxStatus::Sending;
    put(looking);
    const auto adapter = m_adapters.value(kept->kind);
    // Awaited into a local of its own: GCC 12 miscompiles a co_await inside a conditional.
    std::optional<QList<OutboxCopy>> copies;
    if (adapter.read) {
        auto read = co_await adapter.read(kept->box);
        copies = std::move(read);
    }
    if (!self)
        co_return std::nullopt;
    OutboxItem *still = self->find(id);
    if (!still)
        co_return std::nullopt;
    OutboxItem unknown = *kept;
    unknown.status = OutboxStatus::Unknown;
    self->put(unknown);
    if (!copies) {
        // The list could not be read: still unknown, nothing is sent.
        co_return unknown;
    }
    if (self->matchListed(kept->kind, kept->box, *copies) && !self->find(id))
        co_return self->confirmedItem(unknown);
    // Not there: it goes again, the list just read as its baseline.
    co_return co_await self->sendNow(unknown, copies);
}
