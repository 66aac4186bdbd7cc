// The chat between the program and a dictionary pen as the service plays it: the conversation
// newest first (the latest message alone when asked for the last), sent texts and voice clips
// kept with an id and a time, the clips and pictures served from this host, and the pen's map
// page "map.html".

#include "standin.h"
#include "standin_audio.h"

#include <httplib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cctype>
#include <chrono>
#include <ctime>

namespace standin {

namespace {

const char* const kChatPen = "SPT000042";

std::string penchatNow()
{
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

Json penchatMessage(int id, const std::string& from, const std::string& type, const std::string& content, const std::string& time)
{
    return Json{{"id", id}, {"src_dev", from}, {"content_type", type}, {"content", content}, {"time", time}};
}

// This host as the client reached it, so relative media paths become addresses it can fetch.
std::string penchatOrigin(const Call& c, const Standin& s)
{
    const std::string host = c.req.get_header_value("Host");
    return std::string(s.tls() ? "https://" : "http://") + (host.empty() ? s.host() : host);
}

// A single plain file name: letters, digits, '-', '_' and '.', not starting with a dot.
bool penchatPlainName(const std::string& name)
{
    if (name.empty() || name.size() > 128 || name[0] == '.')
        return false;
    for (char ch : name)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.'))
            return false;
    return true;
}

// A scanned word card: a white card with a blue frame and three grey lines of "text".
std::string penchatCardPng()
{
    const int w = 240, h = 140;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x < 6 || y < 6 || x >= w - 6 || y >= h - 6;
            const bool line1 = y >= 30 && y < 48 && x >= 24 && x < 200;
            const bool line2 = y >= 64 && y < 76 && x >= 24 && x < 170;
            const bool line3 = y >= 90 && y < 102 && x >= 24 && x < 130;
            if (frame)
                img.setPixel(x, y, qRgb(0x21, 0x96, 0xF3));
            else if (line1)
                img.setPixel(x, y, qRgb(0x30, 0x30, 0x30));
            else if (line2 || line3)
                img.setPixel(x, y, qRgb(0xA0, 0xA0, 0xA0));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string penchatHtmlText(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

// The pen's map page: its device id, a drawn street grid and a track with its last position.
std::string penchatMapHtml(const std::string& devid)
{
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>map</title>
<style>html,body{margin:0;height:100%;overflow:hidden;font-family:sans-serif;background:#eef3ea}#info{position:absolute;left:16px;top:12px;
background:#fff;padding:8px 12px;border-radius:6px;box-shadow:0 1px 4px #0003}svg{display:block;width:100%;height:100%}</style></head>
<body><div id="info">)" +
           penchatHtmlText(devid) + R"( &middot; 40 m</div>
<svg viewBox="0 0 800 500" preserveAspectRatio="xMidYMid meet">
<rect width="800" height="500" fill="#eef3ea"/>
<g stroke="#fff" stroke-width="14"><path d="M0 120H800M0 300H800M0 430H800M150 0V500M420 0V500M650 0V500"/></g>
<rect x="470" y="150" width="140" height="110" fill="#cfe3c4"/>
<path d="M90 400 L150 300 L300 300 L420 210 L520 200 L600 120" fill="none" stroke="#2196F3" stroke-width="5"
 stroke-linejoin="round" stroke-dasharray="2 0"/>
<circle cx="90" cy="400" r="7" fill="#9e9e9e"/><circle cx="600" cy="120" r="11" fill="#e53935" stroke="#fff" stroke-width="3"/>
</svg></body></html>)";
}

}  // namespace

void seedPenchat(Json& data)
{
    // Stored oldest first; each message has an id and a time.
    Json chat = Json::array({
        penchatMessage(1, kChatPen, "TEXT", "apple: 苹果", "2026-12-13 18:02:11"),
        penchatMessage(2, "APP", "TEXT", "Thanks!", "2026-12-13 18:03:40"),
        penchatMessage(3, kChatPen, "AUDIO", "/voice/answer1.mp3", "2026-12-13 18:05:02"),
        penchatMessage(4, kChatPen, "IMAGE", "/penchat/pictures/card.png", "2026-12-13 18:06:30"),
        penchatMessage(5, "APP", "AUDIO", "/voice/answer2.mp3", "2026-12-13 18:07:15"),
        penchatMessage(6, kChatPen, "TEXT", "serendipity: 意外发现珍奇事物的本领", "2026-12-14 08:30:00"),
    });
    data["devices"]["microchat"][kChatPen] = chat;
    data["penchat"] = Json{{"nextId", 7}, {"clips", Json::object()}};
}

void installPenchatRoutes(Standin& s)
{
    Handler list = s.routeFor("GET", "/getmicrochat");
    s.route("GET", "/getmicrochat", [list, &s](Call& c) {
        const std::string devid = c.param("devid").value_or("");
        Json& st = c.data["devices"];
        bool known = false;
        for (const auto& p : st["pens"])
            known = known || p[3] == devid;
        if (!c.user() || !known)
            return list(c);  // its refusals
        const Json stored = st["microchat"].value(devid, Json::array());
        Json out = Json::array();
        // All of them newest first, or the newest alone.
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            Json m = *it;
            const std::string content = m.value("content", "");
            if (m.value("content_type", "") != "TEXT" && !content.empty() && content[0] == '/')
                m["content"] = penchatOrigin(c, s) + content;
            out.push_back(m);
            if (c.param("last").value_or("") == "true")
                break;
        }
        c.reply(Json{{"code", 0}, {"messages", out}});
    });

    // The sends: the devices' handlers check the form and keep the message; here it gets its id
    // and time, and a clip or picture its own address on this host.
    for (const char* path : {"/sendText", "/sendAudio", "/sendImage"}) {
        Handler send = s.routeFor("POST", path);
        const bool media = std::string(path) != "/sendText";
        s.route("POST", path, [send, media](Call& c) {
            std::string name;
            std::string bytes;
            if (media && c.req.has_file("content")) {
                const auto file = c.req.get_file_value("content");
                name = file.filename;
                bytes = file.content;
                if (!penchatPlainName(name))
                    return c.reply(Json{{"code", 1}, {"msg", "bad file name"}});
            }
            send(c);
            if (c.res.body != "success")
                return;
            const std::string target = c.req.has_file("targetimei") ? c.req.get_file_value("targetimei").content : "";
            Json& msgs = c.data["devices"]["microchat"][target];
            if (!msgs.is_array() || msgs.empty())
                return;
            Json& stored = c.data["penchat"];
            Json& m = msgs.back();
            const int id = stored["nextId"].get<int>();
            stored["nextId"] = id + 1;
            m["id"] = id;
            m["time"] = penchatNow();
            if (media) {
                stored["clips"][name] = Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                m["content"] = "/penchat/clips/" + name;
            }
        });
    }

    s.route("GET", "/penchat/clips/*", [](Call& c) {
        const std::string prefix = "/penchat/clips/";
        const std::string name = c.req.path.substr(prefix.size());
        const Json& clips = c.data["penchat"]["clips"];
        if (!penchatPlainName(name) || !clips.contains(name)) {
            c.res.status = 404;
            return c.replyText("not found");
        }
        const auto& bin = clips[name].get_binary();
        const bool mp3 = name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0;
        c.replyText(std::string(bin.begin(), bin.end()), mp3 ? "audio/mpeg" : "application/octet-stream");
    });

    s.route("GET", "/penchat/pictures/card.png", [](Call& c) {
        static const std::string png = penchatCardPng();
        c.replyText(png, "image/png");
    });

    // The map page needs the user's token and one of the user's pens.
    s.route("GET", "/map.html", [](Call& c) {
        const std::string devid = c.param("devid").value_or("");
        bool known = false;
        for (const auto& p : c.data["devices"]["pens"])
            known = known || p[3] == devid;
        if (!c.user()) {
            c.res.status = 401;
            return c.replyText("<!doctype html><p>token invalid</p>", "text/html; charset=utf-8");
        }
        if (!known) {
            c.res.status = 404;
            return c.replyText("<!doctype html><p>no such device</p>", "text/html; charset=utf-8");
        }
        c.replyText(penchatMapHtml(devid), "text/html; charset=utf-8");
    });
}

}  // namespace standin
