#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <memory>

// A clock that stands still until a test moves it. Copies share the same time.
class FakeClock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0),
                                                   QTimeZone::utc()))
        : m_now(std::make_shared<QDateTime>(std::move(start)))
    {}
    QDateTime now() const { return *m_now; }
    void set(const QDateTime &time) { *m_now = time; }
    void advance(double seconds) { *m_now = m_now->addMSecs(static_cast<qint64>(seconds * 1000)); }
    // For the constructors that take a clock function.
    std::function<QDateTime()> function() const
    {
        return [now = m_now] { return *now; };
    }

private:
    std::shared_ptr<QDateTime> m_now;
};
