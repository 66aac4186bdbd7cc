// Device operations of the service client against the stand-in: the pen list, status, options,
// firmware and the pen chat.

#include "fixture.h"

using namespace testsupport;

namespace {
// The body may be anything, including text that is not JSON, which some tests below use for
// malformed or nearly right replies.
standin::Fault answer(const std::string& body, int status = 0)
{
    standin::Fault f;
    f.body = body;
    f.status = status;
    return f;
}
}  // namespace

class TestDevicesApi : public QObject {
    Q_OBJECT
private slots:
    void devices();
    void deviceRowsModel_data();
    void deviceRowsModel();
    void deviceStatus();
    void addRenameDelete();
    void optionsAndFirmware();
    void penChat();
    void penChatSends_data();
    void penChatSends();
};

void TestDevicesApi::devices()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getdevices()));
    QCOMPARE(f.api->userDevices.size(), size_t(2));
    // A reference into the list, used only until the next getdevices call may replace that list.
    const Json& pen = f.api->userDevices[0];
    // The service sends each pen as a plain array, and the client turns it into an object with
    // named fields. In the faulted rows below, entry 3 is the id and entry 6 the device type.
    QCOMPARE(pen["id"], Json("ZO02A0001"));
    QCOMPARE(pen["key"], Json("key-a0001"));
    QCOMPARE(pen["devtype"], Json("Kavo"));
    QCOMPARE(pen["status"], Json("offline"));
    QCOMPARE(pen["battery"], Json(""));
    QCOMPARE(f.api->getDeviceModel(QStringLiteral("ZO02A0001")), QStringLiteral("ZO-02"));
    QCOMPARE(f.api->getDeviceModel(QStringLiteral("SPT000042")), QString());  // a row of nine entries
    // An unknown pen gives the same empty string as a pen without a model.
    QCOMPARE(f.api->getDeviceModel(QStringLiteral("nope")), QString());

    // A bad row leaves the previous list whole.
    const Json before = f.api->userDevices;
    // The first row has the seven entries up to the type, the second only two. If rows were stored
    // as they were read, X1 would already be in the list when the second one failed.
    f.standin.fault("/getdevices", answer(R"({"code":0,"devices":[[1,1,"a","X1","k",0,"Kavo"],[2,1]]})"));
    QVERIFY(!wait(f.api->getdevices()));
    QCOMPARE(f.api->userDevices, before);
    f.standin.fault("/getdevices", answer(R"({"code":1,"msg":"no"})"));
    QVERIFY(!wait(f.api->getdevices()));
    QCOMPARE(f.api->userDevices, before);

    const Json types = wait(f.api->getDevicetypes());
    QCOMPARE(types.size(), size_t(2));
    QCOMPARE(types[1]["devtype"], Json("SPOTTING"));
}

void TestDevicesApi::deviceRowsModel_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("model");
    // The model is the tenth entry, index 9. A null there and a row that ends before it both read
    // as an empty model.
    QTest::newRow("ten entries") << R"([1,1,"n","D1","k","t","Kavo","","v","ZO-03"])" << "ZO-03";
    QTest::newRow("model null") << R"([1,1,"n","D1","k","t","Kavo","","v",null])" << "";
    QTest::newRow("nine entries") << R"([1,1,"n","D1","k","t","Kavo","","v"])" << "";
}

void TestDevicesApi::deviceRowsModel()
{
    QFETCH(QString, row);
    QFETCH(QString, model);
    ServiceFixture f;
    f.signInDemo();
    // The row is pasted in as raw JSON, which lets the table hold null and short rows.
    f.standin.fault("/getdevices", answer("{\"code\":0,\"devices\":[" + row.toStdString() + "]}"));
    QVERIFY(wait(f.api->getdevices()));
    QCOMPARE(f.api->getDeviceModel(QStringLiteral("D1")), model);
}

void TestDevicesApi::deviceStatus()
{
    ServiceFixture f;
    const QString token = f.signInDemo();
    Json info = wait(f.api->getdevinfo(QStringLiteral("ZO02A0001")));
    QCOMPARE(info["status"], Json("online"));
    QCOMPARE(info["thismonth"], Json(0));  // null from the service
    QCOMPARE(info["thismonthusage"], Json(1200));
    QCOMPARE(info["opt"]["timelimited"], Json(7200));
    // This request puts the token first and the device id last, unlike the shared get helper,
    // which appends the token at the end.
    auto seen = f.standin.lastRequest("/checkdevicestatus");
    QCOMPARE(seen->query.front().first, std::string("access_token"));
    QCOMPARE(seen->query.back().first, std::string("devid"));

    // A pen reported without options and without quota.
    info = wait(f.api->getdevinfo(QStringLiteral("SPT000042")));
    // The whole map is compared: these three values are what the caller gets when the pen reports
    // no options, so nothing more may appear in "opt".
    QCOMPARE(info["opt"], (Json{{"powerofftime", 120}, {"timelimited", 18000}, {"version", "1.0.0.2"}}));
    QVERIFY(!info.contains("alltime"));

    // Not ok: the starting map, without "opt".
    info = wait(f.api->getdevinfo(QStringLiteral("unknown")));
    // Callers that read "opt" must allow for it being absent when the status request is not ok.
    QCOMPARE(info, (Json{{"status", "offline"}, {"battery", "unknown"}}));
}

void TestDevicesApi::addRenameDelete()
{
    ServiceFixture f;
    f.signInDemo();
    // Blanks, '&', '=' and Chinese characters would split or change the name if it were not
    // encoded.
    const QString name = QStringLiteral("我的 pen & co = 1");
    // This pen is already in the user's list, so adding it again succeeds and gives it the new
    // name, without forceadd.
    Json r = wait(f.api->addDevice(QStringLiteral("ZO02A0001"), name, QStringLiteral("Kavo"), false));
    QCOMPARE(r["code"], Json(0));
    QVERIFY(wait(f.api->getdevices()));
    QCOMPARE(toQString(f.api->userDevices[0]["name"].get<std::string>()), name);

    // A pen bound elsewhere needs forceadd.
    r = wait(f.api->addDevice(QStringLiteral("ZO02B0999"), QStringLiteral("p"), QStringLiteral("Kavo"), false));
    // Code 2 reaches the caller unchanged, with a message; the same request with forceadd set then
    // returns 0.
    QCOMPARE(r["code"], Json(2));
    QVERIFY(r["msg"].is_string());
    r = wait(f.api->addDevice(QStringLiteral("ZO02B0999"), QStringLiteral("p"), QStringLiteral("Kavo"), true));
    QCOMPARE(r["code"], Json(0));
    QCOMPARE(f.standin.lastRequest("/adddevice")->param("forceadd").value_or(""), std::string("true"));

    QCOMPARE(wait(f.api->delDevice(QStringLiteral("ZO02B0999")))["code"], Json(0));
    // The pen is gone after the first call, so the service's own refusal, code 1, comes through.
    QCOMPARE(wait(f.api->delDevice(QStringLiteral("ZO02B0999")))["code"], Json(1));
    f.standin.fault("/deldevice", answer("", 500));
    // -999 is made by the client when there is no usable reply, either for a 500 status or, as
    // below, for a body that is not JSON. It stays distinct from the service codes 0, 1 and 2 seen
    // above.
    QCOMPARE(wait(f.api->delDevice(QStringLiteral("x"))), (Json{{"code", -999}, {"msg", "Exception"}}));
    f.standin.fault("/adddevice", answer("not json"));
    QCOMPARE(wait(f.api->addDevice("a", "b", "c", false)), (Json{{"code", -999}, {"msg", "Exception"}}));
}

void TestDevicesApi::optionsAndFirmware()
{
    ServiceFixture f;
    f.signInDemo();
    // The time limit comes first and the power-off time second; two different numbers make a swap
    // visible in the checks below.
    QVERIFY(wait(f.api->setdevopt(QStringLiteral("SPT000042"), 3600, 60)));
    const Json info = wait(f.api->getdevinfo(QStringLiteral("SPT000042")));
    QCOMPARE(info["opt"]["timelimited"], Json(3600));
    QCOMPARE(info["opt"]["powerofftime"], Json(60));
    QVERIFY(!wait(f.api->setdevopt(QStringLiteral("nope"), 1, 1)));

    const QString path = wait(f.api->checkFota(QStringLiteral("ZO02A0001"), QStringLiteral("Kavo"), QStringLiteral("ZO-02")));
    QCOMPARE(path, QStringLiteral("fota/ZO-02/1.0.1.0/update.bin"));
    // No update for this pen is reported as an empty path, not as an error.
    QCOMPARE(wait(f.api->checkFota(QStringLiteral("SPT000042"), QStringLiteral("SPOTTING"), QString())), QString());
    // Code 0 with a number where the path should be also gives an empty string, so callers only
    // have to test for that.
    f.standin.fault("/checkfota", answer(R"({"code":0,"data":42})"));
    QCOMPARE(wait(f.api->checkFota("a", "b", "c")), QString());
    // The path has to be the one checkFota returned; the next call, with another file name, is
    // refused.
    QVERIFY(wait(f.api->requestFota(QStringLiteral("ZO02A0001"), path)));
    QVERIFY(!wait(f.api->requestFota(QStringLiteral("ZO02A0001"), QStringLiteral("other.bin"))));

    QVERIFY(wait(f.api->checkdevtranscribetime(QStringLiteral("ZO02A0001"))));
    QVERIFY(!wait(f.api->checkdevtranscribetime(QStringLiteral("SPT000042"))));
}

void TestDevicesApi::penChat()
{
    ServiceFixture f;
    f.signInDemo();
    // The lambda returns a copy of the stored messages, so the checks compare the client's answer
    // with the service's own data instead of a fixed count.
    const Json stored = f.standin.withData([](Json& d) { return d["devices"]["microchat"]["SPT000042"]; });
    QCOMPARE(wait(f.api->getMicroChatMessage(QStringLiteral("SPT000042"), false)).size(), stored.size());
    const Json last = wait(f.api->getMicroChatMessage(QStringLiteral("SPT000042"), true));
    // With true as the second argument only the newest message is returned, still wrapped in a
    // list.
    QCOMPARE(last.size(), size_t(1));
    QCOMPARE(last[0]["content"], stored.back()["content"]);
    // An unknown pen gives an empty list, the same as a pen without messages.
    QCOMPARE(wait(f.api->getMicroChatMessage(QStringLiteral("nope"), false)), Json::array());
}

void TestDevicesApi::penChatSends_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::newRow("text") << "TEXT" << "/sendText";
    QTest::newRow("audio") << "AUDIO" << "/sendAudio";
    QTest::newRow("image") << "IMAGE" << "/sendImage";
    // Types other than TEXT and AUDIO all go to the image path, so an unknown type is sent rather
    // than refused.
    QTest::newRow("anything else") << "VIDEO" << "/sendImage";
}

void TestDevicesApi::penChatSends()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    ServiceFixture f;
    f.signInDemo();
    const bool text = type == "TEXT";
    const QString content = text ? QStringLiteral("你好 pen") : QStringLiteral("clip-1.bin");
    // A text message has no bytes to upload. The other types send 5000, the number expected back
    // as the message's size below.
    QVERIFY(wait(f.api->sendMicroChatMessage(QStringLiteral("SPT000042"), content, type, text ? QByteArray() : QByteArray(5000, 'z'))));
    auto seen = f.standin.lastRequest(path.toStdString());
    QVERIFY(seen);
    QVERIFY(seen->query.empty());  // the token goes in the form only
    // The last message is read back to show that the service stored what was sent.
    const Json msgs = wait(f.api->getMicroChatMessage(QStringLiteral("SPT000042"), true));
    const QString shown = toQString(msgs[0]["content"].get<std::string>());
    if (text)
        QCOMPARE(shown, content);
    else  // a clip or picture comes back as its address on the service
        QCOMPARE(shown, "https://" + f.host() + "/penchat/clips/" + content);
    if (!text)
        QCOMPARE(msgs[0]["size"], Json(5000));

    // Anything but the plain text "success" is a failure.
    f.api->accessToken = QStringLiteral("wrong");
    QVERIFY(!wait(f.api->sendMicroChatMessage(QStringLiteral("SPT000042"), content, type, "x")));
    f.api->accessToken.clear();
    // One extra character is enough to fail: the reply must equal "success", not merely begin with
    // it.
    f.standin.fault(path.toStdString(), answer("success!"));
    QVERIFY(!wait(f.api->sendMicroChatMessage(QStringLiteral("SPT000042"), content, type, "x")));
}

QTEST_MAIN(TestDevicesApi)
#include "test_devices_api.moc"
