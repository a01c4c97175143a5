/*
 * Lets the user hand the current call to another party, from a button that opens a window-modal
 * sheet. The typed target lives in the button: the sheet writes each edit there and reads it back
 * when an action is clicked. The favourite rows are rebuilt when the directory changes or when the
 * call being handed on gets another number, while a change of the consultation only refreshes the
 * action buttons. Each action goes to the call controller first and then accepts the dialog, which
 * also ends the sheet's life.
 */
#include "transfer_sheet.h"

#include "call_rules.h"
#include "kit/theme.h"
#include "localizer.h"
#include "rules/unicode_text.h"
#include "state/app_model.h"
#include "util/main_thread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows that together are taller than this scroll: refreshFavorites caps the area here and, beyond
// it, makes room for the scroll bar.
constexpr int favoritesMaxHeight = 220;
constexpr int sheetPreferredWidth = 460;
constexpr int sheetPadding = 20;

// Every button of the sheet, those in the favourite rows included, is made through here, because a
// QPushButton inside a QDialog is auto-default unless told otherwise.
QPushButton *plainButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // Return must never press a button of the sheet.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Starts from plainButton, so it ignores Return as well. The colours come from the button's own
// palette, which it inherits from its parent.
QPushButton *prominentButton(const QString &text, QWidget *parent)
{
    QPushButton *button = plainButton(text, parent);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
    return button;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps angle brackets in a text from being taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFont::footnote());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryLabel(palette));
    label->setPalette(palette);
    return label;
}

// One line of plain text that ends in "…" when it does not fit.
class ElidedLabel : public QWidget
{
public:
    ElidedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
        : QWidget(parent), m_text(text), m_color(color)
    {
        setFont(font);
        // The text is painted by hand, so assistive tools would find none without this name.
        setAccessibleName(text);
        setToolTip(text.toHtmlEscaped());
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // With the Ignored policy the layout passes over the width of both hints, so the floor of
        // 40 has to be set as an explicit minimum.
        setMinimumWidth(40);
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        // The width of the uncut text. The layout ignores it, but FavoriteRow measures with it to
        // decide whether the buttons fit beside the texts.
        return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        // Cut anew at each paint, so the text follows the current width without a resize handler.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    QColor m_color;
};

// One favourite: its name over its number, then "consult first" and "transfer now", on a faint
// rounded background. When the texts and the buttons do not fit side by side in `width` (or
// `stackAlways`), the buttons go under the texts, so that the name stays whole.
class FavoriteRow : public QWidget
{
public:
    // `width` is passed in because the row has no size of its own yet. The arrangement is chosen
    // once, here, and a later resize does not change it.
    FavoriteRow(const ExtensionRow &row, int width, bool stackAlways, QWidget *parent)
        : QWidget(parent)
    {
        // A favourite without a name shows its number on both lines.
        const QString title = row.name.isEmpty() ? row.number : row.name;
        // favoriteRows hands the rows out as plain QWidgets, so these properties and the buttons'
        // object names are what a caller can read or look up on them.
        setProperty("number", row.number);
        setProperty("title", title);
        name = new ElidedLabel(title, AppFont::body(), palette().color(QPalette::WindowText), this);
        number = new ElidedLabel(row.number, AppFont::footnote(), Theme::secondaryLabel(palette()),
                                 this);
        consult = plainButton(localized(QStringLiteral("call.consultFirst")), this);
        consult->setObjectName(QStringLiteral("consult"));
        blind = prominentButton(localized(QStringLiteral("call.transferBlind")), this);
        blind->setObjectName(QStringLiteral("blind"));

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(name);
        texts->addWidget(number);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        buttons->addWidget(consult);
        buttons->addWidget(blind);

        constexpr int padding = 12;
        const int textWidth = std::max(name->sizeHint().width(), number->sizeHint().width());
        const int buttonsWidth =
            consult->sizeHint().width() + buttons->spacing() + blind->sizeHint().width();
        // With a width of 360, the room inside the paddings is 336. Texts of 110 and buttons of
        // 200 need 110 + 12 + 8 + 200 = 330 and stay side by side; texts of 120 need 340 and are
        // stacked.
        stacked = stackAlways || textWidth + padding + 8 + buttonsWidth > width - 2 * padding;
        if (stacked) {
            auto *layout = new QVBoxLayout(this);
            layout->setContentsMargins(padding, 8, padding, 8);
            layout->setSpacing(8);
            layout->addLayout(texts);
            // A stretch in front pushes the two buttons to the trailing edge of their line.
            buttons->insertStretch(0, 1);
            layout->addLayout(buttons);
        } else {
            auto *layout = new QHBoxLayout(this);
            layout->setContentsMargins(padding, 8, padding, 8);
            layout->setSpacing(padding);
            layout->addLayout(texts, 1);
            layout->addStretch();
            layout->addSpacing(8);
            layout->addLayout(buttons);
        }
    }
    ElidedLabel *name;
    ElidedLabel *number;
    QPushButton *consult;
    QPushButton *blind;
    bool stacked = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        // White at alpha 20 of 255, about 8 percent, only lightens what lies beneath the row.
        painter.fillPath(path, QColor(255, 255, 255, 20));
    }
};

// The digits of a number, to recognise one party under two spellings ("204", "2-04").
QString digitsOf(const QString &number)
{
    // isDigit accepts the decimal digits of other scripts too. They are kept unconverted, so they
    // do not match their ASCII counterparts.
    QString digits;
    for (const QChar c : number) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

// Equal spelling or equal digits will do: "2-04" matches "204", and so does "+204". Two different
// names without digits must not match through their empty digit strings, hence the test for
// digits.
bool sameParty(const QString &a, const QString &b)
{
    // Without a call the transferred number is empty; it then matches nothing and no favourite is
    // left out.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString digits = digitsOf(a);
    return a == b || (!digits.isEmpty() && digits == digitsOf(b));
}

} // namespace

// TransferButton

TransferButton::TransferButton(AppModel &model, QWidget *parent)
    : RoundButton(localized(QStringLiteral("call.transfer")), QStringLiteral("arrow.right"),
                  CallSurface::control(), Qt::white, 72, parent),
      m_model(model)
{
    connect(this, &QAbstractButton::clicked, this, &TransferButton::openSheet);
}

void TransferButton::openSheet()
{
    // A sheet that is still there is brought to the front, so there are never two over one call
    // window.
    if (m_sheet) {
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    auto *sheet = new TransferSheet(m_model, *this, window());
    // Accepting or rejecting the dialog now also deletes it. The QPointer in m_sheet then turns
    // null by itself, and the next click builds a new sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    // Returns at once, unlike exec(), so calls and directory updates keep being handled while the
    // sheet is up.
    sheet->open();
}

void TransferButton::closeSheet()
{
    if (m_sheet)
        m_sheet->reject();
}

// TransferSheet

TransferSheet::TransferSheet(AppModel &model, TransferButton &owner, QWidget *parent)
    : QDialog(parent), m_model(model), m_owner(owner)
{
    // Has to come before the children are made: they inherit this palette, and the helpers above
    // copy a child's palette at creation to derive their colours.
    setPalette(callWindowPalette());
    setAutoFillBackground(true);
    setWindowTitle(localized(QStringLiteral("call.transferTitle")));
    // 460 wide, but never wider than the call window it covers (420): it would stick out of it.
    const int sheetWidth =
        parent ? std::min(sheetPreferredWidth, parent->window()->width()) : sheetPreferredWidth;
    // Over a window 420 wide this is 420 - 40 = 380.
    const int contentWidth = sheetWidth - 2 * sheetPadding;
    setFixedWidth(sheetWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    column->setSpacing(16);
    // The sheet takes the size its layout asks for, so it grows and shrinks as the favourites and
    // the Complete button come and go. Its width then follows its widest row plus the paddings,
    // which is why the parts below are fixed to contentWidth.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(localized(QStringLiteral("call.transferTitle")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppFont::title3());
    column->addWidget(title);

    m_caption = secondaryLabel(localized(QStringLiteral("extensions.favorites")), this);
    column->addWidget(m_caption);
    m_area = new QScrollArea(this);
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_area->setFixedWidth(contentWidth);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    // The scroll area takes ownership of m_rows, which is why that was made without a parent. Its
    // layout has to be in place before this call.
    m_area->setWidget(m_rows);
    m_area->viewport()->setAutoFillBackground(false);
    // setWidget switches the fill on for its widget, so it is cleared after that call; set
    // earlier, it would be undone and cover the sheet's background.
    m_rows->setAutoFillBackground(false);
    column->addWidget(m_area);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(localized(QStringLiteral("call.transferTarget")));
    // Filled in before textChanged is connected. Otherwise refreshActions would run here, before
    // the action buttons it uses exist.
    m_field->setText(owner.target());
    m_field->setFixedWidth(contentWidth);
    column->addWidget(m_field);

    QLabel *hint = secondaryLabel(localized(QStringLiteral("call.transferHint")), this);
    hint->setWordWrap(true);
    hint->setFixedWidth(contentWidth);
    column->addWidget(hint);

    // The actions in their order; the consultation's own goes to a line of its own, as the three
    // do not fit side by side in the sheet.
    auto *actions = new QHBoxLayout;
    m_blind = plainButton(localized(QStringLiteral("call.transferBlind")), this);
    m_consult = plainButton(localized(QStringLiteral("call.consultFirst")), this);
    m_complete = plainButton(localized(QStringLiteral("call.completeTransfer")), this);
    actions->addWidget(m_blind);
    actions->addWidget(m_consult);
    actions->addStretch();
    column->addLayout(actions);
    auto *completeRow = new QHBoxLayout;
    completeRow->addWidget(m_complete);
    completeRow->addStretch();
    column->addLayout(completeRow);

    auto *cancelRow = new QHBoxLayout;
    m_cancel = plainButton(localized(QStringLiteral("common.cancel")), this);
    cancelRow->addWidget(m_cancel);
    cancelRow->addStretch();
    column->addLayout(cancelRow);

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_owner.setTarget(text);
        refreshActions();
    });
    // The target is read when the button is clicked, not when the connection is made.
    connect(m_blind, &QPushButton::clicked, this, [this] { blind(m_owner.target()); });
    connect(m_consult, &QPushButton::clicked, this, [this] { consult(m_owner.target()); });
    connect(m_complete, &QPushButton::clicked, this, [this] {
        m_model.callController().completeConsult();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_model.directory(), &DirectoryState::extensionsChanged, this,
            &TransferSheet::refreshFavorites);
    connect(&m_model.directory(), &DirectoryState::favoritesChanged, this,
            &TransferSheet::refreshFavorites);
    connect(&m_model.call(), &CallState::consultIDChanged, this, &TransferSheet::refreshActions);
    // Only another number rebuilds the rows. Other changes to the calls leave them and their
    // scroll position alone.
    connect(&m_model.call(), &CallState::callsChanged, this, [this] {
        if (transferredNumber() != m_transferred)
            refreshFavorites();
    });

    // The signals report later changes only, so both parts are filled once by hand.
    refreshFavorites();
    refreshActions();
}

QList<QWidget *> TransferSheet::favoriteRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (QWidget *row = m_rowsLayout->itemAt(i)->widget())
            rows << row;
    }
    return rows;
}

void TransferSheet::refreshFavorites()
{
    // takeAt only detaches an item from the layout; the widget and the item are both left for the
    // caller to delete.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The party of the call being handed on is no target for its own call.
    m_transferred = transferredNumber();
    QList<ExtensionRow> favorites;
    for (const ExtensionRow &row : CallRules::favoriteExtensions(m_model.directory().extensions(),
                                                                 m_model.directory().favorites())) {
        if (!sameParty(row.number, m_transferred))
            favorites << row;
    }
    // Both go when nothing is left, for example when the only favourite is the party of the call
    // itself.
    m_caption->setVisible(!favorites.isEmpty());
    m_area->setVisible(!favorites.isEmpty());
    int content = 0;
    // The rows leave room for the scroll bar, should they need one.
    const int rowWidth = m_area->width() - m_area->verticalScrollBar()->sizeHint().width() - 4;
    // One look for every row: when one has its buttons under its name, all have.
    bool stackAll = false;
    for (const ExtensionRow &row : favorites) {
        // A throwaway row without a parent, never shown, built only to learn whether this
        // favourite fits. All of them must be measured before the first real row is made, since
        // one that does not fit changes the rest.
        const FavoriteRow probe(row, rowWidth, false, nullptr);
        stackAll = stackAll || probe.stacked;
    }
    for (const ExtensionRow &row : favorites) {
        auto *widget = new FavoriteRow(row, rowWidth, stackAll, m_rows);
        // Added up from size hints, as the layout has not run yet. Three rows of 50 with gaps of 8
        // give 166 and fit; a fourth makes 224, above the limit of 220, so the list scrolls.
        content += (content > 0 ? m_rowsLayout->spacing() : 0) + widget->sizeHint().height();
        // The click comes long after the local list is gone, so each handler keeps its own copy of
        // the number.
        const QString number = row.number;
        connect(widget->blind, &QPushButton::clicked, this, [this, number] { blind(number); });
        connect(widget->consult, &QPushButton::clicked, this, [this, number] { consult(number); });
        m_rowsLayout->addWidget(widget);
        widget->show();
    }
    m_area->setFixedHeight(std::min(content, favoritesMaxHeight));
    // Keep the rows clear of the scroll bar when there is one.
    const bool scrolls = content > favoritesMaxHeight;
    m_rowsLayout->setContentsMargins(
        0, 0, scrolls ? m_area->verticalScrollBar()->sizeHint().width() + 4 : 0, 0);
}

QString TransferSheet::transferredNumber() const
{
    // The call a transfer hands on.
    const std::optional<LiveCall> call = m_model.call().primaryCall();
    return call ? call->number : QString();
}

void TransferSheet::refreshActions()
{
    // A target of blanks alone dials nothing: neither transfer is offered for it.
    const bool hasTarget = !UnicodeText::trimmed(m_owner.target()).isEmpty();
    m_blind->setEnabled(hasTarget);
    m_consult->setEnabled(hasTarget);
    // Depends on the consultation alone: completing needs no typed target, so the button may be
    // offered while the other two are disabled.
    m_complete->setVisible(m_model.call().consultID().has_value());
}

void TransferSheet::blind(const QString &number)
{
    m_model.callController().directTransfer(number);
    accept();
}

void TransferSheet::consult(const QString &number)
{
    // The task holds a guarded model and a copy of the number, and nothing of the sheet, so it
    // does not matter to it that accept() closes and deletes the sheet.
    runOnMainThread([model = QPointer<AppModel>(&m_model), number] {
        if (model)
            model->callController().consult(number);
    });
    accept();
}
