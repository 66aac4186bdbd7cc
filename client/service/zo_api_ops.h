#pragma once
// What the operations of Velnor_API share beside the request helper: reading one member out of a
// reply, fetching a list the client keeps, and the reason a form shows when a request comes to
// nothing. Only the service client's own sources include this.
//
// The coroutines take their arguments by value; callers name the task before awaiting it, so no
// argument is a temporary that lives across the suspension (GCC 12).

#include "zo_api.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The failure result of a request asked for an account that has signed out since (`what` is
// printed with it): `dropped`, and nothing of the reply.
ApiReply droppedReply(const QString& what);

// Ends `reply` when the account signed in now ends (Velnor_API::accountEnded).
void endWithAccountOf(Velnor_API* api, QNetworkReply* reply);

// The member `key` of an ok reply object when it is of the kind `kind`; the "code" is not read.
// `missing`, when not empty, is printed when an ok reply lacks such a member.
const Json* replyMember(const ApiReply& r, const char* key, Json::value_t kind = Json::value_t::array,
                        const QString& missing = {});

// The same for a reply with "code" 0: a refusal or a failed request has no member (and prints
// nothing here).
const Json* acceptedMember(const ApiReply& r, const char* key, Json::value_t kind = Json::value_t::array,
                           const QString& missing = {});

// Why a request came to nothing, as the forms show it: the service's "msg" when it answered,
// "Exception" when it could not be asked or its answer was unreadable.
QString failureReason(const ApiReply& r);

// codeIsZero(); otherwise `reason` takes failureReason(r).
bool acceptedOrReason(const ApiReply& r, QString& reason);

// A GET of `path` (the token added): true when the service answered with "code" 0.
QCoro::Task<bool> askAccepted(Velnor_API* api, QString path, Query query);

// A list the client asks the service for: a GET of `path` (the token added) whose accepted reply
// holds the list in `key`.
struct ListRequest {
    QString path;
    Query query;
    const char* key = "data";
    QString missing;  // printed when an accepted reply lacks the list
    qint64 maxReplyBytes = 0;  // 0: the client's replyBodyLimit
};

// The list of an accepted reply. Nothing when the request failed or was refused, when the reply
// holds no such list, or when the client was deleted while the request ran.
QCoro::Task<std::optional<Json>> fetchList(Velnor_API* api, ListRequest request);

// fetchList into the member `into`, which keeps what it held when nothing came. `printAs`, when
// given, prints the stored list as "<printAs>: <list>".
QCoro::Task<bool> fetchListInto(Velnor_API* api, ListRequest request, Json Velnor_API::*into,
                                const char* printAs = nullptr);
