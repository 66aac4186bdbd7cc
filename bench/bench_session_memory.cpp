// Memory over a session: signed in to the stand-in (a child process, so the memory is the
// client's alone), the main page open, a user goes round every area ten times: the recordings
// tab, Smart Chat with a streamed reply, the player's transcript, a dictionary pen's pages, the
// workspace's pages and its designers, the back office's pages (as the operator), settings and
// the profile tab. Each pushed screen is built, left to load, and closed again, as Back closes
// it. Prints the process's resident memory after sign-in, after every round and 10 s after the
// last page was left. Web views are stand-ins without an engine: the engine runs in a process
// of its own, which this measures apart.
// With BENCH_DETAIL it prints per round the objects that came or went by class, and where the
// resident memory is (anonymous against file pages, the allocator's heap in use and kept free).
// Goals: nothing grows per visit (round 10 within 5 MB of round 2), and 10 s after leaving the
// last page the memory is within 25 MB of what it was after sign-in.

#include "bench_child.h"
#include "bench_goal.h"
#include "fake_web_view.h"
#include "fixture.h"
#include "screen_check.h"

#include "account/zo_me.h"
#include "account/zo_settings.h"
#include "backoffice/zo_backends.h"
#include "devices/zo_spotting_pen.h"
#include "devices/zo_spotting_pen_chat.h"
#include "devices/zo_spotting_pen_setup.h"
#include "kit/zo_common_page.h"
#include "kit/zo_pictures.h"
#include "kit/zo_theme.h"
#include "main/velnor_homepage.h"
#include "records/zo_transcript_view.h"
#include "service/zo_globalvar.h"
#include "service/zo_memory.h"
#include "service/zo_prefs.h"
#include "service/zo_tls.h"
#include "smartchat/zo_chat.h"
#include "smartchat/zo_chat_right.h"
#include "smartchat/zo_chat_state.h"
#include "study/zo_server_files.h"
#include "workspace/af_bot_design.h"
#include "workspace/af_flow_design.h"
#include "workspace/af_main.h"
#include "workspace/af_qa_detail.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

// Qt's table of hooks for tools that follow objects (3: an object made, 4: one destroyed).
extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace {

// BENCH_ROUNDS: another number of rounds (two or more), e.g. to compare a heap profile of a
// short run with one of a long run.
int roundCount()
{
    return std::max(2, qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 10);
}

// The figures go to the output the bench was given; the program's own log lines, which it
// prints to the standard output too, are left out of it.
FILE* g_figures = stdout;

template <class... A>
void figure(const char* format, A... args)
{
    std::fprintf(g_figures, format, args...);
    std::fflush(g_figures);
}


double residentMB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

// The resident memory in two parts, in MB: anonymous (the heaps, Qt's buffers, stacks) and pages
// of files (the program's code and libraries, fonts), which the system shares and can drop.
struct ResidentParts {
    double anonymous = -1;
    double files = -1;
};

ResidentParts residentParts()
{
    ResidentParts out;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "RssAnon:")
            out.anonymous = parts[1].toDouble() / 1024.0;
        else if (parts.size() >= 2 && parts[0] == "RssFile:")
            out.files = parts[1].toDouble() / 1024.0;
    }
    return out;
}

// Where the resident memory is, and what the allocator's heaps hold in use and keep free.
void printMemoryParts()
{
    const ResidentParts parts = residentParts();
    const double anon = parts.anonymous, file = parts.files;
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    figure("    anonymous %.1f MB, file pages %.1f MB; heap in use %.1f MB (of it mapped apart %.1f MB), kept free %.1f MB\n",
           anon, file, double(m.uordblks + m.hblkhd) / 1048576.0, double(m.hblkhd) / 1048576.0,
           double(m.fordblks) / 1048576.0);
#else
    figure("    anonymous %.1f MB, file pages %.1f MB\n", anon, file);
#endif
}

[[noreturn]] void serve(int outFd)
{
    standin::Standin s;
    const int port = s.start(true);
    const std::string line = std::to_string(port) + " " + s.issueToken("demo@velnor.test") + " " +
                             s.issueToken("operator@velnor.test");
    if (port <= 0 || write(outFd, line.data(), line.size()) != ssize_t(line.size()))
        _exit(1);
    close(outFd);
    for (;;)
        pause();
}

// Runs the event loop until `done` or `ms` have passed.
bool spinUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

QString transcriptJson(int sentences)
{
    QString out = QStringLiteral("[");
    for (int p = 0; p < sentences / 10; ++p) {
        out += QStringLiteral("%1{\"text\":\"Paragraph %2.\",\"sentences\":[").arg(p ? "," : "").arg(p);
        for (int i = 0; i < 10; ++i) {
            const int n = p * 10 + i;
            out += QStringLiteral("%1{\"begin_time\":%2,\"end_time\":%3,\"text\":\"Sentence %4 of the meeting, "
                                  "where the plan for next week is read out.\",\"spk\":%5}")
                       .arg(i ? "," : "")
                       .arg(n * 3000)
                       .arg(n * 3000 + 2900)
                       .arg(n)
                       .arg(n % 3);
        }
        out += QStringLiteral("]}");
    }
    return out + QStringLiteral("]");
}

// Every object that exists, through Qt's hooks for tools that follow objects.
std::set<QObject*>& liveObjects()
{
    // Kept to the end of the process: objects of the program's own statics go after main returns.
    static auto* live = new std::set<QObject*>;
    return *live;
}

std::mutex& liveLock()
{
    static std::mutex lock;
    return lock;
}

void followObjects()
{
    qtHookData[3] = reinterpret_cast<quintptr>(+[](QObject* o) {
        const std::lock_guard<std::mutex> hold(liveLock());
        liveObjects().insert(o);
    });
    qtHookData[4] = reinterpret_cast<quintptr>(+[](QObject* o) {
        const std::lock_guard<std::mutex> hold(liveLock());
        liveObjects().erase(o);
    });
}

// The objects that exist, by class: with BENCH_DETAIL, the classes whose count changed over a
// round are printed after it.
std::map<QString, int> objectCounts()
{
    std::map<QString, int> out;
    const std::lock_guard<std::mutex> hold(liveLock());
    for (QObject* o : liveObjects())
        ++out[QString::fromLatin1(o->metaObject()->className())];
    return out;
}

void printChanges(const std::map<QString, int>& before, const std::map<QString, int>& after)
{
    std::map<QString, int> diff;
    for (const auto& [name, n] : after)
        diff[name] += n;
    for (const auto& [name, n] : before)
        diff[name] -= n;
    for (const auto& [name, n] : diff)
        if (n != 0)
            figure("      %+d %s\n", n, qPrintable(name));
}

// One place of the round: builds its screen (nullptr: it acts on the main page) and, once the
// screen has loaded, does what a user does there; false when that failed.
struct Area {
    QString name;
    std::function<QWidget*()> build;
    std::function<bool(QWidget*)> act;
};

class Session {
public:
    Session(Velnor_API* user, Velnor_API* office, Velnor_main* main, QWidget* window)
        : m_user(user), m_office(office), m_main(main), m_window(window)
    {
    }

    std::vector<Area> areas() const
    {
        Velnor_API* api = m_user;
        Velnor_API* office = m_office;
        Velnor_main* main = m_main;
        std::vector<Area> out;
        auto tab = [main](int index) {
            return [main, index]() -> QWidget* {
                main->selectTab(index);
                return nullptr;
            };
        };
        out.push_back({"recordings", tab(0), {}});
        out.push_back({"smart chat", tab(1), [main](QWidget*) {
                           auto* chat = qobject_cast<Velnor_Chat*>(main->page(1));
                           if (!chat || !spinUntil([chat] { return chat->state()->treeReady && !chat->state()->isLoading; }))
                               return false;
                           chat->rightPane()->input()->setPlainText(QStringLiteral("Explain the quadratic formula."));
                           chat->rightPane()->sendmessage();
                           return spinUntil([chat] { return !chat->state()->isSending; });
                       }});
        out.push_back({"transcript", [] {
                           auto* view = new Velnor_TranscriptView();
                           view->setTranscript(parseJson(transcriptJson(400).toUtf8()), QStringLiteral("09:30:00"));
                           return view;
                       },
                       {}});
        const QString pen = QStringLiteral("SPT000042");
        const QString penName = QStringLiteral("Dictionary pen");
        out.push_back({"pen", [=] { return new Velnor_Spotting_Pen(api, pen, penName); }, {}});
        out.push_back({"pen chat", [=] { return new Velnor_Spotting_pen_Chat(api, pen, penName); }, {}});
        out.push_back({"pen settings", [=] { return new Velnor_Spotting_pen_Setup(api, pen, penName); }, {}});
        out.push_back({"study records", [=] { return new Velnor_ServerFile(api, pen, QStringLiteral("SPOTTING"), penName); }, {}});
        for (int entry = 0; entry < 14; ++entry)
            out.push_back({QStringLiteral("workspace %1").arg(entry), [=] {
                               auto* shell = new AIFlowHomepage(api, false, QStringLiteral("AI Flow"));
                               shell->select(entry);
                               return shell;
                           },
                           {}});
        out.push_back({"bot designer", [=] {
                           return new Velnor_BotDesigner(api, std::make_shared<Json>(Json{{"id", 1}, {"name", "会议助手"}}));
                       },
                       {}});
        out.push_back({"flow designer", [=] { return new AIFlowDesignHomepage(api, true, Json{{"id", 1}, {"isnew", false}}); }, {}});
        out.push_back({"knowledge base", [=] {
                           return new AIFlowQADetailHomepage(api, Json{{"title", "产品手册"}, {"isnew", false}, {"id", 1}});
                       },
                       {}});
        for (int id : {1, 2, 3, 4, 5, 6, 9, 10})
            out.push_back({QStringLiteral("back office %1").arg(id), [=] {
                               auto* shell = new Velnor_BackendAdmin(office, QStringLiteral("Backend Management"));
                               shell->select(id);
                               return shell;
                           },
                           {}});
        out.push_back({"settings", [=] { return new Zo_ChatSettings(api); }, {}});
        out.push_back({"profile", tab(2), {}});
        return out;
    }

    // One visit: the screen opens over the main page, loads, is used and closes again.
    bool visit(const Area& area)
    {
        QWidget* screen = area.build();
        if (screen)
            pushPage(m_window, screen, area.name);
        bool ok = waitSettled(m_watch, m_window);
        if (ok && area.act)
            ok = area.act(screen);
        ok = ok && waitSettled(m_watch, m_window);
        // The pages close as Back closes them; whatever else the screen opened over the window
        // goes with it.
        ZoFullPage::popToRoot(m_window);
        for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child == m_main)
                continue;
            child->hide();
            child->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!ok)
            std::fprintf(stderr, "session memory: %s did not load\n", qPrintable(area.name));
        return ok;
    }

private:
    Velnor_API* m_user;
    Velnor_API* m_office;
    Velnor_main* m_main;
    QWidget* m_window;
    ReplyWatch m_watch;
};

}  // namespace

int main(int argc, char** argv)
{
    pid_t child = -1;
    const QStringList started = startServingChild(serve, child);
    if (started.size() != 3 || started[0].toInt() <= 0) {
        std::fprintf(stderr, "session memory: the stand-in did not start\n");
        return 1;
    }
    struct Stop {
        pid_t child;
        ~Stop()
        {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
    } stop{child};
    const QString host = QStringLiteral("127.0.0.1:%1").arg(started[0]);

    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
        followObjects();
    // As the program starts: few allocator arenas, before any other thread runs.
    zoLimitAllocatorArenas();
    const int saved = dup(STDOUT_FILENO);
    if (saved >= 0) {
        g_figures = fdopen(saved, "w");
        std::fflush(stdout);
        if (FILE* quiet = std::freopen("/dev/null", "w", stdout); !quiet)
            g_figures = stdout;
    }
    QApplication app(argc, argv);
    g_uiLanguage = QStringLiteral("en");
    Profile profile;
    velnor::trustCertificateFile(QString::fromStdString(standin::Standin::caPath()));
    wait(velnor::Preferences::instance().ready());
    FakeWebView::install();
    zo_theme::followInApplication();

    Velnor_API user(host);
    user.protocol = QStringLiteral("https");
    user.accessToken = started[1];
    if (!wait(user.checkuser())) {
        std::fprintf(stderr, "session memory: the sign-in check failed\n");
        return 1;
    }
    user.beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}, {"audioplaytips", true}};
    Velnor_API office(host);
    office.protocol = QStringLiteral("https");
    office.accessToken = started[2];
    if (!wait(office.switchtobackend())) {
        std::fprintf(stderr, "session memory: the operator cannot enter the back office\n");
        return 1;
    }
    office.isBackendUser = true;
    office.odmId = -1;
    if (!wait(office.gettoplevelodmlist())) {
        std::fprintf(stderr, "session memory: no dealer list\n");
        return 1;
    }
    office.backendMode = true;

    QWidget window;
    g_navigatorKey = &window;
    window.resize(1280, 900);
    auto* main = new Velnor_main(&user, &window);
    main->setGeometry(window.rect());
    window.show();
    Session session(&user, &office, main, &window);
    ReplyWatch watch;
    waitSettled(watch, &window);
    spinFor(3000);
    const double signedIn = residentMB();
    const ResidentParts signedInParts = residentParts();
    figure("session memory, platform %s\n", qPrintable(QGuiApplication::platformName()));
    figure("  after sign-in, main page: %.1f MB resident\n", signedIn);
    if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
        printMemoryParts();
    // BENCH_HEAP_END=signin: the process ends after sign-in instead, for the heap profile that the
    // one at the end is compared with.
    if (qgetenv("BENCH_HEAP_END") == "signin") {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        _exit(0);
    }

    const std::vector<Area> areas = session.areas();
    std::vector<double> rounds;
    const bool detail = qEnvironmentVariableIsSet("BENCH_DETAIL");
    std::map<QString, int> counts = objectCounts();
    for (int round = 1; round <= roundCount(); ++round) {
        for (const Area& area : areas)
            if (!session.visit(area))
                return 1;
        main->selectTab(0);
        spinFor(500);
        rounds.push_back(residentMB());
        figure("  round %2d: %.1f MB resident\n", round, rounds.back());
        if (detail) {
            std::map<QString, int> now = objectCounts();
            figure("    objects: %d\n", int(liveObjects().size()));
            printMemoryParts();
            printChanges(counts, now);
            counts = std::move(now);
        }
    }
    spinFor(10000);
    // BENCH_HEAP_END: the process ends here, its memory as it is, so a heap profiler reports as
    // left over what was held 10 s after the last page.
    if (qEnvironmentVariableIsSet("BENCH_HEAP_END")) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        _exit(0);
    }
    const double after = residentMB();
    const ResidentParts afterParts = residentParts();
    figure("  10 s after leaving the last page: %.1f MB resident\n", after);
    if (detail)
        printMemoryParts();
    const double growth = rounds.back() - rounds[1];
    figure("  round %d against round 2: %+.1f MB; after leaving against after sign-in: %+.1f MB\n", roundCount(), growth,
           after - signedIn);
    figure("  of that: anonymous %+.1f MB, pages of files (code, fonts) %+.1f MB\n",
           afterParts.anonymous - signedInParts.anonymous, afterParts.files - signedInParts.files);
    // What of it the allocator keeps of memory freed (not a figure of the goals: it tells what
    // is held from what is only not given back).
    zoReleaseFreedMemory();
    figure("  (with the allocator's free memory handed back: %.1f MB resident)\n", residentMB());
    figure("  caches: pictures drawn at their sizes %.1f MB of at most %.1f MB\n", zoPictureCacheKiB() / 1024.0,
           zoPictureCacheBoundKiB() / 1024.0);
    if (g_figures != stdout) {
        std::fflush(g_figures);
        std::fflush(stdout);
        dup2(fileno(g_figures), STDOUT_FILENO);
    }
    reportGoal("session memory", "nothing grows per visit: round 10 within 5 MB of round 2", growth <= 5);
    reportGoal("session memory", "10 s after the last page within 25 MB of the memory after sign-in",
               after - signedIn <= 25);
    return 0;
}
