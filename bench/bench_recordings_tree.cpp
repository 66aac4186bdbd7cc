// The recordings tab's tree, from the bytes of the service's list reply to the first frame: 10,000
// recordings of one pen and of this computer, 100 a day, 7,000 listed by the service only and
// 3,000 with a copy in the local record folder too (of the service's size, so nothing is
// uploaded); every fourth with a transcript listed beside it, as the stand-in lists them. The
// reply is read and its list kept as the service client does, the reload builds days and
// recordings and merges the local folder, and the tab's tree shows them with its own rows in a
// window of the tab's size. Against a plain QTreeView over a QStandardItemModel of the same
// days and rows' texts, built from the nodes already made, in the same run. Each figure is the
// median of five runs after a warm-up.

#include "bench_goal.h"
#include "app/zo_filelist_rows.h"
#include "app/zo_filelist_state.h"
#include "app/zo_recording_names.h"
#include "common/zo_api.h"
#include "common/zo_paths.h"
#include "common/zo_reply.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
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

struct Day {
    QString label;
    bool expanded = false;
    std::vector<QString> rows;
};

struct Run {
    double parseMs = 0;  // the reply's JSON read
    double readMs = 0;   // and its list kept
    double builtMs = 0;  // and the tree built
    double shownMs = 0;  // and its first frame
    int rows = 0;        // visible rows
    int made = 0;        // row widgets made
    std::vector<Day> days;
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
    r.parseMs = double(t.nsecsElapsed()) / 1e6;
    std::optional<Json> files = Velnor_API::recordFilesOf(answer, true);
    if (!files) {
        std::printf("recordings tree: the reply was not read\n");
        return r;
    }
    api.recordFileList = std::move(*files);
    r.readMs = double(t.nsecsElapsed()) / 1e6;
    QCoro::waitFor(state.finishReload(run, true));
    r.builtMs = double(t.nsecsElapsed()) / 1e6;
    view.grab();
    r.shownMs = double(t.nsecsElapsed()) / 1e6;
    if (state.runningUploads() != 0)
        std::printf("recordings tree: %d uploads started, the measurement is off\n", state.runningUploads());
    r.rows = int(state.controller()->visibleRows().size());
    r.made = view.liveRowCount();
    for (const TreeNodePtr& d : state.roots) {
        Day day{d->label, d->expanded, {}};
        for (const TreeNodePtr& n : d->children)
            day.rows.push_back(n->label);
        r.days.push_back(std::move(day));
    }
    return r;
}

double measurePlain(const std::vector<Day>& days)
{
    QElapsedTimer t;
    t.start();
    QStandardItemModel model;
    for (const Day& d : days) {
        auto* day = new QStandardItem(d.label);
        for (const QString& row : d.rows)
            day->appendRow(new QStandardItem(row));
        model.appendRow(day);
    }
    QTreeView view;
    view.setModel(&model);
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    for (int i = 0; i < int(days.size()); ++i)
        if (days[size_t(i)].expanded)
            view.expand(model.index(i, 0));
    view.resize(kWindow);
    view.show();
    QCoreApplication::processEvents();
    view.grab();
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir documents;
    velnor::setDocumentsDir(documents.path());
    Velnor_API api(QStringLiteral("127.0.0.1:1"));
    const QByteArray reply = makeReply(documents.path());

    Run first = measureTab(api, reply);  // warm-up
    measurePlain(first.days);
    std::vector<double> parsed, read, built, shown, plain;
    Run r;
    for (int i = 0; i < kRuns; ++i) {
        r = measureTab(api, reply);
        parsed.push_back(r.parseMs);
        read.push_back(r.readMs);
        built.push_back(r.builtMs);
        shown.push_back(r.shownMs);
        plain.push_back(measurePlain(r.days));
    }
    const double tab = median(shown), base = median(plain);
    std::printf("recordings tree: %d recordings (%d with a local copy), a reply of %.1f MB, %d visible rows, %d row "
                "widgets made\n",
                kRecordings, kLocal, double(reply.size()) / 1e6, r.rows, r.made);
    std::printf("recordings tree: reply parsed %.1f ms, list kept %.1f ms, tree built %.1f ms, first frame %.1f ms; plain QTreeView %.1f "
                "ms, ratio %.2f\n",
                median(parsed), median(read), median(built), tab, base, tab / base);
    reportGoal("recordings tree", "10,000 cloud and local recordings from the reply's bytes to the first frame at most 3x "
                                  "a plain QTreeView of their rows",
               tab <= 3 * base);
    return 0;
}
