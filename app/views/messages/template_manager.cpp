/*
 * Shows the stored SMS templates as a list of cards and runs a form that writes one. The list
 * draws what SmsState holds: a move, deletion or save goes to the SMS controller, and the rows
 * change when templatesChanged leads to refresh(), not in the action itself. Row buttons are zones
 * that the delegate both lays out and paints, and their clicks reach the dialog as row numbers.
 * Deleting and saving are coroutines, so after the wait they check that their window still exists
 * before touching it. The form keeps the last accepted body to measure the next edit against the
 * limit.
 */
#include "template_manager.h"

#include "config.h"
#include "kit/column_list.h"
#include "kit/confirm_dialog.h"
#include "kit/grapheme.h"
#include "kit/row_list_model.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/tone_label.h"
#include "kit/unsent_list.h"
#include "kit/zone_delegate.h"
#include "state/app_model.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Rows are matched by SMSTemplate::id. The delegate reads whole records through item(), because it
// draws label and body apart, while data() joins the two into one text for accessibility and other
// generic readers.
class TemplateListModel : public RowListModel<SMSTemplate, &SMSTemplate::id>
{
public:
    using RowListModel::RowListModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // An index kept from a longer list can point past the end, so it gets an empty value
        // instead of a read outside the rows.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const SMSTemplate &t = at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return t.label + QStringLiteral("\n") + t.body;
        return {};
    }
    // Does no range check of its own; the dialog's row methods test the row against rowCount()
    // before they call it.
    const SMSTemplate &item(int row) const { return at(row); }
    // Rows keep their place by id; rows that came, went or moved are put in or taken out.
    void setItems(const QList<SMSTemplate> &items) { setRows(items); }
};

namespace {

// Padding inside a card. The text width, the row height, the button positions and the painting all
// build on it, so they stay in step when it changes.
constexpr int pad = 12;
constexpr int buttonSide = 28;

// Draws one template per card with its Up, Down and Edit buttons. sizeHint(), zones() and paint()
// must agree on the geometry: a different width or gap in one of them cuts text off or moves an
// icon away from the area that reacts to the click. The list, model and app model are borrowed and
// must outlive the delegate.
class TemplateRowDelegate : public ZoneDelegate
{
public:
    enum { Up = 1, Down = 2, Edit = 3 };
    TemplateRowDelegate(ColumnList *list, TemplateListModel *model, const AppModel &app)
        : ZoneDelegate(list), m_list(list), m_model(model), m_app(app)
    {}
    // Leaves room for the padding on both sides, a gap of 8 before the buttons, three buttons and
    // the gap of 12 after two of them: 24 + 8 + 84 + 24 = 140, so a row 488 wide gives 348 to the
    // text.
    int textWidth(int width) const { return width - 2 * pad - 8 - 3 * buttonSide - 2 * 12; }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = m_list->rowWidth();
        const SMSTemplate &t = m_model->item(index.row());
        // The floor of 40 keeps the wrapping width positive in a very narrow list: a row 150 wide
        // would leave only 10. paint() applies the same floor, or its lines would break elsewhere
        // than measured here.
        const int w = std::max(40, textWidth(width));
        const qreal h = TextLayout::size(t.label, AppFont::headline(), w).height() + 4 +
                        TextLayout::size(t.body, AppFont::subheadline(), w, 3).height();
        // The fraction is rounded up so the last line is not clipped. The extra 8 is the 4 above
        // and 4 below that separate cards: a text height of 60.2 gives 61 + 24 + 8 = 93, of which
        // the card takes 85.
        return {width, int(std::ceil(h)) + 2 * pad + 8};
    }
    // Places the buttons from the right edge leftwards, so they read Up, Down, Edit on screen. For
    // a row at 0,0 of 488 by 93, Edit starts at x 448, Down at 408 and Up at 368, all at y 32; the
    // text ends at 360, 8 before Up.
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const QRect card = option.rect.adjusted(0, 4, 0, -4);
        const int y = card.center().y() - buttonSide / 2;
        // QRect::right() is the last pixel inside the rectangle, hence the 1 added back.
        int x = card.right() - pad - buttonSide + 1;
        const QString edit = m_app.localizer().text(QStringLiteral("common.edit"));
        QList<Zone> result;
        result << Zone{Edit, QRect(x, y, buttonSide, buttonSide), edit};
        x -= buttonSide + 12;
        result << Zone{Down, QRect(x, y, buttonSide, buttonSide), {}};
        x -= buttonSide + 12;
        result << Zone{Up, QRect(x, y, buttonSide, buttonSide), {}};
        return result;
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const SMSTemplate &t = m_model->item(index.row());
        const QPalette &palette = option.palette;
        const QRect card = option.rect.adjusted(0, 4, 0, -4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the one-pixel outline on whole pixels; on the integer edge
        // it would straddle two and look blurred.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter->fillPath(path, Theme::textBackground(palette));
        painter->setPen(QPen(Theme::separator(palette), 1));
        painter->drawPath(path);
        const int w = std::max(40, textWidth(option.rect.width()));
        painter->setPen(Theme::label(palette));
        TextLayout::Block label(t.label, AppFont::headline(), w);
        label.draw(painter, QPointF(card.left() + pad, card.top() + pad), w);
        painter->setPen(Theme::secondaryLabel(palette));
        // Both the limit of three lines and the gap of 4 under the label repeat sizeHint(), which
        // reserved exactly that height.
        TextLayout::Block body(t.body, AppFont::subheadline(), w, 3);
        body.draw(painter, QPointF(card.left() + pad, card.top() + pad + label.size().height() + 4),
                  w);
        const int pressed = pressedZone(index);
        // Painting walks the same zones that are used for clicks, so an icon cannot drift from its
        // button.
        for (const Zone &zone : zones(option, index)) {
            const QString symbol = zone.id == Up     ? QStringLiteral("chevron.up")
                                   : zone.id == Down ? QStringLiteral("chevron.down")
                                                     : QStringLiteral("pencil");
            QColor color = zone.id == Edit ? Theme::accent(palette) : Theme::tertiaryLabel(palette);
            // Halving the alpha, rather than setting a fixed one, keeps a colour that is already
            // translucent fainter than it was.
            if (pressed == zone.id)
                color.setAlphaF(color.alphaF() * 0.5);
            // Six off each side of the 28 square leaves an icon of 16.
            Symbols::paint(painter, QRectF(zone.rect).adjusted(6, 6, -6, -6), symbol, color);
        }
        painter->restore();
    }

private:
    ColumnList *m_list;
    TemplateListModel *m_model;
    const AppModel &m_app;
};

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent, bool secondary)
{
    // A secondary tone follows the palette, so a switch between light and dark recolours it.
    QLabel *label =
        secondary ? new ToneLabel(ToneLabel::Secondary, text, parent) : new QLabel(text, parent);
    // QLabel guesses the format by default, so a server error or a translation holding something
    // like <b> would be rendered as markup; here it shows as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

} // namespace

// Builds the sheet from top to bottom and fills it last, since refresh() and refreshUnsent() use
// the labels, the model and the unsent list created before them.
TemplateManager::TemplateManager(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setWindowTitle(text("templates.title"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(plainLabel(text("templates.title"), AppFont::title3(), this, false), 1);
    m_newButton = new QToolButton(this);
    m_newButton->setAutoRaise(true);
    m_newButton->setFixedSize(32, 32);
    m_newButton->setIcon(Symbols::icon(QStringLiteral("plus"), Theme::label(palette()), 16));
    m_newButton->setToolTip(TextLayout::toolTip(text("templates.newTitle")));
    m_newButton->setAccessibleName(text("templates.newTitle"));
    connect(m_newButton, &QToolButton::clicked, this, &TemplateManager::create);
    header->addWidget(m_newButton);
    layout->addLayout(header);
    layout->addWidget(plainLabel(text("templates.sharedHint"), AppFont::footnote(), this, true));
    m_emptyTitle = plainLabel(text("templates.empty"), AppFont::headline(), this, false);
    m_emptyHint = plainLabel(text("templates.emptyHint"), AppFont::subheadline(), this, true);
    layout->addWidget(m_emptyTitle);
    layout->addWidget(m_emptyHint);
    m_error = plainLabel(QString(), AppFont::footnote(), this, false);
    m_error->setObjectName(QStringLiteral("errorLine"));
    {
        QPalette red = m_error->palette();
        red.setColor(QPalette::WindowText, CallSurface::hangup());
        m_error->setPalette(red);
    }
    m_error->hide();
    layout->addWidget(m_error);
    m_unsent = new UnsentList(m_model, this);
    layout->addWidget(m_unsent);
    m_unsent->actOn(m_model.smsController());

    m_listModel = new TemplateListModel(this);
    auto *list = new ColumnList(this);
    m_list = list;
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Without its own background the viewport lets the dialog show between the cards.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *delegate = new TemplateRowDelegate(list, m_listModel, m_model);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_listModel);
    layout->addWidget(m_list, 1);
    // The row is taken from the index at the moment of the click, so it matches the list as it
    // stands then.
    connect(delegate, &ZoneDelegate::zoneClicked, this, [this](const QModelIndex &index, int zone) {
        if (zone == TemplateRowDelegate::Up)
            moveUp(index.row());
        else if (zone == TemplateRowDelegate::Down)
            moveDown(index.row());
        else if (zone == TemplateRowDelegate::Edit)
            edit(index.row());
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        // For a scroll area this point is in viewport coordinates, which is what indexAt() expects
        // and why the viewport maps it to the screen below. A click under the last row gives an
        // invalid index and opens nothing.
        const QModelIndex index = m_list->indexAt(point);
        if (!index.isValid())
            return;
        QMenu *menu = contextMenu(index.row());
        // popup() returns at once, so the menu has to live on and delete itself when closed. The
        // flag is set here and not in contextMenu(), whose caller may use the menu without showing
        // it.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(point));
    });

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_closeButton = new QPushButton(text("common.close"), this);
    // Buttons in a QDialog are auto-default, which would let Return press this one and close the
    // sheet.
    m_closeButton->setAutoDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_closeButton);
    layout->addLayout(footer);

    // Connected before the first fill below, which shows what the state already holds; later
    // changes arrive through these two signals.
    connect(&m_model.sms(), &SmsState::templatesChanged, this, &TemplateManager::refresh);
    connect(&m_model.sms(), &SmsState::unsentSavesChanged, this, &TemplateManager::refreshUnsent);
    refresh();
    refreshUnsent();
}

TemplateManager::~TemplateManager() = default;

// Serves texts without placeholders; those that take a value, such as a label or a count, call the
// localizer directly.
QString TemplateManager::text(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

void TemplateManager::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The constructor has already put the templates held in the state on screen, so they can be
    // seen while the reload runs.
    m_model.smsController().reloadTemplates();
}

// Copies the state's templates into the rows and swaps the empty texts in or out. The list itself
// stays visible in both cases, keeping the footer at the bottom.
void TemplateManager::refresh()
{
    m_listModel->setItems(m_model.sms().templates());
    const bool empty = m_model.sms().templates().isEmpty();
    m_emptyTitle->setVisible(empty);
    m_emptyHint->setVisible(empty);
}

void TemplateManager::refreshUnsent()
{
    m_unsent->setItemsOf(m_model.sms().unsentSaves(), OutboxKinds::smsTemplate);
}

void TemplateManager::moveUp(int row)
{
    // Rows outside the list are ignored: with three rows, 0 to 2 pass, while 3 and the -1 of an
    // invalid index do nothing. The first row is still handed on, so what a move up means there is
    // up to the controller. The flag is true for up and false for down.
    if (row >= 0 && row < m_listModel->rowCount())
        m_model.smsController().moveTemplate(m_listModel->item(row), true);
}

void TemplateManager::moveDown(int row)
{
    if (row >= 0 && row < m_listModel->rowCount())
        m_model.smsController().moveTemplate(m_listModel->item(row), false);
}

void TemplateManager::edit(int row)
{
    if (row >= 0 && row < m_listModel->rowCount())
        openForm(m_listModel->item(row));
}

void TemplateManager::create()
{
    openForm(std::nullopt);
}

// Asks first and deletes only from the dialog's Delete button. While a confirmation exists, a
// further call is dropped, so two dialogs cannot be open for the same sheet.
void TemplateManager::remove(int row)
{
    if (row < 0 || row >= m_listModel->rowCount() || m_confirm)
        return;
    // A copy, not a reference: the list may be refreshed while the question is open, and the
    // answer must still concern the template named in it.
    const SMSTemplate item = m_listModel->item(row);
    QPointer<TemplateManager> self(this);
    m_confirm =
        ConfirmDialog::open(this,
                            m_model.localizer().text(QStringLiteral("templates.deleteConfirm"),
                                                     {{QStringLiteral("label"), item.label}}),
                            QString(),
                            {{text("common.delete"), ConfirmDialog::Role::Destructive,
                              [self, item] {
                                  if (self)
                                      self->deleteTemplate(item);
                              }},
                             {text("common.cancel"), ConfirmDialog::Role::Cancel, [] {}}});
}

// Takes the template by value because the coroutine's frame must own it across the wait. No row is
// removed here; the list follows the state through refresh().
QCoro::Task<> TemplateManager::deleteTemplate(SMSTemplate item)
{
    QPointer<TemplateManager> self(this);
    const std::optional<QString> error =
        co_await m_model.smsController().deleteTemplate(std::move(item));
    // The sheet can be closed and destroyed during the wait, and then no member may be touched.
    if (!self)
        co_return;
    // No error means success, which also clears and hides the message of an earlier failed
    // attempt.
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

// The sheet is the menu's parent, so a menu that is never shown goes away with it. The local
// action named remove hides the method of that name, which is why the lambda spells out
// this->remove.
QMenu *TemplateManager::contextMenu(int row)
{
    auto *menu = new QMenu(this);
    menu->addAction(text("common.edit"), this, [this, row] { edit(row); });
    QAction *remove =
        menu->addAction(text("templates.deleteAction"), this, [this, row] { this->remove(row); });
    remove->setIcon(Symbols::icon(QStringLiteral("trash"), CallSurface::hangup(), 16));
    return menu;
}

// Without an item the form writes a new template. One form at a time: m_form is a QPointer that
// turns null once the closed form has deleted itself, and only then can another be opened.
void TemplateManager::openForm(std::optional<SMSTemplate> item)
{
    if (m_form)
        return;
    auto *form = new TemplateForm(m_model, std::move(item), this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    m_form = form;
    form->open();
}

// The form.

TemplateForm::TemplateForm(AppModel &model, std::optional<SMSTemplate> item, QWidget *parent)
    : QDialog(parent), m_model(model), m_item(std::move(item))
{
    // Tests the member, since the parameter item has been moved from by now.
    setWindowTitle(text(m_item ? "templates.editTitle" : "templates.newTitle"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(windowTitle(), AppFont::title3(), this, false));

    auto *labelTitle = plainLabel(text("templates.label"), AppFont::subheadline(), this, false);
    layout->addWidget(labelTitle);
    m_label = new QLineEdit(this);
    labelTitle->setBuddy(m_label);
    m_label->setPlaceholderText(text("templates.label"));
    m_label->setAccessibleName(text("templates.label"));
    Grapheme::limitLineEdit(m_label, Config::cannedLabelMax);
    layout->addWidget(m_label);
    layout->addWidget(
        plainLabel(m_model.localizer().text(
                       QStringLiteral("templates.labelHint"),
                       {{QStringLiteral("max"), QString::number(Config::cannedLabelMax)}}),
                   AppFont::footnote(), this, true));

    auto *bodyTitle = plainLabel(text("templates.body"), AppFont::subheadline(), this, false);
    layout->addWidget(bodyTitle);
    m_body = new QPlainTextEdit(this);
    m_body->setPlaceholderText(text("templates.body"));
    m_body->setAccessibleName(text("templates.body"));
    // Tab leaves the body for the next control, so the keyboard can get out of the field.
    m_body->setTabChangesFocus(true);
    bodyTitle->setBuddy(m_body);
    // The height runs from four to eight text lines plus the frame and document margin on both
    // sides. With a line of 16, a frame of 1 and a margin of 4, that is 64 + 10 = 74 up to 128 +
    // 10 = 138.
    const int line = QFontMetrics(m_body->font()).lineSpacing();
    const int frame = 2 * m_body->frameWidth() + int(2 * m_body->document()->documentMargin());
    m_body->setMinimumHeight(4 * line + frame);
    m_body->setMaximumHeight(8 * line + frame);
    layout->addWidget(m_body);
    m_remaining = plainLabel(QString(), AppFont::footnote(), this, true);
    layout->addWidget(m_remaining);
    m_error = plainLabel(QString(), AppFont::footnote(), this, false);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, CallSurface::hangup());
    m_error->setPalette(red);
    m_error->hide();
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(text("common.cancel"), this);
    // As an auto-default button Cancel would be pressed by Return in the label field and throw the
    // input away. Save has it off too, because returnPressed below already covers that key.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(text("common.save"), this);
    m_save->setAutoDefault(false);
    // Prominent while it can be pressed; disabled (a save under way), a plain button with
    // faint text.
    QPalette prominent = m_save->palette();
    // Inactive is set along with Active so the button keeps its colour when the window loses
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        prominent.setColor(group, QPalette::Button, Theme::brandIncreased(palette()));
        prominent.setColor(group, QPalette::ButtonText, Qt::white);
    }
    prominent.setColor(QPalette::Disabled, QPalette::Button,
                       palette().color(QPalette::Active, QPalette::Button));
    prominent.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::tertiaryLabel(palette()));
    m_save->setPalette(prominent);
    connect(m_save, &QPushButton::clicked, this, &TemplateForm::save);
    // Return in the label submits the form while Save is enabled (in the body it breaks the line).
    connect(m_label, &QLineEdit::returnPressed, this, [this] {
        if (m_save->isEnabled())
            save();
    });
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // The stored values are shown whole; the limits apply to what the user types.
    if (m_item) {
        m_label->setText(m_item->label);
        m_body->setPlainText(m_item->body);
    }
    // Read back from the editor rather than from the item, because Qt normalises line breaks and
    // the next comparison needs the same form. It comes after the fill and before the connection,
    // so the stored text is the starting point and not an edit to be limited.
    m_lastBody = m_body->toPlainText();
    // Limits the body after the fact: the change is worked out against the last accepted text,
    // judged, and cut or undone if it goes too far. If 10 of 25 characters pasted at position 100
    // are kept, the text is rebuilt with those 10 and the cursor lands at 110; a refused edit
    // restores the old text with the cursor at 100.
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        const QString now = m_body->toPlainText();
        // textChanged can also fire when only formatting changed, which leaves nothing to measure.
        if (now == m_lastBody)
            return;
        const Grapheme::Edit edit = Grapheme::difference(m_lastBody, now);
        const Grapheme::Limited verdict = Grapheme::limit(m_lastBody, edit, Config::cannedBodyMax);
        if (verdict.verdict != Grapheme::Limited::Allowed) {
            Grapheme::Edit kept = edit;
            kept.inserted = verdict.inserted;
            const QString result = verdict.verdict == Grapheme::Limited::Refused
                                       ? m_lastBody
                                       : Grapheme::applied(m_lastBody, kept);
            const qsizetype cursor = verdict.verdict == Grapheme::Limited::Refused
                                         ? edit.start
                                         : edit.start + kept.inserted.size();
            m_lastBody = result;
            // setPlainText() would emit textChanged again and re-enter this handler in the middle
            // of the correction.
            const QSignalBlocker blocker(m_body);
            m_body->setPlainText(result);
            QTextCursor c = m_body->textCursor();
            // setPlainText() has sent the cursor to the start, so it is put back; the bound keeps
            // the position inside the new text.
            c.setPosition(int(std::min<qsizetype>(cursor, result.size())));
            m_body->setTextCursor(c);
        } else {
            m_lastBody = now;
        }
        refreshRemaining();
    });
    // Filling in the stored body ran no handler, so the counter needs this first update.
    refreshRemaining();
    adjustSize();
}

QString TemplateForm::text(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

// Counts what a reader sees as characters, not UTF-16 units. With a limit of 1000 and a countdown
// from 100, a body of 899 hides the line and one of 900 shows 100. A stored body over the limit
// gives a negative number, such as -20 for 1020.
void TemplateForm::refreshRemaining()
{
    const qsizetype left = Config::cannedBodyMax - Grapheme::count(m_body->toPlainText());
    m_remaining->setVisible(left <= Config::cannedCountdownAt);
    m_remaining->setText(m_model.localizer().text(
        QStringLiteral("templates.remaining"), {{QStringLiteral("count"), QString::number(left)}}));
}

void TemplateForm::save()
{
    // A second click (or Return) while a save runs would save the template twice.
    if (m_saving)
        return;
    // Stays empty for a new template; an edited one passes its id along.
    std::optional<QString> id;
    if (m_item)
        id = m_item->id.raw;
    // Set before runSave(), which starts at once and could finish before it returns; set
    // afterwards, the flag would then stay on and block further saves. The returned task can be
    // dropped, as the coroutine runs on without it.
    m_saving = true;
    m_save->setEnabled(false);
    runSave(id, m_label->text(), m_body->toPlainText());
}

// Owns copies of the input, so typing during the wait does not alter what is sent. Cancel stays
// enabled meanwhile: it closes the form, and the result is then dropped without stopping the save.
QCoro::Task<> TemplateForm::runSave(std::optional<QString> id, QString label, QString body)
{
    QPointer<TemplateForm> self(this);
    QPointer<AppModel> model(&m_model);
    const std::optional<QString> error = co_await model->smsController().saveTemplate(
        std::move(id), std::move(label), std::move(body));
    if (!self)
        co_return;
    // Released before the outcome is looked at, so that after an error the user can correct the
    // untouched fields and press Save again.
    m_saving = false;
    m_save->setEnabled(true);
    if (error) {
        m_error->setText(*error);
        m_error->show();
        co_return;
    }
    m_error->hide();
    accept();
}
