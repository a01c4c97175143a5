#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// One row of a conversation list: unread dot, avatar circle with the badge or the title's
// initials, then the title and time over a preview of at most two lines.
class ConversationSidebarRow : public QWidget
{
    Q_OBJECT
public:
    struct Data {
        QString title;
        QString preview;
        QString time;
        bool unread = false;
        bool selected = false;
        std::optional<QString> badge;
    };
    explicit ConversationSidebarRow(Data data, QWidget *parent = nullptr);
    void setData(Data data);

    // The avatar colour of a title: the sum of its code points modulo 5 indexes a fixed palette.
    static int paletteIndex(const QString &title);
    static QColor color(const QString &title);
    static int heightForWidth(int width, const Data &data);
    static void paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                      const Data &data);
    // The room the title has in a row at `rect` (beside the whole time), and whether the title
    // is cut there (its tooltip then shows it whole).
    static QRect titleRoom(const QRect &rect, const Data &data);
    static bool titleIsCut(const QRect &rect, const Data &data);

    QSize sizeHint() const override { return {280, heightForWidth(280, m_data)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightForWidth(width, m_data); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Data m_data;
};
