/*
 * Builds the sheet that lists the auto-reply rules, lets the user edit, move and delete them, and
 * sets how keywords are matched. Changes go to the SMS controller, and the list and the match
 * picker are redrawn from `SmsState` when it signals a change, not from what the user clicked.
 * Saving, deleting and setting the match mode are coroutines that may finish after the sheet is
 * gone, so their results come back through guarded pointers. One form serves new and existing
 * rules; `m_editing` holds the id of the rule loaded into it and is empty otherwise.
 */
#include "settings/auto_reply_settings.h"

#include "config.h"
#include "kit/composer_field.h"
#include "kit/confirm_dialog.h"
#include "kit/fit_label.h"
#include "kit/grapheme.h"
#include "kit/symbols.h"
#include "kit/theme.h"
#include "kit/unsent_list.h"
#include "localizer.h"
#include "settings/form.h"
#include "state/app_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

using SettingsForm::ToneLabel;

namespace {

// The position in both tables is the picker's index and also the number of the match mode. These
// tables, the enum and `AutoReplyMatchModes::all` must keep the same order, or the picker would
// show one mode and send another.
constexpr const char *matchKeys[3] = {"autoReplies.matchWhole", "autoReplies.matchFirstWord",
                                      "autoReplies.matchAnywhere"};
constexpr const char *hintKeys[3] = {"autoReplies.matchHintWhole", "autoReplies.matchHintFirstWord",
                                     "autoReplies.matchHintAnywhere"};

// The keyword's count of characters left shows from this many on.
constexpr qsizetype keywordCountdownAt = 5;

// A line that keeps its place while hidden: the fields around it do not move when it appears.
void keepPlace(QWidget *line)
{
    // `sizePolicy()` returns a copy, so the changed policy has to be set back on the widget.
    QSizePolicy policy = line->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    line->setSizePolicy(policy);
}

// Relies on the modes being numbered 0 to 2 in the order of the tables above. A mode beyond that
// would make `showMatch` read past the end of `hintKeys`.
int indexOf(AutoReplyMatchMode mode)
{
    return int(mode);
}

// In a dialog, push buttons are auto-default unless told otherwise, and Return in a field would
// then click one of them. The sheet handles Return itself, so this is switched off.
QPushButton *plainButton(QWidget *parent, const QString &name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QToolButton *symbolButton(QWidget *parent, const QString &name, const QString &symbol,
                          const QColor &color)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Symbols::icon(symbol, color));
    button->setAutoRaise(false);
    return button;
}

// Sets the match mode through the state object. A refused change keeps the mode the account had
// and shows why; the state object takes the mode the service confirmed.
QCoro::Task<> sendMatch(QPointer<AppModel> model, QPointer<AutoReplySettings> sheet,
                        AutoReplyMatchMode mode, std::function<void(const QString &)> failed)
{
    // The parameters are taken by value because the coroutine outlives the call that started it;
    // references to the caller's variables would dangle after the first wait.
    if (!model)
        co_return;
    const std::optional<QString> error = co_await model->smsController().saveAutoMatch(mode);
    // The sheet may have been closed and destroyed during the wait, so it is looked at again
    // before the error is handed over.
    if (error && sheet)
        failed(*error);
}

// Deletes a rule; a refusal is reported by `failed`, and the list is fetched again in any case
// (a rule the service kept stays listed).
QCoro::Task<> sendDelete(QPointer<AppModel> model, QPointer<AutoReplySettings> sheet,
                         SMSAutoReply rule, std::function<void(const QString &)> failed)
{
    if (!model)
        co_return;
    const std::optional<QString> error =
        co_await model->smsController().deleteAutoReply(std::move(rule));
    if (error && sheet)
        failed(*error);
}

// Unlike the two above, this reports success as well, as an empty error, because the sheet has to
// release its Save button either way. Nothing is reported once the sheet is gone.
QCoro::Task<> sendSave(QPointer<AppModel> model, QPointer<AutoReplySettings> sheet,
                       std::optional<QString> id, QString keyword, QString body, bool enabled,
                       std::function<void(const std::optional<QString> &)> done)
{
    if (!model)
        co_return;
    const std::optional<QString> error = co_await model->smsController().saveAutoReply(
        std::move(id), std::move(keyword), std::move(body), enabled);
    if (sheet)
        done(error);
}

} // namespace

// Creates the widgets without most of their texts, connects them, and lets `retext` fill them in.
// `retext` touches nearly every widget made here, so it must not be called before all of them
// exist.
AutoReplySettings::AutoReplySettings(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("autoReplySettings"));
    setFixedSize(sheetWidth, sheetHeight);
    QVBoxLayout *layout = SettingsForm::sheetColumn(this, m_title);

    auto *matchRow = new QHBoxLayout;
    m_matchTitle = new QLabel(this);
    m_match = new QComboBox(this);
    m_match->setObjectName(QStringLiteral("matchPicker"));
    // Three empty items hold the places; `retext` only sets the text of existing items and would
    // have no effect on missing ones.
    for (int i = 0; i < 3; ++i)
        m_match->addItem(QString());
    matchRow->addWidget(m_matchTitle);
    matchRow->addWidget(m_match, 1);
    layout->addLayout(matchRow);
    // `activated` comes only from a choice by the user, so setting the index from code does not
    // send the mode back to the service.
    connect(m_match, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < 3)
            chooseMatch(AutoReplyMatchModes::all[index]);
    });

    m_hint = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), this);
    m_hint->setObjectName(QStringLiteral("matchHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    m_unsent = new UnsentList(m_model, this);
    layout->addWidget(m_unsent);
    m_unsent->actOn(m_model.smsController());
    m_rowsLayout = SettingsForm::addRowList(this, layout, QStringLiteral("ruleList"), 6, m_rows);

    m_keyword = new QLineEdit(this);
    m_keyword->setObjectName(QStringLiteral("keywordField"));
    Grapheme::limitLineEdit(m_keyword, Config::autoReplyKeywordMax);
    // `QLineEdit::textEdited` is not emitted by `setText`, so code that fills or clears the field
    // has to call `updateRemaining` itself, as `edit` and `save` do.
    connect(m_keyword, &QLineEdit::textEdited, this, [this] { updateRemaining(); });
    layout->addWidget(m_keyword);

    m_keywordRemaining = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), this);
    m_keywordRemaining->setObjectName(QStringLiteral("keywordRemaining"));
    keepPlace(m_keywordRemaining);
    layout->addWidget(m_keywordRemaining);

    m_body = new ComposerField(this);
    m_body->setObjectName(QStringLiteral("bodyField"));
    m_body->setMaxLength(Config::cannedBodyMax);
    connect(m_body, &ComposerField::textEdited, this, [this] { updateRemaining(); });
    layout->addWidget(m_body);

    m_remaining = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), this);
    m_remaining->setObjectName(QStringLiteral("remaining"));
    keepPlace(m_remaining);
    layout->addWidget(m_remaining);

    m_enabled = new QCheckBox(this);
    m_enabled->setObjectName(QStringLiteral("enabledToggle"));
    m_enabled->setChecked(true);
    layout->addWidget(m_enabled);

    // Two lines are kept for the error line, shown or not, so that nothing above or below it
    // moves when it comes or goes; a longer text ends with an ellipsis and shows whole in its
    // tooltip.
    m_errorLine = new FitLabel(2, this);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    m_errorLine->setFont(QApplication::font());
    {
        QPalette red = m_errorLine->palette();
        red.setColor(QPalette::WindowText, CallSurface::hangup());
        red.setColor(QPalette::Text, CallSurface::hangup());
        m_errorLine->setPalette(red);
    }
    m_errorLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height of two lines as the label lays them out.
    m_errorLine->setText(QStringLiteral("Ag\nAg"));
    // Must follow `setFont` and come while the two sample lines are still in place, since both
    // decide the measured height. The sample is cleared right after.
    m_errorLine->setFixedHeight(m_errorLine->heightForWidth(sheetWidth));
    m_errorLine->setText(QString());
    keepPlace(m_errorLine);
    m_errorLine->hide();
    layout->addWidget(m_errorLine);

    m_footer = new ToneLabel(ToneLabel::Secondary, AppFont::caption2(), this);
    m_footer->setWordWrap(true);
    layout->addWidget(m_footer);

    auto *buttons = new QHBoxLayout;
    m_close = plainButton(this, QStringLiteral("close"));
    m_save = plainButton(this, QStringLiteral("save"));
    buttons->addWidget(m_close);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // Return in either field submits the form while Save is enabled.
    const auto submit = [this] {
        // Return reaches this even while Save is disabled, so the button's state is checked here;
        // during a running save it does nothing.
        if (m_save->isEnabled())
            save();
    };
    connect(m_keyword, &QLineEdit::returnPressed, this, submit);
    connect(m_body, &ComposerField::submitted, this, submit);

    // With `this` as context, the connections end with the sheet, and the model, which may live
    // longer, does not call into a destroyed widget.
    connect(&m_model.sms(), &SmsState::autoRepliesChanged, this, [this] { rebuildRows(); });
    connect(&m_model.sms(), &SmsState::unsentSavesChanged, this, [this] { showUnsent(); });
    connect(&m_model.sms(), &SmsState::autoMatchChanged, this, [this] { showMatch(); });
    connect(&m_model, &AppModel::textsChanged, this, [this] { retext(); });
    retext();
    rebuildRows();
    showUnsent();
}

void AutoReplySettings::showUnsent()
{
    m_unsent->setItemsOf(m_model.sms().unsentSaves(), OutboxKinds::autoReply);
}

// For plain texts only; texts with a placeholder, such as a count or a keyword, go to the
// localizer directly with their arguments.
QString AutoReplySettings::t(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

QString AutoReplySettings::keyword() const
{
    return m_keyword->text();
}

QString AutoReplySettings::bodyText() const
{
    return m_body->text();
}

bool AutoReplySettings::formEnabled() const
{
    return m_enabled->isChecked();
}

// Runs once at construction and again whenever the texts change. The hint, the counters and the
// rows contain translated text too, so they are redone as well; what the user has typed stays as
// it is.
void AutoReplySettings::retext()
{
    setWindowTitle(t("autoReplies.title"));
    m_title->setText(t("autoReplies.title"));
    m_matchTitle->setText(t("autoReplies.matchHeader"));
    for (int i = 0; i < 3; ++i)
        m_match->setItemText(i, t(matchKeys[i]));
    m_keyword->setPlaceholderText(t("autoReplies.keyword"));
    m_body->setPlaceholder(t("autoReplies.body"));
    m_enabled->setText(t("autoReplies.enabled"));
    m_footer->setText(t("autoReplies.footerNote"));
    m_close->setText(t("common.close"));
    m_save->setText(t("common.save"));
    showMatch();
    updateRemaining();
    rebuildRows();
}

// Shows the mode held in the state object, in the picker and in the hint below it, whatever the
// user last picked.
void AutoReplySettings::showMatch()
{
    const int index = indexOf(m_model.sms().autoMatch());
    {
        // Changing the index makes the combo box emit `currentIndexChanged`; blocked, merely
        // showing the account's mode is not announced as a change.
        const QSignalBlocker block(m_match);
        m_match->setCurrentIndex(index);
    }
    m_hint->setText(t(hintKeys[index]));
}

void AutoReplySettings::updateRemaining()
{
    // The keyword's limit, said as the user nears it (as the reply's is); a longer keyword
    // stored before shows whole and has none left.
    const qsizetype keywordLeft =
        std::max<qsizetype>(0, Config::autoReplyKeywordMax - Grapheme::count(m_keyword->text()));
    // With 6 characters left the line is hidden, from 5 down to 0 it shows. Its place is kept
    // while hidden, so the body field below does not jump.
    m_keywordRemaining->setVisible(keywordLeft <= keywordCountdownAt);
    m_keywordRemaining->setText(
        m_model.localizer().text(QStringLiteral("autoReplies.remaining"),
                                 {{QStringLiteral("count"), QString::number(keywordLeft)}}));
    const qsizetype left = Config::cannedBodyMax - Grapheme::count(m_body->text());
    m_remaining->setVisible(left <= Config::cannedCountdownAt);
    m_remaining->setText(
        m_model.localizer().text(QStringLiteral("autoReplies.remaining"),
                                 {{QStringLiteral("count"), QString::number(left)}}));
}

// An empty value clears and hides the line. Errors from saving, deleting and setting the match
// mode all share it, so the latest one replaces the one before.
void AutoReplySettings::setError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorLine->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());
}

// Drops all rows and makes them anew in the order the state object gives. Nothing about a row is
// kept between calls, so anything that must last belongs in the state object or the form.
void AutoReplySettings::rebuildRows()
{
    SettingsForm::clearRows(m_rowsLayout);
    const QColor symbolColor = Theme::label(palette());
    const QList<SMSAutoReply> rules = m_model.sms().autoReplies();
    int at = 0;
    for (const SMSAutoReply &rule : rules) {
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("rule-") + rule.id.raw);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Both texts take the room the badge and the buttons leave, cut with an ellipsis (and
        // shown whole in their tooltips) when longer: the buttons stay inside the list.
        auto *keyword = new FitLabel(1, row);
        keyword->setObjectName(QStringLiteral("keyword"));
        keyword->setFont(AppFont::body());
        keyword->setText(rule.keyword);
        auto *body = new FitLabel(1, row);
        body->setObjectName(QStringLiteral("body"));
        body->setFont(AppFont::footnote());
        QString oneLine = rule.body;
        // The label has a single line, so "Hi\nthere" is shown as "Hi there". Only this copy is
        // changed; the rule handed to `edit` keeps its line breaks.
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        body->setText(oneLine);
        texts->addWidget(keyword);
        texts->addWidget(body);
        // The stretch gives the texts all the spare width, which lines the badges and buttons up
        // at the right.
        line->addLayout(texts, 1);
        auto *badge = new QLabel(row);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setText(rule.enabled ? t("autoReplies.enabledBadge")
                                    : t("autoReplies.disabledBadge"));
        line->addWidget(badge);
        auto *up =
            symbolButton(row, QStringLiteral("up"), QStringLiteral("chevron.up"), symbolColor);
        auto *down =
            symbolButton(row, QStringLiteral("down"), QStringLiteral("chevron.down"), symbolColor);
        auto *editButton = plainButton(row, QStringLiteral("edit"));
        editButton->setText(t("common.edit"));
        auto *trash = symbolButton(row, QStringLiteral("delete"), QStringLiteral("trash"),
                                   CallSurface::hangup());
        line->addWidget(up);
        line->addWidget(down);
        line->addWidget(editButton);
        line->addWidget(trash);
        // Each handler captures its own copy of the rule. A reference would dangle, as `rules`
        // ends with this call while the buttons live on.
        connect(up, &QToolButton::clicked, this, [this, rule] { move(rule, true); });
        connect(down, &QToolButton::clicked, this, [this, rule] { move(rule, false); });
        connect(editButton, &QPushButton::clicked, this, [this, rule] { edit(rule); });
        connect(trash, &QToolButton::clicked, this, [this, rule] { remove(rule); });
        // Inserted by position from 0 up, so the rows stand in rule order ahead of anything the
        // layout still holds after clearing.
        m_rowsLayout->insertWidget(at++, row);
    }
}

// Asks for the rules the first time the sheet is shown, not when it is built; the answer arrives
// through `autoRepliesChanged`. `m_loaded` keeps later shows, such as after hiding the sheet, from
// fetching again.
void AutoReplySettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    m_loaded = true;
    m_model.smsController().reloadAutoReplies();
}

void AutoReplySettings::edit(const SMSAutoReply &rule)
{
    // What an earlier save or removal said was about another rule.
    setError(std::nullopt);
    // `save` passes this id along, which ties the next save to this rule and not to a new one.
    m_editing = rule.id.raw;
    m_keyword->setText(rule.keyword);
    m_body->setText(rule.body);
    m_enabled->setChecked(rule.enabled);
    updateRemaining();
}

// Only asks; the rule is deleted from the handler of the dialog's Delete button, and Cancel does
// nothing. The row is not taken out here but goes when the state object's list changes.
void AutoReplySettings::remove(const SMSAutoReply &rule)
{
    // One question at a time: while a confirmation is open, a click on another rule's trash button
    // is ignored.
    if (m_confirm)
        return;
    QPointer<AutoReplySettings> self(this);
    m_confirm =
        ConfirmDialog::open(this,
                            m_model.localizer().text(QStringLiteral("autoReplies.deleteConfirm"),
                                                     {{QStringLiteral("keyword"), rule.keyword}}),
                            QString(),
                            {{t("common.delete"), ConfirmDialog::Role::Destructive,
                              [self, rule] {
                                  if (!self)
                                      return;
                                  // The returned task is not awaited. A QCoro task starts at once
                                  // and runs on after its handle is dropped, so the dialog's
                                  // handler can return immediately.
                                  sendDelete(QPointer<AppModel>(&self->m_model), self, rule,
                                             [self](const QString &text) {
                                                 if (self)
                                                     self->setError(text);
                                             });
                              }},
                             {t("common.cancel"), ConfirmDialog::Role::Cancel, [] {}}});
}

// Sends the request without reordering the rows; they move when the changed list comes back.
void AutoReplySettings::move(const SMSAutoReply &rule, bool up)
{
    m_model.smsController().moveAutoReply(rule, up);
}

void AutoReplySettings::chooseMatch(AutoReplyMatchMode mode)
{
    // The picker keeps the mode the account has until the service confirms the new one.
    showMatch();
    // The combo box has already jumped to the user's choice when this runs. With the account at
    // index 0 and a pick of index 2, the call above sets it back to 0, and `autoMatchChanged`
    // later moves it to 2. If the service refuses, it simply stays at 0 and the error line says
    // why.
    QPointer<AutoReplySettings> self(this);
    sendMatch(QPointer<AppModel>(&m_model), self, mode, [self](const QString &text) {
        if (self)
            self->setError(text);
    });
}

// Sends the form as it stands at this moment: the texts are copied into the call, and the id of
// the edited rule goes along, or none for a new rule.
void AutoReplySettings::save()
{
    // A second click while a save runs would save the rule twice.
    if (m_saving)
        return;
    // Set before the coroutine starts, because that may run its first part, or even finish, before
    // `sendSave` returns.
    m_saving = true;
    m_save->setEnabled(false);
    QPointer<AutoReplySettings> self(this);
    sendSave(QPointer<AppModel>(&m_model), self, m_editing, m_keyword->text(), m_body->text(),
             m_enabled->isChecked(), [self](const std::optional<QString> &error) {
                 if (!self)
                     return;
                 // Released before the error is looked at, so that a failed save can be tried
                 // again.
                 self->m_saving = false;
                 self->m_save->setEnabled(true);
                 // Without an error this also clears the message of an earlier failed attempt.
                 self->setError(error);
                 // After a failure the texts and `m_editing` stay, so pressing Save again retries
                 // the same rule with what was typed.
                 if (error)
                     return;
                 self->m_keyword->clear();
                 self->m_body->setText(QString());
                 // Without this the next rule typed into the empty form would be saved over the
                 // one just edited.
                 self->m_editing.reset();
                 // The fields were emptied by code, so the counters have to be brought up to date
                 // by hand.
                 self->updateRemaining();
             });
}
