#pragma once

#include <QUrl>

// Opens an address in the user's default browser.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl &url) = 0;
};

// Through QDesktopServices.
class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &url) override;
};
