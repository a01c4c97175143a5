#pragma once

#include "api_error.h"

#include <QString>
#include <QStringList>

// Builds request paths and queries. An identifier received from the service enters a path only
// as one percent-encoded segment, so that it can never move a request (and its bearer token) to
// another path.
namespace APIPath {

// One path segment: every byte outside the unreserved set (letters, digits, "-", ".", "_", "~")
// is percent-encoded, "/" included. An empty text, "." or ".." is refused.
APIResult<QString> segment(const QString &identifier);

// Fills each "{}" of the pattern with the encoded segment of the next identifier:
// format("/chat/threads/{}/messages", {id}). Fails when an identifier is refused or when the
// number of identifiers does not match the pattern.
APIResult<QString> format(const QString &pattern, const QStringList &identifiers);

// A query name or value fully percent-encoded ("+" included: a number "+1514..." must not arrive
// as a blank).
QByteArray queryComponent(const QString &text);

} // namespace APIPath
