#include "confirm_dialog.h"

#include "kit/theme.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace ConfirmDialog {

QDialog *open(QWidget *parent, const QString &title, const QString &message,
              const QList<Button> &buttons)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A window does not inherit its parent's palette: take the screen's, so the alert shows
    // in the appearance (light or dark) of the screen that asks.
    if (parent)
        dialog->setPalette(parent->palette());
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);

    auto *heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(AppFont::headline());
    layout->addWidget(heading);
    if (!message.isEmpty()) {
        auto *body = new QLabel(message, dialog);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setFont(AppFont::subheadline());
        layout->addWidget(body);
    }
    layout->addSpacing(8);

    // The action chosen, run once the dialog is gone.
    auto chosen = std::make_shared<std::function<void()>>();
    std::function<void()> cancel;
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (const Button &button : buttons) {
        auto *push = new QPushButton(button.text, dialog);
        push->setAutoDefault(false);
        push->setDefault(button.isDefault);
        if (button.role == Role::Destructive) {
            QPalette colours = push->palette();
            colours.setColor(QPalette::ButtonText, CallSurface::hangup());
            push->setPalette(colours);
        }
        if (button.role == Role::Cancel)
            cancel = button.action;
        QObject::connect(
            push, &QPushButton::clicked, dialog,
            [dialog, chosen, action = button.action, cancelRole = button.role == Role::Cancel] {
                *chosen = action ? action : std::function<void()>([] {});
                if (cancelRole)
                    dialog->reject();
                else
                    dialog->accept();
            });
        row->addWidget(push);
    }
    layout->addLayout(row);

    // The action runs after the dialog's own handlers, so it may close or replace the screen
    // that opened it; not at all when that screen is gone first.
    QObject *context = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, cancel, context](int) {
        // Escape or the window's close button: the cancel action.
        const std::function<void()> action = *chosen ? *chosen : cancel;
        *chosen = nullptr;
        if (action)
            QMetaObject::invokeMethod(context, action, Qt::QueuedConnection);
    });
    dialog->open();
    return dialog;
}

} // namespace ConfirmDialog
