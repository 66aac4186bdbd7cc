// Chat, group, bot and model operations of the service client against the stand-in.

#include "fixture.h"

#include <QTemporaryFile>

using namespace testsupport;

namespace {
// A status left at 0 does not count as an HTTP failure: a refusal built this way still reaches the
// operation as a reply, while 500 makes the operation fail whatever the body says.
standin::Fault answer(const std::string& body, int status = 0)
{
    standin::Fault f;
    f.body = body;
    f.status = status;
    return f;
}
}  // namespace

class TestChatApi : public QObject {
    Q_OBJECT
private slots:
    void bareLists_data();
    void bareLists();
    void groupList();
    void groupOperations();
    void chatNameArrivesUnchanged();
    void errcodeReplies_data();
    void errcodeReplies();
    void botLists();
    void updatebot();
    void models();
    void botUploads();
};

// "/chat" and "/chatlist" answer a bare list; an object there (an error reply) is a failure
// that leaves the field alone.
void TestChatApi::bareLists_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("chat") << "chat";
    QTest::newRow("chatlist") << "chatlist";
}

void TestChatApi::bareLists()
{
    QFETCH(QString, which);
    ServiceFixture f;
    f.signInDemo();
    const bool chat = which == "chat";
    // Both rows share the steps below. The lambda captures by reference and starts a new request
    // on each call, so the fault set just before a call is the one it meets.
    auto fetch = [&] { return chat ? wait(f.api->getchat(1)) : wait(f.api->getchatlist()); };
    // A reference, so it shows whatever the latest fetch left in the client rather than a
    // snapshot.
    const Json& field = chat ? f.api->chatMessages : f.api->chatList;

    QVERIFY(fetch());
    QVERIFY(field.is_array());
    // An empty list here would make the later comparisons pass even if a failed fetch cleared the
    // field.
    QVERIFY(!field.empty());
    // This has to be a copy: comparing the field with a reference to itself could never fail.
    const Json before = field;

    // The error reply is valid JSON, so the failure must come from it being an object and not from
    // parsing.
    f.standin.fault(chat ? "/chat" : "/chatlist", answer(R"({"code":401,"msg":"token invalid"})"));
    QVERIFY(!fetch());
    QCOMPARE(field, before);
    // The opposite case: the text starts as a list but is cut before its closing brackets, so it
    // cannot be parsed.
    f.standin.fault(chat ? "/chat" : "/chatlist", answer("[{\"id\":1", 0));
    QVERIFY(!fetch());
    QCOMPARE(field, before);
}

void TestChatApi::groupList()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getgrouplist()));
    QCOMPARE(f.api->groupList.size(), size_t(3));
    QCOMPARE(f.api->groupList[1]["parent_id"].get<int>(), 1);

    // A connection error keeps the list; a refusal empties it and still answers true.
    f.standin.fault("/grouplist", answer(R"({"code":0})", 500));
    // The body says code 0, so only the 500 status can make this call fail.
    QVERIFY(!wait(f.api->getgrouplist()));
    QCOMPARE(f.api->groupList.size(), size_t(3));
    f.standin.fault("/grouplist", answer(R"({"code":1,"msg":"no"})"));
    QVERIFY(wait(f.api->getgrouplist()));
    QVERIFY(f.api->groupList.empty());
}

void TestChatApi::groupOperations()
{
    ServiceFixture f;
    f.signInDemo();
    // An id of -1 asks for a new group, here under parent 1. The id that comes back is used for
    // the rest of the test.
    const int id = wait(f.api->addormodifygroup(-1, 1, QStringLiteral("新组")));
    QVERIFY(id > 0);
    // Modifying an existing group answers with that group's own id, so a positive result means
    // success for both uses.
    QCOMPARE(wait(f.api->addormodifygroup(id, -1, QStringLiteral("Renamed"))), id);
    QCOMPARE(wait(f.api->addormodifygroup(id, -1, QString())), -1);  // refused
    // A group never goes inside itself: group 1 holds group 2.
    QCOMPARE(wait(f.api->addormodifygroup(1, 2, QStringLiteral("工作"))), -1);
    QCOMPARE(wait(f.api->addormodifygroup(1, 1, QStringLiteral("工作"))), -1);
    // A failed request gives the same -1 as a refusal, so a caller cannot tell the two apart from
    // the result.
    f.standin.fault("/addgroup", answer("", 500));
    QCOMPARE(wait(f.api->addormodifygroup(-1, -1, QStringLiteral("x"))), -1);

    // Chat 1 goes in alone, then 2 and 3 together, which makes the three counted further down.
    QVERIFY(wait(f.api->addchattogroup(1, id)));
    QVERIFY(wait(f.api->addchatlisttogroup({2, 3}, id)));
    // The ids travel as one comma-joined parameter. With value_or a missing parameter shows up as
    // a failed comparison instead of an invalid access.
    QCOMPARE(f.standin.lastRequest("/addlisttogroup")->param("chatlist").value_or(""), std::string("2,3"));
    // One id that is not accepted, 999, fails the whole call even though 2 is fine.
    QVERIFY(!wait(f.api->addchatlisttogroup({2, 999}, id)));
    // The group of each chat is read from chatList, so the list is fetched again after the
    // additions.
    QVERIFY(wait(f.api->getchatlist()));
    int inGroup = 0;
    for (const auto& c : f.api->chatList)
        inGroup += c["group_id"] == id;
    QCOMPARE(inGroup, 3);

    QVERIFY(wait(f.api->delgroup(id)));
    // Deleting the same group twice fails the second time, which shows that the first call really
    // removed it.
    QVERIFY(!wait(f.api->delgroup(id)));
    QVERIFY(wait(f.api->delchat(4)));
    QVERIFY(!wait(f.api->getchat(4)));
}

void TestChatApi::chatNameArrivesUnchanged()
{
    ServiceFixture f;
    f.signInDemo();
    // Each special character would damage the name if it were sent unencoded: '&' would end the
    // value after "a ", and '+' would be decoded as a blank.
    const QString name = QStringLiteral("a & b = c 周报+1");
    QVERIFY(wait(f.api->renmaechat(2, name)));
    QVERIFY(wait(f.api->getchatlist()));
    // The name is read back from the service, not from the client's own copy. Index 1 is chat 2,
    // so the check relies on the order of the list.
    QCOMPARE(toQString(f.api->chatList[1]["chatname"].get<std::string>()), name);
}

void TestChatApi::errcodeReplies_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("expected");
    // Two operations times four replies give eight rows, with tags such as "delmsg errcode 1".
    for (const char* op : {"stopchat", "delmsg"}) {
        QTest::addRow("%s errcode 0", op) << op << R"({"errcode":0,"errmsg":"ok"})" << true;
        QTest::addRow("%s errcode 1", op) << op << R"({"errcode":1})" << false;
        // These two operations read "errcode", so a reply with only "code":0, a success elsewhere,
        // counts as a failure.
        QTest::addRow("%s code 0 only", op) << op << R"({"code":0})" << false;
        // The text "0" is not the number 0, and it is not converted.
        QTest::addRow("%s errcode as text", op) << op << R"({"errcode":"0"})" << false;
    }
}

void TestChatApi::errcodeReplies()
{
    QFETCH(QString, op);
    QFETCH(QString, reply);
    QFETCH(bool, expected);
    ServiceFixture f;
    f.signInDemo();
    // The operation name doubles as the service path, for example "/stopchat".
    f.standin.fault("/" + op.toStdString(), answer(reply.toStdString()));
    const bool got = op == "stopchat" ? wait(f.api->stopchat(QStringLiteral("resp-1"))) : wait(f.api->delmsg(1));
    QCOMPARE(got, expected);
}

void TestChatApi::botLists()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getbotlist()));
    QCOMPARE(f.api->botList.size(), size_t(1));
    QVERIFY(f.api->botList[0].contains("starters"));
    // Kept as a copy to show that fetching the shared bots fills a separate field and leaves the
    // user's own list alone.
    const Json own = f.api->botList;
    QVERIFY(wait(f.api->getbotlist(QStringLiteral("SHARED"))));
    QCOMPARE(f.api->sharedBotList.size(), size_t(2));
    QCOMPARE(f.api->botList, own);

    // Code 0 alone is not enough: "data" must also be a list, or the call fails and the two shared
    // bots stay.
    f.standin.fault("/botlist", answer(R"({"code":0,"data":{"not":"a list"}})"));
    QVERIFY(!wait(f.api->getbotlist(QStringLiteral("SHARED"))));
    QCOMPARE(f.api->sharedBotList.size(), size_t(2));

    QVERIFY(wait(f.api->deletebot(1)));
    QVERIFY(!wait(f.api->deletebot(2)));  // a shared bot is not the user's
    QVERIFY(wait(f.api->clearbotmessages()));
}

void TestChatApi::updatebot()
{
    ServiceFixture f;
    f.signInDemo();
    const Json created = wait(f.api->updatebot(Json{{"id", -1}, {"name", "New bot"}, {"description", "d"}}));
    QCOMPARE(created["result"], Json(true));
    QVERIFY(created["id"].get<int>() > 0);
    // Without a name the service refuses, and the result still carries "result", set to false.
    const Json refused = wait(f.api->updatebot(Json{{"id", -1}}));
    QCOMPARE(refused["result"], Json(false));
    f.standin.fault("/updatebot", answer("", 500));
    // A failed request gives an empty object with no "result" at all, so callers have to allow for
    // the missing key.
    QCOMPARE(wait(f.api->updatebot(Json{{"name", "x"}})), Json::object());
}

void TestChatApi::models()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getmodels());
    QCOMPARE(f.api->modelList.size(), size_t(3));
    QCOMPARE(f.api->modelList[0]["id"], Json("velnor-lite"));
    // "data" is read whatever the code; without it the list stays.
    f.standin.fault("/v1/models", answer(R"({"code":1,"data":[{"id":"only"}]})"));
    wait(f.api->getmodels());
    // One entry instead of three: the list was replaced although the reply carried code 1.
    QCOMPARE(f.api->modelList.size(), size_t(1));
    f.standin.fault("/v1/models", answer(R"({"code":0})"));
    wait(f.api->getmodels());
    QCOMPARE(f.api->modelList.size(), size_t(1));
}

void TestChatApi::botUploads()
{
    ServiceFixture f;
    f.signInDemo();
    QList<double> steps;
    const QByteArray bytes(300 * 1024, 'v');
    // The progress callback writes to steps by reference, so steps must live until wait returns.
    const Json files = wait(f.api->botuploadfiledata(QStringLiteral("语音 clip.mp3"), bytes, [&](double p) { steps << p; }));
    QCOMPARE(files["file_name"], Json("语音 clip.mp3"));
    QCOMPARE(files["size"].get<int>(), bytes.size());
    QVERIFY(files.contains("ossname"));
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.last(), 1.0);
    // Progress may repeat a value but must not go back, and it ends at 1.0.
    QVERIFY(std::is_sorted(steps.begin(), steps.end()));
    // Uploading bytes from memory asks for oss=true and the reply has "ossname"; uploading from
    // disk below sends oss=false and gets none.
    QCOMPARE(f.standin.lastRequest("/botuploadfile")->param("oss").value_or(""), std::string("true"));

    QTemporaryFile file;
    QVERIFY(file.open());
    // The 7 bytes past 2 MiB make an uneven size, 2097159, so a lost tail would show in the size
    // comparison.
    file.write(QByteArray(2 * 1024 * 1024 + 7, 'x'));
    // The upload opens the file by name, so bytes still in this object's write buffer would be
    // missing without the flush.
    file.flush();
    const Json fromDisk = wait(f.api->botuploadfile(QStringLiteral("logo.png"), file.fileName(), {}));
    QCOMPARE(fromDisk["size"].get<qint64>(), file.size());
    QCOMPARE(f.standin.lastRequest("/botuploadfile")->param("oss").value_or(""), std::string("false"));
    QVERIFY(!fromDisk.contains("ossname"));

    // A file that cannot be opened and an upload the service refuses both end in the same empty
    // object.
    QCOMPARE(wait(f.api->botuploadfile(QStringLiteral("x"), QStringLiteral("/no/such/file"), {})), Json::object());
    f.standin.fault("/botuploadfile", answer(R"({"code":1,"msg":"too big"})"));
    QCOMPARE(wait(f.api->botuploadfiledata(QStringLiteral("x"), "abc", {})), Json::object());
}

// QTEST_MAIN supplies main(). The .moc include after it is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(TestChatApi)
#include "test_chat_api.moc"
