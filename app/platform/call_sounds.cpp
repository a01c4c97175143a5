#include "call_sounds.h"

#include <QPointer>

#include <QCoroSignal>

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
// A recording played through the engine's writer.
class EngineRecording final : public AudioClip
{
public:
    EngineRecording(SipCommands &engine, SipSoundClip clip)
        : m_engine(engine), m_clip(std::move(clip))
    {}
    ~EngineRecording() override { stop(); }

    void play() override
    {
        stop();
        m_sound = m_engine.playSound(m_clip, 1, [this] {
            // Only the sound still held ends by itself: a stopped one is not told.
            m_sound.reset();
            finished();
        });
    }
    // A pause ends the sound: the next play starts from the beginning.
    void pause() override { stop(); }
    void stop() override
    {
        if (m_sound)
            m_sound->stop();
        m_sound.reset();
    }
    bool isPlaying() const override { return m_sound && m_sound->isPlaying(); }

private:
    SipCommands &m_engine;
    const SipSoundClip m_clip;
    std::unique_ptr<SipSound> m_sound;
};

// Wakes the loading once the engine has decoded the recording.
class DecodedRecording final : public QObject
{
    Q_OBJECT
public:
    SipSoundClip clip;
Q_SIGNALS:
    void ready();
};

} // namespace

namespace CallSounds {

QCoro::Task<std::unique_ptr<AudioClip>> loadRecording(SipCommands &engine, QString path)
{
    DecodedRecording decoded;
    bool answered = false;
    engine.loadSound(path,
                     [target = QPointer<DecodedRecording>(&decoded), &answered](SipSoundClip clip) {
                         if (!target)
                             return;
                         answered = true;
                         target->clip = std::move(clip);
                         Q_EMIT target->ready();
                     });
    if (!answered)
        co_await qCoro(&decoded, &DecodedRecording::ready);
    if (decoded.clip.empty())
        co_return std::unique_ptr<AudioClip>();
    co_return std::make_unique<EngineRecording>(engine, std::move(decoded.clip));
}

std::unique_ptr<SoundPlayer> startRingtone(SipCommands &engine)
{
    return held(engine.playSound(ringtone(), -1, {}));
}

std::unique_ptr<SoundPlayer> held(std::unique_ptr<SipSound> sound)
{
    if (!sound)
        return nullptr;
    return std::make_unique<EngineSound>(std::move(sound));
}

} // namespace CallSounds

#include "call_sounds.moc"
