#pragma once

#include "hid_descriptor.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class Clock;
class HidDeviceSource;
struct HidDeviceInfo;

// An attached telephony headset, as the control lists it and as setLED() takes it.
struct HeadsetDevice {
    QString path;    // the device node
    QString product; // the product name the device gives, may be empty
    bool operator==(const HeadsetDevice &) const = default;
};

// Telephony headsets and handsets (HID devices with a top-level collection on the telephony
// page): their hook switch and phone-mute button become calls of onHook and onMute, and their
// ring, off-hook and mute lights are set by setLED().
//
// Main thread only: the device source delivers attachment, removal and input reports from the
// main event loop, and onHook, onMute and log are called there, synchronously.
class HeadsetControl : public QObject
{
    Q_OBJECT
public:
    static constexpr std::uint16_t telephonyPage = 0x0B;
    static constexpr std::uint16_t hookSwitchUsage = 0x20;
    static constexpr std::uint16_t phoneMuteUsage = 0x2F;
    static constexpr std::uint16_t ledPage = 0x08;
    static constexpr int ringLED = 0x18;
    static constexpr int offHookLED = 0x17;
    static constexpr int muteLED = 0x09;

    // Raw HID devices of this system (hidraw on Linux, none elsewhere), the system's clock.
    explicit HeadsetControl(QObject *parent = nullptr);
    // `source`: Owned (becomes a child). `clock`: times the hook switch's 1 s rule; must outlive
    // the control.
    HeadsetControl(HidDeviceSource *source, const Clock &clock, QObject *parent = nullptr);
    ~HeadsetControl() override;

    // Run for a hook-switch event that counts, and for a phone-mute press.
    std::function<void()> onHook;
    std::function<void()> onMute;
    // Receives the diagnostics lines ("headset: ...").
    std::function<void(const QString &)> log;

    // The state last shown on the lights; written by the application's light synchronization.
    bool ringing = false;
    bool offHook = false;
    bool muted = false;

    // The attached headsets, in order of attachment.
    const QList<HeadsetDevice> &devices() const { return attachedDevices; }

    // Starts watching for headsets; a second call does nothing. When devices cannot be watched
    // at all the log gets "headset: HID open failed 0x%08x" and no headset is ever attached.
    void start();

    // Sets the first LED-page element with `usage` of `device` to 1 (on) or 0 (off), sending
    // the whole output report with the other lights as they were last set. A device without
    // that light, or no longer attached, is left alone.
    void setLED(int usage, bool on, const HeadsetDevice &device);

private:
    struct Attached;

    void attach(const HidDeviceInfo &info);
    void detach(const QString &path);
    void receive(const QString &path, const QByteArray &report);
    void handle(HidUsage usage, std::int64_t value);
    void write(const QString &line) const;

    HidDeviceSource *source; // Owned (child).
    const Clock *clock;      // Not owned.
    bool started = false;
    std::optional<QDateTime> lastHookRise; // none: the distant past
    QList<HeadsetDevice> attachedDevices;
    QHash<QString, Attached *> attached; // by path. Owned.
};
