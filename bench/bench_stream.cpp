// Streamed replies, from the wire to the screen. The stand-in runs in a child process, so the
// client's processor time is its own.
//
// 1. The line splitter alone: its throughput over a large body in network-sized pieces, beside a
//    plain copy of the same bytes; and a reply of 1,000 lines, one line per piece: the time from
//    a line leaving the server to its callback.
// 2. The Smart Chat tab signed in to the stand-in, with chats of 0, 50 and 200 earlier records
//    (each with formulas, code and a table):
//    - opening a chat, from the click to the first frame of its records, against one markdown
//      view of the same text shown in a list of the same size, and how many records exist as
//      widgets at that frame against how many are in sight;
//    - a 100 KB reply in 1,000 pieces, from sending the question to the last piece shown and
//      followed, against the same reply into the empty chat: as the tab paces it (one rendering
//      per frame), and with every piece rendered.
// Prints medians of several runs (BENCH_RUNS, 3 by default), the goals and whether they are met.

#include "bench_child.h"
#include "bench_goal.h"
#include "fixture.h"
#include "sample_markdown.h"

#include "smartchat/zo_chat.h"
#include "smartchat/zo_chat_right.h"
#include "smartchat/zo_chat_state.h"
#include "smartchat/zo_chat_tree.h"
#include "service/zo_globalvar.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_prefs.h"
#include "service/zo_stream.h"
#include "service/zo_tls.h"
#include "kit/zo_lazy_list.h"
#include "markdown/zo_markdown_view.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <ctime>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kLines = 1000;
constexpr size_t kLineBytes = 100;  // 1,000 lines of 100 bytes: 100 KB
constexpr int kReplyPieces = 1000;
// The chats of the tab: their ids and how many earlier records each holds.
const std::vector<std::pair<int, int>> kChats{{9001, 0}, {9002, 50}, {9003, 200}};

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process (every thread), in milliseconds.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ------------------------------------------------------------------------------------------------
// Texts

// One earlier record's answer, and the streamed reply (about 100 KB of the same kind of text).
std::string recordAnswer(int i)
{
    return bench::mathSection(i);
}

std::string replyText()
{
    return bench::mathReply();
}

// ------------------------------------------------------------------------------------------------
// The stand-in, in the child

// One line stamped with the time it is written, padded to 100 bytes.
std::string stampedLine(int i)
{
    std::string line = "{\"code\":1,\"i\":" + std::to_string(i) + ",\"t\":" + std::to_string(nowNs()) + ",\"content\":\"";
    line.append(kLineBytes - line.size() - 3, 'x');
    return line + "\"}\n";
}

// The lines of the chat's reply: 1,000 pieces of the text, then the closing line.
std::vector<std::string> replyLines(int chatId)
{
    const std::string text = replyText();
    std::vector<std::string> lines;
    const size_t step = (text.size() + kReplyPieces - 1) / kReplyPieces;
    for (size_t at = 0; at < text.size(); at += step)
        lines.push_back(standin::Json{{"code", 1}, {"respid", "bench"}, {"content", text.substr(at, step)}}.dump() + "\n");
    lines.push_back(standin::Json{{"code", 0}, {"chatname", "bench"}, {"id", chatId}, {"msgid", 1}}.dump() + "\n");
    return lines;
}

[[noreturn]] void serve(int outFd)
{
    standin::Standin s;
    s.route("POST", "/bot", [](standin::Call& c) {
        auto next = std::make_shared<int>(0);
        c.res.set_chunked_content_provider("application/x-ndjson", [next](size_t, httplib::DataSink& sink) {
            if (*next >= kLines) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            const std::string line = stampedLine((*next)++);
            return sink.write(line.data(), line.size());
        });
    });
    // The chats with their earlier records; a question is answered with the 100 KB reply, a
    // piece a millisecond, and is not kept: the chat opens again as it was.
    s.withData([](standin::Json& d) {
        for (const auto& [id, records] : kChats) {
            d["chat"]["chats"].push_back({{"id", id}, {"chatname", "bench " + std::to_string(records)}, {"group_id", -1}});
            for (int i = 0; i < records; ++i)
                d["chat"]["messages"].push_back({{"id", id * 1000 + i},
                                                 {"chat_id", id},
                                                 {"request", "Question " + std::to_string(i) + ": how are quadratics solved?"},
                                                 {"content", recordAnswer(i)},
                                                 {"model", "ali"},
                                                 {"prompt_template", "普通聊天"},
                                                 {"created_time", "2026-01-01 10:00:00"}});
        }
    });
    s.route("POST", "/chat", [](standin::Call& c) {
        const standin::Json body = c.jsonBody();
        auto lines = std::make_shared<std::vector<std::string>>(replyLines(body.value("chatid", -1)));
        auto next = std::make_shared<size_t>(0);
        c.res.set_chunked_content_provider("application/x-ndjson", [lines, next](size_t, httplib::DataSink& sink) {
            if (*next >= lines->size()) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::string& line = (*lines)[(*next)++];
            return sink.write(line.data(), line.size());
        });
    });
    const int port = s.start(true);
    const std::string token = s.issueToken("demo@velnor.test");
    const std::string out = std::to_string(port) + " " + token;
    if (write(outFd, out.data(), out.size()) != ssize_t(out.size()))
        _exit(1);
    close(outFd);
    for (;;)
        pause();
}

// ------------------------------------------------------------------------------------------------
// Lines to callbacks

// Latency of one line: now minus the stamp the server wrote into it.
qint64 latencyOf(const QString& line)
{
    const int at = line.indexOf(QLatin1String("\"t\":"));
    if (at < 0)
        return -1;
    const int end = line.indexOf(QLatin1Char(','), at);
    return nowNs() - line.mid(at + 4, end - at - 4).toLongLong();
}

struct Run {
    std::vector<qint64> latencies;
    double cpu = 0;
    qint64 median() const
    {
        auto v = latencies;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    qint64 p99() const
    {
        auto v = latencies;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
    }
};

Run streamed(Velnor_API& api)
{
    Run r;
    r.latencies.reserve(kLines);
    const double start = cpuMs();
    testsupport::wait(api.callbot(1, Json::object(), Velnor_API::lineCallback([&](const QString& line) {
        r.latencies.push_back(latencyOf(line));
    })));
    r.cpu = cpuMs() - start;
    return r;
}

Run whole(Velnor_API& api)
{
    Run r;
    r.latencies.reserve(kLines);
    const double start = cpuMs();
    RequestSpec spec;
    spec.method = HttpMethod::Post;
    spec.path = QStringLiteral("/bot");
    spec.query = {{QStringLiteral("botid"), QStringLiteral("1")}};
    spec.body = QByteArray("{}");
    spec.expectJson = false;
    const ApiReply reply = testsupport::wait(api.request(spec));
    LineSplitter splitter;
    QStringList lines;
    splitter.feed(reply.body, lines);
    for (const QString& line : lines)
        r.latencies.push_back(latencyOf(line));
    r.cpu = cpuMs() - start;
    return r;
}

struct Throughput {
    double splitterMBps = 0;
    double copyMBps = 0;
};

// 64 MB of reply lines (ASCII and Chinese text) in 16 KB pieces, as the network hands them over.
Throughput splitterThroughput()
{
    QByteArray line = QStringLiteral("{\"code\":1,\"content\":\"streamed text 流式文本 with some length to it\"}\n").toUtf8();
    QByteArray body;
    body.reserve(64 * 1024 * 1024 + line.size());
    while (body.size() < 64 * 1024 * 1024)
        body += line;
    constexpr qsizetype kPiece = 16 * 1024;
    const double mb = double(body.size()) / (1024.0 * 1024.0);
    Throughput out;
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        LineSplitter splitter;
        QStringList lines;
        qsizetype count = 0;
        const qint64 start = nowNs();
        for (qsizetype at = 0; at < body.size(); at += kPiece) {
            splitter.feed(QByteArrayView(body).sliced(at, qMin(kPiece, body.size() - at)), lines);
            count += lines.size();
            lines.clear();
        }
        best = std::min(best, double(nowNs() - start));
        if (count * line.size() != body.size())
            std::fprintf(stderr, "splitter: %lld lines, expected %lld\n", static_cast<long long>(count),
                         static_cast<long long>(body.size() / line.size()));
    }
    out.splitterMBps = mb / (best / 1e9);
    best = 1e18;
    QByteArray copy(body.size(), Qt::Uninitialized);
    for (int run = 0; run < 3; ++run) {
        const qint64 start = nowNs();
        for (qsizetype at = 0; at < body.size(); at += kPiece)
            std::memcpy(copy.data() + at, body.constData() + at, size_t(qMin(kPiece, body.size() - at)));
        best = std::min(best, double(nowNs() - start));
    }
    if (copy != body)
        std::fprintf(stderr, "copy differs\n");
    out.copyMBps = mb / (best / 1e9);
    return out;
}

// ------------------------------------------------------------------------------------------------
// The chat tab

// Turns the event loop until `done`, for at most a minute. It sleeps while no event comes, so
// that waiting costs no processor time.
template <class F>
bool spinUntil(F done)
{
    QTimer beat;
    beat.start(20);
    const qint64 end = nowNs() + 60'000'000'000LL;
    while (!done()) {
        if (nowNs() > end)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Notes the first paint of a list after it is armed: of its viewport or of what it scrolls (which
// covers the viewport where it reaches).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QScrollArea* list) : m_widgets{list->viewport(), list->widget()}
    {
        for (QWidget* w : m_widgets)
            if (w)
                w->installEventFilter(this);
    }
    ~PaintWatch() override
    {
        for (QWidget* w : m_widgets)
            if (w)
                w->removeEventFilter(this);
    }
    // From now on, the first paint while `counts` holds (none: any paint) calls `seen` (if any)
    // as it starts.
    void arm(std::function<bool()> counts = {}, std::function<void()> seen = {})
    {
        m_painted = false;
        m_counts = std::move(counts);
        m_seen = std::move(seen);
    }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !m_painted && (!m_counts || m_counts())) {
            m_painted = true;
            if (m_seen)
                m_seen();
        }
        return false;
    }

private:
    std::vector<QPointer<QWidget>> m_widgets;
    bool m_painted = true;
    std::function<bool()> m_counts;
    std::function<void()> m_seen;
};

struct OpenRun {
    double cpu = 0;
    int built = 0;
    int inSight = 0;
};

// Opens the chat and waits for the first frame of its records; what exists as widgets is counted
// as that frame starts to paint.
OpenRun openChat(Velnor_Chat& page, int chatId)
{
    Velnor_ChatState& st = *page.state();
    ZoLazyList* list = page.rightPane()->messageList();
    PaintWatch watch(list);
    OpenRun r;
    auto count = [&] {
        r.built = list->builtCount();
        const int top = list->verticalScrollBar()->value();
        const int bottom = top + list->viewport()->height();
        for (int i = 0; i < list->rowCount(); ++i)
            if (QWidget* w = list->rowWidget(i); w && w->geometry().bottom() >= top && w->geometry().top() < bottom)
                ++r.inSight;
        if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
            for (int i = 0; i < list->rowCount(); ++i)
                if (QWidget* w = list->rowWidget(i))
                    std::printf("  row %d at %d-%d, view %d-%d\n", i, w->geometry().top(), w->geometry().bottom(), top, bottom);
    };
    const double start = cpuMs();
    // A chat with records paints them first when it has loaded them and made some.
    watch.arm([&] { return !st.isLoading && (list->rowCount() == 0 || list->builtCount() > 0); }, count);
    st.OnNodeClick(st.getnode(chatId + chat_tree::ChatNodeOffset));
    if (!spinUntil([&] { return !st.isLoading; })) {
        std::fprintf(stderr, "stream: chat %d did not load\n", chatId);
        return {-1, 0, 0};
    }
    if (!spinUntil([&] { return watch.painted(); })) {
        std::fprintf(stderr, "stream: chat %d was not painted\n", chatId);
        return {-1, 0, 0};
    }
    r.cpu = cpuMs() - start;
    return r;
}

// The same text as one markdown view in a list of the same size, to its first frame.
double oneView(const QString& text, QSize size)
{
    QScrollArea frame;
    frame.setWidgetResizable(true);
    frame.setFrameShape(QFrame::NoFrame);
    auto* view = new Zo_MarkdownView;
    frame.setWidget(view);
    frame.resize(size);
    frame.show();
    QApplication::processEvents();
    PaintWatch watch(&frame);
    const double start = cpuMs();
    view->setMarkdown(text);
    watch.arm();
    spinUntil([&] { return watch.painted(); });
    return cpuMs() - start;
}

QString chatText(const Json& records)
{
    QString text;
    for (const Json& r : records)
        text += toQString(r.value("request", std::string())) + QStringLiteral("\n\n") +
                toQString(r.value("content", std::string()));
    return text;
}

// Sends a question into the open chat and waits for the whole reply to be shown.
double streamReply(Velnor_Chat& page, bool everyPiece, qsizetype replySize)
{
    Velnor_ChatState& st = *page.state();
    Velnor_ChatRight* right = page.rightPane();
    const double start = cpuMs();
    right->input()->setPlainText(QStringLiteral("Solve the quadratic, step by step."));
    right->sendmessage();
    if (everyPiece) {
        if (Zo_MarkdownView* answer = right->lastAnswer())
            answer->setFramePacing(false);
    }
    if (!spinUntil([&] { return !st.isSending; })) {
        std::fprintf(stderr, "stream: the reply did not end\n");
        return -1;
    }
    Zo_MarkdownView* answer = right->lastAnswer();
    if (!answer || answer->markdown().size() != replySize) {
        std::fprintf(stderr, "stream: the reply did not arrive whole\n");
        return -1;
    }
    answer->flush();
    PaintWatch watch(right->messageList());
    watch.arm();
    right->messageList()->widget()->update();
    spinUntil([&] { return watch.painted(); });
    return cpuMs() - start;
}

struct ChatFigures {
    std::map<int, std::vector<double>> open, view, paced, every;
    std::map<int, std::vector<int>> built, inSight;
};

bool measureChat(const QString& host, const QString& token, int runs, ChatFigures& out)
{
    Velnor_API api(host);
    api.protocol = QStringLiteral("https");
    api.accessToken = token;
    api.userInfo = Json{{"last_chatid", kChats.front().first}};
    Velnor_Chat page(&api);
    g_navigatorKey = &page;
    page.resize(1280, 900);
    page.show();
    Velnor_ChatState& st = *page.state();
    if (!spinUntil([&] { return st.treeReady && !st.isLoading && page.rightPane()->messageList()->isVisible(); })) {
        std::fprintf(stderr, "stream: the chat tab did not open\n");
        return false;
    }
    const qsizetype replySize = QString::fromStdString(replyText()).size();
    // A warm-up: fonts, formulas and caches.
    openChat(page, kChats[1].first);
    streamReply(page, false, replySize);
    // Each chat opens again before each reply, and so has its earlier records only; one
    // markdown view of each chat's text is measured beside it, in the same runs.
    std::map<int, QString> texts;
    for (int run = 0; run < runs; ++run) {
        for (const bool every : {false, true}) {
            for (const auto& [id, records] : kChats) {
                const OpenRun o = openChat(page, id);
                if (o.cpu < 0)
                    return false;
                if (!every) {
                    out.open[records].push_back(o.cpu);
                    out.built[records].push_back(o.built);
                    out.inSight[records].push_back(o.inSight);
                    texts[records] = chatText(api.chatMessages);
                }
                const double s = streamReply(page, every, replySize);
                if (s < 0)
                    return false;
                (every ? out.every : out.paced)[records].push_back(s);
            }
        }
        for (const auto& [id, records] : kChats)
            if (records > 0)
                out.view[records].push_back(oneView(texts[records], page.rightPane()->messageList()->viewport()->size()));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const Throughput throughput = splitterThroughput();
    std::printf("line splitter: %.0f MB/s; plain copy of the same bytes: %.0f MB/s (%.1f%%)\n",
                throughput.splitterMBps, throughput.copyMBps, 100.0 * throughput.splitterMBps / throughput.copyMBps);

    pid_t child = -1;
    const QStringList started = startServingChild(serve, child);
    if (started.size() != 2 || started[0].toInt() <= 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    const QString host = QStringLiteral("127.0.0.1:%1").arg(started[0]);
    const QString token = started[1];

    // The real platform when there is a display (scripts/bench provides Xvfb), else offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_uiLanguage = QStringLiteral("en");
    testsupport::Profile profile;
    velnor::trustCertificateFile(QString::fromStdString(standin::Standin::caPath()));
    testsupport::wait(velnor::Preferences::instance().ready());

    // Lines to callbacks.
    Velnor_API api(host);
    api.protocol = QStringLiteral("https");
    streamed(api);  // warm-up: connection, TLS session
    whole(api);
    std::vector<double> streamCpu, wholeCpu, streamMedian, wholeMedian, streamP99;
    for (int i = 0; i < 5; ++i) {
        const Run s = streamed(api);
        const Run w = whole(api);
        if (s.latencies.size() != size_t(kLines) || w.latencies.size() != size_t(kLines)) {
            std::fprintf(stderr, "lines lost: %zu streamed, %zu whole\n", s.latencies.size(), w.latencies.size());
            kill(child, SIGTERM);
            return 1;
        }
        streamCpu.push_back(s.cpu);
        wholeCpu.push_back(w.cpu);
        streamMedian.push_back(s.median() / 1000.0);
        streamP99.push_back(s.p99() / 1000.0);
        wholeMedian.push_back(w.median() / 1000.0);
    }
    std::printf("reply: %d lines, %zu bytes, one line per piece\n", kLines, kLines * kLineBytes);
    std::printf("line to callback, streamed: median %.0f us, p99 %.0f us\n", medianOf(streamMedian), medianOf(streamP99));
    std::printf("line to callback, read whole: median %.0f us\n", medianOf(wholeMedian));
    std::printf("client CPU, streamed: %.1f ms; read whole: %.1f ms\n", medianOf(streamCpu), medianOf(wholeCpu));

    // The chat tab.
    const int runs = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
    ChatFigures chat;
    const bool chatOk = measureChat(host, token, runs, chat);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!chatOk) {
        std::fprintf(stderr, "stream: the chat tab did not open or answer\n");
        return 1;
    }
    std::printf("chat tab, platform %s, medians of %d runs; processor time of the client\n",
                qPrintable(QGuiApplication::platformName()), runs);
    const int empty = kChats.front().second;
    bool openMet = true, sightMet = true, pacedMet = true, everyMet = true;
    for (const auto& [id, records] : kChats) {
        const double open = medianOf(chat.open[records]);
        const int built = *std::max_element(chat.built[records].begin(), chat.built[records].end());
        const int sight = *std::min_element(chat.inSight[records].begin(), chat.inSight[records].end());
        std::printf("  %3d earlier records: open to first frame %.1f ms (%d records made, %d in sight)", records, open,
                    built, sight);
        if (records > 0) {
            const double view = medianOf(chat.view[records]);
            std::printf(", one markdown view of the text %.1f ms, ratio %.2f", view, open / view);
            openMet = openMet && open / view <= 1.5;
        }
        sightMet = sightMet && built <= sight;
        std::printf("\n");
        const double paced = medianOf(chat.paced[records]), every = medianOf(chat.every[records]);
        const double pacedRatio = paced / medianOf(chat.paced[empty]), everyRatio = every / medianOf(chat.every[empty]);
        std::printf("      reply of 1000 pieces: paced as shipped %.1f ms (x%.2f of the empty chat), "
                    "every piece rendered %.1f ms (x%.2f)\n",
                    paced, pacedRatio, every, everyRatio);
        pacedMet = pacedMet && pacedRatio <= 1.5;
        everyMet = everyMet && everyRatio <= 1.5;
    }
    // A streamed piece shows in the frame it arrives in: its line reaches the callback within one
    // frame at 60 Hz, even at the 99th percentile.
    reportGoal("stream", "a line reaches its callback within one frame (p99 under 16.7 ms)",
               medianOf(streamP99) < 16700);
    // 100 MB/s is beyond any link a reply arrives over, so the splitter never holds a line back.
    reportGoal("stream", "the line splitter cuts at least 100 MB/s", throughput.splitterMBps >= 100);
    reportGoal("stream", "a reply into a chat of 50 or 200 records costs at most 1.5x the same into an empty chat, "
                         "paced as shipped", pacedMet);
    reportGoal("stream", "the same with every piece rendered", everyMet);
    reportGoal("stream", "opening a chat costs at most 1.5x one markdown view of its text", openMet);
    reportGoal("stream", "an opened chat's first frame has made at most the records in sight", sightMet);
    return 0;
}
