#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

// The display components shared by the screens. Each has static size and paint functions, so a
// list delegate paints many rows without a widget per row, and is itself a thin widget that holds
// its inputs and paints with those functions. Colours come from the palette at paint time. Texts
// are painted as they are given (plain text). Main thread only.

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
