#pragma once

#include "app_model.h"
#include "directory/directory_parts.h"

#include <QDebug>

// The operations of the state object that the directory screens start and that belong to the
// voicemail and SMS features: each starts the state object's operation of that name as a task of
// its own. Until a build of the state object has the operation, the request is written to the
// debug log and nothing else happens (the screens stay usable).
namespace StateOperations {

template <typename Model = AppModel> void playVoicemail(Model &model, const Voicemail &voicemail)
{
    if constexpr (requires { model.playVoicemail(voicemail); })
        startTask([&model, voicemail] { return model.playVoicemail(voicemail); });
    else
        qDebug() << "voicemail playback is not available in this build";
}

template <typename Model = AppModel> void deleteVoicemail(Model &model, const Voicemail &voicemail)
{
    if constexpr (requires { model.deleteVoicemail(voicemail); })
        startTask([&model, voicemail] { return model.deleteVoicemail(voicemail); });
    else
        qDebug() << "voicemail deletion is not available in this build";
}

template <typename Model = AppModel> void openThread(Model &model, const QString &contact)
{
    if constexpr (requires { model.openThread(contact); })
        startTask([&model, contact] { return model.openThread(contact); });
    else
        qDebug() << "opening an SMS conversation is not available in this build";
}

} // namespace StateOperations
