// Chats, groups, language models and bots; the streamed replies of "/chat" and "/bot".

#include "standin.h"

#include <httplib.h>

#include <QBuffer>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace standin {

// ------------------------------------------------------------------------------------------------
// Streaming

namespace {

// Replies a user asked to stop ("/stopchat"); the streaming thread reads it between pieces.
std::mutex g_stopMutex;
// Ids wait here from the request that stops an answer until the streaming thread takes them. The
// set belongs to the process and not to a Call, because the stream goes on after its own handler
// has returned.
std::set<std::string> g_stopped;

// Tests and clears in one step: erase returns how many ids it removed, so a stop request is
// answered by one true and the next call for the same id gives false.
bool takeStop(const std::string& respid)
{
    std::lock_guard<std::mutex> lock(g_stopMutex);
    return g_stopped.erase(respid) > 0;
}

// Does not check that an answer with this id is running. An id that no stream takes stays in the
// set until streamStoppable clears it when an answer with that id starts.
void requestStop(const std::string& respid)
{
    std::lock_guard<std::mutex> lock(g_stopMutex);
    g_stopped.insert(respid);
}

// Streams like streamBody; "/stopchat" with `respid` ends the answer early: the rest of the
// current line, then `stopTail` (the closing line), instead of the remaining pieces. `onStop`
// then gets the lines that were sent (without the tail), before the tail leaves; it runs
// without the state lock.
void streamStoppable(Call& c, const std::string& path, std::string body, std::vector<size_t> splits, int delayMs,
                     std::string respid, std::string stopTail,
                     std::function<void(const std::string& sent)> onStop = {});

}  // namespace

// Gives the offset just after each newline, except a newline that ends the body, since nothing
// follows it. For "a\nb\n" the result is {2}: the cut after the last newline would be 4, the size
// of the body.
std::vector<size_t> lineSplits(const std::string& body)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < body.size(); ++i)
        if (body[i] == '\n' && i + 1 < body.size())
            out.push_back(i + 1);
    return out;
}

// The empty respid switches stopping off: the provider does not look at the stop set for this
// stream, and the empty stop tail goes unused.
void streamBody(Call& c, const std::string& path, std::string body, std::vector<size_t> splits, int delayMs)
{
    streamStoppable(c, path, std::move(body), std::move(splits), delayMs, {}, {});
}

namespace {
// Works in two stages. The first runs inside the handler: it applies a waiting script and cuts the
// body into pieces. The second is the provider at the end, which the server calls again and again
// after the handler has returned, one piece per call.
void streamStoppable(Call& c, const std::string& path, std::string body, std::vector<size_t> splits, int delayMs,
                     std::string respid, std::string stopTail, std::function<void(const std::string& sent)> onStop)
{
    int dropAfter = -1;
    std::set<size_t> holdAt;
    std::string gate = path;
    auto& scripts = c.data["stream_script"];
    if (scripts.is_object() && scripts.contains(path)) {
        // Copied before the erase, which destroys the entry in the shared data. A script serves
        // one request: the next one on this path streams its normal body unless a new script is
        // set.
        const Json script = scripts[path];
        scripts.erase(path);
        // A scripted status replaces the whole stream with a plain reply, so the other script keys
        // have no effect here.
        if (script.contains("status")) {
            c.res.status = script["status"].get<int>();
            c.res.set_content(script.value("body", std::string()), "text/html");
            return;
        }
        // The splits passed in are offsets into the old body, so a new body gets its own cuts at
        // line ends. Explicit "splits" are read afterwards and therefore win over these.
        if (script.contains("body")) {
            body = script["body"].get<std::string>();
            splits = lineSplits(body);
        }
        if (script.contains("splits"))
            splits = script["splits"].get<std::vector<size_t>>();
        delayMs = script.value("delayMs", delayMs);
        // A count of body bytes, where -1 means the connection is not dropped.
        dropAfter = script.value("dropAfter", -1);
        // Takes one number or a list of them. Each is a count of pieces already sent, so 0 waits
        // before the first piece and 2 waits between the second and the third.
        if (script.contains("holdAfter")) {
            const Json& hold = script["holdAfter"];
            for (const Json& n : hold.is_array() ? hold : Json::array({hold}))
                holdAt.insert(n.get<size_t>());
        }
        gate = script.value("gate", gate);
    }
    // Everything the provider needs once the handler's locals are gone. Body and strings are moved
    // in and owned here, while the Standin is a plain pointer and must outlive the stream.
    struct State {
        std::string body;
        std::vector<std::pair<size_t, size_t>> pieces;
        size_t next = 0;
        int delayMs = 0;
        long dropAfter = -1;
        std::set<size_t> holdAt;  // pieces sent before each wait at the gate
        std::string gate;         // the path's own, or one the script names
        Standin* standin = nullptr;
        std::string respid;
        std::string stopTail;
        std::function<void(const std::string&)> onStop;
        bool stopped = false;
    };
    // Shared, because the provider is kept as a std::function, which must be copyable; its copies
    // then advance the same `next`.
    auto st = std::make_shared<State>();
    st->body = std::move(body);
    st->delayMs = delayMs;
    st->dropAfter = dropAfter;
    st->holdAt = std::move(holdAt);
    st->gate = std::move(gate);
    st->standin = &c.standin;
    st->respid = std::move(respid);
    if (!st->respid.empty())
        takeStop(st->respid);  // a stop left over from an earlier answer with the same id
    st->stopTail = std::move(stopTail);
    st->onStop = std::move(onStop);
    // The loop below walks forward only, so scripted splits may come in any order.
    std::sort(splits.begin(), splits.end());
    size_t from = 0;
    for (size_t s : splits) {
        // Leaves out cuts that would make an empty piece or lie beyond the body. With 10 bytes and
        // splits 0, 4, 4, 12 the pieces are (0,4) and (4,10): 0 and the second 4 do not pass
        // `from`, and 12 is past the end.
        if (s <= from || s >= st->body.size())
            continue;
        st->pieces.emplace_back(from, s);
        from = s;
    }
    // The rest after the last cut. An empty body gives no piece at all, and the provider then
    // finishes on its first call.
    if (from < st->body.size())
        st->pieces.emplace_back(from, st->body.size());

    // A type the server does not compress: compression would hold the pieces back.
    c.res.set_chunked_content_provider("application/x-ndjson", [st](size_t, httplib::DataSink& sink) {
        // Reached one call after the last piece was written. A wait scripted for the total number
        // of pieces is therefore not carried out, as this test comes before the gate.
        if (st->next >= st->pieces.size()) {
            sink.done();
            return true;
        }
        // The wait and the pause come before the stop test, so a stop that arrives during either
        // of them still takes effect before the next piece is sent.
        if (st->holdAt.count(st->next))
            st->standin->waitAtGate(st->gate);
        if (st->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(st->delayMs));
        // A stopped answer ends at once with its closing line. Pieces are cut at line ends for
        // this to hold; a scripted split inside a line finishes that line first.
        if (!st->stopped && !st->respid.empty() && takeStop(st->respid)) {
            st->stopped = true;
            // `next` has not been sent yet, so its start is also the number of bytes the client
            // has already received.
            const size_t from = st->pieces[st->next].first;
            const bool atLineStart = from == 0 || st->body[from - 1] == '\n';
            std::string rest;
            // Sends the remainder of a half-sent line, newline included, because the client reads
            // one JSON object per line. Without it the closing line would be glued to a fragment
            // and neither could be parsed.
            if (!atLineStart) {
                const size_t eol = st->body.find('\n', from);
                rest = st->body.substr(from, eol == std::string::npos ? std::string::npos : eol + 1 - from);
            }
            // Called before the write, so the stored answer is already cut when the client sees
            // the closing line and asks for the chat again.
            if (st->onStop)
                st->onStop(st->body.substr(0, from) + rest);
            rest += st->stopTail;
            // Marks the remaining pieces as used up, so that a further call would finish the
            // stream and not resume the body.
            st->next = st->pieces.size();
            if (!sink.write(rest.data(), rest.size()))
                return false;
            sink.done();
            return true;
        }
        auto [from, to] = st->pieces[st->next++];
        // With pieces (0,4) and (4,10) and dropAfter 6, the first goes out whole, then 2 bytes of
        // the second, then the connection ends. With dropAfter 4 the second piece sends nothing
        // and just ends it. A value of the body's size or more drops nothing.
        if (st->dropAfter >= 0 && to > size_t(st->dropAfter)) {
            if (size_t(st->dropAfter) > from)
                sink.write(st->body.data() + from, size_t(st->dropAfter) - from);
            // Returning false without done() leaves out the final chunk, so the client sees a
            // broken transfer and not a short but complete one.
            return false;  // drops the connection mid-body
        }
        // A failed write returns false as well, which ends the stream when the client has gone.
        return sink.write(st->body.data() + from, to - from);
    });
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// State

namespace {

// Returns a reference into the request's data, so what a handler changes through it is kept
// without a separate save.
Json& chatState(Call& c)
{
    return c.data["chat"];
}

// A path with every byte outside the unreserved set and "/" percent-encoded.
std::string ossEncoded(const std::string& path)
{
    // Each byte that needs encoding becomes "%" and two upper-case hex digits: the high four bits
    // pick the first, the low four the second. A space, 0x20, gives "%20", and a three-byte
    // Chinese character gives three such groups. The loop reads unsigned bytes, since a negative
    // char is not allowed in isalnum and would index `hex` wrongly.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : path) {
        if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += char(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

std::string ossContentType(const std::string& path)
{
    // Without a dot find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
    // as the extension and in general ends up as octet-stream. The comparison is case-sensitive:
    // "PNG" is not seen as an image.
    const std::string ext = path.substr(path.find_last_of('.') + 1);
    if (ext == "png")
        return "image/png";
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    if (ext == "gif")
        return "image/gif";
    if (ext == "webp")
        return "image/webp";
    if (ext == "mp3")
        return "audio/mpeg";
    return "application/octet-stream";
}

// Hands out the current number and stores the next one. The counter must have been seeded, as
// get<int> throws on a missing one. Deleted ids are not given out again, because nothing lowers a
// counter.
int nextChatId(Json& st, const char* counter)
{
    int id = st["next"][counter].get<int>();
    st["next"][counter] = id + 1;
    return id;
}

// The pointer refers to the element inside the list, so it is good for editing but becomes invalid
// once the list grows or loses elements. An element without an "id" counts as -1, the value used
// for "none".
Json* findById(Json& list, int id)
{
    for (auto& e : list)
        if (e.value("id", -1) == id)
            return &e;
    return nullptr;
}

// Cuts a reply text into pieces of a few characters, never inside a UTF-8 character.
std::vector<std::string> textPieces(const std::string& text, size_t chars = 6)
{
    std::vector<std::string> out;
    std::string cur;
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The first byte of a UTF-8 character tells its length: below 0x80 one byte, 110xxxxx two,
        // 1110xxxx three, otherwise four. For 0xE4 the shift by 4 gives 14, so three bytes are
        // taken together. A cut inside a character would make dump() throw on invalid UTF-8 later.
        const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        cur += text.substr(i, len);
        i += len;
        if (++n == chars) {
            out.push_back(cur);
            cur.clear();
            n = 0;
        }
    }
    // The last piece may be shorter than `chars`. An empty text gives an empty list, which callers
    // must expect.
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// The ungrouped root of the client's tree names "no group" as -999.
constexpr int UngroupedRootId = -999;

// The stored data uses -1 for "no group", so the client's root id has to be turned into it before
// a lookup or a save; other ids pass unchanged.
int storedGroupId(int group)
{
    return group == UngroupedRootId ? -1 : group;
}

// Whether group `id` is `ancestor` or lies inside it.
bool groupInside(Json& groups, int id, int ancestor)
{
    // Climbs from `id` through the parents until it meets `ancestor`, the top level or a missing
    // group. A group counts as inside itself, since the first step compares `id`. The step limit
    // ends the walk if the parents ever form a ring; a proper chain cannot be longer than the
    // number of groups.
    for (int at = id, steps = 0; at != -1 && steps <= int(groups.size()); ++steps) {
        if (at == ancestor)
            return true;
        Json* g = findById(groups, at);
        if (!g)
            return false;
        at = g->value("parent_id", -1);
    }
    return false;
}

std::string nowText()
{
    // A fixed time, so records made in a run carry the same text whenever it takes place. It lies
    // after the time of the seeded messages.
    return "2026-12-14 10:00:00";
}

// A demo model's answer in markdown: a formula, a code block and a table; asked for a long table
// (the question holds "long table"), a table of 150 rows after them.
std::string demoAnswer(const std::string& question, const std::string& model)
{
    std::string longTable;
    if (question.find("long table") != std::string::npos) {
        // The leading newline makes a blank line after the table before it. Without that, markdown
        // would read these rows as a continuation of the smaller table.
        longTable = "\n| # | name | flag | code | f |\n|---|---|---|---|---|\n";
        for (int i = 0; i < 150; ++i) {
            const std::string n = std::to_string(i);
            longTable += "| " + n + " | name " + n + " | **v** | `c" + n + "` | $x_{" + n + "}$ |\n";
        }
    }
    return "收到：" + question + "\n\n"
           "This is the demo model **" + model + "** answering. The roots of $ax^2+bx+c=0$ are\n\n"
           "$$x=\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}$$\n\n"
           "```python\n"
           "import math\n\n"
           "def roots(a, b, c):\n"
           "    d = math.sqrt(b * b - 4 * a * c)\n"
           "    return (-b + d) / (2 * a), (-b - d) / (2 * a)\n"
           "```\n\n"
           "| 方程 | Roots |\n"
           "|---|---|\n"
           "| $x^2-1=0$ | 1, -1 |\n"
           "| $x^2-4x+4=0$ | 2 |\n" + longTable;
}

// The streamed answer: one "code" 1 line per piece, then the closing line.
std::string answerLines(const std::string& respid, const std::string& answer, const Json& closing)
{
    std::string body;
    // Each line carries only its own few characters, so the client has to append them. dump()
    // writes a newline in the text as an escape, which keeps each object on one line and lets
    // lineSplits cut between objects.
    for (const auto& piece : textPieces(answer))
        body += Json{{"code", 1}, {"respid", respid}, {"content", piece}}.dump() + "\n";
    body += closing.dump() + "\n";
    return body;
}

// The chat's markdown typeset onto A4 pages: the title, then each question and its answer.
std::string chatPdfFromMarkdown(const std::string& markdown)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    {
        // The document and the writer live in an inner block so that both are done with the buffer
        // before its bytes are copied out.
        QPdfWriter writer(&out);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        writer.setCreator(QStringLiteral("velnor-standin"));
        QTextDocument doc;
        doc.setMarkdown(QString::fromStdString(markdown));
        doc.print(&writer);
    }
    return out.data().toStdString();
}

}  // namespace

void seedChat(Json& data)
{
    // Builds the chat state apart and puts it into the data as a whole at the end. seedBots edits
    // the bots made here, so it has to run after this function.
    Json st;
    // The next free number of each kind. They start above the seeded ids, for example 10 for
    // groups 1 to 3 and 100 for messages 1 to 5, so new entries do not clash. Files start at 1
    // because the seeded logo lies in folder 0.
    st["next"] = {{"group", 10}, {"chat", 10}, {"msg", 100}, {"resp", 1}, {"bot", 10}, {"file", 1}};
    // A parent_id of -1 is the top level. Group 2 lies inside group 1, which gives the routes for
    // moving and deleting a nested case to work on.
    st["groups"] = Json::array({
        {{"id", 1}, {"group_name", "工作"}, {"parent_id", -1}},
        {{"id", 2}, {"group_name", "Projects"}, {"parent_id", 1}},
        {{"id", 3}, {"group_name", "学习 & Notes"}, {"parent_id", -1}},
    });
    st["chats"] = Json::array({
        {{"id", 1}, {"chatname", "Welcome"}, {"group_id", -1}},
        {{"id", 2}, {"chatname", "周报草稿"}, {"group_id", 1}},
        {{"id", 3}, {"chatname", "Release plan"}, {"group_id", 2}},
        {{"id", 4}, {"chatname", "数学笔记"}, {"group_id", 3}},
    });
    auto record = [](int id, int chat, const char* req, const char* content, const char* model) {
        return Json{{"id", id},           {"chat_id", chat},         {"request", req},
                    {"content", content}, {"model", model},          {"prompt_template", "普通聊天"},
                    {"created_time", "2026-12-01 09:30:00"}};
    };
    st["messages"] = Json::array({
        record(1, 1, "你好", "你好！我是 Velnor 助手，有什么可以帮你？", "velnor-lite"),
        record(2, 1, "What can you do?", "I can summarise recordings, draft notes and answer questions.", "velnor-lite"),
        record(3, 2, "帮我写周报", "## 本周工作\n- 完成录音笔固件测试\n- 修复同步问题", "velnor-pro"),
        record(4, 3, "List the release steps", "1. Freeze\n2. Test\n3. Ship", "velnor-pro"),
        record(5, 4, "欧拉公式是什么？", "欧拉公式：$e^{i\\pi} + 1 = 0$，其中 $\\{a, b\\}$ 是集合。", "velnor-pro"),
    });
    st["models"] = Json::array({
        {{"id", "velnor-lite"}, {"object", "model"}, {"owned_by", "velnor"}},
        {{"id", "velnor-pro"}, {"object", "model"}, {"owned_by", "velnor"}},
        {{"id", "velnor-vision"}, {"object", "model"}, {"owned_by", "velnor"}},
    });
    // "bottype" decides where a bot is listed: "SHARED" in the shared list, "FAQ" in none,
    // anything else among its owner's bots.
    st["bots"] = Json::array({
        {{"id", 1},
         {"name", "会议助手"},
         {"description", "整理会议纪要"},
         {"bottype", ""},
         {"logo", "img/bot1.png"},
         {"starters", "你好，我是会议助手。可以问我：总结上次会议，或列出待办事项。"}},
        {{"id", 2},
         {"name", "Support"},
         {"description", "Answers questions about the pens"},
         {"bottype", "SHARED"},
         {"logo", "img/bot2.png"},
         {"starters", "Hi! Ask me things like: How do I pair my pen? How long does the battery last?"}},
        {{"id", 3},
         {"name", "Translator"},
         {"description", "Translates between Chinese and English"},
         {"bottype", "SHARED"},
         {"logo", "/botfile/translator.png"},
         {"starters", "Send me a sentence, for example: Translate: 你好"}},
        // The help page's FAQ bot (the account's "faqbot"); listed neither as own nor as shared.
        {{"id", 7},
         {"name", "Help"},
         {"description", "Answers questions about the program and the pens"},
         {"bottype", "FAQ"},
         {"logo", "img/bot2.png"},
         {"starters", "Hi, I am the help bot. Ask me about your pen."}},
    });
    st["botmessages"] = 3;
    // The files uploaded to the bots; the translator's logo among them.
    const std::string logo = facePicturePng(0x0F9D58);
    // The file name must agree with the translator's "logo" above, since the "/botfile/" route
    // finds the picture by the end of this path. The bytes are kept as a JSON binary value because
    // a JSON string would have to be valid UTF-8.
    st["botfiles"] = Json::array({{{"file_name", "translator.png"},
                                   {"file_path", "botfiles/0/translator.png"},
                                   {"size", logo.size()},
                                   {"content", Json::binary(std::vector<std::uint8_t>(logo.begin(), logo.end()))}}});
    // A lasting record of the ids named to "/stopchat", beside g_stopped, from which ids vanish
    // once a stream takes them.
    st["stopped"] = Json::array();
    // The language models the chat answers with, and the pause between two streamed pieces.
    st["chat_models"] = Json::array({"gpt3.5", "gpt4", "baidu", "glm-3-turbo", "glm-4", "chatglm", "qwen-long",
                                     "qwen14b", "qwen72b", "baichuan", "ali", "qwen-max-longcontext", "minimax",
                                     "spark", "hyllm"});
    st["stream_delay_ms"] = 15;
    data["chat"] = st;
    // Holds scripts by route path. streamStoppable removes an entry when it uses it, and streams
    // normally when there is none.
    data["stream_script"] = Json::object();
}

// Has to run before installBotRoutes, which looks up the "/bot" handler registered here and wraps
// it to count messages per bot.
void installChatRoutes(Standin& s)
{
    // A new account has no groups and no chats.
    for (const char* key : {"groups", "chats", "messages"})
        s.ownedPerAccount("chat", key, Json::array());

    // Every route of this family needs a signed-in user.
    auto authed = [&s](const std::string& method, const std::string& path, std::function<void(Call&, Json&)> h) {
        // The handler is captured by value, since it is called long after this function has
        // returned. It gets the chat state as its second argument and can rely on c.user() not
        // being null.
        s.route(method, path, [h](Call& c) {
            if (!c.user())
                return c.reply(refused("token invalid", 401));
            h(c, chatState(c));
        });
    };

    // Chats and groups ---------------------------------------------------------------------------

    s.route("GET", "/chat", [](Call& c) {
        if (!c.user())
            return c.reply(refused("token invalid", 401));
        Json& st = chatState(c);
        const int chatid = intParam(c, "chatid");
        // Tested before the lookup, which would otherwise refuse the unsaved chat as unknown.
        if (chatid == -1)
            return c.reply(Json::array());  // a chat not saved yet has no records
        if (!findById(st["chats"], chatid))
            return c.reply(refused("no such chat"));
        Json out = Json::array();
        for (const auto& m : st["messages"])
            if (m.value("chat_id", -1) == chatid)
                out.push_back(m);
        c.reply(out);  // a bare list
    });

    s.route("POST", "/chat", [&s](Call& c) {
        Json* u = c.user();
        Json& st = chatState(c);
        // Errors go out as one streamed line and not as a plain reply, because the client reads
        // this route line by line. The empty splits make it a single piece.
        if (!u)
            return streamBody(c, "/chat", refused("token invalid", 401).dump() + "\n", {});
        const Json body = c.jsonBody();
        if (!body.is_object() || !body.contains("content"))
            return streamBody(c, "/chat", refused("bad request", -1).dump() + "\n", {});
        const std::string model = body.value("model", "");
        bool known = false;
        // A model is accepted from either list: "chat_models" holds plain names, "models" holds
        // objects with an "id". "glm-4" is found in the first, "velnor-lite" in the second.
        for (const auto& m : st["chat_models"])
            known = known || m == model;
        for (const auto& m : st["models"])
            known = known || m["id"] == model;
        if (!known)
            return streamBody(c, "/chat", Json{{"code", -1}, {"msg", "unknown model " + model}}.dump() + "\n", {});
        const std::string content = body["content"].is_string() ? body["content"].get<std::string>() : "";
        int chatid = body.value("chatid", -1);
        Json* chat = findById(st["chats"], chatid);
        // A missing, unknown or -1 chatid starts a new ungrouped chat, named after the first 12
        // characters of the question. An empty question has no pieces, hence the fixed name.
        if (!chat) {
            chatid = nextChatId(st, "chat");
            const auto pieces = textPieces(content, 12);
            st["chats"].push_back(Json{{"id", chatid}, {"chatname", pieces.empty() ? "新聊天" : pieces[0]}, {"group_id", -1}});
            // Taken after the push_back, which may move the array's elements. The pointer stays
            // good below because only the messages list grows from there on.
            chat = &st["chats"].back();
        }
        const std::string answer = demoAnswer(content, model);
        // The complete answer is saved before the first piece is sent. If the connection breaks
        // the record stays whole; a stop cuts it back through keepSent.
        const int msgid = nextChatId(st, "msg");
        st["messages"].push_back(Json{{"id", msgid},           {"chat_id", chatid}, {"request", content},
                                      {"content", answer},     {"model", model},    {"prompt_template", "普通聊天"},
                                      {"created_time", nowText()}});
        (*u)["last_chatid"] = chatid;
        const std::string respid = "resp-" + std::to_string(nextChatId(st, "resp"));
        // Tells the client the ids that were given out here, which it needs when the chat was new.
        // The same object serves as the normal last line and as the tail of a stopped answer.
        const Json closing{{"code", 0}, {"chatname", (*chat)["chatname"]}, {"id", chatid}, {"msgid", msgid}};
        std::string lines = answerLines(respid, answer, closing);
        // A stopped answer ends with its closing line, and the chat keeps what was sent before the
        // stop: reopened, it shows the answer as the user saw it end.
        auto keepSent = [&s, msgid](const std::string& sent) {
            std::string text;
            size_t from = 0;
            // Rebuilds the text from the lines that went out by joining the contents of the code 1
            // lines: "ab" and "cd" give "abcd". The parse does not throw; a line that is not JSON
            // yields a discarded value, fails is_object and is skipped.
            for (size_t eol; (eol = sent.find('\n', from)) != std::string::npos; from = eol + 1) {
                const Json line = Json::parse(sent.substr(from, eol - from), nullptr, false);
                if (line.is_object() && line.value("code", -1) == 1 && line.contains("content") && line["content"].is_string())
                    text += line["content"].get<std::string>();
            }
            // This runs while streaming, outside any request handler, so it reaches the data
            // through withData. Messages are kept per account and no caller is known here, so each
            // account's list is searched; the id fits one message because the "msg" counter is
            // shared by the accounts. A message deleted in the meantime is simply not found.
            s.withData([&](Json&) {
                for (Json* messages : s.ownedByAll("chat", "messages"))
                    if (Json* m = findById(*messages, msgid))
                        (*m)["content"] = text;
            });
        };
        streamStoppable(c, "/chat", lines, lineSplits(lines), st.value("stream_delay_ms", 15), respid,
                        closing.dump() + "\n", keepSent);
    });

    authed("GET", "/stopchat", [](Call& c, Json& st) {
        const std::string respid = c.param("respid").value_or("");
        if (respid.empty())
            return c.reply(Json{{"errcode", 1}, {"errmsg", "no respid"}});
        // Records the id in the state and hands it to the streaming thread. The reply does not
        // wait for the stream to end, and an id that no answer uses is also confirmed.
        st["stopped"].push_back(respid);
        requestStop(respid);
        c.reply(Json{{"errcode", 0}, {"errmsg", "ok"}});
    });

    authed("GET", "/delmsg", [](Call& c, Json& st) {
        const int msgid = intParam(c, "msgid");
        auto& msgs = st["messages"];
        for (auto it = msgs.begin(); it != msgs.end(); ++it) {
            if (it->value("id", -1) == msgid) {
                // Erasing makes the iterator invalid, so the handler returns at once and does not
                // go on with the loop.
                msgs.erase(it);
                return c.reply(Json{{"errcode", 0}, {"errmsg", "ok"}});
            }
        }
        c.reply(Json{{"errcode", 1}, {"errmsg", "no such message"}});
    });

    s.route("GET", "/chatlist", [](Call& c) {
        if (!c.user())
            return c.reply(refused("token invalid", 401));  // an object where a list is expected
        c.reply(chatState(c)["chats"]);
    });

    authed("GET", "/grouplist", [](Call& c, Json& st) { c.reply(Json{{"code", 0}, {"grouplist", st["groups"]}}); });

    authed("POST", "/addgroup", [](Call& c, Json& st) {
        const Json b = c.jsonBody();
        if (!b.is_object() || !b.contains("group_id") || b.value("group_name", "").empty())
            return c.reply(refused("group name missing"));
        // An id of -1 creates a group; another id renames and moves an existing one. On such an
        // edit a missing parent_id counts as -1 and moves the group to the top level.
        int id = b["group_id"].get<int>();
        const int parent = b.value("parent_id", -1);
        // Checked before an id is drawn, so a refused request uses up no number.
        if (parent != -1 && !findById(st["groups"], parent))
            return c.reply(refused("no such parent group"));
        if (id == -1) {
            id = nextChatId(st, "group");
            st["groups"].push_back(Json{{"id", id}, {"group_name", b["group_name"]}, {"parent_id", parent}});
        } else {
            Json* g = findById(st["groups"], id);
            if (!g)
                return c.reply(refused("no such group"));
            // Keeps the groups a tree. Moving group 1 into group 2 is refused: the walk from 2
            // reaches its parent 1. Naming the group itself as parent is refused on the first
            // step.
            if (parent != -1 && groupInside(st["groups"], parent, id))
                return c.reply(refused("a group cannot go inside itself"));
            (*g)["group_name"] = b["group_name"];
            (*g)["parent_id"] = parent;
        }
        c.reply(Json{{"code", 0}, {"group_id", id}});
    });

    authed("GET", "/delgroup", [](Call& c, Json& st) {
        const int id = intParam(c, "group_id");
        auto& groups = st["groups"];
        if (!findById(groups, id))
            return c.reply(refused("no such group"));
        // The group goes with the groups inside it; their chats become ungrouped.
        auto gone = [&groups, id](int group) { return group != -1 && groupInside(groups, group, id); };
        // Chats are ungrouped while the groups still exist, since `gone` climbs the parent links
        // in that list.
        for (auto& chat : st["chats"])
            if (gone(chat.value("group_id", -1)))
                chat["group_id"] = -1;
        // The survivors go into a new list, so `groups` stays whole during the test. Take 10
        // inside 2 inside 1, and delete 1: had 2 already been removed, the walk from 10 would end
        // at the missing 2 and 10 would be kept by mistake.
        Json kept = Json::array();
        for (const auto& g : groups)
            if (!gone(g.value("id", -1)))
                kept.push_back(g);
        groups = kept;
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    authed("GET", "/addtogroup", [](Call& c, Json& st) {
        Json* chat = findById(st["chats"], intParam(c, "chat_id"));
        // Converted first, so the client's -999 becomes -1 and skips the check that the group
        // exists.
        const int group = storedGroupId(intParam(c, "group_id"));
        if (!chat || (group != -1 && !findById(st["groups"], group)))
            return c.reply(refused("no such chat or group"));
        (*chat)["group_id"] = group;
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    authed("GET", "/addlisttogroup", [](Call& c, Json& st) {
        const int group = storedGroupId(intParam(c, "group_id"));
        if (group != -1 && !findById(st["groups"], group))
            return c.reply(refused("no such group"));
        // The chats are collected first and changed only when the whole list has been read, so one
        // bad id leaves them all as they were. The pointers hold because the chat list itself does
        // not change in between.
        std::vector<Json*> chats;
        const std::string list = c.param("chatlist").value_or("");
        size_t from = 0;
        // An empty list skips the loop and is answered with ok. The test allows `from` to equal
        // the size, so "3," yields a last empty id, which is refused.
        while (from <= list.size() && !list.empty()) {
            const size_t comma = list.find(',', from);
            const std::string id = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            Json* chat = nullptr;
            // stoi throws on text that does not start with a number and on one too large for an
            // int. Both leave `chat` null and are refused like an unknown id.
            try {
                chat = findById(st["chats"], std::stoi(id));
            } catch (...) {
            }
            if (!chat)
                return c.reply(refused("no such chat " + id));
            chats.push_back(chat);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        for (Json* chat : chats)
            (*chat)["group_id"] = group;
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    authed("GET", "/updatechat", [](Call& c, Json& st) {
        Json* chat = findById(st["chats"], intParam(c, "chatid"));
        const std::string name = c.param("chatname").value_or("");
        if (!chat || name.empty())
            return c.reply(refused("no such chat or empty name"));
        (*chat)["chatname"] = name;
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    authed("GET", "/delchat", [](Call& c, Json& st) {
        const int id = intParam(c, "chatid");
        auto& chats = st["chats"];
        auto it = std::find_if(chats.begin(), chats.end(), [id](const Json& ch) { return ch.value("id", -1) == id; });
        if (it == chats.end())
            return c.reply(refused("no such chat"));
        chats.erase(it);
        // The messages go with their chat. remove_if moves the ones to keep to the front in their
        // order, and erase cuts off the rest.
        auto& msgs = st["messages"];
        msgs.erase(std::remove_if(msgs.begin(), msgs.end(), [id](const Json& m) { return m.value("chat_id", -1) == id; }),
                   msgs.end());
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    // Exports ------------------------------------------------------------------------------------

    // The chat as a markdown document, or a JSON error object when it cannot be exported.
    auto exportChat = [](Call& c, bool pdf) {
        if (!c.user())
            return c.reply(refused("token invalid", 401));
        Json& st = chatState(c);
        const int chatid = intParam(c, "chatid");
        Json* chat = findById(st["chats"], chatid);
        if (!chat)
            return c.reply(refused("no such chat"));
        // The chat name becomes the title and each question a second-level heading with its answer
        // below. A chat without messages gives a document with the title alone.
        std::string md = "# " + (*chat)["chatname"].get<std::string>() + "\n\n";
        for (const auto& m : st["messages"]) {
            if (m.value("chat_id", -1) != chatid)
                continue;
            md += "## " + m.value("request", std::string()) + "\n\n" + m.value("content", std::string()) + "\n\n";
        }
        if (!pdf)
            return c.replyText(md, "text/markdown; charset=utf-8");
        // The PDF is made from the same markdown, so both exports have the same content in the
        // same order.
        c.replyText(chatPdfFromMarkdown(md), "application/pdf");
    };
    s.route("GET", "/getmd", [exportChat](Call& c) { exportChat(c, false); });
    s.route("GET", "/getpdf", [exportChat](Call& c) { exportChat(c, true); });

    // Bots and models -----------------------------------------------------------------------------

    // A bot's reply: code 1 lines carry the whole text so far, code 2 and 3 a tool call's start
    // and end, a negative code an error, code 0 the end. A question naming "weather" or "tool"
    // calls a tool, one naming "audio" or "picture" gets that in its answer, one naming "error"
    // is refused; attached files are acknowledged by name.
    s.route("POST", "/bot", [](Call& c) {
        Json& st = chatState(c);
        if (!c.user())
            return streamBody(c, "/bot", refused("token invalid", -1).dump() + "\n", {});
        Json* bot = findById(st["bots"], intParam(c, "botid"));
        if (!bot)
            return streamBody(c, "/bot", refused("no such bot", -1).dump() + "\n", {});
        const Json body = c.jsonBody();
        // Takes the first of "prompt", "content" and "query" that is present, so an empty "prompt"
        // still wins over a filled "content". With none of them, or a body that is no object, the
        // question is empty.
        std::string question = body.is_object() ? body.value("prompt", body.value("content", body.value("query", std::string()))) : "";
        // Counts each question to a known bot, including one that is answered with the error line
        // below.
        st["botmessages"] = st["botmessages"].get<int>() + 1;
        auto has = [&](const char* word) { return question.find(word) != std::string::npos; };
        std::string lines;
        auto line = [&](const Json& j) { lines += j.dump() + "\n"; };
        if (has("error")) {
            line(Json{{"code", -1}, {"msg", "The bot cannot answer that."}});
        } else {
            if (has("weather") || has("tool")) {
                // The start of the same call is sent twice before its single end, so the client
                // has to cope with a repeated start.
                line(Json{{"code", 2}, {"msg", "get_weather"}});
                line(Json{{"code", 2}, {"msg", "get_weather"}});
                line(Json{{"code", 3}, {"msg", "get_weather"}});
            }
            std::string answer = (*bot)["name"].get<std::string>() + " 回答：" + question;
            if (body.is_object() && body.contains("files") && body["files"].is_array())
                for (const auto& f : body["files"])
                    answer += "\n\nReceived " + f.value("filename", std::string()) + ".";
            // Links are built from the Host header of the request, so they lead back to the
            // address the client used.
            const std::string base = "https://" + c.req.get_header_value("Host");
            if (has("audio"))
                answer += "\n\n<audio src=\"" + base + "/voice/answer1.mp3\">";
            if (has("picture"))
                answer += "\n\n![a picture](" + base + "/img/user.png)";
            answer += "\n\n— done.";
            std::string sofar;
            for (const auto& piece : textPieces(answer)) {
                // Differs from "/chat", where each line holds only new text: here "abcdefgh" goes
                // out as "abcdef" and then "abcdefgh". The client must replace what it shows and
                // not append.
                sofar += piece;
                line(Json{{"code", 1}, {"msg", sofar}});
            }
        }
        // Sent after an error as well, so every reply that gets this far ends with a code 0 line.
        line(Json{{"code", 0}, {"msg", "ok"}});
        streamBody(c, "/bot", lines, lineSplits(lines));
    });

    authed("GET", "/clearbotmessages", [](Call& c, Json& st) {
        st["botmessages"] = 0;
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    authed("POST", "/botuploadfile", [](Call& c, Json& st) {
        if (!c.req.has_file("file"))
            return c.reply(refused("no file"));
        const auto file = c.req.get_file_value("file");
        if (file.filename.empty())
            return c.reply(refused("no file name"));
        const bool oss = c.param("oss").value_or("") == "true";
        // Gives each upload a folder of its own, so two files with the same name have different
        // paths.
        const int n = nextChatId(st, "file");
        Json files{{"file_name", file.filename},
                   {"file_path", "botfiles/" + std::to_string(n) + "/" + file.filename},
                   {"size", file.content.size()}};
        // `files` is what the client gets and `stored` what is kept. The bytes and the inner path
        // go into `stored` alone and do not appear in the reply.
        Json stored = files;
        if (oss) {
            // The object store's address of the file, which the service hands out to show it.
            const std::string path = "/oss/" + std::to_string(n) + "/" + file.filename;
            // The address is handed out encoded, while "osspath" keeps the plain form. The server
            // decodes the path of a request, so the "/oss/" route compares plain text with plain
            // text.
            files["ossname"] = "https://" + c.req.get_header_value("Host") + ossEncoded(path);
            stored = files;
            stored["osspath"] = path;
        }
        stored["content"] = Json::binary(std::vector<std::uint8_t>(file.content.begin(), file.content.end()));
        st["botfiles"].push_back(stored);
        c.reply(Json{{"code", 0}, {"files", files}});
    });

    s.route("GET", "/oss/*", [](Call& c) {
        // Uploads made without "oss" have no "osspath" and count as an empty string, which cannot
        // equal a path that begins with "/oss/".
        for (const Json& f : c.data["chat"]["botfiles"])
            if (f.value("osspath", std::string()) == c.req.path) {
                const auto& bin = f["content"].get_binary();
                return c.replyText(std::string(bin.begin(), bin.end()), ossContentType(c.req.path));
            }
        c.res.status = 404;
        c.replyText("not found");
    });

    // A bot's uploaded logo, by its stored name ("logo": "/botfile/<name>"). The client puts the
    // logo after the service root and a "/", so the path it asks for starts with two slashes.
    const auto botLogo = [](Call& c) {
        // Searching for the marker covers both registered forms: it is at 0 in "/botfile/a.png"
        // and at 1 in "//botfile/a.png", and both give "a.png".
        const std::string name = c.req.path.substr(c.req.path.find("/botfile/") + std::strlen("/botfile/"));
        for (const Json& f : c.data["chat"]["botfiles"]) {
            const std::string stored = f.value("file_path", std::string());
            // Compares the end of the stored path with "/" and the name. For
            // "botfiles/0/translator.png", 25 bytes, and a name of 14 the comparison starts at 10,
            // the slash. Including the slash keeps "or.png" from matching, and the size test keeps
            // the subtraction from going below zero. Of several files with the same name the
            // earliest upload is served.
            if (!name.empty() && f.contains("content") && stored.size() > name.size() &&
                stored.compare(stored.size() - name.size() - 1, std::string::npos, "/" + name) == 0) {
                const auto& bin = f["content"].get_binary();
                return c.replyText(std::string(bin.begin(), bin.end()), ossContentType(name));
            }
        }
        c.res.status = 404;
        c.replyText("not found");
    };
    s.route("GET", "/botfile/*", botLogo);
    s.route("GET", "//botfile/*", botLogo);

    authed("POST", "/updatebot", [](Call& c, Json& st) {
        Json b = c.jsonBody();
        // The replies of this route carry an "id" even when refused, null here because none has
        // been settled yet.
        if (!b.is_object() || b.value("name", "").empty())
            return c.reply(Json{{"code", 1}, {"msg", "bot name missing"}, {"id", nullptr}});
        const std::string owner = (*c.user())["email"];
        int id = b.value("id", -1);
        if (id == -1) {
            id = nextChatId(st, "bot");
            b["id"] = id;
            if (!b.contains("starters"))
                b["starters"] = " ";  // the opening line off
            // The owner is kept in a separate table under the id as text, since JSON object keys
            // are strings. It stays out of the bot record, which the client can replace as a
            // whole.
            st["botOwners"][std::to_string(id)] = owner;
            st["bots"].push_back(b);
        } else {
            // An edit replaces the whole record, so a field left out of the request is lost. An
            // unknown bot and one of another account get the same answer.
            Json* bot = findById(st["bots"], id);
            if (!bot || botOwnerOf(st, *bot) != owner)
                return c.reply(Json{{"code", 1}, {"msg", "no such bot"}, {"id", id}});
            *bot = b;
        }
        c.reply(Json{{"code", 0}, {"id", id}});
    });

    authed("GET", "/botlist", [](Call& c, Json& st) {
        const bool shared = c.param("bottype").value_or("") == "SHARED";
        const std::string caller = (*c.user())["email"];
        Json out = Json::array();
        // Leaves out the FAQ bot, then takes the bots on the side asked for. The shared list
        // ignores the owner; the own list keeps only the caller's.
        for (const auto& b : st["bots"])
            if (b.value("bottype", "") != "FAQ" && (b.value("bottype", "") == "SHARED") == shared
                && (shared || botOwnerOf(st, b) == caller))
                out.push_back(b);
        c.reply(Json{{"code", 0}, {"data", out}});
    });

    authed("GET", "/deletebot", [](Call& c, Json& st) {
        const int id = intParam(c, "botid");
        const std::string caller = (*c.user())["email"];
        auto& bots = st["bots"];
        auto it = std::find_if(bots.begin(), bots.end(), [id](const Json& b) { return b.value("id", -1) == id; });
        // Shared bots cannot be deleted here, not even by their owner. The end test has to come
        // first, as the later ones read through the iterator.
        if (it == bots.end() || it->value("bottype", "") == "SHARED" || botOwnerOf(st, *it) != caller)
            return c.reply(refused("no such bot of yours"));
        bots.erase(it);
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    // Lists the "models" objects only. The names in "chat_models" are not reported here, although
    // POST "/chat" accepts them.
    authed("GET", "/v1/models", [](Call& c, Json& st) {
        c.reply(Json{{"code", 0}, {"object", "list"}, {"data", st["models"]}});
    });
}

}  // namespace standin
