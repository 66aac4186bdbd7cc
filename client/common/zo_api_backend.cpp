// The back office: users, pens, orders, staff, dealers, products, roles, the price base and
// device imports. Every request runs with the back-office token.
//
// Query lists and JSON bodies are named locals before the co_await that sends them (GCC 12).

#include "zo_api.h"
#include "zo_log.h"

#include <QPointer>

using velnor::print;

namespace {

// Takes a qint64 so that int ids, page numbers and sizes all widen without loss. A negative value
// keeps its sign: num(-1) gives "-1", which some requests send as the dealer id.
QString num(qint64 v)
{
    return QString::number(v);
}

// The value goes in as plain text. buildUrl percent-encodes query values, so encoding one here
// would encode it twice.
std::pair<QString, QString> pair(const char* key, const QString& value)
{
    return {QString::fromLatin1(key), value};
}

// The member `key` of an ok reply when it is a list.
const Json* listMember(const ApiReply& r, const char* key)
{
    // A 2xx body can parse as JSON and still be a bare list, number or null. Such a reply counts
    // as having no list, the same as a failed request.
    if (!r.ok || !r.json.is_object())
        return nullptr;
    auto it = r.json.find(key);
    // The pointer leads into the reply's own Json, so it is good only while that ApiReply lives
    // and is unchanged. Callers keep the reply in a local and copy the list out.
    return (it != r.json.end() && it->is_array()) ? &*it : nullptr;
}

// "data" of a reply with "code" 0 when it is a list, else an empty list.
Json dataList(const ApiReply& r, const char* key = "data")
{
    // A refusal, a failed request, a missing member and a real empty list all come back as []. A
    // caller that must tell them apart needs listMember and the code instead.
    if (!r.codeIsZero())
        return Json::array();
    const Json* list = listMember(r, key);
    return list ? *list : Json::array();
}

// Column `col` of a positional row compared with a text.
bool columnIs(const Json& row, size_t col, const std::string& text)
{
    // The order of the tests matters: the size is checked before the column is read, so a row of
    // two entries asked for column 2 is simply no match. A number in the column does not match its
    // text form either.
    return row.is_array() && row.size() > col && row[col].is_string() && row[col].get<std::string>() == text;
}

// Column 0 of the first row whose column `col` equals `name`, as an integer; -1 when none.
int idByColumn(const Json& rows, size_t col, const QString& name)
{
    // The name is converted once, before the loop, because the rows hold std::string texts.
    const std::string wanted = toStd(name);
    for (const Json& row : rows) {
        if (!columnIs(row, col, wanted))
            continue;
        // Reading row[0] needs no size check of its own: columnIs has already shown that the row
        // has more than `col` entries.
        if (row[0].is_number_integer())
            return row[0].get<int>();
        // The first row with the name decides. With rows ["a","X"] and [5,"X"], a search for "X"
        // in column 1 gives -1, since the second row is not looked at.
        return -1;
    }
    return -1;
}

// A list of maps as the service sent them, each copied into a new map.
Json mapsOf(const Json& list)
{
    Json out = Json::array();
    // Entries that are not objects are dropped without a message, so the result can be shorter
    // than the list received.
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

// Rows and count travel together, so a caller replaces both of its fields or neither.
struct Page {
    Json rows;
    int count = 0;
};

std::optional<Page> readPage(const ApiReply& r, const char* rowsKey, const char* countKey)
{
    // The reply's "code" is not looked at here; the presence of both members decides. A caller
    // that needs the refusal text reads msg() from the same reply.
    const Json* rows = listMember(r, rowsKey);
    if (!rows)
        return std::nullopt;
    // find is used on a known object at this point, because listMember returns null for anything
    // else.
    auto count = r.json.find(countKey);
    // The count must be a JSON integer. A reply with good rows but a count of "37" or 37.0 is
    // refused as a whole.
    if (count == r.json.end() || !count->is_number_integer())
        return std::nullopt;
    // The count is the service's own figure and is not checked against the number of rows in this
    // page.
    return Page{*rows, count->get<int>()};
}

// The page size is fixed at 50 for the lists that use this query. The page number is passed on as
// given, with no check of its range.
Query pageQuery(const QString& idlike, int page, int odmId)
{
    return Query{pair("idlike", idlike), pair("page", num(page)), pair("pagesize", num(50)), pair("odmid", num(odmId))};
}

}  // namespace

QCoro::Task<Json> Velnor_API::getallsummary()
{
    // The dealer id is read before the wait, so a dealer chosen while the request runs does not
    // change what was asked.
    const Query query{pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/getallsummarydata"), query);
    // Nothing of the object is used after the wait, which is why no QPointer is kept here or in
    // the other short calls that just return a value from the reply.
    co_return dataList(r);
}

QCoro::Task<bool> Velnor_API::getuserlist(QString idlike, int page)
{
    // The client can be destroyed while the request is running. The guard is taken before the
    // wait, when `this` is still valid, and turns null on destruction.
    QPointer<Velnor_API> self(this);
    const Query query = pageQuery(idlike, page, odmId);
    ApiReply r = co_await get(QStringLiteral("/backend/getuserlist"), query);
    // This test has to stand before the first use of a member after the wait, and the log line
    // below already reads odmId.
    if (!self)
        co_return false;
    auto got = readPage(r, "userlist", "reccount");
    if (!got) {
        // The odmId printed here is the current one. It can differ from the one sent if another
        // dealer was chosen during the wait.
        print(QStringLiteral("getuserlist: no user list (odmid %1) %2").arg(odmId).arg(r.msg()));
        // The users page explains a refusal (a dealer out of the operator's scope) with it.
        lastMessage = r.ok ? r.msg() : QStringLiteral("Exception");
        co_return false;
    }
    // The rows can be moved out because `got` is a local that is not read for them again. On the
    // refusal path above, the old list and count stay as they were.
    userList = std::move(got->rows);
    userCount = got->count;
    print(QStringLiteral("getuserlist: %1 users, odmid %2").arg(userCount).arg(odmId));
    co_return true;
}

QCoro::Task<bool> Velnor_API::addusertokens(QString user, int productid, QString devid)
{
    // Not const, unlike most query lists here, because the device id is added only when there is
    // one. With no device the service gets no "devid" at all rather than an empty one.
    Query query{pair("odmid", num(odmId)), pair("user", user), pair("productid", num(productid))};
    if (!devid.isEmpty())
        query.push_back(pair("devid", devid));
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/backend/addusertokens"), query);
    if (!self)
        co_return false;
    // Success leaves lastMessage untouched, so it may still hold the text of an earlier refusal.
    // Read it only after a false result.
    if (r.codeIsZero())
        co_return true;
    if (r.ok)
        print(QStringLiteral("addusertokens: %1").arg(r.msg()));
    // The top-up dialog shows the reason of a refusal.
    lastMessage = r.ok ? r.msg() : QStringLiteral("Exception");
    co_return false;
}

QCoro::Task<Json> Velnor_API::enabledeveloper(QString user)
{
    // "enable" is fixed to true, so this call has no way to switch the setting off.
    const Query query{pair("user", user), pair("enable", QStringLiteral("true"))};
    ApiReply r = co_await get(QStringLiteral("/backend/enabledeveloper"), query);
    // The "code" is not tested: an object under "data" is returned whatever the code says, and
    // anything else gives an empty object.
    if (r.ok && r.json.is_object()) {
        auto it = r.json.find("data");
        if (it != r.json.end() && it->is_object())
            co_return *it;
    }
    co_return Json::object();
}

QCoro::Task<Json> Velnor_API::getuserdevices(QString user)
{
    const Query query{pair("user", user)};
    ApiReply r = co_await get(QStringLiteral("/backend/getdevices"), query);
    // The list sits under "devices" here, not "data". A refusal and a user without devices both
    // give an empty list.
    co_return dataList(r, "devices");
}

namespace {

// The orders of a user or a pen: emptied when the request starts, so a details page never shows
// the orders of the one it showed before, whatever happens to this request.
QCoro::Task<bool> fetchOrders(Velnor_API* api, QString path, Query query)
{
    QPointer<Velnor_API> self(api);
    // A QCoro task starts running when it is called, so the list is already empty by the time the
    // caller first gets control back.
    api->backendOrderList = Json::array();
    ApiReply r = co_await api->get(path, query);
    // After a refusal the list stays empty from the reset above; the earlier orders are not
    // restored.
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* orders = listMember(r, "orders");
    if (!orders) {
        // The path is printed without its query, which keeps the user or device id out of the log.
        print(path + QStringLiteral(": the reply has no order list"));
        co_return false;
    }
    // User orders and device orders share this one field, so loading one kind replaces the other.
    api->backendOrderList = *orders;
    co_return true;
}

}  // namespace

QCoro::Task<bool> Velnor_API::getuserorderlist(QString orderuser)
{
    const Query query{pair("orderuser", orderuser)};
    const QString path = QStringLiteral("/backend/get_all_orders");
    // The orders are left in backendOrderList; the result says only whether they arrived.
    co_return co_await fetchOrders(this, path, query);
}

// ------------------------------------------------------------------------------------------------
// Devices

QCoro::Task<bool> Velnor_API::getdevicelist(QString idlike, int page)
{
    QPointer<Velnor_API> self(this);
    // The search text, page and current dealer are fixed in the query before the wait.
    const Query query = pageQuery(idlike, page, odmId);
    ApiReply r = co_await get(QStringLiteral("/backend/getdevicelist"), query);
    if (!self)
        co_return false;
    auto got = readPage(r, "devicelist", "reccount");
    if (!got) {
        // A refusal is only logged. lastMessage is not set here as it is in getuserlist, so a
        // caller must not show it as the reason.
        print(QStringLiteral("getdevicelist: no device list (odmid %1) %2").arg(odmId).arg(r.msg()));
        co_return false;
    }
    // List and count are replaced together, after both have been read from the reply.
    deviceList = std::move(got->rows);
    deviceCount = got->count;
    co_return true;
}

QCoro::Task<QString> Velnor_API::getDeviceStatus(QString devid)
{
    const Query query{pair("devid", devid)};
    ApiReply r = co_await get(QStringLiteral("/backend/getdevdetail"), query);
    // An empty text stands for a failed request as well as a refusal.
    if (!r.codeIsZero())
        co_return QString();
    co_return jsonString(r.json, "data");
}

QCoro::Task<bool> Velnor_API::getdeviceorderlist(QString deviceid)
{
    const Query query{pair("deviceid", deviceid)};
    // Fills the same backendOrderList as getuserorderlist, emptying it first.
    const QString path = QStringLiteral("/backend/get_device_orders");
    co_return co_await fetchOrders(this, path, query);
}

QCoro::Task<bool> Velnor_API::refreshSim(QString iccid)
{
    const Query query{pair("iccid", iccid)};
    ApiReply r = co_await get(QStringLiteral("/backend/refreshsim"), query);
    // True says that the service answered with code 0. No new SIM data is read from the reply or
    // stored.
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::backend_deletedevice(QString devid, QString devuser)
{
    // The request unbinds the device from the given user. deviceList is not changed, so a page
    // showing it has to call getdevicelist again.
    const Query query{pair("devid", devid), pair("devuser", devuser)};
    ApiReply r = co_await get(QStringLiteral("/backend/unbinddevice"), query);
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::getodmorders(QString idlike, int page)
{
    QPointer<Velnor_API> self(this);
    const Query query = pageQuery(idlike, page, odmId);
    ApiReply r = co_await get(QStringLiteral("/backend/getodmorderlist"), query);
    if (!self)
        co_return false;
    // The rows come under "data" for this list, while the count keeps the name "reccount".
    auto got = readPage(r, "data", "reccount");
    if (!got) {
        print(QStringLiteral("getodmorders: no order list (odmid %1) %2").arg(odmId).arg(r.msg()));
        co_return false;
    }
    odmOrderList = std::move(got->rows);
    odmOrderCount = got->count;
    co_return true;
}

// ------------------------------------------------------------------------------------------------
// Staff accounts

QCoro::Task<bool> Velnor_API::getEmployeeList()
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/getemployeelist"), query);
    // The null test comes first, and a failed or refused request leaves employeeList with its
    // previous rows.
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* rows = listMember(r, "data");
    if (!rows)
        co_return false;
    employeeList = *rows;
    co_return true;
}

QCoro::Task<bool> Velnor_API::checkEmployeeExist(QString username)
{
    const Query query{pair("username", username)};
    ApiReply r = co_await get(QStringLiteral("/backend/checkuserexists"), query);
    // False covers a failed request as well as a code other than 0, so it is not proof of what the
    // service knows about the name.
    co_return r.codeIsZero();
}

// The password travels where the service takes it, a query value (percent-encoded, over the
// connection's TLS). The request helper prints a failed URL only after its redaction step, which
// removes "password" values.
QCoro::Task<bool> Velnor_API::updateEmployee(int id, QString login_name, QString desc, QString password,
                                             QString user_group, QString user_permission)
{
    const Query query{pair("id", num(id)),
                      pair("odmid", num(odmId)),
                      pair("login_name", login_name),
                      pair("desc", desc),
                      pair("password", password),
                      pair("user_group", user_group),
                      pair("user_permission", user_permission)};
    ApiReply r = co_await get(QStringLiteral("/backend/updateemployee"), query);
    // employeeList is not touched after a save; getEmployeeList has to run again to show the
    // change.
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::deleteEmployee(int id)
{
    // Besides the account id, the current dealer goes along as the scope of the request.
    const Query query{pair("id", num(id)), pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/deleteemployee"), query);
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::changeEmployeePassword(QString password, QString employee)
{
    // Here the account is named by the `employee` text, not by its numeric id, and no dealer id is
    // sent.
    const Query query{pair("password", password), pair("employee", employee)};
    ApiReply r = co_await get(QStringLiteral("/backend/employeechangepwd"), query);
    co_return r.codeIsZero();
}

// ------------------------------------------------------------------------------------------------
// Dealers

void Velnor_API::resetOdmSelector()
{
    // Clearing topOdmLoaded makes the next gettoplevelodmlist ask the service again. odmId is
    // deliberately not part of this reset: an empty selectedOdm makes that load pick the first
    // entry and leave odmId as it is.
    topOdmList = Json::array();
    topOdmLoaded = false;
    selectedOdm = Json::object();
}

void Velnor_API::selectOdm(const Json& entry)
{
    // Both fields are set before anyone is told, so each callback and slot below already sees the
    // new dealer.
    selectedOdm = entry;
    // The tests run left to right, so "id" is read only from an object that has it. An entry with
    // id 7 gives 7; an entry without an id, or with "7" as text, gives -1.
    odmId = entry.is_object() && entry.contains("id") && entry["id"].is_number_integer() ? entry["id"].get<int>() : -1;
    print(QStringLiteral("dealer chosen: %1").arg(odmId));
    // Copies: a callback may replace its own slot (a page reloading installs itself again).
    if (auto changed = onOdmChanged)
        changed();
    // A slot connected to the signal may destroy the client, and onOdmRefresh is a member, so the
    // guard is tested before it is read.
    QPointer<Velnor_API> self(this);
    emit odmChanged();
    if (!self)
        return;
    if (auto refresh = onOdmRefresh)
        refresh();
}

QCoro::Task<bool> Velnor_API::gettoplevelodmlist()
{
    // The loaded list serves later calls until resetOdmSelector, updateodm for a new dealer, or
    // deleteodm clears the flag.
    if (topOdmLoaded)
        co_return true;
    QPointer<Velnor_API> self(this);
    // Sends -1 instead of odmId, so the selector's list does not depend on the dealer chosen in
    // it.
    const Query query{pair("odmid", num(-1))};
    ApiReply r = co_await get(QStringLiteral("/backend/getodmlist"), query);
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* rows = listMember(r, "list");
    if (!rows)
        co_return false;
    // The new list is built aside. A bad row further down returns early and leaves the old
    // topOdmList in place.
    Json entries = Json::array();
    // This entry stands first even when the service sends no dealers, which is what makes
    // topOdmList[0] valid below.
    entries.push_back(Json{{"id", -1}, {"name", "No item"}});
    for (const Json& row : *rows) {
        // One row that is too short refuses the whole list instead of being skipped.
        if (!row.is_array() || row.size() < 2) {
            print(QStringLiteral("gettoplevelodmlist: a dealer row has too few entries"));
            co_return false;
        }
        // Turns a positional row into the map form that selectOdm reads: [12, "North"] becomes id
        // 12 with name "North".
        entries.push_back(Json{{"id", row[0]}, {"name", row[1]}});
    }
    topOdmList = std::move(entries);
    // A choice that is no longer offered (its dealer was deleted) falls back to no dealer.
    bool offered = false;
    // The comparison is by id alone, so a dealer that was renamed still counts as offered. An
    // empty selectedOdm skips the loop and leaves `offered` false.
    if (selectedOdm.is_object() && selectedOdm.contains("id"))
        for (const Json& e : topOdmList)
            offered = offered || e["id"] == selectedOdm["id"];
    if (selectedOdm.empty() || !offered) {
        // odmId drops to -1 only when a real choice has vanished: with dealer 12 gone, 12 becomes
        // -1. With nothing chosen yet, the starting value -2 stays -2. No callback or signal runs
        // for this change.
        if (!selectedOdm.empty() && odmId >= 0)
            odmId = -1;
        selectedOdm = topOdmList[0];
    }
    // Set last, so that any failure above leaves the flag false and the next call tries again.
    topOdmLoaded = true;
    co_return true;
}

QCoro::Task<bool> Velnor_API::getodmlist()
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/getodmlist"), query);
    // A failed request keeps the rows already shown, whereas a refusal, or a reply without a list,
    // empties them just below.
    if (!self || !r.ok)
        co_return false;
    // The code is tested apart from r.ok because the two failures are treated differently.
    const Json* rows = r.code() == 0 ? listMember(r, "list") : nullptr;
    if (!rows) {
        odmList = Json::array();
        co_return false;
    }
    odmList = *rows;
    co_return true;
}

QString Velnor_API::getodmname(int id) const
{
    // Looks in odmList as last loaded by getodmlist, not in the selector's topOdmList. An unknown
    // id gives an empty text, as does a name that is not a string.
    for (const Json& row : odmList) {
        if (row.is_array() && row.size() > 1 && row[0] == id)
            return row[1].is_string() ? toQString(row[1].get<std::string>()) : QString();
    }
    return QString();
}

QCoro::Task<bool> Velnor_API::updateodm(Json dealer)
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("odmid", num(odmId))};
    // The dealer's fields travel as the JSON body, while the current dealer scope goes in the
    // query.
    ApiReply r = co_await post(QStringLiteral("/backend/updateodm"), dealer, query);
    if (!self)
        co_return false;
    if (!r.codeIsZero()) {
        // The dealer forms show the reason of a refusal.
        lastMessage = r.ok ? r.msg() : QStringLiteral("Exception");
        co_return false;
    }
    auto id = dealer.find("id");
    // A dealer without a numeric id, or with a negative one, counts as new: id -1 is new, ids 0
    // and 12 are existing. After a change to an existing dealer the lists are not reloaded here.
    const bool created = id == dealer.end() || !id->is_number() || id->get<double>() < 0;
    if (created) {
        // The results of both reloads are ignored. The dealer is already saved, so a failed reload
        // must not turn the answer into a refusal.
        co_await getodmlist();
        if (!self)
            co_return false;
        // The dealer selector offers the new dealer too.
        topOdmLoaded = false;
        // The flag had to be cleared first; with it still set this call would return at once with
        // the old list.
        co_await gettoplevelodmlist();
    }
    co_return true;
}

QCoro::Task<bool> Velnor_API::deleteodm(int id)
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("id", num(id)), pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/deleteodm"), query);
    if (!self)
        co_return false;
    // No usable reply gives the fixed text, while a refusal below gives the service's own message.
    if (!r.ok) {
        lastMessage = QStringLiteral("Exception");
        co_return false;
    }
    if (r.code() != 0) {
        lastMessage = r.msg();
        co_return false;
    }
    co_await getodmlist();
    if (!self)
        co_return false;
    // The deleted dealer leaves the dealer selector.
    topOdmLoaded = false;
    // This reload also repairs the selection: if the chosen dealer is the deleted one, selectedOdm
    // becomes the first entry and an odmId of 0 or more becomes -1.
    co_await gettoplevelodmlist();
    co_return true;
}

QCoro::Task<Json> Velnor_API::getmpdata(int odmid)
{
    // Uses the parameter `odmid`, not the member `odmId`; the two differ only in the case of one
    // letter.
    const Query query{pair("odmid", num(odmid))};
    ApiReply r = co_await get(QStringLiteral("/backend/getmpdata"), query);
    co_return mapsOf(dataList(r));
}

QCoro::Task<bool> Velnor_API::setmpdata(Json account)
{
    // The service expects this URL as written: an empty first query pair, then the token.
    RequestSpec spec;
    // The request is built by hand instead of through post() because of the unusual path.
    // withToken keeps its default of true, so the token is still added.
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
    // Asks for the dealer passed in, which need not be the one chosen in the selector. Entries
    // that are not objects are left out.
    co_return mapsOf(dataList(r));
}

// ------------------------------------------------------------------------------------------------
// Products and device-type presets

QCoro::Task<bool> Velnor_API::getBenefitsList()
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/getbenefits"), query);
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* rows = listMember(r, "data");
    if (!rows)
        co_return false;
    // getproductid searches this copy, so products must be loaded before names can be turned into
    // ids.
    benefitsList = *rows;
    print(QStringLiteral("getbenefits: %1").arg(jsonText(benefitsList)));
    co_return true;
}

QCoro::Task<Json> Velnor_API::getBenefitsDetail(int id)
{
    const Query query{pair("odmid", num(odmId)), pair("id", num(id))};
    ApiReply r = co_await get(QStringLiteral("/backend/getbenefitsdetail"), query);
    co_return dataList(r);
}

int Velnor_API::getproductid(const QString& name) const
{
    // The product name is in column 1 and its id in column 0. The answer is -1 before
    // getBenefitsList has succeeded.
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
    // A failed request and a refusal are told apart so that lastMessage holds the service's reason
    // where there is one.
    if (!r.ok) {
        lastMessage = QStringLiteral("Exception");
        co_return false;
    }
    print(QStringLiteral("updatebenifits reply: %1").arg(jsonText(r.json)));
    if (r.code() != 0) {
        lastMessage = r.msg();
        co_return false;
    }
    // benefitsList still holds the old rows; getBenefitsList brings in the saved product.
    co_return true;
}

QCoro::Task<bool> Velnor_API::deleteBenefits(int id)
{
    // This request carries the product id alone, without a dealer id.
    const Query query{pair("id", num(id))};
    ApiReply r = co_await get(QStringLiteral("/backend/deletebenifits"), query);
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::getProductType()
{
    QPointer<Velnor_API> self(this);
    // Product types are asked for without a dealer id, so choosing another dealer does not change
    // this request.
    ApiReply r = co_await get(QStringLiteral("/backend/getproducttype"));
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* rows = listMember(r, "data");
    if (!rows)
        co_return false;
    productTypeList = *rows;
    print(QStringLiteral("getproducttype: %1").arg(jsonText(productTypeList)));
    co_return true;
}

int Velnor_API::getproducttypeid(const QString& name) const
{
    return idByColumn(productTypeList, 1, name);
}

QCoro::Task<bool> Velnor_API::getDeviceType()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/backend/getdevicetype"));
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* rows = listMember(r, "data");
    if (!rows)
        co_return false;
    deviceTypeList = *rows;
    co_return true;
}

int Velnor_API::getdevicetypeid(const QString& name) const
{
    // The name is matched in column 2 here, not in column 1 as for products and product types.
    // Rows with fewer than three entries are passed over.
    return idByColumn(deviceTypeList, 2, name);
}

QCoro::Task<bool> Velnor_API::getDevicePreset()
{
    QPointer<Velnor_API> self(this);
    const Query query{pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/getdevicetypepreset"), query);
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* rows = listMember(r, "data");
    if (!rows)
        co_return false;
    // These rows belong to the dealer that was current when the request was sent; devicePresetList
    // itself does not record which one.
    devicePresetList = *rows;
    co_return true;
}

QCoro::Task<bool> Velnor_API::updateDevicePreset(int id, int device_type_id, int product_id)
{
    // The type and product are sent as ids, as getdevicetypeid and getproductid return them. Their
    // -1 for an unknown name is not caught here.
    const Query query{pair("id", num(id)), pair("device_type_id", num(device_type_id)),
                      pair("product_id", num(product_id)), pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/updatedevicepreset"), query);
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::deleteDevicePreset(int id)
{
    const Query query{pair("id", num(id)), pair("odmid", num(odmId))};
    ApiReply r = co_await get(QStringLiteral("/backend/deletedevicepreset"), query);
    co_return r.codeIsZero();
}

// ------------------------------------------------------------------------------------------------
// Roles and the price base

QCoro::Task<bool> Velnor_API::getuserrole()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/backend/getuserrole"));
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* rows = listMember(r, "roles");
    if (!rows)
        co_return false;
    // updateUserRole edits these rows in place and counts on the column order id, name,
    // permissions, text.
    roleList = *rows;
    print(QStringLiteral("getuserrole: %1").arg(jsonText(roleList)));
    co_return true;
}

QCoro::Task<bool> Velnor_API::getpermissiontemplate()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/backend/getpermissiontemplate"));
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* templates = listMember(r, "data");
    if (!templates)
        co_return false;
    print(QStringLiteral("getpermissiontemplate: %1").arg(jsonText(*templates)));
    Json out = Json::array();
    for (const Json& group : *templates) {
        if (!group.is_object())
            continue;
        // The template list lies in the const reply, so each group is copied before its
        // permissions are changed.
        Json copy = Json::object();
        for (const auto& [key, value] : group.items())
            copy[key] = value;
        // Each permission that is an object gets "value" false, whatever the service sent, so a
        // template starts with nothing granted. Groups without a permission list are kept as they
        // are.
        auto perms = copy.find("permissions");
        if (perms != copy.end() && perms->is_array())
            for (Json& entry : *perms)
                if (entry.is_object())
                    entry["value"] = false;
        out.push_back(std::move(copy));
    }
    // Replaced in one step once the whole list is built. Groups that were not objects are missing
    // from it, so the count logged next can be lower than the number received.
    permissionTemplates = std::move(out);
    print(QStringLiteral("getpermissiontemplate: %1 groups").arg(permissionTemplates.size()));
    co_return true;
}

QCoro::Task<bool> Velnor_API::updateUserRole(int role_id, QString role_name, QString permissionlist, QString textlist)
{
    QPointer<Velnor_API> self(this);
    // textlist is not sent to the service. It serves only as the text column of the local row
    // below.
    const Query query{pair("role_id", num(role_id)), pair("role_name", role_name),
                      pair("permissionlist", permissionlist)};
    ApiReply r = co_await get(QStringLiteral("/backend/updateuserrole"), query);
    if (!self)
        co_return false;
    if (!r.codeIsZero()) {
        lastMessage = r.ok ? r.msg() : QStringLiteral("Exception");  // the role editor shows the reason
        co_return false;
    }
    const std::string name = toStd(role_name), perms = toStd(permissionlist), text = toStd(textlist);
    // A role_id of -1 means a new role, whose real id is known only from the reply.
    if (role_id == -1) {
        auto id = r.json.find("id");
        if (id != r.json.end() && id->is_number_integer()) {
            // Adds the row in the same column order that the update below writes. For a reply with
            // id 42 the row starts with 42, so a later edit finds it.
            roleList.push_back(Json::array({*id, name, perms, text}));
        } else {
            // Saved, but the reply does not say under which id: the list is fetched whole instead
            // of holding a row that could never be edited or told apart.
            print(QStringLiteral("updateuserrole: the reply has no id"));
            co_await getuserrole();
        }
        // The role is saved by now, so the answer is true even if fetching the list again failed.
        co_return true;
    }
    // There is no early exit, so each row with this id is updated. If none has it the list stays
    // as it is and the result is still true.
    for (Json& row : roleList) {
        if (!row.is_array() || row.empty() || row[0] != role_id)
            continue;
        // Short rows are filled up before columns are written: [5, "Sales"] grows to four entries,
        // with empty texts in columns 2 and 3.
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
    // The two lists are written differently: groups as one text joined by commas, permissions as a
    // JSON array. Groups 1, 2 and permissions 3, 4 give {"permission":"1,2","detail":[3, 4]}.
    // Empty lists still give valid JSON.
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
    // With the loops around it this gives 22 permissions: 1 to 10, then 14, 15, 16 and 23, then 25
    // to 32. The ids 11 to 13, 17 to 22 and 24 are left out.
    permissions << 14 << 15 << 16 << 23;
    for (int i = 25; i <= 32; ++i)
        permissions << i;
    return permissionText(groups, permissions);
}

QCoro::Task<bool> Velnor_API::getpricebaselist()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/backend/getpricebaselist"));
    if (!self || !r.codeIsZero())
        co_return false;
    const Json* rows = listMember(r, "data");
    if (!rows)
        co_return false;
    // Replaced only by a code 0 reply with a list; otherwise the previous price rows stay.
    priceBaseList = *rows;
    co_return true;
}

QCoro::Task<bool> Velnor_API::updatepricebase(int id, QString model, QString manufacturer, QString sales_unit,
                                              double manufacturer_price, double price_quantity)
{
    // Texts go through toStd because Json stores std::string, while the prices stay JSON numbers.
    Json body = Json::object();
    body["id"] = id;
    body["model"] = toStd(model);
    body["manufacturer_price"] = manufacturer_price;
    body["manufacturer"] = toStd(manufacturer);
    body["sales_unit"] = toStd(sales_unit);
    body["price_quantity"] = price_quantity;
    // The service expects this path with two leading slashes. Qt's HTTP stack collapses
    // repeated slashes in a request path, so the second one travels percent-encoded and the
    // service decodes it back to "//backend/updatepricebase".
    QPointer<Velnor_API> self(this);
    // The path must reach the request with %2F as written: encoding it again would give %252F, and
    // decoding it early would bring back the slash that gets collapsed.
    ApiReply r = co_await post(QStringLiteral("/%2Fbackend/updatepricebase"), body);
    if (self && !r.codeIsZero())
        lastMessage = r.ok ? r.msg() : QStringLiteral("Exception");  // the editor shows the reason
    // Reads only the local reply, so it is valid even when the client is gone. priceBaseList is
    // not changed by a save.
    co_return r.codeIsZero();
}

// ------------------------------------------------------------------------------------------------
// Device-list imports and production-test devices

namespace {

// The common part of both import calls. They differ only in whether the FormFile carries the bytes
// or a path.
QCoro::Task<Json> uploadDeviceList(Velnor_API* api, Velnor_API::FormFile file, int odmid, QString devtype,
                                   QString supplier, Velnor_API::Progress progress)
{
    Velnor_API::UploadSpec spec;
    spec.path = QStringLiteral("/backend/importuploadfile");
    spec.query = Query{pair("odmid", num(odmid)), pair("devtype", devtype), pair("supplier", supplier)};
    // The file and the progress callback are moved into the spec, and the spec into uploadForm, so
    // a large file held in memory is not copied on the way.
    spec.file = std::move(file);
    spec.progress = std::move(progress);
    spec.label = QStringLiteral("importuploadfile");
    ApiReply r = co_await api->uploadForm(std::move(spec));
    if (!r.codeIsZero())
        co_return Json::object();
    // "files" has to be an object here, so listMember, which accepts only lists, cannot be used.
    // Any other reply gives an empty object, the same as a refusal.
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
    // The contents are taken over from the parameter; the file's path stays unset in this variant.
    file.bytes = std::move(bytes);
    QCoro::Task<Json> upload = uploadDeviceList(this, std::move(file), odmid, devtype, supplier, std::move(progress));
    co_return co_await std::move(upload);
}

QCoro::Task<Json> Velnor_API::importuploadfilefrom(QString filename, QString path, int odmid, QString devtype,
                                                   QString supplier, Progress progress)
{
    FormFile file;
    file.fileName = filename;
    // Only the path is handed on, so this function does not load the file itself. The name sent is
    // `filename`, which may differ from the name in the path.
    file.path = path;
    QCoro::Task<Json> upload = uploadDeviceList(this, std::move(file), odmid, devtype, supplier, std::move(progress));
    co_return co_await std::move(upload);
}

QCoro::Task<Json> Velnor_API::getimportfilelist(int odmid)
{
    // Takes the dealer from the caller, not from the current selection.
    const Query query{pair("odmid", num(odmid))};
    ApiReply r = co_await get(QStringLiteral("/backend/getimportfilelist"), query);
    co_return dataList(r);
}

QCoro::Task<bool> Velnor_API::importproductiontestdevice(QString devtype, int odmid, QString supplier)
{
    const Query query{pair("odmid", num(odmid)), pair("devtype", devtype), pair("supplier", supplier)};
    ApiReply r = co_await get(QStringLiteral("/backend/importproductiontestdevice"), query);
    // Reports only whether the service accepted the import. productionTestList is not reloaded.
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::getproductiontestlist(QString devtype, int page, std::optional<int> odmid)
{
    QPointer<Velnor_API> self(this);
    // Without an explicit dealer the current odmId is sent. pageQuery does not fit because this
    // list is filtered by device type, not by a search text.
    const Query query{pair("devtype", devtype), pair("page", num(page)), pair("pagesize", num(50)),
                      pair("odmid", num(odmid.value_or(odmId)))};
    ApiReply r = co_await get(QStringLiteral("/backend/getproductiontestdevicelist"), query);
    if (!self)
        co_return false;
    // The record count is called "count" in this reply, not "reccount" as in the other paged
    // lists.
    auto got = readPage(r, "data", "count");
    if (!got)
        co_return false;
    productionTestList = std::move(got->rows);
    productionTestCount = got->count;
    co_return true;
}

QCoro::Task<QString> Velnor_API::exportproductiontestdevice(QString devtype, std::optional<int> odmid)
{
    Query query{pair("devtype", devtype)};
    // Without a dealer the parameter is left out altogether, whereas getproductiontestlist falls
    // back to the current one. The same arguments can therefore cover different devices in the two
    // calls.
    if (odmid)
        query.push_back(pair("odmid", num(*odmid)));
    ApiReply r = co_await get(QStringLiteral("/backend/export_productiontest_device"), query);
    if (!r.codeIsZero())
        co_return QString();
    // Returns the "fileurl" text from the reply; the file itself is not downloaded here. An empty
    // text is what a refused or failed request gives.
    co_return jsonString(r.json, "fileurl");
}
