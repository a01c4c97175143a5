#pragma once

#include "state/published.h"

#include <QObject>
#include <QString>

#include <optional>

// What one list's status holds: all of it is the signed-in account's.
struct ListStatusFields {
    bool m_loading{false};
    std::optional<QString> m_error{std::nullopt};
};

// The status of one list: whether it is being loaded while it shows nothing (or a further page of
// it is), and the error of its last load. Each list has its own, written only by its own loads, so
// one list's outcome never changes another's spinner or error line. Published state: read by the
// screens, written by AppModel and the list's loader. Main thread only.
class ListStatus final : public QObject, public AccountPart, private ListStatusFields
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

    void endAccount() override { resetPart<ListStatusFields>(*this, *this); }

Q_SIGNALS:
    void loadingChanged();
    void errorChanged();

private:
    friend class AppModel;
    friend class ListLoaderCore;
    friend class StateSeed;
    friend class DirectoryState;
    friend class SessionState;
    friend class SmsState;
    friend class ChatState;
    // SMS and chat
    friend class SmsController;
    friend class ChatController;

    ListStatus() = default;

    void setLoading(bool value) { publish(this, m_loading, value, &ListStatus::loadingChanged); }
    void setError(const std::optional<QString> &value)
    {
        publish(this, m_error, value, &ListStatus::errorChanged);
    }
};
