#pragma once

#include <QList>
#include <QPointer>
#include <QToolButton>

#include <functional>

class AppModel;
class ListStatus;

// The toolbar button that reloads a screen's lists: the "arrow.clockwise" symbol, the help text
// of "common.search", disabled while one of those lists loads.
class ReloadButton : public QToolButton
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the button. `lists`: the statuses of the lists it reloads (in
    // the model's slices).
    ReloadButton(AppModel *model, QList<const ListStatus *> lists, std::function<void()> action,
                 QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QPointer<AppModel> m_model;
    QList<const ListStatus *> m_lists;
    std::function<void()> m_action;
};
