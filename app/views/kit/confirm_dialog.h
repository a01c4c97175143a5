#pragma once

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The one way the screens ask for a confirmation: a window-modal dialog with a title, a message
// (both plain text) and the buttons in the order given. No button is a default unless one is
// marked so: Return does nothing otherwise, so it never confirms a destructive action by
// accident. Escape and closing the window run the cancel button's action. Each button runs its
// action once, queued after the dialog is closed (never while the parent screen is gone); the
// dialog deletes itself.
namespace ConfirmDialog {

enum class Role { Normal, Cancel, Destructive };

struct Button {
    QString text;
    Role role = Role::Normal;
    std::function<void()> action;
    bool isDefault = false;
};

// Opens the dialog (`QDialog::open`, never `exec`) and returns it (Not owned: it deletes itself
// when closed).
QDialog *open(QWidget *parent, const QString &title, const QString &message,
              const QList<Button> &buttons);

} // namespace ConfirmDialog
