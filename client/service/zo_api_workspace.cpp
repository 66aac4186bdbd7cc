// The AI flow workspace: flows and flow templates, component definitions, flow runs, API plugins
// and vector knowledge bases.
//
// Plugin "headers", flow contents and flow-run parameters often carry API keys, so none is ever
// printed.
// Query lists and JSON bodies are named locals before the co_await that sends them (GCC 12).

#include "zo_api.h"
#include "zo_api_ops.h"
#include "zo_api_workspace_ops.h"
#include "zo_log.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using velnor::print;

namespace {

bool isShared(const QString& type)
{
    return type == QLatin1String("SHARED");
}

// A flow as the lists keep it: exactly these seven keys, moved out of `item` (a content may be
// megabytes).
Json flowEntry(Json& item)
{
    Json out = Json::object();
    // Room for every key at once: an object that grows copies the members it holds (its keys are
    // constant, so they are not moved), and with them the content.
    out.get_ref<Json::object_t&>().reserve(7);
    for (const char* key : {"id", "name", "callid", "content", "alias", "type", "description"}) {
        auto it = item.is_object() ? item.find(key) : item.end();
        out[key] = it == item.end() ? Json() : std::move(*it);
    }
    return out;
}

// The knowledge base id of an upload's reply, or -1.
int createdQaId(const ApiReply& r)
{
    if (!r.codeIsZero())
        return -1;
    auto id = r.json.find("qaid");
    if (id == r.json.end() || !id->is_number_integer())
        return -1;
    return id->get<int>();
}

// A list fit for the log: one member of each entry left out (plugin headers, flow contents; both
// may hold API keys).
Json printableList(const Json& list, const char* hidden)
{
    Json out = Json::array();
    for (const Json& p : list) {
        if (!p.is_object()) {
            out.push_back(p);
            continue;
        }
        Json shown = Json::object();
        for (auto it = p.begin(); it != p.end(); ++it)
            shown[it.key()] = it.key() == hidden ? Json("<hidden>") : it.value();
        out.push_back(std::move(shown));
    }
    return out;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Flows

QCoro::Task<bool> Velnor_API::getflowlist(QString flowtype)
{
    QPointer<Velnor_API> self(this);
    const ListRequest ask{.path = QStringLiteral("/flowlist"),
                          .query = Query{{QStringLiteral("flowtype"), flowtype}},
                          .maxReplyBytes = kMaxFlowListBytes};
    QCoro::Task<std::optional<Json>> fetching = fetchList(this, ask);
    std::optional<Json> items = co_await std::move(fetching);
    if (!self || !items)
        co_return false;
    Json flows = Json::array();
    for (Json& item : *items)
        flows.push_back(flowEntry(item));
    if (isShared(flowtype)) {
        sharedFlowList = std::move(flows);
    } else {
        flowList = std::move(flows);
        print(QStringLiteral("flowlist: %1").arg(jsonText(printableList(flowList, "content"))));
    }
    co_return true;
}

const Json& Velnor_API::flowlist(const QString& flowtype) const
{
    return isShared(flowtype) ? sharedFlowList : flowList;
}

bool Velnor_API::checkFlowExists(const QString& name, const QString& flowtype) const
{
    const std::string wanted = toStd(name);
    for (const Json& f : flowlist(flowtype))
        if (f.is_object() && f.value("name", Json()) == wanted)
            return true;
    return false;
}

QCoro::Task<bool> Velnor_API::checkFlowAliasExists(QString alias)
{
    const Query query{{QStringLiteral("alias"), alias}};
    ApiReply r = co_await get(QStringLiteral("/checkflowexists"), query, false);
    co_return r.codeIsZero();
}

QCoro::Task<bool> Velnor_API::updateflow(QString callid, QString name, QString content, QString alias,
                                         QString description, QString flowtype)
{
    QPointer<Velnor_API> self(this);
    // A flow of thousands of nodes is megabytes of text: its request is written on a worker while
    // the UI thread goes on drawing.
    QFuture<QByteArray> writing = QtConcurrent::run([callid, name, content, flowtype, alias, description] {
        const Json body{{"callid", toStd(callid)}, {"name", toStd(name)},   {"content", toStd(content)},
                        {"flowtype", toStd(flowtype)}, {"alias", toStd(alias)}, {"description", toStd(description)}};
        return QByteArray::fromStdString(body.dump());
    });
    RequestSpec spec;
    spec.method = HttpMethod::Post;
    spec.path = QStringLiteral("/updateflow");
    const int signOutsAtStart = signOuts;
    spec.body = co_await writing;
    if (!self)
        co_return false;
    if (signOuts != signOutsAtStart) {
        // Its account signed out while the request was written: nothing of it goes out for the
        // account signed in now.
        print(QStringLiteral("/updateflow: dropped, its account has signed out"));
        co_return false;
    }
    QCoro::Task<ApiReply> sending = request(std::move(spec));
    ApiReply r = co_await std::move(sending);
    if (!self || !r.codeIsZero())
        co_return false;
    Json& flows = isShared(flowtype) ? sharedFlowList : flowList;
    const std::string id = toStd(callid);
    for (Json& f : flows) {
        if (!f.is_object() || f.value("callid", Json()) != id)
            continue;
        f["name"] = toStd(name);
        f["content"] = toStd(content);
        f["alias"] = toStd(alias);
        f["type"] = toStd(flowtype);
        f["description"] = toStd(description);
    }
    co_return true;
}

QCoro::Task<bool> Velnor_API::deleteflow(QString callid)
{
    return askAccepted(this, QStringLiteral("/deleteflow"), Query{{QStringLiteral("callid"), callid}});
}

QCoro::Task<Json> Velnor_API::getcomponentdef()
{
    ApiReply r = co_await get(QStringLiteral("/getcomponentdef"));
    const Json* list = acceptedMember(r, "data");
    co_return list ? *list : Json::array();
}

QCoro::Task<Json> Velnor_API::callflow(QString callid, QString method, Json parameters)
{
    // Flow runs may take minutes; the shared client keeps this time-out from now on.
    setReceiveTimeout(300 * 1000);
    RequestSpec spec = flowRequest(callid, method, parameters, false);
    ApiReply r = co_await request(std::move(spec));
    if (!r.codeIsZero())
        co_return Json::object();
    auto data = r.json.find("data");
    if (data == r.json.end() || !data->is_object())
        co_return Json::object();
    co_return *data;
}

// ------------------------------------------------------------------------------------------------
// API plugins

QCoro::Task<bool> Velnor_API::getpluginlist(QString plugintype)
{
    QPointer<Velnor_API> self(this);
    const ListRequest ask{.path = QStringLiteral("/pluginlist"), .query = Query{{QStringLiteral("plugintype"), plugintype}}};
    QCoro::Task<std::optional<Json>> fetching = fetchList(this, ask);
    std::optional<Json> items = co_await std::move(fetching);
    if (!self || !items)
        co_return false;
    if (isShared(plugintype)) {
        sharedPluginList = std::move(*items);
    } else {
        pluginList = std::move(*items);
        print(QStringLiteral("pluginlist: %1").arg(jsonText(printableList(pluginList, "headers"))));
    }
    co_return true;
}

QCoro::Task<bool> Velnor_API::updateplugin(Json plugin)
{
    QPointer<Velnor_API> self(this);
    const QString path = QStringLiteral("/updateplugin");
    const Query none;
    print(QStringLiteral("updateplugin: %1").arg(buildUrl(path, none)));
    ApiReply r = co_await post(path, plugin);
    if (!self)
        co_return false;
    if (!r.ok) {
        lastMessage = QStringLiteral("Exception");
        co_return false;
    }
    co_return r.code() == 0;
}

QCoro::Task<bool> Velnor_API::deleteplugin(int id)
{
    return askAccepted(this, QStringLiteral("/deleteplugin"), Query{{QStringLiteral("id"), QString::number(id)}});
}

// ------------------------------------------------------------------------------------------------
// Knowledge bases

QCoro::Task<bool> Velnor_API::getqalist()
{
    QPointer<Velnor_API> self(this);
    const ListRequest ask{.path = QStringLiteral("/qalist"), .key = "qa_list"};
    QCoro::Task<std::optional<Json>> fetching = fetchList(this, ask);
    const std::optional<Json> items = co_await std::move(fetching);
    if (!self || !items)
        co_return false;
    // The reply is read whole before the held list changes: one bad item keeps the list as it was.
    Json read = Json::array();
    for (const Json& item : *items) {
        if (!item.is_object())
            co_return false;
        const QString files = jsonString(item, "filelist");
        Json decoded = parseJson(files.toUtf8());
        if (decoded.is_discarded()) {
            print(QStringLiteral("qalist: a file list is not JSON"));
            co_return false;
        }
        read.push_back(Json{{"id", item.value("id", Json())}, {"qatitle", item.value("qatitle", Json())},
                            {"filelist", std::move(decoded)}});
    }
    qaList = std::move(read);
    co_return true;
}

bool Velnor_API::checkQAExists(const QString& title) const
{
    const std::string wanted = toStd(title);
    for (const Json& qa : qaList)
        if (qa.is_object() && qa.value("qatitle", Json()) == wanted)
            return true;
    return false;
}

QCoro::Task<Json> Velnor_API::getqafilelist(int qa_id)
{
    std::optional<Json> list = co_await fetchqafilelist(this, qa_id);
    co_return list ? std::move(*list) : Json::array();
}

QCoro::Task<std::optional<Json>> fetchqafilelist(Velnor_API* api, int qa_id)
{
    const ListRequest ask{.path = QStringLiteral("/qafilelist"),
                          .query = Query{{QStringLiteral("qa_id"), QString::number(qa_id)}}};
    QCoro::Task<std::optional<Json>> fetching = fetchList(api, ask);
    co_return co_await std::move(fetching);
}

QCoro::Task<int> Velnor_API::createqa(QString qalibrary, QString filename, Progress progress, QByteArray bytes)
{
    UploadSpec spec;
    spec.path = QStringLiteral("/newcreateqa");
    spec.query = Query{{QStringLiteral("qalibrary"), qalibrary}};
    FormFile file;
    file.fileName = filename;
    file.bytes = std::move(bytes);
    spec.file = std::move(file);
    spec.progress = std::move(progress);
    spec.label = QStringLiteral("newcreateqa");
    ApiReply r = co_await uploadForm(std::move(spec));
    co_return createdQaId(r);
}

QCoro::Task<int> createqafromfile(Velnor_API* api, QString qalibrary, QString filename, QString path,
                                  std::function<void(double)> progress)
{
    Velnor_API::UploadSpec spec;
    spec.path = QStringLiteral("/newcreateqa");
    spec.query = Query{{QStringLiteral("qalibrary"), qalibrary}};
    Velnor_API::FormFile file;
    file.fileName = filename;
    file.path = path;
    spec.file = std::move(file);
    spec.progress = std::move(progress);
    spec.label = QStringLiteral("newcreateqa");
    ApiReply r = co_await api->uploadForm(std::move(spec));
    co_return createdQaId(r);
}

QCoro::Task<bool> Velnor_API::deleteqa(QString qalibrary)
{
    return askAccepted(this, QStringLiteral("/deleteqa"), Query{{QStringLiteral("qalibrary"), qalibrary}});
}

namespace {

// The hits of a query reply, in order, into `hits`; false at the first one without "metadata"
// (the hits before it stay).
bool readQaHits(const Json& results, Json& hits)
{
    for (const Json& hit : results) {
        if (!hit.is_object())
            return false;
        auto meta = hit.find("metadata");
        if (meta == hit.end() || !meta->is_object())
            return false;
        const QString source = jsonString(*meta, "source");
        const QString filename = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
        hits.push_back(Json{{"page_content", hit.value("page_content", Json())},
                            {"filename", toStd(filename)},
                            {"score", meta->value("score", Json())}});
    }
    return true;
}

QCoro::Task<ApiReply> askQa(Velnor_API* api, QString query, QString qalibrary)
{
    const Query q{{QStringLiteral("qalibrary"), qalibrary}, {QStringLiteral("query"), query}};
    co_return co_await api->get(QStringLiteral("/qaquery"), q);
}

}  // namespace

QCoro::Task<bool> Velnor_API::qaquery(QString query, QString qalibrary)
{
    QPointer<Velnor_API> self(this);
    QCoro::Task<ApiReply> asking = askQa(this, query, qalibrary);
    const ApiReply r = co_await std::move(asking);
    const Json* results = acceptedMember(r, "results");
    if (!self || !results)
        co_return false;
    // Emptied first, then filled as far as the hits are readable.
    qaSearchResults = Json::array();
    co_return readQaHits(*results, qaSearchResults);
}

QCoro::Task<std::optional<Json>> fetchqaquery(Velnor_API* api, QString query, QString qalibrary)
{
    QCoro::Task<ApiReply> asking = askQa(api, query, qalibrary);
    const ApiReply r = co_await std::move(asking);
    const Json* results = acceptedMember(r, "results");
    if (!results)
        co_return std::nullopt;
    Json hits = Json::array();
    if (!readQaHits(*results, hits))
        co_return std::nullopt;
    co_return hits;
}
