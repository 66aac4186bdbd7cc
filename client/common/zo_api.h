#pragma once
// Velnor_API: the one client of the maker's service. Every screen gets it in its constructor;
// it is the only door to the service.

#include "zo_json.h"
#include "zo_llm_chat_audioserver.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkReply;

namespace velnor {
class Preferences;
}

// Query parameters in the order an operation lists them.
using Query = std::vector<std::pair<QString, QString>>;

enum class HttpMethod { Get, Post };

// What one request came back with. `ok` is true for a 2xx status and, when JSON was expected,
// a body that parsed as JSON; `error` says why not.
struct ApiReply {
    bool ok = false;
    int status = 0;
    Json json;
    QByteArray body;
    QString error;

    // "code" of the reply object, or `missing` when there is none.
    int code(int missing = -1) const;
    bool codeIsZero() const { return ok && code() == 0; }
    QString msg() const { return jsonString(json, "msg"); }
};

struct RequestSpec {
    HttpMethod method = HttpMethod::Get;
    QString path;
    Query query;
    bool withToken = true;           // "access_token" goes last in the query
    std::optional<QByteArray> body;  // a JSON text for POST
    bool expectJson = true;
};

class Velnor_API : public QObject {
    Q_OBJECT
public:
    explicit Velnor_API(const QString& host, QObject* parent = nullptr);
    ~Velnor_API() override;

    // --- state -------------------------------------------------------------------------------
    QNetworkAccessManager* httpClient = nullptr;
    QString accessToken;
    QString lastMessage;
    QString appEncKey;
    velnor::Preferences* prefs = nullptr;
    std::function<void()> onInit;
    std::function<void()> onOdmChanged;
    std::function<void()> onOdmRefresh;
    std::function<void(bool confirm)> onLogout;
    QString protocol = QStringLiteral("https");
    QString host;
    QString avatarUrl;
    Json userInfo = Json::object();
    Json groupList = Json::array();
    Json chatList = Json::array();
    Json orderList = Json::array();
    Json qaList = Json::array();
    Json qaSearchResults = Json::array();
    Json flowList = Json::array();
    Json sharedFlowList = Json::array();
    Json pluginList = Json::array();
    Json sharedPluginList = Json::array();
    Json botList = Json::array();
    Json sharedBotList = Json::array();
    Json modelList = Json::array();
    Json odmList = Json::array();
    Json topOdmList = Json::array();
    Json roleList = Json::array();
    Json priceBaseList = Json::array();
    Json employeeList = Json::array();
    Json benefitsList = Json::array();
    Json permissionTemplates = Json::array();
    Json deviceFlowList = Json::array();
    Json productTypeList = Json::array();
    Json deviceTypeList = Json::array();
    Json devicePresetList = Json::array();
    bool agreePrivacy = false;
    std::vector<std::function<void(const Json&)>> pushListeners;
    Json userOptions = defaultUserOptions();
    Json chatMessages = Json::array();
    Json userList = Json::array();
    int userCount = 0;
    Json deviceList = Json::array();
    Json productionTestList = Json::array();
    int productionTestCount = 0;
    int deviceCount = 0;
    Json odmOrderList = Json::array();
    int odmOrderCount = 0;
    Json recordFileList = Json::array();
    Json userDevices = Json::array();
    bool topOdmLoaded = false;
    bool isBackendUser = false;
    bool audioLoggedIn = false;
    bool backendMode = false;
    Json selectedOdm = Json::object();
    int odmId = -2;
    Json beginnerTips = Json::object();
    std::function<void(int type, int flag, const QByteArray& payload)> onAudioData;
    std::function<void(bool ok)> onAudioConnect;
    std::function<void(const QString& error)> onAudioError;
    std::function<void()> onAudioClose;
    Json menuFilter = Json::array();
    std::unique_ptr<AudioServer> audioServer;

    static Json defaultUserOptions();

    // --- core operations -----------------------------------------------------------------------
    QCoro::Task<> init();
    QCoro::Task<> DoInit();
    QCoro::Task<bool> checkuser();
    QCoro::Task<> getuseroption();
    QCoro::Task<bool> setuseroption();
    QCoro::Task<bool> logout();
    void savebeginner();
    void doAgreePrivacy(bool agreed);
    QCoro::Task<QString> checkappupdate();

    // ==== account and sign-in ====
    // Sign-in. The password travels in the JSON body; tokens and passwords are never printed.
    QCoro::Task<bool> userlogin(QString username, QString password, QString captchaKey, QString captchaText);
    // The WeChat authorisation code and login state for an access token; empty when refused.
    QCoro::Task<QString> getAccessTokenfromCode(QString code, QString state);
    // The Google sign-in's {"idtoken", "accessToken", "state"}.
    QCoro::Task<bool> GoogleoauthSignCall(Json info);

    // Registration and recovery (passwords and e-mail codes go in the query, as the service wants).
    QCoro::Task<bool> CheckUserRegExists(QString email);
    QCoro::Task<bool> sendEmailCode(QString email);
    QCoro::Task<bool> registerUser(QString email, QString nickname, QString password, QString code);
    QCoro::Task<bool> recoverPassword(QString email, QString password, QString code);

    // Back-office role.
    QCoro::Task<> checkbackenduser();
    QCoro::Task<bool> switchtobackend();
    QCoro::Task<bool> swithtonormaluser(QString userToken);

    // Help and support.
    QCoro::Task<Json> getsupporthistory();
    QCoro::Task<Json> getCurrentUserFAQBot();
    QCoro::Task<bool> addsupportmsg(Json request, Json response);

    // Account deletion.
    QCoro::Task<bool> deleteuserdbdata();
    QCoro::Task<bool> deleteuserclouddata();
    // ==== end of account and sign-in ====

    // ==== shop ====
    // ==== end of shop ====

    // ==== streamed replies ====
    // ==== end of streamed replies ====

    // ==== chats, groups and bots ====
    // ==== end of chats, groups and bots ====

    // ==== devices ====
    // ==== end of devices ====

    // ==== recordings, transcription, summaries and translation ====
    // ==== end of recordings, transcription, summaries and translation ====

    // ==== workspace ====
    // ==== end of workspace ====

    // ==== back office ====
    // ==== end of back office ====

    // ==== user menu ====
    // ==== end of user menu ====

    // Relays of the audio-server client's events.
    void connectcallback(bool ok);
    void errorcallback(const QString& text);
    void closecallback();
    void datacallback(int type, int flag, const QByteArray& payload);

    // --- the one request helper ----------------------------------------------------------------
    // protocol://host/path?k=v&... with every value percent-encoded.
    QString buildUrl(const QString& path, const Query& query) const;
    QCoro::Task<ApiReply> request(RequestSpec spec);
    QCoro::Task<ApiReply> get(const QString& path, Query query = {}, bool withToken = true);
    QCoro::Task<ApiReply> post(const QString& path, const Json& body, Query query = {}, bool withToken = true);

    // Receive time-out of the shared client in milliseconds (0: none).
    void setReceiveTimeout(int ms);

    // ==== fields added by the operation families ====
    // ==== end of fields added by the operation families ====

private:
    // Writes "accessToken", "domain" and "protocol" after a successful sign-in.
    void rememberSignIn();
    bool m_initDone = false;
};

// The one service client of the process; the first call creates it with the current g_host.
Velnor_API* g_api();
