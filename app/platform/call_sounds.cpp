#include "call_sounds.h"

namespace {
// A sound of the engine's as the state object holds a sound.
class EngineSound final : public SoundPlayer
{
public:
    explicit EngineSound(std::unique_ptr<SipSound> sound) : m_sound(std::move(sound)) {}
    void stop() override { m_sound->stop(); }
    bool isPlaying() const override { return m_sound->isPlaying(); }

private:
    std::unique_ptr<SipSound> m_sound;
};
} // namespace

namespace CallSounds {

std::unique_ptr<SoundPlayer> startRingtone(SipCommands &engine)
{
    return held(engine.playSound(ringtone(), -1));
}

std::unique_ptr<SoundPlayer> held(std::unique_ptr<SipSound> sound)
{
    if (!sound)
        return nullptr;
    return std::make_unique<EngineSound>(std::move(sound));
}

} // namespace CallSounds
