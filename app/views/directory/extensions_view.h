#pragma once

#include "directory/directory_parts.h"
#include "kit/zone_delegate.h"
#include "records/extensions.h"

#include <QListView>
#include <QWidget>

class AppModel;
class Banner;
class QLineEdit;
class ReloadButton;

// One line of the extensions list: a section label or a directory row with what its painting
// needs (line state, favourite).
struct ExtensionEntry {
    bool header = false;
    QString section; // the section's title; a row's own section
    ExtensionRow row;
    QString presence;
    bool favorite = false;

    // A favourite is listed twice: its section keeps its two rows apart.
    QString key() const
    {
        return header ? QStringLiteral("#") + section : section + QLatin1Char('|') + row.id();
    }
    bool operator==(const ExtensionEntry &) const = default;
};

// The rows of the extensions screen, from the state object's sections: every change of the
// list, the query, the favourites or a line state updates the rows that changed.
class ExtensionListModel : public RowListModel<ExtensionEntry>
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the list.
    explicit ExtensionListModel(AppModel &model, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    void refresh();

private:
    AppModel &m_model;
};

// Paints a directory row (icon, title, subtitle, star) or a section label. Zones: the star.
class ExtensionDelegate : public ZoneDelegate
{
    Q_OBJECT
public:
    enum ZoneId { Star = 1 };

    ExtensionDelegate(AppModel &model, ExtensionListModel *rows, QObject *parent = nullptr);

    // Whether the row can be tapped: not a free parking slot.
    static bool enabled(const ExtensionEntry &entry);
    // The second line of a row.
    static QString subtitle(AppModel &model, const ExtensionEntry &entry);
    static QString title(const ExtensionEntry &entry);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    AppModel &m_model;
    ExtensionListModel *m_rows; // Not owned.
};

// The extensions section: the company directory with line state, parking slots and favourites,
// searched through the state object's query; a click on a row calls it.
class ExtensionsView : public QWidget
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the screen.
    explicit ExtensionsView(AppModel &model, QWidget *parent = nullptr);

    ListPages *pages() const { return m_pages; }
    QListView *list() const { return m_list; }
    ExtensionListModel *rows() const { return m_rows; }
    QLineEdit *search() const { return m_search; }
    ReloadButton *reload() const { return m_reload; }

    // Places the call a click on the row asks for: the pickup of a ringing colleague, the
    // retrieval of a parked call, or the number.
    static void dial(AppModel &model, const ExtensionEntry &entry);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retext();
    void refresh();

    AppModel &m_model;
    QLineEdit *m_search;
    ReloadButton *m_reload;
    Banner *m_banner;
    ListPages *m_pages;
    QListView *m_list;
    ExtensionListModel *m_rows;
    ExtensionDelegate *m_delegate;
};
