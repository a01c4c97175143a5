#include "state/outbox.h"

#include "store/disk_cache.h"
#include "util/reference_time.h"

#include <QJsonArray>
#include <QUuid>

namespace {

const QString keyDrafts = QStringLiteral("drafts");
const QString keySaves = QStringLiteral("saves");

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

// The outbox's file: its drafts and its unknown saves.
struct OutboxFile {
    QList<SMSDraft> drafts;
    QList<OutboxSave> saves;

    QJsonObject toJson() const
    {
        QJsonArray draftArray;
        for (const SMSDraft &draft : drafts)
            draftArray.append(draftToJson(draft));
        QJsonArray saveArray;
        for (const OutboxSave &save : saves)
            saveArray.append(save.toJson());
        return {{keyDrafts, draftArray}, {keySaves, saveArray}};
    }
    // An entry that cannot be read is left out; the others stay.
    static std::optional<OutboxFile> fromJson(const QJsonValue &value)
    {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        OutboxFile file;
        for (const QJsonValue &entry : object.value(keyDrafts).toArray()) {
            if (auto draft = draftFromJson(entry))
                file.drafts.append(*draft);
        }
        for (const QJsonValue &entry : object.value(keySaves).toArray()) {
            if (auto save = OutboxSave::fromJson(entry))
                file.saves.append(*save);
        }
        return file;
    }
};

} // namespace

QJsonObject draftToJson(const SMSDraft &draft)
{
    QJsonObject object{
        {QStringLiteral("id"), draft.id},
        {QStringLiteral("messageType"), draft.messageType},
        {QStringLiteral("contact"), draft.contact},
        {QStringLiteral("message"), draft.message},
        {QStringLiteral("type"), draft.type},
        {QStringLiteral("date"), draft.date},
        {QStringLiteral("sending"), draft.sending},
        {QStringLiteral("failed"), draft.failed},
        {QStringLiteral("unconfirmed"), draft.unconfirmed},
        {QStringLiteral("heldBefore"), stringArray(draft.heldBefore)},
    };
    if (draft.sentAt.isValid())
        object.insert(QStringLiteral("sentAt"), ReferenceTime::seconds(draft.sentAt));
    if (draft.media) {
        object.insert(
            QStringLiteral("media"),
            QJsonObject{
                {QStringLiteral("filename"), draft.media->filename},
                {QStringLiteral("mime"), draft.media->mime},
                {QStringLiteral("data"), QString::fromLatin1(draft.media->data.toBase64())},
            });
    }
    return object;
}

std::optional<SMSDraft> draftFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    for (const char *key : {"id", "messageType", "contact", "message", "date"}) {
        if (!isText(o, key))
            return std::nullopt;
    }
    SMSDraft draft;
    draft.id = o.value(QLatin1String("id")).toString();
    draft.messageType = o.value(QLatin1String("messageType")).toString();
    draft.contact = o.value(QLatin1String("contact")).toString();
    draft.message = o.value(QLatin1String("message")).toString();
    draft.date = o.value(QLatin1String("date")).toString();
    draft.type = o.value(QLatin1String("type")).toInteger();
    draft.sending = o.value(QLatin1String("sending")).toBool();
    draft.failed = o.value(QLatin1String("failed")).toBool();
    draft.unconfirmed = o.value(QLatin1String("unconfirmed")).toBool();
    const auto held = readStrings(o.value(QLatin1String("heldBefore")));
    if (!held || draft.id.isEmpty() || draft.contact.isEmpty())
        return std::nullopt;
    draft.heldBefore = *held;
    if (const auto at = ReferenceTime::date(o.value(QLatin1String("sentAt"))))
        draft.sentAt = *at;
    const QJsonValue media = o.value(QLatin1String("media"));
    if (media.isObject()) {
        const QJsonObject m = media.toObject();
        if (!isText(m, "filename") || !isText(m, "mime") || !isText(m, "data"))
            return std::nullopt;
        SMSAttachment file;
        file.filename = m.value(QLatin1String("filename")).toString();
        file.mime = m.value(QLatin1String("mime")).toString();
        const auto decoded =
            QByteArray::fromBase64Encoding(m.value(QLatin1String("data")).toString().toLatin1(),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        file.data = *decoded;
        draft.media = file;
    } else if (!media.isUndefined()) {
        return std::nullopt;
    }
    return draft;
}

QJsonObject OutboxSave::toJson() const
{
    QJsonArray uploadArray;
    qint64 uploadBytes = 0;
    for (const MultipartFile &upload : uploads)
        uploadBytes += upload.data.size();
    // Large files stay out of the file, rewritten at each change of the outbox.
    for (const MultipartFile &upload :
         uploadBytes <= keptUploadBytes ? uploads : QList<MultipartFile>()) {
        uploadArray.append(QJsonObject{
            {QStringLiteral("field"), upload.field},
            {QStringLiteral("filename"), upload.filename},
            {QStringLiteral("mime"), upload.mime},
            {QStringLiteral("data"), QString::fromLatin1(upload.data.toBase64())},
        });
    }
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("sending"), sending},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("uploads"), uploadArray},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("box"), box},
        {QStringLiteral("label"), label},
        {QStringLiteral("text"), text},
        {QStringLiteral("files"), stringArray(files)},
        {QStringLiteral("heldBefore"), stringArray(heldBefore)},
    };
    if (sentAt.isValid())
        object.insert(QStringLiteral("sentAt"), ReferenceTime::seconds(sentAt));
    return object;
}

std::optional<OutboxSave> OutboxSave::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    for (const char *key : {"kind", "box", "label", "text"}) {
        if (!isText(o, key))
            return std::nullopt;
    }
    OutboxSave save;
    save.kind = o.value(QLatin1String("kind")).toString();
    save.box = o.value(QLatin1String("box")).toString();
    save.label = o.value(QLatin1String("label")).toString();
    save.text = o.value(QLatin1String("text")).toString();
    const auto files = readStrings(o.value(QLatin1String("files")));
    const auto held = readStrings(o.value(QLatin1String("heldBefore")));
    if (!files || !held)
        return std::nullopt;
    save.files = *files;
    save.heldBefore = *held;
    if (const auto at = ReferenceTime::date(o.value(QLatin1String("sentAt"))))
        save.sentAt = *at;
    save.id = o.value(QLatin1String("id")).toString();
    // A file of an earlier version names no save: it is named now.
    if (save.id.isEmpty())
        save.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    save.sending = o.value(QLatin1String("sending")).toBool();
    save.failed = o.value(QLatin1String("failed")).toBool();
    const QJsonValue uploads = o.value(QLatin1String("uploads"));
    if (!uploads.isUndefined() && !uploads.isArray())
        return std::nullopt;
    for (const QJsonValue &entry : uploads.toArray()) {
        const QJsonObject u = entry.toObject();
        if (!isText(u, "field") || !isText(u, "filename") || !isText(u, "mime") ||
            !isText(u, "data"))
            return std::nullopt;
        const auto decoded =
            QByteArray::fromBase64Encoding(u.value(QLatin1String("data")).toString().toLatin1(),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        save.uploads.append(MultipartFile{u.value(QLatin1String("field")).toString(),
                                          u.value(QLatin1String("filename")).toString(),
                                          u.value(QLatin1String("mime")).toString(), *decoded});
    }
    return save;
}

const QString &Outbox::storeKey()
{
    static const QString key = QStringLiteral("outbox");
    return key;
}

void Outbox::open(DiskCache &cache, const QDateTime &now)
{
    if (m_cache)
        return;
    m_cache = &cache;
    m_now = now;
    const auto stored = cache.load<OutboxFile>(storeKey());
    if (!stored)
        return;
    // What was still on its way when the program ended may have reached the service.
    for (SMSDraft draft : stored->value.drafts) {
        if (draft.sending) {
            draft.sending = false;
            draft.failed = false;
            draft.unconfirmed = true;
        }
        m_drafts.append(draft);
    }
    for (OutboxSave save : stored->value.saves) {
        if (save.sending)
            save.sending = false;
        m_saves.append(save);
    }
}

void Outbox::setDrafts(const QList<SMSDraft> &drafts)
{
    if (drafts == m_drafts)
        return;
    m_drafts = drafts;
    store();
}

QList<SMSDraft> Outbox::draftsTo(const QString &contact) const
{
    QList<SMSDraft> out;
    for (const SMSDraft &draft : m_drafts) {
        if (draft.contact == contact)
            out.append(draft);
    }
    return out;
}

void Outbox::setSaves(const QList<OutboxSave> &saves)
{
    if (saves == m_saves)
        return;
    m_saves = saves;
    store();
}

std::optional<OutboxSave> Outbox::save(const QString &id) const
{
    for (const OutboxSave &save : m_saves) {
        if (save.id == id)
            return save;
    }
    return std::nullopt;
}

QList<OutboxSave> Outbox::savesOf(const QString &kind, const QString &box) const
{
    QList<OutboxSave> out;
    for (const OutboxSave &save : m_saves) {
        if (save.kind == kind && save.box == box)
            out.append(save);
    }
    return out;
}

void Outbox::store()
{
    if (!m_cache)
        return;
    if (m_drafts.isEmpty() && m_saves.isEmpty()) {
        m_cache->remove(storeKey());
        return;
    }
    m_cache->saveLater(OutboxFile{m_drafts, m_saves}, storeKey(), m_now);
}
