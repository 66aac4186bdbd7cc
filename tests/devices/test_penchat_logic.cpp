// The pen chat's message list (full loads, loads of the latest, texts shown when sent), the
// player width by body width, and the dictionary pen's map address and the host its view keeps to.

#include "devices/zo_spotting_pen_chat.h"
#include "devices/zo_spotting_pen_location.h"
#include "service/zo_api.h"

#include <QFloat16>
#include <QTest>
#include <QUrl>

namespace {

Json parsed(const QString& text)
{
    return Json::parse(text.toStdString());
}

}  // namespace

class TestPenChatLogic : public QObject {
    Q_OBJECT
private slots:
    void loads_data();
    void loads();
    void sentTextIsReplacedByTheServiceCopy();
    void audioWidth_data();
    void audioWidth();
    void mapUrl();
    void sameOrigin_data();
    void sameOrigin();
};

void TestPenChatLogic::loads_data()
{
    QTest::addColumn<QString>("full");    // the full load's reply, newest first
    QTest::addColumn<QString>("latest");  // the reply of a load of the latest
    QTest::addColumn<QString>("shown");   // the list after both, index 0 newest
    QTest::addColumn<int>("added");

    QTest::newRow("first load keeps the reply's order; latest go lowest in reply order")
        << R"([{"id":3},{"id":2},{"id":1}])" << R"([{"id":4},{"id":5}])" << R"([{"id":5},{"id":4},{"id":3},{"id":2},{"id":1}])" << 2;
    QTest::newRow("a message already shown is not shown twice")
        << R"([{"id":3},{"id":2}])" << R"([{"id":3}])" << R"([{"id":3},{"id":2}])" << 0;
    QTest::newRow("an id decides, not the other members")
        << R"([{"id":3,"content":"a"}])" << R"([{"id":3,"content":"a","read":true},{"id":4,"content":"a"}])"
        << R"([{"id":4,"content":"a"},{"id":3,"content":"a"}])" << 1;
    QTest::newRow("without ids the whole map decides")
        << R"([{"src_dev":"P","content":"x"}])" << R"([{"src_dev":"P","content":"x"},{"src_dev":"P","content":"y"}])"
        << R"([{"src_dev":"P","content":"y"},{"src_dev":"P","content":"x"}])" << 1;
    QTest::newRow("a repeat within one reply shows once")
        << "[]" << R"([{"id":7},{"id":7}])" << R"([{"id":7}])" << 1;
    QTest::newRow("entries that are not messages are skipped")
        << R"([1,{"id":1},null])" << R"(["x",{"id":2}])" << R"([{"id":2},{"id":1}])" << 1;
    QTest::newRow("an empty (failed) full load empties the list")
        << "[]" << "[]" << "[]" << 0;
}

void TestPenChatLogic::loads()
{
    QFETCH(QString, full);
    QFETCH(QString, latest);
    QFETCH(QString, shown);
    QFETCH(int, added);
    PenChatMessages m;
    m.addSent(Json{{"id", 99}});  // whatever was there before a full load goes
    m.replaceAll(parsed(full));
    QCOMPARE(m.addLatest(parsed(latest)), added);
    QCOMPARE(m.list(), parsed(shown));
    for (int i = 0; i < m.size(); ++i)
        QVERIFY(!m.isLocal(i));
}

void TestPenChatLogic::sentTextIsReplacedByTheServiceCopy()
{
    PenChatMessages m;
    m.replaceAll(parsed(R"([{"id":1,"src_dev":"SPT","content_type":"TEXT","content":"hi"}])"));
    // The same text from the pen is another message: it does not stand for the sent one.
    m.addSent(Json{{"src_dev", "APP"}, {"content", "hi"}, {"content_type", "TEXT"}});
    QVERIFY(m.isLocal(0));
    QCOMPARE(m.addLatest(parsed(R"([{"id":2,"src_dev":"SPT","content_type":"TEXT","content":"hi"}])")), 1);
    QCOMPARE(m.size(), 3);
    QVERIFY(m.isLocal(1));
    // The service lists the sent text: it takes the shown copy's place, nothing is added.
    const Json listed = parsed(R"({"id":3,"src_dev":"APP","content_type":"TEXT","content":"hi","time":"t"})");
    QCOMPARE(m.addLatest(Json::array({listed})), 0);
    QCOMPARE(m.size(), 3);
    QCOMPARE(m.list()[1], listed);
    QVERIFY(!m.isLocal(1));
    // Listed again later: still once.
    QCOMPARE(m.addLatest(Json::array({listed})), 0);
    QCOMPARE(m.size(), 3);
}

void TestPenChatLogic::audioWidth_data()
{
    QTest::addColumn<int>("body");
    QTest::addColumn<int>("width");
    QTest::newRow("3000") << 3000 << 1000;
    QTest::newRow("2561") << 2561 << 1000;
    QTest::newRow("2560 is half") << 2560 << 1280;
    QTest::newRow("2000") << 2000 << 1000;
    QTest::newRow("1200") << 1200 << 600;
    QTest::newRow("nothing") << 0 << 1;
}

void TestPenChatLogic::audioWidth()
{
    QFETCH(int, body);
    QFETCH(int, width);
    QCOMPARE(penChatAudioWidth(body), width);
}

void TestPenChatLogic::mapUrl()
{
    Velnor_API api(QStringLiteral("svc.example.test:8443"));
    api.protocol = QStringLiteral("https");
    api.accessToken = QStringLiteral("a+b/c=d&e f");
    QCOMPARE(spottingMapUrl(api, QStringLiteral("SPT 0&1")),
             QStringLiteral("https://svc.example.test:8443/map.html?access_token=a%2Bb%2Fc%3Dd%26e%20f&devid=SPT%200%261"));
    const QUrl url(spottingMapUrl(api, QStringLiteral("SPT 0&1")));
    QCOMPARE(url.host(), QStringLiteral("svc.example.test"));
    QCOMPARE(url.path(), QStringLiteral("/map.html"));
    api.accessToken.clear();
    QCOMPARE(spottingMapUrl(api, QStringLiteral("x")), QStringLiteral("https://svc.example.test:8443/map.html?access_token=&devid=x"));
}

void TestPenChatLogic::sameOrigin_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("same");
    QTest::newRow("another page of the host") << "https://svc.test:8443/track?x=1" << true;
    QTest::newRow("host in capitals") << "HTTPS://SVC.TEST:8443/" << true;
    QTest::newRow("another host") << "https://evil.test:8443/map.html" << false;
    QTest::newRow("a host ending in it") << "https://evilsvc.test:8443/" << false;
    QTest::newRow("user info before another host") << "https://svc.test:8443@evil.test/" << false;
    QTest::newRow("another port") << "https://svc.test:9000/" << false;
    QTest::newRow("plain http") << "http://svc.test:8443/" << false;
    QTest::newRow("a script") << "javascript:alert(1)" << false;
    QTest::newRow("nothing") << "" << false;
}

void TestPenChatLogic::sameOrigin()
{
    QFETCH(QString, url);
    QFETCH(bool, same);
    QCOMPARE(spottingSameOrigin(QUrl(url), QUrl(QStringLiteral("https://svc.test:8443/map.html?access_token=t"))), same);
    // The default port counts as given.
    QVERIFY(spottingSameOrigin(QUrl(QStringLiteral("https://svc.test/a")), QUrl(QStringLiteral("https://svc.test:443/b"))));
}

QTEST_MAIN(TestPenChatLogic)
#include "test_penchat_logic.moc"
