// A dictionary pen's study records and recordings, listed page by page. A record's "file" is
// "<pen>/<name>", its name "<number>.json" or "<number>-<seconds>.<ext>"; the number without its
// last five digits is 1735660800 minus the record's time.

#include "standin.h"

#include <httplib.h>

#include <algorithm>

namespace standin {

namespace {

const char* const kPen = "SPT000042";

Json entry(const std::string& name)
{
    const std::string file = std::string(kPen) + "/" + name;
    return Json{{"file", file}, {"url", "/study/" + file}, {"size", 120}};
}

const char* const kWords[][2] = {
    {"The quick brown fox jumps over the lazy dog.", "敏捷的棕色狐狸跳过了懒狗。"},
    {"ephemeral", "短暂的"},
    {"A journey of a thousand miles begins with a single step.", "千里之行，始于足下。"},
    {"serendipity", "意外发现珍奇事物的本领"},
    {"学而时习之，不亦说乎", "Is it not a pleasure to learn and practise what is learned?"},
};

// The stand-in's own host, so that record URLs can be fetched directly.
std::string origin(const Standin& s)
{
    return std::string(s.tls() ? "https://" : "http://") + s.host();
}

}  // namespace

void seedStudy(Json& data)
{
    // Newest first, as the service lists them: 230 entries over several days, with a recording and
    // its ".txt" record every seventh entry.
    Json files = Json::array();
    Json records = Json::object();
    for (int i = 0; i < 200; ++i) {
        const long long n = 10000000LL + i * 2400LL;
        const std::string number = std::to_string(n) + "00001";
        const auto& w = kWords[i % 5];
        if (i % 7 == 3) {
            const std::string base = std::to_string(n) + "00002-" + std::to_string(5 + i % 20);
            files.push_back(entry(base + ".mp3"));
            files.push_back(entry(base + ".txt"));
            records[std::string(kPen) + "/" + base + ".txt"] = Json{{"srcText", w[0]}, {"transText", w[1]}};
        } else {
            files.push_back(entry(number + ".json"));
            records[std::string(kPen) + "/" + number + ".json"] = Json{{"srcText", w[0]}, {"transText", w[1]}};
        }
    }
    data["study"] = Json::object();
    data["study"][kPen] = files;
    data["studyRecords"] = records;
}

void installStudyRoutes(Standin& s)
{
    // A pen's study records are its account's.
    s.ownedPerAccount("study", "", Json::object());

    Handler list = s.routeFor("GET", "/getdevrecordex");
    s.route("GET", "/getdevrecordex", [list, &s](Call& c) {
        const std::string devid = c.param("devid").value_or("");
        if (!c.user() || !c.data["study"].contains(devid))
            return list(c);
        const std::string start = c.param("startfile").value_or("");
        int count = 100;
        try {
            count = std::stoi(c.param("filecount").value_or("100"));
        } catch (...) {
        }
        Json out = Json::array();
        bool started = start.empty();
        for (const auto& f : c.data["study"][devid]) {
            const std::string file = f["file"].get<std::string>();
            if (!started) {
                started = devid + "/" + file == start;
                continue;
            }
            if (int(out.size()) >= count)
                break;
            Json e = f;
            e["url"] = origin(s) + f["url"].get<std::string>();
            out.push_back(e);
        }
        c.reply(Json{{"code", 0}, {"list", out}});
    });

    Handler del = s.routeFor("POST", "/deleteaudiofiles");
    s.route("POST", "/deleteaudiofiles", [del](Call& c) {
        const Json b = c.jsonBody();
        if (!c.user() || !b.is_array() || b.empty())
            return del(c);
        // Paths of the study history are "<pen>/<file>"; anything else goes to the recordings.
        auto find = [&](const std::string& path) -> std::pair<std::string, std::string> {
            const size_t slash = path.find('/');
            if (slash == std::string::npos)
                return {};
            const std::string pen = path.substr(0, slash);
            if (!c.data["study"].contains(pen))
                return {};
            for (const auto& f : c.data["study"][pen])
                if (f["file"] == path.substr(slash + 1))
                    return {pen, path.substr(slash + 1)};
            return {};
        };
        for (const auto& p : b)
            if (!p.is_string() || find(p.get<std::string>()).first.empty())
                return del(c);
        for (const auto& p : b) {
            const auto [pen, file] = find(p.get<std::string>());
            auto& files = c.data["study"][pen];
            files.erase(std::remove_if(files.begin(), files.end(), [&](const Json& f) { return f["file"] == file; }),
                        files.end());
        }
        c.reply(Json{{"code", 0}, {"msg", "ok"}});
    });

    // Summaries of study records: the records area summarises files that it knows, so a study
    // record is known to it while its request is answered.
    Handler summary = s.routeFor("POST", "/summary");
    s.route("POST", "/summary", [summary](Call& c) {
        const Json b = c.jsonBody();
        const std::string path = b.is_object() ? b.value("audiofilename", "") : "";
        const size_t slash = path.find('/');
        const std::string pen = slash == std::string::npos ? "" : path.substr(0, slash);
        bool known = false;
        if (!pen.empty() && c.data["study"].contains(pen))
            for (const auto& f : c.data["study"][pen])
                known = known || f["file"] == path.substr(slash + 1);
        if (known && b.contains("lang")) {
            // A translation of a study record's summary: stored beside the summary it translates.
            const std::string text = "Translation (" + b.value("lang", "") + "): " + b.value("texttosummary", "");
            auto& list = c.data["records"]["summaries"][path];
            if (!list.is_array())
                list = Json::array();
            const std::string flow = b.value("summaryname", "");
            for (auto& e : list)
                if (e.value("flowname", "") == flow)
                    e["translate"] = text;
            const std::string body = Json{{"code", 1}, {"data", text}}.dump() + "\n" + Json{{"code", 0}, {"msg", "done"}}.dump() + "\n";
            return streamBody(c, "/summary", body, {});
        }
        Json& files = c.data["records"]["files"];
        if (known)
            files.push_back(Json{{"file", path}, {"url", nullptr}, {"size", nullptr}, {"title", ""}});
        summary(c);
        if (known)
            files.erase(files.end() - 1);
    });

    s.route("GET", "/study/*", [](Call& c) {
        const std::string key = c.req.path.substr(std::string("/study/").size());
        const Json& records = c.data["studyRecords"];
        if (!records.contains(key)) {
            c.res.status = 404;
            return c.replyText("no such record");
        }
        c.reply(records[key]);
    });
}

}  // namespace standin
