#pragma once

#include "kit/column_list.h"
#include "state/outbox.h"

#include <functional>

class AppModel;
class ListController;
class UnsentListModel;
class UnsentListDelegate;

// What the user saved to a list (a template, an auto-reply, a contact, a group) that has not
// reached the service for sure, shown above that list: a row per item with its name, where it
// stands (being sent, not confirmed, not sent and why) and its Retry and Delete buttons. Hidden
// when there is none; as tall as its first row, and half the next when there are more, which
// then scroll: the list below keeps its room however many are left. Main thread.
class UnsentList : public ColumnList
{
    Q_OBJECT
public:
    // Its row and button ids.
    enum { RetryZone = 1, DeleteZone = 2 };

    explicit UnsentList(const AppModel &model, QWidget *parent = nullptr);

    // Shows `items`, each named by `title` as its list names it.
    void setItems(const QList<OutboxItem> &items,
                  const std::function<QString(const OutboxItem &)> &title);
    // Shows those of `items` of one kind (OutboxKinds), each named by its label.
    void setItemsOf(const QList<OutboxItem> &items, const QString &kind);
    QList<OutboxItem> items() const;
    // Keeps the rows `inset` pixels from the list's sides, as the list below keeps its own.
    void setInset(int inset);
    // The caption of a row as shown (its state, and why it failed).
    QString caption(int row) const;
    // The buttons of a row, in view coordinates.
    QList<QPair<int, QRect>> buttons(int row) const;
    // Sends the rows' Retry and Delete to the controller of their list (Not owned; it outlives
    // the view).
    void actOn(ListController &controller);

Q_SIGNALS:
    // A button of a row was clicked (announced after the click's own handling).
    void retryClicked(const QString &id);
    void deleteClicked(const QString &id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();

    UnsentListModel *m_model;
    UnsentListDelegate *m_delegate;
};
