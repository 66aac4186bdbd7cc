/*
 * Answers HTTP or HTTPS requests from one JSON state in memory, and lets a test watch, delay,
 * replace and hold back the answers. The constructor seeds the state and then registers routes;
 * start() and listenAlso() add servers with a thread of their own, which pass what they receive to
 * dispatch(). There a request is logged, picks up its fault, waits at its gate and then runs its
 * handler, normally under the state lock with its account's values swapped in. m_dataMutex guards
 * the JSON, m_seenMutex the log and the faults, m_gateMutex the gates. The route maps have no
 * lock, so routes must be registered before serving starts.
 */
#include "standin.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace standin {

// The bot designer's additions (standin_bots.cpp): bots' publication state, one test conversation
// per bot, plugin lists as texts. They run after the chat and workspace families.
void seedBots(Json& data);
void installBotRoutes(Standin& s);

// The first match wins: for "a=1&a=2" the value of "a" is "1". A key sent without a value gives an
// empty string, which differs from the nullopt of an absent key.
std::optional<std::string> SeenRequest::param(const std::string& key) const
{
    for (const auto& [k, v] : query)
        if (k == key)
            return v;
    return std::nullopt;
}

std::optional<std::string> Call::param(const std::string& key) const
{
    // get_param_value() returns an empty string for a missing key, so presence has to be asked
    // first to tell "absent" from "empty".
    if (!req.has_param(key.c_str()))
        return std::nullopt;
    return req.get_param_value(key.c_str());
}

Json Call::jsonBody() const
{
    return Json::parse(req.body, nullptr, false);
}

// Goes from token to e-mail in data["tokens"], then from e-mail to the entry in data["users"]. The
// result points into the state itself: changes through it persist, and it must not be kept after
// the handler returns or after the users array has grown.
Json* Call::user() const
{
    auto token = param("access_token");
    if (!token || token->empty())
        return nullptr;
    auto& tokens = data["tokens"];
    auto it = tokens.find(*token);
    if (it == tokens.end())
        return nullptr;
    const std::string email = it->get<std::string>();
    for (auto& u : data["users"])
        if (u.value("email", "") == email)
            return &u;
    return nullptr;
}

void Call::reply(const Json& j) const
{
    // dump() throws on text that is not valid UTF-8; from a handler that reaches dispatch(), which
    // answers 500.
    res.set_content(j.dump(), "application/json; charset=utf-8");
}

void Call::replyText(const std::string& text, const std::string& type) const
{
    res.set_content(text, type);
}

Standin::Standin()
{
    m_data = Json::object();
    // accountOf() reads "tokens" through a const reference, where operator[] may not be used on a
    // missing key, so the object has to exist before the first request.
    m_data["tokens"] = Json::object();
    m_data["accounts"] = Json::object();
    seedAccount(m_data);
    seedChat(m_data);
    seedDevices(m_data);
    seedRecords(m_data);
    seedWorkspace(m_data);
    seedBackoffice(m_data);
    seedShop(m_data);
    seedWechat(m_data);
    seedStudy(m_data);
    seedDashboard(m_data);
    seedPenchat(m_data);
    seedBots(m_data);
    seedProducts(m_data);
    seedOrders(m_data);
    // The order matters from here on: route() replaces an earlier handler of the same key, and an
    // area that wraps another's route can fetch it with routeFor() only after that area has
    // installed it.
    installAccountRoutes(*this);
    installChatRoutes(*this);
    installDeviceRoutes(*this);
    installRecordRoutes(*this);
    installWorkspaceRoutes(*this);
    installBackofficeRoutes(*this);
    installShopRoutes(*this);
    installWechatRoutes(*this);
    installAudioRoutes(*this);
    installStudyRoutes(*this);
    installDashboardRoutes(*this);
    installPenchatRoutes(*this);
    installBotRoutes(*this);
    installProductRoutes(*this);
    installBackofficeDeviceRoutes(*this);
    installBackofficeSystemRoutes(*this);
}

Standin::~Standin()
{
    // The server threads call dispatch() on this object, so they must be joined before its members
    // go away.
    stop();
}

std::string Standin::caPath()
{
    return std::string(VELNOR_STANDIN_CERT_DIR) + "/ca.pem";
}

std::string Standin::host() const
{
    // Names loopback whatever address start() was given, with the port of the first listener;
    // ports added by listenAlso() are not reflected.
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string Standin::randomToken(int bytes)
{
    std::vector<unsigned char> buf(static_cast<size_t>(bytes));
    RAND_bytes(buf.data(), bytes);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Two hex digits per byte, high half first: 0xA7 gives "a7", and 24 bytes give 48 characters.
    for (unsigned char c : buf) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

namespace {

// The servers remember the port they listen on, for stop() to find their connections.
struct ListeningPort {
    // Stays -1 until listen() has bound the server and knows the real port.
    int port = -1;
};
// The second base lets stop() get from a plain httplib::Server pointer to the port by
// dynamic_cast, for both kinds of server.
class PlainServer : public httplib::Server, public ListeningPort {};
class TlsServer : public httplib::SSLServer, public ListeningPort {
public:
    using httplib::SSLServer::SSLServer;
};

// Shuts down this process's connections accepted on one of `ports`.
void shutDownConnections(const std::vector<int>& ports)
{
    // Linux lists a process's open descriptors here, one entry per number; without the directory
    // nothing is shut down.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor this loop itself reads the
        // directory through.
        if (end == e->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        // A duplicate holds the socket the number names now, even if a worker closes the number and
        // it is reused meanwhile: only a connection accepted on one of the ports is shut down.
        const int dup = ::fcntl(int(fd), F_DUPFD_CLOEXEC, 0);
        // The descriptor was closed after the directory entry was read.
        if (dup < 0)
            continue;
        struct stat st {};
        int listening = 0;
        socklen_t optLen = sizeof listening;
        sockaddr_storage local{};
        socklen_t addrLen = sizeof local;
        // Listening sockets are left to their servers. getsockname() gives the local end, so a
        // client socket in the same process, which has the port as its remote end, does not match.
        if (::fstat(dup, &st) == 0 && S_ISSOCK(st.st_mode) &&
            ::getsockopt(dup, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) == 0 && !listening &&
            ::getsockname(dup, reinterpret_cast<sockaddr*>(&local), &addrLen) == 0) {
            int port = -1;
            if (local.ss_family == AF_INET)
                port = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
            else if (local.ss_family == AF_INET6)
                port = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
            // shutdown() ends the connection itself, so the worker blocked on its own descriptor
            // notices; the close() below merely drops the duplicate.
            if (std::find(ports.begin(), ports.end(), port) != ports.end())
                ::shutdown(dup, SHUT_RDWR);
        }
        ::close(dup);
    }
    ::closedir(dir);
}
}  // namespace

int Standin::start(bool tls, int port, const std::string& address)
{
    // A second start() is a restart: the old listeners end first, while the state, the request log
    // and the faults stay. m_stopping must be cleared again or gates would hold nobody, and m_tls
    // must be set before listen() reads it.
    stop();
    m_stopping = false;
    m_tls = tls;
    m_port = listen(port, address);
    return m_port;
}

// Uses the protocol chosen in start() and leaves port() unchanged. A failure returns -1 and keeps
// the listeners already running.
int Standin::listenAlso(int port, const std::string& address)
{
    return listen(port, address);
}

int Standin::listen(int port, const std::string& address)
{
    std::unique_ptr<httplib::Server> server;
    if (m_tls) {
        const std::string dir = VELNOR_STANDIN_CERT_DIR;
        server = std::make_unique<TlsServer>((dir + "/server.pem").c_str(), (dir + "/server.key").c_str());
    } else {
        server = std::make_unique<PlainServer>();
    }
    // An HTTPS server is invalid when its certificate or key cannot be loaded.
    if (!server->is_valid())
        return -1;
    // The same function serves four methods, so each registration carries its method's name along.
    // The pattern ".*" brings unknown paths to dispatch() too, where they are logged before they
    // get their 404.
    auto any = [this](const char* method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) { dispatch(method, req, res); };
    };
    server->Get(".*", any("GET"));
    server->Post(".*", any("POST"));
    server->Put(".*", any("PUT"));
    server->Delete(".*", any("DELETE"));
    server->set_payload_max_length(512u * 1024u * 1024u);
    server->set_read_timeout(300, 0);
    server->set_write_timeout(300, 0);
    // Each streamed piece leaves at once instead of waiting for the previous one's ACK.
    server->set_tcp_nodelay(true);
    // A port another server (a second stand-in) listens on is refused rather than shared: shared,
    // the system would hand each connection to either, and clients would meet the other's
    // certificate and state. A port left in TIME_WAIT by a stopped stand-in stays usable.
    server->set_socket_options([](int sock) {
        int one = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    });
    // The two bind calls report differently, one with the port and the other with a bool; both
    // become a port number, or -1 on failure.
    int bound = port == 0 ? server->bind_to_any_port(address.c_str())
                          : (server->bind_to_port(address.c_str(), port) ? port : -1);
    if (bound <= 0)
        return -1;
    Listener l;
    // Moving the unique_ptr does not move the server, so this pointer stays good for the thread
    // until stop() clears the listeners after joining.
    httplib::Server* raw = server.get();
    l.server = std::move(server);
    dynamic_cast<ListeningPort&>(*l.server).port = bound;
    // A thread's join() has no timeout; the future gives stop() something it can wait on for 10 ms
    // at a time.
    std::promise<void> ended;
    l.ended = ended.get_future();
    l.thread = std::thread([raw, ended = std::move(ended)]() mutable {
        // A write to a connection the client (or stop()) has closed fails with EPIPE instead of
        // ending the process: the server's workers are made by this thread and inherit the mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        raw->listen_after_bind();
        ended.set_value();
    });
    // Returning only once the accept loop runs means that a caller can connect at once and that a
    // stop() right afterwards meets a running server.
    while (!raw->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_listeners.push_back(std::move(l));
    return bound;
}

void Standin::stop()
{
    {
        // The flag is set under the gate mutex so that a waiter which has just checked its
        // condition, but is not asleep yet, cannot miss the notification below.
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_stopping = true;
    }
    m_gateOpened.notify_all();
    std::vector<int> ports;
    // The servers are told to stop before the first join, so that no port goes on accepting while
    // the connections of another are drained.
    for (auto& l : m_listeners) {
        l.server->stop();
        ports.push_back(dynamic_cast<ListeningPort&>(*l.server).port);
    }
    // A server's thread ends once its workers have, and a worker ends only when its connection
    // does: an idle keep-alive connection after seconds, one that never finishes its TLS handshake
    // or stops reading a reply only at the read or write timeout. The connections still open are
    // shut down, again until every worker has seen it (one may be accepted just before the stop).
    for (auto& l : m_listeners) {
        // Shuts down at least once, then again every 10 ms until the server's thread reports its
        // end.
        do
            shutDownConnections(ports);
        while (l.ended.valid() && l.ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
        if (l.thread.joinable())
            l.thread.join();
    }
    // With the list empty a further stop(), such as the destructor's after an explicit one, has
    // nothing left to end.
    m_listeners.clear();
}

void Standin::route(const std::string& method, const std::string& path, Handler h)
{
    m_routes[method + " " + path] = std::move(h);
}

// Returns a copy, so a wrapper can keep the old handler and call it after route() has replaced the
// entry.
Handler Standin::routeFor(const std::string& method, const std::string& path) const
{
    auto it = m_routes.find(method + " " + path);
    return it == m_routes.end() ? Handler() : it->second;
}

void Standin::routeUnlocked(const std::string& method, const std::string& path, UnlockedHandler h)
{
    m_unlockedRoutes[method + " " + path] = std::move(h);
}

std::vector<SeenRequest> Standin::requests() const
{
    // The log is copied under the lock, so a test can go through it while requests keep arriving.
    std::lock_guard<std::mutex> lock(m_seenMutex);
    return m_seen;
}

std::optional<SeenRequest> Standin::lastRequest(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_seenMutex);
    for (auto it = m_seen.rbegin(); it != m_seen.rend(); ++it)
        if (it->path == path)
            return *it;
    return std::nullopt;
}

int Standin::count(const std::string& path) const
{
    // A request counts from its arrival, even while it still waits at a gate or for a delay.
    std::lock_guard<std::mutex> lock(m_seenMutex);
    int n = 0;
    for (const auto& r : m_seen)
        n += r.path == path;
    return n;
}

void Standin::clearRequests()
{
    // A request still being answered then has no entry to write its status to, and answered()
    // leaves it at that. The serial numbers go on rising.
    std::lock_guard<std::mutex> lock(m_seenMutex);
    m_seen.clear();
}

void Standin::fault(const std::string& path, Fault f)
{
    // Keyed by path alone, so it applies to any method. A new fault replaces the old one with its
    // remaining count.
    std::lock_guard<std::mutex> lock(m_seenMutex);
    m_faults[path] = std::move(f);
}

void Standin::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_seenMutex);
    m_faults.clear();
}

void Standin::hold(const std::string& path, int count)
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    // Sets everything but the waiting count: requests already held stay held and must still be
    // counted. Unused passes from releaseOne() are dropped.
    Gate& g = m_gates[path];
    g.closed = true;
    g.catches = count;
    g.passes = 0;
    g.released = false;
}

void Standin::release(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        Gate& g = m_gates[path];
        g.closed = false;
        g.catches = 0;
        g.passes = 0;
        g.released = true;
    }
    m_gateOpened.notify_all();
}

void Standin::releaseOne(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        // A pass is a credit. With two requests waiting, one wakes and takes the count from 1 to
        // 0, and the other finds 0 and sleeps on. A credit given while nobody waits goes to the
        // next one to arrive.
        ++m_gates[path].passes;
    }
    // One condition variable serves the gates of all paths, so notify_one() could wake a waiter of
    // another path and lose the signal.
    m_gateOpened.notify_all();
}

int Standin::held(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    auto it = m_gates.find(path);
    return it == m_gates.end() ? 0 : it->second.waiting;
}

void Standin::waitAtGate(const std::string& path)
{
    std::unique_lock<std::mutex> lock(m_gateMutex);
    Gate& g = m_gates[path];
    if (g.released)
        return;
    // Closing does not touch the catch count: on a new gate it stays 0, so ordinary requests of
    // the path still pass while the stream pauses.
    g.closed = true;
    waitWhileClosed(lock, g);
}

void Standin::passGate(const std::string& path, bool heldByStar)
{
    std::unique_lock<std::mutex> lock(m_gateMutex);
    auto gate = m_gates.find(path);
    // The path's own gate comes first; "*" is asked only when that one is missing or open.
    if (heldByStar && (gate == m_gates.end() || !gate->second.closed))
        gate = m_gates.find("*");
    // After hold(path, 1) the first request takes the count from 1 to 0 and waits; the second
    // finds 0 and passes, though the gate is still closed. A count of -1 is never lowered.
    if (gate != m_gates.end() && gate->second.closed && gate->second.catches != 0) {
        if (gate->second.catches > 0)
            --gate->second.catches;
        waitWhileClosed(lock, gate->second);
    }
}

// The lock is given up while waiting, and other gates may be added meanwhile; `g` stays valid
// because std::map does not move its elements.
void Standin::waitWhileClosed(std::unique_lock<std::mutex>& lock, Gate& g)
{
    ++g.waiting;
    m_gateOpened.wait(lock, [&] { return !g.closed || g.passes > 0 || m_stopping; });
    // A pass is used up only while the gate is still closed; a waiter freed by release() or by the
    // stop takes none.
    if (g.closed && g.passes > 0)
        --g.passes;
    --g.waiting;
}

void Standin::ownedPerAccount(const std::string& area, const std::string& key, Json fresh)
{
    // Only registers the key: the value already in the state remains the served account's, and
    // `fresh` is copied later for accounts without one.
    m_owned.push_back(Owned{area, key, std::move(fresh)});
}

Json& Standin::slotOf(Json& root, const Owned& o)
{
    // operator[] creates what is missing, so callers that must know whether a value exists ask
    // contains() first.
    return o.key.empty() ? root[o.area] : root[o.area][o.key];
}

// Swaps accounts by moving values: the incoming account's are taken out of "accounts", the served
// one's are stored there, and the incoming ones take their places. The served account's live
// values are thus in the state proper and not under its e-mail.
void Standin::serve(const std::string& email)
{
    if (email.empty() || email == m_served)
        return;
    Json& kept = m_data["accounts"];
    Json incoming = Json::object();
    if (auto it = kept.find(email); it != kept.end()) {
        incoming = std::move(*it);
        kept.erase(it);
    }
    Json outgoing = Json::object();
    for (const Owned& o : m_owned) {
        // The move leaves null in the slot, which the assignment two lines down fills.
        slotOf(outgoing, o) = std::move(slotOf(m_data, o));
        // An account may be unknown or known in part, as owned() creates just the one key it is
        // asked for; missing keys start from `fresh`.
        const bool has = incoming.contains(o.area) && (o.key.empty() || incoming[o.area].contains(o.key));
        slotOf(m_data, o) = has ? std::move(slotOf(incoming, o)) : o.fresh;
    }
    // m_served still names the outgoing account here, so it may change only after this line.
    kept[m_served] = std::move(outgoing);
    m_served = email;
}

Json& Standin::owned(const std::string& email, const std::string& area, const std::string& key)
{
    for (const Owned& o : m_owned) {
        if (o.area != area || o.key != key)
            continue;
        // The served account's value lies in the state itself; looking under "accounts" would
        // create a second one beside it.
        if (email == m_served)
            return slotOf(m_data, o);
        Json& account = m_data["accounts"][email];
        const bool has = account.contains(o.area) && (o.key.empty() || account[o.area].contains(o.key));
        // The value created here is kept, and serve() picks it up when that account next makes a
        // request.
        if (!has)
            slotOf(account, o) = o.fresh;
        return slotOf(account, o);
    }
    // Asking for an unregistered key is a programming error; in a handler it ends as a 500 answer
    // with this text.
    throw std::logic_error("not owned per account: " + area + "/" + key);
}

std::vector<Json*> Standin::ownedByAll(const std::string& area, const std::string& key)
{
    std::vector<Json*> out;
    for (const Owned& o : m_owned) {
        if (o.area != area || o.key != key)
            continue;
        // The served account's value comes first. Other accounts are listed only if they already
        // have the key; none is created for them.
        out.push_back(&slotOf(m_data, o));
        for (auto& [email, account] : m_data["accounts"].items())
            if (account.contains(o.area) && (o.key.empty() || account[o.area].contains(o.key)))
                out.push_back(&slotOf(account, o));
    }
    return out;
}

void Standin::resetOwned()
{
    // Copies `fresh`, so the template remains for later accounts. Values kept for other accounts
    // are untouched.
    for (const Owned& o : m_owned)
        slotOf(m_data, o) = o.fresh;
}

std::string Standin::accountOf(const httplib::Request& req) const
{
    // The token goes in the query; the pen chat's sends carry it as a form field.
    std::string token = req.has_param("access_token") ? req.get_param_value("access_token") : std::string();
    if (token.empty() && req.has_file("token"))
        token = req.get_file_value("token").content;
    const auto& tokens = m_data["tokens"];
    const auto it = tokens.find(token);
    // A missing or unknown token gives an empty e-mail, for which serve() changes nothing: such a
    // request sees the demo account's values.
    return token.empty() || it == tokens.end() || !it->is_string() ? std::string() : it->get<std::string>();
}

// Takes the state lock through withData(), as setCaptcha() does, so neither may be called from a
// handler that already holds it: the mutex is not recursive.
std::string Standin::issueToken(const std::string& email)
{
    const std::string token = randomToken();
    withData([&](Json& d) { d["tokens"][token] = email; });
    return token;
}

void Standin::setCaptcha(const std::string& key, const std::string& text)
{
    withData([&](Json& d) { d["captchas"][key] = text; });
}

namespace {
// Splits first and decodes afterwards, so an encoded "&" or "=" stays part of its value.
// "a=1&&b&c=x=y" gives a="1", b="" and c="x=y": empty parts are skipped and only the first "="
// divides.
Params splitQuery(const std::string& raw)
{
    Params out;
    size_t pos = 0;
    while (pos <= raw.size() && !raw.empty()) {
        size_t amp = raw.find('&', pos);
        std::string part = raw.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (!part.empty()) {
            size_t eq = part.find('=');
            std::string k = part.substr(0, eq);
            std::string v = eq == std::string::npos ? "" : part.substr(eq + 1);
            // The second argument also turns "+" into a space.
            out.emplace_back(httplib::detail::decode_url(k, true), httplib::detail::decode_url(v, true));
        }
        if (amp == std::string::npos)
            break;
        pos = amp + 1;
    }
    return out;
}
}  // namespace

void Standin::answered(unsigned long long serial, int status)
{
    std::lock_guard<std::mutex> lock(m_seenMutex);
    // Searches from the newest entry back, by serial, since several requests can have the same
    // path.
    for (auto it = m_seen.rbegin(); it != m_seen.rend(); ++it)
        if (it->serial == serial) {
            it->status = status;
            return;
        }
}

void Standin::dispatch(const std::string& method, const httplib::Request& req, httplib::Response& res)
{
    SeenRequest seen;
    seen.arrived = std::chrono::steady_clock::now();
    seen.method = method;
    seen.path = req.path;
    seen.target = req.target;
    const std::string& target = req.target;
    const size_t q = target.find('?');
    seen.rawQuery = q == std::string::npos ? "" : target.substr(q + 1);
    seen.query = splitQuery(seen.rawQuery);
    seen.body = req.body;
    // A header sent more than once keeps the last value.
    for (const auto& [k, v] : req.headers)
        seen.headers[k] = v;
    // Multipart bodies arrive as files; keep their text so tests can look at them.
    for (const auto& [name, file] : req.files)
        seen.body += "\n--part " + name + " (" + file.filename + "): " + std::to_string(file.content.size()) + " bytes";

    std::optional<Fault> fault;
    {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        // Numbering and appending under one lock keeps the log in serial order, whichever worker
        // comes first.
        seen.serial = ++m_serial;
        m_seen.push_back(seen);
        auto it = m_faults.find(req.path);
        if (it != m_faults.end()) {
            // Copied because the entry may be erased next: times = 2 serves two requests, going to
            // 1 and then to 0, while -1 is never counted down. The choice is made before the gate,
            // so a fault set while a request waits does not affect it.
            fault = it->second;
            if (it->second.times > 0 && --it->second.times == 0)
                m_faults.erase(it);
        }
    }
    // No lock is held here or during the delay below, so other requests go on being answered.
    passGate(req.path, true);
    // Whichever way the request is answered, what was seen of it keeps the status.
    struct StatusNote {
        Standin* standin;
        unsigned long long serial;
        const httplib::Response& res;
        // httplib leaves the status at -1 when nobody sets it and then sends 200. For a streamed
        // reply this runs when dispatch() returns, before the pieces are sent.
        ~StatusNote() { standin->answered(serial, res.status == -1 ? 200 : res.status); }
    } note{this, seen.serial, res};
    if (fault && fault->delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    // A fault with just a delay or a mid-body drop falls through to the real handler.
    if (fault && (fault->status != 0 || !fault->body.empty())) {
        res.status = fault->status ? fault->status : 200;
        res.set_content(fault->body, "application/json");
        return;
    }

    const std::string key = method + " " + req.path;
    if (auto unlocked = m_unlockedRoutes.find(key); unlocked != m_unlockedRoutes.end()) {
        try {
            unlocked->second(req, res);
        } catch (const std::exception& e) {
            res.status = 500;
            res.set_content(Json{{"code", 500}, {"msg", e.what()}}.dump(), "application/json");
        }
        return;
    }
    auto route = m_routes.find(key);
    if (route == m_routes.end()) {
        // "GET /a/*" answers every path below "/a/"
        for (auto it = m_routes.begin(); it != m_routes.end(); ++it) {
            const std::string& k = it->first;
            if (k.size() > 2 && k.compare(k.size() - 2, 2, "/*") == 0 &&
                key.compare(0, k.size() - 1, k, 0, k.size() - 1) == 0 && key.size() > k.size() - 1) {
                route = it;
                break;
            }
        }
    }
    if (route == m_routes.end()) {
        res.status = 404;
        res.set_content(Json{{"code", 404}, {"msg", "no such path"}}.dump(), "application/json");
        return;
    }
    {
        // Held for the whole handler, so these handlers run one at a time across the ports.
        std::lock_guard<std::mutex> lock(m_dataMutex);
        Call call{req, res, m_data, *this};
        serve(accountOf(req));
        try {
            route->second(call);
        } catch (const std::exception& e) {
            res.status = 500;
            res.set_content(Json{{"code", 500}, {"msg", e.what()}}.dump(), "application/json");
        }
        // Reached after an exception too, since the catch has ended by then. It restores the rule
        // that outside a request the state holds the demo account's values, on which withData()
        // callers rely.
        serve(kDemoAccount);
    }
    if (fault && fault->closeMidBody && !res.body.empty()) {
        // The provider runs after this function has returned, so the body moves to shared
        // ownership. Replies streamed by their handler have an empty body and are not cut.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        // The full length is announced but half is sent: of 101 bytes the client gets 50, then the
        // connection ends.
        res.set_content_provider(body->size(), type.c_str(),
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0)
                                         sink.write(body->data(), body->size() / 2);
                                     return false;  // drops the connection mid-body
                                 });
    }
}

}  // namespace standin
