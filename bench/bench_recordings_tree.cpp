// The recordings tree of the recordings tab: 10,000 recordings, 7,000 listed by the service only
// and 3,000 of them with a copy in the local record folder (so nothing is uploaded), build into
// days and recordings and show. The reload's network request is left out: the service's list is
// put into the client directly.

#include "bench_goal.h"
#include "app/zo_filelist_state.h"
#include "app/zo_recording_names.h"
#include "common/zo_api.h"
#include "common/zo_paths.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kRecordings = 10000;
constexpr int kLocal = 3000;
constexpr int kPerDay = 100;

struct Times {
    double cloudMs;
    double localMs;
    double showMs;
    int rows;
};

Times measure(Velnor_API& api, const Json& files)
{
    Velnor_FileListState state(&api);
    ZoTreeView view([](QWidget* p, const TreeNodePtr& n) { return new QLabel(n->label, p); }, state.controller());
    view.resize(400, 800);
    view.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    api.recordFileList = files;
    QCoro::waitFor(state.adddevappfile());
    const double cloud = double(t.nsecsElapsed()) / 1e6;
    QCoro::waitFor(state.loadlocaldata());
    const double local = double(t.nsecsElapsed()) / 1e6;
    state.controller()->setRoots(state.roots);
    view.grab();
    const double show = double(t.nsecsElapsed()) / 1e6;
    if (state.runningUploads() != 0)
        std::printf("recordings tree: %d uploads started, the measurement is off\n", state.runningUploads());
    return {cloud, local - cloud, show, int(state.controller()->visibleRows().size())};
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

    // Recordings of one pen, 100 a day going back from 2026-12-14, one every five minutes.
    const qint64 firstMidnight = velnor::recording::kBase2050 - velnor::recording::reversedDay(QStringLiteral("2026-12-14"));
    Json files = Json::array();
    for (int i = 0; i < kRecordings; ++i) {
        const int day = i / kPerDay;
        const qint64 start = firstMidnight - qint64(day) * 86400 + 3600 + (i % kPerDay) * 300;
        const qint64 n = velnor::recording::kBase2050 - start;
        const QString dayKey = velnor::recording::dayKey(QDateTime::fromSecsSinceEpoch(start));
        const QString owner = i % 2 ? QStringLiteral("APP") : QStringLiteral("PEN0001");
        const QString name = QString::number(n) + QStringLiteral(".mp3");
        const qint64 size = 4096 * (100 + i % 500);
        const QString path = owner + QLatin1Char('/') + QString::number(velnor::recording::reversedDay(dayKey)) +
                             QLatin1Char('/') + name;
        files.push_back(Json{{"file", toStd(path)}, {"url", toStd(QStringLiteral("https://files.example/") + path)}, {"size", size}});
        if (owner == QLatin1String("APP") && i < 2 * kLocal) {
            const QString local = documents.path() + QStringLiteral("/PendrelCloud/record/APP/") + dayKey + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(local).absolutePath());
            QFile f(local);
            f.open(QIODevice::WriteOnly);
            f.resize(size);  // the service's size: listed as local, not uploaded
        }
    }
    Velnor_API::sortRecordFiles(files);

    measure(api, files);  // warm-up
    const Times t = measure(api, files);
    std::printf("recordings tree: %d recordings (%d with a local copy) in %d visible rows\n", kRecordings, kLocal, t.rows);
    std::printf("recordings tree: service list %.1f ms, local folder %.1f ms, shown after %.1f ms\n", t.cloudMs, t.localMs,
                t.showMs);
    reportGoal("recordings tree", "10,000 cloud and local recordings build and show in under 200 ms", t.showMs < 200);
    return 0;
}
