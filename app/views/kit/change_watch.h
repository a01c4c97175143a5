#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <utility>

// Runs an action with the new value each time a watched value changes: never for the value
// present when the watch starts, never when the value is set to an equal one (compared with the
// value's own equality, so a list compares element by element). Main thread.
template <typename T> class ChangeWatch
{
public:
    explicit ChangeWatch(std::function<void(const T &)> action) : m_action(std::move(action)) {}

    // The first value only records; a later value different from the last runs the action.
    void update(const T &value)
    {
        if (!m_last) {
            m_last = value;
            return;
        }
        if (*m_last == value)
            return;
        m_last = value;
        if (m_action)
            m_action(value);
    }

private:
    std::function<void(const T &)> m_action;
    std::optional<T> m_last;
};

// Watches a value read by `read` each time `sender` emits `signal`, for as long as `context`
// lives: `action` runs with the new value on each change. The value when the watch starts is
// the first one recorded.
//
//     onChangeCompat(this, &model->session(), &SessionState::sectionChanged, [model] { return
//     model->session().section(); },
//                    [this](SidebarItem section) { ... });
template <typename Sender, typename Signal, typename Read, typename Action>
QMetaObject::Connection onChangeCompat(QObject *context, Sender *sender, Signal signal, Read read,
                                       Action action)
{
    using Value = std::decay_t<decltype(read())>;
    auto watch = std::make_shared<ChangeWatch<Value>>(
        [action = std::move(action)](const Value &value) { action(value); });
    watch->update(read());
    return QObject::connect(sender, signal, context,
                            [watch, read = std::move(read)] { watch->update(read()); });
}
