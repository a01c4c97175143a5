/*
 * Draws the signed-out screens and turns clicks, typed text and dropped pictures into calls on the
 * model. Navigation goes through the session: a button asks the model for a route, and the route's
 * signal makes OnboardingView replace its block with the welcome buttons, a CodeForm or a
 * LoginForm. The forms follow the session's busy flag and banner, closing their main button during
 * an attempt and returning to a field after a refusal. Widgets are mostly made without text;
 * refresh and retext fill them in, and run again when the model announces new texts.
 */
#include "onboarding_view.h"

#include "state/app_model.h"
#include "kit/components.h"
#include "kit/symbols.h"
#include "kit/theme.h"
#include "rules/phone_rules.h"
#include "shell/qr_camera.h"
#include "shell/qr_reader.h"
#include "util/main_thread.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QString L(const char *key)
{
    return localized(QString::fromLatin1(key));
}

// The format is fixed to plain text because a QLabel otherwise guesses, and would render a text
// that looks like markup.
QLabel *plainLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

// The application's logo: the phone symbol on a rounded square of the brand colour, 72 by 72.
class Logo : public QWidget
{
public:
    explicit Logo(QWidget *parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(path, Theme::brand(palette()));
        // Centred in the square: 18 pixels of margin, 36 of symbol and 18 of margin make 72.
        Symbols::paint(&painter, QRectF(18, 18, 36, 36), QStringLiteral("phone.fill"), Qt::white);
    }
};

struct LanguageEntry {
    const char *key;
    LanguagePreference preference;
};
// The order is that of the picker's rows. refreshLanguage uses a row number as an index into this
// table, so the rows must be added in this order and no others inserted.
constexpr LanguageEntry languageEntries[] = {
    {"onboarding.languageDevice", LanguagePreference::System},
    {"settings.french", LanguagePreference::Fr},
    {"settings.english", LanguagePreference::En},
    {"settings.spanish", LanguagePreference::Es},
};

// After a refused attempt the focus (which left the button when it was disabled for the attempt)
// goes to the field to fix, its text selected to be typed over.
void refocus(QLineEdit *field)
{
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

// Equal stretch lets both buttons share the width evenly. The row has no parent yet; the caller's
// addLayout takes ownership.
QHBoxLayout *buttonRow(QWidget *left, QWidget *right)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

} // namespace

// ---- field

OnboardingField::OnboardingField(const QString &placeholder, bool secure, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this))
{
    m_edit->setFrame(false);
    m_edit->setFont(AppFont::system(17));
    m_edit->setPlaceholderText(placeholder);
    // The platform's focus ring would follow the inner edit, not the rounded box painted around
    // it.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    if (secure)
        m_edit->setEchoMode(QLineEdit::Password);
    // The field's own background is this widget's rounded rectangle.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(palette);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_edit);
    // Focus given to this widget goes on to the edit inside it.
    setFocusProxy(m_edit);
}

void OnboardingField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide is centred on its path. Moved in by half a pixel, the left edge lies at
    // x = 0.5 and covers 0 to 1; at x = 0 half of the line would fall outside the widget and be
    // cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, Theme::textBackground(palette()));
    painter.setPen(QPen(Theme::separator(palette()), 1));
    painter.drawPath(path);
}

// ---- code form

CodeForm::CodeForm(AppModel &model, bool scanning, QWidget *parent)
    : QWidget(parent), m_model(model), m_scanning(scanning),
      m_title(plainLabel(AppFont::title2(), this)), m_hint(plainLabel(AppFont::body(), this)),
      m_field(new OnboardingField(QString(), false, this)),
      m_cancel(new FillButton(QString(), false, this)),
      m_pair(new FillButton(QString(), true, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(m_hint);
    layout->addWidget(m_field);
    // On the route without scanning m_camera stays null, so callers of camera() must check it.
    if (m_scanning) {
        m_camera = new QRCameraView(model, this);
        layout->addWidget(m_camera);
    }
    layout->addLayout(buttonRow(m_cancel, m_pair));

    // The field opens with the prefilled code when empty; later non-empty codes replace it.
    QLineEdit *edit = m_field->lineEdit();
    // This happens before textChanged is connected, so it triggers no refresh; the one at the end
    // of the constructor sets the button for the prefilled code.
    if (edit->text().isEmpty())
        edit->setText(m_model.session().prefilledCode());
    // An emptied prefilled code is ignored, so clearing it in the session does not wipe what the
    // user has typed. A non-empty one overwrites typed text.
    connect(&m_model.session(), &SessionState::prefilledCodeChanged, this, [this] {
        if (!m_model.session().prefilledCode().isEmpty())
            m_field->lineEdit()->setText(m_model.session().prefilledCode());
    });
    connect(edit, &QLineEdit::textChanged, this, &CodeForm::refresh);
    connect(&m_model.session(), &SessionState::busyChanged, this, &CodeForm::refresh);
    // The signal comes at the start and at the end of an attempt; busy being false picks the end,
    // and a banner marks it as refused. The session must therefore have set the banner by the time
    // it clears busy, or the focus stays where it is.
    connect(&m_model.session(), &SessionState::busyChanged, this, [this] {
        if (!m_model.session().busy() && m_model.session().banner())
            refocus(m_field->lineEdit());
    });
    connect(&m_model, &AppModel::textsChanged, this, &CodeForm::refresh);

    // The route change may replace this form while its own handler is still running. That works
    // because buildRoute deletes the old block later. The camera is a shared object that does not
    // belong to the form, so it is stopped explicitly.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        m_model.showRoute(WelcomeRoute::Welcome);
        QRCamera::shared().stop();
    });
    connect(m_pair, &QAbstractButton::clicked, this, [this] {
        // The code goes as typed; the state object normalizes it again.
        m_model.submitCode(m_field->lineEdit()->text());
    });
    refresh();
}

QLineEdit *CodeForm::field() const
{
    return m_field->lineEdit();
}

// Sets every text and the button's state afresh from the model and the field. It keeps no state of
// its own, so it can run on each keystroke, busy change or change of texts, in any order.
void CodeForm::refresh()
{
    m_title->setText(L("onboarding.codeTitle"));
    m_hint->setText(L("onboarding.codeHint"));
    m_field->lineEdit()->setPlaceholderText(L("onboarding.codePlaceholder"));
    m_cancel->setText(L("common.cancel"));
    const bool busy = m_model.session().busy();
    m_pair->setText(busy ? L("onboarding.connecting") : L("onboarding.pair"));
    // The normalized code is used just as a test: without a value the text is not a code yet and
    // the button stays disabled. The result is dropped, and the click sends the field's text.
    m_pair->setEnabled(!busy && PairingCode::normalize(m_field->lineEdit()->text()).has_value());
}

// ---- login form

LoginForm::LoginForm(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_title(plainLabel(AppFont::title2(), this)),
      m_hint(plainLabel(AppFont::body(), this)),
      m_account(new OnboardingField(QString(), false, this)),
      m_password(new OnboardingField(QString(), true, this)),
      m_cancel(new FillButton(QString(), false, this)),
      m_signIn(new FillButton(QString(), true, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(m_hint);
    layout->addWidget(m_account);
    layout->addWidget(m_password);
    layout->addLayout(buttonRow(m_cancel, m_signIn));

    connect(accountField(), &QLineEdit::textChanged, this, &LoginForm::refresh);
    connect(passwordField(), &QLineEdit::textChanged, this, &LoginForm::refresh);
    connect(&m_model.session(), &SessionState::busyChanged, this, &LoginForm::refresh);
    // As in CodeForm, a banner at the end of an attempt means it was refused. The password is
    // selected for retyping and the account name is left as it was.
    connect(&m_model.session(), &SessionState::busyChanged, this, [this] {
        if (!m_model.session().busy() && m_model.session().banner())
            refocus(passwordField());
    });
    connect(&m_model, &AppModel::textsChanged, this, &LoginForm::refresh);
    connect(m_cancel, &QAbstractButton::clicked, this,
            [this] { m_model.showRoute(WelcomeRoute::Welcome); });
    // Both texts are read at the time of the click; no copy is kept in the form.
    connect(m_signIn, &QAbstractButton::clicked, this,
            [this] { m_model.submitLogin(accountField()->text(), passwordField()->text()); });
    refresh();
}

QLineEdit *LoginForm::accountField() const
{
    return m_account->lineEdit();
}

QLineEdit *LoginForm::passwordField() const
{
    return m_password->lineEdit();
}

void LoginForm::refresh()
{
    m_title->setText(L("onboarding.loginTitle"));
    m_hint->setText(L("onboarding.loginHint"));
    accountField()->setPlaceholderText(L("onboarding.account"));
    passwordField()->setPlaceholderText(L("onboarding.password"));
    m_cancel->setText(L("common.cancel"));
    // Read once, so that the label and the enabled state below agree: during an attempt the button
    // says it is connecting and cannot be pressed again.
    const bool busy = m_model.session().busy();
    m_signIn->setText(busy ? L("onboarding.connecting") : L("onboarding.signInAction"));
    // Not trimmed: a blank counts as content.
    m_signIn->setEnabled(!busy && !accountField()->text().isEmpty() &&
                         !passwordField()->text().isEmpty());
}

// ---- onboarding

OnboardingView::OnboardingView(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_routeHost(new QVBoxLayout), m_logo(new Logo(this)),
      m_title(plainLabel(AppFont::largeTitle(), this)),
      m_subtitle(plainLabel(AppFont::body(), this)), m_banner(new Banner(QString(), this)),
      m_languageLabel(new QLabel(this)), m_language(new QComboBox(this))
{
    // Children that take no drops leave them to this widget, which makes the whole view a target.
    setAcceptDrops(true);
    m_title->setAlignment(Qt::AlignCenter);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_logo->setAccessibleName(QString()); // decorative

    auto *routeBox = new QWidget(this);
    m_routeBox = routeBox;
    routeBox->setMaximumWidth(routeWidth);
    routeBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The layout was created without a parent in the initializer list; from here on the box owns
    // it, and widgets added to it become children of the box.
    routeBox->setLayout(m_routeHost);
    m_routeHost->setContentsMargins(0, 0, 0, 0);
    m_routeHost->setSpacing(12);

    m_languageLabel->setTextFormat(Qt::PlainText);
    m_languageLabel->setBuddy(m_language);
    auto *languageBox = new QWidget(this);
    languageBox->setMaximumWidth(languageWidth);
    auto *languageRow = new QHBoxLayout(languageBox);
    languageRow->setContentsMargins(0, 0, 0, 0);
    languageRow->addWidget(m_languageLabel);
    languageRow->addWidget(m_language, 1);
    // The rows start without text, which refreshLanguage supplies. The preference travels as the
    // row's data, so a choice does not depend on the displayed text.
    for (const LanguageEntry &entry : languageEntries)
        m_language->addItem(QString(), int(entry.preference));
    // QComboBox::activated reports the user's choice, not a change made by code. Choosing the last
    // row, for instance, reads Es back from its data and stores it; the preferenceChanged
    // connection below then brings the picker in line with the setting.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        // Only the preference is written; the main window applies it.
        m_model.settings().setPreference(
            static_cast<LanguagePreference>(m_language->itemData(index).toInt()));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(20);
    layout->addStretch(1);
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addWidget(m_banner);
    // Centred, as wide as it may be up to its limit; the row hands its real width to the
    // forms so that wrapped button texts get their height.
    auto *routeRow = new QHBoxLayout;
    routeRow->addStretch(1);
    // With stretch 1000 against 1 and 1, the box gets nearly the whole row until its maximum width
    // stops it. In a row 600 wide its share would be about 599; limited to 420, it leaves 180,
    // which the two sides split as 90 and 90.
    routeRow->addWidget(routeBox, 1000);
    routeRow->addStretch(1);
    layout->addLayout(routeRow);
    layout->addWidget(languageBox, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(&m_model.session(), &SessionState::routeChanged, this, &OnboardingView::buildRoute);
    connect(&m_model.session(), &SessionState::bannerChanged, this, &OnboardingView::refreshBanner);
    connect(&m_model.settings(), &SettingsState::preferenceChanged, this,
            &OnboardingView::refreshLanguage);
    connect(&m_model, &AppModel::textsChanged, this, &OnboardingView::retext);
    // The block does not exist yet, so this leaves out the welcome buttons; buildRoute creates
    // them with their texts in place.
    retext();
    refreshBanner();
    buildRoute();
}

// The route is checked because the forms also have FillButtons as direct children, and those carry
// no textKey. Empty on the other routes, which fitRouteWidth and retext rely on.
QList<FillButton *> OnboardingView::welcomeButtons() const
{
    if (m_model.session().route() != WelcomeRoute::Welcome || !m_block)
        return {};
    return m_block->findChildren<FillButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// Runs once at construction and then on each route change. The old block is deleted later because
// the change often starts with a click on a button inside it.
void OnboardingView::buildRoute()
{
    // The block of the earlier route goes, with its typed texts (and its camera).
    if (m_block) {
        m_block->hide();
        m_routeHost->removeWidget(m_block);
        m_block->deleteLater();
        m_block = nullptr;
    }
    const WelcomeRoute route = m_model.session().route();
    m_logo->setVisible(route == WelcomeRoute::Welcome);
    switch (route) {
    case WelcomeRoute::Welcome: {
        // Made without a parent, like the forms below; adding it to the route's layout gives it
        // one.
        m_block = new QWidget;
        auto *buttons = new QVBoxLayout(m_block);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(12);
        const struct {
            const char *key;
            bool prominent;
            WelcomeRoute to;
        } entries[] = {{"onboarding.scan", true, WelcomeRoute::Scan},
                       {"onboarding.enterCode", false, WelcomeRoute::Code},
                       {"onboarding.signIn", false, WelcomeRoute::Login}};
        for (const auto &entry : entries) {
            auto *button = new FillButton(L(entry.key), entry.prominent, m_block);
            // The key stays with the button, so retext can relabel it in place when the language
            // changes.
            button->setProperty("textKey", QString::fromLatin1(entry.key));
            // Copied because the table is local to this block and gone by the time of a click.
            const WelcomeRoute to = entry.to;
            connect(button, &QAbstractButton::clicked, this, [this, to] { m_model.showRoute(to); });
            buttons->addWidget(button);
        }
        break;
    }
    case WelcomeRoute::Scan:
        // The scan and code routes share one form; the flag adds the camera.
        m_block = new CodeForm(m_model, true);
        break;
    case WelcomeRoute::Code:
        m_block = new CodeForm(m_model, false);
        break;
    case WelcomeRoute::Login:
        m_block = new LoginForm(m_model);
        break;
    }
    // The block is used unchecked here, so each route needs a case that sets it. The two calls
    // after this look at the new block and must follow it.
    m_routeHost->addWidget(m_block);
    fitRouteWidth();
    focusFirstField();
}

// Starts again from routeWidth on each call, so a block widened once can shrink again. Buttons
// that want 380 and 460 pixels give 460; with 380 and 300 the limit stays 420. On a form there are
// no welcome buttons and the result is 420.
void OnboardingView::fitRouteWidth()
{
    // The welcome buttons keep their titles on one line: a title wider than the block (Spanish
    // under a wide font) widens the block rather than wrapping.
    int width = routeWidth;
    for (FillButton *button : welcomeButtons())
        width = std::max(width, button->sizeHint().width());
    m_routeBox->setMaximumWidth(width);
}

// Neither cast matches the plain widget of the welcome route, so nothing is focused there. The
// field is also the context of the queued call: if the form is deleted first, Qt drops the call.
void OnboardingView::focusFirstField()
{
    // A form opens with the cursor in its first field.
    QLineEdit *first = nullptr;
    if (auto *code = qobject_cast<CodeForm *>(m_block))
        first = code->field();
    else if (auto *login = qobject_cast<LoginForm *>(m_block))
        first = login->accountField();
    // The block is shown by a queued call of its own: focus it after that.
    if (first)
        QMetaObject::invokeMethod(
            first, [first] { first->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

// Renews the view's own texts; the forms listen to textsChanged themselves. The welcome buttons
// are relabelled without a rebuild, and their width is fitted again because a title in another
// language may be wider.
void OnboardingView::retext()
{
    m_title->setText(L("onboarding.title"));
    m_subtitle->setText(L("onboarding.subtitle"));
    m_languageLabel->setText(L("onboarding.language"));
    if (m_block && m_model.session().route() == WelcomeRoute::Welcome) {
        for (FillButton *button : welcomeButtons())
            button->setText(localized(button->property("textKey").toString()));
        fitRouteWidth();
    }
    refreshLanguage();
}

// The presence of a value decides whether the banner shows, not its content: an empty string would
// still show it.
void OnboardingView::refreshBanner()
{
    const std::optional<QString> &banner = m_model.session().banner();
    m_banner->setText(banner.value_or(QString()));
    m_banner->setVisible(banner.has_value());
}

void OnboardingView::refreshLanguage()
{
    // Refilling a picker announces a change of its own: keep it quiet.
    const QSignalBlocker quiet(m_language);
    for (int i = 0; i < m_language->count(); ++i)
        m_language->setItemText(i, L(languageEntries[i].key));
    // The row is found by its data. For a preference missing from the table findData gives -1,
    // which leaves the picker with no selection.
    m_language->setCurrentIndex(m_language->findData(int(m_model.settings().preference())));
}

// Decides by the kind of data alone. A file that is no picture is accepted here too, since its
// content is looked at after the drop.
void OnboardingView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls() || data->hasImage())
        event->acceptProposedAction();
}

// Qt sends move events after an accepted enter, so the kind of data has been checked by then.
void OnboardingView::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void OnboardingView::dropEvent(QDropEvent *event)
{
    // Every drop is taken at once; what it holds is read afterwards.
    event->acceptProposedAction();
    // The callback captures the model and not this view, which a sign-in may have deleted before
    // the reading ends. The text is handed over to the main thread, where the pointer is checked
    // before acceptQR is called.
    AppModel *model = &m_model;
    QRReader::read(event->mimeData(), model, [model](const QString &text) {
        runOnMainThread([self = QPointer<AppModel>(model), text] {
            if (self)
                self->acceptQR(text);
        });
    });
}
