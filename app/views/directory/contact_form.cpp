/*
 * Builds the widgets that contact sheets are made of and the dialog frame around them. A
 * ContactSheet subclass gets an empty column from newContent() and can stack a Monogram, FormBoxes
 * and an error line in it. The ContactForm functions append rows to a box's layout and return the
 * widget holding the value; they keep no state of their own. Leaving a sheet takes one of two
 * paths: Escape and the leading button end in the subclass's leadingAction(), while dismiss() and
 * the window's close event mark the sheet dismissed and close it for good.
 */
#include "directory/contact_form.h"
#include "records/contacts.h"

#include "kit/fit_label.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/tone_label.h"
#include "rules/directory_rules.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Shared by the label column and by the divider's indent in addField(), which keeps the two in
// line.
constexpr int labelWidth = 120;

// A 1-pixel line in the separator colour, indented from the left.
class FormDivider : public QWidget
{
public:
    FormDivider(int indent, QWidget *parent) : QWidget(parent), m_indent(indent)
    {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The strip left of the indent is left unpainted, so the box behind shows through.
        painter.fillRect(rect().adjusted(m_indent, 0, 0, 0), Theme::separator(palette()));
    }

private:
    int m_indent;
};

// The fixed width makes the values of a box's rows start at the same x, whatever the labels'
// lengths.
QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new ToneLabel(ToneLabel::Secondary, text, parent);
    label->setFont(AppFont::body());
    label->setFixedWidth(labelWidth);
    // A label longer than its column ("Correo electrónico") takes a second line.
    label->setWordWrap(true);
    return label;
}

// Returned without a parent: the caller adds it to a box's rows, which then own it. The widgets
// put in it are created with the box as parent, since the layout belongs to no widget yet.
QHBoxLayout *rowLayout()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    return row;
}

QLabel *notesLabel(const QString &text, QWidget *parent)
{
    auto *label = new ToneLabel(ToneLabel::Secondary, text, parent);
    label->setFont(AppFont::subheadline());
    return label;
}

} // namespace

Monogram::Monogram(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(8);
    // The circle is painted, not laid out, so its height is reserved here; it has to match the 84
    // of circleRect().
    layout->addSpacing(84);
    // A long name takes three lines at most, the last elided.
    m_label = new FitLabel(3, this);
    m_label->setObjectName(QStringLiteral("monogramName"));
    m_label->setFont(AppFont::title3());
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_label);
    // As high as its name needs at its width (the name wraps).
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// showName affects the label alone: the initials and the accessible name follow the name even when
// the label is hidden.
void Monogram::setName(const QString &name, bool showName)
{
    m_initials = AvatarText::initials(name);
    m_label->setText(name);
    m_label->setVisible(showName);
    setAccessibleName(name);
    // The initials are drawn in paintEvent() and not by a child widget, so a change needs its own
    // repaint.
    update();
}

// Centred across the width and flush with the top: at a width of 472 the circle runs from 236 - 42
// = 194 for 84 pixels.
QRect Monogram::circleRect() const
{
    return {width() / 2 - 42, 0, 84, 84};
}

void Monogram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::avatarGrey(palette()));
    painter.drawEllipse(circleRect());
    painter.setPen(Qt::white);
    painter.setFont(AppFont::system(28, QFont::DemiBold));
    painter.drawText(circleRect(), Qt::AlignCenter, m_initials);
}

FormBox::FormBox(QWidget *parent) : QWidget(parent)
{
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
}

void FormBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel outline on whole pixels; on the bare rectangle half
    // of the stroke would fall outside the widget and be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, Theme::textBackground(palette()));
    painter.setPen(QPen(Theme::separator(palette()), 1));
    painter.drawPath(path);
}

namespace ContactForm {

QLineEdit *addField(FormBox *box, const QString &label, const QString &text, bool divider)
{
    auto *row = rowLayout();
    row->addWidget(rowLabel(label, box));
    auto *edit = new QLineEdit(text, box);
    edit->setFrame(false);
    edit->setFont(AppFont::body());
    edit->setAccessibleName(label);
    QPalette palette = edit->palette();
    // The edit's own background would cover the box's fill, so its base is made transparent.
    palette.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(palette);
    row->addWidget(edit, 1);
    box->rows()->addLayout(row);
    // 14 of margin, 120 of label and 12 of spacing give 146, the x where the edit begins. A change
    // to the margins in rowLayout() has to be repeated here.
    if (divider)
        box->rows()->addWidget(new FormDivider(14 + labelWidth + 12, box));
    return edit;
}

// The test runs on the trimmed value and compares the whole text: " 0 " is hidden, while "00" and
// "10" are shown.
bool isShown(const QString &value)
{
    const QString shown = value.trimmed();
    return !shown.isEmpty() && shown != QLatin1String("0");
}

// Extension "204" wins over the phone; a blank or "0" extension gives the phone, which is returned
// unchecked and may be empty.
QString dialNumber(const Contact &contact)
{
    return isShown(contact.extensionNumber) ? contact.extensionNumber : contact.phone;
}

SelectableText *addReadOnly(FormBox *box, const QString &label, const QString &value)
{
    // Tested before anything is created, so a hidden value leaves the box untouched.
    if (!isShown(value))
        return nullptr;
    const QString shown = value.trimmed();
    auto *row = rowLayout();
    // Keeps the label beside the first line when the value wraps to several.
    row->addWidget(rowLabel(label, box), 0, Qt::AlignTop);
    auto *text = new SelectableText(shown, box);
    text->setFont(AppFont::body());
    text->setAccessibleName(label);
    row->addWidget(text, 1);
    box->rows()->addLayout(row);
    return text;
}

QPlainTextEdit *addNotesEditor(FormBox *box, const QString &label, const QString &text)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(notesLabel(label, box));
    auto *edit = new QPlainTextEdit(box);
    edit->setPlainText(text);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setFont(AppFont::body());
    edit->setMinimumHeight(88);
    // Tab moves on to the next control, as in the single-line fields, instead of typing a tab into
    // the notes.
    edit->setTabChangesFocus(true);
    edit->setAccessibleName(label);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(palette);
    edit->viewport()->setAutoFillBackground(false);
    column->addWidget(edit);
    box->rows()->addLayout(column);
    return edit;
}

QLabel *addNotes(FormBox *box, const QString &label, const QString &notes)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(notesLabel(label, box));
    // Every line of the notes shows, a word longer than the box broken where it reaches the edge.
    auto *text = new FitLabel(notes, 0, box);
    text->setObjectName(QStringLiteral("notes"));
    text->setFont(AppFont::body());
    column->addWidget(text);
    box->rows()->addLayout(column);
    return text;
}

QLabel *errorLine(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("error"));
    // QLabel guesses the format by default; forcing plain text shows characters such as "<" in a
    // message as they are.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFont::callout());
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, CallSurface::hangup());
    label->setPalette(palette);
    return label;
}

} // namespace ContactForm

ContactActionButton::ContactActionButton(const QString &symbol, const QString &label,
                                         const QColor &color, QWidget *parent)
    : QAbstractButton(parent), m_color(color)
{
    setCursor(Qt::PointingHandCursor);
    setSymbol(symbol, label);
}

void ContactActionButton::setSymbol(const QString &symbol, const QString &label)
{
    m_symbol = symbol;
    setText(label);
    setAccessibleName(label);
    // The label's width feeds sizeHint(), so the parent layout has to ask for the size again, not
    // just repaint.
    updateGeometry();
    update();
}

// Measured in the font paintEvent() draws with. A label 70 wide and 15 high gives 78 by 73; a
// short one keeps the minimum width of 64.
QSize ContactActionButton::sizeHint() const
{
    const QFontMetrics metrics(AppFont::system(12, QFont::Medium));
    return {std::max(64, metrics.horizontalAdvance(text()) + 8), 52 + 6 + metrics.height()};
}

void ContactActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect circle(width() / 2 - 26, 0, 52, 52);
    // Resolved at each paint and not stored, so a button built with an invalid colour follows
    // palette changes.
    const QColor color = m_color.isValid() ? m_color : Theme::secondaryLabel(palette());
    QColor fill = color;
    fill.setAlphaF(isDown() ? 0.24f : 0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    Symbols::paint(&painter, QRectF(circle.center().x() - 10.5, circle.center().y() - 10.5, 22, 22),
                   m_symbol, color);
    const QFont font = AppFont::system(12, QFont::Medium);
    painter.setFont(font);
    painter.setPen(Theme::label(palette()));
    // A layout may give less width than the hint asks for; the label is then elided instead of
    // running past the button.
    painter.drawText(QRect(0, 52 + 6, width(), height() - 58), Qt::AlignHCenter | Qt::AlignTop,
                     TextLayout::elided(text(), font, width()));
}

ContactSheet::ContactSheet(QWidget *parent) : QDialog(parent)
{
    // The sheet deletes itself once closed, so a pointer kept to it must be one that notices the
    // deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 620);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 14);
    m_leading = new QPushButton(this);
    m_leading->setObjectName(QStringLiteral("leading"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return in a line edit
    // would then press one of them.
    m_leading->setAutoDefault(false);
    m_trailing = new QPushButton(this);
    m_trailing->setObjectName(QStringLiteral("trailing"));
    m_trailing->setAutoDefault(false);
    QPalette prominent = m_trailing->palette();
    prominent.setColor(QPalette::Button, Theme::accent(palette()));
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_trailing->setPalette(prominent);
    // The title takes the room between the buttons, elided there.
    m_title = new FitLabel(1, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(AppFont::headline());
    m_title->setAlignment(Qt::AlignCenter);
    // Ignoring the width hint stops a long title from pushing the buttons out of the fixed-width
    // sheet. The new policy starts without height-for-width, so the flag is set again for the
    // label.
    QSizePolicy titlePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titlePolicy.setHeightForWidth(true);
    m_title->setSizePolicy(titlePolicy);
    header->addWidget(m_leading);
    header->addWidget(m_title, 1);
    header->addWidget(m_trailing);
    layout->addLayout(header);

    layout->addWidget(new FormDivider(0, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    // The lambda calls the pure virtual at click time, when the subclass is fully built.
    connect(m_leading, &QPushButton::clicked, this, [this] { leadingAction(); });
}

QVBoxLayout *ContactSheet::newContent()
{
    // takeWidget() hands ownership back, so the old content must be deleted here. Deletion waits
    // for the event loop because the call may come from a signal of a widget inside that content;
    // hiding it takes it off the screen at once.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    m_scroll->setWidget(m_content);
    return layout;
}

void ContactSheet::reveal(QWidget *widget)
{
    // A text just set (an error of two lines) takes its height once the form's layout has run,
    // on a request posted before this call: scrolled to after it, the whole text is in view.
    QMetaObject::invokeMethod(
        this,
        [this, target = QPointer<QWidget>(widget)] {
            // The content can be replaced between the request and this queued call; the guarded
            // pointer is then null and nothing scrolls.
            if (target)
                m_scroll->ensureWidgetVisible(target);
        },
        Qt::QueuedConnection);
}

// Calls the base reject() by name: the override below would run leadingAction() instead of
// closing.
void ContactSheet::dismiss()
{
    m_dismissed = true;
    QDialog::reject();
}

void ContactSheet::reject()
{
    // Escape follows the leading button.
    leadingAction();
}

void ContactSheet::closeEvent(QCloseEvent *event)
{
    // Closing the window closes the sheet, whatever the mode.
    m_dismissed = true;
    // QDialog's own handler would go through reject(), and so to leadingAction(), which need not
    // close the sheet. Accepting the event directly avoids that.
    event->accept();
}
