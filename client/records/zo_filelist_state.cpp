#include "zo_filelist_state.h"

#include "zo_fileimport.h"
#include "zo_pen_drive.h"
#include "zo_recording_names.h"
#include "zo_recording_owner.h"

#include "service/zo_api.h"
#include "service/zo_json.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "service/zo_paths.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_progress_ring.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <chrono>

using velnor::print;
namespace rec = velnor::recording;

// One running upload of a save path and the nodes that show it (a reload makes new nodes for the
// same recording; they join the running upload instead of starting another).
struct Velnor_FileListState::UploadJob {
    std::shared_ptr<ZoValueNotifier> notifier;
    std::vector<std::weak_ptr<TreeNodeData>> nodes;
    // Set to 1 (sent) or -1 (failed) when the upload ends.
    std::shared_ptr<ZoValueNotifier> finished = std::make_shared<ZoValueNotifier>(0.0);

    template <class F>
    void forEachNode(F&& f)
    {
        for (auto& w : nodes)
            if (auto n = w.lock())
                f(*n);
    }
};

// The save paths this computer has sent completely, with their lengths, per account (by its key,
// Velnor_API::accountKey). The service's list holds only the newest files; an older local
// recording missing from it is sent again only when it was never sent whole from here. Earlier
// versions kept the entries under the account's earlier key (Velnor_API::earlierAccountKey) or,
// before that, under the user's name: the first account signed in with that key or name takes
// them over.
class Velnor_FileListState::UploadLedger {
public:
    static QString path() { return velnor::documentsDir() + QStringLiteral("/PendrelCloud/uploads.json"); }

    using Account = LedgerAccount;

    bool holds(const Account& account, const QString& savePath, qint64 length)
    {
        load();
        takeOver(account);
        const auto u = m_data.find(toStd(account.key));
        if (u == m_data.end() || !u->is_object())
            return false;
        const auto it = u->find(toStd(savePath));
        return it != u->end() && it->is_number_integer() && it->get<qint64>() >= length;
    }

    void record(const Account& account, const QString& savePath, qint64 length)
    {
        if (account.key.isEmpty())
            return;
        load();
        takeOver(account);
        Json& u = m_data[toStd(account.key)];
        if (!u.is_object())
            u = Json::object();
        u[toStd(savePath)] = length;
        save();
    }

private:
    // Moves the entries kept under the account's earlier key or name to its key.
    void takeOver(const Account& account)
    {
        if (account.key.isEmpty())
            return;
        const std::string key = toStd(account.key);
        bool moved = false;
        for (const QString& earlier : {account.earlierKey, account.name}) {
            const auto old = m_data.find(toStd(earlier));
            if (earlier.isEmpty() || earlier == account.key || old == m_data.end())
                continue;
            Json entries = std::move(*old);
            m_data.erase(old);
            Json& u = m_data[key];
            if (!u.is_object())
                u = Json::object();
            if (entries.is_object())
                for (auto& [savePath, length] : entries.items())
                    if (!u.contains(savePath) || (length.is_number_integer() && u[savePath].is_number_integer()
                                                  && length.get<qint64>() > u[savePath].get<qint64>()))
                        u[savePath] = length;
            moved = true;
        }
        if (moved)
            save();
    }

    void save()
    {
        velnor::makeDocumentsFolder(QFileInfo(path()).absolutePath());
        QSaveFile f(path());
        if (!f.open(QIODevice::WriteOnly)) {
            print(QStringLiteral("cannot write %1: %2").arg(path(), f.errorString()));
            return;
        }
        f.write(QByteArray::fromStdString(m_data.dump()));
        if (!f.commit())
            print(QStringLiteral("cannot write %1: %2").arg(path(), f.errorString()));
    }

    void load()
    {
        if (m_loaded)
            return;
        m_loaded = true;
        QFile f(path());
        if (f.open(QIODevice::ReadOnly)) {
            Json j = parseJson(f.readAll());
            if (j.is_object())
                m_data = std::move(j);
        }
    }

    bool m_loaded = false;
    Json m_data = Json::object();
};

Velnor_FileListState::Velnor_FileListState(Velnor_API* api, QObject* parent)
    : QObject(parent), m_api(api), m_controller(new ZoTreeViewController(this)), m_ledger(std::make_unique<UploadLedger>())
{
}

Velnor_FileListState::~Velnor_FileListState() = default;

QString Velnor_FileListState::recordDirectory()
{
    return velnor::documentsDir() + QStringLiteral("/PendrelCloud/record");
}

Velnor_FileListState::LedgerAccount Velnor_FileListState::ledgerAccount() const
{
    if (!m_api)
        return {};
    return {m_api->accountKey(), m_api->earlierAccountKey(), jsonString(m_api->userInfo, "username")};
}

void Velnor_FileListState::rebuild()
{
    if (!m_reloading)
        m_controller->setRoots(roots);
}

// ------------------------------------------------------------------------------------------------
// Days and nodes

QString Velnor_FileListState::nodeKey(const QString& path)
{
    // ownerOf(path) + "/" + stemOf(path), made once for every entry of a list: one text, no
    // pieces in between.
    const QStringView p(path);
    qsizetype from = 0;
    while (from < p.size() && p[from] == QLatin1Char('/'))
        ++from;
    const qsizetype slash = p.indexOf(QLatin1Char('/'), from);
    const QStringView owner = p.mid(from, slash < 0 ? -1 : slash - from);
    const QStringView last = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.indexOf(QLatin1Char('.'));
    const QStringView stem = dot < 0 ? last : last.first(dot);
    QString key;
    key.reserve(owner.size() + 1 + stem.size());
    key.append(owner).append(QLatin1Char('/')).append(stem);
    return key;
}

TreeNodePtr Velnor_FileListState::getdaynode(const QString& day) const
{
    const TreeNodePtr cached = m_dayIndex.value(day);
    if (cached && cached->label == day)
        return cached;
    for (const auto& d : roots)
        if (d->label == day)
            return d;
    return nullptr;
}

int Velnor_FileListState::getneardayindex(const QString& day) const
{
    // Day labels are "yyyy-MM-dd", so their text order is their date order, and the days are kept
    // newest first: the new day goes before the first day that is older than it.
    if (roots.empty())
        return -1;
    if (roots.size() == 1)
        return day > roots.front()->label ? -1 : 0;
    if (day > roots.front()->label)
        return -1;
    const auto older = std::partition_point(roots.begin(), roots.end(),
                                            [&day](const TreeNodePtr& d) { return d->label > day; });
    if (older == roots.end() || older == roots.begin() || (*older)->label == day)
        return -2;
    return int(older - roots.begin()) - 1;
}

TreeNodePtr Velnor_FileListState::addDayNode(const QString& day)
{
    auto node = std::make_shared<TreeNodeData>();
    node->label = day;
    node->expanded = roots.size() < 3;
    node->level = 1;
    node->id = gettreeid();
    const int at = getneardayindex(day);
    if (at == -2)
        roots.push_back(node);
    else
        roots.insert(roots.begin() + (at + 1), node);
    m_dayIndex.insert(day, node);
    return node;
}

qint64 Velnor_FileListState::recordingSeconds(const QString& path)
{
    // The reversed timestamp at the start of the file name ("N.ext" or "N-x.ext").
    const QString stem = rec::stemOf(path);
    bool ok = false;
    const qint64 n = stem.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    if (!ok)
        return rec::kBase2025;
    return (n > rec::kNumberSplit ? rec::kBase2050 : rec::kBase2025) - n;
}

void Velnor_FileListState::addRecording(TreeNodeData& day, const TreeNodePtr& node)
{
    // A day lists its recordings newest first, whatever order they arrive in (the service's list
    // is sorted, the local folder's new recordings come after it): the new one goes after the
    // last one that is not older. The service's sorted list only ever appends.
    node->parent = &day;
    const qint64 at = recordingSeconds(node->filePath);
    auto pos = day.children.end();
    while (pos != day.children.begin() && recordingSeconds((*std::prev(pos))->filePath) < at)
        --pos;
    day.children.insert(pos, node);
}

int Velnor_FileListState::removeRecordings(const QStringList& paths)
{
    const QSet<QString> gone(paths.begin(), paths.end());
    int removed = 0;
    for (auto d = roots.begin(); d != roots.end();) {
        auto& rows = (*d)->children;
        const size_t before = rows.size();
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [this, &gone](const TreeNodePtr& n) {
                                      if (!gone.contains(n->filePath))
                                          return false;
                                      // A removed row belongs to no day any more (its day may go
                                      // below), and is found by its key no more: a page that
                                      // still holds it must not lead back to a day since freed.
                                      n->parent = nullptr;
                                      const QString key = nodeKey(n->filePath);
                                      if (m_nodeIndex.value(key) == n)
                                          m_nodeIndex.remove(key);
                                      return true;
                                  }),
                   rows.end());
        removed += int(before - rows.size());
        // A day whose last recording went goes with it.
        if (before > 0 && rows.empty()) {
            m_dayIndex.remove((*d)->label);
            d = roots.erase(d);
        } else {
            ++d;
        }
    }
    if (removed > 0)
        m_controller->setRoots(roots);
    return removed;
}

void Velnor_FileListState::indexNode(const TreeNodePtr& node, const QString& key)
{
    if (!m_nodeIndex.contains(key))
        m_nodeIndex.insert(key, node);
}

TreeNodePtr Velnor_FileListState::getnode(const QString& path) const
{
    return nodeOfKey(nodeKey(path));
}

TreeNodePtr Velnor_FileListState::nodeOfKey(const QString& key) const
{
    // Owner and stem together: two pens may both have a recording of one number.
    // Every node this state makes is indexed, so a key the index lacks names no node. A node that
    // a page moved or removed since is looked for again.
    const TreeNodePtr cached = m_nodeIndex.value(key);
    if (!cached)
        return nullptr;
    const TreeNodeData* day = cached->parent;
    if (nodeKey(cached->filePath) == key && day && getdaynode(day->label).get() == day &&
        std::find(day->children.begin(), day->children.end(), cached) != day->children.end())
        return cached;
    m_nodeIndex.remove(key);
    for (const auto& d : roots)
        for (const auto& n : d->children)
            if (nodeKey(n->filePath) == key) {
                m_nodeIndex.insert(key, n);
                return n;
            }
    return nullptr;
}

// ------------------------------------------------------------------------------------------------
// Reload

namespace {

// The payload of a recording of the service's list: {"localimport": false, "uploadsize": 0,
// "cloudfile": file, "uploadprecent": 0.0}, made in place with room for the local folder's
// "fullfilename" (a braced list builds and converts a pair array per member, for every recording).
Json cloudPayload(const Json& file)
{
    Json payload(Json::value_t::object);
    Json::object_t& members = payload.get_ref<Json::object_t&>();
    members.reserve(5);
    members.emplace_back("localimport", false);
    members.emplace_back("uploadsize", 0);
    members.emplace_back("cloudfile", file);
    members.emplace_back("uploadprecent", 0.0);
    return payload;
}

}  // namespace

QCoro::Task<bool> Velnor_FileListState::reload()
{
    QPointer<Velnor_FileListState> self(this);
    const int run = beginReload();
    bool ok = false;
    if (m_api) {
        QCoro::Task<bool> list = m_api->getfilelist(QString());
        ok = co_await std::move(list);
    }
    if (!self || run != m_run)
        co_return false;
    QCoro::Task<bool> finish = finishReload(run, ok);
    co_return co_await std::move(finish);
}

int Velnor_FileListState::beginReload()
{
    m_reloading = true;
    roots.clear();
    m_dayIndex.clear();
    m_nodeIndex.clear();
    m_previewTried.clear();
    return ++m_run;
}

QCoro::Task<bool> Velnor_FileListState::finishReload(int run, bool listed)
{
    QPointer<Velnor_FileListState> self(this);
    if (run != m_run)
        co_return false;
    m_cloudListFailed = !listed;
    if (listed) {
        m_listFull = m_api && m_api->recordFileList.size() >= size_t(kFileCount);
        co_await adddevappfile();
        if (!self || run != m_run)
            co_return false;
    }
    // Without the service's list the recordings on this computer still show (and wait to be
    // compared with the service's at the next reload before anything is sent).
    co_await loadlocaldata();
    if (!self || run != m_run)
        co_return false;
    m_reloading = false;
    m_controller->setRoots(roots);
    if (m_rescanAfterReload) {
        m_rescanAfterReload = false;
        velnor::startTask(loadlocaldata());
    }
    co_return listed;
}

QCoro::Task<> Velnor_FileListState::adddevappfile()
{
    QPointer<Velnor_FileListState> self(this);
    const int run = m_run;
    if (!m_api || m_api->recordFileList.empty())
        co_return;
    // A long list is read in slices of a few milliseconds with a turn of the event loop between
    // them, so the window keeps drawing. Meanwhile it is held here and the client holds none; it
    // is handed back after, unless a later list request gave the client another. The titles are
    // fetched after it.
    struct HeldList {
        QPointer<Velnor_API> api;
        Json list;
        ~HeldList()
        {
            if (api && api->recordFileList.is_null())
                api->recordFileList = std::move(list);
        }
    };
    const bool inSlices = m_api->recordFileList.size() > kEntriesPerSlice;
    HeldList held;
    if (inSlices) {
        held.api = m_api;
        held.list = std::move(m_api->recordFileList);
        m_api->recordFileList = nullptr;
    }
    const Json& list = inSlices ? held.list : m_api->recordFileList;
    m_nodeIndex.reserve(m_nodeIndex.size() + qsizetype(list.size()));
    std::vector<std::pair<TreeNodePtr, QString>> titles;
    const QStringList& audio = rec::audioExtensions();
    const QTimeZone zone = rec::localZone();
    QElapsedTimer slice;
    slice.start();
    size_t read = 0;
    for (const Json& item : list) {
        if (++read % kEntriesPerSlice == 0 && slice.elapsed() >= kSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || run != m_run)
                co_return;
            slice.restart();
        }
        const std::optional<rec::ListEntry> entry = rec::readListEntry(item, zone);
        if (!entry)
            continue;
        if (entry->numberMissing)
            print(QStringLiteral("recording name without a number: %1").arg(entry->file.section(QLatin1Char('/'), 2, 2)));
        const QString& file = entry->file;
        const QString& url = entry->url;
        const std::optional<qint64> size = entry->size;
        TreeNodePtr dayNode = getdaynode(entry->day);
        if (!dayNode)
            dayNode = addDayNode(entry->day);

        if (!entry->hasExtension)
            continue;
        const QString& ext = entry->extension;
        const bool isAudio = entry->isAudio;
        const bool isJson = ext == QLatin1String("json");

        if (isAudio || isJson || ext == QLatin1String("m3u8")) {
            const QString key = nodeKey(file);
            TreeNodePtr node = nodeOfKey(key);
            if (!node) {
                node = std::make_shared<TreeNodeData>();
                node->label = entry->label;
                node->expanded = true;
                node->level = 2;
                node->id = gettreeid();
                node->data = cloudPayload(item.at("file"));
                node->audioUrl = url;
                node->filePath = file;
                if (isJson)
                    node->textUrl = url;
                node->size = size.value_or(0);  // an unknown size counts as nothing held yet
                if (isAudio)
                    node->devtype = QStringLiteral("Kavo");
                addRecording(*dayNode, node);
                indexNode(node, key);
            } else if (isJson && rec::checkfileext(node->filePath, audio)) {
                // The transcript of a recording already listed: the audio stays where it is.
                node->textUrl = url;
            } else {
                // A transcript listed first keeps its address when the audio follows.
                if (isJson)
                    node->textUrl = url;
                node->audioUrl = url;
                if (size && *size >= node->size) {
                    node->size = *size;
                    node->label = entry->label;  // the duration follows the recording's size
                }
                node->filePath = file;
                node->trailing.clear();
                // The preview is fetched when the row is first built, not for every recording
                // of the list here.
            }
        } else if (ext == QLatin1String("txt")) {
            if (TreeNodePtr node = getnode(file))
                node->textUrl = url;
        } else if (ext == QLatin1String("title")) {
            TreeNodePtr node = getnode(file);
            if (node && node->textUrl != QLatin1String("localfile"))
                titles.emplace_back(std::move(node), url);
        }
    }
    for (auto& [node, url] : titles) {
        QCoro::Task<QString> fetch = GetTextContent(url);
        const QString title = co_await std::move(fetch);
        if (!self || run != m_run)
            co_return;
        node->title = title;
    }
    for (size_t i = 0; i < roots.size(); ++i)
        roots[i]->expanded = i < 3;
    rebuild();
}

QCoro::Task<> Velnor_FileListState::getNodeText(TreeNodePtr node)
{
    if (!node || !node->text.isNull() || node->textUrl.isEmpty() || node->textUrl == QLatin1String("localfile"))
        co_return;
    // One fetch per node, also while the row is built again before the answer arrives.
    if (m_previewTried.contains(node->id))
        co_return;
    m_previewTried.insert(node->id);
    QPointer<Velnor_FileListState> self(this);
    const QString url = node->textUrl;
    ++m_previewsRunning;
    QCoro::Task<QString> fetch = GetTextContent(url);
    const QString fetched = co_await std::move(fetch);
    applyPreviewText(*node, fetched);
    if (self) {
        --self->m_previewsRunning;
        // Fetched: when a page clears the node's transcript later (a re-transcription), it is
        // fetched again at the row's next build. (A transcript of no segment leaves no preview;
        // it is not asked for again.)
        if (!node->text.isNull())
            self->m_previewTried.remove(node->id);
        self->rebuild();
    }
}

void Velnor_FileListState::applyPreviewText(TreeNodeData& node, const QString& fetched)
{
    auto setType = [&node](const char* type) {
        if (node.devtype.isEmpty())
            node.devtype = QString::fromLatin1(type);
    };
    bool done = false;
    if (fetched.startsWith(QLatin1String("[{"))) {
        const Json segments = parseJson(fetched.toUtf8());
        if (segments.is_array()) {
            node.text = segments.empty() ? QString() : jsonString(segments[0], "text");
            node.sentences = fetched;
            setType("Kavo");
            done = true;
        }
    } else if (fetched.startsWith(QLatin1Char('{')) &&
               fetched.mid(1).trimmed().startsWith(QLatin1String("\"srcText\""))) {
        const Json record = parseJson(fetched.toUtf8());
        if (record.is_object()) {
            node.text = jsonString(record, "srcText") + QStringLiteral("\n\n") + zhen(QStringLiteral("译文"), QStringLiteral("Translation")) +
                        QLatin1Char(':') + jsonString(record, "transText");
            setType("SPOTTING");
            done = true;
        }
    }
    if (!done) {
        node.text = fetched.trimmed();
        if (node.text.isNull())
            node.text = QStringLiteral("");  // fetched, even when nothing came
        setType("Kavo");
    }
    // A transcript has come: a re-transcription asked for on this node is over.
    if (!fetched.trimmed().isEmpty())
        if (Json* m = node.map(); m && m->is_object())
            m->erase("transcribing");
}

// ------------------------------------------------------------------------------------------------
// Local record folder

bool Velnor_FileListState::isKeptFolder(const QString& name) const
{
    if (isValidDateFormat(name) || name == QLatin1String("APP"))
        return true;
    if (!m_api)
        return false;
    const std::string id = toStd(name);
    for (const Json& d : m_api->userDevices) {
        const auto it = d.find("id");
        if (it != d.end() && it->is_string() && it->get_ref<const std::string&>() == id && !jsonString(d, "model").isEmpty())
            return true;
    }
    return false;
}

std::function<bool(const QString&)> Velnor_FileListState::keptFolders() const
{
    QSet<QString> pens;
    if (m_api)
        for (const Json& d : m_api->userDevices) {
            const auto it = d.find("id");
            if (it != d.end() && it->is_string() && !jsonString(d, "model").isEmpty())
                pens.insert(toQString(it->get<std::string>()));
        }
    return [pens](const QString& name) {
        return isValidDateFormat(name) || name == QLatin1String("APP") || pens.contains(name);
    };
}

void Velnor_FileListState::getFilesRecursively(const QString& directory, const QString& prefix, QStringList& result,
                                               const QStringList& extensions) const
{
    velnor::pendrive::listFiles(directory, prefix, result, extensions,
                                [this](const QString& name) { return isKeptFolder(name); });
}

QCoro::Task<> Velnor_FileListState::loadlocaldata()
{
    if (m_scans++ == 0 && m_api) {
        // The pens' folders are kept only once the user's pens are known: scan again when they
        // arrive after this first scan.
        connect(m_api, &Velnor_API::devicesChanged, this, [this] {
            if (m_reloading)
                m_rescanAfterReload = true;
            else
                velnor::startTask(loadlocaldata());
        }, Qt::SingleShotConnection);
    }
    const QString root = recordDirectory();
    if (!QFileInfo(root).isDir())
        co_return;
    // What the listing learnt of each file (kind, length) is used as it stands: no second look
    // at thousands of files.
    std::vector<velnor::pendrive::ListedFile> files;
    velnor::pendrive::listFiles(root, QString(), files, rec::audioExtensions(),
                                [this](const QString& name) { return isKeptFolder(name); });
    const QTimeZone zone = rec::localZone();
    // The program's own recordings are each one account's: the others never see or send them.
    const QString account = m_api ? m_api->accountKey() : QString();
    const QString earlierAccount = m_api ? m_api->earlierAccountKey() : QString();
    for (const velnor::pendrive::ListedFile& listed : files) {
        const QString& relative = listed.relative;
        // "/owner/day/name"
        const QStringList pieces = relative.split(QLatin1Char('/'));
        if (pieces.size() != 4 || !pieces[0].isEmpty())
            continue;
        const QString& owner = pieces[1];
        const QString& day = pieces[2];
        const QString& name = pieces[3];
        if (!isValidDateFormat(day) || !rec::isPlainName(owner) || !rec::isPlainName(name))
            continue;
        bool numberOk = false;
        qint64 n = name.section(QLatin1Char('.'), 0, 0).toLongLong(&numberOk);
        if (!numberOk) {
            print(QStringLiteral("recording name without a number: %1").arg(name));
            n = 0;
        }
        const QString full = root + relative;
        const QFileInfo& info = listed.info;
        if (!info.isFile())
            continue;
        if (owner == QLatin1String("APP") && !rec::claimOwner(full, account, earlierAccount))
            continue;
        const qint64 length = info.size();
        const QString cloudfile = owner + QLatin1Char('/') + day + QLatin1Char('/') + name;

        const QString key = nodeKey(relative);
        if (TreeNodePtr node = nodeOfKey(key)) {
            Json* m = node->map();
            if (!m)
                continue;
            (*m)["localimport"] = true;
            (*m)["fullfilename"] = toStd(full);
            node->devtype = QStringLiteral("Kavo");
            if (node->size < length && !m_cloudListFailed) {
                (*m)["cloudfile"] = toStd(cloudfile);
                (*m)["uploadprecent"] = double(node->size) / double(length);
                node->size = length;
                node->label = rec::rowLabel(rec::timeOfNumber(n, zone), length);
                startUpload(node);
            }
            continue;
        }
        auto node = std::make_shared<TreeNodeData>();
        node->label = rec::rowLabel(rec::timeOfNumber(n, zone), length);
        node->expanded = true;
        node->level = 2;
        node->id = gettreeid();
        node->data = Json{{"localimport", true},
                          {"uploadsize", 0},
                          {"cloudfile", toStd(cloudfile)},
                          {"fullfilename", toStd(full)},
                          {"uploadprecent", 0.0}};
        node->audioUrl = full;
        node->filePath = relative;
        node->textUrl = QStringLiteral("localfile");
        node->size = length;
        node->devtype = QStringLiteral("Kavo");
        // The day shows once it holds a recording of this account.
        TreeNodePtr dayNode = getdaynode(day);
        if (!dayNode)
            dayNode = addDayNode(day);
        addRecording(*dayNode, node);
        indexNode(node, key);
        // The service lists only its newest files: one missing from a full list may be older
        // than the list reaches; it is sent again only when this computer never sent it whole.
        const QString savePath = savePathOf(cloudfile);
        if (m_listFull && !savePath.isEmpty() && m_ledger->holds(ledgerAccount(), savePath, length))
            node->filePath = savePath;
        else if (!m_cloudListFailed)
            startUpload(node);
    }
    rebuild();
}

// ------------------------------------------------------------------------------------------------
// Upload

QString Velnor_FileListState::savePathOf(const QString& cloudfile)
{
    const QStringList pieces = cloudfile.split(QLatin1Char('/'));
    if (pieces.size() != 3 || !rec::isPlainName(pieces[0]) || !rec::isPlainName(pieces[2]))
        return QString();
    const qint64 reversed = rec::reversedDay(pieces[1]);
    if (reversed < 0)
        return QString();
    return pieces[0] + QLatin1Char('/') + QString::number(reversed) + QLatin1Char('/') + pieces[2];
}

void Velnor_FileListState::addRing(TreeNodeData& node, const std::shared_ptr<ZoValueNotifier>& notifier)
{
    node.uploadNotifier = notifier;
    node.trailing.push_back([notifier](QWidget* parent) -> QWidget* { return new ProgressIndicatorWidget(notifier, parent); });
}

void Velnor_FileListState::startUpload(const TreeNodePtr& node)
{
    velnor::startTask([](QPointer<Velnor_FileListState> self, TreeNodePtr node) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<bool> upload = self->uploadfile(node);
        co_await std::move(upload);
    }(QPointer<Velnor_FileListState>(this), node));
}

QCoro::Task<bool> Velnor_FileListState::uploadfile(TreeNodePtr node)
{
    QPointer<Velnor_FileListState> self(this);
    const Json* m = node ? node->map() : nullptr;
    if (!m)
        co_return false;
    const QString full = jsonString(*m, "fullfilename");
    if (full.isEmpty() || !QFileInfo(full).isFile())
        co_return false;
    const QString cloudfile = jsonString(*m, "cloudfile");
    const QString name = QFileInfo(full).fileName();
    const QString savePath = savePathOf(cloudfile);
    if (savePath.isEmpty()) {
        print(QStringLiteral("%1 upload fail! (not a recording's path)").arg(cloudfile));
        emit uploadFailed(name);
        co_return false;
    }

    {
        // An empty recording (an empty pen file gives one) has nothing to send: no upload, and
        // nothing that failed.
        if (QFileInfo(full).size() - jsonInteger<qint64>(*m, "uploadsize").value_or(0) <= 0) {
            print(QStringLiteral("%1: nothing to upload").arg(cloudfile));
            co_return false;
        }
    }

    if (std::shared_ptr<UploadJob> running = m_jobs.value(savePath)) {
        // Already on its way: this node shows the same ring and ends with it.
        addRing(*node, running->notifier);
        running->nodes.push_back(node);
        rebuild();
        const std::shared_ptr<ZoValueNotifier> finished = running->finished;
        running.reset();
        auto ended = qCoro(finished.get(), &ZoValueNotifier::changed);
        const double result = co_await ended;
        co_return result > 0;
    }

    if (!node->uploadNotifier)
        node->uploadNotifier = std::make_shared<ZoValueNotifier>(0.0);
    auto job = std::make_shared<UploadJob>();
    job->notifier = node->uploadNotifier;
    job->nodes.push_back(node);
    m_jobs.insert(savePath, job);
    node->trailing.clear();
    addRing(*node, job->notifier);
    rebuild();

    QPointer<Velnor_API> api(m_api);
    // A recording is sent for the account signed in when its upload began, and for no other:
    // after a sign-out no further piece (or title) goes out.
    const int signOuts = api ? api->signOuts : -1;
    auto sameAccount = [api, signOuts] { return api && api->signOuts == signOuts; };
    const qint64 offset = jsonInteger<qint64>(*m, "uploadsize").value_or(0);
    const qint64 remaining = QFileInfo(full).size() - offset;
    bool ok = remaining > 0;  // the file may have been emptied since the check above
    const qint64 pieces = (remaining + kPieceBytes - 1) / kPieceBytes;
    auto setProgress = [job](double v) {
        job->forEachNode([v](TreeNodeData& n) {
            if (Json* pm = n.map())
                (*pm)["uploadprecent"] = v;
        });
        job->notifier->setValue(v);
    };
    for (qint64 k = 1; ok && k <= pieces; ++k) {
        // The file is open only while a piece is read: a scan may start many uploads at once.
        const qint64 at = offset + (k - 1) * kPieceBytes;
        const qint64 length = std::min(kPieceBytes, remaining - (k - 1) * kPieceBytes);
        QFile file(full);
        QByteArray piece;
        if (file.open(QIODevice::ReadOnly) && file.seek(at))
            piece = file.read(length);
        if (!sameAccount()) {
            print(QStringLiteral("%1 upload stopped: signed out").arg(cloudfile));
            ok = false;
            break;
        }
        if (piece.size() != length) {
            print(QStringLiteral("cannot read %1: %2").arg(full, file.errorString()));
            ok = false;
            break;
        }
        file.close();
        Velnor_API::Progress progress;
        if (remaining <= kPieceBytes)
            progress = setProgress;
        else
            progress = [setProgress, k, pieces](double) { setProgress(double(k) / double(pieces)); };
        QCoro::Task<bool> send = api->uploadlocalfiledata(savePath, piece, progress);
        ok = co_await std::move(send);
    }

    if (ok) {
        job->forEachNode([&savePath](TreeNodeData& n) { n.filePath = savePath; });
        if (self && sameAccount())
            self->m_ledger->record(self->ledgerAccount(), savePath, remaining + offset);
        const QString titlePath = QFileInfo(full).absolutePath() + QLatin1Char('/') + rec::stemOf(name) + QStringLiteral(".title");
        QFile titleFile(titlePath);
        if (titleFile.open(QIODevice::ReadOnly)) {
            const QString title = QString::fromUtf8(titleFile.readAll());
            titleFile.close();
            if (sameAccount()) {
                QCoro::Task<bool> setTitle = api->setaudiotitle(savePath, title);
                co_await std::move(setTitle);
            }
            job->forEachNode([&title](TreeNodeData& n) { n.title = title; });
        }
        print(cloudfile + QStringLiteral(" upload completed"));
    } else {
        print(node->filePath);
        print(cloudfile + QStringLiteral(" upload fail!"));
        if (self)
            emit self->uploadFailed(name);
    }

    co_await QCoro::sleepFor(std::chrono::milliseconds(kRingLingerMs));
    job->forEachNode([](TreeNodeData& n) { n.trailing.clear(); });
    if (self) {
        self->m_jobs.remove(savePath);
        self->rebuild();
    }
    job->finished->setValue(ok ? 1.0 : -1.0);
    co_return ok;
}

// ------------------------------------------------------------------------------------------------
// Local copies of deleted recordings

QString Velnor_FileListState::dayKeyOfReversedDay(const QString& reversed)
{
    if (reversed.isEmpty() || reversed.size() > 12)
        return QString();
    for (const QChar c : reversed)
        if (c.unicode() < '0' || c.unicode() > '9')
            return QString();
    const qint64 r = reversed.toLongLong();
    return rec::dayKey(QDateTime::fromSecsSinceEpoch(rec::kBase2050 - r, rec::localZone()));
}

namespace {

// Removes `file` when it exists and, links resolved, lies inside `root`.
bool removeInside(const QString& root, const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return false;
    const QString base = QFileInfo(root).canonicalFilePath();
    const QString target = info.isSymLink() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QString folder = info.isSymLink() ? QFileInfo(info.absolutePath()).canonicalFilePath() : QFileInfo(target).absolutePath();
    if (base.isEmpty() || !(folder == base || folder.startsWith(base + QLatin1Char('/'))))
        return false;
    if (!QFile::remove(info.absoluteFilePath())) {
        print(QStringLiteral("cannot delete %1").arg(info.absoluteFilePath()));
        return false;
    }
    return true;
}

}  // namespace

int Velnor_FileListState::deleteLocalCopies(const QString& path, const QString& accountKey, const QString& earlierKey)
{
    const QStringList pieces = path.split(QLatin1Char('/'));
    QString owner, day, name;
    if (pieces.size() == 4 && pieces[0].isEmpty() && isValidDateFormat(pieces[2])) {
        owner = pieces[1];
        day = pieces[2];
        name = pieces[3];
    } else if (pieces.size() == 3) {
        owner = pieces[0];
        day = dayKeyOfReversedDay(pieces[1]);
        name = pieces[2];
    }
    if (day.isEmpty() || !rec::isDeviceFolderName(owner) || !rec::isPlainName(name)) {
        print(QStringLiteral("not a recording's path, nothing deleted: %1").arg(path));
        return 0;
    }
    const QString base = velnor::documentsDir() + QStringLiteral("/PendrelCloud");
    const QString folder = recordDirectory() + QLatin1Char('/') + owner + QLatin1Char('/') + day;
    // Two accounts may each have a recording made in the same second: the same name.
    if (owner == QLatin1String("APP") && !rec::ownedBy(folder + QLatin1Char('/') + name, accountKey, earlierKey)) {
        print(QStringLiteral("another account's recording, nothing deleted: %1").arg(path));
        return 0;
    }
    int removed = 0;
    removed += removeInside(base + QStringLiteral("/tmp"), base + QStringLiteral("/tmp/") + name);
    removed += removeInside(recordDirectory(), folder + QLatin1Char('/') + name);
    removed += removeInside(recordDirectory(), folder + QLatin1Char('/') + rec::stemOf(name) + QStringLiteral(".title"));
    // The owner file goes with its recording (it is no recording: not counted).
    if (!QFileInfo::exists(folder + QLatin1Char('/') + name))
        removeInside(recordDirectory(), rec::ownerFilePath(folder + QLatin1Char('/') + name));
    return removed;
}
