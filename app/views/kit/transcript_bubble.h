#pragma once

#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// One message bubble: body text padded 16 by 10 on a rounded rectangle of radius 18, the brand
// colour with white text for the user's own (at the trailing side), the incoming grey otherwise
// (at the leading side); the bubble is as wide as its text within a box of at most 480.
class TranscriptBubble : public QWidget
{
    Q_OBJECT
public:
    TranscriptBubble(const QString &text, bool mine, QWidget *parent = nullptr);
    void setText(const QString &text);

    static constexpr int maxBoxWidth = 480;
    // The bubble's own size when `width` is offered.
    static QSize bubbleSize(int width, const QString &text);
    // The bubble's rect within a row `rect`.
    static QRect bubbleRect(const QRect &rect, const QString &text, bool mine);
    static void paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                      const QString &text, bool mine);

    QSize sizeHint() const override { return bubbleSize(maxBoxWidth, m_text); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return bubbleSize(width, m_text).height(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_mine;
};

// The unread marker of a transcript: a bold 11 blue label between two blue lines 1 high,
// spacing 10, padding 4 above and below.
class UnreadDivider : public QWidget
{
    Q_OBJECT
public:
    explicit UnreadDivider(const QString &label, QWidget *parent = nullptr);

    static int height();
    static void paint(QPainter *painter, const QRect &rect, const QString &label);

    QSize sizeHint() const override { return {100, height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};
