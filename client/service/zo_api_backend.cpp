// The back office: users, pens, orders, staff, dealers, products, roles, the price base and
// device imports. Every request runs with the back-office token.
//
// Query lists and JSON bodies are named locals before the co_await that sends them (GCC 12).

#include "zo_api.h"

#include "build_settings.h"
#include "zo_api_ops.h"
#include "zo_log.h"

#include <QPointer>

using velnor::print;

namespace {

QString num(qint64 v)
{
    return QString::number(v);
}

std::pair<QString, QString> pair(const char* key, const QString& value)
{
    return {QString::fromLatin1(key), value};
}

// "data" of a reply with "code" 0 when it is a list, else an empty list.
Json dataList(const ApiReply& r, const char* key = "data")
{
    const Json* list = acceptedMember(r, key);
    return list ? *list : Json::array();
}

// Column `col` of a positional row compared with a text.
bool columnIs(const Json& row, size_t col, const std::string& text)
{
    return row.is_array() && row.size() > col && row[col].is_string() && row[col].get<std::string>() == text;
}

// Column 0 of the first row whose column `col` equals `name`, as an integer; -1 when none.
int idByColumn(const Json& rows, size_t col, const QString& name)
{
    const std::string wanted = toStd(name);
    for (const Json& row : rows) {
        if (!columnIs(row, col, wanted))
            continue;
        if (row[0].is_number_integer())
            return row[0].get<int>();
        return -1;
    }
    return -1;
}

// A list of maps as the service sent them, each copied into a new map.
Json mapsOf(const Json& list)
{
    Json out = Json::array();
    for (const Json& item : list)
        if (item.is_object())
            out.push_back(Json(item));
    return out;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Paged lists: the rows and the record count, whatever the "code"; a refusal is a reply without
// them and leaves the fields as they were.

namespace {

struct Page {
    Json rows;
    int count = 0;
};

std::optional<Page> readPage(const ApiReply& r, const char* rowsKey, const char* countKey)
{
    const Json* rows = replyMember(r, rowsKey);
    if (!rows)
        return std::nullopt;
    auto count = r.json.find(countKey);
    if (count == r.json.end() || !count->is_number_integer())
        return std::nullopt;
    return Page{*rows, count->get<int>()};
}

Query pageQuery(const QString& idlike, int page, int odmId)
{
    return Query{pair("idlike", idlike), pair("page", num(page)), pair("pagesize", num(50)), pair("odmid", num(odmId))};
}

// A paged list of the back office: where it is asked for and where the client keeps it.
struct PagedList {
    const char* path;
    const char* rowsKey;
    const char* countKey;
    Json Velnor_API::*rows;
    int Velnor_API::*count;
    // A page that does not come is printed as "<failure> (odmid N) <msg>" when this is given.
    const char* failure = nullptr;
};

QCoro::Task<bool> fetchPage(Velnor_API* api, PagedList list, Query query)
{
    QPointer<Velnor_API> self(api);
    const QString path = QString::fromLatin1(list.path);
    ApiReply r = co_await api->get(path, query);
    if (!self)
        co_return false;
    auto got = readPage(r, list.rowsKey, list.countKey);
    if (!got) {
        if (list.failure)
            print(QStringLiteral("%1 (odmid %2) %3").arg(QLatin1String(list.failure), num(api->odmId), r.msg()));
        co_return false;
    }
    api->*list.rows = std::move(got->rows);
    api->*list.count = got->count;
    co_return true;
}

const PagedList kUserPages{"/backend/getuserlist", "userlist", "reccount", &Velnor_API::userList,
                           &Velnor_API::userCount, "getuserlist: no user list"};
const PagedList kDevicePages{"/backend/getdevicelist", "devicelist", "reccount", &Velnor_API::deviceList,
                             &Velnor_API::deviceCount, "getdevicelist: no device list"};
const PagedList kOrderPages{"/backend/getodmorderlist", "data", "reccount", &Velnor_API::odmOrderList,
                            &Velnor_API::odmOrderCount, "getodmorders: no order list"};
// Production-test devices count in "count"; a page that does not come is not printed.
const PagedList kProductionTestPages{"/backend/getproductiontestdevicelist", "data", "count",
                                     &Velnor_API::productionTestList, &Velnor_API::productionTestCount};

}  // namespace

QCoro::Task<Json> Velnor_API::getallsummary()
{
    const Query query{pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/getallsummarydata"), query);
    co_return dataList(r);
}

QCoro::Task<bool> Velnor_API::getuserlist(QString idlike, int page)
{
    QPointer<Velnor_API> self(this);
    QCoro::Task<bool> fetching = fetchPage(this, kUserPages, pageQuery(idlike, page, odmId));
    const bool got = co_await std::move(fetching);
    if (!self || !got)
        co_return false;
    print(QStringLiteral("getuserlist: %1 users, odmid %2").arg(userCount).arg(odmId));
    co_return true;
}

QCoro::Task<bool> Velnor_API::addusertokens(QString user, int productid, QString devid)
{
    Query query{pair("odmid", num(odmId)), pair("user", user), pair("productid", num(productid))};
    if (!devid.isEmpty())
        query.push_back(pair("devid", devid));
    ApiReply r = co_await get(QStringLiteral("/backend/addusertokens"), query);
    if (r.codeIsZero())
        co_return true;
    if (r.ok)
        print(QStringLiteral("addusertokens: %1").arg(r.msg()));
    co_return false;
}

QCoro::Task<Json> Velnor_API::enabledeveloper(QString user)
{
    const Query query{pair("user", user), pair("enable", QStringLiteral("true"))};
    ApiReply r = co_await get(QStringLiteral("/backend/enabledeveloper"), query);
    // "data" is read whatever the "code".
    const Json* data = replyMember(r, "data", Json::value_t::object);
    co_return data ? *data : Json::object();
}

QCoro::Task<Json> Velnor_API::getuserdevices(QString user)
{
    const Query query{pair("user", user)};
    ApiReply r = co_await get(QStringLiteral("/backend/getdevices"), query);
    co_return dataList(r, "devices");
}

namespace {

// The orders of a user or a pen, into the client's order list. A refusal empties the list, so a
// details page never shows another user's or pen's orders; after a failed request it stays.
QCoro::Task<bool> fetchOrders(Velnor_API* api, QString path, Query query)
{
    QPointer<Velnor_API> self(api);
    ApiReply r = co_await api->get(path, query);
    if (!self)
        co_return false;
    if (r.ok && r.json.is_object() && r.code() != 0) {
        api->orderList = Json::array();
        co_return false;
    }
    const Json* orders = acceptedMember(r, "orders", Json::value_t::array, path + QStringLiteral(": the reply has no order list"));
    if (!orders)
        co_return false;
    api->orderList = *orders;
    co_return true;
}

}  // namespace

QCoro::Task<bool> Velnor_API::getuserorderlist(QString orderuser)
{
    const Query query{pair("orderuser", orderuser)};
    const QString path = QStringLiteral("/backend/get_all_orders");
    QCoro::Task<bool> fetching = fetchOrders(this, path, query);
    co_return co_await std::move(fetching);
}

// ------------------------------------------------------------------------------------------------
// Devices

QCoro::Task<bool> Velnor_API::getdevicelist(QString idlike, int page)
{
    QCoro::Task<bool> fetching = fetchPage(this, kDevicePages, pageQuery(idlike, page, odmId));
    co_return co_await std::move(fetching);
}

QCoro::Task<QString> Velnor_API::getDeviceStatus(QString devid)
{
    const Query query{pair("devid", devid)};
    ApiReply r = co_await get(QStringLiteral("/backend/getdevdetail"), query);
    if (!r.codeIsZero())
        co_return QString();
    co_return jsonString(r.json, "data");
}

QCoro::Task<bool> Velnor_API::getdeviceorderlist(QString deviceid)
{
    const Query query{pair("deviceid", deviceid)};
    const QString path = QStringLiteral("/backend/get_device_orders");
    QCoro::Task<bool> fetching = fetchOrders(this, path, query);
    co_return co_await std::move(fetching);
}

QCoro::Task<bool> Velnor_API::refreshSim(QString iccid)
{
    return askAccepted(this, QStringLiteral("/backend/refreshsim"), Query{pair("iccid", iccid)});
}

QCoro::Task<bool> Velnor_API::disableSim(QString iccid)
{
    // The path is agreed with the service, so it is a setting of the build.
    return askAccepted(this, QString::fromUtf8(velnor::build::kDisableSimPath), Query{pair("iccid", iccid)});
}

QCoro::Task<bool> Velnor_API::backend_deletedevice(QString devid, QString devuser)
{
    return askAccepted(this, QStringLiteral("/backend/unbinddevice"),
                       Query{pair("devid", devid), pair("devuser", devuser)});
}

QCoro::Task<bool> Velnor_API::getodmorders(QString idlike, int page)
{
    QCoro::Task<bool> fetching = fetchPage(this, kOrderPages, pageQuery(idlike, page, odmId));
    co_return co_await std::move(fetching);
}

// ------------------------------------------------------------------------------------------------
// Staff accounts

QCoro::Task<bool> Velnor_API::getEmployeeList()
{
    const ListRequest staff{.path = QStringLiteral("/backend/getemployeelist"), .query = Query{pair("odmid", num(odmId))}};
    QCoro::Task<bool> fetching = fetchListInto(this, staff, &Velnor_API::employeeList);
    co_return co_await std::move(fetching);
}

QCoro::Task<bool> Velnor_API::checkEmployeeExist(QString username)
{
    return askAccepted(this, QStringLiteral("/backend/checkuserexists"), Query{pair("username", username)});
}

// The password travels where the service takes it, a query value (percent-encoded, over the
// connection's TLS). The request helper prints a failed URL only after its redaction step, which
// removes "password" values.
QCoro::Task<bool> Velnor_API::updateEmployee(int id, QString login_name, QString desc, QString password,
                                             QString user_group, QString user_permission)
{
    Query query{pair("id", num(id)),
                pair("odmid", num(odmId)),
                pair("login_name", login_name),
                pair("desc", desc),
                pair("password", password),
                pair("user_group", user_group),
                pair("user_permission", user_permission)};
    return askAccepted(this, QStringLiteral("/backend/updateemployee"), std::move(query));
}

QCoro::Task<bool> Velnor_API::deleteEmployee(int id)
{
    return askAccepted(this, QStringLiteral("/backend/deleteemployee"),
                       Query{pair("id", num(id)), pair("odmid", num(odmId))});
}

QCoro::Task<bool> Velnor_API::changeEmployeePassword(QString password, QString employee)
{
    return askAccepted(this, QStringLiteral("/backend/employeechangepwd"),
                       Query{pair("password", password), pair("employee", employee)});
}

// ------------------------------------------------------------------------------------------------
// Dealers

void Velnor_API::selectOdm(const Json& entry)
{
    selectedOdm = entry;
    odmId = entry.is_object() && entry.contains("id") && entry["id"].is_number_integer() ? entry["id"].get<int>() : -1;
    print(QStringLiteral("dealer chosen: %1").arg(odmId));
    // Copies: a callback may replace its own slot (a page reloading installs itself again).
    if (auto changed = onOdmChanged)
        changed();
    QPointer<Velnor_API> self(this);
    emit odmChanged();
    if (!self)
        return;
    if (auto refresh = onOdmRefresh)
        refresh();
}

QCoro::Task<bool> Velnor_API::gettoplevelodmlist()
{
    if (topOdmLoaded)
        co_return true;
    QPointer<Velnor_API> self(this);
    const ListRequest dealers{
        .path = QStringLiteral("/backend/getodmlist"), .query = Query{pair("odmid", num(-1))}, .key = "list"};
    QCoro::Task<std::optional<Json>> fetching = fetchList(this, dealers);
    const std::optional<Json> rows = co_await std::move(fetching);
    if (!self || !rows)
        co_return false;
    Json entries = Json::array();
    entries.push_back(Json{{"id", -1}, {"name", "No item"}});
    for (const Json& row : *rows) {
        if (!row.is_array() || row.size() < 2) {
            print(QStringLiteral("gettoplevelodmlist: a dealer row has too few entries"));
            co_return false;
        }
        entries.push_back(Json{{"id", row[0]}, {"name", row[1]}});
    }
    topOdmList = std::move(entries);
    // A choice that is no longer offered (its dealer was deleted) falls back to no dealer.
    bool offered = false;
    if (selectedOdm.is_object() && selectedOdm.contains("id"))
        for (const Json& e : topOdmList)
            offered = offered || e["id"] == selectedOdm["id"];
    if (selectedOdm.empty() || !offered) {
        if (!selectedOdm.empty() && odmId >= 0)
            odmId = -1;
        selectedOdm = topOdmList[0];
    }
    topOdmLoaded = true;
    co_return true;
}

QCoro::Task<bool> Velnor_API::getodmlist()
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/getodmlist"), query);
    if (!self || !r.ok)
        co_return false;
    const Json* rows = acceptedMember(r, "list");
    if (!rows) {
        odmList = Json::array();
        co_return false;
    }
    odmList = *rows;
    co_return true;
}

QString Velnor_API::getodmname(int id) const
{
    for (const Json& row : odmList) {
        if (row.is_array() && row.size() > 1 && row[0] == id)
            return row[1].is_string() ? toQString(row[1].get<std::string>()) : QString();
    }
    return QString();
}

namespace {

// After a dealer was added or deleted: the dealer list is fetched again (the dealer selector keeps
// the entries it loaded once). False only when the client went away in between.
QCoro::Task<bool> reloadDealers(Velnor_API* api)
{
    QPointer<Velnor_API> self(api);
    co_await api->getodmlist();
    co_return bool(self);
}

}  // namespace

QCoro::Task<bool> Velnor_API::updateodm(Json dealer)
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("odmid", num(odmId))};
    ApiReply r = co_await post(QStringLiteral("/backend/updateodm"), dealer, query);
    // A refusal is told by the result alone: the last message stays as it was.
    if (!self || !r.codeIsZero())
        co_return false;
    auto id = dealer.find("id");
    const bool created = id == dealer.end() || !id->is_number() || id->get<double>() < 0;
    if (!created)
        co_return true;
    // The dealer selector offers the new dealer too.
    QCoro::Task<bool> reloading = reloadDealers(this);
    co_return co_await std::move(reloading);
}

QCoro::Task<bool> Velnor_API::deleteodm(int id)
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("id", num(id)), pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/deleteodm"), query);
    if (!self || !acceptedOrReason(r, lastMessage))
        co_return false;
    // The deleted dealer leaves the dealer selector.
    QCoro::Task<bool> reloading = reloadDealers(this);
    co_return co_await std::move(reloading);
}

QCoro::Task<Json> Velnor_API::getmpdata(int odmid)
{
    const Query query{pair("odmid", num(odmid))};
    ApiReply r = co_await get(QStringLiteral("/backend/getmpdata"), query);
    co_return mapsOf(dataList(r));
}

QCoro::Task<bool> Velnor_API::setmpdata(Json account)
{
    // The service expects this URL as written: an empty first query pair, then the token.
    RequestSpec spec;
    spec.method = HttpMethod::Post;
    spec.path = QStringLiteral("/backend/setmpdata?&");
    spec.body = QByteArray::fromStdString(account.dump());
    ApiReply r = co_await request(std::move(spec));
    co_return r.codeIsZero();
}

QCoro::Task<Json> Velnor_API::getodmdevicesummary(int odmid)
{
    const Query query{pair("odmid", num(odmid))};
    ApiReply r = co_await get(QStringLiteral("/backend/getodmdevicesummary"), query);
    co_return mapsOf(dataList(r));
}

// ------------------------------------------------------------------------------------------------
// Products and device-type presets

QCoro::Task<bool> Velnor_API::getBenefitsList()
{
    const ListRequest products{.path = QStringLiteral("/backend/getbenefits"), .query = Query{pair("odmid", num(odmId))}};
    QCoro::Task<bool> fetching = fetchListInto(this, products, &Velnor_API::benefitsList, "getbenefits");
    co_return co_await std::move(fetching);
}

QCoro::Task<Json> Velnor_API::getBenefitsDetail(int id)
{
    const Query query{pair("odmid", num(odmId)), pair("id", num(id))};
    ApiReply r = co_await get(QStringLiteral("/backend/getbenefitsdetail"), query);
    co_return dataList(r);
}

int Velnor_API::getproductid(const QString& name) const
{
    return idByColumn(benefitsList, 1, name);
}

QCoro::Task<bool> Velnor_API::updateBenifits(Json product)
{
    QPointer<Velnor_API> self(this);
    // This path names the dealer scope "odm_id".
    const Query query{pair("odm_id", num(odmId))};
    const QString path = QStringLiteral("/backend/updatebenifits");
    print(QStringLiteral("updatebenifits: %1").arg(buildUrl(path, query)));
    ApiReply r = co_await post(path, product, query);
    if (!self)
        co_return false;
    if (r.ok)
        print(QStringLiteral("updatebenifits reply: %1").arg(jsonText(r.json)));
    co_return acceptedOrReason(r, lastMessage);
}

QCoro::Task<bool> Velnor_API::deleteBenefits(int id)
{
    return askAccepted(this, QStringLiteral("/backend/deletebenifits"), Query{pair("id", num(id))});
}

QCoro::Task<bool> Velnor_API::getProductType()
{
    const ListRequest types{.path = QStringLiteral("/backend/getproducttype")};
    QCoro::Task<bool> fetching = fetchListInto(this, types, &Velnor_API::productTypeList, "getproducttype");
    co_return co_await std::move(fetching);
}

int Velnor_API::getproducttypeid(const QString& name) const
{
    return idByColumn(productTypeList, 1, name);
}

QCoro::Task<bool> Velnor_API::getDeviceType()
{
    const ListRequest types{.path = QStringLiteral("/backend/getdevicetype")};
    QCoro::Task<bool> fetching = fetchListInto(this, types, &Velnor_API::deviceTypeList);
    co_return co_await std::move(fetching);
}

int Velnor_API::getdevicetypeid(const QString& name) const
{
    return idByColumn(deviceTypeList, 2, name);
}

QCoro::Task<bool> Velnor_API::getDevicePreset()
{
    const ListRequest presets{.path = QStringLiteral("/backend/getdevicetypepreset"),
                              .query = Query{pair("odmid", num(odmId))}};
    QCoro::Task<bool> fetching = fetchListInto(this, presets, &Velnor_API::devicePresetList);
    co_return co_await std::move(fetching);
}

QCoro::Task<bool> Velnor_API::updateDevicePreset(int id, int device_type_id, int product_id)
{
    Query query{pair("id", num(id)), pair("device_type_id", num(device_type_id)), pair("product_id", num(product_id)),
                pair("odmid", num(odmId))};
    return askAccepted(this, QStringLiteral("/backend/updatedevicepreset"), std::move(query));
}

QCoro::Task<bool> Velnor_API::deleteDevicePreset(int id)
{
    return askAccepted(this, QStringLiteral("/backend/deletedevicepreset"),
                       Query{pair("id", num(id)), pair("odmid", num(odmId))});
}

// ------------------------------------------------------------------------------------------------
// Roles and the price base

QCoro::Task<bool> Velnor_API::getuserrole()
{
    const ListRequest roles{.path = QStringLiteral("/backend/getuserrole"), .key = "roles"};
    QCoro::Task<bool> fetching = fetchListInto(this, roles, &Velnor_API::roleList, "getuserrole");
    co_return co_await std::move(fetching);
}

QCoro::Task<bool> Velnor_API::getpermissiontemplate()
{
    QPointer<Velnor_API> self(this);
    const ListRequest ask{.path = QStringLiteral("/backend/getpermissiontemplate")};
    QCoro::Task<std::optional<Json>> fetching = fetchList(this, ask);
    const std::optional<Json> templates = co_await std::move(fetching);
    if (!self || !templates)
        co_return false;
    print(QStringLiteral("getpermissiontemplate: %1").arg(jsonText(*templates)));
    Json out = Json::array();
    for (const Json& group : *templates) {
        if (!group.is_object())
            continue;
        Json copy = Json::object();
        for (const auto& [key, value] : group.items())
            copy[key] = value;
        auto perms = copy.find("permissions");
        if (perms != copy.end() && perms->is_array())
            for (Json& entry : *perms)
                if (entry.is_object())
                    entry["value"] = false;
        out.push_back(std::move(copy));
    }
    permissionTemplates = std::move(out);
    print(QStringLiteral("getpermissiontemplate: %1 groups").arg(permissionTemplates.size()));
    co_return true;
}

QCoro::Task<bool> Velnor_API::updateUserRole(int role_id, QString role_name, QString permissionlist, QString textlist)
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("role_id", num(role_id)), pair("role_name", role_name),
                      pair("permissionlist", permissionlist)};
    ApiReply r = co_await get(QStringLiteral("/backend/updateuserrole"), query);
    // A refusal is told by the result alone: the last message stays as it was.
    if (!self || !r.codeIsZero())
        co_return false;
    const std::string name = toStd(role_name), perms = toStd(permissionlist), text = toStd(textlist);
    if (role_id == -1) {
        auto id = r.json.find("id");
        if (id != r.json.end() && id->is_number_integer()) {
            roleList.push_back(Json::array({*id, name, perms, text}));
        } else {
            // Saved, but the reply does not say under which id: the list is fetched whole instead
            // of holding a row that could never be edited or told apart.
            print(QStringLiteral("updateuserrole: the reply has no id"));
            co_await getuserrole();
        }
        co_return true;
    }
    for (Json& row : roleList) {
        if (!row.is_array() || row.empty() || row[0] != role_id)
            continue;
        while (row.size() < 4)
            row.push_back("");
        row[1] = name;
        row[2] = perms;
        row[3] = text;
    }
    co_return true;
}

QString Velnor_API::permissionText(const QList<int>& groups, const QList<int>& permissions)
{
    QStringList g, p;
    for (int id : groups)
        g << QString::number(id);
    for (int id : permissions)
        p << QString::number(id);
    return QStringLiteral("{\"permission\":\"%1\",\"detail\":[%2]}").arg(g.join(QLatin1Char(',')),
                                                                         p.join(QStringLiteral(", ")));
}

QString Velnor_API::defaultPermissionText()
{
    QList<int> groups, permissions;
    for (int i = 1; i <= 11; ++i)
        groups << i;
    for (int i = 1; i <= 10; ++i)
        permissions << i;
    permissions << 14 << 15 << 16 << 23;
    for (int i = 25; i <= 32; ++i)
        permissions << i;
    return permissionText(groups, permissions);
}

QCoro::Task<bool> Velnor_API::getpricebaselist()
{
    const ListRequest prices{.path = QStringLiteral("/backend/getpricebaselist")};
    QCoro::Task<bool> fetching = fetchListInto(this, prices, &Velnor_API::priceBaseList);
    co_return co_await std::move(fetching);
}

QCoro::Task<bool> Velnor_API::updatepricebase(int id, QString model, QString manufacturer, QString sales_unit,
                                              double manufacturer_price, double price_quantity)
{
    Json body = Json::object();
    body["id"] = id;
    body["model"] = toStd(model);
    body["manufacturer_price"] = manufacturer_price;
    body["manufacturer"] = toStd(manufacturer);
    body["sales_unit"] = toStd(sales_unit);
    body["price_quantity"] = price_quantity;
    // The service expects this path with two leading slashes. Qt's HTTP stack writes a path that
    // begins with "//" with one slash only, but it resolves "/./" first and keeps the slashes
    // that follow: the request line carries "//backend/updatepricebase".
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await post(QStringLiteral("/.//backend/updatepricebase"), body);
    // A refusal is told by the result alone: the last message stays as it was.
    co_return self && r.codeIsZero();
}

// ------------------------------------------------------------------------------------------------
// Device-list imports and production-test devices

namespace {

QCoro::Task<Json> uploadDeviceList(Velnor_API* api, Velnor_API::FormFile file, int odmid, QString devtype,
                                   QString supplier, Velnor_API::Progress progress)
{
    Velnor_API::UploadSpec spec;
    spec.path = QStringLiteral("/backend/importuploadfile");
    spec.query = Query{pair("odmid", num(odmid)), pair("devtype", devtype), pair("supplier", supplier)};
    spec.file = std::move(file);
    spec.progress = std::move(progress);
    spec.label = QStringLiteral("importuploadfile");
    ApiReply r = co_await api->uploadForm(std::move(spec));
    if (!r.codeIsZero())
        co_return Json::object();
    auto files = r.json.find("files");
    if (files == r.json.end() || !files->is_object())
        co_return Json::object();
    co_return *files;
}

}  // namespace

QCoro::Task<Json> Velnor_API::importuploadfile(QString filename, QByteArray bytes, int odmid, QString devtype,
                                               QString supplier, Progress progress)
{
    FormFile file;
    file.fileName = filename;
    file.bytes = std::move(bytes);
    QCoro::Task<Json> upload = uploadDeviceList(this, std::move(file), odmid, devtype, supplier, std::move(progress));
    co_return co_await std::move(upload);
}

QCoro::Task<Json> Velnor_API::importuploadfilefrom(QString filename, QString path, int odmid, QString devtype,
                                                   QString supplier, Progress progress)
{
    FormFile file;
    file.fileName = filename;
    file.path = path;
    QCoro::Task<Json> upload = uploadDeviceList(this, std::move(file), odmid, devtype, supplier, std::move(progress));
    co_return co_await std::move(upload);
}

QCoro::Task<Json> Velnor_API::getimportfilelist(int odmid)
{
    const Query query{pair("odmid", num(odmid))};
    ApiReply r = co_await get(QStringLiteral("/backend/getimportfilelist"), query);
    co_return dataList(r);
}

QCoro::Task<bool> Velnor_API::importproductiontestdevice(QString devtype, int odmid, QString supplier)
{
    Query query{pair("odmid", num(odmid)), pair("devtype", devtype), pair("supplier", supplier)};
    return askAccepted(this, QStringLiteral("/backend/importproductiontestdevice"), std::move(query));
}

QCoro::Task<bool> Velnor_API::getproductiontestlist(QString devtype, int page)
{
    const Query query{pair("devtype", devtype), pair("page", num(page)), pair("pagesize", num(50)), pair("odmid", num(odmId))};
    QCoro::Task<bool> fetching = fetchPage(this, kProductionTestPages, query);
    co_return co_await std::move(fetching);
}

QCoro::Task<QString> Velnor_API::exportproductiontestdevice(QString devtype)
{
    // The device type alone: the export names no dealer.
    const Query query{pair("devtype", devtype)};
    ApiReply r = co_await get(QStringLiteral("/backend/export_productiontest_device"), query);
    if (!r.codeIsZero())
        co_return QString();
    co_return jsonString(r.json, "fileurl");
}
