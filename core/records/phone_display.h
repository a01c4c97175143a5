#pragma once

#include <QString>

// The display form of a phone number that a contact record fills in when the service sends
// none: with exactly 10 number characters "(AAA) BBB-CCCC", with 11 starting with "1"
// "1 (AAA) BBB-CCCC", otherwise the text unchanged. Number characters are those Unicode counts as
// numeric, in any script; everything else is dropped.
QString contactPhoneDisplay(const QString &phone);
