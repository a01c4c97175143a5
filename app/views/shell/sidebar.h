#pragma once

#include "state/call_types.h"

#include "kit/row_list_model.h"

#include <QLabel>
#include <QStyledItemDelegate>
#include <QWidget>

class AppModel;
class QListView;
class StatusDot;

// The sections of the main window's sidebar, one row per entry of AppModel::sections(), painted
// from the state object: the current section is the one drawn selected.
class SidebarModel : public RowListModel<SidebarItem>
{
    Q_OBJECT
public:
    enum Role { SectionRole = Qt::UserRole + 1, SymbolRole, BadgeRole, SelectedRole };
    explicit SidebarModel(AppModel &model, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    SidebarItem section(int row) const { return rows().value(row); }
    int rowOf(SidebarItem section) const { return int(rows().indexOf(section)); }

private:
    void reload();
    void repaintAll();

    AppModel &m_model;
};

// Paints a row: the symbol and the title, a flexible space, then the badge; behind them the
// accent colour at 0.18 on a rounded rectangle when the row is the current section.
class SidebarDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int iconSide = 18;
    static QFont titleFont();
    static QFont badgeFont();
    // The rounded selection within the row's rect.
    static QRect fillRect(const QRect &row);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The status line of the sidebar's footer on one line: the whole line when it fits, else the
// account's name cut first (so the extension and the state stay whole), and only then the rest.
// text() is the whole line; the tooltip shows it when it is cut.
class StatusLineLabel : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLineLabel(QWidget *parent = nullptr);
    // The line and the length of the name it starts with (0 without a name).
    void setLine(const QString &line, qsizetype nameLength);
    // The text painted at the current width.
    QString shownText() const;
    static QString shown(const QString &line, qsizetype nameLength, const QFont &font, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshToolTip();
    qsizetype m_nameLength = 0;
};

// The sidebar: the list of sections, then the registration footer (status dot and status line).
class Sidebar : public QWidget
{
    Q_OBJECT
public:
    explicit Sidebar(AppModel &model, QWidget *parent = nullptr);

    static constexpr int minimumWidth = 200;
    static constexpr int idealWidth = 230;
    static constexpr int maximumWidth = 280;

    // The title of a section in the current language, and its symbol name.
    static QString title(SidebarItem section);
    static QString symbol(SidebarItem section);
    // The badge count of a section: unread chat and unread SMS, 0 for the others.
    static qint64 badge(const AppModel &model, SidebarItem section);

    QListView *list() const { return m_list; }
    SidebarModel *rows() const { return m_rows; }
    StatusLineLabel *footerText() const { return m_footerText; }
    StatusDot *footerDot() const { return m_footerDot; }
    QWidget *footer() const { return m_footer; }
    // The rect of a section's row in the sidebar's coordinates (empty when not listed).
    QRect rowRect(SidebarItem section) const;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshFooter();

    AppModel &m_model;
    SidebarModel *m_rows;
    QListView *m_list;
    QWidget *m_footer;
    StatusDot *m_footerDot;
    StatusLineLabel *m_footerText;
};
