#include "double_click_guard.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

constexpr const char *everyPressCounts = "everyPressCounts";

} // namespace

void DoubleClickGuard::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT(app);
    if (!app || app->findChild<DoubleClickGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new DoubleClickGuard(app));
}

void DoubleClickGuard::countEveryPress(QWidget *key)
{
    key->setProperty(everyPressCounts, true);
}

bool DoubleClickGuard::takesDoubleClicks(const QWidget *widget)
{
    // Keys, and the arrows of spin boxes and scroll bars, step once a press.
    if (widget->property(everyPressCounts).toBool() ||
        qobject_cast<const QAbstractSpinBox *>(widget) ||
        qobject_cast<const QAbstractSlider *>(widget))
        return true;
    // A file dialog lives on double clicks: a folder opens, a file is chosen, a name is
    // selected; its buttons act once like any other.
    if (!qobject_cast<const QAbstractButton *>(widget)) {
        for (const QWidget *w = widget; w; w = w->parentWidget()) {
            if (qobject_cast<const QFileDialog *>(w))
                return true;
            if (w->isWindow())
                break;
        }
    }
    // Text selects a word.
    if (qobject_cast<const QLineEdit *>(widget))
        return true;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->textInteractionFlags() & Qt::TextSelectableByMouse;
    // A text editor takes its mouse events on its viewport.
    const QWidget *parent = widget->parentWidget();
    if (qobject_cast<const QTextEdit *>(parent) || qobject_cast<const QPlainTextEdit *>(parent))
        return static_cast<const QAbstractScrollArea *>(parent)->viewport() == widget;
    return false;
}

bool DoubleClickGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease)
        return false;
    // Only the delivery to the widget under the pointer (or holding it) is spontaneous; the same
    // event handed on to the widget's parents is not, and was decided on already.
    if (!event->spontaneous() || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
    switch (type) {
    case QEvent::MouseButtonPress:
        m_pressed = widget;
        m_stopped = Qt::NoButton;
        return false;
    case QEvent::MouseButtonDblClick:
        if (widget == m_pressed && takesDoubleClicks(widget))
            return false;
        m_stopped = button;
        break;
    default:
        if (m_stopped == Qt::NoButton || button != m_stopped)
            return false;
        m_stopped = Qt::NoButton;
        break;
    }
    // Taken, so that no parent gets it either.
    event->accept();
    return true;
}
