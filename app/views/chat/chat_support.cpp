#include "chat_support.h"

#include "state/app_model.h"
#include "kit/dialog_file_picker.h"
#include "kit/image_prep.h"
#include "rules/directory_rules.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

void ChatDialogFilePicker::pick(QWidget *parent, Kind kind,
                                std::function<void(const QStringList &)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    const bool images = kind == Kind::Images;
    PickerSetup::prepare(
        dialog, images ? AttachmentRules::imageExtensions() : AttachmentRules::documentExtensions(),
        images);
    QPointer<QWidget> owner = parent;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [owner, done](const QStringList &paths) {
                         if (owner)
                             done(paths);
                     });
    dialog->open();
}

ChatDialogFilePicker &ChatDialogFilePicker::shared()
{
    static ChatDialogFilePicker picker;
    return picker;
}

namespace ChatFiles {

namespace {

// The bytes of a regular file under the limit; a refusal otherwise.
std::optional<QByteArray> readSmall(const QString &path, std::optional<Refusal> &refusal)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        refusal = Refusal::Unreadable;
        return std::nullopt;
    }
    if (info.size() >= readLimit) {
        refusal = Refusal::TooLarge;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refusal = Refusal::Unreadable;
        return std::nullopt;
    }
    QByteArray data = file.read(readLimit);
    if (file.error() != QFileDevice::NoError) {
        refusal = Refusal::Unreadable;
        return std::nullopt;
    }
    return data;
}

} // namespace

QString mimeForName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (!suffix.isEmpty()) {
        static const QMimeDatabase database;
        const QList<QMimeType> types =
            database.mimeTypesForFileName(QStringLiteral("file.") + suffix);
        if (!types.isEmpty() && types.first().isValid())
            return types.first().name();
    }
    return QStringLiteral("application/octet-stream");
}

Part document(const QString &path)
{
    Part part;
    const QString name = QFileInfo(path).fileName();
    if (AttachmentRules::imageExtensions().contains(QFileInfo(name).suffix().toLower())) {
        part.refusal = Refusal::ImageExtension;
        return part;
    }
    const std::optional<QByteArray> data = readSmall(path, part.refusal);
    if (!data)
        return part;
    part.file = MultipartFile{QStringLiteral("media[]"), name, mimeForName(name), *data};
    return part;
}

Part photo(const QString &path)
{
    Part part;
    const std::optional<QByteArray> data = readSmall(path, part.refusal);
    if (!data)
        return part;
    std::optional<QByteArray> jpeg =
        ImagePrep::jpeg(*data, ImagePrep::chatMaxEdge, ImagePrep::chatQuality);
    if (!jpeg) {
        part.refusal = Refusal::NotAnImage;
        return part;
    }
    part.file = MultipartFile{QStringLiteral("media[]"), QStringLiteral("image.jpg"),
                              QStringLiteral("image/jpeg"), std::move(*jpeg)};
    return part;
}

} // namespace ChatFiles

namespace ChatTexts {

QString threadTitle(const std::optional<ChatThread> &thread, const AppModel &model)
{
    if (thread && thread->title)
        return *thread->title;
    if (thread && thread->peer)
        return thread->peer->name;
    return model.localizer().text(QStringLiteral("tabs.chat"));
}

QString peerDetail(const ChatPeer &peer, const AppModel &model)
{
    return peer.reachable ? peer.extensionNumber
                          : model.localizer().text(QStringLiteral("chat.notOnApp"));
}

} // namespace ChatTexts
