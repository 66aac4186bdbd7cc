// Shop operations of the service client against the stand-in: packages, quota status, WeChat Pay
// orders, order history, usage records and benefit lines.

#include "fixture.h"

using namespace testsupport;

namespace {
standin::Fault answer(const std::string& body, int status = 0)
{
    standin::Fault f;
    f.body = body;
    f.status = status;
    return f;
}
}  // namespace

class TestShopApi : public QObject {
    Q_OBJECT
private slots:
    void packagesUserParameter();
    void packagesFailures_data();
    void packagesFailures();
    void payInfoAndOrder();
    void payInfoRefusal();
    void ordersAndStatus();
    void usagePages();
    void benefitLines();
};

// The text "null" leaves the user parameter out, an empty string sends it with no value, and an
// address is sent as it is.
void TestShopApi::packagesUserParameter()
{
    ServiceFixture f;
    f.signInDemo();
    const Json packages = wait(f.api->getallbenefits(QStringLiteral("null")));
    QCOMPARE(packages.size(), size_t(4));
    QVERIFY(!f.standin.lastRequest("/getallbenefits")->param("user").has_value());
    // The service sends details as JSON text; details_obj is the parsed form.
    QCOMPARE(packages[0]["details_obj"][1]["description"], Json("永久有效"));
    QCOMPARE(packages[1]["details"].get<std::string>().front(), '[');  // the text stays beside it

    wait(f.api->getallbenefits(QString()));
    QCOMPARE(f.standin.lastRequest("/getallbenefits")->param("user"), std::optional<std::string>(""));
    wait(f.api->getallbenefits(QStringLiteral("li@x.test")));
    const auto seen = f.standin.lastRequest("/getallbenefits");
    QCOMPARE(seen->param("user"), std::optional<std::string>("li@x.test"));
    // The access token goes last in the query, after the call's own parameters.
    QCOMPARE(seen->query.back().first, std::string("access_token"));
}

void TestShopApi::packagesFailures_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("expected");
    QTest::newRow("refused") << R"({"code":3,"data":[{"benefit_id":1,"details":"[]"}]})" << 0;
    QTest::newRow("empty data") << R"({"code":0,"data":[]})" << 0;
    QTest::newRow("no data") << R"({"code":0})" << 0;
    QTest::newRow("not json") << "<html>" << 0;
    // A bad package is left out; the others stay.
    QTest::newRow("one bad details") << R"({"code":0,"data":[{"benefit_id":1,"details":"[{"},)"
                                        R"({"benefit_id":2,"details":"[]"},{"benefit_id":3}]})"
                                     << 1;
    // Details nested past the parse cap are unreadable: copying them would overflow the stack.
    QTest::newRow("details nested 100,000 deep")
        << QStringLiteral(R"({"code":0,"data":[{"benefit_id":1,"details":"%1"},{"benefit_id":2,"details":"[]"}]})")
               .arg(QString(100000, '[') + QString(100000, ']'))
        << 1;
}

// A failed fetch still gives an array, so a caller can loop over it. Where one package survives it
// is number 2: in the mixed row, 1 has details that do not parse and 3 has none.
void TestShopApi::packagesFailures()
{
    QFETCH(QString, body);
    QFETCH(int, expected);
    ServiceFixture f;
    f.signInDemo();
    f.standin.fault("/getallbenefits", answer(body.toStdString()));
    const Json packages = wait(f.api->getallbenefits(QStringLiteral("null")));
    QVERIFY(packages.is_array());
    QCOMPARE(int(packages.size()), expected);
    if (expected)
        QCOMPARE(packages[0]["benefit_id"], Json(2));
}

void TestShopApi::payInfoAndOrder()
{
    ServiceFixture f;
    f.signInDemo();
    // An empty device id leaves devid out, unlike the empty user of getallbenefits, which is sent.
    Json info = wait(f.api->get_pay_info(101, QString()));
    QCOMPARE(info["code"], Json(0));
    auto seen = f.standin.lastRequest("/new_get_pay_info");
    QVERIFY(!seen->param("devid").has_value());
    QCOMPARE(seen->param("page"), std::optional<std::string>("PC"));
    QCOMPARE(seen->param("productid"), std::optional<std::string>("101"));

    info = wait(f.api->get_pay_info(102, QStringLiteral("ZO02A0001")));
    QCOMPARE(f.standin.lastRequest("/new_get_pay_info")->param("devid"), std::optional<std::string>("ZO02A0001"));

    // The information goes back unchanged; the service prices the order from its catalogue.
    Json tampered = info;
    // The changed price must reach the service in the body and yet have no effect: the stored
    // order costs 2900, which the history shows as 29.00.
    tampered["total_fee"] = 1;
    const Json order = wait(f.api->wechat_pay(tampered));
    const auto post = f.standin.lastRequest("/wechat_pay");
    QCOMPARE(Json::parse(post->body), tampered);
    QVERIFY(!post->param("access_token").has_value());
    QCOMPARE(post->param("page"), std::optional<std::string>("PC"));
    const QString number = jsonString(order, "order_number");
    QVERIFY(jsonString(order, "code_url").startsWith("weixin://"));
    const standin::Json fee = f.standin.withData(
        [&](standin::Json& d) { return d["shop"]["orders"][number.toStdString()]["total_fee"]; });
    QCOMPARE(fee, standin::Json(2900));

    // This is the first check, so the next one is the second, the one that pays. The third must
    // still say paid without adding the order again: 3 earlier orders plus 1 make 4.
    QVERIFY(!wait(f.api->checkorders(number)));
    // Paid as the phone would, at the second check: the order joins the history once, first.
    f.standin.withData([&](standin::Json& d) { return d["shop"]["orders"][number.toStdString()]["payOnCheck"] = 2; });
    QVERIFY(wait(f.api->checkorders(number)));
    QVERIFY(wait(f.api->checkorders(number)));
    QVERIFY(wait(f.api->getorderlist()));
    QCOMPARE(f.api->orderList.size(), size_t(4));
    QCOMPARE(jsonString(f.api->orderList[0], "order_number"), number);
    QCOMPARE(jsonString(f.api->orderList[0], "act_amount"), QStringLiteral("29.00"));
    QCOMPARE(jsonString(f.api->orderList[0], "device_id"), QStringLiteral("ZO02A0001"));
    QVERIFY(!f.standin.lastRequest("/checkorders")->param("access_token").has_value());
    QVERIFY(!wait(f.api->checkorders(QStringLiteral("nope"))));

    f.standin.fault("/wechat_pay", answer("", 500));
    QVERIFY(wait(f.api->wechat_pay(info)).empty());
}

// A refusal, an unknown product and a server error must look alike to the caller: an empty result.
void TestShopApi::payInfoRefusal()
{
    ServiceFixture f;
    f.signInDemo();
    // A refusal is not payment information, whatever else it carries.
    f.standin.fault("/new_get_pay_info", answer(R"({"code":5,"msg":"sold out","productid":101})"));
    QVERIFY(wait(f.api->get_pay_info(101, QString())).empty());
    QVERIFY(wait(f.api->get_pay_info(999, QString())).empty());
    f.standin.fault("/new_get_pay_info", answer("", 502));
    QVERIFY(wait(f.api->get_pay_info(101, QString())).empty());
}

void TestShopApi::ordersAndStatus()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getorderlist()));
    QCOMPARE(f.api->orderList.size(), size_t(3));
    // Copied because getorderlist fills orderList in place. An object where the list should be and
    // a refusal must both return false and leave the earlier orders untouched.
    const Json before = f.api->orderList;
    f.standin.fault("/get_all_orders", answer(R"({"code":0,"orders":{}})"));
    QVERIFY(!wait(f.api->getorderlist()));
    f.standin.fault("/get_all_orders", answer(R"({"code":1,"msg":"no"})"));
    QVERIFY(!wait(f.api->getorderlist()));
    QCOMPARE(f.api->orderList, before);

    const Json usages = wait(f.api->getAllTranscribeSTatus());
    QCOMPARE(usages["alltime"], Json(10.0));
    // An array in place of the usages object counts as a failure even though code is 0.
    f.standin.fault("/getalltranscribestatus", answer(R"({"code":0,"usages":[]})"));
    QVERIFY(wait(f.api->getAllTranscribeSTatus()).empty());

    QVERIFY(wait(f.api->checksubscribeexists(QStringLiteral("ZO02A0001"), QStringLiteral("com.velnor.transcribe.month"))));
    // The product must match as well as the device.
    QVERIFY(!wait(f.api->checksubscribeexists(QStringLiteral("ZO02A0001"), QStringLiteral("other"))));
}

void TestShopApi::usagePages()
{
    ServiceFixture f;
    f.signInDemo();
    Json page = wait(f.api->getbenefitsusages(QStringLiteral("ZO02A0001"), 2));
    const auto seen = f.standin.lastRequest("/getbenefitsusage");
    QCOMPARE(seen->param("pagesize"), std::optional<std::string>("50"));
    QCOMPARE(seen->param("page"), std::optional<std::string>("2"));
    // count is the full number of records, not that of this page, which holds 73 - 50 = 23.
    QCOMPARE(page["count"], Json(73));
    QCOMPARE(page["data"].size(), size_t(23));

    // No records and a refusal give the same empty result, so a caller cannot tell them apart by
    // it.
    f.standin.fault("/getbenefitsusage", answer(R"({"code":0,"data":[]})"));
    QVERIFY(wait(f.api->getbenefitsusages(QStringLiteral("ZO02A0001"), 1)).empty());
    f.standin.fault("/getbenefitsusage", answer(R"({"code":2,"msg":"x"})"));
    QVERIFY(wait(f.api->getbenefitsusages(QStringLiteral("ZO02A0001"), 1)).empty());
}

void TestShopApi::benefitLines()
{
    ServiceFixture f;
    f.signInDemo();
    // Set on the client, not passed to the call; it must reach the request as odmid.
    f.api->odmId = 7;
    const Json lines = wait(f.api->getBenefitsDetail(102));
    QCOMPARE(lines.size(), size_t(3));
    QCOMPARE(f.standin.lastRequest("/backend/getbenefitsdetail")->param("odmid"), std::optional<std::string>("7"));
    QVERIFY(wait(f.api->getBenefitsDetail(5)).empty());
}

QTEST_MAIN(TestShopApi)
#include "test_shop_api.moc"
