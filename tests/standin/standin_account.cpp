// Accounts: the demo user, sign-in and the user options.

#include "standin.h"

#include <httplib.h>

#include <cctype>

namespace standin {

namespace {
Json userReply(const Json& u, const std::string& token)
{
    Json out{{"code", 0}, {"msg", "ok"}};
    for (const char* key : {"username", "userimg", "appid", "appsecretkey", "all_charge_token", "all_free_token",
                            "free_token_usage", "charge_token_usage", "last_chatid", "appenckey", "email"})
        if (u.contains(key))
            out[key] = u[key];
    out["access_token"] = token;
    return out;
}

bool sameIgnoringCase(std::string a, std::string b)
{
    auto lower = [](std::string& s) {
        for (char& ch : s)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
    };
    lower(a);
    lower(b);
    return a == b;
}

Json refused(const std::string& msg, int code = 1)
{
    return Json{{"code", code}, {"msg", msg}};
}
}  // namespace

void seedAccount(Json& data)
{
    data["users"] = Json::array();
    data["users"].push_back(Json{
        {"id", 1},
        {"email", "demo@velnor.test"},
        {"password", "Demo1234"},
        {"username", "Demo"},
        {"userimg", "/img/user.png"},
        {"appid", "app-demo-0001"},
        {"appsecretkey", "demo-app-secret"},
        {"all_charge_token", 5000},
        {"all_free_token", 1000},
        {"free_token_usage", 120},
        {"charge_token_usage", 300},
        {"last_chatid", 0},
        {"appenckey", "0123456789abcdef0123456789abcdef"},
        {"options",
         {{"realtimeregnition", false},
          {"realtimetranslate", false},
          {"cloudregnition", true},
          {"recognitionwithspeaker", false},
          {"defaulttranscribelanguage", "zh"},
          {"splitpackagetime", 5},
          {"uselocal", "zh"}}},
    });
    data["captchas"] = Json::object();
    data["appversion"] = "1.3.0";
}

void installAccountRoutes(Standin& s)
{
    s.route("POST", "/login", [](Call& c) {
        Json body = c.jsonBody();
        if (!body.is_object())
            return c.reply(refused("bad request"));
        const std::string key = body.value("captcha_key", "");
        const std::string text = body.value("captcha_text", "");
        auto& captchas = c.data["captchas"];
        auto it = captchas.find(key);
        const bool captchaOk = it != captchas.end() && !text.empty() &&
                               sameIgnoringCase(it->get<std::string>(), text);
        if (it != captchas.end())
            captchas.erase(it);  // a captcha answers once
        if (!captchaOk)
            return c.reply(refused("验证码错误 / wrong captcha"));
        for (auto& u : c.data["users"]) {
            if (u.value("email", "") == body.value("username", "") && u.value("password", "") == body.value("password", "")) {
                const std::string token = Standin::randomToken();
                c.data["tokens"][token] = u["email"];
                return c.reply(userReply(u, token));
            }
        }
        c.reply(refused("用户名或密码错误 / wrong user name or password"));
    });

    s.route("GET", "/user", [](Call& c) {
        Json* u = c.user();
        if (!u)
            return c.reply(refused("token invalid", 401));
        c.reply(userReply(*u, *c.param("access_token")));
    });

    s.route("GET", "/getuseroption", [](Call& c) {
        Json* u = c.user();
        if (!u)
            return c.reply(refused("token invalid", 401));
        c.reply(Json{{"code", 0}, {"data", (*u)["options"]}});
    });

    s.route("POST", "/setuseroption", [](Call& c) {
        Json* u = c.user();
        if (!u)
            return c.reply(refused("token invalid", 401));
        Json body = c.jsonBody();
        if (!body.is_object())
            return c.reply(refused("bad options"));
        (*u)["options"] = body;
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    s.route("GET", "/logout", [](Call& c) {
        if (!c.user())
            return c.reply(refused("token invalid", 401));
        c.data["tokens"].erase(*c.param("access_token"));
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    s.route("GET", "/checkappversion", [](Call& c) {
        c.reply(Json{{"code", 0}, {"current_version", c.data["appversion"]}});
    });
}

}  // namespace standin
