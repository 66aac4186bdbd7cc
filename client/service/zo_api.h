#pragma once
// Velnor_API: the one client of the maker's service. Every screen gets it in its constructor;
// it is the only door to the service.

#include "zo_json.h"
#include "zo_reply.h"
#include "zo_llm_chat.h"
#include "zo_picked_file.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkReply;
class QWidget;

namespace velnor {
class Preferences;
}

// Query parameters in the order an operation lists them.
using Query = std::vector<std::pair<QString, QString>>;

enum class HttpMethod { Get, Post };


struct RequestSpec {
    HttpMethod method = HttpMethod::Get;
    QString path;
    Query query;
    bool withToken = true;           // "access_token" goes last in the query
    std::optional<QByteArray> body;  // a JSON text for POST
    bool expectJson = true;
    // Asked for the account signed in, as every request is but those of signing in and
    // registering: it ends with that account (forgetAccount) and is never sent while the work of
    // an ended one is being dropped.
    bool forAccount = true;
    // The longest reply body it takes in; 0: the client's replyBodyLimit.
    qint64 maxReplyBytes = 0;
};

class Velnor_API : public QObject {
    Q_OBJECT
public:
    explicit Velnor_API(const QString& host, QObject* parent = nullptr);
    ~Velnor_API() override;

    // --- state -------------------------------------------------------------------------------
    QNetworkAccessManager* httpClient = nullptr;
    qint64 replyBodyLimit = kMaxReplyBytes;  // a longer reply body fails its request
    qint64 streamBodyLimit = 64 * 1024 * 1024;  // a longer streamed answer ends as a broken stream
    QString accessToken;
    QString lastMessage;
    QString appEncKey;
    velnor::Preferences* prefs = nullptr;
    std::function<void()> onInit;
    std::function<void()> onOdmChanged;
    std::function<void()> onOdmRefresh;
    // The home page's logout; it ends once the user is signed out (with `confirm`: once the
    // question shows; `control`, when given, is what asked, and turns from the user's Confirm
    // until the sign-out has ended).
    std::function<QCoro::Task<>(bool confirm, QWidget* control)> onLogout;
    // The service no longer takes the signed-in user's token (the home page shows the login page).
    std::function<void()> onSignInLost;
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
    bool checkuserReached = false;  // the last checkuser had an answer of the service (even a refusal)
    QCoro::Task<> getuseroption();
    QCoro::Task<bool> setuseroption();
    QCoro::Task<bool> logout();
    bool logoutReached = false;  // the last logout had an answer of the service (even a refusal)
    // Forgets the sign-in as a successful logout does: the token in use, the saved token of the
    // current mode and the saved host, and what this account was allowed or owns here
    // (forgetAccount).
    void forgetSavedSignIn();
    // Drops what belongs to the account signed in until now, so the next one starts without it:
    // the operator flag and back-office mode, the dealer selector, the pens (which decide the
    // record folders scanned), the recording key, the user's information and options, the
    // records of the chat last open, the account's own flows, plugins, bots, knowledge bases
    // and summary templates, and every other list fetched for it. Counts a sign-out. Then ends
    // the account's work (accountEnded): every request, stream, upload and download asked for
    // it, and its connection to the audio server; whoever awaits one goes on at once with a
    // dropped result (droppingAccountWork(), zo_reply.h).
    void forgetAccount();
    // Sign-outs so far: work begun for one account (an upload in pieces) checks that the count
    // is still the one it started with before each request it sends.
    int signOuts = 0;
    // An account is signed in: set by the home page once a sign-in (or the saved one) has been
    // checked, cleared by forgetAccount. While it is set no sign-in starts, and none still under
    // way takes over: the account signs out first.
    bool signedIn = false;
    // Sign-ins begun so far (userlogin, getAccessTokenfromCode, GoogleoauthSignCall,
    // takeSignInToken): a sign-in takes its token only while no later one has begun, so of two
    // under way the one begun last is the one that signs in.
    int signInAttempts = 0;
    // The token a sign-in page handed over (the Apple page's), taken as a sign-in's. False, with
    // nothing taken, while an account is signed in.
    bool takeSignInToken(const QString& token);
    // A text that names the signed-in account and tells nothing of it (a hash of its "username",
    // the account's identity; else of its e-mail); empty while nobody is signed in. Two accounts
    // never share it, whatever recording keys the service hands out.
    QString accountKey() const;
    // The key the previous version named the account by (a hash of its recording key, else of
    // its e-mail or name): what it claimed under that key is taken over under accountKey.
    QString earlierAccountKey() const;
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
    // Packages on offer, each with "details_obj" = its decoded "details"; "null" sends no "user".
    // A package whose "details" is not JSON is left out. Empty on any failure.
    QCoro::Task<Json> getallbenefits(QString user);
    // The "usages" map of the user's transcription quota; empty on failure.
    QCoro::Task<Json> getAllTranscribeSTatus();
    // The payment information of one package (sent back unchanged to wechat_pay); "devid" only
    // when not empty. Empty when the service refuses or the request fails.
    QCoro::Task<Json> get_pay_info(int productId, QString devid);
    // Posts the payment information; the reply holds "code_url" and "order_number". Empty on failure.
    QCoro::Task<Json> wechat_pay(Json payInfo);
    // True when the order is paid.
    QCoro::Task<bool> checkorders(QString orderNumber);
    // True when the device already holds the store subscription `subid`.
    QCoro::Task<bool> checksubscribeexists(QString devid, QString subid);
    // Fills orderList; false on failure (orderList then stays as it was).
    QCoro::Task<bool> getorderlist();
    // One page (of 50) of a pen's usage records: {"data", "count"}; empty on failure.
    QCoro::Task<Json> getbenefitsusages(QString devid, int page);
    static constexpr int usagePageSize = 50;
    // The back office's getBenefitsDetail and getuserdevices serve the shop's give mode too.
    // ==== end of shop ====

    // ==== streamed replies ====
    // A line or object of a streamed reply, as text. The client waits for the returned task
    // where it says so; a plain function can be wrapped with `lineCallback`.
    using StreamCallback = std::function<QCoro::Task<>(QString line)>;
    static StreamCallback lineCallback(std::function<void(const QString&)> f);
    // `callback`, with `onEnd` run once the client has finished with the stream it was given to
    // (the last copy of the callback goes), however that stream ended.
    static StreamCallback withEnd(StreamCallback callback, std::function<void()> onEnd);
    // Fraction of an upload sent so far, 0 to 1.
    using Progress = std::function<void(double fraction)>;

    // Line streams: each complete, non-empty line goes to the callback, in order, each call
    // awaited before the next. A failure is reported once, as an error object.
    QCoro::Task<> sendmessage(QString content, int chatid, QString model, StreamCallback callback);
    QCoro::Task<> callbot(int botid, Json body, StreamCallback callback);
    QCoro::Task<> callflowwithdebug(QString callid, QString method, Json parameters, StreamCallback callback);
    // The request of a flow call: GET with the parameters' leaves in the query (dotted paths),
    // or POST with the parameters as body; the call id is one path segment.
    RequestSpec flowRequest(const QString& callid, const QString& method, const Json& parameters, bool debug) const;
    // The parameters' leaves as query pairs, key paths joined with ".".
    static Query flowQueryParameters(const Json& parameters, const QString& prefix = {});

    // Summary stream over a connection of its own; each JSON object goes to the callback.
    QCoro::Task<bool> SummaryText(QString texttosummary, QString audiofilename, QString flowname, QString recover,
                                  StreamCallback callback, std::optional<QString> lang = std::nullopt,
                                  std::optional<QString> summaryname = std::nullopt);
    void CancelSummary();

    // A multipart form upload with progress; shared by every upload of the client.
    struct FormField {
        QString name;
        QString text;
    };
    struct FormFile {
        QString name = QStringLiteral("file");
        QString fileName;
        QByteArray bytes;  // used when `path` is empty
        QString path;      // streamed from disk when set
    };
    struct UploadSpec {
        QString path;
        Query query;
        bool withToken = true;
        std::vector<FormField> fields;
        std::optional<FormFile> file;
        Progress progress;
        QString label;  // printed with each progress step
        bool expectJson = true;
    };
    QCoro::Task<ApiReply> uploadForm(UploadSpec spec);
    // ==== end of streamed replies ====

    // ==== chats, groups and bots ====
    QCoro::Task<bool> getchat(int chatid);
    // The records of a chat without storing them; nothing when the reply is not a list.
    QCoro::Task<std::optional<Json>> fetchchat(int chatid);
    QCoro::Task<bool> stopchat(QString respid);
    QCoro::Task<bool> delmsg(int msgid);
    QCoro::Task<bool> getchatlist();
    QCoro::Task<bool> getgrouplist();
    QCoro::Task<int> addormodifygroup(int group_id, int parent_id, QString group_name);
    QCoro::Task<bool> delgroup(int group_id);
    QCoro::Task<bool> addchattogroup(int chat_id, int group_id);
    QCoro::Task<bool> addchatlisttogroup(QList<int> chatlist, int group_id);
    QCoro::Task<bool> renmaechat(int chatid, QString chatname);
    QCoro::Task<bool> delchat(int chatid);
    QCoro::Task<bool> clearbotmessages();
    QCoro::Task<Json> botuploadfiledata(QString filename, QByteArray bytes, Progress progress = {});
    QCoro::Task<Json> botuploadfile(QString filename, QString path, Progress progress = {});
    QCoro::Task<Json> updatebot(Json bot);
    QCoro::Task<bool> getbotlist(QString bottype = {});
    QCoro::Task<bool> deletebot(int botid);
    QCoro::Task<> getmodels();
    // ==== end of chats, groups and bots ====

    // ==== devices ====
    QCoro::Task<bool> getdevices();
    QString getDeviceModel(const QString& devid) const;
    QCoro::Task<Json> getDevicetypes();
    QCoro::Task<Json> getdevinfo(QString devid);
    QCoro::Task<Json> addDevice(QString devid, QString devdesc, QString devtype, bool forceadd);
    QCoro::Task<Json> delDevice(QString devid);
    QCoro::Task<bool> setdevopt(QString devid, int timelimited, int powerofftime);
    QCoro::Task<QString> checkFota(QString devid, QString devtype, QString model);
    // The same, told apart: nothing when the check failed or was refused, "" when there is no
    // update, else the firmware's path.
    QCoro::Task<std::optional<QString>> checkFotaPath(QString devid, QString devtype, QString model);
    QCoro::Task<bool> requestFota(QString devid, QString otapath);
    QCoro::Task<bool> checkdevtranscribetime(QString devid);
    QCoro::Task<Json> getMicroChatMessage(QString devid, bool last);
    QCoro::Task<bool> sendMicroChatMessage(QString targetimei, QString content, QString type, QByteArray bytes = {});
    // ==== end of devices ====

    // ==== recordings, transcription, summaries and translation ====
    QCoro::Task<bool> getfilelist(QString devid, QString startfile = {}, int filecount = 100);
    QCoro::Task<bool> uploadlocalfiledata(QString savepath, QByteArray bytes, Progress progress = {});
    QCoro::Task<bool> setaudiotitle(QString audiofilename, QString title);
    QCoro::Task<bool> delrecordfiles(QStringList files);
    QCoro::Task<bool> mergerecordfiles(QStringList files);
    QCoro::Task<int> recognition_audio(QString filename, bool recover = false);
    QCoro::Task<QString> gettranslatetext(QString filename);
    QCoro::Task<bool> getDeviceFlow(QString devtype);
    QCoro::Task<Json> getusersumarrytemplate();
    QCoro::Task<bool> updateusersummaryflow(QString from_flow, QString format_text, QString flow_alias,
                                            QString flow_name);
    QCoro::Task<Json> getsummarylist(QString audiofilename);
    QCoro::Task<QString> getsummary(QString audiofilename, QString flowname);
    QCoro::Task<QString> gettranslate(QString audiofilename, QString flowname);
    // A stored summary (or its translation) told apart from a failed request: nothing when the
    // service could not be asked or its reply was unreadable, "" when it holds none.
    QCoro::Task<std::optional<QString>> loadstoredsummary(QString audiofilename, QString flowname, bool translation);
    QCoro::Task<bool> deletesummary(QString audiofilename, QString flowname);
    // Sorts cloud files newest day first, then newest file first (paths "owner/day/name").
    static void sortRecordFiles(Json& files);
    // The files of a reply to the file list as the client keeps them ("file", "url" and "size"
    // of each), sorted when `sorted`; nothing when the reply was refused, holds no list or an
    // entry that is not an object.
    static std::optional<Json> recordFilesOf(const ApiReply& reply, bool sorted);
    // ==== end of recordings, transcription, summaries and translation ====

    // ==== workspace ====
    // Flows and flow templates ("SHARED"), component definitions, flow runs, API plugins and
    // knowledge bases. Plugin headers and flow-run parameters often hold API keys: never printed.
    QCoro::Task<bool> getflowlist(QString flowtype = {});
    // The flow list carries every flow's content, so its reply is as long as the flows it lists.
    // A flow is stored from a file of at most velnor::kPickedFlowBytes, which the list's JSON may
    // write up to twice as long (its quotes and line breaks escaped): the list takes in
    // kMaxListedFlowsAtBound flows of that size, or any number of smaller ones in the same bytes.
    static constexpr qint64 kMaxListedFlowBytes = 2 * velnor::kPickedFlowBytes + 64 * 1024;
    static constexpr int kMaxListedFlowsAtBound = 16;
    static constexpr qint64 kMaxFlowListBytes = kMaxListedFlowsAtBound * kMaxListedFlowBytes;
    const Json& flowlist(const QString& flowtype) const;
    bool checkFlowExists(const QString& name, const QString& flowtype) const;
    QCoro::Task<bool> checkFlowAliasExists(QString alias);
    QCoro::Task<bool> updateflow(QString callid, QString name, QString content, QString alias, QString description,
                                 QString flowtype);
    QCoro::Task<bool> deleteflow(QString callid);
    QCoro::Task<Json> getcomponentdef();
    QCoro::Task<Json> callflow(QString callid, QString method, Json parameters);

    QCoro::Task<bool> getpluginlist(QString plugintype = {});
    QCoro::Task<bool> updateplugin(Json plugin);
    QCoro::Task<bool> deleteplugin(int id);

    QCoro::Task<bool> getqalist();
    bool checkQAExists(const QString& title) const;
    QCoro::Task<Json> getqafilelist(int qa_id);
    QCoro::Task<int> createqa(QString qalibrary, QString filename, Progress progress, QByteArray bytes);
    QCoro::Task<bool> deleteqa(QString qalibrary);
    QCoro::Task<bool> qaquery(QString query, QString qalibrary);
    // ==== end of workspace ====

    // ==== back office ====
    // Every request runs with the back-office token; "odmid" is the dealer scope `odmId` at the
    // time of the call unless the caller passes a dealer id. Rows are stored as the service sent
    // them (positional lists); the pages read their columns.

    // Home page, users and their pens and orders.
    QCoro::Task<Json> getallsummary();
    QCoro::Task<bool> getuserlist(QString idlike, int page);
    QCoro::Task<bool> addusertokens(QString user, int productid, QString devid);
    QCoro::Task<Json> enabledeveloper(QString user);
    QCoro::Task<Json> getuserdevices(QString user);
    QCoro::Task<bool> getuserorderlist(QString orderuser);

    // Devices.
    QCoro::Task<bool> getdevicelist(QString idlike, int page);
    QCoro::Task<QString> getDeviceStatus(QString devid);
    QCoro::Task<bool> getdeviceorderlist(QString deviceid);
    QCoro::Task<bool> refreshSim(QString iccid);
    // Disables the 4G card with this ICCID (a refresh enables it again); true when "code" is 0.
    QCoro::Task<bool> disableSim(QString iccid);
    QCoro::Task<bool> backend_deletedevice(QString devid, QString devuser);

    // Orders of the dealer.
    QCoro::Task<bool> getodmorders(QString idlike, int page);

    // Staff accounts. The service takes the passwords as query values; they are never printed.
    QCoro::Task<bool> getEmployeeList();
    QCoro::Task<bool> checkEmployeeExist(QString username);
    QCoro::Task<bool> updateEmployee(int id, QString login_name, QString desc, QString password, QString user_group,
                                     QString user_permission);
    QCoro::Task<bool> deleteEmployee(int id);
    QCoro::Task<bool> changeEmployeePassword(QString password, QString employee);

    // Dealers and the dealer selector.
    QCoro::Task<bool> gettoplevelodmlist();
    // The dealer selector's choice: stores the entry and its id as the dealer scope, runs the
    // `onOdmChanged` slot (not awaited), announces `odmChanged` to every live back-office page,
    // then runs the `onOdmRefresh` slot.
    void selectOdm(const Json& entry);
    QCoro::Task<bool> getodmlist();
    QString getodmname(int id) const;
    QCoro::Task<bool> updateodm(Json dealer);
    QCoro::Task<bool> deleteodm(int id);
    QCoro::Task<Json> getmpdata(int odmid);
    QCoro::Task<bool> setmpdata(Json account);
    QCoro::Task<Json> getodmdevicesummary(int odmid);

    // Products, benefit lines and device-type presets.
    QCoro::Task<bool> getBenefitsList();
    QCoro::Task<Json> getBenefitsDetail(int id);
    int getproductid(const QString& name) const;
    QCoro::Task<bool> updateBenifits(Json product);
    QCoro::Task<bool> deleteBenefits(int id);
    QCoro::Task<bool> getProductType();
    int getproducttypeid(const QString& name) const;
    QCoro::Task<bool> getDeviceType();
    int getdevicetypeid(const QString& name) const;
    QCoro::Task<bool> getDevicePreset();
    QCoro::Task<bool> updateDevicePreset(int id, int device_type_id, int product_id);
    QCoro::Task<bool> deleteDevicePreset(int id);

    // Roles, permission templates and the price base.
    QCoro::Task<bool> getuserrole();
    QCoro::Task<bool> getpermissiontemplate();
    QCoro::Task<bool> updateUserRole(int role_id, QString role_name, QString permissionlist, QString textlist);
    QCoro::Task<bool> getpricebaselist();
    QCoro::Task<bool> updatepricebase(int id, QString model, QString manufacturer, QString sales_unit,
                                      double manufacturer_price, double price_quantity);
    // The permission text a role carries: {"permission":"1,2","detail":[1, 2]}.
    static QString permissionText(const QList<int>& groups, const QList<int>& permissions);
    // The permission text a new role starts from.
    static QString defaultPermissionText();

    // Device-list imports and production-test devices.
    QCoro::Task<Json> importuploadfile(QString filename, QByteArray bytes, int odmid, QString devtype,
                                       QString supplier, Progress progress = {});
    QCoro::Task<Json> getimportfilelist(int odmid);
    QCoro::Task<bool> importproductiontestdevice(QString devtype, int odmid, QString supplier);
    // The list names the dealer selected in the title bar; the export names the device type only.
    QCoro::Task<bool> getproductiontestlist(QString devtype, int page);
    QCoro::Task<QString> exportproductiontestdevice(QString devtype);
    // As importuploadfile, with the file streamed from `path` instead of held in memory.
    QCoro::Task<Json> importuploadfilefrom(QString filename, QString path, int odmid, QString devtype, QString supplier,
                                           Progress progress = {});
    // ==== end of back office ====

    // ==== user menu ====
    // ==== end of user menu ====

    // Relays of the audio-server client's events.
    void connectcallback(bool ok);
    void errorcallback(const QString& text);
    void closecallback();
    void datacallback(int type, int flag, const QByteArray& payload);

signals:
    // The back office's dealer scope changed (see selectOdm); each page on screen reloads.
    void odmChanged();
    // The account signed in until now has ended (forgetAccount): each request, stream and upload
    // asked for it ends at once, with a dropped result for whoever awaits it.
    void accountEnded();

public:

    // --- the one request helper ----------------------------------------------------------------
    // protocol://host/path?k=v&... with every value percent-encoded.
    QString buildUrl(const QString& path, const Query& query) const;
    QCoro::Task<ApiReply> request(RequestSpec spec);
    QCoro::Task<ApiReply> get(const QString& path, Query query = {}, bool withToken = true);
    QCoro::Task<ApiReply> post(const QString& path, const Json& body, Query query = {}, bool withToken = true);

    // Receive time-out of the shared client in milliseconds (0: none).
    void setReceiveTimeout(int ms);

    // ==== fields added by the operation families ====
    // The connection and request of the most recent summary stream (CancelSummary closes it).
    QPointer<QNetworkAccessManager> summaryClient;
    QPointer<QNetworkReply> summaryRequest;
    // ==== end of fields added by the operation families ====

signals:
    // getdevices filled userDevices anew.
    void devicesChanged();

private:
    QCoro::Task<bool> exchangeToken(QString path);
    // Writes "accessToken", "domain" and "protocol" after a successful sign-in.
    void rememberSignIn();
    bool m_initDone = false;
};

// Reads a finished reply (and schedules its deletion): status, body and, when expected, JSON.
// Failures are printed as "<what> failed: <url> <reason>".
ApiReply readReply(QNetworkReply* reply, bool expectJson, const QString& what, const QString& url,
                   qint64 maxBytes = kMaxReplyBytes);

// The one service client of the process; the first call creates it with the current g_host.
Velnor_API* g_api();
