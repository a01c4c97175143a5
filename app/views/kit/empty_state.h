#pragma once

#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// The view of an empty list: a symbol (28), a headline title and a secondary subtitle, stacked
// with spacing 8 and centred in all the space, padding 32.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    EmptyState(const QString &symbol, const QString &title, const QString &subtitle,
               QWidget *parent = nullptr);
    // New texts (another language).
    void setTexts(const QString &title, const QString &subtitle);
    QString title() const { return m_title; }

    static QSize size(const QString &title, const QString &subtitle);
    static void paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                      const QString &symbol, const QString &title, const QString &subtitle);
    // The rect of the symbol within `rect` (for tests and layouts).
    static QRect symbolRect(const QRect &rect, const QString &title, const QString &subtitle);

    QSize sizeHint() const override { return size(m_title, m_subtitle); }
    QSize minimumSizeHint() const override { return size(m_title, m_subtitle); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol, m_title, m_subtitle;
};
