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
// screens, written by the list's loader and, through OwnedListStatus, by the feature that owns the
// list. Main thread only.
class ListStatus : public QObject, public AccountPart, private ListStatusFields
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

protected:
    ListStatus() = default;

    void setLoading(bool value) { publish(this, m_loading, value, &ListStatus::loadingChanged); }
    void setError(const std::optional<QString> &value)
    {
        publish(this, m_error, value, &ListStatus::errorChanged);
    }

private:
    friend class ListLoaderCore;
    friend class StateSeed;
};

// The status of a list of the feature whose controller is `Owner`: written by the list's loader
// and by that controller only. The slice that publishes the list holds it.
template <typename Owner> class OwnedListStatus final : public ListStatus
{
public:
    OwnedListStatus() = default;

private:
    friend Owner;
    using ListStatus::setError;
    using ListStatus::setLoading;
};
