/*
 * Shows the list of sections and, below it, a one-line account status. SidebarModel takes its rows
 * from the app model and answers by role; SidebarDelegate paints from those roles alone, plus a
 * property on the list that marks keyboard focus. A click or an arrow key only sets the section in
 * the session state; its change signal then repaints the rows, so the view holds no selection of
 * its own. The footer is refilled when the registration, profile, texts or palette change.
 */
#include "sidebar.h"

#include "kit/column_list.h"
#include "kit/components.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "state/app_model.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int rowPaddingV = 6;
constexpr int rowPaddingH = 8;
constexpr int spacing = 8;
constexpr int cornerRadius = 8;
constexpr double selectionAlpha = 0.18;
// Set on the list while it has the focus from the keyboard (not from a click).
const char *const keyboardFocusProperty = "keyboardFocus";
// The label layout: the icon and the title, apart as the desktop's labels are.
constexpr int iconTitleGap = 8;

// The switch has no default, so a compiler's switch warning can point out a new section left out
// here. The empty key serves only values outside the enum.
const char *titleKey(SidebarItem section)
{
    switch (section) {
    case SidebarItem::Extensions:
        return "tabs.extensions";
    case SidebarItem::Recents:
        return "tabs.recents";
    case SidebarItem::Keypad:
        return "tabs.keypad";
    case SidebarItem::Messages:
        return "tabs.messages";
    case SidebarItem::Chat:
        return "tabs.chat";
    case SidebarItem::Contacts:
        return "tabs.contacts";
    case SidebarItem::Microphone:
        return "micTest.title";
    case SidebarItem::Settings:
        return "common.settings";
    }
    return "";
}

} // namespace

// ---- model

SidebarModel::SidebarModel(AppModel &model, QObject *parent)
    : RowListModel<SidebarItem>(parent), m_model(model)
{
    resetRows(model.sections());
    // These two signals may change which sections are listed, so the rows are read again. A new
    // section or language changes only how rows look, and a repaint is enough.
    connect(&m_model.session(), &SessionState::smsOnChanged, this, &SidebarModel::reload);
    connect(&m_model.session(), &SessionState::chatOnChanged, this, &SidebarModel::reload);
    connect(&m_model.session(), &SessionState::sectionChanged, this, &SidebarModel::repaintAll);
    connect(&m_model, &AppModel::textsChanged, this, &SidebarModel::repaintAll);
    connect(&m_model.sms(), &SmsState::unreadSMSChanged, this, [this] {
        const int row = rowOf(SidebarItem::Messages);
        // The row is negative while the section is not listed; there is nothing to repaint then.
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row));
    });
    connect(&m_model.chat(), &ChatState::unreadChatChanged, this, [this] {
        const int row = rowOf(SidebarItem::Chat);
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row));
    });
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SidebarItem section = at(index.row());
    // Read from the session on each call, so the model has no copy of the selection that could go
    // stale.
    const bool selected = section == m_model.session().section();
    switch (role) {
    case Qt::DisplayRole:
        return Sidebar::title(section);
    // The unread count is painted, not part of the title, so it is added for screen readers: the
    // title followed by " 3" for three unread, the title alone for none.
    case Qt::AccessibleTextRole: {
        const qint64 count = Sidebar::badge(m_model, section);
        return count > 0 ? Sidebar::title(section) + QLatin1Char(' ') + QString::number(count)
                         : Sidebar::title(section);
    }
    case Qt::AccessibleDescriptionRole:
        // The "selected" trait of the current section's row.
        return selected ? QStringLiteral("selected") : QString();
    case SectionRole:
        return int(section);
    case SymbolRole:
        return Sidebar::symbol(section);
    case BadgeRole:
        return Sidebar::badge(m_model, section);
    case SelectedRole:
        return selected;
    default:
        return {};
    }
}

void SidebarModel::reload()
{
    setRows(m_model.sections());
}

// One range covers the first to the last row. An empty list is left out, as it has no valid index
// to name.
void SidebarModel::repaintAll()
{
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// ---- delegate

QFont SidebarDelegate::titleFont()
{
    return AppFont::system(14);
}

QFont SidebarDelegate::badgeFont()
{
    QFont font = AppFont::caption();
    font.setWeight(QFont::DemiBold);
    return font;
}

// The coloured part of a row: a 200x30 row gives a 192x28 fill at (4, 1). The margin keeps the
// fills of neighbouring rows apart.
QRect SidebarDelegate::fillRect(const QRect &row)
{
    return row.adjusted(4, 1, -4, -1);
}

// The final 2 is the pixel that fillRect() takes off above and below. Example: content 20 high
// gives 20 + 12 + 2 = 34; painting takes off 2 and then 12 and is back at 20.
QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int content = std::max(iconSide, QFontMetrics(titleFont()).height());
    return {option.rect.width(), content + 2 * rowPaddingV + 2};
}

void SidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    const QRect fill = fillRect(option.rect);
    // The view uses the same painter for the other rows, so pen, font and hints must be put back
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The role decides, not option.state: the list runs without a selection, so the state would
    // not show the current section.
    if (index.data(SidebarModel::SelectedRole).toBool()) {
        QColor accent = Theme::accent(palette);
        accent.setAlphaF(selectionAlpha);
        QPainterPath path;
        path.addRoundedRect(QRectF(fill), cornerRadius, cornerRadius);
        painter->fillPath(path, accent);
        // With the keyboard on the sidebar, the current section is outlined.
        if (option.widget && option.widget->property(keyboardFocusProperty).toBool()) {
            painter->setPen(QPen(Theme::accent(palette), 2));
            painter->setBrush(Qt::NoBrush);
            // A pen 2 wide reaches 1 pixel to each side of its path. Drawing 1 pixel further in
            // keeps the outline inside the fill, and the smaller radius keeps the corners
            // parallel.
            painter->drawRoundedRect(QRectF(fill).adjusted(1, 1, -1, -1), cornerRadius - 1,
                                     cornerRadius - 1);
        }
    }
    const QRect content = fill.adjusted(rowPaddingH, rowPaddingV, -rowPaddingH, -rowPaddingV);
    // QRect::center() rounds down for even heights and the 1 makes up for it. Example: content of
    // 20 from y = 0 has its centre at 9, so an icon of 16 would start at 9 - 8 + 1 = 2, with 2
    // pixels free on both sides.
    const QRect icon(content.left(), content.center().y() - iconSide / 2 + 1, iconSide, iconSide);
    Symbols::paint(painter, QRectF(icon), index.data(SidebarModel::SymbolRole).toString(),
                   Theme::accent(palette));

    // The last pixel column the title may use; a badge moves it to the left.
    int right = content.right();
    const qint64 badge = index.data(SidebarModel::BadgeRole).toLongLong();
    if (badge > 0) {
        const QString text = QString::number(badge);
        painter->setFont(badgeFont());
        const int width = QFontMetrics(badgeFont()).horizontalAdvance(text);
        // QRect::right() is the last column inside, hence the 1. Example: right 99 and width 10
        // give columns 90 to 99, and the title must then end at 90 - 8 = 82.
        const QRect badgeRect(right - width + 1, content.top(), width, content.height());
        painter->setPen(Theme::secondaryLabel(palette));
        painter->drawText(badgeRect, Qt::AlignRight | Qt::AlignVCenter, text);
        right = badgeRect.left() - spacing;
    }
    painter->setFont(titleFont());
    painter->setPen(Theme::label(palette));
    // The width makes the title end exactly at `right`. Example: with the icon's last column at 23
    // and right at 82, it starts at 32 and is 82 - 23 - 8 = 51 wide, so its last column is 82.
    const QRect titleRect(icon.right() + 1 + iconTitleGap, content.top(),
                          right - icon.right() - iconTitleGap, content.height());
    const QString title =
        QFontMetrics(titleFont())
            .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->restore();
}

// ---- status line

StatusLineLabel::StatusLineLabel(QWidget *parent) : QLabel(parent)
{
    // The line contains an account name; as plain text, markup characters in it are shown as they
    // are.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets the layout alone decide the width, so a long line cannot widen the sidebar.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// `nameLength` counts characters from the start of the line. It is stored before the text, so that
// a relayout caused by setText() already sees the matching pair.
void StatusLineLabel::setLine(const QString &line, qsizetype nameLength)
{
    m_nameLength = nameLength;
    setText(line);
    refreshToolTip();
    // A new name length can change what is drawn while the text stays the same, so the repaint is
    // requested here.
    update();
}

// A line that fits is returned whole. Otherwise the part after the name is kept and the name gets
// the room left: at a width of 100 with a rest of 60, the name is cut to 40. If the rest alone
// needs 120, the room is -20 and the whole line is cut at its end, as it is when there is no name
// or nothing follows it.
QString StatusLineLabel::shown(const QString &line, qsizetype nameLength, const QFont &font,
                               int width)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    if (nameLength > 0 && nameLength < line.size()) {
        const QString rest = line.mid(nameLength);
        const qreal room = width - metrics.horizontalAdvance(rest);
        const QString name = metrics.elidedText(line.left(nameLength), Qt::ElideRight, room);
        if (!name.isEmpty() && room > 0)
            return name + rest;
    }
    return metrics.elidedText(line, Qt::ElideRight, width);
}

// Painting and the tooltip both ask here, so the tooltip appears exactly when the drawn text is
// shortened.
QString StatusLineLabel::shownText() const
{
    return shown(text(), m_nameLength, font(), contentsRect().width());
}

QSize StatusLineLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(text()) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

// A minimum width of 0 allows any narrowing, while the height always keeps room for one line.
QSize StatusLineLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {0, QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

// Replaces QLabel's own painting, so that text() can keep the full line while a shortened one is
// drawn.
void StatusLineLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

// The cut depends on the width, so the tooltip may be needed, or no longer needed, after a resize.
void StatusLineLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refreshToolTip();
}

void StatusLineLabel::refreshToolTip()
{
    setToolTip(shownText() == text() ? QString() : TextLayout::toolTip(text()));
}

// ---- sidebar

Sidebar::Sidebar(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_rows(new SidebarModel(model, this)),
      m_list(new ColumnList(this)), m_footer(new QWidget(this)),
      m_footerDot(new StatusDot(model.session().registration(), m_footer)),
      m_footerText(new StatusLineLabel(m_footer))
{
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);

    m_list->setModel(m_rows);
    m_list->setItemDelegate(new SidebarDelegate(m_list));
    // The row fill is the only selection look; the view's own selection is not used.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Up and Down move to the neighbouring section (see eventFilter).
    m_list->setFocusPolicy(Qt::StrongFocus);
    // The sidebar now sees the list's key and focus events before the list does.
    m_list->installEventFilter(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setSpacing(0);
    m_list->setContentsMargins(0, 6, 0, 0);
    // Only the session is changed here; the highlight follows through sectionChanged.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            m_model.session().setSection(m_rows->section(index.row()));
    });

    m_footerText->setFont(AppFont::footnote());
    auto *footerLayout = new QHBoxLayout(m_footer);
    footerLayout->setContentsMargins(12, 12, 12, 12);
    footerLayout->setSpacing(8);
    footerLayout->addWidget(m_footerDot, 0, Qt::AlignVCenter);
    footerLayout->addWidget(m_footerText, 1, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_footer);

    // Both signals need the same member pointer type to share this loop; one with other arguments
    // needs its own connect.
    for (auto changed : {&SessionState::registrationChanged, &SessionState::profileChanged})
        connect(&m_model.session(), changed, this, &Sidebar::refreshFooter);
    connect(&m_model, &AppModel::textsChanged, this, &Sidebar::refreshFooter);
    refreshFooter();
}

QString Sidebar::title(SidebarItem section)
{
    return localized(QString::fromLatin1(titleKey(section)));
}

QString Sidebar::symbol(SidebarItem section)
{
    switch (section) {
    case SidebarItem::Extensions:
        return QStringLiteral("person.3");
    case SidebarItem::Recents:
        return QStringLiteral("clock");
    case SidebarItem::Keypad:
        return QStringLiteral("circle.grid.3x3.fill");
    case SidebarItem::Messages:
        return QStringLiteral("message");
    case SidebarItem::Chat:
        return QStringLiteral("bubble.left.and.bubble.right");
    case SidebarItem::Contacts:
        return QStringLiteral("person.crop.circle");
    case SidebarItem::Microphone:
        return QStringLiteral("mic");
    case SidebarItem::Settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

// Only chat and messages have a count. Painting and the accessible text both treat 0 as no badge.
qint64 Sidebar::badge(const AppModel &model, SidebarItem section)
{
    switch (section) {
    case SidebarItem::Chat:
        return model.chat().unreadChat();
    case SidebarItem::Messages:
        return model.sms().unreadSMS();
    default:
        return 0;
    }
}

// visualRect() answers in viewport coordinates, so the corner is mapped to the sidebar. A section
// that is not listed gives an empty rectangle.
QRect Sidebar::rowRect(SidebarItem section) const
{
    const int row = m_rows->rowOf(section);
    if (row < 0)
        return {};
    const QRect inViewport = m_list->visualRect(m_rows->index(row));
    return QRect(m_list->viewport()->mapTo(this, inViewport.topLeft()), inViewport.size());
}

// Works in two steps: the first keeps the focus mark up to date and lets the event pass, the
// second handles Up and Down itself.
bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        const auto showFocus = [this](bool shown) {
            if (m_list->property(keyboardFocusProperty).toBool() == shown)
                return;
            // The delegate reads this property while painting, but setting it repaints nothing,
            // hence the explicit update.
            m_list->setProperty(keyboardFocusProperty, shown);
            m_list->viewport()->update();
        };
        switch (event->type()) {
        case QEvent::FocusIn:
            // Focus by Tab shows the outline and focus by a click does not; the first key pressed
            // after a click brings it up.
            showFocus(static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason);
            break;
        case QEvent::FocusOut:
            showFocus(false);
            break;
        case QEvent::KeyPress:
            showFocus(true);
            break;
        default:
            break;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // The move starts from the session's section, not from the list's current index. On
            // row 0, Up gives -1 and nothing changes; Down on the last row reaches rowCount() and
            // is refused too.
            const int row = m_rows->rowOf(m_model.session().section());
            const int next = row + (key == Qt::Key_Up ? -1 : 1);
            if (row >= 0 && next >= 0 && next < m_rows->rowCount())
                m_model.session().setSection(m_rows->section(next));
            // Taken even when there was no move, so the list never applies its own arrow key
            // handling.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The footer's text colour is derived from this widget's palette and stored in the label, so it
// must be worked out again. That sets only the label's palette and does not lead back here.
void Sidebar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshFooter();
}

void Sidebar::refreshFooter()
{
    m_footerDot->setState(m_model.session().registration());
    // One line: the name gives way first.
    const std::optional<AccountProfile> &profile = m_model.session().profile();
    // The length is applied from the start of the line, so statusLine() has to begin with the name
    // for the right part to give way. Without a profile it is 0 and the line is simply cut at its
    // end.
    m_footerText->setLine(m_model.statusLine(), profile ? profile->name.size() : 0);
    QPalette palette = m_footerText->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryLabel(this->palette()));
    m_footerText->setPalette(palette);
    // Screen readers get the full line even when the drawn one is shortened.
    m_footer->setAccessibleName(m_model.statusLine());
}
