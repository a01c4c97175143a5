#pragma once

#include "microphone_access.h"

// Linux desktops grant every program of the user the microphone: there is no question to ask
// and no refusal to report (a sandbox's portal would be the exception, and we do not run in one).
class SystemMicrophoneAccess final : public MicrophoneAccess
{
public:
    MicAuthorization status() const override { return MicAuthorization::Authorized; }
    QCoro::Task<bool> request() override { co_return true; }
};
