#pragma once

#include "api/multipart_body.h"
#include "records/chat.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppModel;
class QWidget;

// Where the chat composer gets the files the user picks. The real one runs a file dialog opened
// with open() (never exec()); tests answer with paths of their own. Main thread.
class ChatFilePicker
{
public:
    enum class Kind { Images, Documents };
    virtual ~ChatFilePicker() = default;
    // Asks for files of `kind` and calls `done` with the chosen paths (none when cancelled). The
    // answer may come later; `done` is not called when `parent` is gone by then.
    virtual void pick(QWidget *parent, Kind kind,
                      std::function<void(const QStringList &)> done) = 0;
};

// The picker of the desktop: a file dialog with several files allowed.
class ChatDialogFilePicker final : public ChatFilePicker
{
public:
    void pick(QWidget *parent, Kind kind, std::function<void(const QStringList &)> done) override;
    // The process's one picker, for screens that are not handed one.
    static ChatDialogFilePicker &shared();
};

namespace ChatFiles {
// The largest file read from disk for an attachment: the service refuses files of this size or
// more, so a bigger one is never read into memory.
inline constexpr qint64 readLimit = 104'857'600;

// Why a picked file was not made into an upload part.
enum class Refusal { Unreadable, TooLarge, NotAnImage, ImageExtension };

struct Part {
    std::optional<MultipartFile> file;
    std::optional<Refusal> refusal;
};

// The upload part of a picked document: its own file name, the MIME type of its extension (by
// the name's suffix alone) or "application/octet-stream", its bytes. Image extensions are left to
// the photo choice. Only a regular file under the limit is read.
Part document(const QString &path);
// The upload part of a picked photo: "image.jpg", "image/jpeg", the JPEG made by ImagePrep at
// 2048 pixels and 0.8; NotAnImage when the bytes do not decode.
Part photo(const QString &path);
// The MIME type of a file name's extension, or "application/octet-stream".
QString mimeForName(const QString &fileName);
} // namespace ChatFiles

namespace ChatTexts {
// The title of a thread: its title when it has one (an empty one included), else its peer's
// name, else the text of "tabs.chat".
QString threadTitle(const std::optional<ChatThread> &thread, const AppModel &model);
// The peer line's trailing text: the extension when reachable, else "chat.notOnApp".
QString peerDetail(const ChatPeer &peer, const AppModel &model);
} // namespace ChatTexts
