#pragma once

#include "records/sms_canned.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppModel;
class ComposerField;
class FitLabel;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class UnsentList;

// The auto-reply editor sheet's content (560 by 640): the account's match mode, the ordered
// rules with their move, edit and delete buttons, and one form that creates a rule or changes
// the one loaded into it. Reloads the rules each time it is shown first.
class AutoReplySettings : public QWidget
{
    Q_OBJECT
public:
    explicit AutoReplySettings(AppModel &model, QWidget *parent = nullptr);

    static constexpr int sheetWidth = 560;
    static constexpr int sheetHeight = 640;

    // The form, as the user sees it.
    QString keyword() const;
    QString bodyText() const;
    bool formEnabled() const;
    std::optional<QString> editing() const { return m_editing; }
    std::optional<QString> error() const { return m_error; }
    bool saving() const { return m_saving; }
    QPushButton *saveButton() const { return m_save; }
    // The rules saved here that the service has not confirmed, with Retry and Delete.
    UnsentList *unsentList() const { return m_unsent; }
    // The deletion's confirmation while it is shown (Not owned).
    QDialog *confirmation() const { return m_confirm; }

    // The row actions and the save, as their buttons run them. A deletion asks first, naming
    // the keyword; only one save runs at a time.
    void edit(const SMSAutoReply &rule);
    void remove(const SMSAutoReply &rule);
    void move(const SMSAutoReply &rule, bool up);
    void chooseMatch(AutoReplyMatchMode mode);
    void save();

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retext();
    void rebuildRows();
    void showUnsent();
    void showMatch();
    void setError(const std::optional<QString> &error);
    void updateRemaining();
    QString t(const char *key) const;

    AppModel &m_model;
    std::optional<QString> m_editing;
    std::optional<QString> m_error;
    bool m_loaded = false;
    bool m_saving = false;
    QPointer<QDialog> m_confirm;
    // Children, Owned through the widget tree.
    QLabel *m_title;
    QLabel *m_matchTitle;
    QComboBox *m_match;
    QLabel *m_hint;
    UnsentList *m_unsent;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QLineEdit *m_keyword;
    QLabel *m_keywordRemaining;
    ComposerField *m_body;
    QLabel *m_remaining;
    QCheckBox *m_enabled;
    FitLabel *m_errorLine;
    QLabel *m_footer;
    QPushButton *m_close;
    QPushButton *m_save;
};
