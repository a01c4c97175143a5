#pragma once

#include <QToolButton>

class AppModel;

// The in-call audio menu: a speaker symbol over "Audio", 88 by 92, whose menu lists the capture
// devices, then the playback devices, each under a disabled bold header. The menu is built anew
// each time it opens, from the devices the state object holds then.
class AudioMenuButton : public QToolButton
{
    Q_OBJECT
public:
    explicit AudioMenuButton(AppModel &model, QWidget *parent = nullptr);

    // Builds the menu's actions from the state object (also done when it is about to show).
    void rebuildMenu();
    void refreshTexts();

    QSize sizeHint() const override { return {88, 92}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
};
