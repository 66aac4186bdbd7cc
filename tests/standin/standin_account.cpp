// Accounts: the demo user, sign-in, registration and recovery with e-mail codes, the back-office
// role, help and support, and account deletion.
//
// Tokens: data["tokens"] maps every valid token to its account's e-mail. A back-office token
// (from /backend/switchtobackend) is also listed in data["backend_tokens"] (token -> e-mail), so
// back-office routes can tell it from a user token.

#include "standin.h"

#include <QBuffer>
#include <QImage>
#include <cctype>
#include <cstdio>

#include "build_settings.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace standin {

namespace {
// Signs callers in by several routes and keeps each session as a row in a shared JSON state, which
// the helpers edit in place. seedAccount fills the tables that the handlers rely on, so it comes
// before the requests; installAccountRoutes then registers one handler per path. A token route
// asks c.user() for the account first and refuses with 401 without one. Registration and recovery
// need two steps: a signed request stores an e-mail code, and the next request spends it. Captchas
// work alike, with a picture drawn under a key and the sign-in form answering under the same key.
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

// Takes both strings by value because it lowercases its own copies; the caller's text keeps its
// spelling.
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

// Returns a pointer into the "users" array, or null when no address matches. The pointer dies when
// that array grows or is replaced, so use it up before changing the list.
Json* findUser(Json& data, const std::string& email)
{
    for (auto& u : data["users"])
        if (sameIgnoringCase(u.value("email", ""), email))
            return &u;
    return nullptr;
}

// Adds a token without removing earlier ones, so an account can hold several sessions at once. The
// stored address is the account's own spelling, which dropTokensOf later compares exactly.
std::string signIn(Json& data, const Json& user)
{
    const std::string token = Standin::randomToken();
    data["tokens"][token] = user["email"];
    return token;
}

// Reports failure through good, not through the result: an odd length gives an empty string, and a
// bad character leaves the bytes decoded so far. Check good before using the text. Empty input
// counts as good and gives no bytes.
std::string fromHex(const std::string& hex, bool& good)
{
    good = hex.size() % 2 == 0;
    std::string out;
    for (size_t i = 0; good && i < hex.size(); i += 2) {
        // Captures good by reference, so one bad character ends the outer loop at its next test.
        auto nib = [&](char ch) -> int {
            if (ch >= '0' && ch <= '9') return ch - '0';
            if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
            good = false;
            return 0;
        };
        // The first character is the high half: "4a" gives 4 << 4 | 10, which is 74.
        out += char(nib(hex[i]) << 4 | nib(hex[i + 1]));
    }
    return out;
}

// AES-CBC with PKCS#7 padding: hex of IV and ciphertext under the key text's bytes.
std::optional<std::string> aesDecryptHex(const std::string& key, const std::string& hex)
{
    // The key's length in bytes picks the AES variant. Any other length leaves cipher null, and
    // the call returns nothing.
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                             : key.size() == 32 ? EVP_aes_256_cbc()
                                                : nullptr;
    bool good = false;
    const std::string bytes = fromHex(hex, good);
    // The first 16 bytes are the IV, and PKCS#7 always yields at least one block, even for empty
    // text, so 32 bytes is the least that can be valid. This test also keeps the offset and the
    // length below from running past the data.
    if (!cipher || !good || bytes.size() < 32 || bytes.size() % 16 != 0)
        return std::nullopt;
    // The smart pointer frees the context on each return path, the failed ones included.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    // One block longer than the ciphertext, because the IV is counted too. That is the room
    // EVP_DecryptUpdate may ask for: input length plus one block.
    std::string out(bytes.size(), '\0');
    int n = 0, tail = 0;
    // The order is fixed: init takes key and IV, update writes n bytes, and final writes the
    // held-back last block right after them. Final also fails when the padding is wrong, which is
    // how most wrong keys show up.
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, u(key), u(bytes)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, u(bytes) + 16, int(bytes.size() - 16)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) != 1)
        return std::nullopt;
    // Cuts off the padding. A 20-character address fills 32 bytes of ciphertext with 12 bytes of
    // padding; update gives 16, final gives 4, and 20 remain.
    out.resize(size_t(n + tail));
    return out;
}

// The e-mail code request is signed with the address enciphered under the app text and the tick.
bool signatureMatches(const std::string& email, const std::string& tick, const std::string& sign)
{
    if (tick.empty() || tick.size() > 19)
        return false;
    for (char ch : tick)
        if (!std::isdigit(static_cast<unsigned char>(ch)))
            return false;
    using namespace std::chrono;
    // Microseconds since the epoch, the unit the tick must use. The limit below is 600,000,000 of
    // them, ten minutes either way.
    const long long now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    if (std::llabs(now - std::stoll(tick)) > 10LL * 60 * 1000 * 1000)
        return false;  // a stale or future tick
    // App text and tick together form the AES key, so their joint length must be 16, 24 or 32
    // bytes. A present-day tick has 16 digits, so an 8-byte text, for example, would give AES-192.
    // The deciphered address must equal the given one exactly, letter case included.
    const auto plain = aesDecryptHex(std::string(velnor::build::kEmailCodeAppText) + tick, sign);
    return plain && *plain == email;
}

// Four digits, drawn by captchaPng.
std::string captchaText()
{
    const std::string digits = Standin::randomToken(4);
    std::string out;
    // Digits stay as they are, while the letters a to f become 4 to 9: 'c' gives (2 + 4) % 10,
    // which is 6.
    for (char ch : digits.substr(0, 4))
        out += char('0' + (std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (ch - 'a') + 4) % 10);
    return out;
}

// A PNG of the digits in a 5 by 7 dot font, scaled up, with a few stray dots.
std::string captchaPng(const std::string& text)
{
    // Indexed by digit, then by row from the top; a '1' is an inked dot.
    static const char* const glyphs[10][7] = {
        {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}, {"00100", "01100", "00100", "00100", "00100", "00100", "01110"},
        {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}, {"11110", "00001", "00001", "01110", "00001", "00001", "11110"},
        {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}, {"11111", "10000", "11110", "00001", "00001", "10001", "01110"},
        {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}, {"11111", "00001", "00010", "00100", "01000", "01000", "01000"},
        {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}, {"01110", "10001", "10001", "01111", "00001", "00010", "01100"},
    };
    const int scale = 5;
    // Each digit takes a cell 7 dots wide. Four digits give 4 * 35 + 10 = 150 pixels by 55.
    QImage img(int(text.size()) * 7 * scale + 2 * scale, 11 * scale, QImage::Format_RGB32);
    img.fill(qRgb(240, 244, 250));
    for (size_t i = 0; i < text.size(); ++i) {
        // Used as an index without a check, so the text may hold nothing but '0' to '9'.
        const int digit = text[i] - '0';
        // Glyphs are 25 pixels wide at a step of 35, which leaves a gap of 10. Every second digit
        // sits 2 pixels lower; its last row ends at 10 + 2 + 35 = 47, still inside the 55.
        const int x0 = scale + int(i) * 7 * scale, y0 = 2 * scale + int(i % 2) * 2;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (glyphs[digit][row][col] == '1')
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            img.setPixel(x0 + col * scale + dx, y0 + row * scale + dy, qRgb(30, 60, 120));
    }
    // Each pair of characters becomes one grey dot, and the remainders keep it inside the picture.
    // In a picture of 150 by 55, the pair "aa" lands at 679 % 150 = 79 and 291 % 55 = 16.
    const std::string noise = Standin::randomToken(24);
    for (size_t i = 0; i + 1 < noise.size(); i += 2)
        img.setPixel(int(static_cast<unsigned char>(noise[i]) * 7) % img.width(),
                     int(static_cast<unsigned char>(noise[i + 1]) * 3) % img.height(), qRgb(150, 150, 150));
    QByteArray bytes;
    // The buffer writes straight into bytes, which therefore has to be declared first and outlive
    // it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string newEmailCode()
{
    const std::string hex = Standin::randomToken(4);
    // The remainder is 0 to 899999, so the code runs from 100000 to 999999 and has six digits with
    // no leading zero. A drawn value of 1000000 gives 200000.
    return std::to_string(std::stoul(hex, nullptr, 16) % 900000 + 100000);
}

// The e-mail code of an address answers once.
bool takeEmailCode(Json& data, const std::string& email, const std::string& code)
{
    auto& codes = data["emailcodes"];
    auto it = codes.find(email);
    // The address is looked up exactly as it was stored, unlike in findUser, so both requests must
    // spell it alike. An empty or wrong code returns here and leaves the stored one in place for
    // another try.
    if (it == codes.end() || code.empty() || it->get<std::string>() != code)
        return false;
    codes.erase(it);
    return true;
}

// Ends every session of an account, back-office ones included. The match is exact, so pass the
// address as the account stores it.
void dropTokensOf(Json& data, const std::string& email)
{
    for (const char* table : {"tokens", "backend_tokens"}) {
        // Builds a new table instead of erasing rows while walking over them, which would disturb
        // the iteration.
        Json kept = Json::object();
        for (auto& [tok, who] : data[table].items())
            if (who != email)
                kept[tok] = who;
        data[table] = kept;
    }
}

// Only builds the record; the caller appends it. The options start as a copy of what the first
// account holds at that moment, not of fixed defaults.
Json newUser(Json& data, const std::string& email, const std::string& nickname, const std::string& password)
{
    int id = 0;
    // Takes the highest id and adds one, so gaps left by deleted accounts do no harm: with ids 1
    // and 5 the next is 6.
    for (const auto& u : data["users"])
        id = std::max(id, u.value("id", 0));
    // "username" is the account's identity (the back office's "User ID"), unique as the service
    // keeps it: a nickname another account already has gets a number after it.
    auto taken = [&data](const std::string& name) {
        for (const auto& u : data["users"])
            if (u.value("username", "") == name)
                return true;
        return false;
    };
    std::string username = nickname;
    // Counting starts at 2 and goes on until a name is free: with "Ann" and "Ann 2" taken, the
    // result is "Ann 3". The comparison respects letter case.
    for (int n = 2; taken(username); ++n)
        username = nickname + " " + std::to_string(n);
    return Json{{"id", id + 1},
                {"email", email},
                {"password", password},
                {"username", username},
                {"userimg", "/img/user.png"},
                {"appid", ""},
                {"appsecretkey", ""},
                {"all_charge_token", 0},
                {"all_free_token", 1000},
                {"free_token_usage", 0},
                {"charge_token_usage", 0},
                {"last_chatid", 0},
                {"appenckey", Standin::randomToken(16)},
                {"operator", false},
                {"options", data["users"][0]["options"]}};
}
}  // namespace

// Assigns whole tables, so a second call throws away registered accounts, pending codes and
// support rows. It leaves "tokens" alone.
void seedAccount(Json& data)
{
    // The demo user must come first: the operator below is copied from element 0, and newUser
    // takes its options from there.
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
        {"last_chatid", 1},
        {"appenckey", "0123456789abcdef0123456789abcdef"},
        {"operator", false},
        {"options",
         {{"realtimeregnition", false},
          {"realtimetranslate", false},
          {"cloudregnition", true},
          {"recognitionwithspeaker", false},
          {"defaulttranscribelanguage", "zh"},
          {"splitpackagetime", 5},
          {"splitpackage", 30},
          {"uselocal", "zh"}}},
    });
    // An operator of the maker, for the back office.
    Json op = data["users"][0];
    // The copy shares the demo user's options, app fields and token counts; what identifies an
    // account has to be changed here. Ids must stay distinct.
    op["id"] = 2;
    op["email"] = "operator@velnor.test";
    op["password"] = "Operator1234";
    op["username"] = "Operator";
    op["appenckey"] = "fedcba9876543210fedcba9876543210";
    op["operator"] = true;
    data["users"].push_back(op);
    // The tables start as empty objects rather than null because the handlers look keys up in
    // them, and value() in /getsupporthistory needs an object.
    data["captchas"] = Json::object();
    data["emailcodes"] = Json::object();
    data["backend_tokens"] = Json::object();
    data["wechat_codes"] = Json::object();   // authorisation code -> e-mail
    data["google_idtokens"] = Json::object(); // ID token -> e-mail
    data["support"] = Json::object();         // e-mail -> rows [id, time, message JSON text]
    data["faqbot"] = Json::array({7, "Hi, I am the help bot. Ask me about your pen."});
    data["appversion"] = "1.3.0";
}

// The handlers capture no state of their own and reach everything through the Call they are given.
// Each one answers exactly once, so a refusal returns at once.
void installAccountRoutes(Standin& s)
{
    s.route("POST", "/login", [](Call& c) {
        Json body = c.jsonBody();
        if (!body.is_object())
            return c.reply(refused("bad request"));
        const std::string key = body.value("captcha_key", "");
        const std::string text = body.value("captcha_text", "");
        // Has to be a reference: the iterator below is later erased through it, which a copy of
        // the table would not allow.
        auto& captchas = c.data["captchas"];
        auto it = captchas.find(key);
        // The end test comes first because an unknown key has no text to read. Letter case is
        // ignored, and an empty answer fails.
        const bool captchaOk = it != captchas.end() && !text.empty() &&
                               sameIgnoringCase(it->get<std::string>(), text);
        if (!captchaOk)
            return c.reply(refused("验证码错误 / wrong captcha"));
        // The form keeps its image after a wrong password, so its key stays good until a sign-in
        // with it succeeds (or the form asks for a new image).
        for (auto& u : c.data["users"]) {
            // The form's "username" field carries the e-mail address. Both fields are compared
            // exactly here, letter case included, unlike the lookup by findUser.
            if (u.value("email", "") == body.value("username", "") && u.value("password", "") == body.value("password", "")) {
                captchas.erase(it);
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
        // Hands back the caller's own token instead of issuing another.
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
        // The body replaces the stored options as a whole. Nothing is merged, so a client must
        // send each field it wants to keep.
        Json body = c.jsonBody();
        if (!body.is_object())
            return c.reply(refused("bad options"));
        (*u)["options"] = body;
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    s.route("GET", "/logout", [](Call& c) {
        if (!c.user())
            return c.reply(refused("token invalid", 401));
        // Ends this one session; other tokens of the same account go on working.
        c.data["tokens"].erase(*c.param("access_token"));
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    s.route("GET", "/checkappversion", [](Call& c) {
        c.reply(Json{{"code", 0}, {"current_version", c.data["appversion"]}});
    });

    s.route("GET", "/login_page_code", [](Call& c) {
        const std::string code = c.param("code").value_or("");
        auto& codes = c.data["wechat_codes"];
        auto it = codes.find(code);
        if (code.empty() || c.param("state").value_or("").empty() || it == codes.end())
            return c.reply(refused("invalid code"));
        // Copied before the erase, which invalidates the iterator. The code is spent even when no
        // account has the address, so a second try needs a new code.
        const std::string email = it->get<std::string>();
        codes.erase(it);
        Json* u = findUser(c.data, email);
        if (!u)
            return c.reply(refused("no such user"));
        c.reply(Json{{"code", 0}, {"access_token", signIn(c.data, *u)}});
    });

    s.route("POST", "/googleoauthsign", [](Call& c) {
        const Json body = c.jsonBody();
        // The presence test must precede the access: body is const, and operator[] on a const
        // object requires the key to exist.
        if (!body.is_object() || !body.contains("idtoken") || !body["idtoken"].is_string())
            return c.reply(refused("bad request"));
        auto& known = c.data["google_idtokens"];
        // The row is read and not erased, so the same ID token can sign in again, unlike a code in
        // /login_page_code.
        auto it = known.find(body["idtoken"].get<std::string>());
        if (it == known.end())
            return c.reply(refused("google sign-in refused"));
        Json* u = findUser(c.data, it->get<std::string>());
        if (!u)
            return c.reply(refused("no such user"));
        c.reply(Json{{"code", 0}, {"access_token", signIn(c.data, *u)}});
    });

    s.route("GET", "/checkreguserexists", [](Call& c) {
        if (findUser(c.data, c.param("email").value_or("")))
            return c.reply(ok());
        c.reply(refused("user not exists"));
    });

    s.route("GET", "/sendemailcode", [](Call& c) {
        const std::string email = c.param("email").value_or("");
        if (email.find('@') == std::string::npos)
            return c.reply(refused("invalid email"));
        if (!signatureMatches(email, c.param("tick").value_or(""), c.param("sign").value_or("")))
            return c.reply(refused("invalid sign"));
        const std::string code = newEmailCode();
        // Overwrites an earlier code for the address, so only the latest one counts.
        c.data["emailcodes"][email] = code;  // "sent": tests read it from the state
        std::printf("velnor-standin: mail to %s: your verification code is %s\n", email.c_str(), code.c_str());
        // Flushed so that a process reading the output through a pipe sees the code right away
        // instead of when the buffer fills.
        std::fflush(stdout);
        c.reply(ok());
    });

    s.route("GET", "/registeruser", [](Call& c) {
        const std::string email = c.param("email").value_or("");
        const std::string nickname = c.param("nickname").value_or("");
        const std::string password = c.param("password").value_or("");
        if (findUser(c.data, email))
            return c.reply(refused("用户已经存在 / user already exists"));
        if (email.empty() || nickname.empty() || password.empty())
            return c.reply(refused("信息不完整 / incomplete information"));
        // Comes last because success erases the code. A refusal for a known address or a missing
        // field leaves it usable for a corrected request.
        if (!takeEmailCode(c.data, email, c.param("code").value_or("")))
            return c.reply(refused("验证码错误 / wrong verification code"));
        c.data["users"].push_back(newUser(c.data, email, nickname, password));
        c.reply(ok());
    });

    s.route("GET", "/recoverpwd", [](Call& c) {
        const std::string email = c.param("email").value_or("");
        const std::string password = c.param("password").value_or("");
        Json* u = findUser(c.data, email);
        if (!u)
            return c.reply(refused("用户不存在 / user does not exist"));
        if (password.empty())
            return c.reply(refused("密码为空 / empty password"));
        // Also the last check, so an empty password does not cost the user the code. It changes
        // nothing in "users", so u stays valid for the assignment below.
        if (!takeEmailCode(c.data, email, c.param("code").value_or("")))
            return c.reply(refused("验证码错误 / wrong verification code"));
        (*u)["password"] = password;
        c.reply(ok());
    });

    s.route("GET", "/checkbackenduser", [](Call& c) {
        Json* u = c.user();
        if (!u)
            return c.reply(refused("token invalid", 401));
        // Looks at the account's flag and not at the kind of token, so an operator passes with a
        // user token too.
        if (!u->value("operator", false))
            return c.reply(refused("not a backend user"));
        c.reply(ok());
    });

    s.route("GET", "/backend/switchtobackend", [](Call& c) {
        Json* u = c.user();
        if (!u)
            return c.reply(refused("token invalid", 401));
        if (!u->value("operator", false))
            return c.reply(refused("没有后台权限 / no back-office right"));
        // The user token that made the request stays valid beside the new one.
        const std::string token = Standin::randomToken();
        c.data["tokens"][token] = (*u)["email"];
        c.data["backend_tokens"][token] = (*u)["email"];
        c.reply(Json{{"code", 0}, {"access_token", token}});
    });

    s.route("GET", "/swithtonormaluser", [](Call& c) {
        const std::string token = c.param("access_token").value_or("");
        // Resolve the account before the erase below, since its token may be the row that goes.
        // The pointer leads into "users", which that erase does not touch.
        Json* u = c.user();
        if (!u)
            return c.reply(refused("token invalid", 401));
        // Leaving the back office ends its token; a user token is simply answered with a fresh one.
        if (c.data["backend_tokens"].contains(token)) {
            c.data["backend_tokens"].erase(token);
            c.data["tokens"].erase(token);
        }
        c.reply(Json{{"code", 0}, {"access_token", signIn(c.data, *u)}});
    });

    s.route("GET", "/getsupporthistory", [](Call& c) {
        Json* u = c.user();
        if (!u)
            return c.reply(refused("token invalid", 401));
        const std::string email = (*u)["email"];
        // An account that has sent nothing gets an empty history, not a refusal.
        c.reply(Json{{"code", 0}, {"history", c.data["support"].value(email, Json::array())}});
    });

    s.route("GET", "/getcurrentuserfaqbot", [](Call& c) {
        if (!c.user())
            return c.reply(refused("token invalid", 401));
        // A null FAQ bot plays an account that has none.
        if (c.data["faqbot"].is_null())
            return c.reply(refused("no faq bot"));
        c.reply(Json{{"code", 0}, {"botdata", c.data["faqbot"]}});
    });

    s.route("POST", "/addsupportmsg", [](Call& c) {
        Json* u = c.user();
        if (!u)
            return c.reply(refused("token invalid", 401));
        const Json body = c.jsonBody();
        if (!body.is_object() || !body.contains("reqmsg") || !body.contains("resmsg") || !body["reqmsg"].is_string() ||
            !body["resmsg"].is_string())
            return c.reply(refused("bad request"));
        // Both fields are strings that must themselves hold a JSON object. With exceptions
        // switched off, a parse error yields a discarded value, for which is_object() is false.
        // Both are checked before anything is stored, so no half pair is left behind.
        for (const char* key : {"reqmsg", "resmsg"})
            if (!Json::parse(body[key].get<std::string>(), nullptr, false).is_object())
                return c.reply(refused("bad message"));
        const std::string email = (*u)["email"];
        // Indexing creates a null entry for a first message; the next test turns it into an array.
        Json& rows = c.data["support"][email];
        if (!rows.is_array())
            rows = Json::array();
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        // Ids follow from the row count: a first call stores 1 and 2, the next 3 and 4. Request
        // comes before answer, both share one time in whole seconds, and the text is kept as it
        // was sent.
        for (const char* key : {"reqmsg", "resmsg"})
            rows.push_back(Json::array({int(rows.size()) + 1, now, body[key]}));
        c.reply(ok());
    });

    // Account cancellation deletes the account's records, then its cloud files; once both are
    // gone the account and its tokens are gone too.
    auto deletion = [](const char* flag) {
        // Makes one handler per flag. The pointer itself is captured, so the argument must outlive
        // the routes, as a string literal does.
        return [flag](Call& c) {
            Json* u = c.user();
            if (!u)
                return c.reply(refused("token invalid", 401));
            (*u)[flag] = true;
            // A copy, because u points into the "users" array that is replaced further down; after
            // that, only this string may be used.
            const std::string email = (*u)["email"];
            // Converted to std::string so that the text is compared and not the pointers.
            if (std::string(flag) == "dbdata_deleted")
                c.data["support"].erase(email);
            // The two requests may come in either order. The first just sets its flag and leaves
            // account and token alive, which the second needs to get past c.user().
            if (u->value("dbdata_deleted", false) && u->value("clouddata_deleted", false)) {
                Json kept = Json::array();
                for (auto& other : c.data["users"])
                    if (other["email"] != email)
                        kept.push_back(other);
                c.data["users"] = kept;
                dropTokensOf(c.data, email);
                c.standin.resetOwned();
            }
            c.reply(ok());
        };
    };
    s.route("GET", "/deleteuser_dbdata", deletion("dbdata_deleted"));
    s.route("GET", "/deleteuser_clouddata", deletion("clouddata_deleted"));

    // The maker's privacy pages (the web site's address points here in a default build).
    auto privacy = [](const std::string& lang) {
        // Captured by value: the parameter is a reference to a temporary that is gone long before
        // a request arrives. The page factory below does the same.
        return [lang](Call& c) {
            c.replyText("<!doctype html><html><head><meta charset=\"utf-8\"><title>Privacy</title></head><body><h1>" +
                            std::string(lang == "zh" ? "用户隐私协议" : "User Privacy Policy") +
                            "</h1><p>The stand-in keeps nothing beyond this process.</p></body></html>",
                        "text/html; charset=utf-8");
        };
    };
    s.route("GET", "/privacy.html", privacy("zh"));
    s.route("GET", "/privacy_en.html", privacy("en"));

    // The login state that the Google sign-in carries.
    s.route("GET", "/getstate", [](Call& c) {
        const std::string state = Standin::randomToken(8);
        // seedAccount does not create this table; the first assignment does.
        c.data["login_states"][state] = true;
        c.reply(Json{{"code", 0}, {"state", state}});
    });

    // The users' picture: a plain round face.
    s.route("GET", "/img/user.png", [](Call& c) {
        c.replyText(facePicturePng(0x4285F4), "image/png");
    });

    // A captcha image for a key; the text is kept for the next "/login" with that key.
    s.route("GET", "/backend/captcha", [](Call& c) {
        const std::string key = c.param("rkey").value_or("");
        // Keeps an empty key out of the table, which is the key /login falls back to when the form
        // sends none.
        if (key.empty()) {
            c.res.status = 400;
            return c.replyText("rkey missing");
        }
        const std::string text = captchaText();
        // A new picture for the same key replaces the old text, so just the latest one can be
        // answered.
        c.data["captchas"][key] = text;
        c.replyText(captchaPng(text), "image/png");
    });

    // The maker's Apple sign-in page, played by a page with two links.
    s.route("GET", "/applewebsign", [](Call& c) {
        c.replyText("<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in with Apple</title></head><body>"
                    "<h2>Sign in with Apple (stand-in)</h2>"
                    "<p><a id=\"ok\" href=\"/applewebsign/demo\">Continue as the demo user</a></p>"
                    "<p><a id=\"fail\" href=\"/applewebsignfail\">Cancel</a></p></body></html>",
                    "text/html; charset=utf-8");
    });
    s.route("GET", "/applewebsign/demo", [](Call& c) {
        // Must match the address in seedAccount. Once the demo account has been deleted, this link
        // leads to the failure page.
        Json* u = findUser(c.data, "demo@velnor.test");
        if (!u)
            return c.res.set_redirect("/applewebsignfail");
        // The token stands in the query from its 13th character on.
        c.res.set_redirect("/applewebsignsuccess?accesstoken=" + signIn(c.data, *u));
    });
    auto page = [](const std::string& text) {
        return [text](Call& c) {
            c.replyText("<!doctype html><html><body><p>" + text + "</p></body></html>", "text/html; charset=utf-8");
        };
    };
    s.route("GET", "/applewebsignsuccess", page("Signed in."));
    s.route("GET", "/applewebsignfail", page("Sign-in failed."));
    s.route("GET", "/googlesign", page("Signed in with Google."));
}

// Draws two white discs on the background: a head of radius 18 around (48, 36) and shoulders of
// radius 40 around (48, 100). The second centre lies below the 96-pixel picture, so only the
// disc's top shows, from row 61 down.
std::string facePicturePng(unsigned background)
{
    QImage img(96, 96, QImage::Format_RGB32);
    // The colour is given as 0xRRGGBB; the top byte is set to make it opaque.
    img.fill(QRgb(0xFF000000u | background));
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const int dx = x - 48, dy = y - 36, by = y - 100;
            // Compares squared distances, which needs no root and stays in whole numbers.
            if (dx * dx + dy * dy < 18 * 18 || dx * dx + by * by < 40 * 40)
                img.setPixel(x, y, qRgb(255, 255, 255));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace standin
