#pragma once

#include "fake_file_picker.h"
#include "platform/login_item.h"
#include "platform/url_opener.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// The platform services the state object is given (see PlatformServices): the file dialogs are
// FakeFilePicker's.

// The login items of the system, in memory: `registered` is the real state; a request fails
// when `failRequests` is set, and a registration is kept waiting for approval (not enabled) when
// `needsApproval` is set. Every request is recorded as "register" or "unregister".
class FakeLoginItem final : public LoginItem
{
public:
    bool registered = false;
    bool failRequests = false;
    bool needsApproval = false;
    QStringList requests;
    bool enabled() const override { return registered; }
    bool setEnabled(bool on) override
    {
        requests << (on ? QStringLiteral("register") : QStringLiteral("unregister"));
        if (failRequests)
            return false;
        registered = on && !needsApproval;
        return true;
    }
};

class RecordingUrlOpener final : public UrlOpener
{
public:
    QList<QUrl> opened;
    void open(const QUrl &url) override { opened << url; }
};
