#pragma once

#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// A full-width error line: callout text on the quaternary fill, rounded 10, padding 12, outer
// margins 16 at the sides and 8 on top.
class Banner : public QWidget
{
    Q_OBJECT
public:
    explicit Banner(const QString &text = {}, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }

    static int heightForWidth(int width, const QString &text);
    static void paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                      const QString &text);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightForWidth(width, m_text); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
