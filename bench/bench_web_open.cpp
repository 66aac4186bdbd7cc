// Embedded web pages as the user waits for them, with the real web engine on an X server, signed
// in to the stand-in: from the click that selects the dictionary pen's Location tab (its page is
// made anew each time) to the first frame in which the map page's own content is on screen, for
// the first open in a process (the engine's start included) and for revisits; then the same for
// the workspace's statistics page in a process of its own. Meanwhile it notes the longest time the
// UI thread was held at once, and every frame whose view was a blank white or black area; after
// the last view has closed, the resident memory of the program and its engine processes.
// Each measurement is a process of its own (`--location`, `--statistics`); BENCH_THEME=dark runs
// them in the dark theme, BENCH_WIDTH sets the window's width (1600 by default).

#include "bench_goal.h"
#include "fixture.h"

#include "workspace/af_dashboard.h"
#include "workspace/af_main.h"
#include "account/zo_profile_pages.h"
#include "devices/zo_spotting_pen.h"
#include "devices/zo_spotting_pen_location.h"
#include "service/zo_globalvar.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_web.h"
#include "state/root_state.h"
#include "velnor/plugin_registry.h"
#include "velnor/web_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kRevisitGoalMs = 500;
constexpr double kFirstOpenGoalMs = 2000;
constexpr double kStallGoalMs = 100;

// What a row of the view's pixels on screen shows.
struct Sample {
    double content = 0;  // share in the page's own ground colour
    double white = 0;    // share of pure white
    double black = 0;    // share of pure black
};

Sample sampleView(QWidget* view, QRgb ground)
{
    Sample s;
    if (!view || !view->isVisible() || view->width() < 8 || view->height() < 8)
        return s;
    int all = 0;
    // Three rows across the view, away from the loading bar at its top edge.
    for (double at : {0.3, 0.55, 0.8}) {
        const QPoint origin = view->mapToGlobal(QPoint(0, int(view->height() * at)));
        const QImage row = view->screen()->grabWindow(0, origin.x(), origin.y(), view->width(), 1).toImage();
        for (int x = 0; x < row.width(); x += 4) {
            const QRgb p = row.pixel(x, 0);
            ++all;
            if (qAbs(qRed(p) - qRed(ground)) < 8 && qAbs(qGreen(p) - qGreen(ground)) < 8 && qAbs(qBlue(p) - qBlue(ground)) < 8)
                s.content += 1;
            if (qRed(p) >= 254 && qGreen(p) >= 254 && qBlue(p) >= 254)
                s.white += 1;
            if (qRed(p) <= 8 && qGreen(p) <= 8 && qBlue(p) <= 8)
                s.black += 1;
        }
    }
    if (all) {
        s.content /= all;
        s.white /= all;
        s.black /= all;
    }
    return s;
}

// The resident and proportional set sizes, in MB, of this process and every process below it
// (the engine's zygotes, renderers and utility processes).
struct TreeMemory {
    double rss = 0, pss = 0;  // the program and its engine processes
    double engineRss = 0;     // the engine processes alone
};

TreeMemory memoryOfTree()
{
    QMap<qint64, qint64> parentOf;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            parentOf[pid] = rest[1].toLongLong();
    }
    const qint64 self = ::getpid();
    TreeMemory m;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        qint64 p = it.key();
        while (p > 1 && p != self)
            p = parentOf.value(p, 0);
        if (p != self)
            continue;
        QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(it.key()));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& l : f.readAll().split('\n')) {
            const QList<QByteArray> parts = l.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Rss:") {
                m.rss += parts[1].toDouble() / 1024.0;
                if (it.key() != self)
                    m.engineRss += parts[1].toDouble() / 1024.0;
            } else if (parts.size() >= 2 && parts[0] == "Pss:") {
                m.pss += parts[1].toDouble() / 1024.0;
            }
        }
    }
    return m;
}

// The CPU time, in ms, that this process and every process below it have used so far.
double cpuOfTree()
{
    QMap<qint64, QPair<qint64, double>> procs;  // pid -> parent, CPU ms
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!ok || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 13)
            procs[pid] = {rest[1].toLongLong(), (rest[11].toDouble() + rest[12].toDouble()) * 1000.0 / tick};
    }
    const qint64 self = ::getpid();
    double ms = 0;
    for (auto it = procs.cbegin(); it != procs.cend(); ++it) {
        qint64 p = it.key();
        while (p > 1 && p != self)
            p = procs.value(p).first;
        if (p == self)
            ms += it.value().second;
    }
    return ms;
}

int engineProcesses()
{
    int n = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains("(QtWebEngineProc"))
            ++n;
    }
    return n;
}

// One wait from a click to the page's content on screen.
struct Wait {
    double contentMs = -1;  // -1: the content never showed
    double stallMs = 0;
    int blankFrames = 0;   // samples of a blank white or black view
    int samples = 0;
    double cpuMs = 0;  // CPU time the program and the engine used meanwhile
};

// Runs `click`, then waits for the view `findView` gives to show the page's ground colour.
Wait measure(const std::function<void()>& click, const std::function<QWidget*()>& findView, QRgb ground)
{
    Wait w;
    QElapsedTimer clock;
    double lastBeat = 0;
    QTimer beat;  // the UI thread's longest stall: a timer that should fire every 5 ms
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        w.stallMs = std::max(w.stallMs, now - lastBeat);
        lastBeat = now;
    });
    const double cpuBefore = cpuOfTree();
    clock.start();
    beat.start(5);
    click();
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 60000) {
        QTest::qWait(15);
        QWidget* view = findView();
        const Sample s = sampleView(view, ground);
        if (view && view->isVisible()) {
            ++w.samples;
            if (s.white > 0.9 || s.black > 0.9)
                ++w.blankFrames;
        }
        if (s.content > 0.5) {
            w.contentMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // The beat stops only after the stall that ended the wait has been counted.
    const double now = double(clock.nsecsElapsed()) / 1e6;
    w.stallMs = std::max(w.stallMs, now - lastBeat);
    w.cpuMs = cpuOfTree() - cpuBefore;
    return w;
}

void printWait(const char* name, const Wait& w)
{
    std::printf("%s %.1f %.1f %d %d %.0f\n", name, w.contentMs, w.stallMs, w.blankFrames, w.samples, w.cpuMs);
}

void setUpEngine()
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
}

int runLocation(QWidget& window, testsupport::ServiceFixture& f)
{
    const QRgb ground = qRgb(0xee, 0xf3, 0xea);
    // The pen's page opens on another tab; the Location tab is then clicked.
    QPointer<Velnor_Spotting_Pen> pen =
        openSpottingPen(&window, f.api.get(), QStringLiteral("SPT000042"), QStringLiteral("Dictionary pen"), {});
    pen->_onItemTapped(1);
    QTest::qWait(500);
    auto locationView = [&]() -> QWidget* {
        auto* location = pen ? qobject_cast<Velnor_Spotting_pen_Localtion*>(pen->currentPage()) : nullptr;
        return location ? location->web() : nullptr;
    };
    auto clickTab = [&](int index) {
        QAbstractButton* button = pen->bottomBar()->button(index);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    printWait("first", measure([&] { clickTab(0); }, locationView, ground));
    for (int i = 0; i < 3; ++i) {
        clickTab(1);
        QTest::qWait(1000);
        printWait("revisit", measure([&] { clickTab(0); }, locationView, ground));
    }
    // The last view closes; what the engine still holds a few seconds later.
    clickTab(1);
    QTest::qWait(5000);
    const TreeMemory m = memoryOfTree();
    std::printf("memory %.1f %.1f %d %.1f\n", m.rss, m.pss, engineProcesses(), m.engineRss);
    delete pen->parentWidget();
    return 0;
}

int runStatistics(QWidget& window, testsupport::ServiceFixture& f)
{
    const QRgb ground = qRgb(0x06, 0x10, 0x1f);
    QPointer<AIFlowHomepage> home;
    auto statisticsView = [&]() -> QWidget* {
        auto* dashboard = window.findChild<AIFlow_Dashboard*>();
        return dashboard ? dashboard->web() : nullptr;
    };
    printWait("first", measure([&] { openAIFlowHomepage(&window, f.api.get(), false, QStringLiteral("AI Flow")); },
                               statisticsView, ground));
    home = window.findChild<AIFlowHomepage*>();
    if (!home)
        return 1;
    for (int i = 0; i < 2; ++i) {
        // Another entry of the menu, then the statistics page again (made anew).
        home->select(1);
        QTest::qWait(1000);
        printWait("revisit", measure([&] { home->select(0); }, statisticsView, ground));
    }
    return 0;
}

int runOnce(int argc, char** argv, bool location)
{
    setUpEngine();
    QApplication app(argc, argv);
    g_uiLanguage = QStringLiteral("en");
    if (qgetenv("BENCH_THEME") == "dark" && rootStore().state().theme.brightness != Brightness::Dark)
        rootStore().dispatch(ChangeThemeEvent());
    testsupport::ServiceFixture f;
    f.signInDemo();
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::QtWebEngineView);

    QWidget window;
    const int width = qEnvironmentVariableIntValue("BENCH_WIDTH") > 0 ? qEnvironmentVariableIntValue("BENCH_WIDTH") : 1600;
    window.resize(width, 900);
    g_navigatorKey = &window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(300);  // the window settles before the click
    const TreeMemory m = memoryOfTree();
    std::printf("before %.1f %.1f\n", m.rss, m.pss);
    return location ? runLocation(window, f) : runStatistics(window, f);
}

struct Figures {
    QList<QList<QByteArray>> rows;
    QList<QByteArray> row(const QByteArray& name, int nth = 0) const
    {
        for (const auto& r : rows)
            if (!r.isEmpty() && r[0] == name && nth-- == 0)
                return r;
        return {};
    }
};

bool runChild(const QString& self, const QString& what, Figures& out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {what});
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        out.rows << line.trimmed().split(' ');
    return p.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (QByteArray(argv[1]) == "--location" || QByteArray(argv[1]) == "--statistics"))
        return runOnce(argc, argv, QByteArray(argv[1]) == "--location");

    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    Figures location, statistics;
    if (!runChild(self, QStringLiteral("--location"), location) || !runChild(self, QStringLiteral("--statistics"), statistics)) {
        std::fprintf(stderr, "web open: a run did not finish\n");
        return 1;
    }
    double worstStall = 0, worstRevisit = 0, firstOpen = -1;
    int blank = 0;
    bool allShown = true;
    auto report = [&](const char* page, const Figures& fig, bool goalFirst) {
        for (const char* kind : {"first", "revisit"}) {
            for (int i = 0;; ++i) {
                const QList<QByteArray> r = fig.row(kind, i);
                if (r.size() < 6)
                    break;
                const double ms = r[1].toDouble(), stall = r[2].toDouble();
                std::printf("web open: %s, %s: content on screen %.0f ms after the click (CPU time meanwhile, program and "
                            "engine, the bench's sampling included: %.0f ms); longest UI-thread stall %.0f ms; "
                            "%d of %d samples a blank white or black view\n",
                            page, kind, ms, r[5].toDouble(), stall, r[3].toInt(), r[4].toInt());
                allShown = allShown && ms >= 0;
                worstStall = std::max(worstStall, stall);
                blank += r[3].toInt();
                if (QByteArray(kind) == "revisit")
                    worstRevisit = std::max(worstRevisit, ms);
                else if (goalFirst)
                    firstOpen = ms;
            }
        }
    };
    report("location", location, true);
    report("statistics", statistics, false);
    const QList<QByteArray> before = location.row("before"), after = location.row("memory");
    if (before.size() >= 3 && after.size() >= 5)
        std::printf("web open: resident memory before the first view %s MB (PSS %s); after the last view closed %s MB "
                    "(PSS %s), the program and %s engine processes (these %s MB)\n",
                    before[1].constData(), before[2].constData(), after[1].constData(), after[2].constData(), after[3].constData(),
                    after[4].constData());
    reportGoal("web open", "a revisit shows the page within 500 ms of the click", allShown && worstRevisit <= kRevisitGoalMs);
    reportGoal("web open", "a first open (engine start included) within 2 s", allShown && firstOpen >= 0 && firstOpen <= kFirstOpenGoalMs);
    reportGoal("web open", "no UI-thread stall over 100 ms", worstStall <= kStallGoalMs);
    reportGoal("web open", "no blank white or black view while loading", blank == 0);
    return 0;
}
