#pragma once

// The owner of the call window: creates it on first use and keeps it.
class CallPresenter
{
public:
    virtual ~CallPresenter() = default;
    // Shows the call window in front and makes it the key window.
    virtual void present() = 0;
    // Orders the window out, when there is one.
    virtual void hide() = 0;
    // Builds the window ahead, hidden, so that the first present only shows it. Nothing by
    // default.
    virtual void prepare() {}
};
