#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace SettingsForm {
class FormSection;
class RowButton;
class ToggleSwitch;
} // namespace SettingsForm

// What the settings screen is given besides the state object (which gives it the login items,
// the browser and the "Save as" dialog).
struct SettingsSeams {
    // The user's private folder for the diagnostics export; PrivateExport::defaultFolder() when
    // empty.
    QString exportFolder;
    // Opens the template manager over `parent` (wired by the main window); nothing when absent.
    std::function<void(QWidget *parent)> openTemplates;
};

// The three SMS editors the settings screen opens.
enum class SettingsPage { Templates, AutoReplies, Scheduled };

// The settings section's screen: one grouped form in a scroll area (account, SMS editors,
// caller ID, hidden number, language, notifications, audio devices, start at login,
// diagnostics, about, sign-out). A pure view over AppModel; re-texts itself in place when the
// language changes.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    SettingsView(AppModel &model, SettingsSeams seams, QWidget *parent = nullptr);

    // The file name the diagnostics export is offered under.
    static QString exportFileName();

    // The editor sheet shown, if any (Not owned: it deletes itself when closed).
    std::optional<SettingsPage> page() const { return m_page; }
    QDialog *sheet() const { return m_sheet; }
    // The sign-out confirmation while it is shown (Not owned).
    QDialog *signOutConfirmation() const { return m_confirm; }

    // The actions, as their buttons run them.
    void openPage(SettingsPage page);
    // The diagnostics export: the log is read and written to the private folder on a worker,
    // then offered through "Save as", whose copy is written on a worker too.
    QCoro::Task<> shareLogs();
    QCoro::Task<> saveExportAs(QString source, QString target);
    void clearLogs();
    void askSignOut();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void retext();
    void refresh();
    void refillDevices();
    void showDiagnosticsError(const QString &text);
    QString t(const char *key) const;

    AppModel &m_model;
    SettingsSeams m_seams;
    std::optional<SettingsPage> m_page;
    QPointer<QDialog> m_sheet;
    QPointer<QDialog> m_confirm;

    // Children, Owned through the widget tree.
    SettingsForm::FormSection *m_account = nullptr;
    QLabel *m_accountTitle = nullptr, *m_accountValue = nullptr;
    QLabel *m_extensionTitle = nullptr, *m_extensionValue = nullptr;
    QWidget *m_smsNumberRow = nullptr;
    QLabel *m_smsNumberTitle = nullptr, *m_smsNumberValue = nullptr;
    QLabel *m_statusTitle = nullptr, *m_statusText = nullptr;
    class StatusDot *m_statusDot = nullptr;
    SettingsForm::FormSection *m_sms = nullptr;
    SettingsForm::RowButton *m_templates = nullptr, *m_autoReplies = nullptr,
                            *m_scheduled = nullptr;
    SettingsForm::FormSection *m_callerID = nullptr;
    QLabel *m_callerIDTitle = nullptr;
    QLineEdit *m_callerIDField = nullptr;
    QLabel *m_callerNumberTitle = nullptr, *m_callerNumberValue = nullptr;
    SettingsForm::RowButton *m_saveCallerID = nullptr, *m_resetCallerID = nullptr;
    SettingsForm::FormSection *m_hide = nullptr;
    QLabel *m_hideTitle = nullptr;
    SettingsForm::ToggleSwitch *m_hideSwitch = nullptr;
    SettingsForm::FormSection *m_language = nullptr;
    SettingsForm::RowButton *m_languageRows[4] = {};
    SettingsForm::FormSection *m_notifications = nullptr;
    SettingsForm::RowButton *m_openSettings = nullptr;
    bool m_systemSettingsMissing = false;
    SettingsForm::FormSection *m_audio = nullptr;
    QLabel *m_inputTitle = nullptr, *m_outputTitle = nullptr;
    QComboBox *m_inputs = nullptr, *m_outputs = nullptr;
    SettingsForm::FormSection *m_login = nullptr;
    QLabel *m_loginTitle = nullptr;
    SettingsForm::ToggleSwitch *m_loginSwitch = nullptr;
    SettingsForm::FormSection *m_diagnostics = nullptr;
    SettingsForm::RowButton *m_export = nullptr, *m_clear = nullptr;
    QLabel *m_cleared = nullptr, *m_diagnosticsError = nullptr;
    bool m_exporting = false; // an export is being written
    SettingsForm::FormSection *m_about = nullptr;
    QLabel *m_versionTitle = nullptr, *m_versionValue = nullptr;
    SettingsForm::RowButton *m_privacy = nullptr;
    SettingsForm::RowButton *m_signOut = nullptr;
    QLabel *m_product = nullptr;
};
