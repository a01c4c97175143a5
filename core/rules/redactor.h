#pragma once

#include <QString>

// Removes credentials from a line before it reaches the diagnostics log, which the user may
// export and send. What names a secret (header, field, parameter, "inline", "master key") stays
// readable; the secret itself becomes "[redacted]". Safe to call from any thread.
namespace Redactor {

QString redact(const QString &text);

// The fixed prefix of the service's own tokens (a deployment value).
QString tokenPrefix();

} // namespace Redactor
