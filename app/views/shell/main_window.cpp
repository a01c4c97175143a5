/*
 * Builds a window around one root widget whose layout holds a single content widget: onboarding
 * while signed out, otherwise a splitter with the sidebar and a detail host. After construction,
 * signals of the model drive it: a sign-in change swaps the content through showContent, a section
 * change swaps just the screen inside the detail host through buildDetail. A replaced widget is
 * hidden, taken out of its layout and deleted from the event loop, since the swap may have started
 * in one of its handlers. Moves, resizes and the close write the window's frame once it has been
 * restored.
 */
#include "main_window.h"

#include "config.h"
#include "kit/change_watch.h"
#include "kit/theme.h"
#include "shell/onboarding_view.h"
#include "shell/return_pill.h"
#include "shell/sidebar.h"
#include "shell/window_frame.h"
#include "state/app_model.h"
#include "util/main_thread.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The central widget: keeps the pill over whatever it shows.
class RootView : public QWidget
{
public:
    using QWidget::QWidget;
    // Null until the window's constructor has made the pill; a resize before that must find
    // nothing to place.
    ReturnPill *pill = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (pill)
            pill->place();
    }
};

// A thin separator line in the separator colour.
class Separator : public QWidget
{
public:
    explicit Separator(Qt::Orientation orientation, QWidget *parent = nullptr) : QWidget(parent)
    {
        // The orientation is the direction the line runs in, so the other dimension is the one
        // fixed to a pixel.
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::separator(palette()));
    }
};

} // namespace

MainWindow::MainWindow(AppModel &model, Actions actions, SectionFactory factory, QSettings *frame,
                       QWidget *parent)
    : QMainWindow(parent), m_model(model), m_actions(std::move(actions)),
      m_factory(std::move(factory)), m_frame(frame), m_root(new RootView(this))
{
    setWindowTitle(QString::fromUtf8(Config::productName));
    if (!m_frame) {
        // A default QSettings takes its location from the organization and application names, so
        // these must be set before the window is made.
        m_ownFrame = std::make_unique<QSettings>();
        m_frame = m_ownFrame.get();
    }
    // The first size, then the remembered frame, its size check and the minimum.
    resize(WindowFrame::resetSize);
    WindowFrame::restore(*this, *m_frame);
    // Until this is set, saveFrame ignores the resize and move events of the two calls above, so
    // the reset size cannot overwrite the remembered frame.
    m_frameReady = true;

    setCentralWidget(m_root);
    auto *layout = new QVBoxLayout(m_root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A child of the root but not in its layout: that lets it float over the content, and is why
    // it has to be placed by hand.
    m_pill = new ReturnPill(m_model, m_root);
    static_cast<RootView *>(m_root)->pill = m_pill;
    // The default Actions leave presentCall empty, and calling an empty std::function throws.
    connect(m_pill, &QAbstractButton::clicked, this, [this] {
        if (m_actions.presentCall)
            m_actions.presentCall();
    });
    // The pill's shortcut works only while the pill is shown.
    m_returnShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), this);
    m_returnShortcut->setContext(Qt::WindowShortcut);
    // The signal connected next reports later changes, so the first state is read directly.
    m_returnShortcut->setEnabled(ReturnPill::wanted(m_model));
    connect(m_pill, &ReturnPill::wantedChanged, m_returnShortcut, &QShortcut::setEnabled);
    connect(m_returnShortcut, &QShortcut::activated, m_pill, &QAbstractButton::click);

    connect(&m_model.session(), &SessionState::signedInChanged, this, &MainWindow::showContent);
    // On each change of the section (never for the section shown first): the list banner goes,
    // then the visible lists reload in a task of their own that nobody waits for.
    onChangeCompat(
        this, &m_model.session(), &SessionState::sectionChanged,
        [this] { return m_model.session().section(); }, [this](SidebarItem) { sectionChanged(); });
    // On each change of the language choice: the language is resolved, stored and applied.
    onChangeCompat(
        this, &m_model.settings(), &SettingsState::preferenceChanged,
        [this] { return m_model.settings().preference(); },
        [this](LanguagePreference) { m_model.applyLanguage(); });
    showContent();
}

// Defined here because the header only declares QSettings, and the unique_ptr needs the complete
// type to delete it.
MainWindow::~MainWindow() = default;

// The model hears of the section before the new screen is built, so the screen starts from the
// state that sectionShown leaves. While signed out the model is still told, but buildDetail does
// nothing.
void MainWindow::sectionChanged()
{
    m_model.sectionShown(m_model.session().section());
    buildDetail();
}

void MainWindow::showContent()
{
    // The earlier content goes later: this may run inside one of its own handlers.
    if (m_content) {
        m_content->hide();
        m_root->layout()->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
    }
    // A QPointer clears itself when its object is destroyed, which is still to come here. Clearing
    // them now keeps buildDetail and the accessors away from the old tree.
    m_onboarding = nullptr;
    m_split = nullptr;
    m_sidebar = nullptr;
    m_detailHost = nullptr;
    m_detailTitle = nullptr;
    m_detail = nullptr;
    if (!m_model.session().signedIn()) {
        m_onboarding = new OnboardingView(m_model, m_root);
        m_content = m_onboarding;
    } else {
        m_split = new QSplitter(Qt::Horizontal, m_root);
        m_split->setChildrenCollapsible(false);
        m_split->setHandleWidth(1);
        m_sidebar = new Sidebar(m_model, m_split);
        m_detailHost = new QWidget(m_split);
        m_detailHost->setAutoFillBackground(true);
        m_detailHost->setBackgroundRole(QPalette::Base);
        auto *detailLayout = new QVBoxLayout(m_detailHost);
        detailLayout->setContentsMargins(0, 0, 0, 0);
        detailLayout->setSpacing(0);
        m_detailTitle = new QLabel(m_detailHost);
        m_detailTitle->setTextFormat(Qt::PlainText);
        m_detailTitle->setFont(AppFont::title3());
        m_detailTitle->setContentsMargins(20, 14, 20, 12);
        detailLayout->addWidget(m_detailTitle);
        detailLayout->addWidget(new Separator(Qt::Horizontal, m_detailHost));
        m_split->addWidget(m_sidebar);
        m_split->addWidget(m_detailHost);
        m_split->setStretchFactor(0, 0);
        m_split->setStretchFactor(1, 1);
        // The maximum keeps the second size positive: in a window 50 pixels narrower than the
        // sidebar's ideal width the difference is -50, and 1 is used.
        m_split->setSizes({Sidebar::idealWidth, std::max(width() - Sidebar::idealWidth, 1)});
        m_content = m_split;
        buildDetail();
    }
    m_root->layout()->addWidget(m_content);
    // Swapping the content does not resize the root, so RootView would not do this by itself. The
    // new content is also a younger sibling, which starts above the pill.
    m_pill->place();
}

void MainWindow::buildDetail()
{
    if (!m_detailHost)
        return;
    if (m_detail) {
        // Replaced later: a screen may change the section from its own handler.
        m_detail->hide();
        // The old screen lives on until the event loop deletes it and would otherwise keep sending
        // its events through eventFilter.
        m_detail->removeEventFilter(this);
        m_detailHost->layout()->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    m_detailSection = m_model.session().section();
    m_detail = m_factory.build(m_detailSection, m_model);
    // The host takes ownership of the screen, which the factory must not return as null. Changing
    // the parent hides a widget, hence the show() below.
    m_detail->setParent(m_detailHost);
    m_detail->installEventFilter(this);
    // The cast is needed because the stretch argument belongs to the box layout, not to QLayout.
    // Stretch 1 gives the screen the height left under the title and the line.
    static_cast<QVBoxLayout *>(m_detailHost->layout())->addWidget(m_detail, 1);
    m_detail->show();
    m_detailTitle->setText(m_detail->windowTitle());
}

// Keeps the label in step with a screen that renames itself after it was built. The event is
// observed, not consumed: it goes on to the base class.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_detail && event->type() == QEvent::WindowTitleChange && m_detailTitle)
        m_detailTitle->setText(m_detail->windowTitle());
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::saveFrame()
{
    if (m_frameReady && isVisible())
        WindowFrame::save(*this, *m_frame);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window is still visible at this point, so the check in saveFrame passes; once hidden,
    // its frame would no longer be written.
    saveFrame();
    QMainWindow::closeEvent(event);
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    saveFrame();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    saveFrame();
}
