#pragma once

#include "util/clock.h"

#include <QDateTime>
#include <QObject>

#include <optional>

// The beat of a call's running time on a screen: `ticked` comes at every whole second since the
// call's start, on the state object's clock, so that every screen showing that call's time
// changes its text at the same moment. It waits only while it follows a start time: a screen
// with no running time on it has no timer.
class ElapsedTicker : public QObject
{
    Q_OBJECT
public:
    explicit ElapsedTicker(Clock &clock, QObject *parent = nullptr);
    ~ElapsedTicker() override;

    // Follows the call started at `start`; none stops the ticks. The same start again changes
    // nothing.
    void follow(const std::optional<QDateTime> &start);
    // Whether a tick is awaited.
    bool isRunning() const { return bool(m_token); }

    // How long from `now` until the running time of a call started at `start` shows its next
    // second, in milliseconds (1 to 1000).
    static qint64 untilNextSecond(const QDateTime &start, const QDateTime &now);

Q_SIGNALS:
    void ticked();

private:
    void stop();

    Clock &m_clock;
    std::optional<QDateTime> m_start;
    CancelToken m_token;
};
