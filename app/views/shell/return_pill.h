#pragma once

#include "kit/elapsed_ticker.h"

#include <QAbstractButton>

class AppModel;

// The green capsule that brings the call window back: shown while a call is live, the call
// window is not the key window and there is a primary call. It reads the state object again on
// every change the state object announces and, while it shows a running call time, at every
// second of that time on the state object's clock (as the call window does).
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
    const ElapsedTicker &ticker() const { return m_ticker; }
    QSize sizeHint() const override;
    // Takes its place over the parent: its own size, centred, `topPadding` from the top; shown
    // only when wanted.
    void place();

Q_SIGNALS:
    // The pill was shown or hidden.
    void wantedChanged(bool wanted);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private Q_SLOTS:
    void refresh();

private:
    // Ticks while the pill is on screen with a running time.
    void followTime();

    AppModel &m_model;
    QString m_elapsed;
    bool m_wanted = false;
    std::optional<QDateTime> m_started;
    ElapsedTicker m_ticker;
};
