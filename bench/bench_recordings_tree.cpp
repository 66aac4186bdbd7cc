// The recordings tab's tree, from the bytes of the service's list reply to the first frame: 10,000
// recordings of one pen and of this computer, 100 a day, 7,000 listed by the service only and
// 3,000 with a copy in the local record folder too (of the service's size, so nothing is
// uploaded); every fourth with a transcript listed beside it, as the stand-in lists them. The
// reply is read and its list kept as the service client does, the reload builds days and
// recordings and merges the local folder, and the tab's tree shows them with its own rows in a
// window of the tab's size. Against, in the same run, a plain Qt program showing the same rows
// from the same bytes: QJsonDocument reads the reply, a QStandardItemModel holds the days and
// recordings, a QTreeView shows them. Each side prints its parts: the reply parsed, its list
// kept, the tree built and its first frame. Each figure is the run of the median total of five
// after a warm-up.

#include "bench_app.h"
#include "bench_goal.h"
#include "records/zo_filelist_rows.h"
#include "records/zo_filelist_state.h"
#include "records/zo_recording_names.h"
#include "service/zo_api.h"
#include "service/zo_reply.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRecordings = 10000;
constexpr int kLocal = 3000;
constexpr int kPerDay = 100;
constexpr int kTranscriptEvery = 4;
constexpr int kRuns = 5;
const QSize kWindow(1280, 800);
// The service's files are at addresses of the service; none is fetched here (nothing listens).
const std::string kBase = "http://127.0.0.1:1";

// The reply's bytes, and the local record folder made beside it.
QByteArray makeReply(const QString& documents)
{
    namespace rec = velnor::recording;
    const qint64 firstMidnight = rec::kBase2050 - rec::reversedDay(QStringLiteral("2026-12-14"));
    Json list = Json::array();
    for (int i = 0; i < kRecordings; ++i) {
        const int day = i / kPerDay;
        const qint64 start = firstMidnight - qint64(day) * 86400 + 3600 + (i % kPerDay) * 300;
        const qint64 n = rec::kBase2050 - start;
        const QString dayKey = rec::dayKey(QDateTime::fromSecsSinceEpoch(start));
        const QString owner = i % 2 ? QStringLiteral("APP") : QStringLiteral("PEN0001");
        const QString name = QString::number(n) + QStringLiteral(".mp3");
        const qint64 size = 4096 * (100 + i % 500);
        const std::string stem = toStd(owner + QLatin1Char('/') + QString::number(rec::reversedDay(dayKey)) +
                                       QLatin1Char('/') + QString::number(n));
        list.push_back(Json{{"file", stem + ".mp3"}, {"url", kBase + "/records/" + stem + ".mp3"}, {"size", size}});
        if (i % kTranscriptEvery == 0)
            list.push_back(Json{{"file", stem + ".json"}, {"url", kBase + "/records/" + stem + ".json"}, {"size", 2048}});
        if (owner == QLatin1String("APP") && i < 2 * kLocal) {
            const QString local = documents + QStringLiteral("/PendrelCloud/record/APP/") + dayKey + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(local).absolutePath());
            QFile f(local);
            f.open(QIODevice::WriteOnly);
            f.resize(size);  // the service's size: listed as local, not uploaded
        }
    }
    return QByteArray::fromStdString(Json{{"code", 0}, {"list", list}}.dump());
}

// Milliseconds of each part, from the reply's bytes to the first frame.
struct Parts {
    double parse = 0;  // the reply's JSON read
    double keep = 0;   // its list kept
    double build = 0;  // the tree built
    double frame = 0;  // its first frame
    double total() const { return parse + keep + build + frame; }
};

// What the tree shows: the days in order, whether each is open, and its rows' times.
struct Shown {
    std::vector<std::pair<QString, bool>> days;
    std::vector<QString> rows;
    bool operator==(const Shown&) const = default;
};

struct Run {
    Parts parts;
    int rows = 0;  // visible rows
    int made = 0;  // row widgets made
    Shown shown;
};

Run measureTab(Velnor_API& api, const QByteArray& reply)
{
    Velnor_FileListState state(&api);
    auto rows = std::make_shared<Velnor_RecordingRows>(&api, &state);
    ZoTreeView view({}, state.controller());
    Velnor_RecordingRows::drawInto(&view, rows);
    view.resize(kWindow);
    view.show();
    QCoreApplication::processEvents();

    Run r;
    QElapsedTimer t;
    t.start();
    const int run = state.beginReload();
    const ApiReply answer = readReplyBody(200, true, QString(), reply, true);
    r.parts.parse = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    std::optional<Json> files = Velnor_API::recordFilesOf(answer, true);
    if (!files) {
        std::printf("recordings tree: the reply was not read\n");
        return r;
    }
    api.recordFileList = std::move(*files);
    r.parts.keep = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    QCoro::waitFor(state.finishReload(run, true));
    r.parts.build = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    view.grab();
    r.parts.frame = double(t.nsecsElapsed()) / 1e6;
    if (state.runningUploads() != 0)
        std::printf("recordings tree: %d uploads started, the measurement is off\n", state.runningUploads());
    r.rows = int(state.controller()->visibleRows().size());
    r.made = view.liveRowCount();
    for (const TreeNodePtr& d : state.roots) {
        r.shown.days.emplace_back(d->label, d->expanded);
        for (const TreeNodePtr& n : d->children)
            r.shown.rows.push_back(n->label);
    }
    return r;
}

// An entry of the list as the plain program keeps it.
struct PlainEntry {
    QString file;
    QString url;
    qint64 size = -1;
};

// The pieces of "owner/reversed day/name" that order the list: the day, then the name.
std::pair<QStringView, QStringView> plainSortKey(const QString& file)
{
    const qsizetype a = file.indexOf(QLatin1Char('/'));
    const qsizetype b = a < 0 ? -1 : file.indexOf(QLatin1Char('/'), a + 1);
    if (b < 0)
        return {};
    return {QStringView(file).mid(a + 1, b - a - 1), QStringView(file).mid(b + 1)};
}

// The same list as a plain Qt program shows it: the reply read with QJsonDocument, its entries
// kept and put in order, a QStandardItemModel of days and recordings (a transcript joins its
// recording) with the same texts, and a QTreeView with the first three days open.
Parts measurePlain(const QByteArray& reply, Shown* shown)
{
    namespace rec = velnor::recording;
    Parts p;
    QElapsedTimer t;
    t.start();
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const QJsonArray list = doc.object().value(QLatin1String("list")).toArray();
    p.parse = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    std::vector<PlainEntry> entries;
    entries.reserve(size_t(list.size()));
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        entries.push_back({o.value(QLatin1String("file")).toString(), o.value(QLatin1String("url")).toString(),
                           qint64(o.value(QLatin1String("size")).toDouble(-1))});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PlainEntry& a, const PlainEntry& b) { return plainSortKey(a.file) < plainSortKey(b.file); });
    p.keep = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const QTimeZone zone = rec::localZone();
    QStandardItemModel model;
    QHash<QString, QStandardItem*> days;
    QHash<QString, QStandardItem*> recordings;  // by owner and stem
    QHash<QString, QString> transcripts;         // listed before their recording
    for (const PlainEntry& e : entries) {
        const QStringList pieces = e.file.split(QLatin1Char('/'));
        if (pieces.size() != 3)
            continue;
        const QString stem = pieces[2].section(QLatin1Char('.'), 0, 0);
        const QString ext = pieces[2].section(QLatin1Char('.'), -1);
        const QString key = pieces[0] + QLatin1Char('/') + stem;
        if (ext == QLatin1String("json")) {
            if (QStandardItem* item = recordings.value(key))
                item->setData(e.url, Qt::UserRole + 1);
            else
                transcripts.insert(key, e.url);
            continue;
        }
        const QDateTime time = rec::timeOfNumber(stem.toLongLong(), zone);
        const QString dayKey = rec::dayKey(time);
        QStandardItem*& day = days[dayKey];
        if (!day) {
            day = new QStandardItem(dayKey);
            model.appendRow(day);
        }
        auto* item = new QStandardItem(rec::rowLabel(time, e.size >= 0 ? std::optional<qint64>(e.size) : std::nullopt));
        item->setData(e.url, Qt::UserRole);
        if (const auto text = transcripts.constFind(key); text != transcripts.cend())
            item->setData(*text, Qt::UserRole + 1);
        day->appendRow(item);
        recordings.insert(key, item);
    }
    p.build = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    QTreeView view;
    view.setModel(&model);
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    for (int i = 0; i < qMin(3, model.rowCount()); ++i)
        view.expand(model.index(i, 0));
    view.resize(kWindow);
    view.show();
    QCoreApplication::processEvents();
    view.grab();
    p.frame = double(t.nsecsElapsed()) / 1e6;
    if (shown) {
        for (int i = 0; i < model.rowCount(); ++i) {
            QStandardItem* day = model.item(i);
            shown->days.emplace_back(day->text(), i < 3);
            for (int k = 0; k < day->rowCount(); ++k)
                shown->rows.push_back(day->child(k)->text());
        }
    }
    return p;
}

// The run of the median total, with its parts.
Parts median(std::vector<Parts> v)
{
    std::sort(v.begin(), v.end(), [](const Parts& a, const Parts& b) { return a.total() < b.total(); });
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const bench::AppWithDocuments app(argc, argv);
    Velnor_API api(QStringLiteral("127.0.0.1:1"));
    const QByteArray reply = makeReply(app.documents());

    const Run first = measureTab(api, reply);  // warm-up
    Shown plainShown;
    measurePlain(reply, &plainShown);
    // A plain tree of other rows would be no yardstick: the run then meets no goal.
    const bool sameRows = plainShown == first.shown;
    if (!sameRows)
        std::printf("recordings tree: the plain tree shows other rows than the tab (%zu days, %zu rows against %zu, %zu)\n",
                    plainShown.days.size(), plainShown.rows.size(), first.shown.days.size(), first.shown.rows.size());
    std::vector<Parts> tab, plain;
    Run r;
    for (int i = 0; i < kRuns; ++i) {
        r = measureTab(api, reply);
        tab.push_back(r.parts);
        plain.push_back(measurePlain(reply, nullptr));
    }
    const Parts t = median(tab), b = median(plain);
    std::printf("recordings tree: %d recordings (%d with a local copy), a reply of %.1f MB, %d visible rows, %d row "
                "widgets made\n",
                kRecordings, kLocal, double(reply.size()) / 1e6, r.rows, r.made);
    std::printf("recordings tree: tab: parse %.1f ms, keep %.1f ms, build %.1f ms, first frame %.1f ms, in all %.1f ms\n",
                t.parse, t.keep, t.build, t.frame, t.total());
    std::printf("recordings tree: plain QTreeView: parse %.1f ms, keep %.1f ms, build %.1f ms, first frame %.1f ms, in all "
                "%.1f ms\n",
                b.parse, b.keep, b.build, b.frame, b.total());
    std::printf("recordings tree: ratio %.2f\n", t.total() / b.total());
    reportGoal("recordings tree", "10,000 cloud and local recordings from the reply's bytes to the first frame at most 3x "
                                  "a plain QTreeView of the same rows from the same bytes",
               sameRows && t.total() <= 3 * b.total());
    return 0;
}
