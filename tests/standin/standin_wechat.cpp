// WeChat's web QR login, played on the stand-in: the QR-connect page with the code's image, the
// image itself, the long-poll status endpoint and the few pages through which a person (or a
// script) plays the phone: scan, confirm, reject, expire.
//
// data["wechat"]["codes"] maps a code's uuid to {"status", "state", "auth"}; "latest" names the
// newest code; "hold_ms" is how long a status poll waits for a change before it answers "408".
// A confirmed code leaves its authorisation code in data["wechat_codes"] (code -> e-mail), where
// the service's "/login_page_code" takes it.

#include "standin.h"

#include <QBuffer>
#include <QImage>

#include <httplib.h>
#include <qrencode.h>

#include <chrono>
#include <thread>

namespace standin {

namespace {

std::string qrPng(const std::string& text)
{
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int scale = 6, margin = 4;
    const int size = (code->width + 2 * margin) * scale;
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        img.setPixel((x + margin) * scale + dx, (y + margin) * scale + dy, qRgb(0, 0, 0));
    QRcode_free(code);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string statusText(const std::string& status, const std::string& auth)
{
    return "window.wx_errcode=" + status + ";window.wx_code='" + auth + "';";
}

std::string htmlPage(const std::string& title, const std::string& body)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
           "</body></html>";
}

// Moves a code on; the caller holds the state lock.
bool act(Json& data, const std::string& action, std::string uuid)
{
    auto& w = data["wechat"];
    if (uuid.empty())
        uuid = w.value("latest", "");
    auto& codes = w["codes"];
    if (uuid.empty() || !codes.contains(uuid))
        return false;
    auto& code = codes[uuid];
    if (action == "scan") {
        code["status"] = "404";
    } else if (action == "confirm") {
        const std::string auth = Standin::randomToken(12);
        code["status"] = "405";
        code["auth"] = auth;
        data["wechat_codes"][auth] = w.value("user", "demo@velnor.test");
    } else if (action == "reject") {
        code["status"] = "403";
    } else if (action == "expire") {
        code["status"] = "402";
    } else {
        return false;
    }
    return true;
}

}  // namespace

void seedWechat(Json& data)
{
    data["wechat"] = Json{{"codes", Json::object()}, {"latest", ""}, {"hold_ms", 5000}, {"user", "demo@velnor.test"}};
}

bool wechatAct(Standin& s, const std::string& action, const std::string& uuid)
{
    return s.withData([&](Json& d) { return act(d, action, uuid); });
}

void installWechatRoutes(Standin& s)
{
    // The QR-connect page: a page with the code's image, or WeChat's plain error page (no image)
    // when the application id or the login state is missing.
    s.route("GET", "/connect/qrconnect", [](Call& c) {
        const std::string appid = c.param("appid").value_or("");
        const std::string state = c.param("state").value_or("");
        if (appid.empty() || state.empty() || c.param("scope").value_or("") != "snsapi_login" ||
            c.param("response_type").value_or("") != "code" || c.param("redirect_uri").value_or("").empty())
            return c.replyText(htmlPage("Error", "<p>parameter error</p>"), "text/html; charset=utf-8");
        const std::string uuid = Standin::randomToken(8);
        c.data["wechat"]["codes"][uuid] = Json{{"status", kWechatWaiting}, {"state", state}, {"auth", ""}};
        c.data["wechat"]["latest"] = uuid;
        c.replyText(htmlPage("WeChat Login", "<div class=\"qrcode\"><img class=\"qrcode_img\" src=\"/connect/qrcode/" + uuid +
                                                 "\" alt=\"\"></div><p>Scan with WeChat</p>"),
                    "text/html; charset=utf-8");
    });

    // The code's image: a real QR code of the stand-in's scan page for that code.
    s.route("GET", "/connect/qrcode/*", [](Call& c) {
        const std::string uuid = c.req.path.substr(std::string("/connect/qrcode/").size());
        if (!c.data["wechat"]["codes"].contains(uuid)) {
            c.res.status = 404;
            return c.replyText("no such code");
        }
        const std::string host = c.req.get_header_value("Host");
        c.replyText(qrPng("https://" + host + "/connect/standin/scan?uuid=" + uuid), "image/png");
    });

    // The long poll: waits while nothing has happened to the code, then answers its status.
    Standin* self = &s;
    s.routeUnlocked("GET", "/connect/l/qrconnect", [self](const httplib::Request& req, httplib::Response& res) {
        const std::string uuid = req.has_param("uuid") ? req.get_param_value("uuid") : "";
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            bool known = false;
            int holdMs = 0;
            std::string status, auth;
            self->withData([&](Json& d) {
                auto& codes = d["wechat"]["codes"];
                known = codes.contains(uuid);
                holdMs = d["wechat"].value("hold_ms", 5000);
                if (known) {
                    status = codes[uuid].value("status", kWechatWaiting);
                    auth = codes[uuid].value("auth", "");
                }
            });
            if (!known) {
                res.status = 400;
                return res.set_content("window.wx_errcode=400;", "text/javascript");
            }
            const auto waited = std::chrono::steady_clock::now() - started;
            if (status != kWechatWaiting || self->stopping() || waited >= std::chrono::milliseconds(holdMs))
                return res.set_content(statusText(status, auth), "text/javascript");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    // The phone, played by pages: the QR code leads to the scan page, which offers confirm and reject.
    auto phone = [](const std::string& action) {
        return [action](Call& c) {
            const std::string uuid = c.param("uuid").value_or("");
            if (!act(c.data, action, uuid)) {
                c.res.status = 404;
                return c.replyText(htmlPage("WeChat", "<p>no QR code is showing</p>"), "text/html; charset=utf-8");
            }
            const std::string id = uuid.empty() ? c.data["wechat"].value("latest", "") : uuid;
            std::string body = "<p>" + action + ": done</p>";
            if (action == "scan")
                body += "<p><a href=\"/connect/standin/confirm?uuid=" + id + "\">Confirm sign-in</a></p>"
                        "<p><a href=\"/connect/standin/reject?uuid=" + id + "\">Reject</a></p>";
            c.replyText(htmlPage("WeChat", body), "text/html; charset=utf-8");
        };
    };
    for (const char* action : {"scan", "confirm", "reject", "expire"})
        s.route("GET", std::string("/connect/standin/") + action, phone(action));
}

}  // namespace standin
