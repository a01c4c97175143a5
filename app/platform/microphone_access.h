#pragma once

#include <qcoro/qcorotask.h>

// Whether the program may capture audio, as the platform reports it.
enum class MicAuthorization { NotDetermined, Restricted, Denied, Authorized };

class MicrophoneAccess
{
public:
    virtual ~MicrophoneAccess() = default;
    virtual MicAuthorization status() const = 0;
    // Asks the user; resolves to their answer.
    virtual QCoro::Task<bool> request() = 0;
};
