/*
 * Builds the small widgets the chat sheets share, each owned by the parent passed in; the error
 * line and the progress bar start hidden until a caller shows them.
 */
#include "sheet_parts.h"

#include "chat/peer_search.h"
#include "kit/column_list.h"

#include <QLabel>
#include <QListView>
#include <QProgressBar>

namespace SheetParts {

QLabel *errorLine(QWidget *parent, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("error"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->hide();
    return label;
}

// A text that is present but empty still shows the label; only a missing one hides it.
void setError(QLabel *label, const std::optional<QString> &text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

QListView *peerList(QWidget *parent)
{
    auto *list = new ColumnList(parent);
    list->setObjectName(QStringLiteral("peerList"));
    list->setFrameShape(QFrame::StyledPanel);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setMouseTracking(true);
    // The view does not take ownership of its delegate, so the list is also made its parent.
    list->setItemDelegate(new PeerDelegate(list));
    return list;
}

QProgressBar *progressLine(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    bar->hide();
    return bar;
}

} // namespace SheetParts
