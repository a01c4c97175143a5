#pragma once

#include <QTextEdit>
#include <QWidget>

#include <optional>

class ComposerEditor;

// The growing message field of the thread screens: a plain-text editor on a grey rounded
// background (radius 18, padding 10 at the sides) that starts one line (36) high, grows with its
// text up to 132 and then scrolls, shows a placeholder while empty, and keeps the text within
// `maxLength` characters (user-perceived) on every edit path: typing, paste, drop, input methods,
// line breaks, deletions. Return or keypad Enter submits (with any modifier but Shift); Shift with
// either inserts a line break; a held Return's repeats are ignored, so holding it posts once. A
// click into the editor announces `activated` first. The text belongs to the screen: each applied
// edit is announced by `textEdited`, and `setText` (from the screen) is taken whole, unchecked.
class ComposerField : public QWidget
{
    Q_OBJECT
public:
    explicit ComposerField(QWidget *parent = nullptr);

    static constexpr int oneLineHeight = 36;
    static constexpr int maxHeight = 132;

    QString text() const;
    // The screen's draft. Replaces the editor's text only when it differs (so the field's own
    // announcements do not loop back), then sets the height.
    void setText(const QString &text);
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString &placeholder);
    std::optional<qsizetype> maxLength() const { return m_maxLength; }
    void setMaxLength(std::optional<qsizetype> maxLength) { m_maxLength = maxLength; }

    // The editor's current height (the field's height).
    int editorHeight() const { return m_height; }
    QTextEdit *editor() const;

    QSize sizeHint() const override { return {300, m_height}; }
    QSize minimumSizeHint() const override { return {60, m_height}; }

Q_SIGNALS:
    void textEdited(const QString &text);
    void submitted();
    void activated();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ComposerEditor;
    void editorChanged();
    void recalculateHeight();

    ComposerEditor *m_editor; // Owned (child).
    QString m_placeholder;
    std::optional<qsizetype> m_maxLength;
    // The text after the last applied edit or update.
    QString m_last;
    int m_height = 38;
    bool m_adjusting = false;
};
