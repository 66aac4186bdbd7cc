// The UI thread's longest turn while large input arrives: a 1 MB bot reply of HTML (unclosed,
// nested and mixed tags), set at once and streamed; a 5 MB chat reply of 2,000 formulas and 500
// code blocks, set at once and streamed; a 500-row table streamed in 200 pieces, one a
// frame; a list of 100,000 recordings from the service's reply bytes (served on loopback) to the
// recordings tab's tree on screen. A timer that fires every millisecond watches the turns: the
// longest gap between two of its firings is the longest turn the UI thread took. Each prints its
// figure, its goal and whether the run meets it.

#include "bench_app.h"
#include "bench_chat_view.h"
#include "bench_goal.h"
#include "bench_turns.h"
#include "sample_markdown.h"
#include "markdown/zo_markdown_view.h"
#include "records/zo_filelist_rows.h"
#include "records/zo_filelist_state.h"
#include "records/zo_recording_names.h"
#include "service/zo_api.h"
#include "service/zo_task.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr double kGoalMs = 100;
constexpr int kFrameMs = 16;

using bench::ChatView;
using bench::repeatedTo;

// Whether the view shows all of `text` (a view on screen builds a long text over several turns).
bool showsAll(const ChatView& s, const QString& text)
{
    return s.view && s.view->markdown() == text && !s.view->isBuilding();
}

// A reply set at once, from the event loop, to a drawn frame some frames later: the longest turn;
// the turns over the goal go to `over`.
double replyAtOnce(const QString& text, const MarkdownConfig& config, int* over = nullptr)
{
    ChatView s(config);
    TurnWatch watch;
    watch.start();
    QTimer::singleShot(0, s.view, [&s, &text] { s.view->setMarkdown(text); });
    const bool shown = runUntil([&] { return showsAll(s, text); }, 300000);
    QTimer::singleShot(0, &s.frame, [&s] { s.frame.grab(); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    if (over)
        *over = watch.over();
    return shown && s.view->chunkCount() > 0 ? longest : -1;
}

// A reply streamed in `pieces` pieces, one a frame, each set from the event loop: the longest turn;
// the turns over the goal go to `over`.
double replyStreamed(const QString& text, int pieces, const MarkdownConfig& config, int* over = nullptr)
{
    ChatView s(config);
    const qsizetype step = std::max<qsizetype>(1, (text.size() + pieces - 1) / pieces);
    qsizetype sent = 0;
    QTimer feed;
    feed.setInterval(kFrameMs);
    QObject::connect(&feed, &QTimer::timeout, &s.frame, [&] {
        if (!s.view || sent >= text.size())
            return;
        sent = std::min(text.size(), sent + step);
        s.view->setMarkdown(text.left(sent));
    });
    TurnWatch watch;
    watch.start();
    feed.start();
    const bool shown = runUntil([&] { return sent >= text.size() && showsAll(s, text); }, 600000);
    feed.stop();
    QTimer::singleShot(0, &s.frame, [&s] { s.frame.grab(); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    if (over)
        *over = watch.over();
    return shown ? longest : -1;
}

// The service's answer to a list request: `entries` entries, four recordings to each transcript,
// 100 recordings a day, all of one pen.
QByteArray listReply(int entries)
{
    namespace rec = velnor::recording;
    const qint64 firstMidnight = rec::kBase2050 - rec::reversedDay(QStringLiteral("2026-12-14"));
    Json list = Json::array();
    const std::string base = "http://127.0.0.1:1/records/";
    for (int i = 0; int(list.size()) < entries; ++i) {
        const qint64 start = firstMidnight - qint64(i / 100) * 86400 + 3600 + (i % 100) * 300;
        const qint64 n = rec::kBase2050 - start;
        const QString dayKey = rec::dayKey(QDateTime::fromSecsSinceEpoch(start));
        const std::string stem = "PEN0001/" + std::to_string(rec::reversedDay(dayKey)) + "/" + std::to_string(n);
        list.push_back(Json{{"file", stem + ".mp3"}, {"url", base + stem + ".mp3"}, {"size", 4096 * (100 + i % 500)}});
        if (i % 4 == 0 && int(list.size()) < entries)
            list.push_back(Json{{"file", stem + ".json"}, {"url", base + stem + ".json"}, {"size", 2048}});
    }
    return QByteArray::fromStdString(Json{{"code", 0}, {"list", list}}.dump());
}

// Answers every request on loopback with `body` as JSON.
class OneReplyServer : public QTcpServer {
public:
    explicit OneReplyServer(QByteArray body) : m_body(std::move(body))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_seen[socket] += socket->readAll();
                    if (!m_seen[socket].contains("\r\n\r\n"))
                        return;
                    m_seen.remove(socket);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n");
                    socket->write(m_body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QByteArray m_body;
    QHash<QTcpSocket*, QByteArray> m_seen;
};

// The recordings tab reloads a list of `entries` entries: from the request to its tree on screen,
// the longest turn; the rows shown go to `rows`.
double listReload(int entries, int* rows)
{
    OneReplyServer server(listReply(entries));
    if (!server.listen(QHostAddress::LocalHost))
        return -1;
    Velnor_API api(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    api.protocol = QStringLiteral("http");
    Velnor_FileListState state(&api);
    auto rowMaker = std::make_shared<Velnor_RecordingRows>(&api, &state);
    ZoTreeView view({}, state.controller());
    Velnor_RecordingRows::drawInto(&view, rowMaker);
    view.resize(1280, 800);
    view.show();
    QCoreApplication::processEvents();

    TurnWatch watch;
    watch.start();
    bool done = false;
    bool listed = false;
    QTimer::singleShot(0, &state, [&] {
        velnor::startTask([](Velnor_FileListState* s, bool* ok, bool* finished) -> QCoro::Task<> {
            *ok = co_await s->reload();
            *finished = true;
        }(&state, &listed, &done));
    });
    const bool finished = runUntil([&] { return done; }, 300000);
    QTimer::singleShot(0, &view, [&view] { view.grab(); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    *rows = int(state.controller()->visibleRows().size());
    return finished && listed ? longest : -1;
}

bool report(const char* what, double ms)
{
    if (ms < 0)
        std::printf("UI turns: %s: did not finish\n", what);
    else
        std::printf("UI turns: %s: longest turn %.1f ms\n", what, ms);
    return ms >= 0 && ms <= kGoalMs;
}

}  // namespace

int main(int argc, char** argv)
{
    const bench::AppWithDocuments app(argc, argv);
    const MarkdownConfig bot = MarkdownConfig::botPanel(false);
    replyAtOnce(QStringLiteral("warm <b>up</b> $x$"), bot);

    // 1 MB bot replies of HTML in one paragraph.
    constexpr qsizetype kMegabyte = 1 << 20;
    const struct {
        const char* name;
        QString piece;
    } replies[] = {
        {"unclosed <b>", QStringLiteral("<b>")},
        {"nested <div>", QStringLiteral("<div>")},
        {"<span><div>", QStringLiteral("<span><div>")},
        {"closed <b>", QStringLiteral("<b>x</b> ")},
    };
    bool repliesMet = true;
    for (const auto& r : replies) {
        const QString text = repeatedTo(r.piece, kMegabyte);
        const double once = replyAtOnce(text, bot);
        const double streamed = replyStreamed(text, 100, bot);
        const bool a = report(qPrintable(QStringLiteral("1 MB bot reply of %1, at once").arg(QLatin1String(r.name))), once);
        const bool b = report(qPrintable(QStringLiteral("1 MB bot reply of %1, in 100 pieces").arg(QLatin1String(r.name))),
                              streamed);
        repliesMet = repliesMet && a && b;
    }
    reportGoal("UI turns, 1 MB bot reply", "no UI turn over 100 ms, at once or streamed", repliesMet);

    // A 5 MB chat reply of 2,000 formulas and 500 code blocks, set at once and streamed in 1,000
    // pieces, one a frame.
    {
        const QString course = QString::fromStdString(bench::courseReply(500));
        std::printf("UI turns: long chat reply of %lld characters\n", static_cast<long long>(course.size()));
        const MarkdownConfig chat = MarkdownConfig::standard(false);
        int overOnce = 0, overStreamed = 0;
        const double once = replyAtOnce(course, chat, &overOnce);
        const double streamed = replyStreamed(course, 1000, chat, &overStreamed);
        const bool a = report("5 MB chat reply, at once", once);
        const bool b = report("5 MB chat reply, in 1,000 pieces", streamed);
        std::printf("UI turns: 5 MB chat reply: turns over 100 ms: %d at once, %d streamed\n", overOnce, overStreamed);
        reportGoal("UI turns, 5 MB chat reply", "2,000 formulas and 500 code blocks with no UI turn over 100 ms, at once or streamed",
                   a && b);
    }

    // A realistic 500-row table of five columns (24 KB), streamed in 200 pieces into a chat reply.
    QString table = QStringLiteral("Here is the table:\n\n| # | name | flag | code | f |\n|---|---|---|---|---|\n");
    for (int i = 0; i < 500; ++i)
        table += QStringLiteral("| %1 | name %1 | **v** | `c%1` | $x_{%1}$ |\n").arg(i);
    const double tableMs = replyStreamed(table, 200, MarkdownConfig::standard(false));
    reportGoal("UI turns, streamed table", "500 rows streamed in 200 pieces with no UI turn over 100 ms",
               report("500-row table in 200 pieces", tableMs));

    // The recordings tab's list of 100,000 entries.
    int rows = 0;
    const double listMs = listReload(100000, &rows);
    std::printf("UI turns: recordings list: %d rows visible\n", rows);
    reportGoal("UI turns, recordings list", "100,000 entries to the tree on screen with no UI turn over 100 ms",
               report("recordings list of 100,000 entries", listMs) && rows > 0);
    return 0;
}
