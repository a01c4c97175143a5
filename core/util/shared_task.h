#pragma once

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A value that arrives once and that any number of coroutines can wait for. The first call of
// complete() sets it and resumes every waiter (on the completing thread, in the order they
// started waiting); later calls are ignored. Waiters that come after completion get the value at
// once. Each waiter receives its own copy. Main-thread use only: there is no lock.
template <typename T> class Completion
{
public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->value.has_value(); }
    // The same completion (copies share one value).
    bool operator==(const Completion &other) const { return m_state == other.m_state; }

    // Returns false when a value was already set.
    bool complete(T value) const
    {
        if (m_state->value) {
            return false;
        }
        m_state->value = std::move(value);
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto waiter : waiters) {
            waiter.resume();
        }
        return true;
    }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<typename Completion::State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
            T await_resume() const { return *state->value; }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> m_state;
};

// A running job whose one result several coroutines can await (a QCoro task can be awaited only
// once). The job starts when the SharedTask is made and runs to its end by itself, whether or
// not anybody still waits; dropping every copy of the SharedTask does not stop it.
template <typename T> class SharedTask
{
public:
    explicit SharedTask(QCoro::Task<T> work) { run(m_done, std::move(work)); }

    bool isFinished() const { return m_done.isDone(); }
    // The same job (copies share one result).
    bool operator==(const SharedTask &other) const { return m_done == other.m_done; }

    auto operator co_await() const noexcept { return m_done.operator co_await(); }

private:
    static QCoro::Task<> run(Completion<T> done, QCoro::Task<T> work)
    {
        done.complete(co_await std::move(work));
    }

    Completion<T> m_done;
};
