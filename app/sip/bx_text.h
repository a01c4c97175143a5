#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

// Pure text rules of the SIP engine. No library calls, no state.

// Library text (UTF-8) to QString; text that is not valid UTF-8 gives the empty string.
QString BXString(const std::string &text);
// Removes trailing blanks, tabs, CR and LF and leading blanks and tabs.
QString BXTrim(const QString &text);
// The user part of a SIP URI: after the first "sip:" up to "@", ">" or ";". A part of two or more
// characters that begins with a double quote gives the empty text.
QString BXUser(const QString &uri);

namespace BXText {

// "sip:<host>:<port>;transport=tls"; a port below 1 becomes 5061.
QString registrarURI(const QString &host, int port);
// The host part of a registrar URI: after the first "sip:" up to ":" or ";".
QString domain(const QString &registrarURI);
// Whether an invitation asks to be answered automatically. headers holds "Name: value" lines of
// the headers the library exposes (Alert-Info, Call-Info, Answer-Mode, Priv-Answer-Mode).
bool asksAutoAnswer(const QString &headers);
// The caller's display name from the values of From, P-Asserted-Identity and Remote-Party-ID, in
// that order: the first acceptable one (not empty, no "sip:", no "@", at least one letter).
QString callerName(const QStringList &headerValues);
// Registration report to the application's registration state.
enum class RegReport { Ok, Progress, Cleared, Failed, None };
// code: the last SIP status of the registration; transportError: the library could not reach
// the registrar (no answer, TLS or connection failure).
QString registrationState(RegReport report, int code, bool transportError);
// One dialog of a dialog-info document (RFC 4235): its id and its state text as written.
struct Dialog {
    QString id;
    QString state;
    bool operator==(const Dialog &) const = default;
};
// A dialog-info document. A notifier that keeps several reports of one line (one per call, or
// one per publication of the same call) lists them all, in no particular order.
struct DialogInfo {
    bool valid = false;   // a dialog-info document that could be read
    bool partial = false; // state="partial": only the dialogs that changed
    std::optional<std::uint64_t> version;
    QList<Dialog> dialogs; // in document order
};
DialogInfo dialogInfo(const QByteArray &dialogInfoXml);
// The state of a line with these dialogs: that of the dialog furthest into a call (confirmed,
// then early, proceeding, trying, then any other text, then terminated). A dialog listed more
// than once counts with its furthest state: a dialog never goes back. Empty without a dialog.
QString lineState(const QList<Dialog> &dialogs);
// The line state of one whole document; the empty text when it lists no dialog or cannot be read.
QString dialogState(const QByteArray &dialogInfoXml);
// Microphone level of one frame of signed 16-bit samples: 14 x RMS, capped at 1.
float level(const std::int16_t *samples, std::size_t count);
// The Contact parameters that name this device to the registrar (RFC 5626): the instance as
// given, quoted, with the registration's flow number; empty when there is no instance or when it
// cannot go inside a quoted parameter.
QString contactInstance(const QString &instance);
// The standard reason phrase of a SIP status code used by the engine ("Decline" for 603).
QString reasonPhrase(int status);

} // namespace BXText
