/*
 * Takes typed, pasted and dropped text in a child editor and sizes the rounded field around it to
 * fit. Text changes raise `textChanged`, which `editorChanged` compares with `m_last`, trims to
 * the limit, announces and then measures. Text set by the screen skips the limit: `m_adjusting`
 * mutes the handler and `m_last` is stored by hand. Measuring sets the editor's inset and then the
 * field's height, and `resizeEvent` passes that size on to the editor.
 */
#include "composer_field.h"

#include "kit/grapheme.h"
#include "kit/text_layout.h"
#include "kit/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace {
constexpr int fieldPadX = 10;
// Together with `fieldPadX` the text starts 10 + 8 + 2 = 20 pixels from the field's edge.
constexpr int insetX = 8;
constexpr int lineFragmentPadding = 2;
constexpr int minInsetY = 8;
} // namespace

// The editor inside the field: plain text only, Return submits, a click activates, and the
// placeholder is drawn where the first character goes.
class ComposerEditor : public QTextEdit
{
public:
    explicit ComposerEditor(ComposerField *field) : QTextEdit(field), m_field(field)
    {
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setTabChangesFocus(true);
        setUndoRedoEnabled(true);
        setFont(AppFont::body());
        document()->setDefaultFont(AppFont::body());
        // Must come before `setInset`: the document margin is written to the same root frame
        // margins and would overwrite the inset.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setInset(minInsetY);
        applyColours();
    }

    // The text container inset: 8 (plus the 2 of line padding) at the sides, `vertical` above
    // and below; it scrolls with the text.
    void setInset(int vertical)
    {
        QTextFrameFormat format = document()->rootFrame()->frameFormat();
        const qreal side = insetX + lineFragmentPadding;
        // Writing the frame format lays the text out again and raises `textChanged`, so an inset
        // that already fits is left alone.
        if (format.leftMargin() == side && format.rightMargin() == side &&
            format.topMargin() == vertical && format.bottomMargin() == vertical)
            return;
        format.setLeftMargin(side);
        format.setRightMargin(side);
        format.setTopMargin(vertical);
        format.setBottomMargin(vertical);
        document()->rootFrame()->setFrameFormat(format);
    }
    int inset() const { return int(document()->rootFrame()->frameFormat().topMargin()); }

    // The height of the laid-out text, without the inset.
    qreal usedHeight() const
    {
        const QTextFrameFormat format = document()->rootFrame()->frameFormat();
        // The document size includes the frame's margins: a size of 36 with 8 above and below
        // gives 20.
        return document()->documentLayout()->documentSize().height() - format.topMargin() -
               format.bottomMargin();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (!returnKey) {
            QTextEdit::keyPressEvent(event);
            return;
        }
        event->accept();
        // Tested before the repeat check, so holding Shift+Return keeps adding line breaks.
        if (event->modifiers() & Qt::ShiftModifier) {
            // A line break, through the limit like any other edit.
            textCursor().insertText(QStringLiteral("\n"));
            return;
        }
        // A held Return repeats: only the first press submits.
        if (!event->isAutoRepeat())
            Q_EMIT m_field->submitted();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Announced before the base class handles the press, so directly connected listeners run
        // before the caret moves.
        Q_EMIT m_field->activated();
        QTextEdit::mousePressEvent(event);
    }

    bool canInsertFromMimeData(const QMimeData *source) const override { return source->hasText(); }

    // Only the characters of a paste or a drop: no styles, no images.
    void insertFromMimeData(const QMimeData *source) override
    {
        // Inserting through the cursor replaces any selection and raises `textChanged`, so the
        // limit applies here too.
        if (source->hasText())
            textCursor().insertText(source->text());
    }

    void paintEvent(QPaintEvent *event) override
    {
        QTextEdit::paintEvent(event);
        if (!document()->isEmpty() || m_field->placeholder().isEmpty())
            return;
        QPainter painter(viewport());
        painter.setPen(Theme::placeholder(palette()));
        const int left = insetX + lineFragmentPadding;
        const QFontMetrics metrics(font());
        // Shortened to the width between both side insets: a viewport 280 wide leaves 280 - 20 =
        // 260.
        const QString line =
            TextLayout::elided(m_field->placeholder(), font(), viewport()->width() - 2 * left);
        painter.setFont(font());
        // `drawText` takes a baseline, so the ascent is added to put the top of the line at the
        // inset.
        painter.drawText(QPoint(left, inset() + metrics.ascent()), line);
    }

    void changeEvent(QEvent *event) override
    {
        QTextEdit::changeEvent(event);
        // `setPalette` in `applyColours` sends this same event; `m_applying` stops the endless
        // recursion.
        if (event->type() == QEvent::PaletteChange && !m_applying)
            applyColours();
    }

private:
    // Text and caret in the label colour, on the field's grey (no background of its own).
    void applyColours()
    {
        m_applying = true;
        QPalette colours = palette();
        colours.setColor(QPalette::Text, Theme::label(colours));
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
        m_applying = false;
    }

    ComposerField *m_field;
    bool m_applying = false;
};

ComposerField::ComposerField(QWidget *parent) : QWidget(parent), m_editor(new ComposerEditor(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_height);
    setFocusProxy(m_editor);
    connect(m_editor, &QTextEdit::textChanged, this, &ComposerField::editorChanged);
    // The first update: an empty draft brings the field to one line.
    recalculateHeight();
}

QTextEdit *ComposerField::editor() const
{
    return m_editor;
}

QString ComposerField::text() const
{
    return m_editor->toPlainText();
}

void ComposerField::setText(const QString &text)
{
    if (m_editor->toPlainText() != text) {
        m_adjusting = true;
        m_editor->setPlainText(text);
        m_editor->moveCursor(QTextCursor::End);
        m_adjusting = false;
        // Read back from the editor, which may normalise line endings, so the next edit is
        // compared with what the document really holds.
        m_last = m_editor->toPlainText();
    }
    recalculateHeight();
    m_editor->viewport()->update();
}

void ComposerField::setPlaceholder(const QString &placeholder)
{
    m_placeholder = placeholder;
    m_editor->setAccessibleName(placeholder);
    recalculateHeight();
    m_editor->viewport()->update();
}

void ComposerField::editorChanged()
{
    if (m_adjusting)
        return;
    const QString now = m_editor->toPlainText();
    // Format changes such as a new inset also raise `textChanged`; with the same text there is
    // nothing to limit or announce.
    if (now == m_last)
        return;
    const Grapheme::Edit edit = Grapheme::difference(m_last, now);
    const Grapheme::Limited kept = Grapheme::limit(m_last, edit, m_maxLength);
    if (kept.verdict != Grapheme::Limited::Allowed) {
        // Put the kept part (or what the edit replaced) in place of what was inserted, as part
        // of the same undo step.
        const QString replacement = kept.verdict == Grapheme::Limited::Cut
                                        ? kept.inserted
                                        : m_last.mid(edit.start, edit.removed);
        m_adjusting = true;
        QTextCursor cursor(m_editor->document());
        cursor.joinPreviousEditBlock();
        cursor.setPosition(int(edit.start));
        // Selects just what the edit inserted, so `insertText` replaces that and nothing around
        // it.
        cursor.setPosition(int(edit.start + edit.inserted.size()), QTextCursor::KeepAnchor);
        cursor.insertText(replacement);
        cursor.endEditBlock();
        // Cleared only after `endEditBlock`, since closing the block is what raises `textChanged`
        // for the correction.
        m_adjusting = false;
        QTextCursor caret = m_editor->textCursor();
        caret.setPosition(int(edit.start + replacement.size()));
        m_editor->setTextCursor(caret);
    }
    const QString applied = m_editor->toPlainText();
    if (applied != m_last) {
        // Stored before the signal, so a listener that calls `setText` works against the current
        // text. A fully refused edit leaves the text equal to `m_last` and is not announced.
        m_last = applied;
        Q_EMIT textEdited(applied);
    }
    recalculateHeight();
    m_editor->viewport()->update();
}

void ComposerField::recalculateHeight()
{
    const qreal used = m_editor->usedHeight();
    bool oneLine = true;
    int inset = minInsetY;
    if (m_editor->document()->isEmpty()) {
        oneLine = true;
    } else if (used <= 24) {
        // Centres a single line: a used height of 17 gives (36 - 17) / 2 = 9.5, rounded to 10. The
        // inset never drops below 8.
        inset = std::max(qRound((oneLineHeight - used) / 2), minInsetY);
    } else {
        oneLine = false;
    }
    m_editor->setInset(inset);
    // Several lines add the inset twice: 40 used gives 56, while 130 would give 146 and is held at
    // 132, where the text scrolls.
    const int height =
        oneLine ? oneLineHeight : std::min(qCeil(m_editor->usedHeight() + 2 * inset), maxHeight);
    if (std::abs(height - m_height) > 1) {
        m_height = height;
        // This leads to `resizeEvent`, but with an unchanged width, so it does not measure again.
        setFixedHeight(height);
        updateGeometry();
    }
    m_editor->ensureCursorVisible();
}

void ComposerField::resizeEvent(QResizeEvent *event)
{
    // The lower bound of 0 keeps the width from going negative when the field is narrower than its
    // two pads.
    m_editor->setGeometry(fieldPadX, 0, std::max(0, width() - 2 * fieldPadX), height());
    // The text wraps anew at another width (the first layout among them): the height follows.
    if (event->size().width() != event->oldSize().width())
        recalculateHeight();
}

void ComposerField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // At the one-line height of 36, the radius of 18 makes both ends half circles.
    shape.addRoundedRect(QRectF(rect()), 18, 18);
    painter.fillPath(shape, Theme::incoming(palette()));
}
