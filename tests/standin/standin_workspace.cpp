// The AI flow workspace: flows (with flow documents) and flow templates, component definitions,
// flow runs, API plugins (own and public) and knowledge bases with their files and a query that
// answers scored hits.

#include "standin.h"

#include <httplib.h>

#include <QBuffer>
#include <QColor>
#include <QPen>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <set>

namespace standin {

namespace {

// A property schema of a component definition.
Json prop(const std::string& title, const std::string& type, Json def, Json more = Json::object())
{
    // The three fixed keys go in first and the entries of more are written after them, so more can
    // add a limit or replace one of the three. The temperature ends up with its title, type and
    // default 0.7, plus "minimum" 0 and "maximum" 2.
    Json p{{"title", title}, {"type", type}, {"default", def}};
    for (auto& [k, v] : more.items())
        p[k] = v;
    return p;
}

Json component(const std::string& name, const std::string& description, Json inputs, Json outputs, Json props)
{
    Json properties{{"type", {{"default", name}}},
                    {"name", {{"default", name}}},
                    {"description", {{"default", description}}},
                    {"version", {{"default", "1.0"}}},
                    {"InputPorts", {{"items", inputs}}},
                    {"OutputPorts", {{"items", outputs}}},
                    {"MapInput", {{"default", ""}}},
                    {"MapOutput", {{"default", ""}}},
                    {"multiinput", {{"default", false}}},
                    {"multioutput", {{"default", false}}}};
    for (auto& [k, v] : props.items())
        properties[k] = v;
    return Json{{"description", description}, {"properties", properties}};
}

// One node of a flow document, as the flow-chart editor writes it.
Json node(const std::string& id, double x, double y, const std::string& type, const std::string& title,
          const std::string& name, Json properties, std::vector<std::string> next)
{
    // Each id in next becomes one arrow record, so a link is stored only on the node it starts
    // from and "prev" stays empty. A node without successors, such as the output node, gets an
    // empty array.
    Json arrows = Json::array();
    for (const std::string& to : next)
        arrows.push_back(Json{{"ElementId", to},
                              {"arrowParams",
                               {{"thickness", 1.7},
                                {"headRadius", 6.0},
                                {"tailLength", 25.0},
                                {"color", 4278190080LL},
                                {"style", 0},
                                {"tension", 1.0},
                                // From the link-source handle to the left handle, as the
                                // editor makes a link.
                                {"startArrowPositionX", 1.0},
                                {"startArrowPositionY", 0.75},
                                {"endArrowPositionX", -1.0},
                                {"endArrowPositionY", -0.55}}},
                              {"index", 0},
                              {"pivots", Json::array()}});
    const Json data{{"type", type},       {"title", title},         {"name", name},
                    {"properties", properties}, {"MapInput", ""},  {"MapOutput", ""}};
    return Json{{"positionDx", x},
                {"positionDy", y},
                {"size.width", 250.0},
                {"size.height", 350.0},
                {"text", title},
                {"textColor", 4278190080LL},
                {"fontFamily", nullptr},
                {"textSize", 24.0},
                {"textIsBold", false},
                {"id", id},
                {"kind", 0},
                {"handlers", Json::array({3, 2})},
                {"handlerSize", 15.0},
                {"backgroundColor", 4294967295LL},
                {"borderColor", 4280391411LL},
                {"borderThickness", 1.0},
                {"elevation", 4.0},
                {"next", arrows},
                {"prev", Json::array()},
                {"data", data.dump()}};
}

// Returns a document of three linked nodes as text. The question argument is the name of the input
// parameter and becomes a key itself: "text" gives {"text": "", "description": "the question",
// "datatype": "string"}. The seeded prompts use the same name in their placeholder, as "{{text}}"
// in the Translator flow.
std::string flowDocument(const std::string& question, const std::string& prompt)
{
    // The ids in a node's last argument have to equal the first argument of the node meant:
    // a0000000 leads to b0000000, that one to c0000000, and the output node to nothing. Documents
    // made here share these ids, so they tell nodes apart only within one document.
    const Json doc{
        {"elements",
         Json::array({node("a0000000-0000-4000-8000-000000000001", 80.0, 120.0, "FLOWINPUT", "输入", "FLOWINPUT1",
                           {{"method", {{"title", "请求方法"}, {"type", "string"}, {"dict", {"GET", "POST"}}, {"value", "GET"}}},
                            {"Parameter", {{"title", "参数"}, {"type", "object"}, {"default", Json::array()},
                                           {"value", Json::array({{{question, ""}, {"description", "the question"}, {"datatype", "string"}}})}}}},
                           {"b0000000-0000-4000-8000-000000000002"}),
                      node("b0000000-0000-4000-8000-000000000002", 420.0, 120.0, "LLM", "大语言模型", "LLM1",
                           {{"model", {{"title", "模型"}, {"type", "string"}, {"dict", {"qwen-max", "gpt-4o-mini"}}, {"value", "qwen-max"}}},
                            {"prompt", {{"title", "提示词"}, {"type", "string"}, {"default", ""}, {"maxLength", 2000}, {"value", prompt}}}},
                           {"c0000000-0000-4000-8000-000000000003"}),
                      node("c0000000-0000-4000-8000-000000000003", 760.0, 120.0, "FLOWOUTPUT", "输出", "FLOWOUTPUT1",
                           Json::object(), {})})},
        {"arrowStyle", 0}};
    return doc.dump(2);
}

// The seeds and "/updateflow" both make their records here, so a stored flow has "callid", "alias"
// and "type" even when they are empty. The searches read them through const references, where
// nlohmann's operator[] requires the key to exist. The creation time and run count are constants,
// which keeps answers equal from run to run.
Json flow(int id, const std::string& name, const std::string& callid, const std::string& alias,
          const std::string& type, const std::string& description, const std::string& content)
{
    // More keys than a flow entry needs, as the service sends them.
    return Json{{"id", id},          {"name", name},        {"callid", callid},          {"content", content},
                {"alias", alias},    {"type", type},        {"description", description}, {"owner", "demo@velnor.test"},
                {"createtime", "2026-11-02 10:00:00"}, {"runcount", 12}};
}

// The words of a text, lower-cased (ASCII), for a small relevance score.
std::set<std::string> words(const std::string& text)
{
    // A set counts a repeated word once, which keeps the share of matched words in "/qaquery"
    // between 0 and 1.
    std::set<std::string> out;
    std::string w;
    // The added space ends the last word, which would otherwise not reach the set. The unsigned
    // type matters twice: std::isalnum must not be given a negative value, and the comparison with
    // 0x80 would fail for signed bytes.
    for (unsigned char ch : text + " ") {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters,
        // full-width punctuation included. Chinese without spaces therefore stays one word:
        // "秒开机，再次长按 3" gives "秒开机，再次长按" and "3", and a Chinese query matches only where such a
        // whole run is equal.
        if (std::isalnum(ch) || ch >= 0x80) {
            w += char(std::tolower(ch));
        } else if (!w.empty()) {
            out.insert(w);
            w.clear();
        }
    }
    return out;
}

}  // namespace

// Builds the complete state in st and stores it in one assignment at the end. The routes below
// find their lists and counters under the key names chosen here, so a key renamed here has to be
// renamed there too.
void seedWorkspace(Json& data)
{
    Json st;
    // The order of this array matters: the maps calls below address the components by position,
    // FLOWINPUT at 0 up to FLOW at 4.
    st["components"] = Json::array({
        component("FLOWINPUT", "Flow Input", {{"const", "ALL"}}, {{"enum", {"LLM", "VECTORQUERY", "FLOW", "FLOWOUTPUT"}}},
                  {{"method", prop("请求方法", "string", "GET", {{"enum", {"GET", "POST"}}})},
                   {"Parameter", prop("参数", "object", Json::array())}}),
        component("FLOWOUTPUT", "Flow Output", {{"enum", {"ALL"}}}, {{"const", "ALL"}},
                  {{"Output", prop("输出", "string", "")}}),
        component("LLM", "Large Language Model", {{"const", "ALL"}}, {{"const", "ALL"}},
                  {{"model", prop("模型", "string", "qwen-max", {{"enum", {"qwen-max", "gpt-4o-mini"}}})},
                   {"temperature", prop("温度", "number", 0.7, {{"minimum", 0}, {"maximum", 2}})},
                   {"prompt", prop("提示词", "string", "", {{"maxLength", 2000}})}}),
        component("VECTORQUERY", "Knowledge Base Query", {{"const", "ALL"}}, {{"const", "ALL"}},
                  {{"VectorLibName", prop("知识库", "string", "")}, {"topk", prop("结果数", "integer", 3, {{"minimum", 1}, {"maximum", 10}})}}),
        component("FLOW", "Call Flow", {{"const", "ALL"}}, {{"const", "ALL"}},
                  {{"flowname", prop("流程", "string", "")},
                   {"callid", prop("调用ID", "string", "")},
                   {"parameterin", prop("输入参数", "object", Json::object())},
                   {"parameterout", prop("输出参数", "object", Json::object())}}),
    });
    // What each node type maps: the input node's parameters, the model's prompt and answer, ...
    auto maps = [&st](size_t i, const char* in, const char* out, bool multiin, bool multiout) {
        // p refers into st, so the writes below change the stored definition and replace the empty
        // defaults that component() put in. A component inserted in the middle of the array shifts
        // the index of each one after it.
        Json& p = st["components"][i]["properties"];
        p["MapInput"]["default"] = in;
        p["MapOutput"]["default"] = out;
        p["multiinput"]["default"] = multiin;
        p["multioutput"]["default"] = multiout;
    };
    // "False" is a text here, because in and out are C strings, while the two multi flags become
    // JSON booleans.
    maps(0, "False", "Parameter", false, true);
    maps(1, "result", "False", true, false);
    maps(2, "question,context", "answer", true, false);
    maps(3, "query", "result", false, false);
    maps(4, "parameterin", "parameterout", false, false);
    st["flows"] = Json::array({
        flow(1, "会议助手", "f-meeting-0001", "meeting", "", "Answers questions about a meeting",
             flowDocument("question", "根据会议记录回答：{{question}}")),
        flow(2, "Translator", "f-translate-0002", "translate", "PUBLISHED", "Translates a text into English",
             flowDocument("text", "Translate into English: {{text}}")),
    });
    // A separate list with the same record shape: "/flowlist" hands it out only for the flow type
    // "SHARED", while running and saving search it after the user's flows. "/deleteflow" does not
    // look here, so these records cannot be removed through it.
    st["templates"] = Json::array({
        flow(101, "客服机器人模板", "t-support-0101", "support-template", "SHARED", "A support flow over a knowledge base",
             flowDocument("question", "用知识库回答：{{question}}")),
        flow(102, "Summary template", "t-summary-0102", "summary-template", "SHARED", "Summarises a text",
             flowDocument("text", "Summarise: {{text}}")),
    });
    // The next id to give out, one above the seeded 1 and 2. The routes only raise it, so deleting
    // a flow does not free its id for another one.
    st["nextFlow"] = 3;
    // Headers and parameters carry their name as a key, not in a "name" field: the input is
    // {"city": "", "datatype": "string", ...}. Whoever reads an entry has to find the name among
    // its keys.
    st["plugins"] = Json::array({
        Json{{"id", 1},
             {"name_of_human", "天气查询"},
             {"name_of_model", "get_weather"},
             {"description", "Current weather of a city"},
             {"url", "https://weather.example/api/now"},
             {"method", "GET"},
             {"headers", Json::array({{{"Authorization", "Bearer weather-api-key-123"}}})},
             {"input", Json::array({{{"city", ""}, {"datatype", "string"}, {"description", "city name"}}})},
             {"output", Json::array({{{"temperature", ""}, {"datatype", "float"}}})},
             {"type", ""}},
    });
    // Saving and deleting search only "plugins", so a request to change id 100 is answered with
    // "no such plugin" and this list stays as seeded.
    st["publicPlugins"] = Json::array({
        Json{{"id", 100},
             {"name_of_human", "汇率换算"},
             {"name_of_model", "convert_currency"},
             {"description", "Converts an amount between currencies"},
             {"url", "https://fx.example/convert"},
             {"method", "POST"},
             {"headers", Json::array()},
             {"input", Json::array({{{"amount", ""}, {"datatype", "float"}}, {{"from", ""}}, {{"to", ""}}})},
             {"output", Json::array({{{"result", ""}}})},
             {"type", "SHARED"}},
    });
    st["nextPlugin"] = 2;
    // The times are constants, so file lists can be compared literally; name, status and token
    // count are what differ between files.
    auto doc = [](const std::string& name, const std::string& status, int tokens) {
        return Json{{"filename", name}, {"status", status}, {"tokens", tokens}, {"createtime", "2026-12-01 09:00:00"},
                    {"updatetime", "2026-12-01 09:05:00"}};
    };
    // Each title has to appear as a key of "qaChunks" below with the same spelling. The file lists
    // come from here by id, while queries look only at the chunks by title, so the two must be
    // kept in step.
    st["qa"] = Json::array({
        Json{{"id", 1}, {"qatitle", "产品手册"}, {"files", Json::array({doc("ZO-02 用户手册.pdf", "done", 5321), doc("FAQ.md", "done", 812)})}},
        Json{{"id", 2}, {"qatitle", "Support notes"}, {"files", Json::array({doc("warranty.txt", "done", 240)})}},
    });
    // The sources come in two forms, a full path with folders and a bare "FAQ.md", so a client
    // that shows the file name of a hit meets both.
    st["qaChunks"] = {
        {"产品手册",
         Json::array({{{"text", "长按电源键 3 秒开机，再次长按 3 秒关机。 Press the power key for 3 seconds to turn the pen on."}, {"source", "/data/qa/1/ZO-02 用户手册.pdf"}},
                      {{"text", "录音笔通过 USB 连接电脑后会显示为一个磁盘。 The pen shows up as a drive over USB."}, {"source", "/data/qa/1/ZO-02 用户手册.pdf"}},
                      {{"text", "How do I reset the pen? Hold power and record together for 10 seconds."}, {"source", "FAQ.md"}}})},
        {"Support notes", Json::array({{{"text", "The warranty lasts two years from the date of purchase."}, {"source", "/data/qa/2/notes/warranty.txt"}}})},
    };
    st["nextQa"] = 3;
    // Replaces whatever "workspace" held before, so seeding again discards earlier changes to it.
    data["workspace"] = st;
}

void installWorkspaceRoutes(Standin& s)
{
    // A new account has no flows, plugins or knowledge bases of its own; the templates and the
    // public plugins are everybody's.
    for (const char* key : {"flows", "plugins", "qa"})
        s.ownedPerAccount("workspace", key, Json::array());
    // Chunks are kept by title, hence an empty object and not an array as for the three lists
    // above: "/qaquery" asks it whether it contains a title, and "/newcreateqa" adds a title as a
    // key.
    s.ownedPerAccount("workspace", "qaChunks", Json::object());

    // Registers a handler behind the sign-in check. The inner lambda holds its own copy of h,
    // because it runs long after this function has returned.
    auto authed = [&s](const std::string& method, const std::string& path, std::function<void(Call&, Json&)> h) {
        s.route(method, path, [h](Call& c) {
            if (!c.user())
                return c.reply(refused("token invalid", 401));
            // The handler gets a reference into c.data, so what it pushes, assigns or erases
            // through st changes the kept state directly and needs no step to write it back.
            h(c, c.data["workspace"]);
        });
    };

    authed("GET", "/flowlist", [](Call& c, Json& st) {
        // Only the exact value "SHARED" selects the templates; a missing or different flow type
        // gives the user's own flows.
        const bool shared = c.param("flowtype").value_or("") == "SHARED";
        // Written from the list as it is kept: a flow's content may be megabytes.
        c.replyText("{\"code\":0,\"data\":" + (shared ? st["templates"] : st["flows"]).dump() + "}",
                    "application/json; charset=utf-8");
    });

    // The service answers "code" 0 when the alias is already taken. No token is sent.
    s.route("GET", "/checkflowexists", [&s](Call& c) {
        // A missing alias becomes an empty one, which the loop below treats as free. Without that
        // test it would match the flows that were saved without an alias.
        const std::string alias = c.param("alias").value_or("");
        // An alias has to be unique over the flows of every account, not just the caller's, and
        // over the templates. The list holds pointers, so the flows with their large contents are
        // not copied for the search.
        std::vector<Json*> lists = s.ownedByAll("workspace", "flows");
        lists.push_back(&c.data["workspace"]["templates"]);
        for (const Json* list : lists)
            for (const Json& f : *list)
                if (!alias.empty() && f["alias"] == alias)
                    return c.reply(ok());
        c.reply(refused("alias is free"));
    });

    // Saves and creates through one route: a call id found in either list is an update in place,
    // an unknown one makes a new flow.
    authed("POST", "/updateflow", [](Call& c, Json& st) {
        const Json b = c.jsonBody();
        if (!b.is_object() || b.value("callid", "").empty() || b.value("name", "").empty())
            return c.reply(refused("流程名称和调用 ID 不能为空 / name and call id are required"));
        // "flowtype" is the flow's publication state: a user's flow made public stays the user's
        // own flow (its card then reads "Public"); only the templates' own records are templates.
        const std::string type = b.value("flowtype", "");
        for (const char* listName : {"flows", "templates"})
            for (Json& f : st[listName])
                if (f["callid"] == b["callid"]) {
                    // A key that the request leaves out is stored as an empty text, so a caller
                    // has to send the whole flow each time: a save with only call id and name
                    // empties the content. The id, owner, creation time and run count are left as
                    // they were.
                    for (const char* k : {"name", "content", "alias", "description"})
                        f[k] = b.value(k, "");
                    f["type"] = type;
                    return c.reply(ok());
                }
        // Reached only when no record has the call id. The counter gives the id and moves on, so
        // with the seeds the first new flow gets 3 and the next one 4. A new record goes to
        // "flows" whatever its flow type says.
        const int id = st["nextFlow"].get<int>();
        st["nextFlow"] = id + 1;
        st["flows"].push_back(flow(id, b["name"], b["callid"], b.value("alias", ""), type, b.value("description", ""),
                                   b.value("content", "")));
        c.reply(ok());
    });

    authed("GET", "/deleteflow", [](Call& c, Json& st) {
        const std::string callid = c.param("callid").value_or("");
        auto& flows = st["flows"];
        // A missing call id was turned into an empty text, which "/updateflow" refuses to store,
        // so it matches no flow and the request ends in a refusal.
        auto it = std::find_if(flows.begin(), flows.end(), [&](const Json& f) { return f["callid"] == callid; });
        if (it == flows.end()) {
            // The user's own summary templates are flows too.
            auto& templates = c.data["records"]["usertemplates"];
            // These records name their flow under "flow", not "callid". If the key is absent,
            // operator[] adds a null value, whose range is empty, so the search finds nothing and
            // the request is refused.
            auto t = std::find_if(templates.begin(), templates.end(), [&](const Json& f) { return f["flow"] == callid; });
            if (templates.is_array() && t != templates.end()) {
                templates.erase(t);
                return c.reply(ok());
            }
            return c.reply(refused("流程不存在 / no such flow"));
        }
        flows.erase(it);
        c.reply(ok());
    });

    // The one picture of every flow card: three linked boxes.
    s.route("GET", "/tmp/flowthumb.png", [](Call& c) {
        // The boxes are 50 wide and start at x 20, 95 and 170, so the last one ends at 220 and 20
        // pixels stay free on both sides. The links run at y 65, the middle of a box from 45 to
        // 85.
        QImage img(240, 130, QImage::Format_RGB32);
        img.fill(qRgb(245, 247, 250));
        QPainter p(&img);
        p.setPen(QPen(QColor(66, 133, 244), 3));
        for (int i = 0; i < 3; ++i) {
            p.drawRect(20 + i * 75, 45, 50, 40);
            // Three boxes have two gaps, so the last box draws no link. The first link runs from
            // 70, the right edge of box one, to 95, the left edge of box two.
            if (i < 2)
                p.drawLine(70 + i * 75, 65, 95 + i * 75, 65);
        }
        p.end();
        QByteArray bytes;
        // The buffer writes into bytes and has to be open for writing before save can encode into
        // it. The reply takes the full length of bytes, which matters because PNG data contains
        // zero bytes.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        c.replyText(bytes.toStdString(), "image/png");
    });

    authed("GET", "/getcomponentdef", [](Call& c, Json& st) { c.reply(Json{{"code", 0}, {"data", st["components"]}}); });

    // Runs of the user's flows and of the templates, by call id: a JSON answer, or with "debug"
    // "true" a stream of lines: one per node of the flow's document, a growing answer in three
    // "repeat" pieces, and the result.
    for (const char* method : {"GET", "POST"}) {
        // Copied because the handler runs after this loop has ended; as a std::string it also
        // compares by text with "POST" below.
        const std::string m = method;
        authed(method, "/flow/*", [m](Call& c, Json& st) {
            const std::string path = c.req.path;
            const std::string callid = path.substr(std::string("/flow/").size());
            // The loops do not stop at a match, so the last one counts, and a template comes
            // before a flow with the same call id. The pointer stays valid because nothing below
            // changes the lists.
            const Json* found = nullptr;
            for (const char* list : {"flows", "templates"})
                for (const Json& f : st[list])
                    if (f["callid"] == callid)
                        found = &f;
            if (!found)
                return c.reply(refused("流程不存在 / no such flow"));
            // A POST takes its inputs from the JSON body, and a body that is no object counts as
            // no inputs. A GET takes the query parameters as texts, without the two that steer the
            // call and are no inputs of the flow.
            Json inputs = Json::object();
            if (m == "POST") {
                inputs = c.jsonBody();
                if (!inputs.is_object())
                    inputs = Json::object();
            } else {
                for (const auto& [k, v] : c.req.params)
                    if (k != "debug" && k != "access_token")
                        inputs[k] = v;
            }
            // The inputs are sent back beside the answer, so a caller can check what arrived.
            // "?question=hi&debug=true" gives the inputs {"question": "hi"} and the text "got 1
            // parameters".
            const Json answer{{"answer", "已收到 " + std::to_string(inputs.size()) + " 个参数 / got " +
                                             std::to_string(inputs.size()) + " parameters"},
                              {"inputs", inputs}};
            if (c.param("debug").value_or("") != "true")
                return c.reply(Json{{"code", 0}, {"data", answer}});
            std::vector<std::string> nodes;
            // Parsing without exceptions yields a discarded value for broken content, which is not
            // an object. Such a flow still runs, only without node lines.
            const Json doc = Json::parse((*found)["content"].get<std::string>(), nullptr, false);
            if (doc.is_object() && doc.contains("elements") && doc["elements"].is_array())
                for (const Json& e : doc["elements"]) {
                    // The second parse, since "data" is a text inside the document. A node whose
                    // data cannot be read is listed as "?" so that the number of node lines still
                    // equals the number of elements.
                    const Json data = Json::parse(e.value("data", std::string("{}")), nullptr, false);
                    nodes.push_back(data.is_object() ? data.value("name", std::string("?")) : std::string("?"));
                }
            // Progress lines have code 1 and only the last line has code 0, which is how a reader
            // knows the result. A seeded flow gives seven lines: FLOWINPUT1, LLM1 and FLOWOUTPUT1,
            // three pieces, and the result with the full answer.
            std::string body;
            for (const std::string& node : nodes)
                body += Json{{"code", 1}, {"node", node}, {"data", "running " + node}}.dump() + "\n";
            const char* pieces[] = {"已收到", "参数 ", "/ parameters received"};
            for (const char* piece : pieces)
                body += Json{{"code", 1}, {"repeat", true}, {"tips", "LLM: "}, {"data", piece}}.dump() + "\n";
            body += Json{{"code", 0}, {"data", answer}}.dump() + "\n";
            streamBody(c, path, body, lineSplits(body));
        });
    }

    // The service's pictures under "/img/": the node types of the designer's palette
    // ("/img/LLM.png"), the summary templates' tiles ("/img/<flow>.png") and the bots' logos (a
    // bot's "logo", "img/bot.png" for one without): a square in a colour of the name's own, with a
    // ring for a node type, lines of text for a template and a face for a bot. A name that none of
    // them has is missing.
    s.route("GET", "/img/*", [](Call& c) {
        const std::string name = c.req.path.substr(std::string("/img/").size());
        // The part before the first dot, "LLM" for "LLM.png". It only chooses the colour; the
        // lookups below compare the full name with its extension.
        const QString stem = QString::fromStdString(name).section(QLatin1Char('.'), 0, 0);
        // The lookups run in the order node, template, bot, and the later ones act only while the
        // kind is still Missing, so a name known to several gets the picture of the first.
        enum class Kind { Missing, Node, Template, Bot } kind = Kind::Missing;
        for (const Json& d : c.data["workspace"]["components"])
            if (name == d["properties"]["type"]["default"].get<std::string>() + ".png")
                kind = Kind::Node;
        for (const auto& [devtype, categories] : c.data["records"]["deviceflows"].items())
            for (const Json& category : categories)
                for (const Json& flow : category.value("flows", Json::array()))
                    if (kind == Kind::Missing && name == flow.value("flow", "") + ".png")
                        kind = Kind::Template;
        if (kind == Kind::Missing && name == "bot.png")
            kind = Kind::Bot;
        // A logo is stored with its folder but without a leading slash, so "img/" is put before
        // the name for the comparison.
        for (const Json& bot : c.data["chat"]["bots"])
            if (kind == Kind::Missing && bot.is_object() && bot.value("logo", "") == "img/" + name)
                kind = Kind::Bot;
        if (kind == Kind::Missing) {
            // Sets the HTTP status itself beside the 404 in the body, so that a client loading a
            // picture sees the failure without reading JSON.
            c.res.status = 404;
            return c.reply(refused("no such picture", 404));
        }
        // The format has an alpha channel and starts transparent, so the corners outside the
        // rounded square let the page show through.
        QImage img(48, 48, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The remainder is taken before the cast to int, so the hue lies in 0 to 359 and is not
        // negative. Saturation and value are the same for each name, which keeps the white strokes
        // visible on every hue.
        p.setBrush(QColor::fromHsv(int(qHash(stem) % 360), 150, 210));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
        // No text: the stand-in program runs without a GUI application, so without fonts.
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        if (kind == Kind::Node) {
            p.drawEllipse(QRectF(14, 14, 20, 20));
        } else if (kind == Kind::Template) {
            // Three lines at y 15, 24 and 33; the last ends at x 26 instead of 36, like the end of
            // a paragraph.
            for (int line = 0; line < 3; ++line)
                p.drawLine(QPointF(12, 15 + 9 * line), QPointF(line == 2 ? 26 : 36, 15 + 9 * line));
        } else {
            // A circle for the head and an arc for the shoulders. Qt counts arc angles in
            // sixteenths of a degree, so 180 * 16 from 0 is the upper half. The arc's rectangle
            // reaches below the picture, but only its part from y 28 to 40 is drawn.
            p.drawEllipse(QRectF(16, 10, 16, 16));
            p.drawArc(QRectF(10, 28, 28, 24), 0, 180 * 16);
        }
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        c.replyText(bytes.toStdString(), "image/png");
    });

    authed("GET", "/pluginlist", [](Call& c, Json& st) {
        const bool shared = c.param("plugintype").value_or("") == "SHARED";
        c.reply(Json{{"code", 0}, {"data", shared ? st["publicPlugins"] : st["plugins"]}});
    });

    authed("POST", "/updateplugin", [](Call& c, Json& st) {
        Json b = c.jsonBody();
        // The id has to be an integer even for a new plugin, because the next test tells new from
        // existing by its value.
        if (!b.is_object() || b.value("name_of_model", "").empty() || !b.contains("id") || !b["id"].is_number_integer())
            return c.reply(refused("插件无效 / bad plugin"));
        // An id of -1 asks for a new plugin. The real id is written into the record before it is
        // stored and goes back in the answer, since the client needs it for later saves and
        // deletes.
        if (b["id"] == -1) {
            const int id = st["nextPlugin"].get<int>();
            st["nextPlugin"] = id + 1;
            b["id"] = id;
            st["plugins"].push_back(b);
            return c.reply(Json{{"code", 0}, {"msg", "ok"}, {"id", id}});
        }
        for (Json& p : st["plugins"])
            if (p["id"] == b["id"]) {
                // The record is replaced as a whole, so a field that the request leaves out is
                // gone afterwards.
                p = b;
                return c.reply(ok());
            }
        c.reply(refused("插件不存在 / no such plugin"));
    });

    authed("GET", "/deleteplugin", [](Call& c, Json& st) {
        // Ids are counted up from 1, so the fallback -100 for a missing id matches no plugin and
        // leads to the refusal.
        const int id = toInt(c.param("id"), -100);
        auto& list = st["plugins"];
        auto it = std::find_if(list.begin(), list.end(), [&](const Json& p) { return p["id"] == id; });
        if (it == list.end())
            return c.reply(refused("插件不存在 / no such plugin"));
        list.erase(it);
        c.reply(ok());
    });

    authed("GET", "/qalist", [](Call& c, Json& st) {
        // The list is reshaped: only file names go out, without status or tokens, and the id lets
        // a client ask "/qafilelist" for the full records. For "Support notes" the file list is
        // the text ["warranty.txt"].
        Json list = Json::array();
        for (const Json& qa : st["qa"]) {
            Json names = Json::array();
            for (const Json& f : qa["files"])
                names.push_back(f["filename"]);
            // The file list travels as a JSON text.
            list.push_back(Json{{"id", qa["id"]}, {"qatitle", qa["qatitle"]}, {"filelist", names.dump()}});
        }
        c.reply(Json{{"code", 0}, {"qa_list", list}});
    });

    authed("GET", "/qafilelist", [](Call& c, Json& st) {
        const int id = toInt(c.param("qa_id"), -100);
        for (const Json& qa : st["qa"])
            if (qa["id"] == id)
                return c.reply(Json{{"code", 0}, {"data", qa["files"]}});
        c.reply(refused("知识库不存在 / no such knowledge base"));
    });

    authed("POST", "/newcreateqa", [](Call& c, Json& st) {
        const std::string title = c.param("qalibrary").value_or("");
        if (title.empty() || !c.req.has_file("file"))
            return c.reply(refused("缺少知识库名称或文件 / title and file are required"));
        const auto file = c.req.get_file_value("file");
        if (file.content.empty())
            return c.reply(refused("文件为空 / the file is empty"));
        // Without a dot find_last_of gives npos, and adding 1 wraps it to 0, so ext is the whole
        // name. A file called just "txt" would then pass, which is why the next test asks for a
        // dot as well. The comparison is case-sensitive: "A.TXT" is refused.
        const std::string ext = file.filename.substr(file.filename.find_last_of('.') + 1);
        if (file.filename.find('.') == std::string::npos || (ext != "txt" && ext != "md" && ext != "pdf" && ext != "docx"))
            return c.reply(refused("不支持的文件类型 / unsupported file type"));
        // The token count is an estimate of one per four bytes, rounded down: 1000 bytes give 250.
        // A new file starts as "processing", while the seeded ones are "done".
        const Json entry{{"filename", file.filename}, {"status", "processing"}, {"tokens", int(file.content.size() / 4)},
                         {"createtime", "2026-12-14 12:00:00"}, {"updatetime", "2026-12-14 12:00:00"}};
        // An upload makes one chunk, and "/qaquery" does not look at the status, so the text can
        // be found at once.
        const Json chunk{{"text", file.content.substr(0, 2000)}, {"source", "/data/qa/new/" + file.filename}};
        // A known title adds the file to that knowledge base and answers with its existing id.
        // Both the file list and the chunks have to grow, otherwise the file would be listed but
        // not found, or the other way round.
        for (Json& qa : st["qa"])
            if (qa["qatitle"] == title) {
                qa["files"].push_back(entry);
                st["qaChunks"][title].push_back(chunk);
                return c.reply(Json{{"code", 0}, {"qaid", qa["id"]}});
            }
        const int id = st["nextQa"].get<int>();
        st["nextQa"] = id + 1;
        st["qa"].push_back(Json{{"id", id}, {"qatitle", title}, {"files", Json::array({entry})}});
        st["qaChunks"][title] = Json::array({chunk});
        c.reply(Json{{"code", 0}, {"qaid", id}});
    });

    authed("GET", "/deleteqa", [](Call& c, Json& st) {
        const std::string title = c.param("qalibrary").value_or("");
        auto& list = st["qa"];
        auto it = std::find_if(list.begin(), list.end(), [&](const Json& q) { return q["qatitle"] == title; });
        if (it == list.end())
            return c.reply(refused("知识库不存在 / no such knowledge base"));
        // The chunks go together with the entry: "/qaquery" checks only "qaChunks" and would go on
        // answering for a deleted title.
        list.erase(it);
        st["qaChunks"].erase(title);
        c.reply(ok());
    });

    authed("GET", "/qaquery", [](Call& c, Json& st) {
        const std::string title = c.param("qalibrary").value_or("");
        const std::string query = c.param("query").value_or("");
        // Has to come before the lookup below, because operator[] would add an empty entry for an
        // unknown title.
        if (!st["qaChunks"].contains(title))
            return c.reply(refused("知识库不存在 / no such knowledge base"));
        const auto asked = words(query);
        std::vector<std::pair<double, Json>> scored;
        for (const Json& chunk : st["qaChunks"][title]) {
            const std::string text = chunk["text"];
            const auto have = words(text);
            int common = 0;
            for (const auto& w : asked)
                common += have.count(w);
            // A distance, as vector stores report it: smaller is closer.
            const double score = asked.empty() ? 1.0 : 1.0 - double(common) / double(asked.size());
            scored.emplace_back(score, Json{{"page_content", text},
                                            {"metadata", {{"source", chunk["source"]}, {"score", score}}}});
        }
        // The stable sort leaves chunks with equal distance in their stored order, so the answer
        // is the same each time. Chunks that share no word are returned too, at distance 1 at the
        // end.
        std::stable_sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first < b.first; });
        Json results = Json::array();
        for (auto& [score, hit] : scored)
            results.push_back(hit);
        c.reply(Json{{"code", 0}, {"results", results}});
    });
}

}  // namespace standin
