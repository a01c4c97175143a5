#include "directory/directory_parts.h"

#include "app_model.h"
#include "kit/column_list.h"
#include "kit/components.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace {

// The progress indicator that fills the space while a list is first loaded.
QWidget *progressPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("progress"));
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QProgressBar(page);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    layout->addStretch(1);
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

} // namespace

ListPages::ListPages(QWidget *list, QWidget *parent) : QStackedWidget(parent)
{
    addWidget(progressPage(this));
    auto *empty = new EmptyState(QString(), QString(), QString(), this);
    empty->setObjectName(QStringLiteral("empty"));
    addWidget(empty);
    auto *none = new EmptyState(QString(), QString(), QString(), this);
    none->setObjectName(QStringLiteral("noResults"));
    addWidget(none);
    list->setObjectName(QStringLiteral("list"));
    addWidget(list);
}

void ListPages::replace(Page page, const QString &symbol, const QString &title)
{
    QWidget *old = widget(page);
    const bool shown = currentIndex() == page;
    auto *state = new EmptyState(symbol, title, QString(), this);
    state->setObjectName(old->objectName());
    state->setAccessibleName(title);
    insertWidget(page, state);
    removeWidget(old);
    old->deleteLater();
    if (shown)
        setCurrentIndex(page);
}

void ListPages::setEmpty(const QString &symbol, const QString &title)
{
    replace(Empty, symbol, title);
}

void ListPages::setNoResults(const QString &symbol, const QString &title)
{
    replace(NoResults, symbol, title);
}

void ListPages::showPage(Page page)
{
    setCurrentIndex(page);
}

Banner *listBanner(AppModel &model, QWidget *parent)
{
    auto *banner = new Banner(QString(), parent);
    banner->setObjectName(QStringLiteral("listBanner"));
    const auto follow = [banner, &model] {
        const auto &text = model.listBanner();
        banner->setText(text.value_or(QString()));
        banner->setVisible(text.has_value());
    };
    QObject::connect(&model, &AppModel::listBannerChanged, banner, follow);
    follow();
    return banner;
}

QListView *rowList(QWidget *parent)
{
    auto *list = new ColumnList(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    list->setAttribute(Qt::WA_Hover);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    list->setFocusPolicy(Qt::NoFocus);
    return list;
}

QLineEdit *searchField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("search"));
    field->setClearButtonEnabled(true);
    field->setPlaceholderText(placeholder);
    field->setFont(AppFont::subheadline());
    field->setMinimumHeight(30);
    return field;
}

QHBoxLayout *headerRow()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    return row;
}

namespace RowPaint {

void rowBackground(QPainter *painter, const QStyleOptionViewItem &option, bool pressed,
                   bool enabled)
{
    const bool hover = option.state & QStyle::State_MouseOver;
    if (!enabled || (!hover && !pressed))
        return;
    QColor fill = Theme::label(option.palette);
    fill.setAlphaF(pressed ? 0.10f : 0.05f);
    QPainterPath path;
    path.addRoundedRect(QRectF(option.rect.adjusted(sideInset - 6, 1, -(sideInset - 6), -1)), 8, 8);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, fill);
    painter->restore();
}

void symbolButton(QPainter *painter, const QRect &rect, const QString &symbol, const QColor &color,
                  int size, bool pressed)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (pressed) {
        QColor fill = color;
        fill.setAlphaF(0.15f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawEllipse(QRectF(rect).adjusted(4, 4, -4, -4));
    }
    const QRectF icon(rect.center().x() - size / 2.0 + 0.5, rect.center().y() - size / 2.0 + 0.5,
                      size, size);
    Symbols::paint(painter, icon, symbol, color);
    painter->restore();
}

void textButton(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                const QColor &color, bool pressed)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (pressed) {
        QColor fill = color;
        fill.setAlphaF(0.15f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect).adjusted(2, 8, -2, -8), 8, 8);
        painter->fillPath(path, fill);
    }
    painter->setPen(color);
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter, TextLayout::elided(text, font, rect.width()));
    painter->restore();
}

} // namespace RowPaint
