#pragma once

#include <QLabel>
#include <QTextEdit>

#include <memory>

class QTextDocument;

// A plain-text label that never clips its text. The text wraps at the label's width (a word
// longer than a line breaks anywhere) on at most `maxLines` lines, or on as many as it takes when
// `maxLines` is 0; a text that goes on beyond them ends its last line with an ellipsis, and the
// label's tooltip then shows it whole. Its height follows its width, and a layout may make it as
// narrow as an ellipsis: a long text never widens the screen it is in. Font, palette, alignment
// and margins are the label's; its text cannot be selected.
class FitLabel : public QLabel
{
    Q_OBJECT
public:
    explicit FitLabel(int maxLines = 1, QWidget *parent = nullptr);
    FitLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    int maxLines() const { return m_maxLines; }
    void setMaxLines(int maxLines);
    // Whether the text shows cut at the label's width.
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The room the text has in a label `width` wide.
    int textWidth(int width) const;
    int m_maxLines;
};

// A plain text shown whole that the user can select and copy with the mouse and the keyboard,
// wrapped at the widget's width (a word longer than a line breaks where it reaches the edge). It
// has no frame and no background of its own, never scrolls, and its height follows its width.
class SelectableText : public QTextEdit
{
    Q_OBJECT
public:
    explicit SelectableText(const QString &text, QWidget *parent = nullptr);
    ~SelectableText() override;

    QString text() const { return toPlainText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The text laid out at another width, to measure the height there.
    std::unique_ptr<QTextDocument> m_measure;
};
