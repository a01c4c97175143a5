#pragma once

#include "state/call_types.h"

#include <QColor>
#include <QWidget>

class QPainter;

// The registration dot: 8 across, green when online, red when failed, grey otherwise.
class StatusDot : public QWidget
{
    Q_OBJECT
public:
    explicit StatusDot(Registration state = Registration::Offline, QWidget *parent = nullptr);
    void setState(Registration state);

    static constexpr int side = 8;
    static QColor color(Registration state);
    static void paint(QPainter *painter, QPoint topLeft, Registration state);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Registration m_state;
};
