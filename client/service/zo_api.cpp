#include "zo_api.h"
#include "zo_api_connect.h"
#include "zo_api_ops.h"

#include "zo_globalvar.h"
#include "zo_log.h"
#include "zo_memory.h"
#include "zo_prefs.h"
#include "zo_tls.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

using velnor::print;

Json Velnor_API::defaultUserOptions()
{
    return Json{{"realtimeregnition", false},
                {"realtimetranslate", false},
                {"cloudregnition", true},
                {"recognitionwithspeaker", false},
                {"defaulttranscribelanguage", "zh"}};
}

Velnor_API* g_api()
{
    static Velnor_API* api = new Velnor_API(g_host);
    return api;
}

Velnor_API::Velnor_API(const QString& hostArg, QObject* parent) : QObject(parent), host(hostArg)
{
    auto* client = new BoundedNetworkManager(this);
    httpClient = client;
    // The connections kept open for the next request hold their TLS state and a thread of their
    // own: once the user has settled on a page, those idle then are closed, and the next request
    // connects again.
    zoAddCacheRelease(client, [client] { client->closeIdleConnections(); });
    audioServer = std::make_unique<AudioServer>();
    print(QStringLiteral("Velnor_API created ----------"));
    init();
    avatarUrl = protocol + QStringLiteral("://") + host + QStringLiteral("/img/user.png");
    audioServer->errorCallback = [this](const QString& e) { errorcallback(e); };
    audioServer->closeCallback = [this] { closecallback(); };
    audioServer->dataCallback = [this](int t, int f, const QByteArray& p) { datacallback(t, f, p); };
    audioServer->connectCallback = [this](bool ok) { connectcallback(ok); };
}

Velnor_API::~Velnor_API() = default;

QCoro::Task<> Velnor_API::init()
{
    print(QStringLiteral("Velnor_API init ----------"));
    httpClient->setCookieJar(new QNetworkCookieJar(httpClient));
    QPointer<Velnor_API> self(this);
    velnor::Preferences* store = co_await velnor::Preferences::instance().ready();
    if (!self)
        co_return;
    prefs = store;
    accessToken = prefs->getString(QStringLiteral("accessToken")).value_or(QString());
    if (auto p = prefs->getString(QStringLiteral("protocol")))
        protocol = *p;
    agreePrivacy = prefs->getBool(QStringLiteral("agreePrivacy")).value_or(false);
    print(QStringLiteral("agreePrivacy: %1").arg(agreePrivacy ? "true" : "false"));
    m_initDone = true;
}

QCoro::Task<> Velnor_API::DoInit()
{
    QPointer<Velnor_API> self(this);
    QTimer timer;
    timer.setSingleShot(true);
    // A second, not "about a second": a coarse timer may end the wait a few dozen ms late.
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(1000);
    co_await timer;
    if (self && onInit)
        onInit();
}

void openServiceConnection(Velnor_API& api)
{
    const QUrl url(api.protocol + QStringLiteral("://") + api.host);
    if (!url.isValid() || url.host().isEmpty())
        return;
    if (url.scheme() == QLatin1String("https")) {
        velnor::trustConfiguredCertificates();
        // The connection a request takes is the one opened with the same protocols: requests may
        // speak HTTP/2 where the service offers it, so the early connection offers it too.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        api.httpClient->connectToHostEncrypted(url.host(), quint16(url.port(443)), tls);
    } else if (url.scheme() == QLatin1String("http")) {
        api.httpClient->connectToHost(url.host(), quint16(url.port(80)));
    }
}

// ------------------------------------------------------------------------------------------------
// The request helper

QString Velnor_API::buildUrl(const QString& path, const Query& query) const
{
    QString url = protocol + QStringLiteral("://") + host + path;
    bool first = !path.contains(QLatin1Char('?'));
    bool endsWithSeparator = path.endsWith(QLatin1Char('?')) || path.endsWith(QLatin1Char('&'));
    for (const auto& [key, value] : query) {
        if (first) {
            url += QLatin1Char('?');
            first = false;
        } else if (!endsWithSeparator) {
            url += QLatin1Char('&');
        }
        endsWithSeparator = false;
        url += key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return url;
}

void Velnor_API::setReceiveTimeout(int ms)
{
    httpClient->setTransferTimeout(ms);
}

namespace {
// What a finished reply brought: its status, its body, and how its transfer ended.
struct TakenReply {
    int status = 0;
    bool transferOk = false;
    QString transferError;
    QByteArray body;
};

TakenReply takeReply(QNetworkReply* reply, qint64 maxBytes)
{
    TakenReply t;
    t.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool tooLarge = replyBodyTooLarge(reply);
    // An aborted reply keeps what it had buffered; none of it is used.
    if (!tooLarge)
        t.body = takeReplyBody(reply);
    t.transferOk = !tooLarge && reply->error() == QNetworkReply::NoError;
    t.transferError = tooLarge ? replyRefusedError(reply, maxBytes) : reply->errorString();
    reply->deleteLater();
    return t;
}

ApiReply readTakenReply(TakenReply taken, bool expectJson, const QString& what, const QString& url)
{
    ApiReply out = readReplyBody(taken.status, taken.transferOk, taken.transferError, std::move(taken.body), expectJson);
    if (!out.ok)
        print(QStringLiteral("%1 failed: %2 %3").arg(what, url, out.error));
    return out;
}

// A reply body this long is read on a worker (a list of thousands of entries).
constexpr qsizetype kParseOnWorkerBytes = 256 * 1024;
}  // namespace

ApiReply droppedReply(const QString& what)
{
    print(QStringLiteral("%1: dropped, its account has signed out").arg(what));
    ApiReply out;
    out.dropped = true;
    out.error = QStringLiteral("its account has signed out");
    return out;
}

void endWithAccountOf(Velnor_API* api, QNetworkReply* reply)
{
    QObject::connect(api, &Velnor_API::accountEnded, reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
}

QCoro::Task<ApiReply> Velnor_API::request(RequestSpec spec)
{
    if (spec.forAccount && droppingAccountWork()) {
        const DroppedLater later;
        co_await later;
        co_return droppedReply(spec.path);
    }
    if (spec.withToken)
        spec.query.emplace_back(QStringLiteral("access_token"), accessToken);
    const QString url = buildUrl(spec.path, spec.query);
    velnor::trustConfiguredCertificates();

    QNetworkRequest req(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = nullptr;
    if (spec.method == HttpMethod::Post) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = httpClient->post(req, spec.body.value_or(QByteArray()));
    } else {
        reply = httpClient->get(req);
    }
    // Taken as it comes: no turn copies the whole of a long body.
    const qint64 bound = spec.maxReplyBytes > 0 ? spec.maxReplyBytes : replyBodyLimit;
    readReplyBodyInPieces(reply, bound);
    QPointer<Velnor_API> self(this);
    const int signOutsAtStart = signOuts;
    if (spec.forAccount)
        endWithAccountOf(this, reply);
    co_await reply;
    if (spec.forAccount && self && self->signOuts != signOutsAtStart) {
        // Asked for an account that has signed out meanwhile: what it brings is that account's
        // and must not land in the lists of whoever is signed in now.
        reply->deleteLater();
        co_return droppedReply(spec.path);
    }
    TakenReply taken = takeReply(reply, bound);
    ApiReply out;
    if (taken.body.size() < kParseOnWorkerBytes) {
        out = readTakenReply(std::move(taken), spec.expectJson, QStringLiteral("request"), url);
    } else {
        // A long list is read on a worker while the UI thread goes on drawing. What it read is
        // handed over, not copied (a future copies its result for whoever asks for it).
        auto read = std::make_shared<ApiReply>();
        QFuture<void> reading = QtConcurrent::run([read, taken = std::move(taken), expectJson = spec.expectJson, url]() mutable {
            *read = readTakenReply(std::move(taken), expectJson, QStringLiteral("request"), url);
        });
        co_await reading;
        out = std::move(*read);
        if (spec.forAccount && self && self->signOuts != signOutsAtStart)
            co_return droppedReply(spec.path);  // signed out while the reply was read
    }
    co_return out;
}

ApiReply readReply(QNetworkReply* reply, bool expectJson, const QString& what, const QString& url, qint64 maxBytes)
{
    return readTakenReply(takeReply(reply, maxBytes), expectJson, what, url);
}

QCoro::Task<ApiReply> Velnor_API::get(const QString& path, Query query, bool withToken)
{
    RequestSpec spec;
    spec.path = path;
    spec.query = std::move(query);
    spec.withToken = withToken;
    return request(std::move(spec));
}

QCoro::Task<ApiReply> Velnor_API::post(const QString& path, const Json& body, Query query, bool withToken)
{
    RequestSpec spec;
    spec.method = HttpMethod::Post;
    spec.path = path;
    spec.query = std::move(query);
    spec.withToken = withToken;
    spec.body = QByteArray::fromStdString(body.dump());
    return request(std::move(spec));
}

// ------------------------------------------------------------------------------------------------
// What the operations share beside the request helper

const Json* replyMember(const ApiReply& r, const char* key, Json::value_t kind, const QString& missing)
{
    if (!r.ok)
        return nullptr;
    auto it = r.json.is_object() ? r.json.find(key) : r.json.end();
    if (it == r.json.end() || it->type() != kind) {
        if (!missing.isEmpty())
            print(missing);
        return nullptr;
    }
    return &*it;
}

const Json* acceptedMember(const ApiReply& r, const char* key, Json::value_t kind, const QString& missing)
{
    return r.codeIsZero() ? replyMember(r, key, kind, missing) : nullptr;
}

QString failureReason(const ApiReply& r)
{
    return r.ok ? r.msg() : QStringLiteral("Exception");
}

bool acceptedOrReason(const ApiReply& r, QString& reason)
{
    if (r.codeIsZero())
        return true;
    reason = failureReason(r);
    return false;
}

QCoro::Task<bool> askAccepted(Velnor_API* api, QString path, Query query)
{
    ApiReply r = co_await api->get(path, query);
    co_return r.codeIsZero();
}

QCoro::Task<std::optional<Json>> fetchList(Velnor_API* api, ListRequest request)
{
    QPointer<Velnor_API> alive(api);
    RequestSpec spec;
    spec.path = request.path;
    spec.query = std::move(request.query);
    spec.maxReplyBytes = request.maxReplyBytes;
    ApiReply r = co_await api->request(std::move(spec));
    if (!alive || !acceptedMember(r, request.key, Json::value_t::array, request.missing))
        co_return std::nullopt;
    co_return std::move(r.json[request.key]);
}

QCoro::Task<bool> fetchListInto(Velnor_API* api, ListRequest request, Json Velnor_API::*into, const char* printAs)
{
    QPointer<Velnor_API> alive(api);
    QCoro::Task<std::optional<Json>> fetching = fetchList(api, std::move(request));
    std::optional<Json> list = co_await std::move(fetching);
    if (!alive || !list)
        co_return false;
    Json& kept = api->*into;
    kept = std::move(*list);
    if (printAs)
        print(QStringLiteral("%1: %2").arg(QLatin1String(printAs), jsonText(kept)));
    co_return true;
}

// ------------------------------------------------------------------------------------------------
// Core operations

void Velnor_API::rememberSignIn()
{
    prefs->setString(QStringLiteral("accessToken"), accessToken);
    prefs->setString(QStringLiteral("domain"), host);
    prefs->setString(QStringLiteral("protocol"), protocol);
}

QCoro::Task<bool> Velnor_API::checkuser()
{
    print(QStringLiteral("checkuser ----------"));
    QPointer<Velnor_API> self(this);
    checkuserReached = false;
    try {
        ApiReply r = co_await get(QStringLiteral("/user"));
        if (!self)
            co_return false;
        if (!r.ok)
            co_return false;
        checkuserReached = true;
        userInfo = r.json;
        if (r.json.contains("userimg") && r.json["userimg"].is_string())
            avatarUrl = protocol + QStringLiteral("://") + host + jsonString(r.json, "userimg");
        auto tok = r.json.find("access_token");
        if (tok == r.json.end() || !tok->is_string())
            co_return false;  // the service refused the token
        accessToken = toQString(tok->get<std::string>());
        // One user's recording key must never outlive their sign-in.
        appEncKey = jsonString(r.json, "appenckey");
        if (!prefs)
            prefs = co_await velnor::Preferences::instance().ready();
        if (!self)
            co_return false;
        rememberSignIn();
        co_await getuseroption();
        if (!self)
            co_return false;

        if (prefs->getBool(QStringLiteral("firstrunsetoption")).value_or(false)) {
            const QString language =
                prefs->getString(QStringLiteral("defaulttranscribelanguage")).value_or(QStringLiteral("notfound"));
            const qint64 split = prefs->getInt(QStringLiteral("splitpackage")).value_or(-1);
            const QString area = prefs->getString(QStringLiteral("uselocal")).value_or(QStringLiteral("notfound"));
            auto same = [this](const char* key, const Json& v) {
                return userOptions.contains(key) && userOptions[key] == v;
            };
            const bool agrees = (language == QLatin1String("notfound") || same("defaulttranscribelanguage", toStd(language))) &&
                                (area == QLatin1String("notfound") || same("uselocal", toStd(area))) &&
                                (split == -1 || same("splitpackage", split));
            if (!agrees) {
                userOptions["defaulttranscribelanguage"] = toStd(language);
                userOptions["splitpackage"] = split;
                userOptions["uselocal"] = toStd(area);
                const bool sent = co_await setuseroption();
                if (!self)
                    co_return false;
                if (sent)
                    prefs->setBool(QStringLiteral("firstrunsetoption"), false);
            }
        }
        print(QStringLiteral("checkuser done ----------"));
        co_return r.code() == 0;
    } catch (const std::exception& e) {
        print(QStringLiteral("checkuser error: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

QCoro::Task<> Velnor_API::getuseroption()
{
    QPointer<Velnor_API> self(this);
    try {
        ApiReply r = co_await get(QStringLiteral("/getuseroption"));
        if (!self || !r.codeIsZero())
            co_return;
        const Json& data = r.json.at("data");
        if (!data.is_object())
            throw std::runtime_error("getuseroption: data is not an object");
        userOptions = data;
        print(QStringLiteral("useroption: %1").arg(jsonText(userOptions)));
        if (!userOptions.contains("recognitionwithspeaker"))
            userOptions["recognitionwithspeaker"] = false;
        if (!userOptions.contains("defaulttranscribelanguage"))
            userOptions["defaulttranscribelanguage"] = toStd(g_uiLanguage);
        if (!userOptions.contains("splitpackagetime"))
            userOptions["splitpackagetime"] = 5;
        if (!userOptions.contains("uselocal"))
            userOptions["uselocal"] = "zh";
    } catch (const std::exception& e) {
        print(QStringLiteral("getuseroption error: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<bool> Velnor_API::setuseroption()
{
    QPointer<Velnor_API> self(this);
    try {
        ApiReply r = co_await post(QStringLiteral("/setuseroption"), userOptions);
        if (!self || !r.codeIsZero())
            co_return false;
        if (!prefs)
            co_return false;
        prefs->setString(QStringLiteral("defaulttranscribelanguage"),
                         toQString(userOptions.at("defaulttranscribelanguage").get<std::string>()));
        const Json& split = userOptions.at("splitpackage");
        if (!split.is_number_integer())
            throw std::runtime_error("splitpackage is not an integer");
        prefs->setInt(QStringLiteral("splitpackage"), split.get<qint64>());
        prefs->setString(QStringLiteral("uselocal"), toQString(userOptions.at("uselocal").get<std::string>()));
        co_return true;
    } catch (const std::exception& e) {
        print(QStringLiteral("setuseroption error: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

QCoro::Task<bool> Velnor_API::logout()
{
    QPointer<Velnor_API> self(this);
    logoutReached = false;
    ApiReply r = co_await get(QStringLiteral("/logout"));
    if (!self)
        co_return false;
    logoutReached = r.status > 0;
    if (!r.codeIsZero())
        co_return false;
    forgetSavedSignIn();
    co_return true;
}

void Velnor_API::forgetSavedSignIn()
{
    // The token in memory goes too: whatever shows next checks no old token, on no host.
    accessToken.clear();
    if (prefs) {
        // The user's own token goes in either mode: a start after a logout from the back office
        // must not sign the user in again with it.
        if (backendMode)
            prefs->setString(QStringLiteral("backend_accessToken"), QString());
        prefs->setString(QStringLiteral("accessToken"), QString());
        prefs->remove(QStringLiteral("domain"));
    }
    forgetAccount();
}

bool Velnor_API::takeSignInToken(const QString& token)
{
    ++signInAttempts;
    if (signedIn)
        return false;
    accessToken = token;
    return true;
}

void Velnor_API::forgetAccount()
{
    ++signOuts;
    signedIn = false;
    // The back-office entry shows again only after the check for whoever signs in next.
    isBackendUser = false;
    backendMode = false;
    // The selector lists the dealers this operator may see: the next operator's are fetched anew.
    topOdmLoaded = false;
    topOdmList = Json::array();
    selectedOdm = Json::object();
    odmId = -2;
    menuFilter = Json::array();
    // The pens name the folders of the record folder that are listed and uploaded.
    userDevices = Json::array();
    appEncKey.clear();
    userInfo = Json::object();
    avatarUrl.clear();
    // The recording options and the records of the chat last open are this account's too; a
    // failed fetch for the next one must not leave them to be shown or sent back as its own.
    userOptions = defaultUserOptions();
    chatMessages = Json::array();
    // The account's own flows, plugins, bots, knowledge bases and summary templates: pickers that
    // load them only while they are empty would otherwise offer this account's to the next one.
    flowList = Json::array();
    pluginList = Json::array();
    botList = Json::array();
    qaList = Json::array();
    qaSearchResults = Json::array();
    deviceFlowList = Json::array();
    // What else was fetched for it: its chats and groups, recordings, orders, the models and
    // shared lists it was offered, and the back-office lists of an operator.
    for (Json* list : {&groupList, &chatList, &orderList, &recordFileList, &sharedFlowList, &sharedPluginList,
                       &sharedBotList, &modelList, &odmList, &roleList, &priceBaseList, &employeeList, &benefitsList,
                       &permissionTemplates, &productTypeList, &deviceTypeList, &devicePresetList, &userList,
                       &deviceList, &productionTestList, &odmOrderList})
        *list = Json::array();
    userCount = deviceCount = productionTestCount = odmOrderCount = 0;
    lastMessage.clear();
    // Its conversation with the audio server ends without a word: nobody listens for it now.
    onAudioData = nullptr;
    onAudioConnect = nullptr;
    onAudioError = nullptr;
    onAudioClose = nullptr;
    audioServer->Abandon();
    audioLoggedIn = false;
    // Its requests, streams, uploads and downloads end, and whoever awaits them hears that they
    // were dropped.
    dropAccountWork([this] { emit accountEnded(); });
}

void Velnor_API::savebeginner()
{
    if (prefs)
        prefs->setString(QStringLiteral("beginner"), jsonText(beginnerTips));
}

void Velnor_API::doAgreePrivacy(bool agreed)
{
    if (!prefs)
        return;
    print(QStringLiteral("doAgreePrivacy: %1").arg(agreed ? "true" : "false"));
    prefs->setBool(QStringLiteral("agreePrivacy"), agreed);
}

QCoro::Task<QString> Velnor_API::checkappupdate()
{
    ApiReply r = co_await get(QStringLiteral("/checkappversion"));
    if (!r.ok)
        co_return QString();
    print(QStringLiteral("checkappversion: %1").arg(jsonText(r.json)));
    const QString version = jsonString(r.json, "current_version");
    if (version.isEmpty())
        print(QStringLiteral("checkappversion: no current_version"));
    co_return version;
}

void Velnor_API::connectcallback(bool ok)
{
    if (onAudioConnect)
        onAudioConnect(ok);
}

void Velnor_API::errorcallback(const QString& text)
{
    if (onAudioError)
        onAudioError(text);
}

void Velnor_API::closecallback()
{
    if (onAudioClose)
        onAudioClose();
    audioLoggedIn = false;
}

void Velnor_API::datacallback(int type, int flag, const QByteArray& payload)
{
    if (type == 1) {
        const Json reply = parseJson(payload);
        if (reply.is_object() && reply.contains("code") && reply["code"] == 0)
            audioLoggedIn = true;
        else
            print(QStringLiteral("login fail ----- %1").arg(jsonString(reply, "msg")));
    }
    if (onAudioData)
        onAudioData(type, flag, payload);
}

bool ApiReply::succeeded(const char* what) const
{
    if (codeIsZero())
        return true;
    if (ok)
        velnor::print(QStringLiteral("%1: refused (code %2)").arg(QLatin1String(what)).arg(code()));
    return false;
}
