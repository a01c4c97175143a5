#pragma once

#include "api/api_client.h"
#include "records/contacts.h"
#include "records/extensions.h"
#include "records/history.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>

// The endpoints of the contact book, the company directory with its line states, the call
// history and the voicemail. Contact and voicemail identifiers are the texts of the records' ids
// and enter paths as one encoded segment.
namespace Endpoints {

// --- contacts ---

// GET /contacts: the whole book, under "contacts" (or "items", "data", "results").
QCoro::Task<APIResult<QList<Contact>>> contacts(APIClient &client);
// POST /contacts with the form's seven strings: the contact under "contact" of the reply.
QCoro::Task<APIResult<Contact>> createContact(APIClient &client, ContactInput input);
// PATCH /contacts/<id> with the whole form (empty texts included): the contact under "contact".
QCoro::Task<APIResult<Contact>> updateContact(APIClient &client, QString id, ContactInput input);
// DELETE /contacts/<id>, no body; the reply body is not read.
QCoro::Task<APIResult<void>> deleteContact(APIClient &client, QString id);

// --- directory, history, voicemail ---

// GET /extensions: the list under "extensions", in the service's order.
QCoro::Task<APIResult<QList<ExtensionRow>>> extensions(APIClient &client);
// GET /extensions/status: the whole reply as ExtensionStatus ("states" required).
QCoro::Task<APIResult<ExtensionStatus>> extensionStatus(APIClient &client);
// GET /calls?limit=&offset= (both always): the list under "calls".
QCoro::Task<APIResult<QList<CallHistoryItem>>> calls(APIClient &client, std::int64_t limit,
                                                     std::int64_t offset);
// GET /voicemails?limit=&offset= (both always): the list under "voicemails".
QCoro::Task<APIResult<QList<Voicemail>>> voicemails(APIClient &client, std::int64_t limit,
                                                    std::int64_t offset);
// POST /voicemails/<id>/read, no body; the reply body is not read.
QCoro::Task<APIResult<void>> markVoicemailRead(APIClient &client, QString id);
// DELETE /voicemails/<id>, no body; the reply body is not read.
QCoro::Task<APIResult<void>> deleteVoicemail(APIClient &client, QString id);

} // namespace Endpoints
