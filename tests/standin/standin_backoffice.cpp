// The back office: users, pens, orders, staff, dealers with their official accounts, products
// with benefit lines, device types and presets, roles and permission templates, the price base,
// device-list imports and production-test devices.
//
// Every "/backend/" route answers only a back-office token (data["backend_tokens"]). Each
// operator has a dealer scope (data["backoffice"]["scope"][e-mail]): a request naming a dealer
// outside it is refused with "code" 403, so the client's refusal paths can be seen. "odmid" -1
// (no dealer chosen) and -2 (before the back-office check) mean every dealer of the scope.
//
// Rows are positional lists in the order the back-office pages read them; a few trailing
// columns that no page reads carry what the stand-in needs (a row's dealer).

#include "standin.h"

#include "build_settings.h"

#include <QBuffer>
#include <QImage>
#include <httplib.h>

#include <algorithm>

namespace standin {

namespace {

// Text is not parsed, even when it holds digits: any value that is not a JSON number gives the
// fallback.
double toDouble(const Json& v, double fallback = 0)
{
    return v.is_number() ? v.get<double>() : fallback;
}

// Kept as JSON text inside a string, not as a nested array, because column 10 of a dealer row is
// text; updateodm stores the client's "devtype" there in the same form.
const std::string kDevtypesText = R"([{"devname": "品卓云词典笔", "devtype": "SPOTTING"}, {"devname": "品卓云录音笔", "devtype": "Kavo"}])";

// A dealer row: 0 id, 1 name, 2 contact, 3 phone, 4 address, 5 created, 6 picture path,
// 7 parent dealer (-1 top level), 8 status, 9 remark, 10 device types (JSON text), 11 homepage,
// 12 FAQ knowledge base, 13 privacy policy URL.
Json dealerRow(int id, const std::string& name, const std::string& contact, const std::string& phone,
               const std::string& address, int parent)
{
    return Json::array({id, name, contact, phone, address, "2026-01-15 09:00:00", "/img/odm" + std::to_string(id) + ".png",
                        parent, 1, "", kDevtypesText, "https://dealer" + std::to_string(id) + ".example",
                        "FAQ helper", "https://dealer" + std::to_string(id) + ".example/privacy.html"});
}

// The group's id is what a role's "permission" text lists, while the ids inside the group are
// those of its single permissions. Each permission is marked as granted in the template.
Json permissionGroup(int id, const std::string& title, std::vector<std::pair<int, std::string>> apis)
{
    Json perms = Json::array();
    for (auto& [pid, name] : apis)
        perms.push_back(Json{{"id", pid}, {"api_name", name}, {"value", true}});
    return Json{{"id", id}, {"title", title}, {"permissions", perms}};
}

}  // namespace

// Builds the whole back-office state that the handlers below read and change. Rows refer to each
// other by id or name: pens and orders to users by e-mail, presets to products and device types,
// and most rows to a dealer by number. A change to one list therefore has to keep the others in
// step. Any earlier back-office state in data is replaced.
void seedBackoffice(Json& data)
{
    Json st;
    // Dealers 1 to 3 belong to the maker's operator; dealer 9 to another maker's operator.
    st["scope"] = {{"operator@velnor.test", Json::array({1, 2, 3})}};
    // Dealer 3 has dealer 1 as its parent, which gives the sub-dealer rules something to act on.
    // Dealer 9 is outside the seeded scope, and its users, pens, orders and products are there to
    // be left out of the lists.
    st["dealers"] = Json::array({
        dealerRow(1, "华东经销商", "王经理", "021-5550101", "上海市浦东新区 1 号", -1),
        dealerRow(2, "North Dealer", "Anna Berg", "+46 8 555 0102", "Storgatan 2, Stockholm", -1),
        dealerRow(3, "华东二级经销商", "李主管", "0571-5550103", "杭州市西湖区 3 号", 1),
        dealerRow(9, "Other Maker Dealer", "Sam Lee", "+1 555 0109", "9 Main St", -1),
    });
    // The counters must start above the highest seeded id, here 9, because nextId hands out the
    // stored number without looking at the rows.
    st["nextDealer"] = 10;
    // Users: 0 user name, 1 nickname, 2 available AI coins, 3 used AI coins, 4 bound pens, 5 dealer.
    st["users"] = Json::array({
        Json::array({"demo@velnor.test", "Demo", 5000, 300, 2, 1}),
        Json::array({"zhang.wei@example.cn", "张伟", 1200, 450, 1, 1}),
        Json::array({"li.na@example.cn", "李娜", 800, 10, 0, 3}),
        Json::array({"anna@example.se", "Anna", 300, 0, 1, 2}),
        Json::array({"hidden@other.example", "Other", 10, 0, 1, 9}),
    });
    // These fill dealer 2 so that paging shows. Together with Anna it has 58 users, a page of 50
    // and one of 8; the seeded operator sees 61 across its scope. User 7, for example, has 700
    // coins available, 7 used and 7 % 3 = 1 pen, a plain figure with no pen row behind it.
    for (int i = 1; i <= 57; ++i) {
        const std::string n = std::to_string(i);
        st["users"].push_back(Json::array({"user" + n + "@example.com", "User " + n, 100 * i, i, i % 3, 2}));
    }
    // Pens: 0 device id, 1 ICCID, 2 type, 3 owner's nickname, 4 bound on, 5 owner, 6 dealer,
    // 7 detail text.
    st["devices"] = Json::array({
        Json::array({"ZO02A0001", "89860012345678900001", "Kavo", "Demo", "2026-10-01", "demo@velnor.test", 1,
                     "型号 ZO-02，固件 1.0.0.2，电量 85%，在线"}),
        Json::array({"SPT000042", "", "SPOTTING", "Demo", "2026-11-05", "demo@velnor.test", 1,
                     "Dictionary pen, firmware 2.1.0, offline"}),
        Json::array({"ZO02A0107", "89860012345678900107", "Kavo", "张伟", "2026-09-12", "zhang.wei@example.cn", 1,
                     "ZO-02, firmware 1.0.0.1"}),
        Json::array({"ZO02S0200", "89460012345678900200", "Kavo", "Anna", "2026-08-30", "anna@example.se", 2,
                     "ZO-02, firmware 1.0.0.2"}),
        Json::array({"ZO02X0900", "", "Kavo", "Other", "2026-07-01", "hidden@other.example", 9, "ZO-02"}),
    });
    // The 4G cards disabled until their next refresh, by ICCID.
    st["disabledSims"] = Json::object();
    // Orders, kept as maps; the dealer's order list is made of rows from them.
    auto order = [](const std::string& number, const std::string& product, double amount, double paid,
                    const std::string& time, const std::string& user, const std::string& nick,
                    const std::string& device, const std::string& iccid, int odm) {
        // Returned as an object, unlike the positional rows elsewhere, because the order lists by
        // user and by pen send it by key. "odm" is the dealer for the scope checks and is taken
        // out before those lists are sent.
        return Json{{"order_number", number}, {"product_name", product}, {"order_amount", amount},
                    {"act_amount", paid},     {"order_time", time},      {"username", user},
                    {"wechat_nickname", nick}, {"device_id", device},    {"iccid", iccid},
                    {"odm", odm}};
    };
    // Three orders belong to dealer 1 and one each to dealers 2 and 9. A list over the seeded
    // scope thus has four, and asking for the orders of dealer 9's user leads to a refusal.
    st["orders"] = Json::array({
        order("VN202612010001", "AI豆 1000", 9.9, 9.9, "2026-12-01 10:15:00", "demo@velnor.test", "Demo", "ZO02A0001",
              "89860012345678900001", 1),
        order("VN202612020002", "转写 10 小时", 29.0, 29.0, "2026-12-02 18:40:12", "demo@velnor.test", "Demo",
              "ZO02A0001", "89860012345678900001", 1),
        order("VN202612050003", "AI豆 5000", 39.0, 35.0, "2026-12-05 08:02:44", "zhang.wei@example.cn", "张伟",
              "ZO02A0107", "89860012345678900107", 1),
        order("VN202612070004", "Transcription 10 h", 4.5, 4.5, "2026-12-07 21:30:00", "anna@example.se", "Anna",
              "ZO02S0200", "89460012345678900200", 2),
        order("VN202612090005", "AI Coins 1000", 1.5, 1.5, "2026-12-09 11:11:11", "hidden@other.example", "Other",
              "ZO02X0900", "", 9),
    });
    // Staff: 0 id, 1 login name, 2 (not sent), 3 description, 4 role name, 5 role permission text,
    // 6 dealer, 7 created, 8 last login, 9 built-in (1).
    const std::string adminPerm =
        R"({"permission":"1,2,3,4,5,6,7,8,9,10,11","detail":[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 23, 25, 26, 27, 28, 29, 30, 31, 32]})";
    // "permission" is the chosen group ids as comma-separated text, and "detail" is an array of
    // single permission ids. updateuserrole refuses a text in which either has another type.
    const std::string staffPerm = R"({"permission":"1,2","detail":[1, 2]})";
    // Column 9 is what protects the administrator rows: with 1 there, updateemployee and
    // deleteemployee refuse. A row is sent to the client whole, which is why column 2 stays empty.
    st["employees"] = Json::array({
        Json::array({1, "admin", "", "系统管理员 / built-in administrator", "管理员", adminPerm, 1, "2026-01-01", "", 1}),
        Json::array({2, "service01", "", "客服 / customer service", "客服", staffPerm, 1, "2026-03-02", "", 0}),
        Json::array({3, "north.sales", "", "North sales desk", "客服", staffPerm, 2, "2026-04-10", "", 0}),
        Json::array({4, "other.admin", "", "another maker", "管理员", adminPerm, 9, "2026-04-10", "", 0}),
    });
    // Kept by login name apart from the staff rows, since getemployeelist sends those rows as they
    // are. In this brace form the pairs become a JSON object, not an array.
    st["employeePasswords"] = {{"admin", "Admin#2026"}, {"service01", "Service#01"}, {"north.sales", "North#03"}};
    st["nextEmployee"] = 5;
    // Role rows: 0 id, 1 name, 2 permission text, 3 titles of the chosen groups. They have no
    // dealer column, so the role handlers apply no dealer filter.
    st["roles"] = Json::array({
        Json::array({1, "管理员", adminPerm, "首页,用户管理,设备管理,经销商管理,商品管理,订单管理,账户管理,系统设置,角色管理,价格基准,工作台"}),
        Json::array({2, "客服", staffPerm, "首页,用户管理"}),
    });
    st["nextRole"] = 3;
    // updateuserrole builds a role's summary from this list, so the order here is the order of the
    // titles in the summary. The group ids must agree with the numbers used in the permission
    // texts above.
    st["permissionTemplates"] = Json::array({
        permissionGroup(1, "首页", {{1, "getallsummarydata"}}),
        permissionGroup(2, "用户管理", {{2, "getuserlist"}, {3, "addusertokens"}, {4, "enabledeveloper"}}),
        permissionGroup(3, "设备管理", {{5, "getdevicelist"}, {6, "refreshsim"}, {7, "unbinddevice"}}),
        permissionGroup(4, "经销商管理", {{8, "getodmlist"}, {9, "updateodm"}, {10, "deleteodm"}}),
        permissionGroup(5, "商品管理", {{14, "getbenefits"}, {15, "updatebenifits"}}),
        permissionGroup(6, "订单管理", {{16, "getodmorderlist"}}),
        permissionGroup(7, "账户管理", {{23, "getemployeelist"}, {24, "updateemployee"}}),
        permissionGroup(8, "系统设置", {{25, "getuserrole"}, {26, "updateuserrole"}}),
        permissionGroup(9, "角色管理", {{27, "getpermissiontemplate"}, {28, "deleteemployee"}}),
        permissionGroup(10, "价格基准", {{29, "getpricebaselist"}, {30, "updatepricebase"}}),
        permissionGroup(11, "工作台", {{31, "importuploadfile"}, {32, "getproductiontestdevicelist"}}),
    });
    // Price base: 0 id, 1 model, 2 supplier price, 3 supplier, 4 pricing unit, 5 pricing quantity.
    st["priceBase"] = Json::array({
        Json::array({1, "gpt-4o-mini", 0.15, "OpenAI", "1K tokens", 1.0}),
        Json::array({2, "qwen-max", 0.02, "阿里云", "千 tokens", 1.0}),
        Json::array({3, "whisper-transcribe", 0.006, "OpenAI", "minute", 1.0}),
    });
    // The price-base rows carry no dealer either; they are one list for all operators.
    st["nextPriceBase"] = 4;
    // Product types: 0 id, 1 name.
    st["productTypes"] = Json::array({Json::array({1, "AI豆"}), Json::array({2, "转写时长"}), Json::array({3, "AI Coins"})});
    // Products: 0 id, 1 name, 2 description, 3 price, 4 cost price, 5 status, 6 dealer, 7 created,
    // 8 updated, 9 in-app product, 10 in-app product id, 11 model, 12 subscription, 13 group id.
    st["products"] = Json::array({
        Json::array({1, "AI豆 1000", "1000 个 AI 豆，一年有效", "9.9", "5.0", "已上架", 1, "2026-01-10", "2026-06-01", 0,
                     "", "ALL", 0, ""}),
        Json::array({2, "转写 10 小时", "10 小时云端转写", "29.0", "12.0", "已上架", 1, "2026-01-10", "2026-06-01", 1,
                     "com.velnor.transcribe10", "ZO-02", 0, ""}),
        Json::array({3, "Transcription 10 h", "Ten hours of cloud transcription", "4.5", "1.2", "Listed", 2,
                     "2026-02-01", "2026-02-01", 0, "", "ZO-02", 1, "group-north"}),
        Json::array({4, "Other product", "", "1.0", "0.5", "Listed", 9, "2026-02-01", "2026-02-01", 0, "", "ALL", 0, ""}),
    });
    st["nextProduct"] = 5;
    // Benefit lines by product id: 0 id, 1 product, 2 type id, 3 description, 4 unit, 5 quantity,
    // 6 created, 7 updated, 8 monthly, 9 monthly quantity, 10 validity, 11 type name.
    st["benefitLines"] = {
        {"1", Json::array({Json::array({101, 1, 1, "AI 豆", "个", 1000, "2026-01-10 10:00:00", "2026-01-10 10:00:00",
                                        false, 0, 365, "AI豆"})})},
        {"2", Json::array({Json::array({201, 2, 2, "转写时长", "小时", 10, "2026-01-10 10:00:00", "2026-01-10 10:00:00",
                                        false, 0, 365, "转写时长"}),
                           Json::array({202, 2, 1, "赠送 AI 豆", "个", 100, "2026-01-10 10:00:00",
                                        "2026-01-10 10:00:00", true, 10, 30, "AI豆"})})},
        {"3", Json::array({Json::array({301, 3, 2, "Transcription", "hour", 10, "2026-02-01 10:00:00",
                                        "2026-02-01 10:00:00", false, 0, 180, "转写时长"})})},
    };
    // Device types: 0 id, 1 code, 2 name.
    st["deviceTypes"] = Json::array({Json::array({1, "Kavo", "录音笔 ZO-02"}), Json::array({2, "SPOTTING", "词典笔"}),
                                      Json::array({3, "Kavo", "录音笔 ZO-01"})});
    // Presets: 0 id, 1 device type name, 2 product name, 3 device type id, 4 product id, 5 dealer.
    st["presets"] = Json::array({Json::array({1, "录音笔 ZO-02", "转写 10 小时", 1, 2, 1}),
                                 Json::array({2, "词典笔", "AI豆 1000", 2, 1, 1}),
                                 Json::array({3, "录音笔 ZO-02", "Transcription 10 h", 1, 3, 2})});
    // A preset repeats the names of its device type and product beside their ids, so a seeded name
    // has to match the row that the id points to.
    st["nextPreset"] = 4;
    // WeChat official accounts of the dealers.
    st["mpdata"] = Json::array({
        Json{{"id", 1},
             {"odm_id", 1},
             {"mpname", "品卓云服务号"},
             {"domain", "mp.dealer1.example"},
             {"webdomain", "web.dealer1.example"},
             {"appid", "wx0000000000000001"},
             {"appsecret", "mp-secret-1"},
             {"verifyfilename", "MP_verify_abc.txt"},
             {"mch_id", "1600000001"},
             {"mch_key", "merchant-key-1"},
             {"mch_certfile", "apiclient_cert.pem"},
             {"mch_keyfile", "apiclient_key.pem"},
             {"web_appsecret", "web-secret-1"},
             {"app_appsecret", "app-secret-1"},
             {"mp_secret", "mini-secret-1"},
             {"supportpay", 1},
             {"supportweb", 0},
             {"supportapp", 1},
             {"menucontent",
              R"({"button":[{"type":"view","name":"官网","url":"https://dealer1.example"},{"name":"服务","sub_button":[{"type":"click","name":"客服","key":"SUPPORT"}]}]})"},
             {"activate", 1},
             {"use_model", "qwen-max"},
             {"token", "comm-token-1"},
             {"extra_flag", "kept"}},
    });
    st["nextMp"] = 2;
    // Keyed by the dealer's id as text, since JSON object keys are strings. Dealers 1 and 2 have
    // entries here; for another id getodmdevicesummary answers an empty list.
    st["deviceSummary"] = {
        {"1", Json::array({Json{{"type_name", "品卓云录音笔"}, {"count", 120}, {"bindingcount", 87}, {"device_type", "Kavo"}},
                           Json{{"type_name", "品卓云词典笔"}, {"count", 40}, {"bindingcount", 12}, {"device_type", "SPOTTING"}}})},
        {"2", Json::array({Json{{"type_name", "Recording pen"}, {"count", 35}, {"bindingcount", 30}, {"device_type", "Kavo"}}})},
    };
    // "fail_count" is text in this entry but a number in those that importuploadfile adds, so a
    // client meets both forms in the same list.
    st["imports"] = Json::array({Json{{"filename", "kavo-2026-11.csv"}, {"status", "done"}, {"recordcount", 100},
                                      {"success_count", 98}, {"fail_count", "2"}, {"createtime", "2026-11-20 14:00:00"},
                                      {"odm_id", 1}, {"devtype", "Kavo"}}});
    // Production-test devices: 0 row id, 1 device id, 2 ICCID, 3 production date, 4 type, 5 dealer.
    st["productionTest"] = Json::array({
        Json::array({1, "ZO02T0001", "89860099999900000001", "Mon, 07 Dec 2026 09:30:00", "Kavo", 1}),
        Json::array({2, "ZO02T0002", "89860099999900000002", "Tue, 08 Dec 2026 16:05:10", "Kavo", 1}),
        Json::array({3, "SPT0T0003", "", "Wed, 09 Dec 2026 08:00:00", "SPOTTING", 1}),
    });
    // Positional figures, some of them series held as JSON text. getallsummarydata halves
    // positions 0, 4 and 10 when one dealer is chosen, so an entry added before position 10 would
    // shift what is halved.
    st["summary"] = Json::array({160, 25, 31, 42, 62, 9, 12, 3,
                                 R"([{"date": "2026-12-10", "number": 3}, {"date": "2026-12-11", "number": 5}, {"date": "2026-12-12", "number": 4}])",
                                 R"([{"date": "2026-12-10", "number": 2}, {"date": "2026-12-11", "number": 1}, {"date": "2026-12-12", "number": 6}])",
                                 1290.5, 310.0, 420.9, 39.0, 17,
                                 R"([{"date": "2026-12-10", "number": 11}, {"date": "2026-12-11", "number": 14}, {"date": "2026-12-12", "number": 17}])",
                                 R"([{"area": "上海", "number": 60}, {"area": "浙江", "number": 40}, {"area": "Stockholm", "number": 35}])"});
    // End users with a picture of their own ("/tmp/<user name>.png"); the others have none.
    st["pictures"] = Json::array({"demo@velnor.test", "zhang.wei@example.cn"});
    // The state is built apart and stored in one assignment, so nothing from an earlier seeding
    // remains.
    data["backoffice"] = st;
}

namespace {

// What a back-office handler gets: the state and the operator's dealer scope.
struct Office {
    // A reference into the service's data: what a handler changes here is still there for later
    // requests. The scope beside it is a copy, so a change to the stored scope counts from the
    // operator's next request.
    Json& st;
    Json scope;  // dealer ids the operator may name

    // The special ids -1 and -2 pass because they mean the whole scope and not a dealer. A handler
    // that needs a real dealer has to refuse negative ids itself, as deleteodm does.
    bool allows(int odm) const
    {
        if (odm == -1 || odm == -2)
            return true;
        return std::find(scope.begin(), scope.end(), Json(odm)) != scope.end();
    }
    // Rows of a dealer-scoped list visible under the query's dealer: every dealer of the scope
    // for -1/-2, else that dealer.
    bool shows(int rowOdm, int odm) const { return (odm == -1 || odm == -2) ? allows(rowOdm) : rowOdm == odm; }
};

using OfficeHandler = std::function<void(Call&, Office&)>;

const char* const kOutOfScope = "无权访问该经销商 / no right to this dealer";

// Installs a back-office route: a back-office token is required, and the dealer named by
// `odmKey` (when the request carries it) must be in the operator's scope.
void office(Standin& s, const std::string& method, const std::string& path, OfficeHandler h,
            const std::string& odmKey = "odmid")
{
    // The wrapper checks only the dealer named by odmKey. A handler that finds a row by id, or
    // reads the dealer from a JSON body, must call allows() itself. The handler and the key are
    // captured by value because they are used long after office() has returned.
    s.route(method, path, [h, odmKey](Call& c) {
        const std::string token = c.param("access_token").value_or("");
        if (token.empty() || !c.data["backend_tokens"].contains(token))
            return c.reply(refused("需要后台令牌 / back-office token required", 401));
        const std::string email = c.data["backend_tokens"][token].get<std::string>();
        // The token leads to the operator's e-mail, and that to the scope. An operator with no
        // entry gets an empty scope: -1 still passes the check below, but shows() then lets no
        // dealer's rows through.
        Office o{c.data["backoffice"], c.data["backoffice"]["scope"].value(email, Json::array())};
        if (auto odm = c.param(odmKey)) {
            // The fallback -100 is neither a dealer nor one of the special ids, so an unusable
            // value is refused instead of being read as "every dealer".
            const int id = toInt(odm, -100);
            if (id == -100 || !o.allows(id))
                return c.reply(refused(kOutOfScope, 403));
        }
        h(c, o);
    });
}

// A request that names no dealer counts as -1, every dealer of the scope. By the time a handler
// calls this, office() has checked the same parameter if the key is the route's own.
int odmOf(const Call& c, const std::string& key = "odmid")
{
    return toInt(c.param(key), -1);
}

// One page of `rows`: pages of "pagesize" (50) rows, "page" from 1.
Json pageOf(const Json& rows, const Call& c)
{
    // Both numbers are raised to at least 1, so a zero or negative page or size gives the first
    // page or one row.
    const int size = std::max(1, toInt(c.param("pagesize"), 50));
    const int page = std::max(1, toInt(c.param("page"), 1));
    Json out = Json::array();
    // With 61 rows and a size of 50, page 2 starts at index 50 and holds 11 rows. A page past the
    // end is an empty list, not an error.
    for (size_t i = size_t(page - 1) * size; i < rows.size() && out.size() < size_t(size); ++i)
        out.push_back(rows[i]);
    return out;
}

// Whether any text column of the row holds the search text (an empty search matches).
bool matches(const Json& row, const std::string& idlike)
{
    if (idlike.empty())
        return true;
    // The search is case-sensitive and skips numbers, so an amount or a dealer id is never
    // matched. It covers the columns of the row it is given, including those that the reply may
    // leave out.
    for (const Json& v : row)
        if (v.is_string() && v.get<std::string>().find(idlike) != std::string::npos)
            return true;
    return false;
}

// Returns the first row whose column 0 is the id, or null. The pointer goes straight into the
// array, so it must not be used after a row has been added to or erased from that array.
Json* rowById(Json& rows, int id)
{
    for (Json& r : rows)
        if (r.is_array() && !r.empty() && r[0] == id)
            return &r;
    return nullptr;
}

// Returns false when no row has the id, which deleteodm uses for its "no such dealer" reply.
// Pointers that rowById gave into the same array are no longer valid afterwards.
bool eraseById(Json& rows, int id)
{
    auto it = std::find_if(rows.begin(), rows.end(), [id](const Json& r) { return r.is_array() && !r.empty() && r[0] == id; });
    if (it == rows.end())
        return false;
    rows.erase(it);
    return true;
}

// Takes the number and moves the counter on in the stored state, so the id of a deleted row is not
// given out again. Call it only once the request has passed its checks, or a refused request would
// use up an id.
int nextId(Json& st, const char* key)
{
    const int id = st[key].get<int>();
    st[key] = id + 1;
    return id;
}

void officeUsers(Standin& s)
{
    office(s, "GET", "/backend/getallsummarydata", [](Call& c, Office& o) {
        // A copy, so that the halving below does not eat into the stored figures with each
        // request.
        Json data = o.st["summary"];
        // For one dealer 160 becomes 80, 62 becomes 31 and 1290.5 becomes 645.25. The other
        // figures and the series stay the same, whichever dealer is asked for.
        if (odmOf(c) >= 0)  // one dealer: a share of the figures
            for (size_t i : {0, 4, 10})
                data[i] = toDouble(data[i]) / 2;
        c.reply(Json{{"code", 0}, {"data", data}});
    });

    office(s, "GET", "/backend/getuserlist", [](Call& c, Office& o) {
        const int odm = odmOf(c);
        const std::string idlike = c.param("idlike").value_or("");
        Json rows = Json::array();
        for (const Json& u : o.st["users"])
            if (o.shows(u[5].get<int>(), odm) && matches(u, idlike))
                rows.push_back(u);
        // "reccount" is the number of rows after the dealer and search filters but before paging,
        // which is what a client needs to work out the number of pages.
        c.reply(Json{{"code", 0}, {"userlist", pageOf(rows, c)}, {"reccount", rows.size()}});
    });

    // The user, the product and, if one is named, the pen are checked before the balance changes,
    // so a refusal leaves it as it was. The gift is 1000 coins whatever the product: a user with
    // 5000 has 6000 afterwards.
    office(s, "GET", "/backend/addusertokens", [](Call& c, Office& o) {
        const std::string user = c.param("user").value_or("");
        const int product = toInt(c.param("productid"), -1);
        Json* u = nullptr;
        // A user of a dealer outside the scope is passed over, so the reply is the same as for a
        // user who does not exist.
        for (Json& row : o.st["users"])
            if (row[0] == user && o.allows(row[5].get<int>()))
                u = &row;
        if (!u)
            return c.reply(refused("用户不存在 / no such user"));
        // A product of the back office, or a package of the shop that the give mode offers.
        bool offered = rowById(o.st["products"], product) != nullptr;
        for (const Json& p : c.data["shop"].value("packages", Json::array()))
            offered = offered || p.value("benefit_id", -1) == product;
        if (!offered)
            return c.reply(refused("商品不存在 / no such product"));
        // The pen is optional. When it is given, it must be bound to this same user, by device id
        // and owner together.
        if (auto devid = c.param("devid")) {
            bool owns = false;
            for (const Json& d : o.st["devices"])
                owns = owns || (d[0] == *devid && d[5] == user);
            if (!owns)
                return c.reply(refused("设备不属于该用户 / the pen is not this user's"));
        }
        (*u)[2] = (*u)[2].get<int>() + 1000;
        c.reply(ok());
    });

    // Works on the accounts in data["users"], found by e-mail, and not on the back office's own
    // user rows. A name that is only in those rows gives code 1 with "result" false.
    office(s, "GET", "/backend/enabledeveloper", [](Call& c, Office&) {
        const std::string user = c.param("user").value_or("");
        Json* account = nullptr;
        for (Json& u : c.data["users"])
            if (u.value("email", "") == user)
                account = &u;
        if (!account)
            return c.reply(Json{{"code", 1}, {"msg", "no such user"}, {"data", {{"result", false}, {"user", user}}}});
        // Keys are made only while the account has none, so a repeated call answers the same appid
        // and does not break a client that already uses it. The reply below carries the appid but
        // not the secret key.
        if ((*account)["appid"] == "") {
            (*account)["appid"] = "app-" + Standin::randomToken(6);
            (*account)["appsecretkey"] = Standin::randomToken(12);
        }
        c.reply(Json{{"code", 0}, {"data", {{"result", true}, {"user", user}, {"appid", (*account)["appid"]}}}});
    });

    office(s, "GET", "/backend/getdevices", [](Call& c, Office& o) {
        const std::string user = c.param("user").value_or("");
        // The user's pens in the row form of "/getdevices": 2 name, 3 device id, 5 bound on,
        // 6 type, 9 model.
        Json rows = Json::array();
        // Column 0 is a running number within this reply, counted over the rows that pass the
        // filter and not taken from the pen.
        int n = 1;
        // Pens of dealers outside the scope are left out without an error. The firmware column is
        // a fixed text, and the model is filled in for "Kavo" pens only.
        for (const Json& d : o.st["devices"])
            if (d[5] == user && o.allows(d[6].get<int>()))
                rows.push_back(Json::array({n++, 0, d[2].get<std::string>() == "Kavo" ? "录音笔" : "词典笔", d[0], "",
                                            d[4], d[2], d[1], "1.0.0.2", d[2] == "Kavo" ? "ZO-02" : ""}));
        c.reply(Json{{"code", 0}, {"devices", rows}});
    });

    // Makes the handler for both order lists. The parameter name also picks the field to compare:
    // "orderuser" goes with "username", anything else with "device_id". The key is kept as a
    // pointer, so it has to outlive the route, as the string literals below do.
    auto orders = [](const char* key) {
        return [key](Call& c, Office& o) {
            const std::string who = c.param(key).value_or("");
            const char* field = std::string(key) == "orderuser" ? "username" : "device_id";
            Json list = Json::array();
            for (const Json& ord : o.st["orders"]) {
                if (ord[field] != who)
                    continue;
                if (!o.allows(ord["odm"].get<int>()))
                    return c.reply(refused(kOutOfScope, 403));
                // A copy, because erasing "odm" from the stored order would break the scope checks
                // of later requests.
                Json out = ord;
                out.erase("odm");
                list.push_back(out);
            }
            c.reply(Json{{"code", 0}, {"orders", list}});
        };
    };
    office(s, "GET", "/backend/get_all_orders", orders("orderuser"));
    office(s, "GET", "/backend/get_device_orders", orders("deviceid"));

    office(s, "GET", "/backend/getodmorderlist", [](Call& c, Office& o) {
        const int odm = odmOf(c);
        const std::string idlike = c.param("idlike").value_or("");
        Json rows = Json::array();
        for (const Json& ord : o.st["orders"]) {
            if (!o.shows(ord["odm"].get<int>(), odm))
                continue;
            // The row is built before the search, so the search sees exactly what the client sees.
            // Searching for a nickname finds orders; searching for the user's e-mail does not, as
            // that is not in the row. The amounts are numbers and are not searched.
            Json row = Json::array({ord["product_name"], ord["order_number"], ord["order_time"], ord["order_amount"],
                                    ord["act_amount"], ord["device_id"], ord["iccid"], ord["wechat_nickname"]});
            if (matches(row, idlike))
                rows.push_back(row);
        }
        c.reply(Json{{"code", 0}, {"data", pageOf(rows, c)}, {"reccount", rows.size()}});
    });
}

void officeDevices(Standin& s)
{
    // The search runs over the whole stored row, while the reply has its first six columns.
    // Searching for "offline" thus finds SPT000042 through its detail text, which the list does
    // not show.
    office(s, "GET", "/backend/getdevicelist", [](Call& c, Office& o) {
        const int odm = odmOf(c);
        const std::string idlike = c.param("idlike").value_or("");
        Json rows = Json::array();
        for (const Json& d : o.st["devices"])
            if (o.shows(d[6].get<int>(), odm) && matches(d, idlike))
                rows.push_back(Json::array({d[0], d[1], d[2], d[3], d[4], d[5]}));
        c.reply(Json{{"code", 0}, {"devicelist", pageOf(rows, c)}, {"reccount", rows.size()}});
    });

    // Returns a pointer into the stored pens, so callers can change the row in place. A pen
    // outside the operator's scope gives null like an unknown one, and the two cannot be told
    // apart in the reply.
    auto findDevice = [](Office& o, const std::string& devid) -> Json* {
        for (Json& d : o.st["devices"])
            if (d[0] == devid && o.allows(d[6].get<int>()))
                return &d;
        return nullptr;
    };

    office(s, "GET", "/backend/getdevdetail", [findDevice](Call& c, Office& o) {
        Json* d = findDevice(o, c.param("devid").value_or(""));
        if (!d)
            return c.reply(refused("设备不存在 / no such device"));
        // The 4G card's state follows a disable and the next refresh.
        std::string text = (*d)[7].get<std::string>();
        // The card's state is added to a copy of the detail text, so it is worked out again for
        // each request and the stored text does not grow. A pen without an ICCID gets no such
        // line.
        const std::string iccid = (*d)[1].get<std::string>();
        if (!iccid.empty())
            text += o.st["disabledSims"].contains(iccid) ? "\n4G卡：已禁用 / 4G card: disabled" : "\n4G卡：正常 / 4G card: enabled";
        c.reply(Json{{"code", 0}, {"data", text}});
    });

    // A refresh enables a disabled card again.
    office(s, "GET", "/backend/refreshsim", [](Call& c, Office& o) {
        const std::string iccid = c.param("iccid").value_or("");
        // The test for an empty ICCID is needed because pens without a card store an empty one; a
        // request without the parameter would otherwise match the first of them.
        for (const Json& d : o.st["devices"])
            if (!iccid.empty() && d[1] == iccid && o.allows(d[6].get<int>())) {
                // Erasing a key that is not there does nothing, so refreshing a card that is
                // already enabled also answers ok.
                o.st["disabledSims"].erase(iccid);
                return c.reply(ok());
            }
        c.reply(refused("没有该 4G 卡 / no such SIM card"));
    });

    // The path comes from the build settings, so the route moves when the setting changes. The
    // counterpart that enables the card again is refreshsim.
    office(s, "GET", velnor::build::kDisableSimPath, [](Call& c, Office& o) {
        const std::string iccid = c.param("iccid").value_or("");
        for (const Json& d : o.st["devices"])
            if (!iccid.empty() && d[1] == iccid && o.allows(d[6].get<int>())) {
                // getdevdetail asks only whether the key is there, so enabling a card means
                // erasing the entry; setting it to false would still read as disabled.
                o.st["disabledSims"][iccid] = true;
                return c.reply(ok());
            }
        c.reply(refused("没有该 4G 卡 / no such SIM card"));
    });

    // The request must name the present owner, so one that comes late, after the pen has gone to
    // somebody else, changes nothing. The row itself stays in the dealer's list, with nickname,
    // binding date and owner emptied.
    office(s, "GET", "/backend/unbinddevice", [findDevice](Call& c, Office& o) {
        Json* d = findDevice(o, c.param("devid").value_or(""));
        if (!d || (*d)[5] != c.param("devuser").value_or(""))
            return c.reply(refused("设备未绑定该用户 / the pen is not bound to this user"));
        (*d)[3] = "";
        (*d)[4] = "";
        (*d)[5] = "";
        c.reply(ok());
    });
}

void officeStaff(Standin& s)
{
    office(s, "GET", "/backend/getemployeelist", [](Call& c, Office& o) {
        const int odm = odmOf(c);
        Json rows = Json::array();
        for (const Json& e : o.st["employees"])
            if (o.shows(e[6].get<int>(), odm))
                rows.push_back(e);
        c.reply(Json{{"code", 0}, {"data", rows}});
    });

    // An ok means that the name is taken, and a refusal means that it is free. Staff of all
    // dealers are looked at, whatever the scope, because updateemployee also wants a new login
    // name to be unique among all of them.
    office(s, "GET", "/backend/checkuserexists", [](Call& c, Office& o) {
        const std::string name = c.param("username").value_or("");
        for (const Json& e : o.st["employees"])
            if (e[1] == name)
                return c.reply(ok());
        c.reply(refused("not taken"));
    });

    // Creates an account for id -1 and changes one for any other id. A missing id becomes -100,
    // which no row has, so it ends in "no such account" and not in a new account.
    office(s, "GET", "/backend/updateemployee", [](Call& c, Office& o) {
        const int id = toInt(c.param("id"), -100);
        const std::string login = c.param("login_name").value_or("");
        const std::string password = c.param("password").value_or("");
        int odm = odmOf(c);
        // A new account needs a real dealer. If the request names none, it goes to the first
        // dealer of the operator's scope, which is dealer 1 for the seeded operator.
        if (odm < 0)
            odm = o.scope.empty() ? -1 : o.scope[0].get<int>();
        if (id == -1) {
            if (login.empty() || password.empty())
                return c.reply(refused("登录名和密码不能为空 / login name and password are required"));
            for (const Json& e : o.st["employees"])
                if (e[1] == login)
                    return c.reply(refused("登录名已存在 / login name taken"));
            // The id is drawn only here, after the checks for empty fields and a taken name.
            // Column 2 is left empty and the password goes into its own table below.
            o.st["employees"].push_back(Json::array({nextId(o.st, "nextEmployee"), login, "",
                                                     c.param("desc").value_or(""), c.param("user_group").value_or(""),
                                                     c.param("user_permission").value_or(""), odm, "2026-12-14", "", 0}));
            o.st["employeePasswords"][login] = password;
            return c.reply(ok());
        }
        // A change leaves the account with its dealer: the dealer worked out above is used for new
        // accounts only. An account outside the scope is answered like one that does not exist.
        Json* e = rowById(o.st["employees"], id);
        if (!e || !o.allows((*e)[6].get<int>()))
            return c.reply(refused("账户不存在 / no such account"));
        if ((*e)[9] == 1)
            return c.reply(refused("系统账户不能修改 / a built-in account cannot be changed"));
        (*e)[1] = login;
        (*e)[3] = c.param("desc").value_or("");
        (*e)[4] = c.param("user_group").value_or("");
        (*e)[5] = c.param("user_permission").value_or("");
        if (!password.empty())
            o.st["employeePasswords"][login] = password;
        c.reply(ok());
    });

    office(s, "GET", "/backend/deleteemployee", [](Call& c, Office& o) {
        const int id = toInt(c.param("id"), -100);
        Json* e = rowById(o.st["employees"], id);
        if (!e || !o.allows((*e)[6].get<int>()))
            return c.reply(refused("账户不存在 / no such account"));
        // Checked after the scope, so an operator learns that an account is built in only if the
        // account is one of its own dealers'.
        if ((*e)[9] == 1)
            return c.reply(refused("系统账户不能删除 / a built-in account cannot be deleted"));
        eraseById(o.st["employees"], id);
        c.reply(ok());
    });

    // The account is found by login name, not by id. There is no test for built-in accounts here,
    // so the administrator's password can be changed although its row cannot.
    office(s, "GET", "/backend/employeechangepwd", [](Call& c, Office& o) {
        const std::string who = c.param("employee").value_or("");
        const std::string password = c.param("password").value_or("");
        if (password.empty())
            return c.reply(refused("密码为空 / empty password"));
        for (const Json& e : o.st["employees"])
            if (e[1] == who && o.allows(e[6].get<int>())) {
                o.st["employeePasswords"][who] = password;
                return c.reply(ok());
            }
        c.reply(refused("账户不存在 / no such account"));
    });
}

void officeDealers(Standin& s)
{
    office(s, "GET", "/backend/getodmlist", [](Call& c, Office& o) {
        const int odm = odmOf(c);
        Json rows = Json::array();
        for (const Json& d : o.st["dealers"]) {
            const int id = d[0].get<int>();
            if (!o.allows(id))
                continue;
            // A chosen dealer is listed with its direct sub-dealers: 1 gives dealers 1 and 3. The
            // test above has already left out rows outside the scope, so a sub-dealer needs to be
            // in the scope as well.
            if (odm < 0 || id == odm || d[7] == odm)
                rows.push_back(d);
        }
        c.reply(Json{{"code", 0}, {"list", rows}});
    });

    office(s, "POST", "/backend/updateodm", [](Call& c, Office& o) {
        const Json body = c.jsonBody();
        if (!body.is_object() || body.value("compname", "").empty())
            return c.reply(refused("经销商名称不能为空 / the dealer needs a name"));
        // A missing or non-integer "id" counts as -1, and any negative id creates a new dealer.
        const int id = body.contains("id") && body["id"].is_number_integer() ? body["id"].get<int>() : -1;
        // Writes all the columns a client can edit. A field missing from the body is reset to its
        // default, so an edit has to send the complete set. The id, creation time, picture,
        // parent, status and remark are left alone.
        auto fill = [&body](Json& row) {
            row[1] = body.value("compname", "");
            row[2] = body.value("contactname", "");
            row[3] = body.value("contactphone", "");
            row[4] = body.value("contactaddress", "");
            row[10] = body.value("devtype", "[]");
            row[11] = body.value("homepage", "");
            row[12] = body.value("faqname", "");
            row[13] = body.value("privacypolicy", "");
        };
        if (id < 0) {
            const int newId = nextId(o.st, "nextDealer");
            // dealerRow supplies the columns that fill does not touch, such as the picture path
            // made from the new id and the parent -1 of a top-level dealer.
            Json row = dealerRow(newId, "", "", "", "", -1);
            fill(row);
            o.st["dealers"].push_back(row);
            // The new dealer joins the scope of the operator whose token made it. Without this,
            // that operator's next request naming the dealer would be refused with 403.
            for (auto& [email, ids] : o.st["scope"].items())
                if (email == c.data["backend_tokens"][c.param("access_token").value_or("")])
                    ids.push_back(newId);
            return c.reply(Json{{"code", 0}, {"msg", "ok"}, {"id", newId}});
        }
        // The id comes from the body, which office() does not look at, so the scope is checked
        // here. An unknown id and one outside the scope get the same refusal.
        Json* row = rowById(o.st["dealers"], id);
        if (!row || !o.allows(id))
            return c.reply(refused(kOutOfScope, 403));
        fill(*row);
        c.reply(ok());
    });

    office(s, "GET", "/backend/deleteodm", [](Call& c, Office& o) {
        const int id = toInt(c.param("id"), -100);
        // The test for negative ids is needed because allows() lets -1 and -2 through. Top-level
        // dealers also have -1 as their parent, so -1 would be taken for a dealer with sub-dealers
        // below.
        if (!o.allows(id) || id < 0)
            return c.reply(refused(kOutOfScope, 403));
        // A parent can go only after its sub-dealers: with the seeded rows, dealer 1 is refused
        // until dealer 3 has been deleted.
        for (const Json& d : o.st["dealers"])
            if (d[7] == id)
                return c.reply(refused("该经销商下还有二级经销商 / the dealer still has sub-dealers"));
        if (!eraseById(o.st["dealers"], id))
            return c.reply(refused("经销商不存在 / no such dealer"));
        c.reply(ok());
    });

    office(s, "GET", "/backend/getmpdata", [](Call& c, Office& o) {
        const int odm = odmOf(c);
        Json list = Json::array();
        // The dealer is compared exactly, without shows(), so -1 does not mean every dealer of the
        // scope here.
        for (const Json& m : o.st["mpdata"])
            if (m["odm_id"] == odm)
                list.push_back(m);
        c.reply(Json{{"code", 0}, {"data", list}});
    });

    office(s, "POST", "/backend/setmpdata", [](Call& c, Office& o) {
        Json body = c.jsonBody();
        if (!body.is_object() || !body.contains("odm_id") || !body["odm_id"].is_number_integer())
            return c.reply(refused("缺少经销商 / odm_id is required"));
        // This body names its dealer "odm_id", while the route was installed with the default key
        // "odmid", so the handler has to make the scope check itself.
        if (!o.allows(body["odm_id"].get<int>()))
            return c.reply(refused(kOutOfScope, 403));
        if (body.contains("id"))
            for (Json& m : o.st["mpdata"])
                if (m["id"] == body["id"]) {
                    // The stored record is replaced whole. A client must send back the fields it
                    // does not know, such as "extra_flag", or they are lost.
                    m = body;
                    return c.reply(ok());
                }
        // Reached with no "id" or with one that matches no record. Either way the record gets an
        // id of its own, in place of the one sent.
        body["id"] = nextId(o.st, "nextMp");
        o.st["mpdata"].push_back(body);
        c.reply(ok());
    });

    office(s, "GET", "/backend/getodmdevicesummary", [](Call& c, Office& o) {
        // The lookup uses the dealer id as text. Without a dealer the key is "-1", which has no
        // entry, so the reply is an empty list and not a sum over the scope.
        c.reply(Json{{"code", 0}, {"data", o.st["deviceSummary"].value(std::to_string(odmOf(c)), Json::array())}});
    });
}

void officeProducts(Standin& s)
{
    office(s, "GET", "/backend/getbenefits", [](Call& c, Office& o) {
        const int odm = odmOf(c);
        Json rows = Json::array();
        for (const Json& p : o.st["products"])
            if (o.shows(p[6].get<int>(), odm))
                rows.push_back(p);
        c.reply(Json{{"code", 0}, {"data", rows}});
    });

    office(s, "GET", "/backend/getbenefitsdetail", [](Call& c, Office& o) {
        const std::string id = c.param("id").value_or("");
        // The lines are stored by product id as text, so the parameter is used as it came. A
        // product without lines gives an empty list.
        c.reply(Json{{"code", 0}, {"data", o.st["benefitLines"].value(id, Json::array())}});
    });

    // The dealer is named by "odm_id" here, so that key is passed as the last argument; with the
    // default key, office() would not check it.
    office(
        s, "POST", "/backend/updatebenifits",
        [](Call& c, Office& o) {
            const Json body = c.jsonBody();
            if (!body.is_object() || body.value("name", "").empty())
                return c.reply(refused("商品名称不能为空 / the product needs a name"));
            int odm = odmOf(c, "odm_id");
            if (odm < 0)
                odm = o.scope.empty() ? -1 : o.scope[0].get<int>();
            const int id = body.contains("id") && body["id"].is_number_integer() ? body["id"].get<int>() : -1;
            // The text columns of a product are kept as strings even if the client sends a number:
            // 9.9 becomes "9.9", and a string is kept as it is. A missing field becomes empty
            // text.
            auto text = [&body](const char* k) {
                const Json v = body.value(k, Json(""));
                return v.is_string() ? v : Json(v.dump());
            };
            Json* row = id >= 0 ? rowById(o.st["products"], id) : nullptr;
            // An id that is given but unknown is refused; only a missing or negative id creates a
            // product.
            if (id >= 0 && !row)
                return c.reply(refused("商品不存在 / no such product"));
            if (!row) {
                // The new row starts with its five text columns blank, and the assignments below
                // fill them for new and existing products alike. The dealer is set here only, so
                // an edit does not move a product.
                o.st["products"].push_back(Json::array({nextId(o.st, "nextProduct"), "", "", "", "", "", odm,
                                                        "2026-12-14", "2026-12-14", 0, "", "ALL", 0, ""}));
                // Taken after push_back, since adding a row may move the array and with it any
                // earlier pointer.
                row = &o.st["products"].back();
            }
            (*row)[1] = text("name");
            (*row)[2] = text("description");
            (*row)[3] = text("price");
            (*row)[4] = text("cost_price");
            (*row)[5] = text("status");
            // The list sent replaces all lines of the product. If "detail" is missing or is no
            // array, the lines it had are kept.
            if (body.contains("detail") && body["detail"].is_array())
                o.st["benefitLines"][std::to_string((*row)[0].get<int>())] = body["detail"];
            c.reply(ok());
        },
        "odm_id");

    office(s, "GET", "/backend/deletebenifits", [](Call& c, Office& o) {
        const int id = toInt(c.param("id"), -100);
        Json* p = rowById(o.st["products"], id);
        if (!p || !o.allows((*p)[6].get<int>()))
            return c.reply(refused("商品不存在 / no such product"));
        // Presets point to products by id, so a product in use is kept. With the seeded rows,
        // product 2 can go only once preset 1 has been deleted or given another product.
        for (const Json& pr : o.st["presets"])
            if (pr[4] == id)
                return c.reply(refused("商品已被预置 / the product is preset on a device type"));
        eraseById(o.st["products"], id);
        c.reply(ok());
    });

    office(s, "GET", "/backend/getproducttype",
           [](Call& c, Office& o) { c.reply(Json{{"code", 0}, {"data", o.st["productTypes"]}}); });
    office(s, "GET", "/backend/getdevicetype",
           [](Call& c, Office& o) { c.reply(Json{{"code", 0}, {"data", o.st["deviceTypes"]}}); });

    office(s, "GET", "/backend/getdevicetypepreset", [](Call& c, Office& o) {
        const int odm = odmOf(c);
        Json rows = Json::array();
        for (const Json& p : o.st["presets"])
            if (o.shows(p[5].get<int>(), odm))
                rows.push_back(p);
        c.reply(Json{{"code", 0}, {"data", rows}});
    });

    // Creates a preset for id -1 and replaces one otherwise. Device type and product must both
    // exist before anything is stored, as their names are copied into the row.
    office(s, "GET", "/backend/updatedevicepreset", [](Call& c, Office& o) {
        const int id = toInt(c.param("id"), -100);
        Json* type = rowById(o.st["deviceTypes"], toInt(c.param("device_type_id"), -100));
        Json* product = rowById(o.st["products"], toInt(c.param("product_id"), -100));
        if (!type || !product)
            return c.reply(refused("设备类型或商品不存在 / no such device type or product"));
        int odm = odmOf(c);
        if (odm < 0)
            odm = o.scope.empty() ? -1 : o.scope[0].get<int>();
        // The names are copies taken now: if the product is renamed later, the preset shows the
        // old name until it is saved again.
        Json row = Json::array({id, (*type)[2], (*product)[1], (*type)[0], (*product)[0], odm});
        if (id == -1) {
            row[0] = nextId(o.st, "nextPreset");
            o.st["presets"].push_back(row);
            return c.reply(ok());
        }
        // The scope check is on the stored row's dealer. The whole row is then replaced, dealer
        // included, so a request should name the dealer unless the preset is meant for the first
        // one in the scope.
        Json* old = rowById(o.st["presets"], id);
        if (!old || !o.allows((*old)[5].get<int>()))
            return c.reply(refused("预置不存在 / no such preset"));
        *old = row;
        c.reply(ok());
    });

    office(s, "GET", "/backend/deletedevicepreset", [](Call& c, Office& o) {
        const int id = toInt(c.param("id"), -100);
        Json* p = rowById(o.st["presets"], id);
        if (!p || !o.allows((*p)[5].get<int>()))
            return c.reply(refused("预置不存在 / no such preset"));
        eraseById(o.st["presets"], id);
        c.reply(ok());
    });
}

void officeRoles(Standin& s)
{
    office(s, "GET", "/backend/getuserrole", [](Call& c, Office& o) { c.reply(Json{{"code", 0}, {"roles", o.st["roles"]}}); });
    office(s, "GET", "/backend/getpermissiontemplate",
           [](Call& c, Office& o) { c.reply(Json{{"code", 0}, {"data", o.st["permissionTemplates"]}}); });

    office(s, "GET", "/backend/updateuserrole", [](Call& c, Office& o) {
        const int id = toInt(c.param("role_id"), -100);
        const std::string name = c.param("role_name").value_or("");
        const std::string perms = c.param("permissionlist").value_or("");
        // With exceptions off, a bad text gives a value that is no object, and the checks below
        // refuse it.
        const Json parsed = Json::parse(perms, nullptr, false);
        if (name.empty() || !parsed.is_object() || !parsed.contains("permission") || !parsed.contains("detail") ||
            !parsed["permission"].is_string() || !parsed["detail"].is_array())
            return c.reply(refused("角色名称或权限无效 / bad role name or permission text"));
        // The summary: the titles of the chosen groups.
        std::string titles;
        // The commas at both ends let each id be found as a whole: in ",10,11," the search for
        // ",1," finds nothing. The text must have no spaces after its commas. "1,2" gives the
        // summary "首页,用户管理".
        const std::string groups = "," + parsed["permission"].get<std::string>() + ",";
        for (const Json& g : o.st["permissionTemplates"])
            if (groups.find("," + std::to_string(g["id"].get<int>()) + ",") != std::string::npos)
                titles += (titles.empty() ? "" : ",") + g["title"].get<std::string>();
        if (id == -1) {
            const int newId = nextId(o.st, "nextRole");
            o.st["roles"].push_back(Json::array({newId, name, perms, titles}));
            return c.reply(Json{{"code", 0}, {"msg", "ok"}, {"id", newId}});
        }
        // An existing role keeps its id and gets everything else anew. The permission text is
        // stored as it was received, not as the parsed form.
        Json* row = rowById(o.st["roles"], id);
        if (!row)
            return c.reply(refused("角色不存在 / no such role"));
        *row = Json::array({id, name, perms, titles});
        c.reply(ok());
    });

    office(s, "GET", "/backend/getpricebaselist",
           [](Call& c, Office& o) { c.reply(Json{{"code", 0}, {"data", o.st["priceBase"]}}); });

    // The service's path begins with two slashes.
    office(s, "POST", "//backend/updatepricebase", [](Call& c, Office& o) {
        // Not const on purpose: on a non-const object, reading a missing key adds a null, which
        // fails the type tests below. On a const object the same read is not defined.
        Json b = c.jsonBody();
        // The object test has to come first, because looking up a key in an array or a number
        // throws.
        if (!b.is_object() || !b["id"].is_number_integer() || !b["manufacturer_price"].is_number() ||
            !b["price_quantity"].is_number() || b.value("model", "").empty())
            return c.reply(refused("价格基准无效 / bad price-base entry"));
        const int id = b["id"].get<int>();
        Json row = Json::array({id, b["model"], b["manufacturer_price"], b.value("manufacturer", ""),
                                b.value("sales_unit", ""), b["price_quantity"]});
        // The row above already holds the id sent; for a new entry it is replaced by a fresh one,
        // and for a change it has to match a stored entry.
        if (id == -1) {
            row[0] = nextId(o.st, "nextPriceBase");
            o.st["priceBase"].push_back(row);
            return c.reply(ok());
        }
        Json* old = rowById(o.st["priceBase"], id);
        if (!old)
            return c.reply(refused("价格基准不存在 / no such entry"));
        *old = row;
        c.reply(ok());
    });
}

void officeImports(Standin& s)
{
    office(s, "POST", "/backend/importuploadfile", [](Call& c, Office& o) {
        if (!c.req.has_file("file"))
            return c.reply(refused("没有文件 / no file"));
        const auto file = c.req.get_file_value("file");
        const std::string devtype = c.param("devtype").value_or("");
        if (devtype.empty() || c.param("supplier").value_or("").empty())
            return c.reply(refused("缺少设备类型或供应商 / device type and supplier are required"));
        // The last four characters, lower-cased below, so "pens.CSV" is accepted. A shorter name
        // gives an empty ending and is refused, which also keeps the subtraction from going below
        // zero.
        std::string ext = file.filename.size() < 4 ? "" : file.filename.substr(file.filename.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        if (ext != ".csv")
            return c.reply(refused("只接受 CSV 文件 / only CSV files"));
        int lines = 0, bad = 0;
        size_t start = 0;
        // Counts the lines that are not blank, and as bad those without a comma.
        // "id,iccid\r\nA1,1\r\n\r\nB2" gives 3 lines and 1 bad: the heading counts as a line, the
        // lone "\r" does not, and the last line needs no line end.
        while (start < file.content.size()) {
            size_t end = file.content.find('\n', start);
            if (end == std::string::npos)
                end = file.content.size();
            const std::string line = file.content.substr(start, end - start);
            if (!line.empty() && line != "\r") {
                ++lines;
                bad += line.find(',') == std::string::npos;
            }
            start = end + 1;
        }
        // An upload leaves only this entry in the history; the pens it lists are not added to the
        // device list. The two counts always add up to "recordcount".
        Json entry{{"filename", file.filename}, {"status", "done"},       {"recordcount", lines},
                   {"success_count", lines - bad}, {"fail_count", bad},   {"createtime", "2026-12-14 12:00:00"},
                   {"odm_id", odmOf(c)},           {"devtype", devtype}};
        o.st["imports"].push_back(entry);
        // "files" is a single object, as these braces hold key and value pairs, and not an array
        // of files.
        c.reply(Json{{"code", 0},
                     {"files", {{"file_name", file.filename}, {"recordcount", lines}, {"success_count", lines - bad}}}});
    });

    office(s, "GET", "/backend/getimportfilelist", [](Call& c, Office& o) {
        Json list = Json::array();
        // Matches the dealer exactly, so -1 finds only uploads that were stored without a dealer.
        for (const Json& f : o.st["imports"])
            if (f["odm_id"] == odmOf(c))
                list.push_back(f);
        c.reply(Json{{"code", 0}, {"data", list}});
    });

    office(s, "GET", "/backend/importproductiontestdevice", [](Call& c, Office& o) {
        const std::string devtype = c.param("devtype").value_or("");
        if (devtype.empty() || c.param("supplier").value_or("").empty())
            return c.reply(refused("缺少设备类型或供应商 / device type and supplier are required"));
        // The devices of the type leave the not-imported list for the dealer's devices.
        const int odm = odmOf(c);
        int moved = 0;
        Json kept = Json::array();
        // Each row goes either to the dealer's pens or to the list kept. For "Kavo" and dealer 1,
        // two pens move, SPT0T0003 stays and the message says 2. If nothing matches, the reply is
        // still code 0, with 0 devices.
        for (const Json& p : o.st["productionTest"]) {
            if (p[4] == devtype && o.shows(p[5].get<int>(), odm)) {
                // The nickname, binding date and owner are empty: an imported pen belongs to the
                // dealer but is not yet bound to a user.
                o.st["devices"].push_back(Json::array({p[1], p[2], devtype, "", "", "", odm, "ZO-02"}));
                ++moved;
            } else {
                kept.push_back(p);
            }
        }
        // Stored only after the loop, which is still reading the old list.
        o.st["productionTest"] = kept;
        c.reply(Json{{"code", 0}, {"msg", std::to_string(moved) + " devices imported"}});
    });

    office(s, "GET", "/backend/getproductiontestdevicelist", [](Call& c, Office& o) {
        const std::string devtype = c.param("devtype").value_or("");
        const int odm = odmOf(c);
        Json rows = Json::array();
        for (const Json& p : o.st["productionTest"])
            if (p[4] == devtype && o.shows(p[5].get<int>(), odm))
                rows.push_back(p);
        // The total is called "count" here, not "reccount" as in the other paged lists. A request
        // without a device type matches no row and gets an empty page.
        c.reply(Json{{"code", 0}, {"data", pageOf(rows, c)}, {"count", rows.size()}});
    });

    office(s, "GET", "/backend/export_productiontest_device", [&s](Call& c, Office&) {
        const std::string devtype = c.param("devtype").value_or("");
        if (devtype.empty())
            return c.reply(refused("缺少设备类型 / device type is required"));
        // The reply is only an address; the file itself is made when that address is fetched, so
        // it shows the list as it is then. The path must agree with the routes installed below,
        // which exist for the two seeded device types.
        const std::string url =
            std::string(s.tls() ? "https" : "http") + "://" + s.host() + "/export/productiontest-" + devtype + ".csv";
        c.reply(Json{{"code", 0}, {"fileurl", url}});
    });

    // The exported file itself (a plain download, as a browser would fetch it).
    for (const char* devtype : {"Kavo", "SPOTTING"}) {
        // Copied into a string that the handler keeps, since the route is used long after this
        // loop has ended.
        const std::string type = devtype;
        // Installed with s.route and not with office(), as a plain download brings no back-office
        // token.
        s.route("GET", "/export/productiontest-" + type + ".csv", [type](Call& c) {
            // The date is put in quotes below because it contains a comma, as in "Mon, 07 Dec 2026
            // 09:30:00", and would otherwise split into two columns.
            std::string csv = "device_id,iccid,create_at,device_type\n";
            for (const Json& p : c.data["backoffice"]["productionTest"])
                if (p[4] == type)
                    csv += p[1].get<std::string>() + "," + p[2].get<std::string>() + ",\"" + p[3].get<std::string>() +
                           "\"," + type + "\n";
            c.replyText(csv, "text/csv");
        });
    }
}

}  // namespace

// The end users' pictures that the user details show: a face on a colour of the name's own.
void officePictures(Standin& s)
{
    s.route("GET", "/tmp/*", [](Call& c) {
        const std::string& path = c.req.path;  // decoded
        const std::string prefix = "/tmp/", suffix = ".png";
        // The name between prefix and suffix must have at least one character, so "/tmp/.png" is
        // not found. The length test comes first because the comparison of the ending would
        // otherwise start before the text.
        if (path.size() <= prefix.size() + suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
            c.res.status = 404;
            return c.replyText("not found");
        }
        const std::string user = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
        const Json& pictures = c.data["backoffice"]["pictures"];
        // Only listed users have a picture; the 404 for the others lets a client show what it does
        // for a user without one.
        if (std::find(pictures.begin(), pictures.end(), Json(user)) == pictures.end()) {
            c.res.status = 404;
            return c.replyText("not found");
        }
        // The hash turns the name into a hue from 0 to 359, so a user keeps the same colour
        // through a run. The standard does not promise the same hash in another run, so tests
        // should not expect a certain colour.
        const uint hue = uint(std::hash<std::string>{}(user) % 360);
        c.replyText(facePicturePng(QColor::fromHsv(int(hue), 160, 220).rgb() & 0xFFFFFFu), "image/png");
    });
}

// Installs the handlers only. They look up data["backoffice"] when a request comes, so
// seedBackoffice must have filled it before the first one.
void installBackofficeRoutes(Standin& s)
{
    officePictures(s);
    officeUsers(s);
    officeDevices(s);
    officeStaff(s);
    officeDealers(s);
    officeProducts(s);
    officeRoles(s);
    officeImports(s);
}

}  // namespace standin
