// Velnor_API: benefit packages, quotas, WeChat Pay orders, order history and usage records.

#include "zo_api.h"
#include "zo_api_ops.h"
#include "zo_log.h"

#include <QPointer>

using velnor::print;

// Asks the service about packages, quotas, orders and usage, and hands each answer back as JSON or
// as a yes or no. The lists and quotas come back empty when the request failed or was refused,
// while get_pay_info and wechat_pay pass a refusal on with its code, so their callers must read
// it. Only getorderlist stores its result in the client, in orderList.
QCoro::Task<Json> Velnor_API::getallbenefits(QString user)
{
    Query query;
    // The text "null" means that no user is named and the parameter is left out; an empty string
    // is still sent.
    if (user != QLatin1String("null"))
        query.emplace_back(QStringLiteral("user"), user);
    ApiReply r = co_await get(QStringLiteral("/getallbenefits"), std::move(query));
    if (!r.succeeded("getallbenefits"))
        co_return Json::array();
    const Json* data =
        acceptedMember(r, "data", Json::value_t::array, QStringLiteral("getallbenefits: the reply has no data"));
    if (!data)
        co_return Json::array();
    Json packages = Json::array();
    for (const Json& item : *data) {
        if (!item.is_object()) {
            print(QStringLiteral("getallbenefits: a package is not an object"));
            co_return Json::array();
        }
        // "details" is JSON packed in a string, so it is parsed a second time: the text {"a":1}
        // becomes an object with a = 1. Missing or non-text details are marked discarded, the same
        // mark that unreadable text gets, so one test below covers both.
        auto details = item.find("details");
        Json decoded = (details != item.end() && details->is_string())
                           ? parseJson(QByteArrayView(details->get_ref<const std::string&>()))
                           : Json(Json::value_t::discarded);
        if (decoded.is_discarded()) {
            // The answer as a whole is unreadable then: no package is offered.
            print(QStringLiteral("getallbenefits: package %1 has unreadable details")
                      .arg(jsonText(item.value("benefit_id", Json()))));
            co_return Json::array();
        }
        // The package keeps its members, the raw "details" text included, and gains the decoded
        // form beside them.
        Json package = item;
        package["details_obj"] = std::move(decoded);
        packages.push_back(std::move(package));
    }
    co_return packages;
}

// An empty object stands for no usages as well as for a failed or refused request.
QCoro::Task<Json> Velnor_API::getAllTranscribeSTatus()
{
    ApiReply r = co_await get(QStringLiteral("/getalltranscribestatus"));
    if (!r.succeeded("getalltranscribestatus"))
        co_return Json::object();
    const Json* usages = acceptedMember(r, "usages", Json::value_t::object,
                                        QStringLiteral("getalltranscribestatus: the reply has no usages"));
    co_return usages ? *usages : Json::object();
}

QCoro::Task<Json> Velnor_API::get_pay_info(int productId, QString devid)
{
    Query query{{QStringLiteral("productid"), QString::number(productId)}, {QStringLiteral("page"), QStringLiteral("PC")}};
    // Without a device id the parameter is left out, not sent empty.
    if (!devid.isEmpty())
        query.emplace_back(QStringLiteral("devid"), devid);
    ApiReply r = co_await get(QStringLiteral("/new_get_pay_info"), std::move(query));
    // The reply whatever its "code": a refused order goes on to the payment request, which the
    // service refuses in turn.
    if (!r.ok || !r.json.is_object())
        co_return Json::object();
    if (r.code() != 0)
        print(QStringLiteral("new_get_pay_info: refused (code %1) %2").arg(r.code()).arg(r.msg()));
    co_return r.json;
}

// Posts payInfo unchanged. As in get_pay_info, an empty object means no usable answer, and a
// refusal is printed and returned.
QCoro::Task<Json> Velnor_API::wechat_pay(Json payInfo)
{
    Query query{{QStringLiteral("page"), QStringLiteral("PC")}};
    ApiReply r = co_await post(QStringLiteral("/wechat_pay"), payInfo, std::move(query), false);
    if (!r.ok || !r.json.is_object())
        co_return Json::object();
    if (r.code() != 0)
        print(QStringLiteral("wechat_pay: refused (code %1) %2").arg(r.code()).arg(r.msg()));
    co_return r.json;
}

// True only for "code" 0; false does not tell a refusal from a failed request, so it is no proof
// about the order.
QCoro::Task<bool> Velnor_API::checkorders(QString orderNumber)
{
    Query query{{QStringLiteral("order_number"), orderNumber}};
    ApiReply r = co_await get(QStringLiteral("/checkorders"), std::move(query), false);
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::checksubscribeexists(QString devid, QString subid)
{
    Query query{{QStringLiteral("devid"), devid}, {QStringLiteral("subid"), subid}};
    // The path is spelled differently from the method and the printed name; it is what the service
    // receives, so aligning the names would change the request.
    ApiReply r = co_await get(QStringLiteral("/checksubscribeexits"), std::move(query));
    // The three texts go into one arg() call, so a "%1" inside an id or the reply is not taken for
    // a placeholder.
    print(QStringLiteral("checksubscribeexists %1 %2: %3").arg(devid, subid, r.ok ? jsonText(r.json) : r.error));
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::getorderlist()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/get_all_orders"));
    // self comes first because orderList may be touched only while the client lives; on failure it
    // keeps the earlier orders.
    if (!self || !r.succeeded("get_all_orders"))
        co_return false;
    const Json* orders =
        acceptedMember(r, "orders", Json::value_t::array, QStringLiteral("get_all_orders: the reply has no orders"));
    if (!orders)
        co_return false;
    orderList = *orders;
    co_return true;
}

// Returns one page as "data" and "count", or an empty object when either is unusable, so callers
// get both or neither.
QCoro::Task<Json> Velnor_API::getbenefitsusages(QString devid, int page)
{
    Query query{{QStringLiteral("devid"), devid},
                {QStringLiteral("page"), QString::number(page)},
                {QStringLiteral("pagesize"), QString::number(usagePageSize)}};
    ApiReply r = co_await get(QStringLiteral("/getbenefitsusage"), std::move(query));
    if (!r.succeeded("getbenefitsusage"))
        co_return Json::object();
    const Json* data =
        acceptedMember(r, "data", Json::value_t::array, QStringLiteral("getbenefitsusage: the reply has no data"));
    auto count = r.json.find("count");
    // The count must be a JSON integer: 12 passes, while 12.0 and "12" do not.
    if (!data || count == r.json.end() || !count->is_number_integer()) {
        // A missing list was already printed by acceptedMember, so only the missing count is
        // reported here.
        if (data)
            print(QStringLiteral("getbenefitsusage: the reply has no count"));
        co_return Json::object();
    }
    co_return Json{{"data", *data}, {"count", *count}};
}

