#pragma once
// Reading the reply of one request: the status, the body (bounded) and its JSON.

#include "zo_json.h"

#include <QByteArray>
#include <QString>

class QNetworkReply;

// What one request came back with. `ok` is true for a 2xx status and, when JSON was expected,
// a body that parsed as JSON; `error` says why not.
struct ApiReply {
    bool ok = false;
    int status = 0;
    Json json;
    QByteArray body;
    QString error;

    // "code" of the reply object, or `missing` when there is none.
    int code(int missing = -1) const;
    bool codeIsZero() const { return ok && code() == 0; }
    // codeIsZero(); a refusal is logged with the operation's name (`what`).
    bool succeeded(const char* what) const;
    QString msg() const { return jsonString(json, "msg"); }
};

// The largest reply body a request takes in; a longer one fails the request.
inline constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;

// Aborts `reply` once its body (announced or received) passes `maxBytes`; readReplyBody then
// reports it as too large.
void limitReplyBody(QNetworkReply* reply, qint64 maxBytes);
bool replyBodyTooLarge(const QNetworkReply* reply);
QString replyTooLargeError(qint64 maxBytes);

// Judges a finished reply: status first, then the transfer, then (when expected) the JSON body.
ApiReply readReplyBody(int status, bool transferOk, const QString& transferError, QByteArray body, bool expectJson);
