// The workspace's first open, with the real web engine, signed in to the stand-in: from the click
// on "Enter Developer Console" (the workspace is built and pushed) to the workspace's first frame,
// then to the statistics page's web content (its page loaded, the loading bar gone). Between the
// two, the longest time the UI thread was held at once (the engine's start) is printed too.
// Each run is a process of its own, as only a process's first web view starts the engine; the
// medians of BENCH_RUNS runs (3 by default) are printed with the goal.

#include "bench_goal.h"
#include "fixture.h"

#include "workspace/af_dashboard.h"
#include "workspace/af_main.h"
#include "account/zo_profile_pages.h"
#include "service/zo_globalvar.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_web.h"
#include "velnor/plugin_registry.h"
#include "velnor/web_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kFirstFrameGoalMs = 300;

// Notes the first frame of the workspace: the first paint of it or of anything in it, and the
// end of that paint pass (the frame is flushed in the same pass).
class FirstFrame : public QObject {
public:
    explicit FirstFrame(const QElapsedTimer& clock) : m_clock(clock) { qApp->installEventFilter(this); }
    double ms = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || m_seen || !watched->isWidgetType())
            return false;
        for (QWidget* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
            if (qobject_cast<AIFlowHomepage*>(w)) {
                m_seen = true;
                QTimer::singleShot(0, this, [this] {
                    ms = double(m_clock.nsecsElapsed()) / 1e6;
                    qApp->removeEventFilter(this);
                });
                break;
            }
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    bool m_seen = false;
};

bool hasEngineView(const QWidget* web)
{
    const QList<QWidget*> all = web->findChildren<QWidget*>();
    return std::any_of(all.begin(), all.end(), [](const QWidget* w) { return w->inherits("QWebEngineView"); });
}

// One open in this process; prints "frame content stall" in ms (-1 for what never came).
int runOnce(int argc, char** argv)
{
    // As the run command starts the engine: without its sandbox as root, in software without a
    // graphics device.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (::geteuid() == 0 && !flags.contains("--no-sandbox"))
        flags += " --no-sandbox";
    if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty() &&
        !flags.contains("--disable-gpu"))
        flags += " --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_uiLanguage = QStringLiteral("en");
    testsupport::ServiceFixture f;
    f.signInDemo();
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::QtWebEngineView);

    QWidget window;
    window.resize(1600, 900);
    g_navigatorKey = &window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(200);  // the window settles before the click

    QElapsedTimer clock;
    FirstFrame frame(clock);
    // The UI thread's longest stall: a timer that should fire every 10 ms.
    double lastBeat = 0, stall = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        stall = std::max(stall, now - lastBeat);
        lastBeat = now;
    });
    clock.start();
    beat.start(10);
    openAIFlowHomepage(&window, f.api.get(), false, QStringLiteral("AI Flow"));

    double content = -1;
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 60000) {
        QTest::qWait(20);
        auto* dashboard = window.findChild<AIFlow_Dashboard*>();
        Zo_Web* web = dashboard ? dashboard->web() : nullptr;
        if (frame.ms >= 0 && web && !web->isLoading() && hasEngineView(web)) {
            content = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    beat.stop();
    std::printf("%.1f %.1f %.1f\n", frame.ms, content, stall);
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--once")
        return runOnce(argc, argv);

    const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3);
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    std::vector<double> frames, contents, stalls;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(self, {QStringLiteral("--once")});
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
        }
        const QList<QByteArray> last = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (p.exitCode() != 0 || last.size() != 3 || last[0].toDouble() < 0) {
            std::fprintf(stderr, "workspace open: a run did not show the workspace\n");
            return 1;
        }
        frames.push_back(last[0].toDouble());
        if (last[1].toDouble() >= 0)
            contents.push_back(last[1].toDouble());
        stalls.push_back(last[2].toDouble());
    }
    const double frame = median(frames);
    std::printf("workspace open: first frame %.1f ms after the click; web content %.1f ms (%d of %d runs); "
                "longest UI-thread stall %.1f ms (the web engine's start)\n",
                frame, median(contents), int(contents.size()), runs, median(stalls));
    reportGoal("workspace open", "the workspace's first frame within 300 ms of the click", frame <= kFirstFrameGoalMs);
    return 0;
}
