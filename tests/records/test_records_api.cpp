// Recording, transcription, summary and translation operations against the stand-in.

#include "fixture.h"

#include "service/zo_network_cache.h"

#include <QRandomGenerator>

using namespace testsupport;

namespace {

standin::Fault answer(const std::string& body, int status = 0)
{
    standin::Fault f;
    f.body = body;
    f.status = status;
    return f;
}

constexpr qsizetype kPiece = 1048576;

// Keeps the order of the list, so comparing its result checks order and content together. Every
// entry must hold "file" as a string.
QStringList filesOf(const Json& list)
{
    QStringList out;
    for (const auto& e : list)
        out << toQString(e["file"].get<std::string>());
    return out;
}

// Sends a recording the way the recordings tab does: pieces of 1 MiB, in order, each awaited.
bool uploadAll(Velnor_API& api, const QString& savepath, const QByteArray& data, qsizetype from = 0, qsizetype upto = -1)
{
    // from and upto are byte offsets, so a test can send just part of a recording; a negative upto
    // means up to the end.
    const qsizetype end = upto < 0 ? data.size() : upto;
    // The first failed piece ends the upload and leaves the earlier ones with the service.
    // std::min cuts the last piece: for 2.5 MiB, at reaches 2097152 and 524288 bytes remain. Empty
    // data sends nothing and counts as success.
    for (qsizetype at = from; at < end; at += kPiece)
        if (!wait(api.uploadlocalfiledata(savepath, data.mid(at, std::min(kPiece, end - at)), {})))
            return false;
    return true;
}

QByteArray storedUpload(ServiceFixture& f, const std::string& path)
{
    return f.standin.withData([&](standin::Json& d) {
        const auto& bin = d["records"]["uploads"][path].get_binary();
        return QByteArray(reinterpret_cast<const char*>(bin.data()), qsizetype(bin.size()));
    });
}

QByteArray recording(qsizetype size)
{
    // The buffer can start uninitialized because fillRange overwrites it, but it writes size / 4
    // whole 32-bit words. Keep size a multiple of 4, or the last bytes stay unset.
    QByteArray data(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failed comparison can be repeated.
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

}  // namespace

// Each test signs in on a ServiceFixture of its own, so faults, uploads and deletions do not reach
// the next one. Qt Test runs recognition once for each row of recognition_data.
class TestRecordsApi : public QObject {
    Q_OBJECT
private slots:
    void fileListOrder();
    void fileListOfOnePen();
    void longFileList();
    void uploadInPieces();
    void uploadRestarted();
    void recognition_data();
    void recognition();
    void fileOperations();
    void templates();
    void storedSummaries();
};

void TestRecordsApi::fileListOrder()
{
    ServiceFixture f;
    f.signInDemo();
    // An empty pen id asks for the files of all pens. The order expected is ascending and ignores
    // the pen: day 727401600 comes before 727488000, and within the first day 727360000 comes
    // before 727365465-3 and 727367400.
    QVERIFY(wait(f.api->getfilelist(QString())));
    // Newer day first, then newer file first; transcripts and titles lie beside their recordings.
    QCOMPARE(filesOf(f.api->recordFileList),
             (QStringList{"SPT000042/727401600/727360000.txt", "SPT000042/727401600/727365465-3.json",
                          "ZO02A0001/727401600/727367400.json", "ZO02A0001/727401600/727367400.mp3",
                          "ZO02A0001/727401600/727367400.title", "ZO02A0001/727488000/727433688.mp3",
                          "ZO02A0001/727488000/727433688.title", "APP/727488000/727458440.json",
                          "APP/727488000/727458440.mp3"}));
    QCOMPARE(f.api->recordFileList[1].size(), size_t(3));  // file, url, size only
    QVERIFY(f.api->recordFileList[0]["size"].is_null());
    QVERIFY(f.api->recordFileList[0]["url"].is_null());
    // Entry 4 is the .title file of 727367400; its text is fetched through the url the list gave.
    const QString titleUrl = toQString(f.api->recordFileList[4]["url"].get<std::string>());
    QCOMPARE(wait(GetTextContent(titleUrl)), QStringLiteral("周会"));

    // Paths of two and three pieces sort by the day, then by the name where there is one.
    f.standin.fault("/getdevrecordex",
                    answer(R"({"code":0,"list":[{"file":"A/2/z"},{"file":"A/1"},{"file":"B/2/a"},{"file":"A/0/q","url":"u","size":3}]})"));
    QVERIFY(wait(f.api->getfilelist(QString())));
    // The day is the second piece: 0, 1, 2, 2. B/2/a precedes A/2/z because the name decides
    // within a day, not the pen.
    QCOMPARE(filesOf(f.api->recordFileList), (QStringList{"A/0/q", "A/1", "B/2/a", "A/2/z"}));

    // Not ok, or a bad entry: the previous list stays whole.
    const Json before = f.api->recordFileList;
    f.standin.fault("/getdevrecordex", answer(R"({"code":1,"msg":"no"})"));
    QVERIFY(!wait(f.api->getfilelist(QString())));
    QCOMPARE(f.api->recordFileList, before);
    // The good entry ahead of the 7 matters: a list replaced entry by entry would already have
    // lost its old content when the bad one turned up.
    f.standin.fault("/getdevrecordex", answer(R"({"code":0,"list":[{"file":"A/1/b"},7]})"));
    QVERIFY(!wait(f.api->getfilelist(QString())));
    QCOMPARE(f.api->recordFileList, before);
}

void TestRecordsApi::fileListOfOnePen()
{
    ServiceFixture f;
    f.signInDemo();
    // The service's order stays: the older day comes first here.
    QVERIFY(wait(f.api->getfilelist(QStringLiteral("ZO02A0001"), QString(), 10)));
    QCOMPARE(filesOf(f.api->recordFileList),
             (QStringList{"ZO02A0001/727401600/727367400.mp3", "ZO02A0001/727401600/727367400.json",
                          "ZO02A0001/727401600/727367400.title", "ZO02A0001/727488000/727433688.mp3",
                          "ZO02A0001/727488000/727433688.title"}));
    // The second argument is the last file already seen, and the list goes on after it. With a
    // count of 1, just the first file of the next day comes back.
    QVERIFY(wait(f.api->getfilelist(QStringLiteral("ZO02A0001"), QStringLiteral("ZO02A0001/727401600/727367400.title"), 1)));
    QCOMPARE(filesOf(f.api->recordFileList), QStringList{"ZO02A0001/727488000/727433688.mp3"});
    auto seen = f.standin.lastRequest("/getdevrecordex");
    QCOMPARE(seen->param("filecount").value_or(""), std::string("1"));
}

void TestRecordsApi::longFileList()
{
    // A list of thousands (read and put in order away from the UI thread) comes out as a short
    // one does: in order, or refused whole.
    ServiceFixture f;
    f.signInDemo();
    constexpr int kEntries = 6000;
    Json list = Json::array();
    QStringList expected;
    // Entries are added from last to first, so the expected ascending order can't come from
    // leaving the list alone. A hundred files share a day: i = 5999 gives
    // P/700000059/800005999.mp3.
    for (int i = kEntries - 1; i >= 0; --i) {
        const std::string file = "P/" + std::to_string(700000000 + i / 100) + "/" + std::to_string(800000000 + i) + ".mp3";
        // "extra" has to be dropped on reading; the size of 3 checked below shows that it was.
        list.push_back(Json{{"file", file}, {"url", "https://h/records/" + file}, {"size", i}, {"extra", "x"}});
    }
    for (int i = 0; i < kEntries; ++i)
        expected << QStringLiteral("P/%1/%2.mp3").arg(700000000 + i / 100).arg(800000000 + i);
    const std::string body = Json{{"code", 0}, {"list", list}}.dump();
    // Guards the premise of the test: with fewer or shorter entries it fails here instead of
    // quietly testing a small list.
    QVERIFY(body.size() > 256 * 1024);
    f.standin.fault("/getdevrecordex", answer(body));
    QVERIFY(wait(f.api->getfilelist(QString())));
    QCOMPARE(filesOf(f.api->recordFileList), expected);
    QCOMPARE(f.api->recordFileList[0].size(), size_t(3));
    // A pen's list keeps the service's order.
    f.standin.fault("/getdevrecordex", answer(body));
    QVERIFY(wait(f.api->getfilelist(QStringLiteral("P"))));
    QCOMPARE(f.api->recordFileList.size(), size_t(kEntries));
    // The service sent entry 5999 first, which is the last one in ascending order.
    QCOMPARE(toQString(f.api->recordFileList[0]["file"].get<std::string>()), expected.back());
    // One bad entry at the end: the list before stays whole.
    const Json before = f.api->recordFileList;
    list.push_back(7);
    f.standin.fault("/getdevrecordex", answer(Json{{"code", 0}, {"list", list}}.dump()));
    QVERIFY(!wait(f.api->getfilelist(QString())));
    QCOMPARE(f.api->recordFileList, before);
}

void TestRecordsApi::uploadInPieces()
{
    ServiceFixture f;
    f.signInDemo();
    // The space, the Chinese characters and the & test the escaping: a bare & would end the
    // savepath parameter early.
    const QString savepath = QStringLiteral("APP/79738784/8234000000 录音&1.mp3");
    const QByteArray data = recording(2 * kPiece + kPiece / 2);  // 2.5 MiB
    QList<double> last;
    for (qsizetype at = 0; at < data.size(); at += kPiece) {
        // Starts at -1 so that a progress callback that is not called shows up in the comparison.
        double fraction = -1;
        QVERIFY(wait(f.api->uploadlocalfiledata(savepath, data.mid(at, std::min(kPiece, data.size() - at)),
                                                [&](double p) { fraction = p; })));
        last << fraction;
    }
    // Progress is counted per piece, not over the whole recording, so each of the three calls ends
    // at 1.0.
    QCOMPARE(last, (QList<double>{1.0, 1.0, 1.0}));

    // Three requests of 1,048,576 + 1,048,576 + 524,288 bytes, the save path arriving unchanged.
    QStringList sizes;
    for (const auto& r : f.standin.requests()) {
        if (r.path != "/uploadlocalfile")
            continue;
        QCOMPARE(r.param("savepath").value_or(""), savepath.toStdString());
        // Looks at the raw query because the decoded parameter would be the same whether or not
        // the slash was sent as %2F.
        QVERIFY(r.rawQuery.find("savepath=APP%2F") == 0);
        const QString body = QString::fromStdString(r.body);
        // The recorded body has the form "(name): size ...": the text after the first "): " up to
        // the next space is the size.
        sizes << body.section(QStringLiteral("): "), 1).section(QLatin1Char(' '), 0, 0);
        QVERIFY(body.contains(QStringLiteral("(8234000000 录音&1.mp3)")));
    }
    QCOMPARE(sizes, (QStringList{"1048576", "1048576", "524288"}));
    QCOMPARE(storedUpload(f, savepath.toStdString()), data);

    QVERIFY(wait(f.api->getfilelist(QStringLiteral("APP"))));
    const Json& entry = f.api->recordFileList.back();
    QCOMPARE(toQString(entry["file"].get<std::string>()), savepath);
    QCOMPARE(entry["size"].get<qint64>(), data.size());

    f.standin.fault("/uploadlocalfile", answer(R"({"code":1,"msg":"no"})"));
    QVERIFY(!wait(f.api->uploadlocalfiledata(savepath, "x", {})));
}

// An upload that stopped is sent again from its first byte under the same save path; the stored
// file ends up as the recording, never as a mix of both attempts.
void TestRecordsApi::uploadRestarted()
{
    ServiceFixture f;
    f.signInDemo();
    const std::string path = "APP/79738784/8234000001.mp3";
    const QString savepath = QString::fromStdString(path);
    const QByteArray data = recording(2 * kPiece + kPiece / 2);

    // The third piece fails: the service holds two pieces.
    QVERIFY(uploadAll(*f.api, savepath, data, 0, 2 * kPiece));
    f.standin.fault("/uploadlocalfile", answer("", 500));
    QVERIFY(!uploadAll(*f.api, savepath, data, 2 * kPiece));
    // The failed piece left nothing behind, so the stored size is exactly two pieces.
    QCOMPARE(storedUpload(f, path).size(), 2 * kPiece);

    // The upload call is given no offset, yet the first piece must replace what is stored.
    // Appending would leave 4.5 MiB, the two old pieces followed by the new 2.5 MiB.
    QVERIFY(uploadAll(*f.api, savepath, data));
    QCOMPARE(storedUpload(f, path), data);

    // The recording grew and is sent again whole.
    const QByteArray longer = data + recording(1000).left(1000);
    QVERIFY(uploadAll(*f.api, savepath, longer));
    QCOMPARE(storedUpload(f, path), longer);

    // A small recording sent twice.
    const QByteArray small = recording(5000);
    QVERIFY(uploadAll(*f.api, QStringLiteral("APP/79738784/small.mp3"), small));
    QVERIFY(uploadAll(*f.api, QStringLiteral("APP/79738784/small.mp3"), small));
    QCOMPARE(storedUpload(f, "APP/79738784/small.mp3"), small);
}

// Results covered: 1 when a transcript already exists, which then lands in lastMessage; 0 when the
// job is accepted; -1 when the service refuses; -2 when the request fails. "before" means
// lastMessage was left untouched.
void TestRecordsApi::recognition_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("recover");
    QTest::addColumn<int>("fault");  // 0: none, else a status
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("lastMessage");
    QTest::newRow("already transcribed") << "APP/727488000/727458440.mp3" << false << 0 << 1
                                   << R"([{"text":"Remember to buy milk.","sentences":[{"begin_time":0,"end_time":1800,"text":"Remember to buy milk."}]}])";
    // Same file as the row above: recover turns the result from 1 into 0, and the existing
    // transcript is not handed back.
    QTest::newRow("recover") << "APP/727488000/727458440.mp3" << true << 0 << 0 << "before";
    QTest::newRow("submitted") << "ZO02A0001/727488000/727433688.mp3" << false << 0 << 0 << "before";
    QTest::newRow("refused") << "no/such/file.mp3" << false << 0 << -1 << "before";
    QTest::newRow("connection error") << "APP/727488000/727458440.mp3" << false << 503 << -2 << "before";
}

void TestRecordsApi::recognition()
{
    QFETCH(QString, file);
    QFETCH(bool, recover);
    QFETCH(int, fault);
    QFETCH(int, expected);
    QFETCH(QString, lastMessage);
    ServiceFixture f;
    f.signInDemo();
    f.api->lastMessage = QStringLiteral("before");
    if (fault)
        f.standin.fault("/recognitionaudiofile", answer("", fault));
    QCOMPARE(wait(f.api->recognition_audio(file, recover)), expected);
    QCOMPARE(f.api->lastMessage, lastMessage);
    if (!fault) {
        auto seen = f.standin.lastRequest("/recognitionaudiofile");
        QCOMPARE(seen->param("recover").value_or(""), std::string(recover ? "true" : "false"));
        // The fallback "?" tells a missing devid from one sent empty; the empty one is expected.
        QCOMPARE(seen->param("devid").value_or("?"), std::string());
    }
}

// Works on one recording through its title, translation and merge, and deletes it last because the
// earlier steps need it to exist.
void TestRecordsApi::fileOperations()
{
    ServiceFixture f;
    f.signInDemo();
    const QString a = QStringLiteral("APP/727488000/727458440.mp3");
    const QString b = QStringLiteral("ZO02A0001/727401600/727367400.mp3");
    QVERIFY(wait(f.api->setaudiotitle(a, QStringLiteral("购物 & list"))));
    QVERIFY(!wait(f.api->setaudiotitle(QStringLiteral("x/y/z"), QStringLiteral("t"))));
    QCOMPARE(f.api->lastMessage, QString());  // a refusal records nothing
    f.standin.fault("/setaudiofiletitle", answer("", 500));
    QVERIFY(!wait(f.api->setaudiotitle(a, QStringLiteral("t"))));
    QCOMPARE(f.api->lastMessage, QStringLiteral("Exception"));

    QCOMPARE(wait(f.api->gettranslatetext(a)), QStringLiteral("记得买牛奶。"));
    // A recording without a translation gives an empty string.
    QCOMPARE(wait(f.api->gettranslatetext(QStringLiteral("ZO02A0001/727488000/727433688.mp3"))), QString());

    QVERIFY(wait(f.api->mergerecordfiles({a, b})));
    // The body is a bare JSON array of the paths, in the order they were passed.
    QCOMPARE(f.standin.lastRequest("/mergeaudiofiles")->body, "[\"" + a.toStdString() + "\",\"" + b.toStdString() + "\"]");
    QVERIFY(!wait(f.api->mergerecordfiles({a})));
    QVERIFY(wait(f.api->delrecordfiles({a})));
    // The file is already gone, so deleting it again is refused.
    QVERIFY(!wait(f.api->delrecordfiles({a})));
    QVERIFY(wait(f.api->getfilelist(QString())));
    QVERIFY(!filesOf(f.api->recordFileList).contains(a));
}

void TestRecordsApi::templates()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getDeviceFlow(QStringLiteral("Kavo"))));
    QCOMPARE(f.api->deviceFlowList.size(), size_t(2));
    QCOMPARE(f.api->deviceFlowList[0]["flows"][0]["flow"], Json("meeting_minutes"));

    // A connection error keeps the list; a refusal empties it.
    f.standin.fault("/getdevflow", answer("", 500));
    QVERIFY(!wait(f.api->getDeviceFlow(QStringLiteral("Kavo"))));
    QCOMPARE(f.api->deviceFlowList.size(), size_t(2));
    QVERIFY(!wait(f.api->getDeviceFlow(QStringLiteral("Unknown"))));
    QVERIFY(f.api->deviceFlowList.empty());

    QVERIFY(wait(f.api->updateusersummaryflow(QStringLiteral("meeting_minutes"), QStringLiteral("## A"),
                                              QStringLiteral("user_tpl_2"), QStringLiteral("Mine"))));
    const Json mine = wait(f.api->getusersumarrytemplate());
    QCOMPARE(mine.size(), size_t(2));
    // The new template follows the demo user's own. Its flow is the third argument and its title
    // the fourth; the flow it was based on does not appear in the entry.
    QCOMPARE(mine[1], (Json{{"title", "Mine"}, {"content", "## A"}, {"flow", "user_tpl_2"}}));
    QVERIFY(!wait(f.api->updateusersummaryflow("a", "b", "", "")));
    f.standin.fault("/getusersumarrytemplate", answer(R"({"code":2})"));
    // A refusal yields an empty array rather than null, so the result can still be used as a list.
    QCOMPARE(wait(f.api->getusersumarrytemplate()), Json::array());
}

void TestRecordsApi::storedSummaries()
{
    ServiceFixture f;
    f.signInDemo();
    const QString file = QStringLiteral("ZO02A0001/727401600/727367400.mp3");
    const Json list = wait(f.api->getsummarylist(file));
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0]["flow"]["flow"], Json("meeting_minutes"));
    QVERIFY(wait(f.api->getsummary(file, QStringLiteral("meeting_minutes"))).contains(QStringLiteral("{测试, 发布}")));
    QVERIFY(wait(f.api->gettranslate(file, QStringLiteral("meeting_minutes"))).startsWith(QStringLiteral("## Topic")));

    // A refusal leaves the service's text, a failed request "Exception".
    QCOMPARE(wait(f.api->getsummary(file, QStringLiteral("action_items"))), QString());
    QVERIFY(f.api->lastMessage.contains(QStringLiteral("no summary")));
    QCOMPARE(wait(f.api->getsummarylist(QStringLiteral("no/such/file"))), Json::array());
    QVERIFY(f.api->lastMessage.contains(QStringLiteral("no such recording")));
    f.standin.fault("/gettranslate", answer("", 500));
    QCOMPARE(wait(f.api->gettranslate(file, QStringLiteral("meeting_minutes"))), QString());
    QCOMPARE(f.api->lastMessage, QStringLiteral("Exception"));

    // Cleared so that the check after both deletions proves neither wrote a message; unlike
    // getsummary, a refused deletion leaves no text from the service.
    f.api->lastMessage.clear();
    QVERIFY(wait(f.api->deletesummary(file, QStringLiteral("meeting_minutes"))));
    QVERIFY(!wait(f.api->deletesummary(file, QStringLiteral("meeting_minutes"))));
    QCOMPARE(f.api->lastMessage, QString());
    f.standin.fault("/deletesummary", answer("", 500));
    QVERIFY(!wait(f.api->deletesummary(file, QStringLiteral("x"))));
    QCOMPARE(f.api->lastMessage, QStringLiteral("Exception"));
}

// Supplies the main function that runs the private slots. The .moc include below is needed because
// the Q_OBJECT class is defined in this .cpp rather than in a header.
QTEST_MAIN(TestRecordsApi)
#include "test_records_api.moc"
