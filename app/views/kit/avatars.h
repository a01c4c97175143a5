#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// A person's round avatar: initials on a grey circle 40 across, and a line-state dot 10 across at
// the bottom-right unless the state is none or "unknown".
class PersonAvatar : public QWidget
{
    Q_OBJECT
public:
    explicit PersonAvatar(const QString &name, std::optional<QString> presence = std::nullopt,
                          QWidget *parent = nullptr);
    void setName(const QString &name);
    void setPresence(std::optional<QString> presence);

    static constexpr int side = 40;
    // The colour of a line state: "idle" green, "ringing" orange, "busy" red, others grey.
    static QColor color(const QString &presence);
    static bool showsDot(const std::optional<QString> &presence);
    static void paint(QPainter *painter, QPoint topLeft, const QPalette &palette,
                      const QString &name, const std::optional<QString> &presence);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    std::optional<QString> m_presence;
};

// The round avatar of a conversation's header: 44 across, filled with `fill`, its text (the
// initials or the mark of the title) in white.
class HeaderAvatar : public QWidget
{
    Q_OBJECT
public:
    explicit HeaderAvatar(const QColor &fill, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }

    static constexpr int side = 44;
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QString m_text;
};
