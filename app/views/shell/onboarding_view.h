#pragma once

#include "state/call_types.h"

#include <QWidget>

class AppModel;
class Banner;
class FillButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QRCameraView;
class QVBoxLayout;

// A text field of the onboarding forms: 17-pixel text with padding 16 by 14 on the text
// background, in a rounded rectangle of radius 12 outlined in the separator colour.
class OnboardingField : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingField(const QString &placeholder, bool secure = false,
                             QWidget *parent = nullptr);
    QLineEdit *lineEdit() const { return m_edit; }
    static constexpr int radius = 12;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_edit;
};

// The pairing-code form of the routes "scan" (with the camera) and "code". Its text starts
// empty, takes the prefilled code when it opens empty and every later non-empty prefilled code.
class CodeForm : public QWidget
{
    Q_OBJECT
public:
    CodeForm(AppModel &model, bool scanning, QWidget *parent = nullptr);
    QLineEdit *field() const;
    FillButton *cancelButton() const { return m_cancel; }
    FillButton *pairButton() const { return m_pair; }
    QRCameraView *camera() const { return m_camera; }
    bool scanning() const { return m_scanning; }

private:
    void refresh();

    AppModel &m_model;
    const bool m_scanning;
    QLabel *m_title;
    QLabel *m_hint;
    OnboardingField *m_field;
    QRCameraView *m_camera = nullptr;
    FillButton *m_cancel;
    FillButton *m_pair;
};

// The account form of the route "login". The password lives only in this form.
class LoginForm : public QWidget
{
    Q_OBJECT
public:
    explicit LoginForm(AppModel &model, QWidget *parent = nullptr);
    QLineEdit *accountField() const;
    QLineEdit *passwordField() const;
    FillButton *cancelButton() const { return m_cancel; }
    FillButton *signInButton() const { return m_signIn; }

private:
    void refresh();

    AppModel &m_model;
    QLabel *m_title;
    QLabel *m_hint;
    OnboardingField *m_account;
    OnboardingField *m_password;
    FillButton *m_cancel;
    FillButton *m_signIn;
};

// What the main window shows while nobody is signed in: the logo (welcome route only), the
// title and subtitle, the banner, the block of the current route, and the language picker. The
// route's block is built anew on every route change. Pictures of a pairing QR code (files or
// image data) dropped anywhere on it are read and handed to AppModel::acceptQR.
class OnboardingView : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingView(AppModel &model, QWidget *parent = nullptr);

    static constexpr int routeWidth = 420;
    static constexpr int languageWidth = 280;

    QWidget *logo() const { return m_logo; }
    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    Banner *banner() const { return m_banner; }
    // The block of the current route (the welcome buttons or a form).
    QWidget *routeBlock() const { return m_block; }
    QComboBox *languagePicker() const { return m_language; }
    QLabel *languageLabel() const { return m_languageLabel; }
    QList<FillButton *> welcomeButtons() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildRoute();
    void fitRouteWidth();
    void focusFirstField();
    void retext();
    void refreshBanner();
    void refreshLanguage();

    AppModel &m_model;
    QVBoxLayout *m_routeHost;
    QWidget *m_routeBox = nullptr;
    QWidget *m_logo;
    QLabel *m_title;
    QLabel *m_subtitle;
    Banner *m_banner;
    QWidget *m_block = nullptr;
    QLabel *m_languageLabel;
    QComboBox *m_language;
};
