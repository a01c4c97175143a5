#pragma once

#include <QToolButton>

class AppModel;

// The in-call audio menu: drawn as its neighbours, the round controls (a speaker symbol in a
// circle over "Audio", the title on their line), whose menu lists the capture devices, then the
// playback devices, each under a disabled bold header. The menu is built anew each time it opens,
// from the devices the state object holds then.
class AudioMenuButton : public QToolButton
{
    Q_OBJECT
public:
    explicit AudioMenuButton(AppModel &model, QWidget *parent = nullptr);

    // Builds the menu's actions from the state object (also done when it is about to show).
    void rebuildMenu();
    void refreshTexts();

    // The diameter of its circle, that of the round controls beside it.
    static constexpr int diameter = 72;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
};
