// The bot designer's side of the service: own bots with their publication state ("type"), the
// shared list of every bot made public, the messages sent to each bot (a clear forgets them all),
// and API plugins whose parameter lists travel as JSON texts.

#include "standin.h"

#include <httplib.h>

namespace standin {

namespace {

bool botsIsShared(const Json& b)
{
    return b.value("bottype", "") == "SHARED" || b.value("type", "") == "SHARED";
}

}  // namespace

void seedBots(Json& data)
{
    Json& bots = data["chat"]["bots"];
    for (Json& b : bots) {
        if (b.value("id", -1) != 1)
            continue;
        b["type"] = "PUBLISHED";
        b["instructions"] = "你是会议助手，回答简洁。";
        b["starterlist"] = Json::array({{{"startertext", "总结上次会议"}}, {{"startertext", "列出待办事项"}}});
        b["suggestions"] = 1;
        b["files"] = Json::array({{{"file_name", "会议模板.docx"}, {"file_path", "botfiles/1/会议模板.docx"}, {"size", 2048}}});
        b["knowledge"] = 1;
        b["websearching"] = 0;
        b["codeinterpreter"] = 1;
        b["actions"] = Json::array({{{"plugin_id", 1}, {"name", "天气查询"}, {"type", "plugin"}}});
    }
    data["chat"]["botmessagesById"] = Json::object({{"1", 2}, {"2", 1}});

    // The service sends a plugin's headers and parameter lists as JSON texts.
    for (const char* list : {"plugins", "publicPlugins"})
        for (Json& p : data["workspace"][list])
            for (const char* key : {"headers", "input", "output"})
                if (p.contains(key) && !p[key].is_string())
                    p[key] = p[key].dump();
    data["workspace"]["publicPlugins"].push_back(Json{
        {"id", 101},
        {"name_of_human", "Translate text"},
        {"name_of_model", "translate"},
        {"description", "Translates a text with a paid service"},
        {"url", "https://translate.example/v2"},
        {"method", "POST"},
        {"headers", R"([{"X-Api-Key":"public-secret-987","description":"","datatype":"string"}])"},
        {"input", R"([{"text":"","description":"","datatype":"string"}])"},
        {"output", "[]"},
        {"type", "SHARED"}});
}

void installBotRoutes(Standin& s)
{
    // The service keeps one bot conversation per user.
    s.ownedPerAccount("chat", "botmessages", 0);
    s.ownedPerAccount("chat", "botmessagesById", Json::object());

    auto authed = [&s](const std::string& method, const std::string& path, std::function<void(Call&, Json&)> h) {
        s.route(method, path, [h](Call& c) {
            if (!c.user())
                return c.reply(Json{{"code", 401}, {"msg", "token invalid"}});
            h(c, c.data["chat"]);
        });
    };

    // Own bots are the account's, whatever their publication state; the shared list holds every
    // bot made public.
    authed("GET", "/botlist", [](Call& c, Json& st) {
        const bool shared = c.param("bottype").value_or("") == "SHARED";
        Json out = Json::array();
        const std::string caller = (*c.user())["email"];
        for (const Json& b : st["bots"]) {
            const std::string kind = b.value("bottype", "");
            if (kind == "FAQ")
                continue;
            if (shared ? botsIsShared(b) : kind != "SHARED" && botOwnerOf(st, b) == caller)
                out.push_back(b);
        }
        c.reply(Json{{"code", 0}, {"data", out}});
    });

    // The messages sent to each bot are counted apart.
    Handler bot = s.routeFor("POST", "/bot");
    s.route("POST", "/bot", [bot](Call& c) {
        if (bot)
            bot(c);
        const std::string id = c.param("botid").value_or("");
        Json& counts = c.data["chat"]["botmessagesById"];
        if (c.user() && !id.empty())
            counts[id] = counts.value(id, 0) + 1;
    });

    authed("GET", "/clearbotmessages", [](Call& c, Json& st) {
        // The service keeps one bot conversation per user and names no bot here.
        if (c.param("botid"))
            return c.reply(refused("unexpected parameter botid"));
        st["botmessages"] = 0;
        st["botmessagesById"] = Json::object();
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });
}

}  // namespace standin
