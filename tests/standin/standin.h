#pragma once
// The stand-in for the maker's service: HTTP or HTTPS on loopback with in-memory seeded state.
// Tests start it in-process, look at the requests it saw and script faults.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace standin {

// A plain round face on `background` (0xRRGGBB), 96 by 96, as PNG bytes: users' pictures.
std::string facePicturePng(unsigned background);

using Json = nlohmann::ordered_json;

// The seeded account, whose chats, pens, recordings and the like are the demo data.
inline constexpr const char* kDemoAccount = "demo@velnor.test";

using Params = std::vector<std::pair<std::string, std::string>>;

struct SeenRequest {
    std::string method;
    std::string target;  // as the request line carried it
    std::string path;
    Params query;  // decoded, in the order sent
    std::string rawQuery;
    std::string body;
    std::map<std::string, std::string> headers;
    std::chrono::steady_clock::time_point arrived;  // when the stand-in took it
    int status = 0;  // the status it was answered with; 0 while it is being answered
    unsigned long long serial = 0;  // its place among every request the stand-in took

    std::optional<std::string> param(const std::string& key) const;
};

// A scripted misbehaviour for one path, used for the next `times` requests (-1: until cleared).
struct Fault {
    int status = 0;            // answer with this status (and `body`)
    std::string body;          // replaces the body; with status 0, sent as 200
    int delayMs = 0;           // wait before answering
    bool closeMidBody = false; // send half of the real reply, then drop the connection
    int times = 1;
};

// Answers one request. The state lock is held while it runs.
class Standin;
struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    Json& data;  // the whole seeded state
    Standin& standin;
    std::optional<std::string> param(const std::string& key) const;
    // The request body as JSON (a discarded value when it is not JSON).
    Json jsonBody() const;
    // The account the request's access_token belongs to, or null.
    Json* user() const;
    void reply(const Json& j) const;
    void replyText(const std::string& text, const std::string& type = "text/plain") const;
};
using Handler = std::function<void(Call&)>;

// The account an own bot belongs to, by the chat state's "botOwners" (bot id -> e-mail); the
// demo account's when that names none.
inline std::string botOwnerOf(const Json& chatState, const Json& bot)
{
    const std::string id = std::to_string(bot.value("id", -1));
    const auto owners = chatState.find("botOwners");
    if (owners == chatState.end() || !owners->contains(id) || !(*owners)[id].is_string())
        return kDemoAccount;
    return (*owners)[id].get<std::string>();
}

// The service's two plain answers.
inline Json ok()
{
    return Json{{"code", 0}, {"msg", "ok"}};
}
inline Json refused(const std::string& msg, int code = 1)
{
    return Json{{"code", code}, {"msg", msg}};
}
// The whole number a text is, all of it; `fallback` when it is absent or not one.
inline int toInt(const std::optional<std::string>& text, int fallback)
{
    try {
        size_t used = 0;
        const int v = std::stoi(text.value_or(""), &used);
        return used == text->size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}
// A whole-number query parameter; `fallback` when it is absent or not a number.
inline int intParam(const Call& c, const std::string& key, int fallback = -1)
{
    try {
        return std::stoi(c.param(key).value_or(""));
    } catch (...) {
        return fallback;
    }
}
// Answers one request without the state lock: for answers that wait (a long poll). It reaches the
// state through Standin::withData only.
using UnlockedHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

class Standin {
public:
    Standin();
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Starts serving; port 0 picks a free one. Returns the port, or -1 when it cannot listen.
    int start(bool tls = false, int port = 0, const std::string& address = "127.0.0.1");
    // Serves the same state on one more port.
    int listenAlso(int port, const std::string& address = "127.0.0.1");
    void stop();
    int port() const { return m_port; }
    bool tls() const { return m_tls; }
    // "127.0.0.1:port", as the client's host.
    std::string host() const;
    // The certificate authority that signed the HTTPS certificate.
    static std::string caPath();

    // A path ending in "/*" answers every path below it.
    void route(const std::string& method, const std::string& path, Handler h);
    // The handler registered for a route so far (empty when none), so a later area can wrap it.
    Handler routeFor(const std::string& method, const std::string& path) const;
    void routeUnlocked(const std::string& method, const std::string& path, UnlockedHandler h);
    // True while stop() runs: handlers that wait end early.
    bool stopping() const { return m_stopping; }

    std::vector<SeenRequest> requests() const;
    std::optional<SeenRequest> lastRequest(const std::string& path) const;
    int count(const std::string& path) const;
    void clearRequests();

    void fault(const std::string& path, Fault f);
    void clearFaults();

    // Replies held back until the test lets them go, so it can look at what shows before a reply
    // without racing it. hold() closes the gate of a path: the next `count` requests of it (every
    // one, with -1) wait there before they are answered, until release() opens it. A streamed
    // reply scripted with "holdAfter": n stops at the same gate after its first n pieces (and goes
    // on with release or releaseOne; a release() before the stream gets there lets it pass, until the
    // next hold()). The path "*" holds every request whose own path has no gate closed.
    void hold(const std::string& path, int count = -1);
    void release(const std::string& path);
    // Lets one request (or stream) waiting at the path's gate go on; the gate stays closed.
    void releaseOne(const std::string& path);
    // Requests (or streams) of the path waiting at its gate now.
    int held(const std::string& path) const;
    // Closes the gate of a path for no request and waits there until it opens (a stream's pause).
    void waitAtGate(const std::string& path);
    // What an HTTP request of `path` does at its gate, for one that is not HTTP (a frame of the
    // audio server): it waits there while hold() holds the path. With `heldByStar`, as an HTTP
    // request, also while hold("*") holds every path.
    void passGate(const std::string& path, bool heldByStar = false);

    // Runs `f` on the seeded state under the lock. The account-owned keys (ownedPerAccount) hold
    // the demo account's values.
    template <class F>
    auto withData(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        return f(m_data);
    }

    // Each account has its own chats, pens, recordings and the like, as the service keeps them:
    // data[area][key] (the whole area when `key` is empty) is the account's own. Outside a
    // request it holds the demo account's value; a request is answered with the value of the
    // account its token belongs to there, every other account's kept in data["accounts"][e-mail].
    // An account seen for the first time starts with `fresh`, what the service gives a new account.
    void ownedPerAccount(const std::string& area, const std::string& key, Json fresh);
    // For handlers (the state lock is held): the account's value of an owned key, wherever it is
    // kept at the moment; and the values of every account known, the one served now first.
    Json& owned(const std::string& email, const std::string& area, const std::string& key);
    std::vector<Json*> ownedByAll(const std::string& area, const std::string& key);
    // Gives the account being served a new account's values of every owned key (the state lock
    // is held): what a deleted account leaves.
    void resetOwned();
    // Signs the account in without a captcha and returns its token (for tests).
    std::string issueToken(const std::string& email);
    // The captcha text of a captcha key (for tests that sign in by password).
    void setCaptcha(const std::string& key, const std::string& text);

    static std::string randomToken(int bytes = 24);

private:
    // Brings the owned values of the account with this e-mail to their places (the lock is held);
    // an empty e-mail changes nothing.
    void serve(const std::string& email);
    std::string accountOf(const httplib::Request& req) const;
    struct Owned {
        std::string area;
        std::string key;
        Json fresh;
    };
    std::vector<Owned> m_owned;
    std::string m_served = kDemoAccount;
    static Json& slotOf(Json& root, const Owned& o);

    void dispatch(const std::string& method, const httplib::Request& req, httplib::Response& res);

    struct Listener {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        std::future<void> ended;  // ready once the server's thread (and every worker) is done
    };
    int listen(int port, const std::string& address);
    std::vector<Listener> m_listeners;
    int m_port = -1;
    bool m_tls = false;
    mutable std::mutex m_dataMutex;
    Json m_data;
    std::map<std::string, Handler> m_routes;  // "GET /path"
    std::map<std::string, UnlockedHandler> m_unlockedRoutes;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_seenMutex;
    std::vector<SeenRequest> m_seen;
    unsigned long long m_serial = 0;
    // Writes the status a request was answered with into what the stand-in saw of it.
    void answered(unsigned long long serial, int status);
    std::map<std::string, Fault> m_faults;

    struct Gate {
        bool closed = false;
        int catches = 0;  // requests still to be held (-1: all)
        int waiting = 0;
        int passes = 0;  // waiting ones let go while the gate stays closed
        // Opened for good by release() until the next hold(): a stream that reaches its pause
        // point after the test let it go passes on.
        bool released = false;
    };
    // Waits (counted as held) while the gate is closed or until the stand-in stops.
    void waitWhileClosed(std::unique_lock<std::mutex>& lock, Gate& g);
    mutable std::mutex m_gateMutex;
    std::condition_variable m_gateOpened;
    std::map<std::string, Gate> m_gates;
};

// Each family of endpoints seeds its part of the state and installs its routes.
void seedAccount(Json& data);
void installAccountRoutes(Standin& s);
void seedChat(Json& data);
void installChatRoutes(Standin& s);
void seedDevices(Json& data);
void installDeviceRoutes(Standin& s);
void seedRecords(Json& data);
// A 2-hour meeting with its transcript, for the run command's demo data (tests leave it out).
void addLongRecording(Json& data);
void installRecordRoutes(Standin& s);
void seedWorkspace(Json& data);
void installWorkspaceRoutes(Standin& s);
void seedBackoffice(Json& data);
void installBackofficeRoutes(Standin& s);
void seedShop(Json& data);
void installShopRoutes(Standin& s);
void seedWechat(Json& data);
void installWechatRoutes(Standin& s);
// A dictionary pen's study records; wraps the records area's file list and deletion.
void seedStudy(Json& data);
void installStudyRoutes(Standin& s);
// The back office's home-page figures (after the back office's seed) and the monitoring page.
void seedDashboard(Json& data);
void installDashboardRoutes(Standin& s);
// The pen chat's conversation, clips and pictures, and the pen's map page; wraps the devices'
// pen-chat routes.
void seedPenchat(Json& data);
void installPenchatRoutes(Standin& s);
// Added to the back office: dealers' pictures and returned pens.
void installBackofficeDeviceRoutes(Standin& s);
// Added to the staff accounts: the password that keeps an account's current one.
void installBackofficeSystemRoutes(Standin& s);

// WeChat's QR login as played here: the newest code's status moves on as a phone would move it.
// "scan" (404), "confirm" (405, with a fresh authorisation code for the demo account), "reject"
// (403) or "expire" (402). Returns false when no code has been shown yet.
bool wechatAct(Standin& s, const std::string& action, const std::string& uuid = "");
// The status a long poll gets while nothing happens, and how long the poll waits for a change.
inline constexpr const char* kWechatWaiting = "408";
void installAudioRoutes(Standin& s);
// The products page's saves on top of the back office's product routes.
void seedProducts(Json& data);
void installProductRoutes(Standin& s);
// More orders for the back office's order list.
void seedOrders(Json& data);

}  // namespace standin

namespace standin {

// Streams `body` as a chunked reply, one piece per range between the byte offsets in `splits`,
// each after `delayMs`. A test scripts the next streamed reply of a path (used once) with
// data["stream_script"][path] = {"body": text, "splits": [byte offsets], "delayMs": n,
// "dropAfter": bytes sent before the connection is dropped, "status": a refusal status,
// "holdAfter": pieces sent before the stream waits at the path's gate until the test lets it go
// on (release or releaseOne), or a list of such counts for several pauses, "gate": the name of the
// gate those pauses wait at instead of the path's, so two streams of one path go on one at a time}.
void streamBody(Call& c, const std::string& path, std::string body, std::vector<size_t> splits, int delayMs = 5);
// The byte offsets just after each "\n" of `body` (one piece per line).
std::vector<size_t> lineSplits(const std::string& body);

}  // namespace standin
