#pragma once

#include "app/messages_rig.h"
#include "fake_file_picker.h"
#include "view_test.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

// The state object over the loopback fake service with SMS on, a fake file picker, and the
// helpers the SMS screen tests share.
struct SmsScreen {
    MessagesRig rig;
    AppModel &model = rig.model;
    FakeFilePicker picker;

    QString t(const char *key, const TextArgs &args = {}) const
    {
        return model.localizer().text(QString::fromLatin1(key), args);
    }

    // The visible dialog shown over `parent`, if any.
    static QDialog *dialogOf(QWidget *parent)
    {
        for (QDialog *dialog : parent->findChildren<QDialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    static QPushButton *button(QWidget *dialog, const QString &text)
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
};
