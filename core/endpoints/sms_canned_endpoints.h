#pragma once

#include "api/api_client.h"
#include "records/sms_canned.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The endpoints of the account's SMS templates, auto-replies and scheduled messages. None of
// them has a disk snapshot: every list comes from the service. Identifiers are the texts of the
// records' ids and enter paths as one encoded segment.
namespace Endpoints {

// --- templates ---

// GET /sms/templates: the list under "templates" (or "items", "data", "results").
QCoro::Task<APIResult<QList<SMSTemplate>>> templates(APIClient &client);
// POST /sms/templates with {"body", "label"}: the template under "template" of the reply.
QCoro::Task<APIResult<SMSTemplate>> createTemplate(APIClient &client, QString label, QString body);
// PUT /sms/templates/<id> with {"body", "label"}: the template under "template".
QCoro::Task<APIResult<SMSTemplate>> updateTemplate(APIClient &client, QString id, QString label,
                                                   QString body);
// DELETE /sms/templates/<id>, no body; the reply body is not read.
QCoro::Task<APIResult<void>> deleteTemplate(APIClient &client, QString id);
// PUT /sms/templates/order with {"ids": [...]} (decimal texts as numbers): the list of the reply
// under "templates", in the service's order.
QCoro::Task<APIResult<QList<SMSTemplate>>> reorderTemplates(APIClient &client, QStringList ids);

// --- auto-replies ---

// GET /sms/auto-replies: {"did"?, "match"?, "replies"?}; an unknown "match" is Whole.
QCoro::Task<APIResult<SMSAutoReplies>> autoReplies(APIClient &client);
// PUT /sms/auto-replies/match with {"match"}: the reply's "match" when it is one of the three
// raw values, else the mode sent.
QCoro::Task<APIResult<AutoReplyMatchMode>> setAutoReplyMatch(APIClient &client,
                                                             AutoReplyMatchMode mode);
// POST /sms/auto-replies with {"body", "enabled", "keyword"}: the rule under "reply".
QCoro::Task<APIResult<SMSAutoReply>> createAutoReply(APIClient &client, QString keyword,
                                                     QString body, bool enabled);
// PUT /sms/auto-replies/<id>, as create.
QCoro::Task<APIResult<SMSAutoReply>> updateAutoReply(APIClient &client, QString id, QString keyword,
                                                     QString body, bool enabled);
// DELETE /sms/auto-replies/<id>, no body; the reply body is not read.
QCoro::Task<APIResult<void>> deleteAutoReply(APIClient &client, QString id);
// PUT /sms/auto-replies/order with {"ids": [...]}: the reply's "replies" (an object is required;
// a bare array is not accepted), empty when absent.
QCoro::Task<APIResult<QList<SMSAutoReply>>> reorderAutoReplies(APIClient &client, QStringList ids);

// --- scheduled messages ---

// GET /sms/scheduled?[status=]&limit=&offset=: the list under "jobs". An absent and an empty
// status make the same request.
QCoro::Task<APIResult<QList<SMSScheduledJob>>> scheduledJobs(APIClient &client,
                                                             std::optional<QString> status,
                                                             std::int64_t limit,
                                                             std::int64_t offset);
// POST /sms/scheduled with {"contact", "message", "send_at"}: the job under "job".
QCoro::Task<APIResult<SMSScheduledJob>> createScheduled(APIClient &client, QString contact,
                                                        QString message, QString sendAt);
// POST /sms/scheduled/<id>/cancel, no body: the job after the cancel, under "job".
QCoro::Task<APIResult<SMSScheduledJob>> cancelScheduled(APIClient &client, QString id);

} // namespace Endpoints
