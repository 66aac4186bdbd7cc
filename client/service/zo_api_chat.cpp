// Chats, groups, bots and language models.
//
// Query lists and JSON bodies are named locals before the co_await that sends them: GCC 12
// rejects an initializer list whose array would live across a suspension ("array used as
// initializer").

#include "zo_api.h"
#include "zo_api_ops.h"
#include "zo_log.h"

#include <QPointer>

using velnor::print;

namespace {

// Two chat operations answer with "errcode" instead of "code".
bool errcodeIsZero(const ApiReply& r)
{
    // Only an object reply whose "errcode" is the integer 0 counts as success. A missing field, or
    // the text "0" instead of the number, gives false, so an unexpected reply reads as a failure.
    if (!r.ok || !r.json.is_object())
        return false;
    auto it = r.json.find("errcode");
    return it != r.json.end() && it->is_number_integer() && it->get<int>() == 0;
}

QString num(int v)
{
    return QString::number(v);
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Chats and groups

QCoro::Task<bool> Velnor_API::getchat(int chatid)
{
    // The object can be destroyed while the request is suspended. The QPointer lives in the
    // coroutine frame and turns null in that case, so it must be tested before any member is
    // touched after the co_await.
    QPointer<Velnor_API> self(this);
    std::optional<Json> records = co_await fetchchat(chatid);
    if (!self || !records)
        co_return false;
    // Reached only with a valid list, so a failed fetch leaves the previously loaded messages in
    // place.
    chatMessages = std::move(*records);
    co_return true;
}

// Returns the records without storing them, so a caller can read a chat while chatMessages stays
// as it is. An empty list is a valid result; nullopt means the fetch failed or the reply had
// another shape.
QCoro::Task<std::optional<Json>> Velnor_API::fetchchat(int chatid)
{
    QPointer<Velnor_API> self(this);
    const Query query{{QString("chatid"), num(chatid)}};
    ApiReply r = co_await get(QStringLiteral("/chat"), query);
    if (!self || !r.ok)
        co_return std::nullopt;
    if (!r.json.is_array()) {
        print(QStringLiteral("getchat: the reply is not a list"));
        co_return std::nullopt;
    }
    // The explicit move is needed because r.json is a member of a local, which is not moved
    // implicitly; without it the whole history would be copied.
    co_return std::move(r.json);
}

QCoro::Task<bool> Velnor_API::stopchat(QString respid)
{
    const Query query{{QString("respid"), respid}};
    ApiReply r = co_await get(QStringLiteral("/stopchat"), query);
    // Only the local reply is used after the wait, so no QPointer guard is needed here. Reading a
    // member at this point would require one.
    co_return errcodeIsZero(r);
}

QCoro::Task<bool> Velnor_API::delmsg(int msgid)
{
    const Query query{{QString("msgid"), num(msgid)}};
    ApiReply r = co_await get(QStringLiteral("/delmsg"), query);
    co_return errcodeIsZero(r);
}

QCoro::Task<bool> Velnor_API::getchatlist()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/chatlist"));
    if (!self || !r.ok)
        co_return false;
    // An empty array passes and clears chatList, while an object, such as an error reply, is
    // rejected and the old list stays.
    if (!r.json.is_array()) {
        print(QStringLiteral("getchatlist: the reply is not a list"));
        co_return false;
    }
    chatList = std::move(r.json);
    co_return true;
}

QCoro::Task<bool> Velnor_API::getgrouplist()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/grouplist"));
    if (!self || !r.ok)
        co_return false;
    // This test must come before the member lookup, or a refusal without "grouplist" would end as
    // false instead of as an empty list.
    if (r.code() != 0) {
        // A refusal shows as no groups, so the tree still has its fixed root.
        groupList = Json::array();
        co_return true;
    }
    const Json* groups = replyMember(r, "grouplist", Json::value_t::array,
                                     QStringLiteral("getgrouplist: the reply has no group list"));
    if (!groups)
        co_return false;
    // Copied because the reply is reached through a const pointer.
    groupList = *groups;
    co_return true;
}

// Returns the group id from the reply, or -1 for a failed request, a refusal or a reply without an
// integer id. Callers can't tell these cases apart by the value.
QCoro::Task<int> Velnor_API::addormodifygroup(int group_id, int parent_id, QString group_name)
{
    const Json body{{"group_id", group_id}, {"parent_id", parent_id}, {"group_name", toStd(group_name)}};
    ApiReply r = co_await post(QStringLiteral("/addgroup"), body);
    if (!r.codeIsZero())
        co_return -1;
    auto it = r.json.find("group_id");
    if (it == r.json.end() || !it->is_number_integer()) {
        print(QStringLiteral("addormodifygroup: the reply has no group id"));
        co_return -1;
    }
    co_return it->get<int>();
}

QCoro::Task<bool> Velnor_API::delgroup(int group_id)
{
    // No co_await here, so this is a plain function that hands on the task made by askAccepted.
    // Adding one would turn it into a coroutine and bring in the rule about named locals.
    return askAccepted(this, QStringLiteral("/delgroup"), Query{{QString("group_id"), num(group_id)}});
}

QCoro::Task<bool> Velnor_API::addchattogroup(int chat_id, int group_id)
{
    Query query{{QString("chat_id"), num(chat_id)}, {QString("group_id"), num(group_id)}};
    return askAccepted(this, QStringLiteral("/addtogroup"), std::move(query));
}

QCoro::Task<bool> Velnor_API::addchatlisttogroup(QList<int> chatlist, int group_id)
{
    QStringList ids;
    for (int id : chatlist)
        ids << num(id);
    // The ids travel as one comma-separated value: 3, 7 and 12 become "3,7,12". An empty list is
    // still sent, with an empty value.
    const Query query{{QString("chatlist"), ids.join(QLatin1Char(','))}, {QString("group_id"), num(group_id)}};
    ApiReply r = co_await get(QStringLiteral("/addlisttogroup"), query);
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::renmaechat(int chatid, QString chatname)
{
    Query query{{QString("chatid"), num(chatid)}, {QString("chatname"), chatname}};
    return askAccepted(this, QStringLiteral("/updatechat"), std::move(query));
}

QCoro::Task<bool> Velnor_API::delchat(int chatid)
{
    return askAccepted(this, QStringLiteral("/delchat"), Query{{QString("chatid"), num(chatid)}});
}

// ------------------------------------------------------------------------------------------------
// Bots and models

QCoro::Task<bool> Velnor_API::clearbotmessages()
{
    ApiReply r = co_await get(QStringLiteral("/clearbotmessages"));
    co_return r.codeIsZero();
}

namespace {
// The "files" map of a bot upload, or an empty map.
Json uploadedFiles(const ApiReply& r)
{
    const Json* files =
        acceptedMember(r, "files", Json::value_t::object, QStringLiteral("botuploadfile: the reply has no files"));
    // A failed upload and an accepted one with no files both give an empty object, so callers can
    // iterate over the result without checking its type.
    return files ? *files : Json::object();
}
}  // namespace

QCoro::Task<Json> Velnor_API::botuploadfiledata(QString filename, QByteArray bytes, Progress progress)
{
    UploadSpec spec;
    spec.path = QStringLiteral("/botuploadfile");
    spec.query = {{QString("oss"), QStringLiteral("true")}};
    // The content comes from memory here, so the path slot stays empty. The filename is copied,
    // not moved, because the label below needs it too.
    spec.file = FormFile{QString("file"), filename, std::move(bytes), {}};
    spec.progress = std::move(progress);
    spec.label = filename;
    ApiReply r = co_await uploadForm(std::move(spec));
    co_return uploadedFiles(r);
}

QCoro::Task<Json> Velnor_API::botuploadfile(QString filename, QString path, Progress progress)
{
    UploadSpec spec;
    spec.path = QStringLiteral("/botuploadfile");
    spec.query = {{QString("oss"), QStringLiteral("false")}};
    // Counterpart of the in-memory upload: the byte slot is empty and the path is filled, and
    // "oss" is "false" instead of "true".
    spec.file = FormFile{QString("file"), filename, {}, path};
    spec.progress = std::move(progress);
    spec.label = filename;
    ApiReply r = co_await uploadForm(std::move(spec));
    co_return uploadedFiles(r);
}

QCoro::Task<Json> Velnor_API::updatebot(Json bot)
{
    print(buildUrl(QStringLiteral("/updatebot"), {}));
    ApiReply r = co_await post(QStringLiteral("/updatebot"), bot);
    if (!r.ok || !r.json.is_object())
        co_return Json::object();
    auto id = r.json.find("id");
    // An accepted reply with id 12 gives {"result": true, "id": 12}; without an id the field is
    // present but null. The empty object above has neither field, so callers should look for
    // "result" before reading it.
    co_return Json{{"result", r.code() == 0}, {"id", id == r.json.end() ? Json() : *id}};
}

QCoro::Task<bool> Velnor_API::getbotlist(QString bottype)
{
    // The match is exact and case-sensitive; any other type, including "shared", fills botList.
    const bool shared = bottype == QLatin1String("SHARED");
    const ListRequest bots{.path = QStringLiteral("/botlist"),
                           .query = Query{{QString("bottype"), bottype}},
                           .missing = QStringLiteral("getbotlist: the reply has no bot list")};
    QCoro::Task<bool> fetching =
        fetchListInto(this, bots, shared ? &Velnor_API::sharedBotList : &Velnor_API::botList, shared ? nullptr : "botlist");
    // Awaiting here, rather than returning the task, keeps bots alive in this frame until the
    // fetch has finished.
    co_return co_await std::move(fetching);
}

QCoro::Task<bool> Velnor_API::deletebot(int botid)
{
    return askAccepted(this, QStringLiteral("/deletebot"), Query{{QString("botid"), num(botid)}});
}

QCoro::Task<> Velnor_API::getmodels()
{
    QPointer<Velnor_API> self(this);
    ApiReply r = co_await get(QStringLiteral("/v1/models"));
    if (!self || !r.ok)
        co_return;
    // The model list is read whatever the "code".
    const Json* models =
        replyMember(r, "data", Json::value_t::array, QStringLiteral("getmodels: the reply has no model list"));
    // Without a usable list the earlier modelList is kept. The task carries no result, so callers
    // learn of a failure only by looking at modelList.
    if (models)
        modelList = *models;
}
