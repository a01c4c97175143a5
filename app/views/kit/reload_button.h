#pragma once

#include <QPointer>
#include <QToolButton>

#include <functional>

class AppModel;

// The toolbar button that reloads a list: the "arrow.clockwise" symbol, the help text of
// "common.search", disabled while the state object loads a list.
class ReloadButton : public QToolButton
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the button.
    ReloadButton(AppModel *model, std::function<void()> action, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QPointer<AppModel> m_model;
    std::function<void()> m_action;
};
