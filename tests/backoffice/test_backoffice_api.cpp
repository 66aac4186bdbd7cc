// Back-office operations of the service client against the stand-in: dealer scope, paged lists,
// orders, staff passwords, the dealer selector, roles, price base, look-ups and imports.

#include "fixture.h"

#include "build_settings.h"
#include "service/zo_log.h"

#include <QFile>
#include <functional>
#include <vector>

using namespace testsupport;

namespace {

standin::Fault answer(const std::string& body, int status = 0)
{
    standin::Fault f;
    f.body = body;
    f.status = status;
    return f;
}

// The client in the back office: the operator signed in and holding a back-office token.
struct Office : ServiceFixture {
    // The order matters: `switchtobackend` runs under the access token, so the token is set first,
    // and the scoped lists are refused until the switch has been made. A failed switch ends the
    // whole run through `qFatal`, since a test that went on from here would fail for a reason that
    // has nothing to do with its subject.
    Office()
    {
        api->accessToken = QString::fromStdString(standin.issueToken("operator@velnor.test"));
        if (!wait(api->switchtobackend()))
            qFatal("the operator cannot enter the back office");
        api->backendMode = true;
        // -1 stands for no dealer chosen and is sent as such. Tests that need a narrower scope set
        // `odmId` themselves after construction.
        api->odmId = -1;
    }
    // The two marker texts keep a missing request apart from a missing key, so a failed comparison
    // says which of them happened, and an empty result is never dereferenced.
    std::string param(const std::string& path, const std::string& key)
    {
        auto seen = standin.lastRequest(path);
        return seen ? seen->param(key).value_or("<absent>") : "<no request>";
    }
    // The names come in the order they were sent, without their values, so comparing with a
    // literal list pins the order and also catches a key too many. What travels in the body does
    // not show up here. With no request to `path` the list is empty.
    std::vector<std::string> keys(const std::string& path)
    {
        std::vector<std::string> out;
        if (auto seen = standin.lastRequest(path))
            for (auto& [k, v] : seen->query)
                out.push_back(k);
        return out;
    }
};

// Reads the log that is being written now, so `PrintRedirect::start` has to come first. A file
// that cannot be opened gives an empty list, while an empty file gives one empty line, because
// `split` keeps it. A search for something that must not be there finds nothing in either case, so
// callers first check that there are lines to search.
QStringList logLines(const QString& dir)
{
    QFile file(PrintRedirect::currentLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Q_UNUSED(dir);
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

}  // namespace

class TestBackofficeApi : public QObject {
    Q_OBJECT
private slots:
    void needsBackOfficeToken();
    void dealerScope();
    void outOfScopeRefused();
    void pagedLists();
    void addUserTokensDevid_data();
    void addUserTokensDevid();
    void userAndDeviceOrders();
    void developerAndDevices();
    void staffPasswordsNeverPrinted();
    void officialAccountSecretsNeverPrinted();
    void staffAccounts();
    void dealerSelector();
    void dealerSelectorLoadedOnce();
    void dealers();
    void roles();
    void permissionText_data();
    void permissionText();
    void priceBase();
    void savesLeaveTheLastMessage_data();
    void savesLeaveTheLastMessage();
    void lookups_data();
    void lookups();
    void productsAndPresets();
    void importsAndProductionTest();
    void listsKeptWhenNothingComes();
};

// Works on the plain `ServiceFixture`, because `Office` would already have switched to the back
// office. The token and the dealer are the same as there, so the refusal comes from the step left
// out.
void TestBackofficeApi::needsBackOfficeToken()
{
    ServiceFixture f;
    f.api->accessToken = QString::fromStdString(f.standin.issueToken("operator@velnor.test"));
    f.api->odmId = -1;
    QVERIFY(!wait(f.api->getuserlist(QString(), 1)));
    QVERIFY(f.api->userList.empty());
}

// Runs the same requests under both scopes and reads the dealer back from what was sent. The order
// of the two scopes matters for the end of the test: dealer 2 comes last, so `userList` holds that
// dealer's rows when the closing loop checks their column 5.
void TestBackofficeApi::dealerScope()
{
    Office o;
    // With no dealer chosen every scoped request names -1; then the chosen dealer.
    for (int odm : {-1, 2}) {
        o.api->odmId = odm;
        const std::string want = std::to_string(odm);
        QVERIFY(wait(o.api->getuserlist(QString(), 1)));
        QVERIFY(wait(o.api->getdevicelist(QString(), 1)));
        QVERIFY(wait(o.api->getodmorders(QString(), 1)));
        QVERIFY(wait(o.api->getEmployeeList()));
        QVERIFY(wait(o.api->getBenefitsList()));
        QVERIFY(wait(o.api->getDevicePreset()));
        QVERIFY(wait(o.api->getproductiontestlist(QStringLiteral("Kavo"), 1)));
        // `getallsummary` hands back its rows instead of a success flag, so their number is the
        // only sign that the request went through.
        QCOMPARE(wait(o.api->getallsummary()).size(), size_t(17));
        QVERIFY(wait(o.api->getodmlist()));
        for (const char* path : {"/backend/getuserlist", "/backend/getdevicelist", "/backend/getodmorderlist",
                                 "/backend/getemployeelist", "/backend/getbenefits", "/backend/getdevicetypepreset",
                                 "/backend/getproductiontestdevicelist", "/backend/getallsummarydata",
                                 "/backend/getodmlist"})
            QCOMPARE(o.param(path, "odmid"), want);
        // The product update names the scope "odm_id".
        Json product{{"id", 1}, {"name", "AI豆 1000"}, {"description", "d"}, {"price", "9.9"}};
        QVERIFY(wait(o.api->updateBenifits(product)));
        // The complete key list shows that the usual "odmid" is not sent beside "odm_id", and that
        // the product's own fields stay out of the query.
        QCOMPARE(o.keys("/backend/updatebenifits"), (std::vector<std::string>{"odm_id", "access_token"}));
        QCOMPARE(o.param("/backend/updatebenifits", "odm_id"), want);
    }
    // Dealer 2 sees its own users only.
    for (const Json& row : o.api->userList)
        QCOMPARE(row[5], Json(2));
}

// Loads lists under a permitted scope first, so that a refusal has something it could wrongly
// overwrite. Calls that return a flag answer false when refused; those that return their rows
// answer with an empty value.
void TestBackofficeApi::outOfScopeRefused()
{
    Office o;
    QVERIFY(wait(o.api->getuserlist(QString(), 1)));
    QVERIFY(wait(o.api->getEmployeeList()));
    // These are copies, taken before the scope changes. References to the client's fields would
    // compare equal to themselves whatever the refused calls did.
    const Json users = o.api->userList, staff = o.api->employeeList;
    const int count = o.api->userCount;

    o.api->odmId = 9;  // another maker's dealer
    QVERIFY(!wait(o.api->getuserlist(QString(), 1)));
    QVERIFY(!wait(o.api->getdevicelist(QString(), 1)));
    QVERIFY(!wait(o.api->getodmorders(QString(), 1)));
    QVERIFY(!wait(o.api->getEmployeeList()));
    QVERIFY(wait(o.api->getallsummary()).empty());
    QCOMPARE(o.api->userList, users);
    QCOMPARE(o.api->userCount, count);
    QCOMPARE(o.api->employeeList, staff);

    // This check has to stand before `deleteodm`, which does record the service's reason in
    // `lastMessage`.
    QVERIFY(o.api->lastMessage.isEmpty());  // none of the lists above leaves a reason
    QVERIFY(!wait(o.api->deleteodm(9)));
    QVERIFY(o.api->lastMessage.contains("no right to this dealer"));
    QVERIFY(wait(o.api->getmpdata(9)).empty());
}

// The steps build on each other: the later failures are judged against the rows and the count left
// by the last successful fetch, so moving a fetch changes what the loop below must find.
void TestBackofficeApi::pagedLists()
{
    Office o;
    // With 50 rows to a page, page 1 takes users 1 to 50 and page 2 the remaining 61 - 50 = 11.
    // `userCount` is the total over the pages, not the number of rows held.
    QVERIFY(wait(o.api->getuserlist(QString(), 2)));
    QCOMPARE(o.api->userCount, 61);  // the operator's dealers hold 61 users
    QCOMPARE(o.api->userList.size(), size_t(11));
    QCOMPARE(o.param("/backend/getuserlist", "pagesize"), std::string("50"));
    QCOMPARE(o.param("/backend/getuserlist", "page"), std::string("2"));

    // A search text with spaces and "&" arrives whole.
    const QString search = QStringLiteral("张 伟&x=1");
    QVERIFY(wait(o.api->getuserlist(search, 1)));
    QCOMPARE(o.param("/backend/getuserlist", "idlike"), search.toStdString());
    // The decoded value alone would not show how it travelled. In the raw query the "&" must be
    // %26 and the "=" must be %3D, otherwise "x=1" would arrive as a parameter of its own and cut
    // the search text short.
    QVERIFY(o.standin.lastRequest("/backend/getuserlist")->rawQuery.find("%26x%3D1") != std::string::npos);

    QVERIFY(wait(o.api->getuserlist(QStringLiteral("zhang"), 1)));
    QCOMPARE(o.api->userCount, 1);
    const Json before = o.api->userList;

    // The code is not read; a reply without the rows or the count is a failure that keeps the page.
    o.standin.fault("/backend/getuserlist", answer(R"({"code":5,"userlist":[["a","b",1,2,0]],"reccount":1})"));
    // Succeeds although the reply says code 5, since the rows and a numeric count are both there.
    // It also sets the baseline for the loop below: one row beginning with "a", and a count of 1.
    QVERIFY(wait(o.api->getuserlist(QString(), 1)));
    QCOMPARE(o.api->userList[0][0], Json("a"));
    const Json kept = o.api->userList;
    // The four bodies lack the rows, lack the count, send the rows as an object, and send the
    // count as text. Rows and count are replaced together or not at all: the first body carries a
    // usable count of 3, yet `userCount` has to stay at 1.
    for (const char* body : {R"({"code":0,"reccount":3})", R"({"code":0,"userlist":[]})",
                             R"({"code":0,"userlist":{},"reccount":1})", R"({"code":0,"userlist":[],"reccount":"1"})"}) {
        o.standin.fault("/backend/getuserlist", answer(body));
        QVERIFY2(!wait(o.api->getuserlist(QString(), 1)), body);
        QCOMPARE(o.api->userList, kept);
        QCOMPARE(o.api->userCount, 1);
    }
    o.standin.fault("/backend/getproductiontestdevicelist", answer(R"({"code":0,"data":[],"reccount":0})"));
    QVERIFY(!wait(o.api->getproductiontestlist(QStringLiteral("Kavo"), 1)));  // this one counts in "count"
    QVERIFY(wait(o.api->getproductiontestlist(QStringLiteral("Kavo"), 1)));
    QCOMPARE(o.api->productionTestCount, 2);
    QCOMPARE(o.api->productionTestList[0][1], Json("ZO02T0001"));
}

void TestBackofficeApi::addUserTokensDevid_data()
{
    QTest::addColumn<QString>("devid");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("result");
    const QStringList base{"odmid", "user", "productid"};
    // A null pen leaves "devid" out of the request altogether instead of sending it empty. When
    // present it goes between "productid" and "access_token".
    QTest::newRow("no pen") << QString() << (base + QStringList{"access_token"}) << true;
    QTest::newRow("own pen") << "ZO02A0001" << (base + QStringList{"devid", "access_token"}) << true;
    // The key list is the same as for an own pen: the request is sent and the service turns it
    // down, so the client does not judge the ownership itself.
    QTest::newRow("someone else's pen") << "ZO02A0107" << (base + QStringList{"devid", "access_token"}) << false;
}

void TestBackofficeApi::addUserTokensDevid()
{
    QFETCH(QString, devid);
    QFETCH(QStringList, keys);
    QFETCH(bool, result);
    Office o;
    QCOMPARE(wait(o.api->addusertokens(QStringLiteral("demo@velnor.test"), 2, devid)), result);
    QStringList sent;
    for (const auto& k : o.keys("/backend/addusertokens"))
        sent << QString::fromStdString(k);
    QCOMPARE(sent, keys);
    QCOMPARE(o.param("/backend/addusertokens", "productid"), std::string("2"));
}

// User orders and device orders share the single field `orderList`, so the same rules are checked
// through both calls, and whichever ran last decides what the field holds.
void TestBackofficeApi::userAndDeviceOrders()
{
    Office o;
    QVERIFY(wait(o.api->getuserorderlist(QStringLiteral("demo@velnor.test"))));
    QCOMPARE(o.api->orderList.size(), size_t(2));
    QCOMPARE(o.api->orderList[0]["order_number"], Json("VN202612010001"));

    // A refusal empties the orders; after a failed request (or an unreadable reply) they stay.
    struct Case {
        const char* what;
        standin::Fault fault;
        bool emptied;
    };
    // Only a readable reply with a refusing code empties the list. A 500, a body that is not JSON,
    // and a code 0 without orders all return false too, but leave the rows alone, so the return
    // value by itself does not tell whether `orderList` still holds the earlier rows.
    for (const Case& c : {Case{"refused", answer(R"({"code":403,"msg":"no"})"), true}, Case{"HTTP 500", answer("oops", 500), false},
                          Case{"not JSON", answer("<html>"), false}, Case{"no orders", answer(R"({"code":0})"), false}}) {
        // Refills the list in each round. Without this the refused case, which comes first, would
        // leave it empty and the following cases could not show that rows are kept.
        QVERIFY(wait(o.api->getuserorderlist(QStringLiteral("demo@velnor.test"))));
        QVERIFY(!o.api->orderList.empty());
        o.standin.fault("/backend/get_all_orders", c.fault);
        // The failing request names another user than the one just loaded, so the rows that stay
        // are those of the earlier user.
        QVERIFY2(!wait(o.api->getuserorderlist(QStringLiteral("zhang.wei@example.cn"))), c.what);
        QVERIFY2(o.api->orderList.empty() == c.emptied, c.what);

        // The device half needs its own refill, because the user half may just have emptied the
        // shared list.
        QVERIFY(wait(o.api->getdeviceorderlist(QStringLiteral("ZO02A0001"))));
        QVERIFY(!o.api->orderList.empty());
        o.standin.fault("/backend/get_device_orders", c.fault);
        QVERIFY2(!wait(o.api->getdeviceorderlist(QStringLiteral("ZO02A0107"))), c.what);
        QVERIFY2(o.api->orderList.empty() == c.emptied, c.what);
    }
    // Another maker's user: the service refuses.
    QVERIFY(!wait(o.api->getuserorderlist(QStringLiteral("hidden@other.example"))));
    QVERIFY(o.api->orderList.empty());
    QVERIFY(wait(o.api->getdeviceorderlist(QStringLiteral("ZO02S0200"))));
    QCOMPARE(o.api->orderList[0]["product_name"], Json("Transcription 10 h"));
    QCOMPARE(o.param("/backend/get_device_orders", "deviceid"), std::string("ZO02S0200"));
}

// These calls return what they found rather than storing it, so a failure shows as an empty value
// of the same type: an empty object, an empty list or an empty text.
void TestBackofficeApi::developerAndDevices()
{
    Office o;
    Json data = wait(o.api->enabledeveloper(QStringLiteral("demo@velnor.test")));
    QCOMPARE(data["result"], Json(true));
    QCOMPARE(o.param("/backend/enabledeveloper", "enable"), std::string("true"));
    data = wait(o.api->enabledeveloper(QStringLiteral("nobody@example.cn")));  // "code" 1, "data" still read
    QCOMPARE(data["result"], Json(false));
    // A failed request gives an object without "result", while a refusal by the service gives one
    // where "result" is false. Callers can tell the two apart by looking for the key.
    o.standin.fault("/backend/enabledeveloper", answer("", 502));
    QCOMPARE(wait(o.api->enabledeveloper(QStringLiteral("li.na@example.cn"))), Json::object());

    const Json pens = wait(o.api->getuserdevices(QStringLiteral("demo@velnor.test")));
    QCOMPARE(pens.size(), size_t(2));
    QCOMPARE(pens[0][3], Json("ZO02A0001"));
    QCOMPARE(pens[0][9], Json("ZO-02"));
    QVERIFY(wait(o.api->getuserdevices(QStringLiteral("hidden@other.example"))).empty());

    QVERIFY(wait(o.api->getDeviceStatus(QStringLiteral("ZO02A0001"))).contains("ZO-02"));
    QCOMPARE(wait(o.api->getDeviceStatus(QStringLiteral("ZO02X0900"))), QString());
    // Disabling a card goes to the path the build names; a refresh enables it again.
    auto disabled = [&o] { return o.standin.withData([](standin::Json& d) { return d["backoffice"]["disabledSims"].size(); }); };
    QVERIFY(wait(o.api->disableSim(QStringLiteral("89860012345678900001"))));
    QCOMPARE(o.keys(velnor::build::kDisableSimPath), (std::vector<std::string>{"iccid", "access_token"}));
    QCOMPARE(disabled(), size_t(1));
    QVERIFY(!wait(o.api->disableSim(QStringLiteral("0000"))));
    QVERIFY(wait(o.api->refreshSim(QStringLiteral("89860012345678900001"))));
    QCOMPARE(disabled(), size_t(0));
    QVERIFY(!wait(o.api->refreshSim(QStringLiteral("0000"))));
    // The pen and its user have to belong together. The wrong pairing is tried first, while the
    // pen is still bound, so its refusal can only come from the user named; the right pairing then
    // unbinds it.
    QVERIFY(!wait(o.api->backend_deletedevice(QStringLiteral("ZO02A0107"), QStringLiteral("demo@velnor.test"))));
    QVERIFY(wait(o.api->backend_deletedevice(QStringLiteral("ZO02A0107"), QStringLiteral("zhang.wei@example.cn"))));
    QCOMPARE(o.keys("/backend/unbinddevice"), (std::vector<std::string>{"devid", "devuser", "access_token"}));
}

// The password travels in the query, so whatever prints a request's URL could print it too. The
// test sends it through both calls that carry one, successfully and unsuccessfully, and then
// searches the whole log.
void TestBackofficeApi::staffPasswordsNeverPrinted()
{
    Office o;
    PrintRedirect::reset();
    PrintRedirect::setLogDirectory(o.profile.dir() + "/logs");
    PrintRedirect::start();
    // The "&" and "=" make the plain and the percent-encoded forms differ, so both have to be
    // searched for. They also test the sending: unencoded, the value would end at "S3cret".
    const QString password = QStringLiteral("S3cret&Pass=word");
    QVERIFY(wait(o.api->updateEmployee(-1, QStringLiteral("new.staff"), QStringLiteral("desk"), password,
                                       QStringLiteral("客服"), QStringLiteral(R"({"permission":"1,2","detail":[1, 2]})"))));
    QCOMPARE(o.param("/backend/updateemployee", "password"), password.toStdString());
    QCOMPARE(o.keys("/backend/updateemployee"),
             (std::vector<std::string>{"id", "odmid", "login_name", "desc", "password", "user_group", "user_permission",
                                       "access_token"}));
    // The second password begins with the first, so the search for `password` below finds either
    // of them.
    QVERIFY(wait(o.api->changeEmployeePassword(password + "2", QStringLiteral("new.staff"))));
    QCOMPARE(o.param("/backend/employeechangepwd", "password"), (password + "2").toStdString());
    // Failed requests print their URL: the passwords are not in it.
    o.standin.fault("/backend/updateemployee", answer("", 500));
    QVERIFY(!wait(o.api->updateEmployee(-1, QStringLiteral("x"), QString(), password, QString(), QString())));
    o.standin.fault("/backend/employeechangepwd", answer("", 500));
    QVERIFY(!wait(o.api->changeEmployeePassword(password, QStringLiteral("new.staff"))));
    const QStringList lines = logLines(o.profile.dir());
    // These two checks give the search its meaning: the log must mention both operations.
    // Otherwise a log that recorded nothing would pass as one that hides the passwords.
    QVERIFY(lines.filter("updateemployee").size() >= 1);
    QVERIFY(lines.filter("employeechangepwd").size() >= 1);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
    for (const QString& line : lines) {
        // "S3cret" reads the same in plain and encoded form, so the third condition also catches a
        // password that was cut or only partly encoded.
        QVERIFY2(!line.contains(password) && !line.contains(encoded) && !line.contains("S3cret"), qPrintable(line));
    }
    // Returns the redirection to its initial state before the temporary profile goes away, so
    // later tests do not go on logging into its directory.
    PrintRedirect::reset();
}

// An official account travels whole, credentials included; none of them reaches the log, also
// when the save fails.
void TestBackofficeApi::officialAccountSecretsNeverPrinted()
{
    Office o;
    PrintRedirect::reset();
    PrintRedirect::setLogDirectory(o.profile.dir() + "/logs");
    PrintRedirect::start();
    // The account comes from the service rather than from a literal, so the credentials searched
    // for below are the ones that really travel.
    const Json account = wait(o.api->getmpdata(1))[0];
    QVERIFY(wait(o.api->setmpdata(account)));
    // Shows that the secret was sent in the body. Without this, a client that dropped it from the
    // request would also pass the log search.
    QCOMPARE(Json::parse(o.standin.lastRequest("/backend/setmpdata")->body)["appsecret"], account["appsecret"]);
    // There are two ways to fail: a readable refusal here, and a failed request with status 500
    // below. Either may print something different, so both have to happen before the log is read.
    o.standin.fault("/backend/setmpdata", answer(R"({"code":1,"msg":"refused"})"));
    QVERIFY(!wait(o.api->setmpdata(account)));
    o.standin.fault("/backend/setmpdata", answer("", 500));
    QVERIFY(!wait(o.api->setmpdata(account)));
    const QStringList lines = logLines(o.profile.dir());
    QVERIFY(!lines.isEmpty());
    for (const char* key : {"appsecret", "mch_key", "web_appsecret", "app_appsecret", "mp_secret", "token"}) {
        const QString secret = QString::fromStdString(account[key].get<std::string>());
        // An empty text is contained in every string, so an empty credential would make the search
        // below fail on the first line without anything having leaked.
        QVERIFY2(!secret.isEmpty(), key);
        for (const QString& line : lines)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
    PrintRedirect::reset();
}

// The list in memory is compared only after it has been fetched again: three accounts at first,
// two once account 2 is gone. The refused fetch at the end must leave those two in place.
void TestBackofficeApi::staffAccounts()
{
    Office o;
    QVERIFY(wait(o.api->checkEmployeeExist(QStringLiteral("admin"))));
    QVERIFY(!wait(o.api->checkEmployeeExist(QStringLiteral("nobody"))));
    QVERIFY(wait(o.api->getEmployeeList()));
    QCOMPARE(o.api->employeeList.size(), size_t(3));
    QCOMPARE(o.api->employeeList[0][9], Json(1));
    QVERIFY(!wait(o.api->deleteEmployee(1)));  // built-in
    QVERIFY(wait(o.api->deleteEmployee(2)));
    QCOMPARE(o.keys("/backend/deleteemployee"), (std::vector<std::string>{"id", "odmid", "access_token"}));
    QVERIFY(wait(o.api->getEmployeeList()));
    QCOMPARE(o.api->employeeList.size(), size_t(2));
    o.standin.fault("/backend/getemployeelist", answer(R"({"code":1,"msg":"no"})"));
    QVERIFY(!wait(o.api->getEmployeeList()));
    QCOMPARE(o.api->employeeList.size(), size_t(2));
}

// Covers the life of the selector: loaded once, asked again after a failure, loaded by the
// back-office check, and dropped at logout. `topOdmLoaded` decides whether a call sends a request,
// so the test clears it by hand where it needs a fresh fetch.
void TestBackofficeApi::dealerSelector()
{
    Office o;
    o.standin.fault("/backend/getodmlist",
                    answer(R"({"code":0,"list":[[4,"Four","c","p","a"],[5,"Five","c","p","a"]]})"));
    QVERIFY(wait(o.api->gettoplevelodmlist()));
    QVERIFY(wait(o.api->gettoplevelodmlist()));
    QCOMPARE(o.standin.count("/backend/getodmlist"), 1);
    QCOMPARE(o.param("/backend/getodmlist", "odmid"), std::string("-1"));
    // The five-column rows are cut down to id and name, and an entry with id -1 goes in front, so
    // the selector can offer having no dealer chosen. That entry is also the one selected after
    // loading.
    QCOMPARE(o.api->topOdmList,
             (Json::array({Json{{"id", -1}, {"name", "No item"}}, Json{{"id", 4}, {"name", "Four"}},
                           Json{{"id", 5}, {"name", "Five"}}})));
    QCOMPARE(o.api->selectedOdm, (Json{{"id", -1}, {"name", "No item"}}));
    QVERIFY(o.api->topOdmLoaded);

    // A failed fetch is asked again at the next call.
    o.api->topOdmLoaded = false;
    o.standin.fault("/backend/getodmlist", answer(R"({"code":1,"msg":"busy"})"));
    // The failure leaves `topOdmLoaded` false, which is what lets the next call ask again. Setting
    // the flag before the reply is known would leave the selector without its dealers. The retry
    // gives 3 dealers and the "No item" entry, 4 in all.
    QVERIFY(!wait(o.api->gettoplevelodmlist()));
    QVERIFY(!o.api->topOdmLoaded);
    QVERIFY(wait(o.api->gettoplevelodmlist()));
    QCOMPARE(o.api->topOdmList.size(), size_t(4));  // the operator's three dealers

    // The back-office check loads the selector only in back-office mode.
    for (bool mode : {false, true}) {
        o.api->topOdmLoaded = false;
        o.api->backendMode = mode;
        // Starts from dealer 3 to show that the check puts the scope back to -1 in both modes,
        // also when it does not load the selector.
        o.api->odmId = 3;
        o.standin.clearRequests();
        wait(o.api->checkbackenduser());
        QCOMPARE(o.api->odmId, -1);
        QCOMPARE(o.api->topOdmLoaded, mode);
        QCOMPARE(o.standin.count("/backend/getodmlist"), mode ? 1 : 0);
    }

    // The list is the operator's: a logout forgets it, and the next operator's is fetched anew.
    QVERIFY(wait(o.api->logout()));
    QVERIFY(!o.api->topOdmLoaded);
    QVERIFY(o.api->topOdmList.empty());
    QVERIFY(!o.api->isBackendUser);
}

// `odmList` and `topOdmList` are separate, although both come from "/backend/getodmlist". The
// request count tells which calls really fetched.
void TestBackofficeApi::dealerSelectorLoadedOnce()
{
    Office o;
    QVERIFY(wait(o.api->gettoplevelodmlist()));
    const Json selector = o.api->topOdmList;
    QCOMPARE(selector.size(), size_t(4));

    // Adding and deleting a dealer fetch the dealer list again; the selector keeps what it loaded.
    Json dealer{{"id", -1},           {"compname", "New Dealer"}, {"contactname", "N"},
                {"contactphone", "1"}, {"contactaddress", "A"},    {"homepage", ""},
                {"privacypolicy", ""}, {"faqname", ""},           {"devtype", "[]"}};
    o.standin.clearRequests();
    QVERIFY(wait(o.api->updateodm(dealer)));
    // An id of -1 marks a new dealer. The one request here is the client fetching the list after
    // the save, and that is how the new id becomes known: the loop below finds it through the name
    // in column 1.
    QCOMPARE(o.standin.count("/backend/getodmlist"), 1);
    int id = -1;
    for (const Json& row : o.api->odmList)
        if (row[1] == Json("New Dealer"))
            id = row[0].get<int>();
    QVERIFY(id >= 0);
    QCOMPARE(o.api->getodmname(id), QStringLiteral("New Dealer"));
    QVERIFY(wait(o.api->deleteodm(id)));
    QCOMPARE(o.api->getodmname(id), QString());
    QVERIFY(wait(o.api->gettoplevelodmlist()));
    // One fetch came from adding and one from deleting; the `gettoplevelodmlist` just before adds
    // none, because the selector is still marked as loaded.
    QCOMPARE(o.standin.count("/backend/getodmlist"), 2);
    QCOMPARE(o.api->topOdmList, selector);
}

// The order of the failures matters: a refused list empties `odmList`, so it comes after the
// checks that still need the three dealers.
void TestBackofficeApi::dealers()
{
    Office o;
    QVERIFY(wait(o.api->getodmlist()));
    QCOMPARE(o.api->odmList.size(), size_t(3));
    QCOMPARE(o.api->getodmname(2), QStringLiteral("North Dealer"));
    QCOMPARE(o.api->getodmname(9), QString());

    // Updating an existing dealer does not fetch the list again.
    o.standin.clearRequests();
    Json dealer{{"id", 2}, {"compname", "North Dealer AB"}, {"devtype", "[]"}};
    QVERIFY(wait(o.api->updateodm(dealer)));
    QCOMPARE(o.standin.count("/backend/getodmlist"), 0);
    // `getodmname` looks in the list held in memory, and an update does not touch that list, so
    // the old name stays until the next `getodmlist`.
    QCOMPARE(o.api->getodmname(2), QStringLiteral("North Dealer"));
    QCOMPARE(o.keys("/backend/updateodm"), (std::vector<std::string>{"odmid", "access_token"}));

    // A refusal is explained by the service's message; a failure by "Exception".
    QVERIFY(!wait(o.api->deleteodm(1)));  // still has a sub-dealer
    QVERIFY(o.api->lastMessage.contains("sub-dealers"));
    o.standin.fault("/backend/deleteodm", answer("", 500));
    QVERIFY(!wait(o.api->deleteodm(3)));
    QCOMPARE(o.api->lastMessage, QStringLiteral("Exception"));
    // A refused list empties the dealers; a failed one keeps them.
    o.standin.fault("/backend/getodmlist", answer("", 500));
    QVERIFY(!wait(o.api->getodmlist()));
    QCOMPARE(o.api->odmList.size(), size_t(3));
    o.standin.fault("/backend/getodmlist", answer(R"({"code":2,"msg":"no"})"));
    QVERIFY(!wait(o.api->getodmlist()));
    QVERIFY(o.api->odmList.empty());

    // Official accounts: the URL as the service expects it, and unknown keys kept.
    Json accounts = wait(o.api->getmpdata(1));
    QCOMPARE(accounts.size(), size_t(1));
    QCOMPARE(accounts[0]["extra_flag"], Json("kept"));
    accounts[0]["mpname"] = "改名";
    QVERIFY(wait(o.api->setmpdata(accounts[0])));
    auto seen = o.standin.lastRequest("/backend/setmpdata");
    // The query starts with "&", before its first parameter. A position of 0 from `rfind` pins
    // this, so tidying up the URL would break the test.
    QVERIFY(seen->rawQuery.rfind("&access_token=", 0) == 0);
    QCOMPARE(wait(o.api->getmpdata(1))[0]["mpname"], Json("改名"));
    QCOMPARE(o.param("/backend/getmpdata", "odmid"), std::string("1"));

    const Json summary = wait(o.api->getodmdevicesummary(1));
    QCOMPARE(summary.size(), size_t(2));
    QCOMPARE(summary[0]["device_type"], Json("Kavo"));
}

// The checks on `roleList` after a save run without another `getuserrole` from the test, so they
// show what the save itself does to the list.
void TestBackofficeApi::roles()
{
    Office o;
    QVERIFY(wait(o.api->getuserrole()));
    QCOMPARE(o.api->roleList.size(), size_t(2));

    const QString perms = Velnor_API::permissionText({1, 2, 3}, {1, 2, 5});
    // An id of -1 adds a role. The new row goes to the end under the id the service gave, here 3,
    // with the permissions kept as text and not as a parsed object.
    QVERIFY(wait(o.api->updateUserRole(-1, QStringLiteral("审计"), perms, QStringLiteral("首页,用户管理,设备管理"))));
    QCOMPARE(o.api->roleList.size(), size_t(3));
    QCOMPARE(o.api->roleList[2], (Json::array({3, "审计", toStd(perms), "首页,用户管理,设备管理"})));
    QCOMPARE(o.keys("/backend/updateuserrole"),
             (std::vector<std::string>{"role_id", "role_name", "permissionlist", "access_token"}));
    QCOMPARE(o.param("/backend/updateuserrole", "permissionlist"), toStd(perms));

    QVERIFY(wait(o.api->updateUserRole(2, QStringLiteral("客服主管"), perms, QStringLiteral("t"))));
    // An existing role is replaced where it stands: role 2 stays at index 1, and no row is added.
    QCOMPARE(o.api->roleList[1], (Json::array({2, "客服主管", toStd(perms), "t"})));

    // Saved without telling the id: no row without an id, the list comes from the service instead.
    o.standin.fault("/backend/updateuserrole", answer(R"({"code":0,"msg":"ok"})"));
    QVERIFY(wait(o.api->updateUserRole(-1, QStringLiteral("x"), perms, QStringLiteral("t"))));
    for (const Json& row : o.api->roleList)
        QVERIFY(row[0].is_number_integer());
    QCOMPARE(o.api->roleList.size(), size_t(3));

    o.standin.fault("/backend/updateuserrole", answer(R"({"code":1,"msg":"no"})"));
    QVERIFY(!wait(o.api->updateUserRole(2, QStringLiteral("y"), perms, QStringLiteral("t"))));
    QCOMPARE(o.api->roleList[1][1], Json("客服主管"));

    // Templates start with nothing ticked, whatever the service sent.
    QVERIFY(wait(o.api->getpermissiontemplate()));
    QCOMPARE(o.api->permissionTemplates.size(), size_t(11));
    for (const Json& group : o.api->permissionTemplates) {
        QVERIFY(group.contains("title"));
        for (const Json& p : group["permissions"])
            QCOMPARE(p["value"], Json(false));
    }
}

void TestBackofficeApi::permissionText_data()
{
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<QList<int>>("permissions");
    QTest::addColumn<QString>("text");
    // The groups are joined by bare commas inside a text, the permissions by a comma and a space
    // inside an array. The result is compared as text, so the spacing counts.
    QTest::newRow("two and two") << QList<int>{1, 2} << QList<int>{1, 2}
                                 << R"({"permission":"1,2","detail":[1, 2]})";
    QTest::newRow("one") << QList<int>{7} << QList<int>{23} << R"({"permission":"7","detail":[23]})";
    QTest::newRow("none") << QList<int>{} << QList<int>{} << R"({"permission":"","detail":[]})";
}

void TestBackofficeApi::permissionText()
{
    QFETCH(QList<int>, groups);
    QFETCH(QList<int>, permissions);
    QFETCH(QString, text);
    const QString made = Velnor_API::permissionText(groups, permissions);
    QCOMPARE(made, text);
    // Parsing the result shows that it is also valid JSON, including the row without groups, where
    // "detail" must be an empty array and not a missing value.
    const Json parsed = parseJson(made.toUtf8());
    QVERIFY(parsed.is_object());
    QCOMPARE(parsed["detail"].size(), size_t(permissions.size()));

    QCOMPARE(Velnor_API::defaultPermissionText(),
             QStringLiteral(R"({"permission":"1,2,3,4,5,6,7,8,9,10,11","detail":[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, )"
                            R"(16, 23, 25, 26, 27, 28, 29, 30, 31, 32]})"));
}

// This save uses a path that begins with two slashes, and it sends its fields in the body, with
// only the token in the query. Both differ from the other saves tested here.
void TestBackofficeApi::priceBase()
{
    Office o;
    QVERIFY(wait(o.api->getpricebaselist()));
    QCOMPARE(o.api->priceBaseList.size(), size_t(3));
    QVERIFY(wait(o.api->updatepricebase(-1, QStringLiteral("deepseek-chat"), QStringLiteral("DeepSeek"),
                                        QStringLiteral("1K tokens"), 12, 1)));
    auto seen = o.standin.lastRequest("//backend/updatepricebase");
    QVERIFY(seen.has_value());
    // The request line carries the path as the service expects it, byte for byte.
    const std::string target = "//backend/updatepricebase?access_token=" + QUrl::toPercentEncoding(o.api->accessToken).toStdString();
    QCOMPARE(seen->target, target);
    // The text is compared instead of parsed values, so the order of the fields counts, and so
    // does the way numbers are written: the whole numbers 12 and 1 go out as 12.0 and 1.0.
    QCOMPARE(seen->body, std::string(R"({"id":-1,"model":"deepseek-chat","manufacturer_price":12.0,)"
                                     R"("manufacturer":"DeepSeek","sales_unit":"1K tokens","price_quantity":1.0})"));
    QCOMPARE(o.keys("//backend/updatepricebase"), (std::vector<std::string>{"access_token"}));
    QVERIFY(wait(o.api->getpricebaselist()));
    // There were three entries before, so the new one is at index 3, with its price in column 2.
    QCOMPARE(o.api->priceBaseList[3][2], Json(12.0));
    QVERIFY(!wait(o.api->updatepricebase(99, QStringLiteral("m"), QString(), QString(), 1.5, 1)));
}

void TestBackofficeApi::savesLeaveTheLastMessage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");  // 0: the service answers the body below
    QTest::newRow("dealer refused") << "/backend/updateodm" << 0;
    QTest::newRow("dealer failed") << "/backend/updateodm" << 500;
    QTest::newRow("role refused") << "/backend/updateuserrole" << 0;
    QTest::newRow("role failed") << "/backend/updateuserrole" << 500;
    QTest::newRow("price refused") << "//backend/updatepricebase" << 0;
    QTest::newRow("price failed") << "//backend/updatepricebase" << 500;
}

// The dealer, role and price saves tell a refusal or a failure by their result only: the last
// message, which another operation left for its screen, stays as it was.
void TestBackofficeApi::savesLeaveTheLastMessage()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    Office o;
    // With status 500 the body is empty and the request fails; with 0 the service answers readably
    // but refuses. Both must end in false.
    o.standin.fault(path.toStdString(), answer(status ? "" : R"({"code":3,"msg":"refused here"})", status));
    // Set after `Office` has been built, so that nothing done while entering the back office can
    // replace the text.
    o.api->lastMessage = QStringLiteral("kept");
    bool ok = true;
    if (path.endsWith("updateodm"))
        ok = wait(o.api->updateodm(Json{{"id", 2}, {"compname", "North Dealer"}, {"devtype", "[]"}}));
    else if (path.endsWith("updateuserrole"))
        ok = wait(o.api->updateUserRole(2, QStringLiteral("r"), Velnor_API::permissionText({1}, {1}), QStringLiteral("t")));
    else
        ok = wait(o.api->updatepricebase(1, QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("u"), 1, 1));
    QVERIFY(!ok);
    // Shows that the scripted reply was really met and that the client did not try again. Without
    // it, a call that gave up before sending would pass as well.
    QCOMPARE(o.standin.count(path.toStdString()), 1);
    QCOMPARE(o.api->lastMessage, QStringLiteral("kept"));
}

void TestBackofficeApi::lookups_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    // Device types match on column 2; "Kavo" sits in column 1 and must not match.
    QTest::newRow("device type by name") << "devicetype" << "词典笔" << 2;
    QTest::newRow("device type by code") << "devicetype" << "Kavo" << -1;
    // Rows 3 and 4 of the test list carry the same name; the first match wins, so the answer is 3
    // and not 4.
    QTest::newRow("device type first of two") << "devicetype" << "录音笔 ZO-01" << 3;
    QTest::newRow("product") << "product" << "转写 10 小时" << 2;
    // The list holds "AI豆 1000", which only begins with this text. The whole name has to match, so
    // the result is -1.
    QTest::newRow("product none") << "product" << "AI豆" << -1;
    QTest::newRow("product type") << "producttype" << "AI Coins" << 3;
    // The list for this case contains an empty row. It must be passed over, not taken as a match
    // for an empty name.
    QTest::newRow("product type none") << "producttype" << "" << -1;
}

void TestBackofficeApi::lookups()
{
    QFETCH(QString, list);
    QFETCH(QString, name);
    QFETCH(int, id);
    Profile profile;
    Velnor_API api(QStringLiteral("127.0.0.1:1"));
    api.deviceTypeList = Json::parse(R"([[1,"Kavo","录音笔 ZO-02"],[2,"SPOTTING","词典笔"],[3,"Kavo","录音笔 ZO-01"],
                                         [4,"x","录音笔 ZO-01"],[5]])");
    api.benefitsList = Json::parse(R"([[1,"AI豆 1000"],[2,"转写 10 小时"],["bad"]])");
    api.productTypeList = Json::parse(R"([[1,"AI豆"],[3,"AI Coins"],[]])");
    // -2 is neither a valid id nor the -1 that means not found, so it cannot be mistaken for a
    // result.
    int got = -2;
    if (list == "devicetype")
        got = api.getdevicetypeid(name);
    else if (list == "product")
        got = api.getproductid(name);
    else
        got = api.getproducttypeid(name);
    QCOMPARE(got, id);
}

// The lists have to be loaded before the preset is saved: `getdevicetypeid` and `getproductid`
// search `deviceTypeList` and `benefitsList`, and would give -1 on empty ones.
void TestBackofficeApi::productsAndPresets()
{
    Office o;
    QVERIFY(wait(o.api->getBenefitsList()));
    QCOMPARE(o.api->benefitsList.size(), size_t(3));
    const Json lines = wait(o.api->getBenefitsDetail(2));
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(lines[1][11], Json("AI豆"));
    QCOMPARE(o.keys("/backend/getbenefitsdetail"), (std::vector<std::string>{"odmid", "id", "access_token"}));

    // Cleared first, so the text found below can only come from this save. A refusal leaves the
    // service's words and a failed request leaves "Exception"; a caller that shows `lastMessage`
    // gets either.
    o.api->lastMessage.clear();
    QVERIFY(!wait(o.api->updateBenifits(Json{{"id", -1}, {"name", ""}})));
    QVERIFY(o.api->lastMessage.contains("needs a name"));
    o.standin.fault("/backend/updatebenifits", answer("", 500));
    QVERIFY(!wait(o.api->updateBenifits(Json{{"id", -1}, {"name", "n"}})));
    QCOMPARE(o.api->lastMessage, QStringLiteral("Exception"));

    QVERIFY(wait(o.api->getProductType()));
    QVERIFY(wait(o.api->getDeviceType()));
    QVERIFY(wait(o.api->getDevicePreset()));
    QCOMPARE(o.api->devicePresetList.size(), size_t(3));
    QVERIFY(!wait(o.api->deleteBenefits(2)));  // preset on a device type
    // The names are turned into ids here, in the client, and only the ids are sent. The row
    // fetched afterwards shows the device type's name again in column 1.
    QVERIFY(wait(o.api->updateDevicePreset(-1, o.api->getdevicetypeid("词典笔"), o.api->getproductid("转写 10 小时"))));
    QCOMPARE(o.keys("/backend/updatedevicepreset"),
             (std::vector<std::string>{"id", "device_type_id", "product_id", "odmid", "access_token"}));
    QVERIFY(wait(o.api->getDevicePreset()));
    QCOMPARE(o.api->devicePresetList.size(), size_t(4));
    QCOMPARE(o.api->devicePresetList[3][1], Json("词典笔"));
    // Deletes by the id in column 0 of the row just added, which is known only because the list
    // was fetched again after the save.
    QVERIFY(wait(o.api->deleteDevicePreset(o.api->devicePresetList[3][0].get<int>())));
    o.standin.fault("/backend/getdevicetype", answer(R"({"code":1})"));
    QVERIFY(!wait(o.api->getDeviceType()));
    QCOMPARE(o.api->deviceTypeList.size(), size_t(3));
}

void TestBackofficeApi::importsAndProductionTest()
{
    Office o;
    QList<double> progress;
    // Three lines, the last one without a second column. It counts as a record but not as a
    // success, which gives 3 and 2 below.
    const QByteArray csv = "ZO02N0001,89860000000000000001\nZO02N0002,89860000000000000002\nbroken\n";
    // The callback writes to the local `progress` by reference. That works because `wait` does not
    // return before the upload is done; the last value reported must be 1.0, the whole file.
    const Json files = wait(o.api->importuploadfile(QStringLiteral("batch.csv"), csv, 1, QStringLiteral("Kavo"),
                                                    QStringLiteral("SUP-7"),
                                                    [&progress](double f) { progress << f; }));
    QCOMPARE(files["recordcount"], Json(3));
    QCOMPARE(files["success_count"], Json(2));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 1.0);
    QCOMPARE(o.keys("/backend/importuploadfile"),
             (std::vector<std::string>{"odmid", "devtype", "supplier", "access_token"}));
    // A refused file and a reply whose "files" is not a map give an empty map.
    QCOMPARE(wait(o.api->importuploadfile(QStringLiteral("batch.xlsx"), csv, 1, QStringLiteral("Kavo"),
                                          QStringLiteral("SUP-7"))),
             Json::object());
    o.standin.fault("/backend/importuploadfile", answer(R"({"code":0,"files":"x"})"));
    QCOMPARE(wait(o.api->importuploadfile(QStringLiteral("a.csv"), csv, 1, QStringLiteral("Kavo"), QStringLiteral("S"))),
             Json::object());
    // This refusal is about the dealer and not the file: the file name ends in .csv like the
    // accepted one, but the upload goes to dealer 9.
    QVERIFY(wait(o.api->importuploadfile(QStringLiteral("b.csv"), csv, 9, QStringLiteral("Kavo"), QStringLiteral("S")))
                .empty());  // another maker's dealer

    const Json history = wait(o.api->getimportfilelist(1));
    QCOMPARE(history.size(), size_t(2));
    // The accepted file is the second of two entries, so the three attempts after it have not
    // pushed it out of its place.
    QCOMPARE(history[1]["filename"], Json("batch.csv"));

    QVERIFY(wait(o.api->importproductiontestdevice(QStringLiteral("Kavo"), 1, QStringLiteral("SUP-7"))));
    // The call differs from the accepted one before it only in the missing supplier.
    QVERIFY(!wait(o.api->importproductiontestdevice(QStringLiteral("Kavo"), 1, QString())));
    const QString url = wait(o.api->exportproductiontestdevice(QStringLiteral("Kavo")));
    QVERIFY(url.startsWith("https://" + o.host() + "/"));
    QCOMPARE(o.keys("/backend/export_productiontest_device"), (std::vector<std::string>{"devtype", "access_token"}));
    o.standin.fault("/backend/export_productiontest_device", answer(R"({"code":1})"));
    // A refused export gives an empty text, so the caller must check for one before using the
    // result as an address.
    QCOMPARE(wait(o.api->exportproductiontestdevice(QStringLiteral("Kavo"))), QString());
}

// Each list the back office keeps is fetched into its own field; a refusal, a failed request or a
// reply without the list leaves that field as it was.
void TestBackofficeApi::listsKeptWhenNothingComes()
{
    Office o;
    // The lambdas below copy this plain pointer. It stays valid because `o` is declared before the
    // list of cases and so outlives it.
    Velnor_API* api = o.api.get();
    // `path` and `key` describe the reply to script, `fetch` starts the request, and `field`
    // points into the client, so it shows the current contents after each fetch. The key matters
    // because the roles arrive under "roles" and the other lists under "data".
    struct List {
        std::string path;
        std::string key;
        std::function<QCoro::Task<bool>()> fetch;
        const Json* field;
    };
    const std::vector<List> lists{
        {"/backend/getemployeelist", "data", [api] { return api->getEmployeeList(); }, &api->employeeList},
        {"/backend/getbenefits", "data", [api] { return api->getBenefitsList(); }, &api->benefitsList},
        {"/backend/getproducttype", "data", [api] { return api->getProductType(); }, &api->productTypeList},
        {"/backend/getdevicetype", "data", [api] { return api->getDeviceType(); }, &api->deviceTypeList},
        {"/backend/getdevicetypepreset", "data", [api] { return api->getDevicePreset(); }, &api->devicePresetList},
        {"/backend/getuserrole", "roles", [api] { return api->getuserrole(); }, &api->roleList},
        {"/backend/getpricebaselist", "data", [api] { return api->getpricebaselist(); }, &api->priceBaseList},
    };
    const Json scripted = Json::parse(R"([[1,"one"]])");
    for (const List& list : lists) {
        const char* what = list.path.c_str();
        o.standin.fault(list.path, answer(R"({"code":0,")" + list.key + R"(":[[1,"one"]]})"));
        QVERIFY2(wait(list.fetch()), what);
        QCOMPARE(*list.field, scripted);

        // The first and third bodies carry both "data" and "roles", so one set of replies serves
        // all the lists. The first is the sharpest case: its empty list is well formed, and only
        // code 1 keeps the client from taking it over.
        for (const standin::Fault& fault :
             {answer(R"({"code":1,"msg":"no","data":[],"roles":[]})"), answer(R"({"code":0})"),
              answer(R"({"code":0,"data":{},"roles":{}})"), answer("<html>"), answer("", 500)}) {
            o.standin.fault(list.path, fault);
            QVERIFY2(!wait(list.fetch()), what);
            QCOMPARE(*list.field, scripted);
        }
        // Unscripted, the service's own rows come.
        QVERIFY2(wait(list.fetch()), what);
        // Shows that the fetch works again after five failures in a row, and that the rows differ
        // from the scripted one, so the field is really replaced when a good reply comes.
        QVERIFY2(!list.field->empty() && *list.field != scripted, what);
    }
}

// Supplies `main` and runs the slots. The class is declared in a .cpp file, so the output of moc
// has to be included below it for `Q_OBJECT` to link.
QTEST_MAIN(TestBackofficeApi)
#include "test_backoffice_api.moc"
