// The user's pens: a recording pen "ZO-02" and a dictionary pen, their status, options,
// firmware and the pen chat.

#include "standin.h"

#include <httplib.h>

#include <algorithm>

namespace standin {

namespace {

// Rows of "/getdevices" are positional: 0 row id, 1 owner, 2 name, 3 device id, 4 key,
// 5 added, 6 type, 7 sim, 8 firmware, 9 model (absent on older rows).
Json* findPen(Json& pens, const std::string& devid)
{
    // The result points into the array itself, so callers can edit the row in place, but adding or
    // erasing a pen may leave the pointer dangling.
    for (auto& p : pens)
        if (p[3] == devid)
            return &p;
    return nullptr;
}

}  // namespace

// Builds the whole section aside and then replaces data["devices"], so a seed that adds to it,
// such as seedPenchat with its longer chat, has to run afterwards.
void seedDevices(Json& data)
{
    Json st;
    st["pens"] = Json::array({
        Json::array({1, 1, "会议录音笔", "ZO02A0001", "key-a0001", "2026-10-01", "Kavo", "", "1.0.0.2", "ZO-02"}),
        Json::array({2, 1, "Dictionary pen", "SPT000042", "key-s0042", "2026-11-05", "SPOTTING", "", "2.1.0"}),
    });
    // One past the highest row id seeded above.
    st["nextRow"] = 3;
    // Device ids bound to someone else: adding one needs forceadd.
    st["otherOwners"] = Json::array({"ZO02B0999"});
    // Keyed by device id. The dictionary pen has no "opt" on purpose of the data shape: /setdevopt
    // creates it on first use.
    st["status"] = {
        {"ZO02A0001",
         {{"status", "online"},
          {"battery", "85"},
          {"alltime", 36000},
          {"areadyuse", 5400},
          {"thismonth", nullptr},
          {"thismonthusage", 1200},
          {"opt", {{"powerofftime", 300}, {"timelimited", 7200}, {"version", "1.0.0.2"}}}}},
        {"SPT000042", {{"status", "offline"}, {"battery", "40"}}},
    };
    st["types"] = Json::array({{{"devtype", "Kavo"}, {"devname", "录音笔"}}, {{"devtype", "SPOTTING"}, {"devname", "词典笔"}}});
    // The model a pen added by its number gets from its type; a dictionary pen has none.
    st["typeModels"] = {{"Kavo", "ZO-02"}};
    st["firmware"] = {{"ZO-02", {{"version", "1.0.1.0"}, {"path", "fota/ZO-02/1.0.1.0/update.bin"}}}};
    st["fotaRequests"] = Json::array();
    // Seconds left: 30600 is 8.5 hours, while 0 makes /checkdevtranscribetime refuse.
    st["transcribeSeconds"] = {{"ZO02A0001", 30600}, {"SPT000042", 0}};
    st["microchat"] = {
        {"SPT000042",
         Json::array({{{"src_dev", "SPT000042"}, {"content_type", "TEXT"}, {"content", "apple: 苹果"}},
                      {{"src_dev", "APP"}, {"content_type", "TEXT"}, {"content", "Thanks!"}}})},
    };
    // Every pen-chat message that was accepted, for all pens together, in order of arrival.
    st["sent"] = Json::array();
    data["devices"] = st;
}

void installDeviceRoutes(Standin& s)
{
    // A new account has no pens.
    s.ownedPerAccount("devices", "pens", Json::array());
    // These are looked up by device id with value(), which throws on anything but an object, so
    // their empty form is an object and not an array.
    for (const char* key : {"status", "microchat", "transcribeSeconds"})
        s.ownedPerAccount("devices", key, Json::object());

    // Registers a handler that runs only for a known user. The handler receives the "devices"
    // section by reference, so what it changes stays in the data.
    auto authed = [&s](const std::string& method, const std::string& path, std::function<void(Call&, Json&)> h) {
        s.route(method, path, [h](Call& c) {
            if (!c.user())
                return c.reply(refused("token invalid", 401));
            h(c, c.data["devices"]);
        });
    };

    authed("GET", "/getdevices", [](Call& c, Json& st) { c.reply(Json{{"code", 0}, {"devices", st["pens"]}}); });

    authed("GET", "/getdevicetypes", [](Call& c, Json& st) { c.reply(Json{{"code", 0}, {"list", st["types"]}}); });

    authed("GET", "/checkdevicestatus", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        if (!findPen(st["pens"], devid))
            return c.reply(refused("no such device"));
        // A pen just added has no status entry yet and is reported as offline with an unknown
        // battery.
        Json status = st["status"].value(devid, Json{{"status", "offline"}, {"battery", "unknown"}});
        c.reply(Json{{"code", 0}, {"msg", status}});
    });

    authed("GET", "/adddevice", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        const std::string desc = c.param("devdesc").value_or("");
        const std::string type = c.param("devtype").value_or("");
        const bool force = c.param("forceadd").value_or("") == "true";
        if (devid.empty() || desc.empty())
            return c.reply(refused("device id and name are required"));
        // This comes before the ownership check and leaves the row's type, key and firmware as
        // they were.
        if (Json* pen = findPen(st["pens"], devid)) {
            (*pen)[2] = desc;  // the same id again renames the pen
            return c.reply(ok());
        }
        auto& others = st["otherOwners"];
        auto taken = std::find(others.begin(), others.end(), Json(devid));
        if (taken != others.end()) {
            // Passes its own number 2, unlike the other refusals here, so the client can tell this
            // case apart and ask again with forceadd.
            if (!force)
                return c.reply(refused("该设备已被其他用户绑定 / bound to another user", 2));
            // The other binding is dropped, so the id no longer counts as taken.
            others.erase(taken);
        }
        // The counter only goes up, so a deleted pen's row id is not given out again.
        const int row = st["nextRow"].get<int>();
        st["nextRow"] = row + 1;
        Json pen = Json::array({row, 1, desc, devid, "key-" + devid, "2026-12-14", type, "", "1.0.0.0"});
        // The model goes last, at index 9: type "Kavo" gives ten elements ending in "ZO-02",
        // "SPOTTING" stops at nine.
        if (st["typeModels"].contains(type))
            pen.push_back(st["typeModels"][type]);
        st["pens"].push_back(pen);
        c.reply(ok());
    });

    authed("GET", "/deldevice", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        auto& pens = st["pens"];
        // Erasing needs an iterator, which findPen does not give. Status, chat and seconds under
        // the same id are left in place and are found again if the pen is added back.
        auto it = std::find_if(pens.begin(), pens.end(), [&](const Json& p) { return p[3] == devid; });
        if (it == pens.end())
            return c.reply(refused("no such device"));
        pens.erase(it);
        c.reply(ok());
    });

    authed("GET", "/setdevopt", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        // The fallback of -1 lets a missing option be refused below, while 0 is still accepted.
        const int limit = intParam(c, "timelimited", -1);
        const int off = intParam(c, "powerofftime", -1);
        if (!findPen(st["pens"], devid) || limit < 0 || off < 0)
            return c.reply(refused("bad device or option"));
        // Creates an empty entry for a pen without one, which is why the pen is checked first. The
        // defaults that follow match those of /checkdevicestatus.
        Json& status = st["status"][devid];
        if (!status.contains("status")) {
            status["status"] = "offline";
            status["battery"] = "unknown";
        }
        // Starts from the stored options so that their version survives; only the two limits are
        // overwritten.
        Json opt = status.value("opt", Json{{"version", "1.0.0.2"}});
        opt["timelimited"] = limit;
        opt["powerofftime"] = off;
        status["opt"] = opt;
        c.reply(ok());
    });

    authed("GET", "/checkfota", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        const std::string model = c.param("model").value_or("");
        Json* pen = findPen(st["pens"], devid);
        if (!pen)
            return c.reply(refused("no such device"));
        // The model comes from the request, not from the pen's row; an unknown one gives null.
        const Json fw = st["firmware"].value(model, Json());
        const std::string current = (*pen)[8].is_string() ? (*pen)[8].get<std::string>() : "";
        // Null is tested first because a null value has no "version" to read. Versions are
        // compared for equality only, so any difference counts as an update; empty data means
        // there is none.
        if (fw.is_null() || fw["version"] == current)
            return c.reply(Json{{"code", 0}, {"data", ""}});
        c.reply(Json{{"code", 0}, {"data", fw["path"]}});
    });

    authed("GET", "/devfotarequest", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        const std::string path = c.param("otapath").value_or("");
        bool known = false;
        // The path must equal one listed in the firmware table, which is what /checkfota hands
        // out.
        for (const auto& [model, fw] : st["firmware"].items())
            known = known || fw["path"] == path;
        if (!findPen(st["pens"], devid) || !known)
            return c.reply(refused("unknown device or firmware"));
        // The request is only recorded. The pen's version stays the same, so /checkfota goes on
        // offering the update.
        st["fotaRequests"].push_back(Json{{"devid", devid}, {"otapath", path}});
        c.reply(ok());
    });

    authed("GET", "/checkdevtranscribetime", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        // An id without an entry counts as 0 seconds and is refused like a used-up one; the pen
        // list is not consulted.
        if (st["transcribeSeconds"].value(devid, 0) > 0)
            return c.reply(ok());
        c.reply(refused("转写时长不足 / no transcription time left"));
    });

    // installPenchatRoutes fetches this handler with routeFor and falls back on it for refusals,
    // so this route must be registered first.
    authed("GET", "/getmicrochat", [](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        if (!findPen(st["pens"], devid))
            return c.reply(refused("no such device"));
        Json msgs = st["microchat"].value(devid, Json::array());
        // Sends append, so the last element is the newest. The empty check matters because back()
        // on an empty array is undefined.
        if (c.param("last").value_or("") == "true" && !msgs.empty())
            msgs = Json::array({msgs.back()});
        c.reply(Json{{"code", 0}, {"messages", msgs}});
    });

    // The pen-chat sends: a multipart form with the token as a field; the answer is plain text.
    for (const char* path : {"/sendText", "/sendAudio", "/sendImage"}) {
        const std::string kind = std::string(path).substr(5);  // Text, Audio, Image
        s.route("POST", path, [kind](Call& c) {
            // A missing field reads as an empty string, so the checks below treat absent and empty
            // alike.
            auto field = [&](const char* name) {
                return c.req.has_file(name) ? c.req.get_file_value(name).content : std::string();
            };
            const std::string token = field("token");
            auto& tokens = c.data["tokens"];
            // The token is looked up among the keys of "tokens" here, since it arrives in the
            // form.
            if (token.empty() || !tokens.contains(token))
                return c.reply(refused("token invalid", 401));
            Json& st = c.data["devices"];
            const std::string target = field("targetimei");
            if (!findPen(st["pens"], target))
                return c.reply(refused("no such device"));
            if (field("imei") != "APP" || field("ppfriend") != "1")
                return c.reply(refused("bad sender"));
            Json msg{{"src_dev", "APP"}, {"content_type", kind == "Text" ? "TEXT" : kind == "Audio" ? "AUDIO" : "IMAGE"}};
            if (kind == "Text") {
                msg["content"] = field("content");
            } else {
                // A clip or picture needs its part in the form; a text without one is stored as
                // empty.
                if (!c.req.has_file("content"))
                    return c.reply(refused("no file"));
                const auto file = c.req.get_file_value("content");
                // Only the name and size are kept here; the penchat handler stores the bytes.
                msg["content"] = file.filename;
                msg["size"] = file.content.size();
            }
            // Creates the chat on a pen's first message. It must go at the end, because the
            // penchat handler then gives id and time to the last message.
            st["microchat"][target].push_back(msg);
            st["sent"].push_back(msg);
            // The penchat handler compares the body with exactly this word to know that the
            // message was stored.
            c.replyText("success");
        });
    }
}

}  // namespace standin
