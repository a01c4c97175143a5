#pragma once

#include <QAbstractButton>

class AppModel;

// The green capsule that brings the call window back: shown while a call is live, the call
// window is not the key window and there is a primary call. It reads the state object again on
// every change the state object announces (it has no clock of its own).
class ReturnPill : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ReturnPill(AppModel &model, QWidget *parent = nullptr);

    static constexpr int minimumHeight = 44;
    static constexpr int paddingH = 16;
    static constexpr int spacing = 8;
    static constexpr int iconSide = 17;
    // The space above the pill, within its overlay.
    static constexpr int topPadding = 12;

    // Whether the state calls for the pill.
    static bool wanted(const AppModel &model);
    QString elapsedText() const { return m_elapsed; }
    QSize sizeHint() const override;
    // Takes its place over the parent: its own size, centred, `topPadding` from the top; shown
    // only when wanted.
    void place();

Q_SIGNALS:
    // The pill was shown or hidden.
    void wantedChanged(bool wanted);

protected:
    void paintEvent(QPaintEvent *event) override;

private Q_SLOTS:
    void refresh();

private:
    AppModel &m_model;
    QString m_elapsed;
    bool m_wanted = false;
};
