// The user's pens: list, status, options, firmware and the pen chat.

#include "zo_api.h"
#include "zo_api_ops.h"
#include "zo_log.h"

#include <QPointer>

using velnor::print;

namespace {

// Asks the service about the user's pens, each request being one coroutine that turns the reply
// into a plain value. Request failures come back as false, an empty list, a default status or the
// -999 object built here, not as exceptions. getdevices fills userDevices, which getDeviceModel
// then searches without asking the service, so the models it finds are as old as that list.
Json exceptionMap()
{
    return Json{{"code", -999}, {"msg", "Exception"}};
}

// One pen from a positional row of "/getdevices".
Json deviceEntry(const Json& row)
{
    // Index 6 is the highest one read without a further check, so seven entries are the minimum.
    // The throw ends in the catch of getdevices, which then rejects the whole reply.
    if (!row.is_array() || row.size() < 7)
        throw std::runtime_error("a device row has too few entries");
    Json model = "";
    // The model sits at index 9 and needs a row of ten: with seven to nine entries, or null there,
    // the model stays "".
    if (row.size() > 9 && !row[9].is_null())
        model = row[9];
    // Battery and status are fixed starting values, not read from the row; getdevinfo asks for the
    // real ones and does not write them back here.
    return Json{{"id", row[3]},      {"key", row[4]},         {"name", row[2]},      {"devtype", row[6]},
                {"model", model},    {"battery", ""},         {"status", "offline"}};
}

}  // namespace

QCoro::Task<bool> Velnor_API::getdevices()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/getdevices"));
    // The client may be deleted while the request runs, so self is tested before a member is
    // touched. A failure leaves userDevices as it was and emits nothing.
    if (!self || !r.codeIsZero())
        co_return false;
    try {
        const Json& rows = r.json.at("devices");
        if (!rows.is_array())
            throw std::runtime_error("devices is not a list");
        // Built aside, so a bad row never leaves half a list behind.
        Json devices = Json::array();
        for (const Json& row : rows)
            devices.push_back(deviceEntry(row));
        // The list is replaced before the signal, so a directly connected slot already reads the
        // new one.
        userDevices = std::move(devices);
        emit devicesChanged();
        co_return true;
    } catch (const std::exception& e) {
        print(QStringLiteral("getdevices error: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

// Returns the model of the first entry whose id equals devid, or a null string when no entry does.
// Ids keep the JSON type the service sent, so an id stored as the number 42 does not match "42".
QString Velnor_API::getDeviceModel(const QString& devid) const
{
    const std::string id = toStd(devid);
    for (const Json& d : userDevices) {
        auto it = d.find("id");
        if (it != d.end() && it->is_string() && it->get<std::string>() == id)
            return jsonString(d, "model");
    }
    return QString();
}

QCoro::Task<Json> Velnor_API::getDevicetypes()
{
    ApiReply r = co_await get(QStringLiteral("/getdevicetypes"));
    if (r.ok)
        print(QStringLiteral("getdevicetypes: %1").arg(jsonText(r.json)));
    const Json* types =
        acceptedMember(r, "list", Json::value_t::array, QStringLiteral("getdevicetypes: the reply has no list"));
    // The pointer leads into r, which ends with this coroutine, so the list is copied out.
    co_return types ? *types : Json::array();
}

QCoro::Task<Json> Velnor_API::getdevinfo(QString devid)
{
    // Both the answer for a failed or refused request and the base that a good reply is written
    // over.
    const Json start{{"status", "offline"}, {"battery", "unknown"}};
    // "access_token" goes first here.
    const Query query{{QString("access_token"), accessToken}, {QString("devid"), devid}};
    ApiReply r = co_await get(QStringLiteral("/checkdevicestatus"), query, false);
    if (!r.codeIsZero())
        co_return start;
    try {
        const Json& msg = r.json.at("msg");
        // Filled as a copy: when "status" is there but "battery" is missing, at() throws and the
        // caller gets the untouched start, not a mix of both.
        Json info = start;
        info["status"] = msg.at("status");
        info["battery"] = msg.at("battery");
        // "alltime" decides for all four usage members; without it none of them is set, so readers
        // must test for it first.
        if (msg.contains("alltime")) {
            info["alltime"] = msg.at("alltime");
            info["areadyuse"] = msg.value("areadyuse", Json());
            // Missing and null both end up as 0 for the two month values, while "areadyuse" stays
            // null when it is missing.
            const Json month = msg.value("thismonth", Json());
            const Json monthUsage = msg.value("thismonthusage", Json());
            info["thismonth"] = month.is_null() ? Json(0) : month;
            info["thismonthusage"] = monthUsage.is_null() ? Json(0) : monthUsage;
        }
        // The defaults stand in for a missing or null "opt" as a whole; an "opt" that lacks single
        // members is passed on as it is.
        auto opt = msg.find("opt");
        if (opt != msg.end() && !opt->is_null())
            info["opt"] = *opt;
        else
            info["opt"] = Json{{"powerofftime", 120}, {"timelimited", 18000}, {"version", "1.0.0.2"}};
        co_return info;
    } catch (const std::exception& e) {
        print(QStringLiteral("getdevinfo error: %1").arg(QString::fromUtf8(e.what())));
        co_return start;
    }
}

// Hands back the service's object whatever its "code", so the caller sees a refusal with its own
// code and message. A failed request or a reply that is no object gives code -999, so the result
// is an object either way.
QCoro::Task<Json> Velnor_API::addDevice(QString devid, QString devdesc, QString devtype, bool forceadd)
{
    const Query query{{QString("devid"), devid},
                      {QString("devdesc"), devdesc},
                      {QString("devtype"), devtype},
                      {QString("forceadd"), forceadd ? "true" : "false"}};
    ApiReply r = co_await get(QStringLiteral("/adddevice"), query);
    if (!r.ok || !r.json.is_object())
        co_return exceptionMap();
    co_return r.json;
}

QCoro::Task<Json> Velnor_API::delDevice(QString devid)
{
    const Query query{{QString("devid"), devid}};
    ApiReply r = co_await get(QStringLiteral("/deldevice"), query);
    if (!r.ok || !r.json.is_object())
        co_return exceptionMap();
    co_return r.json;
}

// Not a coroutine itself: the query is built from the arguments at once and moved into the task of
// askAccepted, which the caller awaits.
QCoro::Task<bool> Velnor_API::setdevopt(QString devid, int timelimited, int powerofftime)
{
    Query query{{QString("devid"), devid},
                {QString("timelimited"), QString::number(timelimited)},
                {QString("powerofftime"), QString::number(powerofftime)}};
    return askAccepted(this, QStringLiteral("/setdevopt"), std::move(query));
}

// Folds "could not be found out" and "no path offered" into one empty string; callers that must
// tell them apart use checkFotaPath.
QCoro::Task<QString> Velnor_API::checkFota(QString devid, QString devtype, QString model)
{
    QCoro::Task<std::optional<QString>> check = checkFotaPath(std::move(devid), std::move(devtype), std::move(model));
    const std::optional<QString> path = co_await std::move(check);
    co_return path.value_or(QString());
}

// Three outcomes: nothing when the request failed, was refused or held unusable data; an empty
// string when the service accepted but named no path; otherwise the path.
QCoro::Task<std::optional<QString>> Velnor_API::checkFotaPath(QString devid, QString devtype, QString model)
{
    const Query query{{QString("devid"), devid}, {QString("devtype"), devtype}, {QString("model"), model}};
    ApiReply r = co_await get(QStringLiteral("/checkfota"), query);
    if (!r.codeIsZero())
        co_return std::nullopt;
    auto it = r.json.find("data");
    if (it == r.json.end() || it->is_null())
        co_return QString();
    if (!it->is_string()) {
        print(QStringLiteral("checkfota: the reply's data is no text"));
        co_return std::nullopt;
    }
    co_return toQString(it->get<std::string>());
}

QCoro::Task<bool> Velnor_API::requestFota(QString devid, QString otapath)
{
    Query query{{QString("devid"), devid}, {QString("otapath"), otapath}};
    return askAccepted(this, QStringLiteral("/devfotarequest"), std::move(query));
}

QCoro::Task<bool> Velnor_API::checkdevtranscribetime(QString devid)
{
    const Query query{{QString("devid"), devid}};
    ApiReply r = co_await get(QStringLiteral("/checkdevtranscribetime"), query);
    if (r.codeIsZero())
        co_return true;
    // Only an answered refusal is printed here; a failed request gives false without a line.
    if (r.ok)
        print(QStringLiteral("checkdevtranscribetime: %1").arg(r.msg()));
    co_return false;
}

// An empty list stands for no messages as well as for a failed or refused request.
QCoro::Task<Json> Velnor_API::getMicroChatMessage(QString devid, bool last)
{
    const Query query{{QString("devid"), devid}, {QString("last"), last ? "true" : "false"}};
    ApiReply r = co_await get(QStringLiteral("/getmicrochat"), query);
    const Json* messages =
        acceptedMember(r, "messages", Json::value_t::array, QStringLiteral("getmicrochat: the reply has no messages"));
    co_return messages ? *messages : Json::array();
}

QCoro::Task<bool> Velnor_API::sendMicroChatMessage(QString targetimei, QString content, QString type, QByteArray bytes)
{
    UploadSpec spec;
    // Any type other than "TEXT" and "AUDIO" is sent as an image.
    spec.path = type == QLatin1String("TEXT")    ? QStringLiteral("/sendText")
                : type == QLatin1String("AUDIO") ? QStringLiteral("/sendAudio")
                                                 : QStringLiteral("/sendImage");
    // The token travels in the form only.
    spec.withToken = false;
    // The service confirms with the bare word success, which is not JSON, so the raw body is
    // judged below.
    spec.expectJson = false;
    spec.fields = {{QString("imei"), QStringLiteral("APP")},
                   {QString("ppfriend"), QStringLiteral("1")},
                   {QString("targetimei"), targetimei},
                   {QString("token"), accessToken}};
    // A text travels as a form field and bytes is left unused; for the other types bytes is the
    // file part and content its name.
    if (type == QLatin1String("TEXT"))
        spec.fields.push_back({QString("content"), content});
    else
        spec.file = FormFile{QString("content"), content, std::move(bytes), {}};
    spec.label = spec.path;
    ApiReply r = co_await uploadForm(std::move(spec));
    if (!r.ok)
        co_return false;
    if (r.body == "success")
        co_return true;
    const Json reply = parseJson(r.body);
    if (reply.is_object())
        print(QStringLiteral("sendMicroChatMessage: %1").arg(jsonString(reply, "msg")));
    co_return false;
}
