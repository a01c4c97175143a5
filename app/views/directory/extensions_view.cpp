/*
 * Shows the searchable extensions list and places calls from it. The list model flattens the
 * controller's filtered sections into label and row entries, and the delegate paints them and
 * offers the star as a click zone. Typing only writes the query to the directory state; the
 * state's signals then lead back to refresh(), which rebuilds the rows first and picks the visible
 * page after that. Row clicks, Return on a row and Return in the search field all end in dial(),
 * which queues the call as a task instead of placing it inside the handler.
 */
#include "directory/extensions_view.h"

#include "kit/components.h"
#include "kit/reload_button.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "rules/phone_rules.h"
#include "state/app_model.h"

#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int extensionRowHeight = 52; // padding 4 above and below a 40 high icon, and list spacing
constexpr int headerTop = 10;

// For a parking slot both values mean occupied; any other presence, an empty one included, counts
// as free.
bool parkBusy(const ExtensionEntry &entry)
{
    return entry.presence == QLatin1String("busy") || entry.presence == QLatin1String("ringing");
}

// The parts of a row, computed in one place for both painting and hit testing.
struct RowGeometry {
    QRect icon, text, star;
};

// The + 1 terms make up for QRect, whose right() is the last pixel inside and whose center()
// rounds down. For a row of 300 by 52 at 0,0 the icon is at 16,6 (40 by 40), the star at 244,4 (44
// by 44), and the text starts at 68 with a width of 164, leaving 12 pixels free on both sides of
// it.
RowGeometry geometry(const QRect &rect)
{
    RowGeometry g;
    const int left = rect.left() + RowPaint::sideInset + 4;
    g.icon = QRect(left, rect.center().y() - 20 + 1, 40, 40);
    g.star = QRect(rect.right() - RowPaint::sideInset - 44 + 1, rect.center().y() - 22 + 1, 44, 44);
    const int textLeft = g.icon.right() + 1 + 12;
    g.text = QRect(textLeft, rect.top(), g.star.left() - 12 - textLeft, rect.height());
    return g;
}

} // namespace

ExtensionListModel::ExtensionListModel(AppModel &model, QObject *parent)
    : RowListModel<ExtensionEntry>(parent), m_model(model)
{
    refresh();
}

// Builds the complete list anew from the controller's filtered sections and hands it to setRows().
void ExtensionListModel::refresh()
{
    QList<ExtensionEntry> fresh;
    const QSet<QString> &favorites = m_model.directory().favorites();
    for (const ExtensionSection &section : m_model.directoryController().filteredExtensions()) {
        // A section without a title gets no label; its rows are still listed.
        if (!section.title.isEmpty())
            fresh.append({true, section.title, {}, {}, false});
        // Presence and favourite are stored in the entry, so they take part in its comparison and
        // a change in either makes the entry differ.
        for (const ExtensionRow &row : section.rows)
            fresh.append({false, section.title, row, m_model.directoryController().presence(row),
                          favorites.contains(row.number)});
    }
    setRows(fresh);
}

// Serves only the display and accessibility texts; the delegate reads the entries directly through
// at().
QVariant ExtensionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ExtensionEntry &entry = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.header ? entry.section : ExtensionDelegate::title(entry);
    case Qt::AccessibleTextRole:
        if (entry.header)
            return entry.section;
        return ExtensionDelegate::title(entry) + QStringLiteral(", ") +
               ExtensionDelegate::subtitle(m_model, entry);
    default:
        return {};
    }
}

ExtensionDelegate::ExtensionDelegate(AppModel &model, ExtensionListModel *rows, QObject *parent)
    : ZoneDelegate(parent), m_model(model), m_rows(rows)
{}

// The one rule for usable rows, shared by painting, clicks, keys and Return in the search. Labels
// are ruled out first, as their `row` is only a default value whose type means nothing.
bool ExtensionDelegate::enabled(const ExtensionEntry &entry)
{
    return !entry.header && (entry.row.type != ExtensionType::Park || parkBusy(entry));
}

QString ExtensionDelegate::title(const ExtensionEntry &entry)
{
    return entry.row.name.isEmpty() ? entry.row.number : entry.row.name;
}

QString ExtensionDelegate::subtitle(AppModel &model, const ExtensionEntry &entry)
{
    const Localizer &texts = model.localizer();
    const ExtensionRow &row = entry.row;
    if (row.type == ExtensionType::Park)
        return texts.text(parkBusy(entry) ? QStringLiteral("extensions.parkOccupied")
                                          : QStringLiteral("extensions.parkFree"));
    const QString number = PhoneFormat::display(row.number);
    // Forwarding rows and rows without `blf` show the number alone, with no line state.
    if (row.type == ExtensionType::Forwarding || !row.blf)
        return number;
    // The presence becomes part of the text key, so "busy" looks up "extensions.states.busy". A
    // new presence value needs a text under its own key.
    return number + QStringLiteral(" \u00B7 ") +
           texts.text(QStringLiteral("extensions.states.") + entry.presence);
}

QSize ExtensionDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const ExtensionEntry &entry = m_rows->at(index.row());
    // The label's height plus 10 above and 2 below; paint() places the label with the same
    // headerTop.
    if (entry.header)
        return {option.rect.width(), SectionLabel::height() + headerTop + 2};
    return {option.rect.width(), extensionRowHeight};
}

// Labels have no zones. The star is offered on a free parking slot too, although the row itself is
// disabled.
QList<ZoneDelegate::Zone> ExtensionDelegate::zones(const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    const ExtensionEntry &entry = m_rows->at(index.row());
    if (entry.header)
        return {};
    const QString key = entry.favorite ? QStringLiteral("extensions.removeFavorite")
                                       : QStringLiteral("extensions.addFavorite");
    const QString help = m_model.localizer().text(key, {{QStringLiteral("name"), entry.row.name}});
    // Uses the geometry that paint() uses, which keeps the clickable area on the drawn star.
    return {{Star, geometry(option.rect).star, help, true}};
}

void ExtensionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const ExtensionEntry &entry = m_rows->at(index.row());
    const QPalette &palette = option.palette;
    if (entry.header) {
        const QRect label(option.rect.left() + RowPaint::sideInset, option.rect.top() + headerTop,
                          option.rect.width() - 2 * RowPaint::sideInset, SectionLabel::height());
        SectionLabel::paint(painter, label, palette, entry.section);
        return;
    }
    // The qualified name is needed because the local variable hides the method; the same goes for
    // title and subtitle below.
    const bool enabled = ExtensionDelegate::enabled(entry);
    const int pressed = pressedZone(index);
    // The row's own press is not painted, just hover and the keyboard outline.
    RowPaint::rowBackground(painter, option, false, enabled);
    const RowGeometry g = geometry(option.rect);

    painter->save();
    // The dimming lasts until restore(). The star is painted after that, at full strength, since
    // it still works on a disabled row.
    if (!enabled)
        painter->setOpacity(0.45);
    switch (entry.row.type) {
    case ExtensionType::Forwarding:
        // An inset of 9 on each side leaves a symbol of 22 in the 40 pixel icon area.
        Symbols::paint(painter, QRectF(g.icon).adjusted(9, 9, -9, -9),
                       QStringLiteral("arrowshape.turn.up.right.fill"), Theme::brand(palette));
        break;
    case ExtensionType::Park:
        Symbols::paint(painter, QRectF(g.icon).adjusted(9, 9, -9, -9),
                       QStringLiteral("parkingsign"),
                       parkBusy(entry) ? Theme::ringingOrange() : Theme::systemGray());
        break;
    case ExtensionType::Station:
        PersonAvatar::paint(painter, g.icon.topLeft(), palette, entry.row.name, entry.presence);
        break;
    }
    const QString title = ExtensionDelegate::title(entry);
    const QString subtitle = ExtensionDelegate::subtitle(m_model, entry);
    const QFontMetrics titleMetrics(AppFont::body());
    const QFontMetrics subMetrics(AppFont::subheadline());
    // Title and subtitle are centred as one block with 2 pixels between them. With heights of 20
    // and 16 the block is 38, so in a row 52 high from 0 the title starts at 7 and the subtitle at
    // 29, leaving 7 above and below.
    const int block = titleMetrics.height() + 2 + subMetrics.height();
    const int top = g.text.center().y() - block / 2 + 1;
    painter->setPen(Theme::label(palette));
    painter->setFont(AppFont::body());
    painter->drawText(QRect(g.text.left(), top, g.text.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      TextLayout::elided(title, AppFont::body(), g.text.width()));
    painter->setPen(Theme::secondaryLabel(palette));
    painter->setFont(AppFont::subheadline());
    painter->drawText(
        QRect(g.text.left(), top + titleMetrics.height() + 2, g.text.width(), subMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        TextLayout::elided(subtitle, AppFont::subheadline(), g.text.width()));
    painter->restore();

    RowPaint::symbolButton(painter, g.star,
                           entry.favorite ? QStringLiteral("star.fill") : QStringLiteral("star"),
                           entry.favorite ? Theme::brand(palette) : Theme::secondaryLabel(palette),
                           20, pressed == Star);
}

ExtensionsView::ExtensionsView(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("extensionsView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = headerRow();
    m_search = searchField(QString(), this);
    // Takes over the query already held by the state object. This comes before textChanged is
    // connected, so it does not write the query back.
    m_search->setText(model.directory().extensionQuery());
    header->addWidget(m_search, 1);
    m_reload = new ReloadButton(
        &model, {&model.directory().extensionsStatus()},
        [&model] {
            // Captures the model and not the screen, so the reload does not depend on this widget
            // still existing.
            startTask(&model,
                      [&model] { return model.directoryController().reloadExtensions(true); });
        },
        this);
    header->addWidget(m_reload);
    layout->addLayout(header);

    m_banner = listBanner(model, {&model.directory().extensionsStatus()}, this);
    layout->addWidget(m_banner);

    // Created without a parent; ListPages adopts it below.
    m_list = rowList();
    m_rows = new ExtensionListModel(model, this);
    m_delegate = new ExtensionDelegate(model, m_rows, this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_pages = new ListPages(m_list, this);
    layout->addWidget(m_pages, 1);

    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_model.directory().setExtensionQuery(text); });
    // Follows changes of the query made elsewhere. The comparison ends the round trip of typing,
    // where text and query already agree, and spares the field a setText() that would move the
    // cursor to the end.
    connect(&model.directory(), &DirectoryState::extensionQueryChanged, this, [this] {
        if (m_search->text() != m_model.directory().extensionQuery())
            m_search->setText(m_model.directory().extensionQuery());
    });
    connect(m_delegate, &ZoneDelegate::zoneClicked, this, [this](const QModelIndex &index, int) {
        // A copy, because toggling a favourite can lead to refresh() and replace the rows while
        // the entry is still in use.
        const ExtensionEntry entry = m_rows->at(index.row());
        if (!entry.header)
            m_model.directoryController().toggleFavorite(entry.row.number);
    });
    connect(m_delegate, &ZoneDelegate::rowClicked, this, [this](const QModelIndex &index) {
        const ExtensionEntry entry = m_rows->at(index.row());
        if (ExtensionDelegate::enabled(entry))
            dial(m_model, entry);
    });
    keyboardRows(
        m_list, [this](int row) { return ExtensionDelegate::enabled(m_rows->at(row)); },
        [this](const QModelIndex &index) { dial(m_model, m_rows->at(index.row())); });
    // Return in the search calls the only row that matches (a favourite is listed twice).
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // Rows are compared by id, not by entry, so a favourite and its twin in another section
        // count as one match. A second id ends the search without a call. Disabled rows are
        // skipped, so a free parking slot does not stand in the way of a single usable match.
        std::optional<ExtensionEntry> only;
        for (const ExtensionEntry &entry : m_rows->rows()) {
            if (!ExtensionDelegate::enabled(entry))
                continue;
            if (only && only->row.id() != entry.row.id())
                return;
            only = entry;
        }
        if (only)
            dial(m_model, *only);
    });
    // These signals have the same signature, which lets one loop connect them all; each may change
    // which rows are listed or how they look.
    for (auto signal : {&DirectoryState::extensionsChanged, &DirectoryState::extensionQueryChanged,
                        &DirectoryState::favoritesChanged, &DirectoryState::sipStatesChanged,
                        &DirectoryState::polledStatesChanged})
        connect(&model.directory(), signal, this, &ExtensionsView::refresh);
    // Loading decides between the progress page and the empty state, so its start and end need a
    // refresh even if the rows stay the same.
    connect(&model.directory().extensionsStatus(), &ListStatus::loadingChanged, this,
            &ExtensionsView::refresh);
    connect(&model, &AppModel::textsChanged, this, &ExtensionsView::retext);
    // Has to come last: it uses the search field, the pages and the list, and its call of
    // refresh() picks the first page.
    retext();
}

void ExtensionsView::retext()
{
    const Localizer &texts = m_model.localizer();
    setWindowTitle(texts.text(QStringLiteral("extensions.title")));
    m_search->setPlaceholderText(texts.text(QStringLiteral("extensions.searchPlaceholder")));
    m_pages->setEmpty(QStringLiteral("person.3"), texts.text(QStringLiteral("extensions.empty")));
    m_pages->setNoResults(QStringLiteral("magnifyingglass"),
                          texts.text(QStringLiteral("extensions.noResults")));
    refresh();
    // Row subtitles are looked up while painting and are not part of the entries, so a change of
    // language can leave an entry equal. The repaint brings in the new text.
    m_list->viewport()->update();
}

void ExtensionsView::refresh()
{
    // Section titles and subtitles are localized texts: a change of language is a change of rows.
    m_rows->refresh();
    // Progress and Empty depend on the unfiltered directory, NoResults on the rows left by the
    // query. A reload while extensions are already present therefore keeps the list in view
    // instead of going back to the progress page.
    if (m_model.directory().extensionsStatus().loading() &&
        m_model.directory().extensions().isEmpty())
        m_pages->showPage(ListPages::Progress);
    else if (m_model.directory().extensions().isEmpty())
        m_pages->showPage(ListPages::Empty);
    else if (m_rows->rowCount() == 0)
        m_pages->showPage(ListPages::NoResults);
    else
        m_pages->showPage(ListPages::List);
}

// Works out the number from the row's type and its presence as stored in the entry.
void ExtensionsView::dial(AppModel &model, const ExtensionEntry &entry)
{
    const ExtensionRow &row = entry.row;
    QString number;
    switch (row.type) {
    case ExtensionType::Station:
        // A ringing station is called with the prefix *8, so 101 becomes *8101; in any other state
        // the plain number is used.
        number = entry.presence == QLatin1String("ringing") ? QStringLiteral("*8") + row.number
                                                            : row.number;
        break;
    case ExtensionType::Park:
        // Checked here as well, because dial() is public and can be called without the test for
        // usable rows.
        if (!parkBusy(entry))
            return;
        number = row.number;
        break;
    case ExtensionType::Forwarding:
        number = row.number;
        break;
    }
    // The number is captured by value since the task starts later from the event loop, when the
    // entry may be gone.
    startTask(&model, [&model, number] { return model.callController().placeCall(number); });
}

// Calls the controller each time the screen is shown, not only the first time.
void ExtensionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model.directoryController().updateBLF();
}
