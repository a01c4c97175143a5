#pragma once

#include "state/call_types.h"
#include "shell/onboarding_view.h"
#include "shell/section_factory.h"
#include "shell/sidebar.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>

#include <functional>
#include <memory>

class AppModel;
class QSettings;
class QShortcut;
class ReturnPill;

// The main window: onboarding while nobody is signed in, else the sidebar of sections beside
// the screen of the current section, which is built anew each time the section changes. Over
// both, the return-to-call pill. Its frame is remembered under "BrivaneMain". Closing it does
// not quit. Main thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    struct Actions {
        // Brings the call window back (the pill and its shortcut).
        std::function<void()> presentCall;
    };
    // `model`: Not owned. `frame`: where the frame is remembered, Not owned; the application's
    // user defaults when null.
    explicit MainWindow(AppModel &model, Actions actions = {},
                        SectionFactory factory = SectionFactory::standard(),
                        QSettings *frame = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    OnboardingView *onboarding() const { return m_onboarding; }
    QSplitter *split() const { return m_split; }
    Sidebar *sidebar() const { return m_sidebar; }
    // The screen of the current section, and the title shown above it.
    QWidget *detail() const { return m_detail; }
    QLabel *detailTitle() const { return m_detailTitle; }
    ReturnPill *pill() const { return m_pill; }
    QShortcut *returnShortcut() const { return m_returnShortcut; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showContent();
    void buildDetail();
    void sectionChanged();
    void saveFrame();

    AppModel &m_model;
    Actions m_actions;
    SectionFactory m_factory;
    QSettings *m_frame;
    std::unique_ptr<QSettings> m_ownFrame;
    QWidget *m_root; // Owned (central widget).
    QWidget *m_content = nullptr;
    QPointer<OnboardingView> m_onboarding;
    QPointer<QSplitter> m_split;
    QPointer<Sidebar> m_sidebar;
    QPointer<QWidget> m_detailHost;
    QPointer<QLabel> m_detailTitle;
    QPointer<QWidget> m_detail;
    SidebarItem m_detailSection{};
    ReturnPill *m_pill;
    QShortcut *m_returnShortcut;
    bool m_frameReady = false;
};
