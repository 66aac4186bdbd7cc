// Velnor_API: sign-in, registration and recovery, the back-office role, help and support, and
// account deletion.

#include "zo_api.h"
#include "zo_api_ops.h"

#include "build_settings.h"
#include "zo_common_cipher.h"
#include "zo_log.h"
#include "zo_prefs.h"

#include <QCryptographicHash>
#include <QPointer>
#include <chrono>

using velnor::print;

namespace {

// The access token of an accepted reply; a reply without one is printed as "<what>: the reply
// has no access token".
QString replyToken(const ApiReply& r, const QString& what)
{
    const QString token = jsonString(r.json, "access_token");
    if (token.isEmpty())
        print(what + QStringLiteral(": the reply has no access token"));
    return token;
}

// A request of signing in or registering: asked for nobody, it goes on whoever signs in or out.
QCoro::Task<ApiReply> askForNobody(Velnor_API* api, HttpMethod method, QString path, Query query,
                                   std::optional<Json> body = std::nullopt)
{
    RequestSpec spec;
    spec.method = method;
    spec.path = std::move(path);
    spec.query = std::move(query);
    spec.withToken = false;
    spec.forAccount = false;
    // A call without a body leaves spec.body untouched; with one, the JSON is sent in its
    // serialized text form.
    if (body)
        spec.body = QByteArray::fromStdString(body->dump());
    return api->request(std::move(spec));
}

// Whether a sign-in begun as attempt `attempt` may take its token: no account has signed in and
// no later sign-in has begun meanwhile. `what` names it in what is printed otherwise.
bool signInStillWanted(const Velnor_API& api, int attempt, const char* what)
{
    // The signed-in test comes first, so that reason is the one printed when both apply. For the
    // second: attempt 3 is waiting, attempt 4 begins and raises signInAttempts to 4, and when 3
    // resumes, 3 != 4 makes it give up.
    if (api.signedIn)
        print(QStringLiteral("%1: an account is signed in; signed out first").arg(QLatin1String(what)));
    else if (attempt != api.signInAttempts)
        print(QStringLiteral("%1: a later sign-in has begun; this one is given up").arg(QLatin1String(what)));
    else
        return true;
    return false;
}

// Registration and recovery: true when the service accepted; the reason of a refusal stays in
// lastMessage (a failed request leaves it as it was).
QCoro::Task<bool> askNotingRefusal(Velnor_API* api, QString path, Query query)
{
    // The client can be destroyed while the request is out. The QPointer then turns null, and it
    // has to be tested after the wait before lastMessage is written through `api`.
    QPointer<Velnor_API> self(api);
    QCoro::Task<ApiReply> asking = askForNobody(api, HttpMethod::Get, path, query);
    ApiReply r = co_await std::move(asking);
    if (!self || !r.ok)
        co_return false;
    if (r.code() != 0) {
        api->lastMessage = r.msg();
        co_return false;
    }
    co_return true;
}

}  // namespace

// Takes an attempt number, posts the credentials, and stores the account's fields only after the
// reply has passed every check. Each wait is followed by the same test of self and
// signInStillWanted, because the client may be gone or another sign-in may have won in the
// meantime; a new co_await added here needs that test too.
QCoro::Task<bool> Velnor_API::userlogin(QString username, QString password, QString captchaKey, QString captchaText)
{
    QPointer<Velnor_API> self(this);
    const Json body{{"username", toStd(username)},
                    {"password", toStd(password)},
                    {"captcha_key", toStd(captchaKey)},
                    {"captcha_text", toStd(captchaText)}};
    // Raising the counter makes every sign-in still waiting an outdated one, whichever of the
    // three sign-in methods began it, since they share signInAttempts. It is raised before the
    // test below, so a call turned away because an account is signed in has still used up a
    // number.
    const int attempt = ++signInAttempts;
    if (!signInStillWanted(*this, attempt, "userlogin"))
        co_return false;
    QCoro::Task<ApiReply> asking = askForNobody(this, HttpMethod::Post, QStringLiteral("/login"), {}, body);
    ApiReply r = co_await std::move(asking);
    // The order matters: self is tested first because signInStillWanted reads members of *this.
    if (!self || !signInStillWanted(*this, attempt, "userlogin"))
        co_return false;
    if (!acceptedOrReason(r, lastMessage)) {
        // r.ok tells a refusal, which has a code worth printing, from a request that failed.
        if (r.ok)
            print(QStringLiteral("userlogin: refused (code %1)").arg(r.code()));
        co_return false;
    }
    const QString token = replyToken(r, QStringLiteral("userlogin"));
    // Checked before the first account field is written, so an accepted reply without a token
    // leaves userInfo, avatarUrl, accessToken and appEncKey as they were.
    if (token.isEmpty()) {
        lastMessage = QStringLiteral("Exception");
        co_return false;
    }
    // The whole reply is kept, not only a part of it: accountKey and earlierAccountKey later read
    // their values from here.
    userInfo = r.json;
    // Nothing is put between host and userimg, so a slash there has to come from one of the two.
    avatarUrl = protocol + QStringLiteral("://") + host + jsonString(r.json, "userimg");
    accessToken = token;
    // One user's recording key must never outlive their sign-in.
    appEncKey = jsonString(r.json, "appenckey");
    // The store is fetched once and then kept in prefs. Waiting for it can suspend, hence the
    // repeated test before it is assigned.
    if (!prefs) {
        velnor::Preferences* store = co_await velnor::Preferences::instance().ready();
        if (!self || !signInStillWanted(*this, attempt, "userlogin"))
            co_return false;
        prefs = store;
    }
    rememberSignIn();
    co_return true;
}

// Trades the code and state of a login page for a token. It returns that token, or an empty string
// for every kind of failure. Unlike userlogin it leaves userInfo, avatarUrl, appEncKey and
// lastMessage alone.
QCoro::Task<QString> Velnor_API::getAccessTokenfromCode(QString code, QString state)
{
    QPointer<Velnor_API> self(this);
    const int attempt = ++signInAttempts;
    if (!signInStillWanted(*this, attempt, "login_page_code"))
        co_return QString();
    Query query{{QStringLiteral("code"), code}, {QStringLiteral("state"), state}};
    QCoro::Task<ApiReply> asking = askForNobody(this, HttpMethod::Get, QStringLiteral("/login_page_code"), std::move(query));
    ApiReply r = co_await std::move(asking);
    if (!self || !signInStillWanted(*this, attempt, "login_page_code") || !r.succeeded("login_page_code"))
        co_return QString();
    const QString token = replyToken(r, QStringLiteral("login_page_code"));
    if (token.isEmpty())
        co_return QString();
    accessToken = token;
    if (!prefs) {
        velnor::Preferences* store = co_await velnor::Preferences::instance().ready();
        if (!self || !signInStillWanted(*this, attempt, "login_page_code"))
            co_return QString();
        prefs = store;
    }
    rememberSignIn();
    co_return token;
}

// Posts `info` unchanged as the body and takes over only the token. It neither loads prefs nor
// calls rememberSignIn, which the other two sign-ins do.
QCoro::Task<bool> Velnor_API::GoogleoauthSignCall(Json info)
{
    QPointer<Velnor_API> self(this);
    const int attempt = ++signInAttempts;
    if (!signInStillWanted(*this, attempt, "googleoauthsign"))
        co_return false;
    QCoro::Task<ApiReply> asking = askForNobody(this, HttpMethod::Post, QStringLiteral("/googleoauthsign?"), {}, info);
    ApiReply r = co_await std::move(asking);
    if (!self || !signInStillWanted(*this, attempt, "googleoauthsign") || !r.succeeded("googleoauthsign"))
        co_return false;
    const QString token = replyToken(r, QStringLiteral("googleoauthsign"));
    if (token.isEmpty())
        co_return false;
    accessToken = token;
    co_return true;
}

QCoro::Task<bool> Velnor_API::CheckUserRegExists(QString email)
{
    Query query{{QStringLiteral("email"), email}};
    QCoro::Task<ApiReply> asking = askForNobody(this, HttpMethod::Get, QStringLiteral("/checkreguserexists"), std::move(query));
    ApiReply r = co_await std::move(asking);
    // True only for code 0. A false result may also come from a request that failed, so it does
    // not prove the opposite answer. Only the local reply is read after the wait, so no QPointer
    // is needed.
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::sendEmailCode(QString email)
{
    using namespace std::chrono;
    // Microseconds since the epoch as decimal text; 1.5 seconds would give "1500000". The clock is
    // read once because the same text goes into both the sign and the query, and a second reading
    // would differ.
    const QString tick = QString::number(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    QString sign;
    try {
        // The key lives only for this request.
        sign = encrypt(QString::fromUtf8(velnor::build::kEmailCodeAppText) + tick, email);
    } catch (const CipherError& e) {
        print(QStringLiteral("sendemailcode: %1").arg(QString::fromUtf8(e.what())));
        // A cipher error ends the call here, before any request is sent, and does not reach the
        // caller as an exception.
        co_return false;
    }
    Query query{{QStringLiteral("email"), email}, {QStringLiteral("tick"), tick}, {QStringLiteral("sign"), sign}};
    QCoro::Task<ApiReply> asking = askForNobody(this, HttpMethod::Get, QStringLiteral("/sendemailcode"), std::move(query));
    ApiReply r = co_await std::move(asking);
    co_return r.succeeded("sendemailcode");
}

// A true result signs nobody in: no token is read from the reply, so a sign-in has to follow
// separately.
QCoro::Task<bool> Velnor_API::registerUser(QString email, QString nickname, QString password, QString code)
{
    const Query query{{QStringLiteral("email"), email},
                      {QStringLiteral("nickname"), nickname},
                      {QStringLiteral("password"), password},
                      {QStringLiteral("code"), code}};
    const QString path = QStringLiteral("/registeruser");
    QCoro::Task<bool> asking = askNotingRefusal(this, path, query);
    co_return co_await std::move(asking);
}

QCoro::Task<bool> Velnor_API::recoverPassword(QString email, QString password, QString code)
{
    const Query query{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}, {QStringLiteral("code"), code}};
    const QString path = QStringLiteral("/recoverpwd");
    QCoro::Task<bool> asking = askNotingRefusal(this, path, query);
    co_return co_await std::move(asking);
}

QCoro::Task<> Velnor_API::checkbackenduser()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/checkbackenduser"));
    if (!self || !r.ok)
        co_return;
    // Reached only with a reply in hand; after a failed request the earlier answer stands.
    isBackendUser = r.code() == 0;
    // No dealer is chosen after the check, in both fields that say so.
    odmId = -1;
    // Same id and name as the first entry gettoplevelodmlist builds, so its search by id finds
    // this choice among those offered. The fields are set directly, not through selectOdm, so no
    // dealer callback or signal runs.
    selectedOdm = Json{{"id", -1}, {"name", "No item"}};
    if (backendMode)
        co_await gettoplevelodmlist();
}

// Both role switches: the reply's token replaces the one in use; the reason of a refusal, or
// "Exception" after an error, stays in lastMessage.
QCoro::Task<bool> Velnor_API::exchangeToken(QString path)
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(path);
    if (!self || !acceptedOrReason(r, lastMessage))
        co_return false;
    const QString token = replyToken(r, path);
    // The token in use is replaced only past this point, so a failed exchange leaves the client
    // with the one it had.
    if (token.isEmpty()) {
        lastMessage = QStringLiteral("Exception");
        co_return false;
    }
    accessToken = token;
    co_return true;
}

QCoro::Task<bool> Velnor_API::switchtobackend()
{
    return exchangeToken(QStringLiteral("/backend/switchtobackend"));
}

QCoro::Task<bool> Velnor_API::swithtonormaluser(QString userToken)
{
    // Whatever happens next, the client holds the user's token again, not the back-office one.
    accessToken = userToken;
    // If the exchange fails, userToken stays in use, because exchangeToken writes accessToken only
    // on success.
    return exchangeToken(QStringLiteral("/swithtonormaluser"));
}

QCoro::Task<Json> Velnor_API::getsupporthistory()
{
    ApiReply r = co_await get(QStringLiteral("/getsupporthistory"));
    if (!r.succeeded("getsupporthistory"))
        co_return Json::array();
    try {
        Json out = Json::array();
        // Rows are positional, and column 2 holds a message as JSON text: [7, "x", "{\"a\":1}"]
        // adds {"a":1} to the result. A missing column, a value that is not a string or a text
        // that is no object throws, and the catch then returns an empty list, so one bad row drops
        // the whole history.
        for (const Json& row : r.json.at("history")) {
            const std::string& text = row.at(2).get_ref<const std::string&>();
            const Json message = parseJson(QByteArrayView(text.data(), qsizetype(text.size())));
            if (!message.is_object())
                throw std::runtime_error("a history row does not hold a message object");
            out.push_back(message);
        }
        co_return out;
    } catch (const std::exception& e) {
        print(QStringLiteral("getsupporthistory error: %1").arg(QString::fromUtf8(e.what())));
        co_return Json::array();
    }
}

QCoro::Task<Json> Velnor_API::getCurrentUserFAQBot()
{
    ApiReply r = co_await get(QStringLiteral("/getcurrentuserfaqbot"));
    if (!r.codeIsZero())
        co_return Json::object();
    print(QStringLiteral("getcurrentuserfaqbot: %1").arg(jsonText(r.json)));
    try {
        // A positional row again: [5, ["Hi"]] becomes {"id": 5, "starters": ["Hi"]}. A missing
        // "botdata" or a shorter row throws and ends as an empty object, the same result as a
        // refusal.
        const Json& row = r.json.at("botdata");
        co_return Json{{"id", row.at(0)}, {"starters", row.at(1)}};
    } catch (const std::exception&) {
        co_return Json::object();
    }
}

QCoro::Task<bool> Velnor_API::addsupportmsg(Json request, Json response)
{
    // Both messages are dumped to text first, so the body carries two strings and not nested
    // objects: {"a":1} travels as "{\"a\":1}".
    const Json body{{"reqmsg", request.dump()}, {"resmsg", response.dump()}};
    ApiReply r = co_await post(QStringLiteral("/addsupportmsg"), body);
    co_return r.succeeded("addsupportmsg");
}

// Asks for the database part alone; deleteuserclouddata is a separate request, and neither calls
// the other. Both leave the client's own token and user information in place.
QCoro::Task<bool> Velnor_API::deleteuserdbdata()
{
    ApiReply r = co_await get(QStringLiteral("/deleteuser_dbdata"));
    co_return r.succeeded("deleteuser_dbdata");
}

QCoro::Task<bool> Velnor_API::deleteuserclouddata()
{
    ApiReply r = co_await get(QStringLiteral("/deleteuser_clouddata"));
    co_return r.succeeded("deleteuser_clouddata");
}

namespace {
// A hash of the first of `keys` the user information holds (with the key's name before it).
QString hashedUserKey(const Json& userInfo, std::initializer_list<const char*> keys)
{
    // The order of `keys` is the order of preference: the first value that is not empty decides,
    // and later ones are ignored.
    for (const char* key : keys) {
        const QString value = jsonString(userInfo, key);
        if (value.isEmpty())
            continue;
        // The name in front keeps equal values of different fields apart: "username:ann" and
        // "email:ann" give different hashes.
        const QByteArray text = QByteArray(key) + ':' + value.toUtf8();
        return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    }
    // Empty means that none of the keys had a value, as before userInfo is filled; a real key is
    // 64 hex digits.
    return QString();
}
}  // namespace

QString Velnor_API::accountKey() const
{
    // The user name is the account's identity; the recording key is not unique to an account.
    return hashedUserKey(userInfo, {"username", "email"});
}

// Prefers the recording key, so its result differs from accountKey when "appenckey" is present.
// With only an email or only a user name, both methods return the same hash.
QString Velnor_API::earlierAccountKey() const
{
    return hashedUserKey(userInfo, {"appenckey", "email", "username"});
}
