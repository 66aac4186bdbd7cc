// Cloud recordings with transcripts, uploads in pieces, summary templates, stored summaries and
// translations, and the streamed "/summary".

#include "standin.h"
#include "standin_audio.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>

namespace standin {

namespace {

// Answers the recording, transcription, template and summary requests of a client from one JSON
// object, data["records"], instead of from real storage or a real speech service. seedRecords
// builds that object and has to run before addLongRecording, while installRecordRoutes registers
// handlers that read and change it in place. The cloud path ties the parts together: it names an
// entry in "files" and is the key into both "uploads" and "summaries". Uploading, merging,
// transcribing and summarising write to these parts, and the list, download, export and lookup
// routes read the results back. An empty string stands for "none yet" in titles, transcripts and
// translations.
constexpr size_t kPiece = 1048576;  // the client sends recordings in pieces of 1 MiB

// Compares the whole path, exactly and with case. The pointer goes into the array itself, so
// callers can edit the entry through it, but it must not be used after an append to the array or
// an erase from it.
Json* findFile(Json& files, const std::string& path)
{
    for (auto& f : files)
        if (f["file"] == path)
            return &f;
    return nullptr;
}

// A cloud path is "owner/day/name": three plain, non-empty pieces.
bool validCloudPath(const std::string& path)
{
    // Cuts at each slash and judges the piece before it. "owner/day/123.mp3" gives pieces at 0, 6
    // and 10 and passes with a count of 3. "owner/day/" fails because the piece after the last
    // slash is empty, and a leading or doubled slash fails the same way.
    size_t pieces = 0, from = 0;
    for (;;) {
        const size_t slash = path.find('/', from);
        const std::string piece = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (piece.empty() || piece == "." || piece == ".." || piece.find('\\') != std::string::npos)
            return false;
        ++pieces;
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    return pieces == 3;
}

// The entry has no transcript or translate key. Readers therefore use value() with an empty
// default, which makes a fresh upload look the same as a seeded file whose texts are empty. The
// url is kept without a host, which listing() adds for each request.
Json fileEntry(const std::string& path, size_t size)
{
    return Json{{"file", path}, {"url", "/records/" + path}, {"size", size}, {"title", ""}};
}

// The path without the extension of its name ("owner/day/123.mp3" -> "owner/day/123").
std::string stemPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The search starts after the last slash, so a dot in a folder name is not taken for the
    // extension. It finds the first dot of the name: "owner/day/1.a.mp3" becomes "owner/day/1".
    // Without a dot, substr gets npos and returns the whole path.
    const size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
    return path.substr(0, dot);
}

// The comparison is case-sensitive, so "123.MP3" does not count as audio. The answer decides
// whether listing() shows a transcript and a title file beside the entry.
bool isAudio(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = path.substr(dot + 1);
    return ext == "mp3" || ext == "wav" || ext == "ogg" || ext == "m4a" || ext == "wma" || ext == "flac";
}

// The service's list in its own order: each file, then its transcript and title files.
Json listing(const Json& st, const std::string& base)
{
    // A null url stays null in the list instead of becoming a bare host address. The seeded note
    // without an address or size depends on this.
    auto address = [&base](const Json& url) { return url.is_string() ? Json(base + url.get<std::string>()) : Json(); };
    Json out = Json::array();
    for (const auto& f : st["files"]) {
        const std::string path = f["file"].get<std::string>();
        out.push_back(Json{{"file", path}, {"url", address(f["url"])}, {"size", f["size"]}});
        // Other files are listed alone. A study record is itself a ".json" file, so a companion
        // named after its stem could carry the same name as the record.
        if (!isAudio(path))
            continue;
        const std::string stem = stemPath(path);
        // An empty transcript means no ".json" companion is listed, and an empty title means no
        // ".title" one. Their sizes are byte lengths of the stored text, so one Chinese character
        // counts as three.
        const std::string transcript = f.value("transcript", "");
        if (!transcript.empty())
            out.push_back(Json{{"file", stem + ".json"}, {"url", base + "/records/" + stem + ".json"}, {"size", transcript.size()}});
        const std::string title = f.value("title", "");
        if (!title.empty())
            out.push_back(Json{{"file", stem + ".title"}, {"url", base + "/records/" + stem + ".title"}, {"size", title.size()}});
    }
    return out;
}

// The bytes of a stored upload.
std::vector<std::uint8_t>& uploadBytes(Json& st, const std::string& path)
{
    // Indexing creates the entry when it is absent, and a value that is not binary is replaced by
    // an empty buffer. Use this for writing; a read through it would leave empty entries behind.
    // The returned reference lasts until the upload's entry is erased or replaced.
    Json& u = st["uploads"][path];
    if (!u.is_binary())
        u = Json::binary({});
    return u.get_binary();
}

}  // namespace

// Builds the whole object locally and assigns it to data["records"] at the end, which discards
// whatever was there. Anything that adds to the seeded records must run afterwards.
void seedRecords(Json& data)
{
    Json st;
    // Days and names are reversed timestamps (newer sorts first); the service's own order is not
    // sorted.
    // Names are reversed timestamps (2524579200 minus the start in seconds), days the reversed
    // local midnight at UTC+8; newer sorts first. Transcripts are transcript JSON texts; the list
    // names a transcript as "<stem>.json" and a title as "<stem>.title" beside the recording.
    const Json meeting = Json::array(
        {{{"text", "大家好，我们开始周会。本周完成了固件测试。"},
          {"sentences", Json::array({{{"begin_time", 0}, {"end_time", 2600}, {"text", "大家好，我们开始周会。"}, {"spk", 0}},
                                     {{"begin_time", 2600}, {"end_time", 5200}, {"text", "本周完成了固件测试。"}, {"spk", 1}}})}},
         {{"text", "下周发布新版本。"},
          {"sentences", Json::array({{{"begin_time", 0}, {"end_time", 2100}, {"text", "下周发布新版本。"}, {"spk", 0}}})}},
         // The rest of the meeting, so that playback has a transcript to follow for two minutes.
         {{"text", "发布前还有三项工作。"},
          {"sentences", Json::array({{{"begin_time", 0}, {"end_time", 4000}, {"text", "发布前还有三项工作。"}, {"spk", 0}},
                                     {{"begin_time", 4000}, {"end_time", 9000}, {"text", "第一，补齐安装包的签名。"}, {"spk", 0}},
                                     {{"begin_time", 9000}, {"end_time", 15000}, {"text", "第二，更新帮助文档里的截图。"}, {"spk", 0}},
                                     {{"begin_time", 15000}, {"end_time", 21000}, {"text", "第三，回归测试录音导入和上传。"}, {"spk", 0}},
                                     {{"begin_time", 21000}, {"end_time", 27000}, {"text", "导入的部分我来负责。"}, {"spk", 1}},
                                     {{"begin_time", 27000}, {"end_time", 33000}, {"text", "上传在弱网下偶尔会超时，我再看一下。"}, {"spk", 1}}})}},
         {{"text", "好的，那签名和文档由我来跟进。"},
          {"sentences", Json::array({{{"begin_time", 0}, {"end_time", 6000}, {"text", "好的，那签名和文档由我来跟进。"}, {"spk", 2}},
                                     {{"begin_time", 6000}, {"end_time", 13000}, {"text", "周三之前把新的截图发到群里。"}, {"spk", 2}},
                                     {{"begin_time", 13000}, {"end_time", 20000}, {"text", "另外，客户反馈转写的段落太长。"}, {"spk", 0}},
                                     {{"begin_time", 20000}, {"end_time", 27000}, {"text", "我们可以按说话人分段，每段前加上时间。"}, {"spk", 1}},
                                     {{"begin_time", 27000}, {"end_time", 34000}, {"text", "这个方案不错，下周一起评审。"}, {"spk", 0}}})}},
         {{"text", "最后确认一下时间安排。"},
          {"sentences", Json::array({{{"begin_time", 0}, {"end_time", 6000}, {"text", "最后确认一下时间安排。"}, {"spk", 0}},
                                     {{"begin_time", 6000}, {"end_time", 13000}, {"text", "周四冻结代码，周五上午发布。"}, {"spk", 0}},
                                     {{"begin_time", 13000}, {"end_time", 20000}, {"text", "如果测试发现阻塞问题，就顺延到下周一。"}, {"spk", 1}},
                                     {{"begin_time", 20000}, {"end_time", 26000}, {"text", "没问题。"}, {"spk", 2}},
                                     {{"begin_time", 26000}, {"end_time", 34000}, {"text", "好，今天的周会就到这里，谢谢大家。"}, {"spk", 0}}})}}});
    // These sentences have no "spk" key, unlike the meeting's, so the seed also covers a
    // transcript without speakers.
    const Json milk = Json::array(
        {{{"text", "Remember to buy milk."},
          {"sentences", Json::array({{{"begin_time", 0}, {"end_time", 1800}, {"text", "Remember to buy milk."}}})}}});
    st["files"] = Json::array({
        // 2026-12-14 09:30:00 +08:00, a recording pen
        {{"file", "ZO02A0001/727401600/727367400.mp3"},
         {"url", "/records/ZO02A0001/727401600/727367400.mp3"},
         {"size", 482113},
         {"title", "周会"},
         {"transcript", meeting.dump()},
         {"translate", "[00:00] Hello everyone, let's start the weekly meeting.\n[00:02] Firmware tests are done this week."}},
        // 2026-12-13 15:05:12 +08:00
        {{"file", "ZO02A0001/727488000/727433688.mp3"},
         {"url", "/records/ZO02A0001/727488000/727433688.mp3"},
         {"size", 1203345},
         {"title", "Customer call"},
         {"transcript", ""},
         {"translate", ""}},
        // 2026-12-13 08:12:40 +08:00, made in the program
        {{"file", "APP/727488000/727458440.mp3"},
         {"url", "/records/APP/727488000/727458440.mp3"},
         {"size", 90211},
         {"title", ""},
         {"transcript", milk.dump()},
         {"translate", "记得买牛奶。"}},
        // 2026-12-14 10:02:15 +08:00, a dictionary pen's study record
        {{"file", "SPT000042/727401600/727365465-3.json"},
         {"url", "/records/SPT000042/727401600/727365465-3.json"},
         {"size", 42},
         {"title", ""},
         {"content", Json{{"srcText", "An apple a day keeps the doctor away."}, {"transText", "一天一苹果，医生远离我。"}}.dump()},
         {"transcript", ""},
         {"translate", ""}},
        // A note the service has no address or size for yet.
        {{"file", "SPT000042/727401600/727360000.txt"},
         {"url", nullptr},
         {"size", nullptr},
         {"title", ""},
         {"transcript", ""},
         {"translate", ""}},
    });
    // Replaces the size written in the seed with the real byte length of "content", so the list
    // reports exactly what the download route will send for the study record.
    for (auto& f : st["files"])
        if (f.contains("content"))
            f["size"] = f["content"].get<std::string>().size();
    // No seeded recording has stored bytes. The download route therefore makes up audio for them
    // from their sizes.
    st["uploads"] = Json::object();
    auto tpl = [](const char* flow, const char* title, const char* format, int minutes) {
        return Json{{"flow", flow}, {"title", title}, {"format_text", format}, {"summary_time", minutes}};
    };
    // Grouped by device type, then by named category, then by template. "/getdevflow" hands out
    // one device type's categories, while "/summary" searches the templates of all types by their
    // "flow" id.
    st["deviceflows"] = {
        {"Kavo",
         Json::array({{{"name", "会议"},
                       {"flows", Json::array({tpl("meeting_minutes", "会议纪要", "## 议题\n## 结论\n## 待办", 5),
                                              tpl("action_items", "Action items", "- [ ] item", 3)})}},
                      {{"name", "学习"}, {"flows", Json::array({tpl("lecture_notes", "课堂笔记", "## 要点", 10)})}}})},
        {"SPOTTING", Json::array({{{"name", "词汇"}, {"flows", Json::array({tpl("word_list", "生词表", "- word: meaning", 2)})}}})},
    };
    // This template already uses the number 1, which is why "/updateusersummaryflow" starts
    // numbering new ones at 2.
    st["usertemplates"] = Json::array({{{"title", "我的纪要"}, {"content", "## 结论\n## 下一步"}, {"flow", "user_tpl_1"}}});
    // Keyed by the recording's path, each value being a list with one entry per template.
    // "flowname" is the key used for lookups; "flow" keeps a copy of the template itself.
    st["summaries"] = {
        {"ZO02A0001/727401600/727367400.mp3",
         Json::array({{{"flow", tpl("meeting_minutes", "会议纪要", "## 议题\n## 结论\n## 待办", 5)},
                       {"flowname", "meeting_minutes"},
                       {"summary", "## 议题\n固件测试\n## 结论\n集合 {测试, 发布} 已完成"},
                       {"translate", "## Topic\nFirmware tests\n## Result\nThe set {test, release} is done"}}})},
    };
    data["records"] = st;
}

// Appends one recording to the seeded files, so seedRecords must have run first. Its size is 4000
// * 7200 = 28,800,000 bytes, which the download route divides by 4000 again to get 7200 seconds of
// sound, the same length as the 120 one-minute segments.
void addLongRecording(Json& data)
{
    static const char* lines[] = {"我们先回顾一下上个季度的数据。", "销售额比去年同期增长了百分之十二。",
                                  "新客户主要来自华东地区。", "售后工单的处理时间还是偏长。",
                                  "下个月要上线新的报表功能。", "这部分需要财务同事一起确认口径。",
                                  "测试环境下周二之前准备好。", "有没有人对排期有意见？",
                                  "我建议把培训放到发布之后。", "好的，这一项就这么定了。"};
    // Two hours: a segment a minute, a sentence every four seconds, the speaker changing every
    // few sentences.
    Json segments = Json::array();
    // Runs on across the minutes, from 0 to 1799, so the choice of line and speaker does not start
    // again with each segment.
    int n = 0;
    for (int minute = 0; minute < 120; ++minute) {
        Json sentences = Json::array();
        std::string text;
        for (int s = 0; s < 15; ++s, ++n) {
            // Seven shares no factor with ten, so the index visits all ten lines before one
            // repeats: 0, 7, 4, 1, 8, 5, 2, 9, 6, 3.
            const std::string line = lines[(n * 7) % 10];
            // Times count from the start of the segment, not of the recording: the last sentence
            // of a minute runs from 56000 to 59800 ms. The uneven divisor gives speaker turns of
            // varying length; sentences 0 to 3 get speaker 0, 4 to 7 speaker 1, and 8 to 10
            // speaker 2.
            sentences.push_back(Json{{"begin_time", s * 4000}, {"end_time", s * 4000 + 3800}, {"text", line},
                                     {"spk", (n / (3 + n % 4)) % 3}});
            text += line;
        }
        segments.push_back(Json{{"text", text}, {"sentences", sentences}});
    }
    // 2026-12-13 13:00:00 +08:00, 32 kbit/s for two hours.
    data["records"]["files"].push_back(Json{{"file", "ZO02A0001/727488000/727441200.mp3"},
                                            {"url", "/records/ZO02A0001/727488000/727441200.mp3"},
                                            {"size", 4000 * 7200},
                                            {"title", "季度总结会（两小时）"},
                                            {"transcript", segments.dump()},
                                            {"translate", ""}});
}

// Registers the routes on s. Two of the handlers keep a reference to s and use it while answering,
// so s must outlive them.
void installRecordRoutes(Standin& s)
{
    // A new account has no recordings, summaries or summary templates of its own.
    s.ownedPerAccount("records", "files", Json::array());
    s.ownedPerAccount("records", "summaries", Json::object());
    s.ownedPerAccount("records", "uploads", Json::object());
    s.ownedPerAccount("records", "usertemplates", Json::array());

    // Wraps a handler with the token check and hands it the "records" object, so handlers
    // registered this way run only for a known user. The inner lambda copies h, because the
    // parameter is gone by the time a request arrives.
    auto authed = [&s](const std::string& method, const std::string& path, std::function<void(Call&, Json&)> h) {
        s.route(method, path, [h](Call& c) {
            if (!c.user())
                return c.reply(refused("token invalid", 401));
            h(c, c.data["records"]);
        });
    };

    // Files and transcription ----------------------------------------------------------------------

    // The recordings with the transcript and title files beside them, as addresses of this server.
    authed("GET", "/getdevrecordex", [&s](Call& c, Json& st) {
        const std::string devid = c.param("devid").value_or("");
        const std::string start = c.param("startfile").value_or("");
        // Text that is not a number makes stoi throw, and the default of 100 stays. Zero or a
        // negative count is accepted and gives an empty list.
        int count = 100;
        try {
            count = std::stoi(c.param("filecount").value_or("100"));
        } catch (...) {
        }
        // Uses the Host header the client sent, so the addresses in the list lead back to the name
        // and port by which it reached this server.
        const std::string base = (s.tls() ? "https://" : "http://") + c.req.get_header_value("Host");
        Json list = Json::array();
        // "startfile" is the last entry the client already has, and the page begins after it: with
        // A, B, C, D and startfile B the answer is C, D. A name that is not met leaves the list
        // empty.
        bool started = start.empty();
        for (const auto& e : listing(st, base)) {
            const std::string path = e["file"].get<std::string>();
            // The slash is part of the prefix, so "APP" does not also match an owner called
            // "APP2". This filter comes before the start check, so a startfile of another device
            // is never met.
            if (!devid.empty() && path.rfind(devid + "/", 0) != 0)
                continue;
            if (!started) {
                started = path == start;
                continue;
            }
            // Transcript and title entries count towards the limit as well. A page can end between
            // a recording and its companions, and the next request goes on from there because a
            // companion's name also works as startfile.
            if (int(list.size()) >= count)
                break;
            list.push_back(e);
        }
        c.reply(Json{{"code", 0}, {"list", list}});
    });

    // The files behind the list's addresses, as a storage service hands them out (no token).
    s.route("GET", "/records/*", [&s](Call& c) {
        const std::string path = c.req.path.substr(std::strlen("/records/"));
        // Whose file it is the address alone tells: every account's files are looked through.
        for (Json* files : s.ownedByAll("records", "files")) {
            // A stored file with exactly this name wins over a transcript or title made from a
            // stem. Its body is the first of these that exists: fixed content, uploaded bytes, a
            // tone of matching length, a short default sound.
            if (Json* f = findFile(*files, path)) {
                if (f->contains("content"))
                    return c.replyText((*f)["content"].get<std::string>(), "application/json; charset=utf-8");
                // Reading leaves the uploads as they are: no empty entry for a file never uploaded.
                for (const Json* uploads : s.ownedByAll("records", "uploads"))
                    if (const auto u = uploads->find(path); u != uploads->end() && u->is_binary() && !u->get_binary().empty()) {
                        const auto& bytes = u->get_binary();
                        return c.replyText(std::string(bytes.begin(), bytes.end()), "audio/mpeg");
                    }
                // A seeded recording plays for as long as its size says (32 kbit/s).
                const Json size = f->value("size", Json());
                // 32 kbit/s is 4000 bytes a second, so the 482113 bytes of the weekly meeting give
                // 120 seconds. Below 8000 bytes, or with a null size, the default sound after this
                // line is used.
                if (size.is_number_integer() && size.get<long long>() >= 8000)
                    return c.replyText(AudioStandin::toneMp3(int(size.get<long long>() / 4000)), "audio/mpeg");
                return c.replyText(AudioStandin::answerMp3(1), "audio/mpeg");
            }
            for (const auto& f : *files) {
                const std::string stem = stemPath(f["file"].get<std::string>());
                if (path == stem + ".json" && !f.value("transcript", "").empty())
                    return c.replyText(f["transcript"].get<std::string>(), "application/json; charset=utf-8");
                if (path == stem + ".title" && !f.value("title", "").empty())
                    return c.replyText(f["title"].get<std::string>(), "text/plain; charset=utf-8");
            }
        }
        c.res.status = 404;
        c.replyText("no such file");
    });

    // One piece of a recording. Pieces are appended in order. The client restarts an upload from
    // the first byte (after a failure, or when the file grew): a piece is taken as such a restart
    // when the stored file already ended with a short last piece, or when a full piece equals the
    // stored file's first piece. A piece that fails in transit is never stored.
    authed("POST", "/uploadlocalfile", [](Call& c, Json& st) {
        const std::string path = c.param("savepath").value_or("");
        if (!validCloudPath(path))
            return c.reply(refused("bad save path"));
        if (!c.req.has_file("file"))
            return c.reply(refused("no file"));
        const auto file = c.req.get_file_value("file");
        // The path has passed validCloudPath, so it holds a slash and rfind cannot fail here.
        if (file.filename != path.substr(path.rfind('/') + 1))
            return c.reply(refused("the file name does not match the save path"));
        if (file.content.empty() || file.content.size() > kPiece)
            return c.reply(refused("a piece holds 1 to 1048576 bytes"));
        auto& bytes = uploadBytes(st, path);
        // A file of 2.5 MiB arrives as 1048576, 1048576 and 524288 bytes. The stored size then
        // leaves a remainder of 524288, so whatever comes next begins a new upload. A file of
        // exactly 2 MiB leaves no remainder, and only the comparison with the first piece can show
        // its restart.
        const bool completed = !bytes.empty() && bytes.size() % kPiece != 0;
        // The two size checks must stay before memcmp, which reads kPiece bytes from both buffers.
        const bool firstAgain = file.content.size() == kPiece && bytes.size() >= kPiece &&
                                std::memcmp(file.content.data(), bytes.data(), kPiece) == 0;
        if (completed || firstAgain)
            bytes.clear();
        bytes.insert(bytes.end(), file.content.begin(), file.content.end());
        // The entry appears with the first piece and its size grows with each later one, so a list
        // fetched during an upload shows the part stored so far. A repeated upload changes only
        // the size and keeps the title and transcript.
        if (Json* entry = findFile(st["files"], path))
            (*entry)["size"] = bytes.size();
        else
            st["files"].push_back(fileEntry(path, bytes.size()));
        c.reply(ok());
    });

    authed("POST", "/setaudiofiletitle", [](Call& c, Json& st) {
        const Json b = c.jsonBody();
        // value() throws on anything but an object, so another kind of body is turned into a null
        // pointer and refused below.
        Json* f = b.is_object() ? findFile(st["files"], b.value("audiofilename", "")) : nullptr;
        if (!f)
            return c.reply(refused("no such file"));
        (*f)["title"] = b.value("title", "");
        c.reply(ok());
    });

    authed("POST", "/deleteaudiofiles", [](Call& c, Json& st) {
        const Json b = c.jsonBody();
        if (!b.is_array() || b.empty())
            return c.reply(refused("a list of files is expected"));
        auto& files = st["files"];
        // All names are checked before anything is removed, so one unknown name refuses the
        // request and leaves the files as they were.
        for (const auto& p : b)
            if (!p.is_string() || !findFile(files, p.get<std::string>()))
                return c.reply(refused("no such file"));
        for (const auto& p : b) {
            // The same path given twice passes the check above and does no harm here, since the
            // second round finds nothing to remove. Erasing an upload that does not exist is also
            // without effect, as for the seeded recordings.
            files.erase(std::remove_if(files.begin(), files.end(), [&](const Json& f) { return f["file"] == p; }), files.end());
            st["uploads"].erase(p.get<std::string>());
        }
        c.reply(ok());
    });

    authed("POST", "/mergeaudiofiles", [](Call& c, Json& st) {
        const Json b = c.jsonBody();
        if (!b.is_array() || b.size() < 2)
            return c.reply(refused("at least two files are merged"));
        size_t total = 0;
        Json transcript = Json::array();
        for (const auto& p : b) {
            Json* f = p.is_string() ? findFile(st["files"], p.get<std::string>()) : nullptr;
            if (!f)
                return c.reply(refused("no such file"));
            // A file whose size is still null adds nothing. Merging the weekly meeting with the
            // milk note gives 482113 + 90211 = 572324 bytes.
            total += (*f)["size"].is_number() ? (*f)["size"].get<size_t>() : 0;
            // Parsing runs without exceptions, so the empty text of an untranscribed file gives a
            // discarded value, fails the array test and adds no segments. Segments are joined
            // without shifting their times, as the seeded ones count from their own start.
            const Json part = Json::parse((*f).value("transcript", ""), nullptr, false);
            if (part.is_array())
                transcript.insert(transcript.end(), part.begin(), part.end());
        }
        std::string first = b[0].get<std::string>();
        // The new name comes from the first file alone: "APP/727488000/727458440.mp3" becomes
        // "APP/727488000/727458440-merged.mp3". The source files stay in the list.
        const std::string merged = first.substr(0, first.rfind('.')) + "-merged.mp3";
        Json entry = fileEntry(merged, total);
        // Stores an empty string rather than "[]", because the other routes take any non-empty
        // text to mean that a transcript exists.
        entry["transcript"] = transcript.empty() ? std::string() : transcript.dump();
        st["files"].push_back(entry);
        c.reply(ok());
    });

    authed("GET", "/recognitionaudiofile", [](Call& c, Json& st) {
        Json* f = findFile(st["files"], c.param("filename").value_or(""));
        if (!f)
            return c.reply(refused("no such file", 2));
        const bool recover = c.param("recover").value_or("") == "true";
        const std::string transcript = f->value("transcript", "");
        // Code 1 means finished and carries the transcript. Code 0 below means submitted, although
        // the transcript is stored in that same call, so the next request without "recover" gets
        // it. With recover=true the text is rebuilt and the answer is code 0 each time, so a
        // client has to poll without it.
        if (!transcript.empty() && !recover)
            return c.reply(Json{{"code", 1}, {"msg", transcript}});
        // The word "recording" is used only when the entry has no title key, as after an upload. A
        // title that is present but empty stays empty.
        const std::string said = "(transcribed) " + f->value("title", std::string("recording"));
        (*f)["transcript"] = Json::array({{{"text", said},
                                           {"sentences", Json::array({{{"begin_time", 0}, {"end_time", 1500}, {"text", said}}})}}})
                                 .dump();
        c.reply(Json{{"code", 0}, {"msg", "task submitted"}});
    });

    authed("GET", "/gettranslatetext", [](Call& c, Json& st) {
        Json* f = findFile(st["files"], c.param("filename").value_or(""));
        if (!f || f->value("translate", "").empty())
            return c.reply(refused("no translation"));
        c.reply(Json{{"code", 0}, {"text", (*f)["translate"]}});
    });

    // Templates, summaries and translations --------------------------------------------------------

    authed("GET", "/getdevflow", [](Call& c, Json& st) {
        const std::string type = c.param("devtype").value_or("");
        // Checked with contains() because indexing an unknown type would add a null entry for it.
        if (!st["deviceflows"].contains(type))
            return c.reply(refused("unknown device type"));
        c.reply(Json{{"code", 0}, {"data", st["deviceflows"][type]}});
    });

    authed("GET", "/getusersumarrytemplate",
           [](Call& c, Json& st) { c.reply(Json{{"code", 0}, {"flows", st["usertemplates"]}}); });

    authed("POST", "/updateusersummaryflow", [](Call& c, Json& st) {
        const Json b = c.jsonBody();
        if (!b.is_object() || !b.value("flow_alias", Json("")).is_string() || b.value("flow_name", "").empty())
            return c.reply(refused("template name is required"));
        std::string alias = b["flow_alias"].get<std::string>();
        if (alias.empty()) {
            // A new template gets an id of its own.
            const int next = st.value("nextUserTemplate", 2);
            // The counter is saved with the records and only goes up, so consecutive new templates
            // get user_tpl_2, user_tpl_3 and so on.
            st["nextUserTemplate"] = next + 1;
            alias = "user_tpl_" + std::to_string(next);
        }
        Json entry{{"title", b["flow_name"]}, {"content", b.value("format_text", "")}, {"flow", alias}, {"from_flow", b.value("from_flow", "")}};
        for (auto& t : st["usertemplates"])
            if (t["flow"] == alias) {
                // Overwrites the template in place, so it keeps its position in the list. An alias
                // that is sent but not found is appended below under that same alias.
                t = entry;
                return c.reply(ok());
            }
        st["usertemplates"].push_back(entry);
        c.reply(ok());
    });

    authed("POST", "/getallsummary", [](Call& c, Json& st) {
        const Json b = c.jsonBody();
        const std::string file = b.is_object() ? b.value("audiofilename", "") : "";
        if (!findFile(st["files"], file))
            return c.reply(refused("录音不存在 / no such recording"));
        // A known recording without summaries gets code 0 and an empty list, not a refusal.
        // value() returns the default without adding an entry.
        c.reply(Json{{"code", 0}, {"data", st["summaries"].value(file, Json::array())}});
    });

    // Stored summary or translation of one template.
    auto stored = [](const char* key) {
        // Captures the pointer by value. The keys passed in are string literals, so the pointer
        // stays valid for as long as the route exists.
        return [key](Call& c, Json& st) {
            const Json b = c.jsonBody();
            const std::string file = b.is_object() ? b.value("audiofilename", "") : "";
            const std::string flow = b.is_object() ? b.value("flowname", "") : "";
            // An entry whose text is empty is passed over, so a summary that has not been
            // translated is refused by "/gettranslate" rather than answered with empty content.
            for (const auto& s : st["summaries"].value(file, Json::array()))
                if (s.value("flowname", "") == flow && !s.value(key, "").empty())
                    return c.reply(Json{{"code", 0}, {"filecontent", s[key]}});
            c.reply(refused(std::string("没有内容 / no ") + key));
        };
    };
    authed("POST", "/getsummary", stored("summary"));
    authed("POST", "/gettranslate", stored("translate"));

    authed("POST", "/deletesummary", [](Call& c, Json& st) {
        const Json b = c.jsonBody();
        const std::string file = b.is_object() ? b.value("audiofilename", "") : "";
        const std::string flow = b.is_object() ? b.value("flowname", "") : "";
        auto& list = st["summaries"][file];
        // Indexing has just created a null value if the recording had no summaries, and it must
        // become an array before it can be searched and erased from.
        if (!list.is_array())
            list = Json::array();
        // Taken before the erase, because the change in size is the only sign that something
        // matched.
        const size_t before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Json& s) { return s.value("flowname", "") == flow; }),
                   list.end());
        if (list.size() == before)
            return c.reply(refused("no such summary"));
        c.reply(ok());
    });

    // Word and PDF exports of a summary or its translation (translate=true), and of the
    // transcript's translation (flowname "translate").
    auto exportDoc = [](bool word) {
        return [word](Call& c, Json& st) {
            const std::string file = c.param("audiofilename").value_or("");
            const std::string flow = c.param("flowname").value_or("");
            const bool translation = c.param("translate").value_or("") == "true";
            Json* recording = findFile(st["files"], file);
            std::string text;
            // With a known recording, the flow name "translate" means the transcript's translation
            // and the summaries are not searched. The summary branch does not need the recording
            // itself, only a list stored under its path.
            if (recording && flow == "translate")
                text = recording->value("translate", "");
            else if (st["summaries"].contains(file))
                for (const auto& s : st["summaries"][file])
                    if (s.value("flowname", "") == flow)
                        text = s.value(translation ? "translate" : "summary", "");
            if (text.empty()) {
                c.res.status = 404;
                return c.replyText("no such document");
            }
            // The body is the ZIP signature followed by the plain text, not a real archive, so
            // Word could not open it. The PDF below likewise has just a header, the text and an
            // end mark.
            if (word)
                return c.replyText("PK\x03\x04" + text, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
            c.replyText("%PDF-1.4\n" + text + "\n%%EOF\n", "application/pdf");
        };
    };
    authed("GET", "/getdocx", exportDoc(true));
    authed("GET", "/getsummarypdf", exportDoc(false));

    // The summary stream: objects {"code":1,"data":piece} and a closing {"code":0}.
    s.route("POST", "/summary", [](Call& c) {
        // dump() escapes line breaks inside strings, so the raw newline added here appears only
        // between objects, even when the summary itself has several lines.
        auto object = [](const Json& j) { return j.dump() + "\n"; };
        // This route checks the user itself instead of going through authed, so that a refusal
        // also arrives as a stream object, with code -1.
        if (!c.user())
            return streamBody(c, "/summary", object(refused("token invalid", -1)), {});
        Json& st = c.data["records"];
        const Json b = c.jsonBody();
        if (!b.is_object())
            return streamBody(c, "/summary", object(refused("bad request", -1)), {});
        const std::string file = b.value("audiofilename", "");
        const std::string flow = b.value("flowname", "");
        // The presence of "lang" alone turns the request into a translation; its value is only
        // printed in the text.
        const bool translate = b.contains("lang");
        // A missing "recover" counts as "true" and starts the text afresh. Only the string "false"
        // continues what is stored.
        const bool recover = b.value("recover", "true") != "false";
        const std::string text = b.value("texttosummary", "");
        Json* recording = findFile(st["files"], file);
        std::string summary;
        if (translate) {
            // A translation: of the transcript ("summaryname" "translate") or of a summary, stored
            // beside what it translates; later pieces ("recover" "false") are appended.
            if (!recording)
                return streamBody(c, "/summary", object(Json{{"code", -1}, {"msg", "unknown recording"}}), {});
            summary = "Translation (" + b.value("lang", "") + "): " + text;
            const std::string of = b.value("summaryname", "");
            auto store = [&](Json& holder) {
                holder["translate"] = (recover ? std::string() : holder.value("translate", "")) + summary;
            };
            // When "summaryname" matches no stored summary, the translation is still streamed but
            // kept nowhere.
            if (of == "translate")
                store(*recording);
            else if (st["summaries"].contains(file))
                for (auto& s : st["summaries"][file])
                    if (s.value("flowname", "") == of)
                        store(s);
        } else {
            // Stays null until a template matches, which is how an unknown flow is recognised
            // below. User templates are searched last, so one with the same id replaces a device
            // template.
            Json tpl;
            for (const auto& [type, cats] : st["deviceflows"].items())
                for (const auto& cat : cats)
                    for (const auto& t : cat["flows"])
                        if (t["flow"] == flow)
                            tpl = t;
            for (const auto& t : st["usertemplates"])
                if (t["flow"] == flow)
                    tpl = Json{{"flow", flow}, {"title", t["title"]}, {"format_text", t["content"]}, {"summary_time", 5}};
            if (!recording || tpl.is_null())
                return streamBody(c, "/summary", object(Json{{"code", -1}, {"msg", "unknown recording or template"}}), {});
            // Mixes braces, line breaks, a code block and Chinese text, so a client that split the
            // stream by counting braces without regard to strings would go wrong.
            summary = "## " + tpl.value("title", "") + "\n要点 {1}: " + text + "\n```\nif (x) { y(); }\n```";
            // Stored when the stream starts; a later window of the same run is appended.
            auto& list = st["summaries"][file];
            if (!list.is_array())
                list = Json::array();
            Json* entry = nullptr;
            for (auto& s : list)
                if (s.value("flowname", "") == flow)
                    entry = &s;
            if (!entry) {
                // Appending can move the elements, so the pointer is taken from the list again
                // afterwards. An existing entry keeps its stored template and translation; only
                // its summary changes.
                list.push_back(Json{{"flow", tpl}, {"flowname", flow}, {"summary", ""}, {"translate", ""}});
                entry = &list.back();
            }
            (*entry)["summary"] = (recover ? std::string() : (*entry).value("summary", "") + "\n") + summary;
        }

        // The body is built completely before it is sent. splits holds the byte offset after each
        // piece's object, so the last offset is where the closing object begins.
        std::string body;
        std::vector<size_t> splits;
        size_t i = 0;
        while (i < summary.size()) {
            // Takes 12 bytes, then grows while the next byte is a UTF-8 continuation byte (binary
            // 10xxxxxx). One letter followed by four Chinese characters is 13 bytes: the cut at 12
            // would fall inside the last character, so the piece becomes 13. Without this, dump()
            // would throw on the broken character.
            size_t len = std::min<size_t>(12, summary.size() - i);
            while (i + len < summary.size() && (static_cast<unsigned char>(summary[i + len]) & 0xC0) == 0x80)
                ++len;  // never inside a character
            body += object(Json{{"code", 1}, {"data", summary.substr(i, len)}});
            splits.push_back(body.size());
            i += len;
        }
        body += object(Json{{"code", 0}, {"msg", "done"}});
        // The delay can be set through "stream_delay_ms" in the records. seedRecords does not set
        // it, so 5 applies by default.
        streamBody(c, "/summary", body, splits, st.value("stream_delay_ms", 5));
    });
}

}  // namespace standin
