// Workspace operations of the service client against the stand-in: flows, component
// definitions, flow runs, plugins and knowledge bases.

#include "fixture.h"

#include "service/zo_log.h"

#include <QFile>

using namespace testsupport;

namespace {
standin::Fault answer(const std::string& body, int status = 0)
{
    standin::Fault f;
    f.body = body;
    f.status = status;
    return f;
}

// The whole current log, or an empty string if it cannot be opened. A check that something is
// absent from it proves nothing until another has found text in it.
QString logText()
{
    QFile file(PrintRedirect::currentLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
}  // namespace

class TestWorkspaceApi : public QObject {
    Q_OBJECT
private slots:
    void flowLists();
    void updateAndDeleteFlow();
    void aliasCheckWithoutToken();
    // Qt Test calls callflow once for each row that callflow_data adds; qaQueryHits and its data
    // function are paired in the same way.
    void callflow_data();
    void callflow();
    void secretsNeverPrinted();
    void plugins();
    void knowledgeBases();
    void qaQueryHits_data();
    void qaQueryHits();
};

void TestWorkspaceApi::flowLists()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getflowlist()));
    QCOMPARE(f.api->flowList.size(), size_t(2));
    // Compared as vectors, so the client has to keep exactly these keys in this order and drop the
    // others.
    const std::vector<std::string> seven{"id", "name", "callid", "content", "alias", "type", "description"};
    for (const Json& entry : f.api->flowList) {
        std::vector<std::string> keys;
        for (auto it = entry.begin(); it != entry.end(); ++it)
            keys.push_back(it.key());
        QCOMPARE(keys, seven);  // the service sends more
    }
    // The content is a flow document.
    const Json doc = parseJson(QByteArray::fromStdString(f.api->flowList[0]["content"].get<std::string>()));
    QCOMPARE(doc["elements"].size(), size_t(3));

    // A copy, not a reference, as it has to show whether later fetches change the list.
    const Json own = f.api->flowList;
    QVERIFY(wait(f.api->getflowlist(QStringLiteral("SHARED"))));
    QCOMPARE(f.api->sharedFlowList.size(), size_t(2));
    QCOMPARE(f.api->flowList, own);
    // Compares addresses: flowlist() has to hand out the held list itself and not a copy, so
    // callers see later changes.
    QVERIFY(&f.api->flowlist(QStringLiteral("SHARED")) == &f.api->sharedFlowList);
    // An empty type means the own list. The whole name must match: the first two characters of an
    // existing name are not enough.
    QVERIFY(f.api->checkFlowExists(QStringLiteral("会议助手"), QString()));
    QVERIFY(!f.api->checkFlowExists(QStringLiteral("会议助手"), QStringLiteral("SHARED")));
    QVERIFY(!f.api->checkFlowExists(QStringLiteral("会议"), QString()));

    // Refused or broken: the lists stay.
    for (const char* body : {R"({"code":1,"msg":"no"})", R"({"code":0,"data":{}})", "not json"}) {
        f.standin.fault("/flowlist", answer(body));
        QVERIFY(!wait(f.api->getflowlist()));
        QCOMPARE(f.api->flowList, own);
    }

    const Json defs = wait(f.api->getcomponentdef());
    QCOMPARE(defs.size(), size_t(5));
    QCOMPARE(defs[0]["properties"]["type"]["default"], Json("FLOWINPUT"));
    // This call returns the definitions themselves and keeps no list, so a refusal shows as an
    // empty array.
    f.standin.fault("/getcomponentdef", answer(R"({"code":3})"));
    QCOMPARE(wait(f.api->getcomponentdef()), Json::array());
}

void TestWorkspaceApi::updateAndDeleteFlow()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getflowlist()));
    QVERIFY(wait(f.api->updateflow(QStringLiteral("f-meeting-0001"), QStringLiteral("会议助手 2"), QStringLiteral("{}"),
                                   QStringLiteral("meeting2"), QStringLiteral("d"), QStringLiteral("PUBLISHED"))));
    // Refers into the held list, which updateflow changes in place without a new fetch. It is not
    // used after the next getflowlist.
    const Json& e = f.api->flowList[0];
    QCOMPARE(e["name"], Json("会议助手 2"));
    QCOMPARE(e["type"], Json("PUBLISHED"));
    QCOMPARE(e["alias"], Json("meeting2"));
    const Json body = parseJson(QByteArray::fromStdString(f.standin.lastRequest("/updateflow")->body));
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    // The key order is part of the check. The flow's type is sent as flowtype, while the list
    // holds it as type.
    QCOMPARE(keys, (std::vector<std::string>{"callid", "name", "content", "flowtype", "alias", "description"}));

    // A flow that is not in the named list is saved but not added to it.
    const Json before = f.api->flowList;
    QVERIFY(wait(f.api->updateflow(QStringLiteral("f-new-1"), QStringLiteral("New"), QStringLiteral("{}"), QString(),
                                   QString(), QString())));
    QCOMPARE(f.api->flowList, before);
    QVERIFY(wait(f.api->getflowlist()));
    QCOMPARE(f.api->flowList.size(), size_t(3));

    QVERIFY(wait(f.api->deleteflow(QStringLiteral("f-new-1"))));
    // The same id a second time: the flow is gone, so the call reports failure.
    QVERIFY(!wait(f.api->deleteflow(QStringLiteral("f-new-1"))));
    QVERIFY(!wait(f.api->updateflow(QStringLiteral("x"), QString(), QString(), QString(), QString(), QString())));
}

void TestWorkspaceApi::aliasCheckWithoutToken()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->checkFlowAliasExists(QStringLiteral("meeting"))));
    // This check is sent without the access token, although the client is signed in.
    QVERIFY(!f.standin.lastRequest("/checkflowexists")->param("access_token"));
    QVERIFY(!wait(f.api->checkFlowAliasExists(QStringLiteral("free alias"))));
    // This alias is taken, yet a failed request gives false, the same result as for a free one.
    f.standin.fault("/checkflowexists", answer("", 500));
    QVERIFY(!wait(f.api->checkFlowAliasExists(QStringLiteral("meeting"))));
}

void TestWorkspaceApi::callflow_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("keys");
    // A nested object is flattened into dotted names: opt with lang and n becomes opt.lang and
    // opt.n. The order is fixed, with debug first and the token last.
    QTest::newRow("GET nested") << "GET" << R"({"q":"a b&c","opt":{"lang":"中文","n":2}})"
                                << QStringList{"debug", "q", "opt.lang", "opt.n", "access_token"};
    QTest::newRow("GET empty") << "GET" << "{}" << QStringList{"debug", "access_token"};
    // With POST the parameters go in the body, so q does not appear among the query keys.
    QTest::newRow("POST") << "POST" << R"({"q":"x"})" << QStringList{"debug", "access_token"};
}

void TestWorkspaceApi::callflow()
{
    QFETCH(QString, method);
    QFETCH(QString, parameters);
    QFETCH(QStringList, keys);
    ServiceFixture f;
    f.signInDemo();
    const Json params = parseJson(parameters.toUtf8());
    const Json data = wait(f.api->callflow(QStringLiteral("f-meeting-0001"), method, params));
    QVERIFY(data.contains("answer"));
    auto seen = f.standin.lastRequest("/flow/f-meeting-0001");
    QVERIFY(seen);
    QCOMPARE(seen->method, method.toStdString());
    QStringList sent;
    for (auto& [k, v] : seen->query)
        sent << QString::fromStdString(k);
    QCOMPARE(sent, keys);
    QCOMPARE(seen->param("debug").value_or(""), std::string("false"));
    if (method == "GET" && params.contains("q")) {
        // The blank and the ampersand must survive the encoding; unescaped, the ampersand would
        // split the value into two parameters.
        QCOMPARE(seen->param("q").value_or(""), std::string("a b&c"));
        QCOMPARE(seen->param("opt.lang").value_or(""), std::string("中文"));
        // A query carries only text, so the number 2 arrives as "2". With POST the JSON types are
        // kept, and the inputs equal the parameters as they are.
        QCOMPARE(data["inputs"]["opt.n"], Json("2"));
    }
    if (method == "POST")
        QCOMPARE(data["inputs"], params);
    // 300000 milliseconds, which is five minutes for a flow to answer.
    QCOMPARE(f.api->httpClient->transferTimeout(), 300 * 1000);

    // The reply does carry data, but a code other than 0 makes the result an empty object.
    f.standin.fault("/flow/f-meeting-0001", answer(R"({"code":2,"data":{"x":1}})"));
    QCOMPARE(wait(f.api->callflow(QStringLiteral("f-meeting-0001"), method, params)), Json::object());
}

void TestWorkspaceApi::secretsNeverPrinted()
{
    ServiceFixture f;
    f.signInDemo();
    // Logging starts after sign-in, in a directory of the fixture's profile, so the log read at
    // the end covers the calls below.
    PrintRedirect::reset();
    PrintRedirect::setLogDirectory(f.profile.dir() + "/logs");
    PrintRedirect::start();
    QVERIFY(wait(f.api->getpluginlist()));
    Json plugin = f.api->pluginList[0];
    // Saved and then fetched again, so the secret passes through both a request and a reply.
    plugin["headers"] = Json::array({{{"X-Api-Key", "sk-plugin-SECRET-1"}}});
    QVERIFY(wait(f.api->updateplugin(plugin)));
    QVERIFY(wait(f.api->getpluginlist()));
    // One secret at the top level and one nested; with GET both become part of the request's
    // address.
    const Json params{{"apikey", "sk-flow-SECRET-2"}, {"nested", {{"token2", "sk-flow-SECRET-3"}}}};
    wait(f.api->callflow(QStringLiteral("f-meeting-0001"), QStringLiteral("GET"), params));
    f.standin.withData([](standin::Json& d) {
        d["workspace"]["flows"][0]["content"] = R"({"nodes":[{"apikey":"sk-flow-SECRET-4"}]})";
    });
    QVERIFY(wait(f.api->getflowlist()));
    // Only the printed text may be masked: the list in memory still has the full content.
    QVERIFY(toQString(f.api->flowList[0]["content"].get<std::string>()).contains("SECRET-4"));
    // The run returns once the stream is being read; its lines follow, and the list outlives the
    // test in case the end of the body comes after the fixture has closed the stand-in.
    auto lines = std::make_shared<QStringList>();
    wait(f.api->callflowwithdebug(QStringLiteral("f-meeting-0001"), QStringLiteral("GET"), params,
                                  Velnor_API::lineCallback([lines](const QString& l) { *lines << l; })));
    // The reply with code 0 is the last line of the stream, so by then the whole run has had its
    // chance to be printed.
    QTRY_VERIFY(!lines->isEmpty() && lines->last().contains("\"code\":0"));
    const QString log = logText();
    // These come first to show that the calls were logged at all; on an empty log the checks for
    // absence would pass for nothing.
    QVERIFY(log.contains("pluginlist"));
    QVERIFY(log.contains("updateplugin"));
    QVERIFY(log.contains("flowlist"));
    // Every secret planted above contains this word, so one search covers all four. The next line
    // looks for the value the demo plugin came with.
    QVERIFY(!log.contains("SECRET"));
    QVERIFY(!log.contains("weather-api-key"));
    // Ends the redirection before the fixture goes, so later tests do not write to its log.
    PrintRedirect::reset();
}

void TestWorkspaceApi::plugins()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getpluginlist()));
    QVERIFY(wait(f.api->getpluginlist(QStringLiteral("SHARED"))));
    QCOMPARE(f.api->pluginList.size(), size_t(1));
    QCOMPARE(f.api->sharedPluginList[0]["name_of_model"], Json("convert_currency"));
    QVERIFY(f.api->pluginList[0].contains("headers"));  // kept as it came

    // The id -1 asks for a new plugin. Here the three lists are given as arrays, and an empty
    // description is accepted.
    Json plugin{{"id", -1},       {"name_of_human", "翻译"}, {"name_of_model", "translate"},
                {"description", ""}, {"url", "https://t.example"}, {"method", "POST"},
                {"headers", Json::array()}, {"input", Json::array()}, {"output", Json::array()}, {"type", ""}};
    QVERIFY(wait(f.api->updateplugin(plugin)));
    QVERIFY(wait(f.api->getpluginlist()));
    QCOMPARE(f.api->pluginList.size(), size_t(2));
    // The service assigns the real id, so it is read from the refetched list before the plugin is
    // deleted.
    const int id = f.api->pluginList[1]["id"].get<int>();
    QVERIFY(wait(f.api->deleteplugin(id)));
    QVERIFY(!wait(f.api->deleteplugin(id)));

    // Cleared first, so that an older message cannot be taken for one from the refused save.
    f.api->lastMessage.clear();
    QVERIFY(!wait(f.api->updateplugin(Json{{"id", -1}})));  // refused: no message recorded
    QVERIFY(f.api->lastMessage.isEmpty());
    // Unlike a refusal, a failed request does leave a message behind.
    f.standin.fault("/updateplugin", answer("", 502));
    QVERIFY(!wait(f.api->updateplugin(plugin)));
    QCOMPARE(f.api->lastMessage, QStringLiteral("Exception"));
    const Json before = f.api->pluginList;
    f.standin.fault("/pluginlist", answer(R"({"code":1})"));
    QVERIFY(!wait(f.api->getpluginlist()));
    QCOMPARE(f.api->pluginList, before);
}

void TestWorkspaceApi::knowledgeBases()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getqalist()));
    QCOMPARE(f.api->qaList.size(), size_t(2));
    // Held as an array, although the service sends the file list as a text, as the replies made
    // further down do.
    QCOMPARE(f.api->qaList[0]["filelist"], (Json::array({"ZO-02 用户手册.pdf", "FAQ.md"})));
    QVERIFY(f.api->checkQAExists(QStringLiteral("产品手册")));
    QVERIFY(!f.api->checkQAExists(QStringLiteral("产品")));

    const Json files = wait(f.api->getqafilelist(1));
    QCOMPARE(files.size(), size_t(2));
    QCOMPARE(files[0]["tokens"], Json(5321));
    // An unknown id gives an empty array, not an error.
    QCOMPARE(wait(f.api->getqafilelist(99)), Json::array());

    QList<double> progress;
    // Returns the new id, or -1 on failure as for the image below. The callback refers to the
    // local progress list, which is valid because wait() returns only when the call has ended.
    const int id = wait(f.api->createqa(QStringLiteral("新知识库 & co"), QStringLiteral("notes.md"),
                                        [&progress](double p) { progress << p; }, QByteArray("# Notes\nThe pen charges over USB-C.\n")));
    QVERIFY(id > 2);
    QVERIFY(!progress.isEmpty());
    auto seen = f.standin.lastRequest("/newcreateqa");
    // The library's name has to be the first query parameter and the token the last.
    QCOMPARE(seen->query.front().first, std::string("qalibrary"));
    QCOMPARE(seen->query.back().first, std::string("access_token"));
    QVERIFY(seen->body.find("(notes.md)") != std::string::npos);
    QCOMPARE(wait(f.api->createqa(QStringLiteral("x"), QStringLiteral("image.png"), {}, QByteArray("png"))), -1);
    QVERIFY(wait(f.api->getqalist()));
    QCOMPARE(f.api->qaList.size(), size_t(3));

    // One bad item fails the fetch and leaves the held list as it was, the bases before and
    // after it included.
    const Json held = f.api->qaList;
    // A null, a text that is not a JSON list, and a number. Each is put into the second of three
    // items, with good ones on both sides.
    for (const char* bad : {R"("filelist":null)", R"("filelist":"[oops")", R"("filelist":5)"}) {
        f.standin.fault("/qalist", answer(QStringLiteral(R"({"code":0,"qa_list":[{"id":1,"qatitle":"a","filelist":"[]"},)"
                                                         R"({"id":2,"qatitle":"b",%1},{"id":3,"qatitle":"c","filelist":"[]"}]})")
                                              .arg(QLatin1String(bad))
                                              .toStdString()));
        QVERIFY(!wait(f.api->getqalist()));
        QCOMPARE(f.api->qaList, held);
    }
    // Here the item itself is a number, so there is no object to read a title from.
    f.standin.fault("/qalist", answer(R"({"code":0,"qa_list":[{"id":1,"qatitle":"a","filelist":"[]"},7]})"));
    QVERIFY(!wait(f.api->getqalist()));
    QCOMPARE(f.api->qaList, held);

    // Bases are deleted by title, not by id, so the blanks and the ampersand have to arrive
    // unharmed here too.
    QVERIFY(wait(f.api->deleteqa(QStringLiteral("新知识库 & co"))));
    QVERIFY(!wait(f.api->deleteqa(QStringLiteral("新知识库 & co"))));
}

void TestWorkspaceApi::qaQueryHits_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("filename");
    // The name is what follows the last slash: the whole source if there is none, and nothing if
    // the slash ends it.
    QTest::newRow("path") << "/data/qa/1/docs/manual.pdf" << "manual.pdf";
    QTest::newRow("bare") << "FAQ.md" << "FAQ.md";
    QTest::newRow("trailing slash") << "dir/" << "";
}

void TestWorkspaceApi::qaQueryHits()
{
    QFETCH(QString, source);
    QFETCH(QString, filename);
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->qaquery(QStringLiteral("How do I reset the pen?"), QStringLiteral("产品手册"))));
    QCOMPARE(f.api->qaSearchResults.size(), size_t(3));
    const Json& best = f.api->qaSearchResults[0];
    QCOMPARE(best["filename"], Json("FAQ.md"));
    // The hits come best first and a lower score is better, so the first score is below the third.
    QVERIFY(best["score"].get<double>() < f.api->qaSearchResults[2]["score"].get<double>());
    QCOMPARE(f.api->qaSearchResults[1]["filename"], Json("ZO-02 用户手册.pdf"));
    QCOMPARE(f.standin.lastRequest("/qaquery")->query.front().first, std::string("qalibrary"));

    // The service nests source and score under metadata; the held hit has them at the top level,
    // with the source cut down to its file name.
    const std::string reply = Json{{"code", 0},
                                   {"results", Json::array({{{"page_content", "p"},
                                                             {"metadata", {{"source", source.toStdString()}, {"score", 0.25}}}}})}}
                                  .dump();
    f.standin.fault("/qaquery", answer(reply));
    QVERIFY(wait(f.api->qaquery(QStringLiteral("q"), QStringLiteral("产品手册"))));
    // Compared whole, so the source itself must not be kept, and the three hits of the first query
    // must be gone.
    QCOMPARE(f.api->qaSearchResults, (Json::array({{{"page_content", "p"}, {"filename", filename.toStdString()}, {"score", 0.25}}})));

    // A hit without metadata ends the query; hits before it stay.
    f.standin.fault("/qaquery", answer(R"({"code":0,"results":[{"page_content":"a","metadata":{"source":"x/y","score":1}},{"page_content":"b"}]})"));
    QVERIFY(!wait(f.api->qaquery(QStringLiteral("q"), QStringLiteral("产品手册"))));
    QCOMPARE(f.api->qaSearchResults.size(), size_t(1));
    QCOMPARE(f.api->qaSearchResults[0]["page_content"], Json("a"));
    // A refused query leaves the hits as they were.
    QVERIFY(!wait(f.api->qaquery(QStringLiteral("q"), QStringLiteral("nope"))));
    QCOMPARE(f.api->qaSearchResults.size(), size_t(1));
    QCOMPARE(f.api->qaSearchResults[0]["page_content"], Json("a"));
}

QTEST_MAIN(TestWorkspaceApi)
#include "test_workspace_api.moc"
