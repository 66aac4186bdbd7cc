/*
 * Turns a finished network reply into an ApiReply and cuts off one whose body grows past a limit.
 * limitReplyBody marks the reply before it aborts it, so replyBodyTooLarge can later tell that
 * abort from another transfer failure. readReplyBody works on plain values and stops at the first
 * check that fails.
 */
#include "zo_reply.h"

#include <QNetworkReply>

namespace {
const char* const kTooLargeProperty = "velnor_reply_too_large";
}

int ApiReply::code(int missing) const
{
    if (!json.is_object())
        return missing;
    auto it = json.find("code");
    if (it == json.end() || !it->is_number_integer())
        return missing;
    return it->get<int>();
}

void limitReplyBody(QNetworkReply* reply, qint64 maxBytes)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if ((received > maxBytes || total > maxBytes) && !reply->property(kTooLargeProperty).toBool()) {
            // Set before abort(), because abort() makes the reply finish and a handler of that may
            // ask replyBodyTooLarge.
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
}

bool replyBodyTooLarge(const QNetworkReply* reply)
{
    return reply->property(kTooLargeProperty).toBool();
}

QString replyTooLargeError(qint64 maxBytes)
{
    return QStringLiteral("the reply is larger than %1 bytes").arg(maxBytes);
}

ApiReply readReplyBody(int status, bool transferOk, const QString& transferError, QByteArray body, bool expectJson)
{
    ApiReply out;
    out.status = status;
    out.body = std::move(body);
    if (status < 200 || status > 299) {
        // Status 0 carries no HTTP answer, so the transfer's own error is used; 404 gives "HTTP
        // status 404".
        out.error = status ? QStringLiteral("HTTP status %1").arg(status) : transferError;
        return out;
    }
    if (!transferOk) {
        out.error = transferError;
        return out;
    }
    if (expectJson) {
        out.json = parseJson(out.body);
        if (out.json.is_discarded()) {
            out.json = Json();
            out.error = QStringLiteral("the reply is not JSON");
            return out;
        }
    }
    out.ok = true;
    return out;
}
