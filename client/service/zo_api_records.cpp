// Cloud recordings: the file list, uploads in pieces, titles, transcription, summary templates,
// stored summaries and translations.

#include "zo_api.h"
#include "zo_api_ops.h"
#include "zo_log.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <string_view>
#include <vector>

using velnor::print;

namespace {

// Fetches and changes cloud recordings and the texts made from them. A file list runs from
// getfilelist through recordFilesOf to sortRecordFiles; those two work on their arguments alone,
// so a long list can be handled on a worker, and only getfilelist stores the result in
// recordFileList. The requests for stored summaries and translations go through storedSummaryCall,
// which leaves the reason of a failure in lastMessage. Other methods here write lastMessage too,
// so it is to be read before the next call.
const QString kException = QStringLiteral("Exception");
// A file list this long is kept and put in order on a worker.
constexpr size_t kKeepOnWorkerEntries = 2000;

Json stringList(const QStringList& items)
{
    // Starts as an array so that an empty input gives [] and not null.
    Json list = Json::array();
    for (const QString& s : items)
        list.push_back(toStd(s));
    return list;
}

// The "/"-separated pieces of a cloud path that the sort compares: the day and the file name
// (views into the entry's own text).
std::pair<std::string_view, std::string_view> sortKey(const Json& entry)
{
    const auto it = entry.find("file");
    // An entry without a text "file", like a path without a slash, gets a pair of empty views,
    // which sorts ahead of every other key.
    if (it == entry.end() || !it->is_string())
        return {};
    const std::string_view path = it->get_ref<const std::string&>();
    // For "u/d1/f1/x" the slashes are at 1, 4 and 7: the day is the 2 characters from 2, "d1", and
    // the name the 2 characters from 5, "f1". Without a third slash the name runs to the end of
    // the path.
    const size_t first = path.find('/');
    if (first == std::string_view::npos)
        return {};
    const size_t second = path.find('/', first + 1);
    const std::string_view day = path.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    // A path such as "u/d1" has a day but no name, and so comes before the files of that day.
    if (second == std::string_view::npos)
        return {day, {}};
    const size_t third = path.find('/', second + 1);
    return {day, path.substr(second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1)};
}

}  // namespace

// Reorders the array in place by day, then by file name; anything but an array is left alone. The
// keys are views into the strings of files, so no entry may move or change until the sort is over.
void Velnor_API::sortRecordFiles(Json& files)
{
    if (!files.is_array())
        return;
    // Days and file names are reversed timestamps: ascending text puts the newest first. Each
    // entry's key is read once, and the entries move once, into their places.
    std::vector<std::pair<std::pair<std::string_view, std::string_view>, size_t>> keyed;
    keyed.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        keyed.push_back({sortKey(files[i]), i});
    // Only the text pair is compared, not the index; being stable, the sort keeps entries with
    // equal keys in the order the service sent.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json::array_t sorted;
    sorted.reserve(keyed.size());
    // From here the views in keyed may dangle, since moving an entry can move its text; only the
    // index is still used.
    for (const auto& k : keyed)
        sorted.push_back(std::move(files[k.second]));
    files = Json(std::move(sorted));
}

// Reduces an accepted reply to its file entries, or gives nothing when the request failed, was
// refused or holds no list. It reads only its arguments, which is what lets getfilelist run it on
// another thread.
std::optional<Json> Velnor_API::recordFilesOf(const ApiReply& reply, bool sorted)
{
    const Json* list = acceptedMember(reply, "list", Json::value_t::array, QStringLiteral("getfilelist: the reply has no list"));
    if (!list)
        return std::nullopt;
    // A list holds thousands of entries: each kept entry is made in place, its three members in
    // one allocation (a braced list builds and converts a pair array per member).
    Json files = Json::array();
    files.get_ref<Json::array_t&>().reserve(list->size());
    for (const Json& e : *list) {
        // One bad entry rejects the whole list, and getfilelist then keeps the list it had.
        if (!e.is_object()) {
            print(QStringLiteral("getfilelist: a file entry is not an object"));
            return std::nullopt;
        }
        Json& kept = files.emplace_back(Json::value_t::object);
        Json::object_t& members = kept.get_ref<Json::object_t&>();
        // The object stores its members in a row, and emplace_back appends without looking for an
        // equal key, so the keys in the loop below must differ.
        members.reserve(3);
        for (const char* key : {"file", "url", "size"}) {
            const auto it = e.find(key);
            // A member the service left out becomes null, so each kept entry has all three keys.
            members.emplace_back(key, it != e.end() ? *it : Json());
        }
    }
    if (sorted)
        sortRecordFiles(files);
    return files;
}

QCoro::Task<bool> Velnor_API::getfilelist(QString devid, QString startfile, int filecount)
{
    QPointer<Velnor_API> self(this);
    const Query query{{QString("devid"), devid},
                      {QString("startfile"), startfile},
                      {QString("filecount"), QString::number(filecount)}};
    ApiReply r = co_await get(QStringLiteral("/getdevrecordex"), query);
    if (!self)
        co_return false;
    // Thousands of entries are kept and put in order on a worker.
    const bool onWorker = r.json.is_object() && r.json.contains("list") && r.json.at("list").is_array() &&
                          r.json.at("list").size() >= kKeepOnWorkerEntries;
    // Only a list asked for without a device id is sorted; for a single device the service's order
    // stays.
    const bool sorted = devid.isEmpty();
    std::optional<Json> files;
    if (onWorker) {
        // The function owns the reply and captures no client pointer, so it can finish even when
        // the client is deleted meanwhile.
        QFuture<std::optional<Json>> keeping =
            QtConcurrent::run([r = std::move(r), sorted] { return recordFilesOf(r, sorted); });
        files = co_await keeping;
        // The second wait is another chance for the client to go, hence the second test before
        // recordFileList is written.
        if (!self)
            co_return false;
    } else {
        files = recordFilesOf(r, sorted);
    }
    if (!files)
        co_return false;
    recordFileList = std::move(*files);
    co_return true;
}

QCoro::Task<bool> Velnor_API::uploadlocalfiledata(QString savepath, QByteArray bytes, Progress progress)
{
    UploadSpec spec;
    spec.path = QStringLiteral("/uploadlocalfile");
    spec.query = {{QString("savepath"), savepath}};
    // The form names the file by the last piece of the path, "c.wav" for "a/b/c.wav", while the
    // query carries the path in full.
    spec.file = FormFile{QString("file"), savepath.section(QLatin1Char('/'), -1), std::move(bytes), {}};
    spec.progress = std::move(progress);
    spec.label = savepath;
    ApiReply r = co_await uploadForm(std::move(spec));
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::setaudiotitle(QString audiofilename, QString title)
{
    QPointer<Velnor_API> self(this);
    print(buildUrl(QStringLiteral("/setaudiofiletitle"), {}));
    const Json body{{"audiofilename", toStd(audiofilename)}, {"title", toStd(title)}};
    ApiReply r = co_await post(QStringLiteral("/setaudiofiletitle"), body);
    // Only a failed request writes lastMessage; after a refusal it still holds its earlier text.
    if (self && !r.ok)
        lastMessage = kException;
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::delrecordfiles(QStringList files)
{
    // The body is a bare JSON array of names, not an object with a member for them.
    const Json body = stringList(files);
    ApiReply r = co_await post(QStringLiteral("/deleteaudiofiles"), body);
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::mergerecordfiles(QStringList files)
{
    // The names go out in the order given.
    const Json body = stringList(files);
    ApiReply r = co_await post(QStringLiteral("/mergeaudiofiles"), body);
    co_return r.codeIsZero();
}

// Returns 0 when the service accepted, 1 when a transcript exists already and lies in lastMessage,
// -1 for any other code, and -2 when the request failed or the reply is no object.
QCoro::Task<int> Velnor_API::recognition_audio(QString filename, bool recover)
{
    QPointer<Velnor_API> self(this);
    const Query query{{QString("filename"), filename},
                      {QString("recover"), recover ? QStringLiteral("true") : QStringLiteral("false")},
                      {QString("devid"), QString()}};
    ApiReply r = co_await get(QStringLiteral("/recognitionaudiofile"), query);
    if (!r.ok || !r.json.is_object())
        co_return -2;
    switch (r.code()) {
    case 0:
        co_return 0;
    case 1:
        // Already transcribed: "msg" holds the transcript.
        if (self)
            lastMessage = r.msg();
        co_return 1;
    default:
        co_return -1;
    }
}

// An empty string stands for an empty text as well as for a failed or refused request.
QCoro::Task<QString> Velnor_API::gettranslatetext(QString filename)
{
    const Query query{{QString("filename"), filename}};
    ApiReply r = co_await get(QStringLiteral("/gettranslatetext"), query);
    if (!r.codeIsZero())
        co_return QString();
    co_return jsonString(r.json, "text");
}

// ------------------------------------------------------------------------------------------------
// Templates, summaries and translations

QCoro::Task<bool> Velnor_API::getDeviceFlow(QString devtype)
{
    QPointer<Velnor_API> self(this);
    const Query query{{QString("devtype"), devtype}};
    ApiReply r = co_await get(QStringLiteral("/getdevflow"), query);
    if (!self || !r.ok)
        co_return false;
    // A refusal empties the stored list, whereas a failed request or a reply without "data" leaves
    // the previous one in place.
    if (r.code() != 0) {
        deviceFlowList = Json::array();
        co_return false;
    }
    // The code was tested above, so replyMember, which does not look at it, is enough.
    const Json* flows = replyMember(r, "data", Json::value_t::array, QStringLiteral("getdevflow: the reply has no list"));
    if (!flows)
        co_return false;
    deviceFlowList = *flows;
    co_return true;
}

QCoro::Task<Json> Velnor_API::getusersumarrytemplate()
{
    ApiReply r = co_await get(QStringLiteral("/getusersumarrytemplate"));
    Json out = Json::array();
    const Json* flows = acceptedMember(r, "flows");
    if (!flows)
        co_return out;
    for (const Json& e : *flows) {
        // One entry that is no object voids the whole answer, including the templates already
        // collected in out.
        if (!e.is_object())
            co_return Json::array();
        // Members the service left out become null, so each template has all three keys.
        out.push_back(Json{{"title", e.value("title", Json())},
                           {"content", e.value("content", Json())},
                           {"flow", e.value("flow", Json())}});
    }
    co_return out;
}

QCoro::Task<bool> Velnor_API::updateusersummaryflow(QString from_flow, QString format_text, QString flow_alias,
                                                    QString flow_name)
{
    const Json body{{"from_flow", toStd(from_flow)},
                    {"format_text", toStd(format_text)},
                    {"flow_alias", toStd(flow_alias)},
                    {"flow_name", toStd(flow_name)}};
    ApiReply r = co_await post(QStringLiteral("/updateusersummaryflow"), body);
    co_return r.codeIsZero();
}

namespace {
// The stored-summary requests share their shape: a POST, the URL printed, the reason of a
// failure left in lastMessage (the service's "msg", or "Exception" when the request failed).
struct SummaryCall {
    ApiReply reply;
    // True only for "code" 0; reply.ok alone also holds for a refusal.
    bool ok = false;
};
}  // namespace

// Takes path and body by value so that they live in the coroutine while the POST runs. A success
// leaves lastMessage untouched, so its text means something only after a failure.
static QCoro::Task<SummaryCall> storedSummaryCall(Velnor_API* api, QString path, Json body, bool recordRefusal)
{
    QPointer<Velnor_API> self(api);
    print(api->buildUrl(path, {}));
    SummaryCall out;
    out.reply = co_await api->post(path, body);
    out.ok = out.reply.codeIsZero();
    if (self && !out.ok) {
        // With recordRefusal false, a refusal leaves lastMessage as it was; a failed request or a
        // reply that is no object is recorded either way.
        if (!out.reply.ok || !out.reply.json.is_object())
            self->lastMessage = kException;
        else if (recordRefusal)
            self->lastMessage = out.reply.msg();
    }
    co_return out;
}

// The empty list covers "none stored", a refusal and a failure alike; for the last two lastMessage
// holds the reason.
QCoro::Task<Json> Velnor_API::getsummarylist(QString audiofilename)
{
    const Json body{{"audiofilename", toStd(audiofilename)}};
    SummaryCall c = co_await storedSummaryCall(this, QStringLiteral("/getallsummary"), body, true);
    const Json* list = acceptedMember(c.reply, "data");
    co_return list ? *list : Json::array();
}

// Returns the stored text, or an empty string with the reason in lastMessage; gettranslate differs
// only in the path.
QCoro::Task<QString> Velnor_API::getsummary(QString audiofilename, QString flowname)
{
    const Json body{{"audiofilename", toStd(audiofilename)}, {"flowname", toStd(flowname)}};
    SummaryCall c = co_await storedSummaryCall(this, QStringLiteral("/getsummary"), body, true);
    co_return c.ok ? jsonString(c.reply.json, "filecontent") : QString();
}

QCoro::Task<QString> Velnor_API::gettranslate(QString audiofilename, QString flowname)
{
    const Json body{{"audiofilename", toStd(audiofilename)}, {"flowname", toStd(flowname)}};
    SummaryCall c = co_await storedSummaryCall(this, QStringLiteral("/gettranslate"), body, true);
    co_return c.ok ? jsonString(c.reply.json, "filecontent") : QString();
}

// Tells apart what getsummary and gettranslate merge: nothing when no usable answer came, an empty
// string when the service refused, and the text otherwise.
QCoro::Task<std::optional<QString>> Velnor_API::loadstoredsummary(QString audiofilename, QString flowname, bool translation)
{
    const Json body{{"audiofilename", toStd(audiofilename)}, {"flowname", toStd(flowname)}};
    const QString path = translation ? QStringLiteral("/gettranslate") : QStringLiteral("/getsummary");
    SummaryCall c = co_await storedSummaryCall(this, path, body, true);
    if (c.ok)
        co_return jsonString(c.reply.json, "filecontent");
    if (!c.reply.ok || !c.reply.json.is_object())
        co_return std::nullopt;
    co_return QString();
}

// A refusal shows only in the false result, because its message is not recorded; a failed request
// still sets lastMessage.
QCoro::Task<bool> Velnor_API::deletesummary(QString audiofilename, QString flowname)
{
    const Json body{{"audiofilename", toStd(audiofilename)}, {"flowname", toStd(flowname)}};
    SummaryCall c = co_await storedSummaryCall(this, QStringLiteral("/deletesummary"), body, false);
    co_return c.ok;
}
