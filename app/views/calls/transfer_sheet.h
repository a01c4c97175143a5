#pragma once

#include "call_controls.h"

#include <QDialog>
#include <QPointer>

class AppModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TransferSheet;

// The round "Transfer" control. It keeps the typed target, so the text is still there when the
// sheet opens again, and opens the sheet over the call window.
class TransferButton : public RoundButton
{
    Q_OBJECT
public:
    explicit TransferButton(AppModel &model, QWidget *parent = nullptr);

    QString target() const { return m_target; }
    void setTarget(const QString &target) { m_target = target; }
    // The open sheet, if any.
    TransferSheet *sheet() const { return m_sheet; }
    void openSheet();
    // Closes the sheet, if open, without acting.
    void closeSheet();

private:
    AppModel &m_model;
    QString m_target;
    QPointer<TransferSheet> m_sheet;
};

// The sheet that hands the call on: favourite extensions (but the party of the call itself) with
// "consult first" and "transfer now", a free target, and Complete transfer while a consultation
// runs. Every action calls the state object once and closes the sheet. No button is a default
// button: Return in the field transfers nothing.
class TransferSheet : public QDialog
{
    Q_OBJECT
public:
    TransferSheet(AppModel &model, TransferButton &owner, QWidget *parent);

    QLineEdit *targetField() const { return m_field; }
    QPushButton *blindButton() const { return m_blind; }
    QPushButton *consultButton() const { return m_consult; }
    QPushButton *completeButton() const { return m_complete; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *favoritesCaption() const { return m_caption; }
    QScrollArea *favoritesArea() const { return m_area; }
    // The favourite rows shown, in order.
    QList<QWidget *> favoriteRows() const;

private:
    void refreshFavorites();
    void refreshActions();
    QString transferredNumber() const;
    void blind(const QString &number);
    void consult(const QString &number);

    AppModel &m_model;
    TransferButton &m_owner;
    QLabel *m_caption;
    QScrollArea *m_area;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QLineEdit *m_field;
    QPushButton *m_blind;
    QPushButton *m_consult;
    QPushButton *m_complete;
    QPushButton *m_cancel;
    QString m_transferred;
};
