#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

// The registration dot: 8 across, green when "online", red when "failed", grey otherwise.
class StatusDot : public QWidget
{
    Q_OBJECT
public:
    explicit StatusDot(const QString &state = {}, QWidget *parent = nullptr);
    void setState(const QString &state);

    static constexpr int side = 8;
    static QColor color(const QString &state);
    static void paint(QPainter *painter, QPoint topLeft, const QString &state);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_state;
};
