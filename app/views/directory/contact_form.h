#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QString>
#include <QWidget>

struct Contact;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SelectableText;

// The pieces that the contact card and the contact editor share: the monogram, the rounded boxes
// of rows, the edit and read-only rows, and the sheet with its header. Main thread.

// The round monogram: the initials of a name in 28 semibold white on an 84 circle of the avatar
// grey, and, when asked, the name under it (title3, centred, wrapped).
class Monogram : public QWidget
{
    Q_OBJECT
public:
    explicit Monogram(QWidget *parent = nullptr);
    void setName(const QString &name, bool showName);
    QString initials() const { return m_initials; }
    QLabel *nameLabel() const { return m_label; }
    // The circle within the widget.
    QRect circleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initials;
    QLabel *m_label;
};

// A rounded box (radius 12) on the control background, outlined with the separator colour; its
// rows are stacked without spacing.
class FormBox : public QWidget
{
    Q_OBJECT
public:
    explicit FormBox(QWidget *parent = nullptr);
    QVBoxLayout *rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_rows;
};

namespace ContactForm {

// One edit row: the label 120 wide and a plain line edit with the text; `edited` receives every
// typed change. A divider indented 146 follows when `divider` is true.
QLineEdit *addField(FormBox *box, const QString &label, const QString &text, bool divider);
// One read-only row: the value trimmed of white space, selectable, wrapped at the row's width;
// nothing when the trimmed value is empty or "0". Returns the value's text, or null.
SelectableText *addReadOnly(FormBox *box, const QString &label, const QString &value);
// Whether a read-only row shows the value: not when it is blank or "0" (a service's "none").
bool isShown(const QString &value);
// The number a call to the contact dials: the extension the card shows, else the phone (an
// extension left out as none is not dialled).
QString dialNumber(const Contact &contact);
// The notes row of the forms: a label and a multi-line editor at least 88 high.
QPlainTextEdit *addNotesEditor(FormBox *box, const QString &label, const QString &text);
// The notes of the read-only card: a label and the notes as they are, not selectable.
QLabel *addNotes(FormBox *box, const QString &label, const QString &notes);
// The error line under the boxes: callout, the hang-up red, full width.
QLabel *errorLine(const QString &text, QWidget *parent);

} // namespace ContactForm

// A round action of the card: the symbol (18 semibold) in its colour on a 52 circle of the
// same colour at 0.14, the label (12 medium) under it.
class ContactActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    // An invalid `color` stands for the secondary label colour of the palette.
    ContactActionButton(const QString &symbol, const QString &label, const QColor &color,
                        QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, const QString &label);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
};

// The sheet of the card and the editor: 520 by 620 on the window background, a header (leading
// button, centred title, trailing button), a divider and a scrolled content built anew by
// `setContent`. Escape and closing the window run the leading button's action; Return runs the
// trailing button only while it is the default button.
class ContactSheet : public QDialog
{
    Q_OBJECT
public:
    explicit ContactSheet(QWidget *parent = nullptr);

    QPushButton *leadingButton() const { return m_leading; }
    QPushButton *trailingButton() const { return m_trailing; }
    QLabel *titleLabel() const { return m_title; }
    QWidget *content() const { return m_content; }
    // Whether the sheet was dismissed (its results are dropped from then on).
    bool dismissed() const { return m_dismissed; }

    // Closes the sheet (it deletes itself).
    void dismiss();

protected:
    // Replaces the scrolled content with a new one, laid out in a vertical stack (spacing 18,
    // padding 24) that the caller fills; the old content goes later.
    QVBoxLayout *newContent();
    virtual void leadingAction() = 0;
    // Scrolls the content so that the widget shows.
    void reveal(QWidget *widget);
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *m_leading;
    QPushButton *m_trailing;
    QLabel *m_title;
    QScrollArea *m_scroll;
    QWidget *m_content = nullptr;
    bool m_dismissed = false;
};
