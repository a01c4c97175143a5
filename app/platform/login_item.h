#pragma once

#include <QString>

// Whether the program opens when the user logs in.
class LoginItem
{
public:
    virtual ~LoginItem() = default;
    // The real state, read anew on each call.
    virtual bool enabled() const = 0;
    // Registers (true) or unregisters (false) the program; false when the request failed.
    virtual bool setEnabled(bool on) = 0;
};

// An XDG autostart entry "<application ID>.desktop" in $XDG_CONFIG_HOME/autostart. Enabled when
// the file exists and says neither Hidden=true nor X-GNOME-Autostart-enabled=false. Written
// atomically; removed to unregister.
class XdgAutostart final : public LoginItem
{
public:
    // `program`: the executable to start (the running one by default); `folder`: the autostart
    // folder ($XDG_CONFIG_HOME/autostart by default).
    explicit XdgAutostart(QString program = {}, QString folder = {});
    bool enabled() const override;
    bool setEnabled(bool on) override;

    QString path() const;
    // The entry's text for a program.
    static QByteArray entry(const QString &program);
    // A value quoted for an Exec key as the Desktop Entry specification says: within double
    // quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash, then every backslash doubled
    // for the string escaping of the file format, and `%` written `%%`.
    static QString quoteExec(const QString &argument);

private:
    QString m_program;
    QString m_folder;
};
