// The shop: benefit packages, the quota status, WeChat Pay orders with a payment link, order
// checks, the order history, a pen's usage records and a package's benefit lines.
//
// Orders live in data["shop"]["orders"] (order number -> order). A test marks one paid with
// data["shop"]["orders"][n]["paid"] = true; a person trying the program opens
// "/standin/payorder?order_number=N" (or "?last=1" for the newest order) in a browser or curl.

#include "standin.h"

#include <httplib.h>

#include <cstdio>
#include <ctime>

namespace standin {

namespace {

// Scans the packages in order and returns the first match, so ids must be unique. The pointer
// points into st and stays usable only while the packages array is left unchanged; nullptr means
// that no package has the id, and callers test for it before reading a price.
const Json* findPackage(const Json& st, int id)
{
    for (const auto& p : st["packages"])
        if (p["benefit_id"] == id)
            return &p;
    return nullptr;
}

// Details are stored as dumped JSON text, not as a nested array, so /backend/getbenefitsdetail has
// to parse them again. The price is held twice and the two must agree: the text "¥ 9.90" is for
// display, while 990 in price_cents is what orders and amounts are worked out from.
Json package(int id, const std::string& name, const std::string& price, int cents, const std::string& description,
             const Json& details, int havedevice, const std::string& model, int apple = 0, const std::string& appleId = "")
{
    return Json{{"benefit_id", id},
                {"benefit_name", name},
                {"benefit_price", price},
                {"benefit_description", description},
                {"details", details.dump()},
                {"havedevice", havedevice},
                {"model", model},
                {"apple_product", apple},
                {"apple_product_id", appleId},
                {"price_cents", cents}};
}

// "Mon, 07 Dec 2026 10:15:30", the form the usage records carry.
std::string recordTime(int i)
{
    static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Integer division keeps four indexes on one day: 0 to 3 give the 30th, 4 to 7 the 29th, and
    // 72, the last one seeded, gives the 12th. From 120 on the day would drop below 1.
    const int day = 30 - (i / 4);  // four records a day, newest first, from 30 Nov 2026 (a Monday)
    // In C++ the remainder of a negative number is negative or zero, so 7 is added before the
    // second modulo to keep the index within days. For day 29, -1 becomes 6, "Sun"; for day 12,
    // -18 % 7 is -4, which becomes 3, "Thu".
    const int dow = ((day - 30) % 7 + 7) % 7;
    char buf[64];
    // The hour steps through 9, 12, 15 and 18 as i % 4 grows. Index 5 gives "Sun, 29 Nov 2026
    // 12:35:05".
    std::snprintf(buf, sizeof buf, "%s, %02d Nov 2026 %02d:%02d:%02d", days[dow], day, 9 + (i % 4) * 3, (i * 7) % 60,
                  (i * 13) % 60);
    return buf;
}

// A paid order joins its buyer's order history once, newest first, as the service lists it.
void markPaid(Standin& s, Json& st, const std::string& orderNumber)
{
    // The order must already exist: operator[] would insert a null entry for an unknown number,
    // and value() throws on null. Both callers check contains() first.
    Json& order = st["orders"][orderNumber];
    // Read before the flag is set, so that a repeated call adds no second history row. An order
    // whose flag was set directly in the data also counts as already paid here and gets no row.
    const bool wasPaid = order.value("paid", false);
    order["paid"] = true;
    if (wasPaid)
        return;
    // An order without a product id falls back to -1, which matches no seeded package; it stays
    // marked as paid but adds nothing to the history.
    const Json* p = findPackage(st, order.value("productid", -1));
    if (!p)
        return;
    const int cents = (*p)["price_cents"].get<int>();
    char amount[32];
    // The %02d keeps the leading zero of small cent values: 990 gives "9.90" and 2905 would give
    // "29.05".
    std::snprintf(amount, sizeof amount, "%d.%02d", cents / 100, cents % 100);
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    // The buyer comes from the order, not from the request, because the routes that lead here do
    // not ask for a signed-in user. An order without a user is credited to the demo account.
    std::string buyer = order.value("user", "");
    if (buyer.empty())
        buyer = kDemoAccount;
    Json& history = s.owned(buyer, "shop", "history");
    history.insert(history.begin(),
                         Json{{"order_number", orderNumber}, {"product_name", (*p)["benefit_name"]},
                              {"product_description", (*p)["benefit_description"]}, {"currencySymbol", "¥"},
                              {"order_amount", amount}, {"act_amount", amount}, {"device_id", order.value("devid", "")},
                              {"iccid", ""}, {"order_time", when}});
}

}  // namespace

// Builds the whole shop state in a local value and assigns it at the end, replacing whatever
// data["shop"] held before. The routes below rely on the keys and value types set here.
void seedShop(Json& data)
{
    Json st;
    // Packages 102 and 103 have havedevice set to 1, which makes /new_get_pay_info insist on a
    // device id. Package 102 also has a numeric description among its details, and 104 has no
    // details at all, so readers of the benefit lines meet both cases.
    st["packages"] = Json::array({
        package(101, "AI 币 100万", "¥ 9.90", 990, "一百万 AI 币，用于智能聊天与总结。",
                Json::array({{{"description", "100万 AI 币"}}, {{"description", "永久有效"}}}), 0, ""),
        package(102, "转写时长 10 小时", "¥ 29.00", 2900, "为一支 ZO-02 录音笔增加 10 小时转写时长。",
                Json::array({{{"description", "10 小时转写"}}, {{"description", "仅限所选录音笔"}},
                             {{"description", 12}}}),
                1, "ZO-02"),
        package(103, "词典笔会员", "¥ 49.00", 4900, "词典笔一年会员，含在线翻译与发音。",
                Json::array({{{"description", "在线翻译"}}, {{"description", "真人发音"}},
                             {{"description", "一年有效，到期后需重新购买，本说明较长用于测试两行截断的效果"}}}),
                1, "SPT-01"),
        package(104, "App Store only", "$ 4.99", 499, "Offered in the mobile store only.", Json::array(), 0, "", 1,
                "com.velnor.coins"),
    });
    st["usages"] = {{"alltime", 10.0}, {"usages", 3.0}, {"thismonth", 5.0}, {"thismonthusage", 1.5}};
    st["orders"] = Json::object();
    // Too large for a 32-bit int, so it must be read back as long long, as /wechat_pay does.
    st["nextOrder"] = 20261214001;
    // The rows differ in shape on purpose of coverage: the second lacks issubscriber and
    // subscribe_status, as do rows added by markPaid, and the third has an act_amount below its
    // order_amount.
    st["history"] = Json::array({
        {{"order_number", "20261201093011"}, {"product_name", "转写时长 10 小时"},
         {"product_description", "为一支 ZO-02 录音笔增加 10 小时转写时长。"}, {"currencySymbol", "¥"},
         {"order_amount", "29.00"}, {"act_amount", "29.00"}, {"device_id", "ZO02A0001"}, {"iccid", ""},
         {"issubscriber", 0}, {"subscribe_status", 0}, {"order_time", "2026-12-01 09:30:11"}},
        {{"order_number", "20261115120502"}, {"product_name", "AI 币 100万"},
         {"product_description", "一百万 AI 币，用于智能聊天与总结。"}, {"currencySymbol", "¥"},
         {"order_amount", "9.90"}, {"act_amount", "9.90"}, {"device_id", ""}, {"iccid", ""},
         {"order_time", "2026-11-15 12:05:02"}},
        {{"order_number", "20261020180044"}, {"product_name", "4G 流量包"}, {"product_description", "每月 10GB"},
         {"currencySymbol", "¥"}, {"order_amount", "30.00"}, {"act_amount", "25.00"}, {"device_id", "ZO02A0001"},
         {"iccid", "89860012345678901234"}, {"issubscriber", 1}, {"subscribe_status", 2},
         {"order_time", "2026-10-20 18:00:44"}},
    });
    // Usage records are positional: 0 id, 1 user, 2 device id, 3 seconds used (a number or a
    // text), 4 file, 5 kind, 6 time.
    Json records = Json::array();
    for (int i = 0; i < 73; ++i) {
        // Indexes divisible by five store the seconds as text, the rest as a number: index 0 gives
        // "60", index 1 gives 121 and index 5 gives "145".
        Json seconds = (i % 5 == 0) ? Json(std::to_string(60 + i * 17)) : Json(30 + i * 91);
        records.push_back(Json::array({1000 + i, 1, "ZO02A0001", seconds, "rec_" + std::to_string(i) + ".mp3",
                                       "transcribe", recordTime(i)}));
    }
    st["usageRecords"] = {{"ZO02A0001", records}};
    // Keyed by the account's e-mail; the value is a list of pens, each a positional array, so the
    // order of the fields matters. /backend/getdevices returns it as stored.
    st["userPens"] = {{"li@velnor.test",
                       Json::array({Json::array({7, 2, "李的录音笔", "ZO02C0007", "key-c0007", "2026-09-01", "Kavo", "",
                                                 "1.0.0.2", "ZO-02"})})}};
    st["subscriptions"] = Json::array({{{"devid", "ZO02A0001"}, {"subid", "com.velnor.transcribe.month"}}});
    data["shop"] = st;
}

// Run this after the back-office handlers for the two "/backend/" paths are registered, since
// userFallback picks them up once, at installation, and wraps them.
void installShopRoutes(Standin& s)
{
    // A new account has bought nothing.
    s.ownedPerAccount("shop", "history", Json::array());

    // Wraps a handler so that it runs only for a signed-in user and receives the shop data
    // directly. The inner lambda copies h, because the wrapper's own arguments are gone by the
    // time a request arrives.
    auto authed = [&s](const std::string& method, const std::string& path, std::function<void(Call&, Json&)> h) {
        s.route(method, path, [h](Call& c) {
            if (!c.user())
                return c.reply(refused("token invalid", 401));
            h(c, c.data["shop"]);
        });
    };

    authed("GET", "/getallbenefits", [](Call& c, Json& st) {
        Json list = Json::array();
        for (const auto& p : st["packages"]) {
            // Works on a copy, since price_cents must stay in the catalogue for pricing orders.
            Json out = p;
            out.erase("price_cents");
            list.push_back(out);
        }
        c.reply(Json{{"code", 0}, {"data", list}});
    });

    authed("GET", "/getalltranscribestatus", [](Call& c, Json& st) { c.reply(Json{{"code", 0}, {"usages", st["usages"]}}); });

    authed("GET", "/new_get_pay_info", [](Call& c, Json& st) {
        // A missing product id becomes -1 and ends in the "no such product" answer.
        const int id = intParam(c, "productid", -1);
        const Json* p = findPackage(st, id);
        if (!p)
            return c.reply(refused("no such product"));
        const std::string devid = c.param("devid").value_or("");
        if ((*p)["havedevice"] == 1 && devid.empty())
            return c.reply(refused("this product needs a device"));
        // The code, productid, devid and user fields are the ones /wechat_pay reads back from its
        // body, so their names and types must match there.
        c.reply(Json{{"code", 0},
                     {"productid", id},
                     {"devid", devid},
                     {"page", c.param("page").value_or("")},
                     {"user", (*c.user())["email"]},
                     {"description", (*p)["benefit_name"]},
                     {"total_fee", (*p)["price_cents"]}});
    });

    // No token: the pay information names the buyer. The amount always comes from the catalogue,
    // whatever the body claims.
    s.route("POST", "/wechat_pay", [](Call& c) {
        Json& st = c.data["shop"];
        const Json info = c.jsonBody();
        // The type is checked before get<int>() is used; an id sent as the text "101" is refused
        // here.
        if (!info.is_object() || !info.contains("productid") || !info["productid"].is_number_integer())
            return c.reply(refused("bad pay information"));
        // A missing code counts as 0, that is, as success.
        if (info.value("code", 0) != 0)
            return c.reply(refused("the pay information was refused"));
        const Json* p = findPackage(st, info["productid"].get<int>());
        if (!p)
            return c.reply(refused("no such product"));
        const long long number = st["nextOrder"].get<long long>();
        // The counter moves only after the checks above, so a refused request uses up no order
        // number.
        st["nextOrder"] = number + 1;
        const std::string orderNumber = std::to_string(number);
        st["orders"][orderNumber] = Json{{"productid", info["productid"]},
                                         {"devid", info.value("devid", "")},
                                         {"user", info.value("user", "")},
                                         {"total_fee", (*p)["price_cents"]},
                                         {"paid", false}};
        st["lastOrder"] = orderNumber;
        // A test may have the next order paid at a given check.
        if (st.contains("payOnCheck")) {
            // The setting moves from the shop to this one order and is then erased, so later
            // orders are unaffected. With a value of 3, the first two checks answer "not paid" and
            // the third pays.
            st["orders"][orderNumber]["payOnCheck"] = st["payOnCheck"];
            st.erase("payOnCheck");
        }
        c.reply(Json{{"code", 0},
                     {"order_number", orderNumber},
                     {"code_url", "weixin://wxpay/bizpayurl?pr=standin" + orderNumber}});
    });

    s.route("GET", "/checkorders", [](Call& c) {
        Json& orders = c.data["shop"]["orders"];
        const std::string n = c.param("order_number").value_or("");
        // Tested before orders[n], which would otherwise create an empty order. Code 2 sets an
        // unknown order apart from an unpaid one.
        if (!orders.contains(n))
            return c.reply(refused("no such order", 2));
        Json& order = orders[n];
        // The current check is counted before the comparison, so a payOnCheck of 1 pays on the
        // first check. Without payOnCheck the value is 0 and the count has no effect.
        order["checks"] = order.value("checks", 0) + 1;
        if (order.value("payOnCheck", 0) > 0 && order["checks"].get<int>() >= order["payOnCheck"].get<int>())
            markPaid(c.standin, c.data["shop"], n);
        // Read after markPaid, so the check that triggers the payment already reports it.
        if (!order["paid"].get<bool>())
            return c.reply(refused("not paid"));
        c.reply(Json{{"code", 0}, {"msg", "paid"}});
    });

    // For a person trying the program: pays an order as the phone would have.
    s.route("GET", "/standin/payorder", [](Call& c) {
        Json& st = c.data["shop"];
        std::string n = c.param("order_number").value_or("");
        // An explicit order number wins; "last" needs only to be present, whatever its value.
        if (n.empty() && c.param("last") && st.contains("lastOrder"))
            n = st["lastOrder"].get<std::string>();
        if (!st["orders"].contains(n))
            return c.reply(refused("no such order", 2));
        markPaid(c.standin, st, n);
        c.reply(Json{{"code", 0}, {"msg", "paid"}, {"order_number", n}});
    });

    authed("GET", "/checksubscribeexits", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        const std::string subid = c.param("subid").value_or("");
        for (const auto& sub : st["subscriptions"])
            if (sub["devid"] == devid && sub["subid"] == subid)
                return c.reply(Json{{"code", 0}, {"msg", "exists"}});
        c.reply(refused("not subscribed"));
    });

    authed("GET", "/get_all_orders", [](Call& c, Json& st) { c.reply(Json{{"code", 0}, {"orders", st["history"]}}); });

    authed("GET", "/getbenefitsusage", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        const int page = intParam(c, "page", 1);
        const int size = intParam(c, "pagesize", 50);
        // Must come before the casts to size_t below, where a negative number would turn into a
        // huge one.
        if (page < 1 || size < 1)
            return c.reply(refused("bad page"));
        const Json records = st["usageRecords"].value(devid, Json::array());
        Json data = Json::array();
        // Pages count from 1. With 73 records and a size of 50, page 2 starts at index 50 and
        // returns 23 records; page 3 returns an empty list.
        const size_t from = size_t(page - 1) * size_t(size);
        for (size_t i = from; i < records.size() && i < from + size_t(size); ++i)
            data.push_back(records[i]);
        // The count is the device's total, not the length of this page, so a caller can work out
        // how many pages there are.
        c.reply(Json{{"code", 0}, {"data", data}, {"count", records.size()}});
    });
    // "/backend/getdevices" and "/backend/getbenefitsdetail" belong to the back office; a caller
    // holding a plain user token (the shop's give mode driven on its own) gets the shop's data.
    auto userFallback = [&s](const std::string& path, std::function<void(Call&, Json&)> h) {
        // Fetched before the same path is registered again below, because this earlier handler is
        // the one to fall back on.
        Handler office = s.routeFor("GET", path);
        s.route("GET", path, [office, h](Call& c) {
            const std::string token = c.param("access_token").value_or("");
            // The earlier handler also takes requests without a user, so it decides how to answer
            // them. Only a user whose token is not among the back-office tokens reaches h.
            if (office && (!c.user() || c.data["backend_tokens"].contains(token)))
                return office(c);
            h(c, c.data["shop"]);
        });
    };
    userFallback("/backend/getdevices", [](Call& c, Json& st) {
        const std::string user = c.param("user").value_or("");
        c.reply(Json{{"code", 0}, {"devices", st["userPens"].value(user, Json::array())}});
    });
    userFallback("/backend/getbenefitsdetail", [](Call& c, Json& st) {
        const Json* p = findPackage(st, intParam(c, "id", -1));
        if (!p)
            return c.reply(refused("no such product"));
        Json lines = Json::array();
        int line = 1;
        // The details are text, hence the parse. Line ids are positions starting at 1, and
        // descriptions keep their stored type, so the 12 in package 102 goes out as a number.
        // Package 104 yields an empty list.
        for (const auto& d : Json::parse((*p)["details"].get<std::string>()))
            lines.push_back(Json{{"id", line++}, {"benefit_id", (*p)["benefit_id"]}, {"description", d["description"]}});
        c.reply(Json{{"code", 0}, {"data", lines}});
    });
}

}  // namespace standin
