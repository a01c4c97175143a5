#pragma once

#include "platform/file_picker.h"

class LoginItem;
class UrlOpener;

// The platform services made once by the composition root and handed to the state object, which
// gives the screens the ones they use themselves. Every pointer is Not owned and may be null
// (nothing is opened or registered then).
struct PlatformServices {
    FilePicker *filePicker = nullptr;
    UrlOpener *urlOpener = nullptr;
    LoginItem *loginItem = nullptr;

    // The file dialogs, or ones that answer every request as cancelled.
    FilePicker &picker() const
    {
        static FilePicker none;
        return filePicker ? *filePicker : none;
    }
};
