#pragma once

#include <QByteArray>

// Report descriptors of typical telephony devices, written from the HID usage tables.
namespace HeadsetDescriptors {

// A USB headset with numbered reports: report 1, a consumer-control collection (volume up and
// down); report 2, a telephony headset collection: hook switch, phone mute, flash and redial bits,
// a key-pad array, and the off-hook, ring, mute and hold lights.
inline QByteArray numbered()
{
    return QByteArray::fromHex(
        "050C 0901 A101"           // Consumer / Consumer Control / Application
        "8501 1500 2501"           // Report 1, logical 0..1
        "09E9 09EA 7501 9502 8102" // Volume up, down: 2 x 1 bit, Data,Var,Abs
        "9506 8103"                // 6 bits of padding
        "C0"
        "050B 0905 A101"                     // Telephony / Headset / Application
        "8502 1500 2501"                     // Report 2, logical 0..1
        "0920 7501 9501 8122"                // Hook switch: 1 bit, Data,Var,Abs,No Preferred
        "092F 0921 0924 9503 8106"           // Phone mute, flash, redial: 3 x 1 bit, Data,Var,Rel
        "9504 8103"                          // 4 bits of padding
        "19B0 29BB 1501 250C 7504 9501 8100" // Phone keys 0..#: array of one 4-bit slot
        "9501 8103"                          // 4 bits of padding
        "0508 1500 2501"                     // LED page, logical 0..1
        "0917 0918 0909 0920 7501 9504 9122" // Off-hook, ring, mute, hold: outputs
        "9504 9103"                          // 4 bits of padding
        "C0");
}

// A handset without report numbers whose buttons are an array of two 2-bit slots naming the hook
// switch and phone mute with 4-byte usages, and only two lights (ring and mute) followed by 14
// bits of padding: no off-hook light.
inline QByteArray unnumbered()
{
    return QByteArray::fromHex(
        "050B 0904 A101"                          // Telephony / Handset / Application
        "0509"                                    // Button page (the usages name their own page)
        "0B20000B00 0B2F000B00"                   // Telephony hook switch, telephony phone mute
        "1501 2502 7502 9502 8100"                // logical 1..2, 2 slots of 2 bits, Data,Array,Abs
        "7504 9501 8103"                          // 4 bits of padding
        "0508 1500 2501 0918 0909 7501 9502 9102" // Ring, mute lights
        "750E 9501 9103"                          // 14 bits of padding
        "C0");
}

// A boot keyboard: no telephony collection, but lights of its own.
inline QByteArray keyboard()
{
    return QByteArray::fromHex("0501 0906 A101 0507 19E0 29E7 1500 2501 7501 9508 8102"
                               "9501 7508 8101"
                               "9505 7501 0508 1901 2905 9102 9501 7503 9101"
                               "9506 7508 1500 2565 0507 1900 2965 8100"
                               "C0");
}

// Crafted: the phone-mute usage repeated over a Report Count of two, so two values of one report
// carry it.
inline QByteArray repeatedMute()
{
    return QByteArray::fromHex("050B 0905 A101"
                               "1500 2501 7501 092F 9502 8102" // phone mute, twice
                               "9506 8103"                     // 6 bits of padding
                               "C0");
}

// Crafted: 12,288 one-bit hook switches in one report of 1,536 bytes.
inline QByteArray hookFlood()
{
    return QByteArray::fromHex("050B 0905 A101"
                               "0920 1500 2501 7501 960030 8102" // hook switch x 12288
                               "C0");
}

// Crafted: an array of 255 byte slots, every one of which can name the hook switch.
inline QByteArray hookArrayFlood()
{
    return QByteArray::fromHex("050B 0905 A101"
                               "0920 1501 2501 7508 96FF00 8100" // 255 slots, value 1: hook
                               "C0");
}

// Telephony usages outside the telephony collection: report 1 is the headset's phone mute;
// report 2 puts a hook switch inside a consumer-control collection, report 3 one outside any
// collection.
inline QByteArray strayTelephonyUsages()
{
    return QByteArray::fromHex("050B 0905 A101"
                               "8501 092F 1500 2501 7501 9501 8102 7507 8103"
                               "C0"
                               "050C 0901 A101"
                               "8502 050B 0920 1500 2501 7501 9501 8102 7507 8103"
                               "C0"
                               "8503 050B 0920 1500 2501 7501 9501 8102 7507 8103");
}

// Crafted: one application collection of `page` and `usage` holding 583 array items of one
// byte slot each, every item naming usages 0 to 0xFFFF (cut to 12,288 each): 4,094 bytes that
// name 7.16 million usages.
inline QByteArray wideRanges(const char *pageAndUsage = "050B 0905")
{
    QByteArray bytes =
        QByteArray::fromHex(pageAndUsage) + QByteArray::fromHex("A101 25FF 7508 9501");
    for (int i = 0; i < 583; ++i)
        bytes += QByteArray::fromHex("1900 2AFFFF 8100");
    return bytes + QByteArray::fromHex("C0");
}

} // namespace HeadsetDescriptors
