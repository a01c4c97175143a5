#pragma once

#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

// The attach choice card (260 wide): a photo row and a file row, each a whole-row click target
// that runs its action; window background, 1-pixel separator outline, radius 16, padding 14, and
// a soft shadow. The card does not hide itself: while it is shown, a press anywhere outside it
// asks its owner to close it, and goes no further in the card's own window.
class AttachChoice : public QWidget
{
    Q_OBJECT
public:
    AttachChoice(const QString &photoTitle, const QString &fileTitle, std::function<void()> photo,
                 std::function<void()> file, QWidget *parent = nullptr);

    static constexpr int cardWidth = 260;
    static constexpr int shadowMargin = 24;
    static QSize cardSize();
    // The click target of row 0 (photo) or 1 (file) within a card at `cardRect`.
    static QRect rowRect(const QRect &cardRect, int row);
    static void paint(QPainter *painter, const QRect &cardRect, const QPalette &palette,
                      const QString &photoTitle, const QString &fileTitle, int pressedRow = -1);

    // The card within the widget (the rest is room for the shadow).
    QRect cardRect() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void dismissRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Card;
    Card *m_card; // Owned (child).
};
