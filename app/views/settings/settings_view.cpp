/*
 * Builds the settings form once, then keeps its widgets in step with the model. The constructor
 * runs build, retext, refresh and refillDevices in that order, because the last three write to
 * widgets that build creates. User input goes the other way: click and edit handlers call the
 * state objects or their controllers, and the change signals connected in the constructor bring
 * the result back through refresh. The editors and the sign-out question open as dialogs, one of
 * each kind at a time. The log export is a pair of coroutines that do their file work on a worker
 * and touch the view again only after checking that it still exists.
 */
#include "settings/settings_view.h"

#include "config.h"
#include "diagnostic_log.h"
#include "kit/attachments.h"
#include "kit/components.h"
#include "kit/confirm_dialog.h"
#include "kit/theme.h"
#include "localizer.h"
#include "platform/private_export.h"
#include "platform/url_opener.h"
#include "rules/phone_rules.h"
#include "settings/auto_reply_settings.h"
#include "settings/form.h"
#include "settings/scheduled_settings.h"
#include "state/app_model.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroFuture>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace SettingsForm;

namespace {

// Position i here, in languageKeys and in m_languageRows means the same language, so the three
// must change together. Index 1, for example, is Fr, "settings.french" and the second row. The
// loops over them count to a literal 4.
constexpr LanguagePreference languageOrder[4] = {LanguagePreference::System, LanguagePreference::Fr,
                                                 LanguagePreference::En, LanguagePreference::Es};
constexpr const char *languageKeys[4] = {"settings.languageSystem", "settings.french",
                                         "settings.english", "settings.spanish"};

// Plain text format keeps Qt from reading markup into a title: a translated string that contains
// an angle bracket is shown as written.
QLabel *plainLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    return label;
}

} // namespace

// The connections take this as their context, so they end with the view. The model is held by
// reference and must outlive it.
SettingsView::SettingsView(AppModel &model, SettingsSeams seams, QWidget *parent)
    : QWidget(parent), m_model(model), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("settingsView"));
    build();
    retext();
    refresh();
    refillDevices();

    AppModel *m = &m_model;
    // Inside the constructor this name hides QWidget::update. The slots connected below therefore
    // run refresh, not a bare repaint.
    const auto update = [this] { refresh(); };
    // A braced list in a range-for needs elements of one type, so the signals are grouped by the
    // class that declares them and must share a signature.
    for (auto signal : {&SessionState::profileChanged, &SessionState::registrationChanged,
                        &SessionState::smsOnChanged, &SessionState::smsDIDChanged})
        connect(&m->session(), signal, this, update);
    for (auto signal : {&SettingsState::hasCallerIDOverrideChanged,
                        &SettingsState::hideNumberChanged, &SettingsState::preferenceChanged,
                        &SettingsState::startAtLoginChanged, &SettingsState::logsClearedChanged})
        connect(&m->settings(), signal, this, update);
    for (auto signal : {&AudioState::inputIDChanged, &AudioState::outputIDChanged})
        connect(&m->audio(), signal, this, update);
    connect(m, &AppModel::textsChanged, this, [this] { retext(); });
    // Changes to the device lists rebuild the combo boxes, while a change of the chosen ID alone
    // goes through refresh, which only moves the selection.
    connect(&m->audio(), &AudioState::inputsChanged, this, [this] { refillDevices(); });
    connect(&m->audio(), &AudioState::outputsChanged, this, [this] { refillDevices(); });

    // The caller-ID typing rule: every new draft is rewritten once to its sanitized form.
    connect(&m->settings(), &SettingsState::callerIDDraftChanged, this, [this] {
        // A draft that is not yet clean is written back to the state and the handler stops there,
        // leaving the field and refresh to the run that reads the cleaned draft. This relies on
        // sanitizeTyping leaving its own output unchanged; otherwise the handler would keep
        // setting new drafts.
        const QString draft = m_model.settings().callerIDDraft();
        const QString clean = CallerIDName::sanitizeTyping(draft);
        if (clean != draft) {
            m_model.settings().setCallerIDDraft(clean);
            return;
        }
        // While the user types acceptable text the field already equals the draft, and skipping
        // setText then keeps the cursor and the undo history. When the text does differ, setText
        // moves the cursor to the end, so its old position is put back, limited to the new length:
        // a cursor at 9 over a draft of 6 characters lands at 6.
        if (m_callerIDField->text() != draft) {
            const int cursor = m_callerIDField->cursorPosition();
            m_callerIDField->setText(draft);
            m_callerIDField->setCursorPosition(std::min<int>(cursor, int(draft.size())));
        }
        refresh();
    });
}

// The same name serves for the file in the private folder and for the suggestion in the save
// dialog.
QString SettingsView::exportFileName()
{
    return QStringLiteral("brivane-diagnostics.txt");
}

// Looks the key up afresh on each call and stores nothing, so running retext again is enough to
// pick up another language.
QString SettingsView::t(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

// Runs once, from the constructor. Apart from the version and product name, which are not
// translated, the texts are left for retext, and values that depend on state are left for refresh.
// Handlers connected here read the model when they fire, not when they are made.
void SettingsView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    // The content follows the viewport's width, and since the horizontal bar is off, anything
    // whose minimum width exceeds the viewport is cut off rather than scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsContent"));
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 20);
    form->setSpacing(18);
    scroll->setWidget(content);

    // Values share the secondary tone but use the application's font, set after construction in
    // place of the footnote font passed in. Mouse selection lets the user copy a number or a
    // version.
    const auto valueLabel = [](QWidget *parent, const QString &name) {
        auto *label = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), parent);
        label->setFont(QApplication::font());
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };

    // Account.
    m_account = new FormSection(true, false, content);
    m_account->setObjectName(QStringLiteral("accountSection"));
    m_accountTitle = plainLabel(content, QStringLiteral("accountTitle"));
    m_accountValue = valueLabel(content, QStringLiteral("accountValue"));
    m_account->group()->addValueRow(m_accountTitle, m_accountValue);
    m_extensionTitle = plainLabel(content, QStringLiteral("extensionTitle"));
    m_extensionValue = valueLabel(content, QStringLiteral("extensionValue"));
    m_account->group()->addValueRow(m_extensionTitle, m_extensionValue);
    m_smsNumberTitle = plainLabel(content, QStringLiteral("smsNumberTitle"));
    m_smsNumberValue = valueLabel(content, QStringLiteral("smsNumberValue"));
    // The row itself is kept, unlike those of the other values, because refresh hides it whole,
    // title included, when there is no SMS number to show.
    m_smsNumberRow = m_account->group()->addValueRow(m_smsNumberTitle, m_smsNumberValue);
    m_smsNumberRow->setObjectName(QStringLiteral("smsNumberRow"));
    m_statusTitle = plainLabel(content, QStringLiteral("statusTitle"));
    auto *status = new QWidget(content);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_statusDot = new StatusDot(Registration::Offline, status);
    m_statusDot->setObjectName(QStringLiteral("statusDot"));
    m_statusText = valueLabel(status, QStringLiteral("statusText"));
    statusLayout->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    statusLayout->addWidget(m_statusText, 0, Qt::AlignVCenter);
    m_account->group()->addValueRow(m_statusTitle, status);
    form->addWidget(m_account);

    // SMS editors.
    m_sms = new FormSection(true, false, content);
    m_sms->setObjectName(QStringLiteral("smsSection"));
    m_templates = new RowButton(false, content);
    m_templates->setObjectName(QStringLiteral("openTemplates"));
    m_autoReplies = new RowButton(false, content);
    m_autoReplies->setObjectName(QStringLiteral("openAutoReplies"));
    m_scheduled = new RowButton(false, content);
    m_scheduled->setObjectName(QStringLiteral("openScheduled"));
    for (RowButton *button : {m_templates, m_autoReplies, m_scheduled})
        m_sms->group()->addRow(button);
    connect(m_templates, &QAbstractButton::clicked, this,
            [this] { openPage(SettingsPage::Templates); });
    connect(m_autoReplies, &QAbstractButton::clicked, this,
            [this] { openPage(SettingsPage::AutoReplies); });
    connect(m_scheduled, &QAbstractButton::clicked, this,
            [this] { openPage(SettingsPage::Scheduled); });
    form->addWidget(m_sms);

    // Caller ID.
    m_callerID = new FormSection(true, true, content);
    m_callerID->setObjectName(QStringLiteral("callerIdSection"));
    m_callerIDTitle = plainLabel(content, QStringLiteral("callerIdTitle"));
    m_callerIDField = new QLineEdit(content);
    m_callerIDField->setObjectName(QStringLiteral("callerIdField"));
    m_callerIDField->setMinimumWidth(200);
    // The field gets its first text here because refresh never writes to it; later changes arrive
    // through the draft handler in the constructor.
    m_callerIDField->setText(m_model.settings().callerIDDraft());
    // textEdited fires for the user's typing and not for setText, so a correction written into the
    // field by the draft handler does not come back as a new draft.
    connect(m_callerIDField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.settings().setCallerIDDraft(text); });
    m_callerID->group()->addValueRow(m_callerIDTitle, m_callerIDField);
    m_callerNumberTitle = plainLabel(content, QStringLiteral("callerIdNumberTitle"));
    m_callerNumberValue = valueLabel(content, QStringLiteral("callerIdNumber"));
    m_callerID->group()->addValueRow(m_callerNumberTitle, m_callerNumberValue);
    m_saveCallerID = new RowButton(false, content);
    m_saveCallerID->setObjectName(QStringLiteral("saveCallerId"));
    connect(m_saveCallerID, &QAbstractButton::clicked, this,
            [this] { m_model.settingsController().saveCallerID(); });
    // Return in the name saves it, as Save does.
    connect(m_callerIDField, &QLineEdit::returnPressed, this, [this] {
        if (m_saveCallerID->isEnabled())
            m_model.settingsController().saveCallerID();
    });
    m_callerID->group()->addRow(m_saveCallerID);
    m_resetCallerID = new RowButton(false, content);
    m_resetCallerID->setObjectName(QStringLiteral("resetCallerId"));
    connect(m_resetCallerID, &QAbstractButton::clicked, this,
            [this] { m_model.settingsController().resetCallerID(); });
    m_callerID->group()->addRow(m_resetCallerID);
    form->addWidget(m_callerID);

    // Hidden number.
    m_hide = new FormSection(false, true, content);
    m_hide->setObjectName(QStringLiteral("hideSection"));
    m_hideTitle = plainLabel(content, QStringLiteral("hideTitle"));
    m_hideSwitch = new ToggleSwitch(content);
    m_hideSwitch->setObjectName(QStringLiteral("hideNumber"));
    m_hideSwitch->setTint(CallSurface::answer());
    // The switch asks; it shows what the state object then holds.
    connect(m_hideSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        m_hideSwitch->setChecked(m_model.settings().hideNumber());
        m_model.settingsController().chooseHideNumber(on);
    });
    m_hide->group()->addValueRow(m_hideTitle, m_hideSwitch);
    form->addWidget(m_hide);

    // Language.
    m_language = new FormSection(true, false, content);
    m_language->setObjectName(QStringLiteral("languageSection"));
    for (int i = 0; i < 4; ++i) {
        auto *row = new RowButton(false, content);
        row->setPlainStyle(true);
        row->setObjectName(QStringLiteral("language-") +
                           LanguagePreferences::rawValue(languageOrder[i]));
        // A copy for this row, captured by value: the click comes long after the loop counter is
        // gone.
        const LanguagePreference preference = languageOrder[i];
        // Re-texts in place: the row is never deleted by its own click.
        connect(row, &QAbstractButton::clicked, this, [this, preference] {
            // The preference goes in first because applyLanguage is given no language and has to
            // work from what the model holds.
            m_model.settings().setPreference(preference);
            m_model.applyLanguage();
        });
        m_languageRows[i] = row;
        m_language->group()->addRow(row);
    }
    form->addWidget(m_language);

    // Notifications.
    m_notifications = new FormSection(true, true, content);
    m_notifications->setObjectName(QStringLiteral("notificationsSection"));
    m_openSettings = new RowButton(false, content);
    m_openSettings->setObjectName(QStringLiteral("openSystemSettings"));
    connect(m_openSettings, &QAbstractButton::clicked, this, [this] {
        // Where the desktop has no settings program, the screen says so.
        m_systemSettingsMissing =
            !m_model.openSystemSettings(QStringLiteral("com.apple.preference.notifications"));
        retext();
    });
    m_notifications->group()->addRow(m_openSettings);
    form->addWidget(m_notifications);

    // Audio.
    m_audio = new FormSection(true, false, content);
    m_audio->setObjectName(QStringLiteral("audioSection"));
    m_inputTitle = plainLabel(content, QStringLiteral("inputTitle"));
    m_inputs = new QComboBox(content);
    m_inputs->setObjectName(QStringLiteral("inputPicker"));
    m_inputs->setMinimumWidth(220);
    m_audio->group()->addValueRow(m_inputTitle, m_inputs);
    m_outputTitle = plainLabel(content, QStringLiteral("outputTitle"));
    m_outputs = new QComboBox(content);
    m_outputs->setObjectName(QStringLiteral("outputPicker"));
    m_outputs->setMinimumWidth(220);
    m_audio->group()->addValueRow(m_outputTitle, m_outputs);
    // Only the user's own pick chooses a device (stored, and sent to the engine); a device the
    // state object shows by itself, such as the engine's default before any choice, is not
    // stored. Refills are made with signals blocked.
    connect(m_inputs, &QComboBox::activated, this, [this](int index) {
        // itemData holds the device ID stored by refillDevices. It is invalid for an index without
        // an entry, and then nothing is chosen; without the test toInt would turn it into device
        // 0.
        const QVariant id = m_inputs->itemData(index);
        if (id.isValid())
            m_model.audioController().chooseInput(id.toInt());
    });
    connect(m_outputs, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_outputs->itemData(index);
        if (id.isValid())
            m_model.audioController().chooseOutput(id.toInt());
    });
    form->addWidget(m_audio);

    // Start at login.
    m_login = new FormSection(false, false, content);
    m_login->setObjectName(QStringLiteral("loginSection"));
    m_loginTitle = plainLabel(content, QStringLiteral("loginTitle"));
    m_loginSwitch = new ToggleSwitch(content);
    m_loginSwitch->setObjectName(QStringLiteral("startAtLogin"));
    // Works like the hidden-number switch: back to the stored value first, then the request, with
    // startAtLoginChanged showing the outcome.
    connect(m_loginSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        m_loginSwitch->setChecked(m_model.settings().startAtLogin());
        m_model.settingsController().chooseStartAtLogin(on);
    });
    m_login->group()->addValueRow(m_loginTitle, m_loginSwitch);
    form->addWidget(m_login);

    // Diagnostics.
    m_diagnostics = new FormSection(true, true, content);
    m_diagnostics->setObjectName(QStringLiteral("diagnosticsSection"));
    m_export = new RowButton(false, content);
    m_export->setObjectName(QStringLiteral("exportLogs"));
    connect(m_export, &QAbstractButton::clicked, this, [this] { shareLogs(); });
    m_diagnostics->group()->addRow(m_export);
    m_clear = new RowButton(false, content);
    m_clear->setObjectName(QStringLiteral("clearLogs"));
    connect(m_clear, &QAbstractButton::clicked, this, [this] { clearLogs(); });
    m_diagnostics->group()->addRow(m_clear);
    m_cleared = new ToneLabel(ToneLabel::Secondary, QApplication::font(), content);
    m_cleared->setObjectName(QStringLiteral("logsCleared"));
    m_diagnostics->group()->addRow(m_cleared);
    m_diagnosticsError = new ToneLabel(ToneLabel::Error, QApplication::font(), content);
    m_diagnosticsError->setObjectName(QStringLiteral("diagnosticsError"));
    m_diagnosticsError->setWordWrap(true);
    // Hidden until showDiagnosticsError has something to say; refresh and retext leave this row
    // alone.
    m_diagnosticsError->hide();
    m_diagnostics->group()->addRow(m_diagnosticsError);
    form->addWidget(m_diagnostics);

    // About.
    m_about = new FormSection(true, false, content);
    m_about->setObjectName(QStringLiteral("aboutSection"));
    m_versionTitle = plainLabel(content, QStringLiteral("versionTitle"));
    m_versionValue = valueLabel(content, QStringLiteral("versionValue"));
    m_versionValue->setText(QString::fromLatin1(Config::versionLabel));
    m_about->group()->addValueRow(m_versionTitle, m_versionValue);
    m_privacy = new RowButton(false, content);
    m_privacy->setObjectName(QStringLiteral("privacyPolicy"));
    connect(m_privacy, &QAbstractButton::clicked, this, [this] {
        // Without an opener the click does nothing. The language is read at the click, so the
        // address follows a change made while the form is open.
        if (UrlOpener *opener = m_model.platform().urlOpener)
            opener->open(Config::privacyURL(m_model.settings().language()));
    });
    m_about->group()->addRow(m_privacy);
    form->addWidget(m_about);

    // Sign-out and the product line.
    auto *signOutGroup = new FormGroup(content);
    m_signOut = new RowButton(true, content);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    connect(m_signOut, &QAbstractButton::clicked, this, [this] { askSignOut(); });
    signOutGroup->addRow(m_signOut);
    form->addWidget(signOutGroup);
    m_product = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), content);
    m_product->setObjectName(QStringLiteral("productName"));
    m_product->setAlignment(Qt::AlignHCenter);
    m_product->setText(QString::fromLatin1(Config::productName));
    form->addWidget(m_product);
    // Takes up the spare height, so that in a tall window the sections stay together at the top
    // instead of spreading apart.
    form->addStretch(1);
}

// Safe to repeat at any time after build, since it only replaces texts. A new translated widget
// needs a line here, or it stays blank.
void SettingsView::retext()
{
    const QString language = m_model.settings().language();
    setWindowTitle(t("settings.title"));
    m_account->setHeader(t("settings.account"));
    m_accountTitle->setText(t("settings.account"));
    m_extensionTitle->setText(t("settings.extension"));
    m_smsNumberTitle->setText(t("settings.smsNumber"));
    m_statusTitle->setText(t("settings.status"));
    m_sms->setHeader(t("settings.smsSection"));
    m_templates->setText(t("settings.cannedMessages"));
    m_autoReplies->setText(t("settings.autoReplies"));
    m_scheduled->setText(t("settings.scheduledMessages"));
    m_callerID->setHeader(t("settings.callerId"));
    m_callerIDTitle->setText(t("settings.callerIdName"));
    m_callerNumberTitle->setText(t("settings.callerIdNumber"));
    m_saveCallerID->setText(t("common.save"));
    m_resetCallerID->setText(t("settings.callerIdNameReset"));
    m_hide->setFooter(t("settings.hideCallerIdHint"));
    m_hideTitle->setText(t("settings.hideCallerId"));
    m_language->setHeader(t("settings.language"));
    for (int i = 0; i < 4; ++i)
        m_languageRows[i]->setText(t(languageKeys[i]));
    m_notifications->setHeader(t("settings.notifications"));
    // The footer is composed anew from the flag each time, so the extra sentence is never appended
    // twice and survives a change of language.
    m_notifications->setFooter(m_systemSettingsMissing
                                   ? t("settings.notificationsHint") + QLatin1Char(' ') +
                                         t("settings.systemSettingsUnavailable")
                                   : t("settings.notificationsHint"));
    m_openSettings->setText(t("settings.openSystemSettings"));
    m_audio->setHeader(DesktopCopy::text(QStringLiteral("audio"), language));
    m_inputTitle->setText(DesktopCopy::text(QStringLiteral("audioInput"), language));
    m_outputTitle->setText(DesktopCopy::text(QStringLiteral("audioOutput"), language));
    m_loginTitle->setText(DesktopCopy::text(QStringLiteral("startAtLogin"), language));
    m_diagnostics->setHeader(t("settings.diagnostics"));
    m_diagnostics->setFooter(t("settings.diagnosticsHint"));
    m_export->setText(t("settings.exportLogs"));
    m_clear->setText(t("settings.clearLogs"));
    m_cleared->setText(t("settings.logsCleared"));
    m_about->setHeader(t("settings.about"));
    m_versionTitle->setText(t("settings.version"));
    m_privacy->setText(t("settings.privacyPolicy"));
    m_signOut->setText(t("settings.signOut"));
    // Some translated texts depend on state as well, such as the registration label and the
    // caller-ID hint, and are set in refresh. Without this call they would stay in the old
    // language.
    refresh();
}

// Copies the whole state each time instead of only what changed, so one slot can serve all the
// state signals and the order in which they arrive does not matter. It must not call the
// controllers, as their changes would lead back here.
void SettingsView::refresh()
{
    const auto &profile = m_model.session().profile();
    // Without a profile the account, extension and caller number get empty strings, so nothing of
    // an earlier account remains on screen.
    m_accountValue->setText(profile ? profile->name : QString());
    m_extensionValue->setText(profile ? profile->extensionNumber : QString());
    const bool smsOn = m_model.session().smsOn();
    // Both conditions are needed: a number with SMS off is hidden, and so is SMS without a number.
    // The section of SMS editors below depends on smsOn alone.
    m_smsNumberRow->setVisible(smsOn && m_model.session().smsDID().has_value());
    m_smsNumberValue->setText(
        m_model.session().smsDID() ? PhoneFormat::display(*m_model.session().smsDID()) : QString());
    m_statusDot->setState(m_model.session().registration());
    m_statusText->setText(m_model.registrationLabel());
    m_sms->setVisible(smsOn);
    // Composed here and not in retext because the hint contains the default name, which is a value
    // from the controller and not a fixed text.
    m_callerID->setFooter(m_model.localizer().text(
        QStringLiteral("settings.callerIdNameHint"),
        {{QStringLiteral("max"), QStringLiteral("15")},
         {QStringLiteral("name"), m_model.settingsController().defaultCallerIDName()}}));
    m_callerNumberValue->setText(
        PhoneFormat::display(profile ? profile->callerIDNumber : QString()));
    m_resetCallerID->setVisible(m_model.settings().hasCallerIDOverride());
    // setChecked may emit toggled but not clicked, and the handler listens to clicked, so showing
    // the state does not send it back as a request.
    m_hideSwitch->setChecked(m_model.settings().hideNumber());
    for (int i = 0; i < 4; ++i)
        m_languageRows[i]->setTrailingSymbol(m_model.settings().preference() == languageOrder[i]
                                                 ? QStringLiteral("checkmark")
                                                 : QString());
    m_loginSwitch->setChecked(m_model.settings().startAtLogin());
    m_cleared->setVisible(m_model.settings().logsCleared());
    {
        // findData gives -1 for an ID that is not in the list, and setCurrentIndex(-1) then shows
        // no selection rather than a wrong device. The blockers last until the closing brace, so
        // the move is not announced as a change.
        const QSignalBlocker blockInputs(m_inputs);
        m_inputs->setCurrentIndex(m_inputs->findData(m_model.audio().inputID()));
        const QSignalBlocker blockOutputs(m_outputs);
        m_outputs->setCurrentIndex(m_outputs->findData(m_model.audio().outputID()));
    }
    update();
}

// Rebuilds both lists and selects by ID, not by position, because a device can move when others
// come or go. With IDs 41 and 52 and 52 chosen, index 1 is selected; once 52 is unplugged the box
// shows no selection, while the state's chosen ID is left as it was.
void SettingsView::refillDevices()
{
    const auto fill = [](QComboBox *box, const QList<AudioDeviceEntry> &devices, int chosen) {
        const QSignalBlocker block(box);
        box->clear();
        for (const AudioDeviceEntry &device : devices)
            box->addItem(device.name, device.id);
        box->setCurrentIndex(box->findData(chosen));
    };
    fill(m_inputs, m_model.audio().inputs(), m_model.audio().inputID());
    fill(m_outputs, m_model.audio().outputs(), m_model.audio().outputID());
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The system's state is read anew each time the screen is shown: the sound devices too, which
    // the engine looks for only when something needs them.
    m_model.settingsController().readStartAtLogin();
    m_model.audioController().refreshDevices(true);
}

// Templates are handed to the callback and leave page() and sheet() empty; the other two editors
// are wrapped in a dialog made here. An open sheet blocks all three.
void SettingsView::openPage(SettingsPage page)
{
    if (m_sheet)
        return;
    if (page == SettingsPage::Templates) {
        if (m_seams.openTemplates)
            m_seams.openTemplates(this);
        return;
    }
    auto *dialog = new QDialog(this);
    // Closing deletes the dialog together with the editor inside it. The deletion is deferred to
    // the event loop, so m_sheet stays set, and a new page is refused, until it has happened.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *editor = nullptr;
    if (page == SettingsPage::AutoReplies) {
        auto *replies = new AutoReplySettings(m_model, dialog);
        connect(replies, &AutoReplySettings::closeRequested, dialog, &QDialog::close);
        editor = replies;
    } else {
        auto *scheduled = new ScheduledSettings(m_model, dialog);
        connect(scheduled, &ScheduledSettings::closeRequested, dialog, &QDialog::close);
        editor = scheduled;
    }
    layout->addWidget(editor);
    // The sheet takes the size the editor already has, so an editor must set its size and its
    // title in its constructor.
    dialog->setFixedSize(editor->size());
    dialog->setWindowTitle(editor->windowTitle());
    m_page = page;
    m_sheet = dialog;
    // m_sheet is a QPointer and clears itself, but m_page is a plain value and would go on naming
    // a closed editor.
    connect(dialog, &QObject::destroyed, this, [this] { m_page.reset(); });
    // open returns at once, and the editor then runs in the normal event loop.
    dialog->open();
}

// An empty text hides the row, which is how the callers withdraw an earlier error after a success.
void SettingsView::showDiagnosticsError(const QString &text)
{
    m_diagnosticsError->setText(text);
    m_diagnosticsError->setVisible(!text.isEmpty());
}

namespace {
// Copies the private export to the place the user chose, readable by the user alone.
bool copyExport(const QString &source, const QString &target)
{
    QFile in(source);
    bool ok = in.open(QIODevice::ReadOnly);
    const QByteArray bytes = ok ? in.readAll() : QByteArray();
    // QSaveFile writes to a temporary file and puts it in place only on commit. After a failure or
    // a short write, a file already at the target keeps its content.
    QSaveFile out(target);
    ok = ok && out.open(QIODevice::WriteOnly);
    if (ok) {
        // Set while the file is still empty, so the log's text never lies on disk under wider
        // permissions.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ok = out.write(bytes) == bytes.size() && out.commit();
    }
    return ok;
}
} // namespace

// Runs on the interface thread up to co_await and continues there afterwards. The caller drops the
// returned task, so the outcome is reported through the error row.
QCoro::Task<> SettingsView::shareLogs()
{
    // One export at a time; the log's reading and every write run on a worker, not here.
    if (m_exporting)
        co_return;
    m_exporting = true;
    m_export->setEnabled(false);
    DiagnosticLog *log = m_model.log();
    const QString folder =
        m_seams.exportFolder.isEmpty() ? PrivateExport::defaultFolder() : m_seams.exportFolder;
    const QString name = exportFileName();
    // The view can be destroyed while the worker writes, and the coroutine would then resume with
    // a dangling this. The pointer tells it so.
    QPointer<SettingsView> self(this);
    // The worker gets copies of the folder and name and never touches the view. The log is passed
    // as a bare pointer and has to live until the job ends; when it is null, an empty text is
    // exported.
    QFuture<std::optional<QString>> writing =
        Attachments::inBackground<std::optional<QString>>([log, folder, name] {
            const QString text = log ? log->exportText() : QString();
            return PrivateExport::write(folder, name, text.toUtf8());
        });
    const std::optional<QString> written = co_await writing;
    if (!self)
        co_return;
    // Released before the result is examined, so a failed export can be tried again. The save
    // dialog and the second copy are not covered by the flag.
    m_exporting = false;
    m_export->setEnabled(true);
    if (!written) {
        // No earlier file is offered in place of this one.
        showDiagnosticsError(t("common.error"));
        co_return;
    }
    showDiagnosticsError(QString());
    const QString source = *written;
    m_model.platform().picker().saveAs(this, name, [self, source](const QString &target) {
        if (!self)
            return;
        self->saveExportAs(source, target);
    });
}

// The paths are taken by value so that the coroutine holds its own copies across the wait; a
// reference to target could dangle once the picker's callback has returned.
QCoro::Task<> SettingsView::saveExportAs(QString source, QString target)
{
    QPointer<SettingsView> self(this);
    QFuture<bool> copying =
        Attachments::inBackground<bool>([source, target] { return copyExport(source, target); });
    const bool ok = co_await copying;
    if (self)
        showDiagnosticsError(ok ? QString() : t("common.error"));
}

// A missing log counts as a failure. Only a successful clear is noted, and the resulting
// logsClearedChanged makes refresh show the confirmation row.
void SettingsView::clearLogs()
{
    DiagnosticLog *log = m_model.log();
    if (!log || !log->clear()) {
        showDiagnosticsError(t("common.error"));
        return;
    }
    showDiagnosticsError(QString());
    m_model.settingsController().noteLogsCleared();
}

// Only asks; signing out happens in the dialog's destructive action, and Cancel does nothing.
void SettingsView::askSignOut()
{
    if (m_confirm)
        return;
    QPointer<AppModel> model(&m_model);
    // What has not reached the service is lost with the account's session: said before it goes.
    const int unsent = m_model.unsentCount();
    const QString lost =
        unsent == 0 ? QString()
        : unsent == 1
            ? t("settings.signOutUnsentOne")
            : m_model.localizer().text(QStringLiteral("settings.signOutUnsentMany"),
                                       {{QStringLiteral("count"), QString::number(unsent)}});
    // The action holds the model and not the view, so signing out does not depend on this screen
    // still being there.
    m_confirm = ConfirmDialog::open(this, t("settings.signOutConfirm"), lost,
                                    {{t("settings.signOut"), ConfirmDialog::Role::Destructive,
                                      [model] {
                                          if (model)
                                              model->signOut();
                                      }},
                                     {t("common.cancel"), ConfirmDialog::Role::Cancel, [] {}}});
}
