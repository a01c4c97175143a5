#pragma once

#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// A list section's header: the title upper-cased, footnote, secondary, padding 4 at the sides.
class SectionLabel : public QWidget
{
    Q_OBJECT
public:
    explicit SectionLabel(const QString &title, QWidget *parent = nullptr);

    // Upper-cased by the full Unicode mapping, independent of the locale.
    static QString shown(const QString &title);
    static int height();
    static void paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                      const QString &title);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
};
