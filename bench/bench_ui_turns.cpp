// The UI thread's longest turn while large input arrives: a 1 MB bot reply of HTML (unclosed,
// nested and mixed tags), set at once and streamed; a 5 MB chat reply of 2,000 formulas and 500
// code blocks, set at once and streamed; a 500-row table streamed in 200 pieces, one a
// frame; input of hostile shape (20 links to a tall picture served on loopback, a table
// of 300 columns, tables at the bound of cells set at once and resized, tables past the bound
// streamed, a long table resized while scrolled to its end, formatting elements the HTML parser
// opens again, the 5 MB reply in 2,000 pieces, bodies without end downloaded into the file cache
// and to a file, paragraphs without a blank: Chinese text, base64, a bot reply of one tag and a
// run of megabytes; avatars and a reply's pictures of 39 MB, a flow of 20,000 nodes imported into
// the flow list beside another); a list of 100,000 recordings
// from the service's reply bytes (served on loopback) to the recordings tab's tree on screen. A
// timer that fires every millisecond watches the turns: the processor time the UI thread spent
// between two of its firings is the time of the turn it took (other work on the machine does not
// count). Each prints its figure, its goal and whether the run meets it; the hostile input also
// the turns over 100 ms and the most memory the process held above the start.
//
// Arguments, when given, name the parts to run ("html", "chat", "table", "hostile", "list"), or
// parts of the hostile input ("hostile-replies", "hostile-tables", "hostile-resized",
// "hostile-long", "hostile-endless", "hostile-blankless", "hostile-bodies").

#include "bench_app.h"
#include "bench_bodies.h"
#include "bench_chat_view.h"
#include "bench_goal.h"
#include "bench_turns.h"
#include "peak_memory.h"
#include "sample_markdown.h"
#include "markdown/md_builder.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_markdown_view.h"
#include "records/zo_filelist_rows.h"
#include "records/zo_filelist_state.h"
#include "records/zo_recording_names.h"
#include "service/zo_api.h"
#include "service/zo_network_cache.h"
#include "service/zo_task.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <semaphore>
#include <zlib.h>

namespace {

constexpr double kGoalMs = 100;
constexpr int kFrameMs = 16;

using bench::ChatView;
using bench::repeatedTo;

// Draws the frame as the screen does, at once: what shows of the view. Not grab(), which first
// sends every child widget its pending moves and resizes and renders them all, a cost that grows
// with the chunks of a long reply and that no frame on screen pays.
void drawFrame(ChatView& s) { s.frame.repaint(); }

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
    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
    watch.start();
    QTimer::singleShot(0, s.view, [&s, &text] { s.view->setMarkdown(text); });
    const bool shown = runUntil([&] { return showsAll(s, text); }, 300000);
    QTimer::singleShot(0, &s.frame, [&s] { drawFrame(s); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    if (over)
        *over = watch.over();
    return shown && s.view->chunkCount() > 0 ? longest : -1;
}

// A reply streamed in `pieces` pieces, one a frame, each set from the event loop: the longest turn;
// the turns over the goal go to `over`. Each piece is appended to the reply in place, as the chat
// keeps the reply it streams, and the whole reply set.
double replyStreamed(const QString& text, int pieces, const MarkdownConfig& config, int* over = nullptr)
{
    ChatView s(config);
    const qsizetype step = std::max<qsizetype>(1, (text.size() + pieces - 1) / pieces);
    qsizetype sent = 0;
    QString reply;
    QTimer feed;
    feed.setInterval(kFrameMs);
    QObject::connect(&feed, &QTimer::timeout, &s.frame, [&] {
        if (!s.view || sent >= text.size())
            return;
        const qsizetype next = std::min(text.size(), sent + step);
        reply.append(QStringView(text).mid(sent, next - sent));
        sent = next;
        s.view->setMarkdown(reply);
    });
    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
    watch.start();
    feed.start();
    const bool shown = runUntil([&] { return sent >= text.size() && showsAll(s, text); }, 600000);
    feed.stop();
    QTimer::singleShot(0, &s.frame, [&s] { drawFrame(s); });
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

    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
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

// A PNG of `width` x `height` pixels, all transparent black, deflated a row at a time: a few
// hundred KB that decode to four bytes a pixel.
QByteArray blankPng(quint32 width, quint32 height)
{
    auto big = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return big(quint32(data.size())) + typed
               + big(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    };
    QByteArray idat;
    z_stream z{};
    deflateInit(&z, 9);
    const QByteArray row(int(1 + 4 * width), '\0');
    QByteArray out(64 * 1024, '\0');
    for (quint32 y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const QByteArray header = big(width) + big(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) + chunk("IEND", {});
}

// Answers "/png/W/H/<any>" on loopback with a blank PNG of that size (made once for each size, or
// before with prepare(): the time it takes is no turn of the client's); counts the pictures sent.
class PictureServer : public QTcpServer {
public:
    PictureServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    int sent() const { return m_sent; }
    void prepare(quint32 w, quint32 h) { m_pngs.insert(QStringLiteral("%1x%2").arg(w).arg(h), blankPng(w, h)); }

private:
    void answer(QTcpSocket* socket)
    {
        QByteArray& seen = m_seen[socket];
        seen += socket->readAll();
        if (!seen.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> path = seen.split(' ').value(1).split('/');
        m_seen.remove(socket);
        const quint32 w = path.value(2).toUInt();
        const quint32 h = path.value(3).toUInt();
        if (path.value(1) != "png" || w == 0 || h == 0) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const QString key = QStringLiteral("%1x%2").arg(w).arg(h);
        if (!m_pngs.contains(key))
            m_pngs.insert(key, blankPng(w, h));
        const QByteArray& body = m_pngs[key];
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n");
        socket->write(body);
        socket->disconnectFromHost();
        ++m_sent;
    }
    QHash<QTcpSocket*, QByteArray> m_seen;
    QHash<QString, QByteArray> m_pngs;
    int m_sent = 0;
};

// Whether every picture the view's texts asked for has come and shows as it will stay.
bool picturesSettled(const ChatView& s, int expected, const PictureServer& server)
{
    if (!s.view || server.sent() < expected)
        return false;
    for (const MdTextView* t : s.view->findChildren<MdTextView*>())
        if (t->picturesPending() > 0)
            return false;
    return true;
}

// A chat reply of `links` links to a picture of `width` x `height` served on loopback, set at
// once: the longest turn from the text to its pictures shown; the most memory held above the
// start goes to `heldMb`.
double replyWithPictures(int links, int width, int height, double* heldMb)
{
    PictureServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return -1;
    server.prepare(quint32(width), quint32(height));
    QString text;
    for (int i = 0; i < links; ++i)
        text += QStringLiteral("![t%1](http://127.0.0.1:%2/png/%3/%4/%1.png) ")
                    .arg(i).arg(server.serverPort()).arg(width).arg(height);
    ChatView s(MarkdownConfig::standard(false));
    testsupport::PeakMemory memory;
    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
    watch.start();
    QTimer::singleShot(0, s.view, [&s, &text] { s.view->setMarkdown(text); });
    const bool shown = runUntil([&] { return showsAll(s, text) && picturesSettled(s, links, server); }, 600000);
    QTimer::singleShot(0, &s.frame, [&s] { drawFrame(s); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    *heldMb = double(memory.growth()) / (1024 * 1024);
    return shown ? longest : -1;
}

// A table of `cols` columns: its header, its delimiter row, and `lines` plain lines, each a row.
QString wideTable(int cols, int lines)
{
    QString text = QStringLiteral("|");
    for (int c = 0; c < cols; ++c)
        text += QStringLiteral("h%1|").arg(c);
    text += QStringLiteral("\n|") + QStringLiteral("---|").repeated(cols) + QLatin1Char('\n');
    text += QStringLiteral("x\n").repeated(lines);
    return text;
}

// A table at the bound of cells: a header of `cols` columns and as many rows as a table shows,
// each cell a word and a number (every fifth a formula when `formulas`).
QString tableAtBound(int cols, bool formulas)
{
    QString text = QStringLiteral("Here is the table:\n\n|");
    for (int c = 0; c < cols; ++c)
        text += QStringLiteral(" h%1 |").arg(c);
    text += QStringLiteral("\n|") + QStringLiteral("---|").repeated(cols) + QLatin1Char('\n');
    const int rows = MdBuilder::kMaxTableCells / cols - 1;
    for (int r = 0; r < rows; ++r) {
        text += QLatin1Char('|');
        for (int c = 0; c < cols; ++c)
            text += formulas && c % 5 == 4 ? QStringLiteral(" $x_{%1}$ |").arg(r) : QStringLiteral(" cell %1.%2 |").arg(r).arg(c);
        text += QLatin1Char('\n');
    }
    return text;
}

// A reply set at once and shown (scrolled to its end when `atEnd`), then its view made narrower
// and wider again: the longest turn from the first resize to the frames after the last; the turns
// over the goal go to `over`.
double replyResized(const QString& text, const MarkdownConfig& config, bool atEnd = false, int* over = nullptr)
{
    ChatView s(config);
    s.view->setMarkdown(text);
    if (!runUntil([&] { return showsAll(s, text); }, 300000))
        return -1;
    runFor(10 * kFrameMs);
    auto toEnd = [&s, atEnd] {
        if (atEnd)
            s.frame.verticalScrollBar()->setValue(s.frame.verticalScrollBar()->maximum());
    };
    toEnd();
    runFor(10 * kFrameMs);
    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
    watch.start();
    QTimer::singleShot(0, &s.frame, [&s, &toEnd] {
        s.frame.resize(520, 900);
        toEnd();
    });
    runFor(20 * kFrameMs);
    QTimer::singleShot(0, &s.frame, [&s, &toEnd] {
        s.frame.resize(760, 900);
        toEnd();
    });
    const bool shown = runUntil([&] { return showsAll(s, text); }, 300000);
    runFor(20 * kFrameMs);
    QTimer::singleShot(0, &s.frame, [&s] { drawFrame(s); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    if (over)
        *over = watch.over();
    return shown ? longest : -1;
}

// A table of `cols` columns and `rows` rows below its header, each cell a word and a number.
QString tableOf(int cols, int rows)
{
    QString text = QStringLiteral("Here is the table:\n\n|");
    for (int c = 0; c < cols; ++c)
        text += QStringLiteral(" h%1 |").arg(c);
    text += QStringLiteral("\n|") + QStringLiteral("---|").repeated(cols) + QLatin1Char('\n');
    for (int r = 0; r < rows; ++r) {
        text += QLatin1Char('|');
        for (int c = 0; c < cols; ++c)
            text += QStringLiteral(" cell %1.%2 |").arg(r).arg(c);
        text += QLatin1Char('\n');
    }
    return text;
}

// Serves a body without end on loopback from a thread of its own (what it costs is no turn of the
// UI thread): every request is answered with 64 KB pieces, chunked or (at "/close-delimited")
// with no length, for as long as the client reads.
class EndlessSource : public QThread {
public:
    ~EndlessSource() override
    {
        quit();
        wait();
    }
    // Starts serving; the port, 0 when it could not listen.
    quint16 serve()
    {
        start();
        m_ready.acquire();
        return m_port;
    }

protected:
    void run() override
    {
        QTcpServer server;
        m_port = server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                answer(socket);
        });
        m_ready.release();
        exec();
    }

private:
    static void answer(QTcpSocket* socket)
    {
        static const QByteArray piece(64 * 1024, 'a');
        static const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n") || request->startsWith("done"))
                return;
            const bool chunked = !request->startsWith("GET /close-delimited");
            *request = "done";
            socket->write(chunked ? "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                    "Transfer-Encoding: chunked\r\n\r\n"
                                  : "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            auto more = [socket, chunked] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024)
                    socket->write(chunked ? chunk : piece);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    std::binary_semaphore m_ready{0};
    quint16 m_port = 0;
};

// A download from `url` until it ends (refused at its bound), with `start` starting it: the longest
// turn meanwhile; the turns over the goal go to `over`, whether it ended refused at the bound to
// `refused`.
double downloadEndless(const std::function<QCoro::Task<QString>()>& start, int* over, bool* refused)
{
    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
    watch.start();
    bool done = false;
    QString error;
    velnor::startTask([](std::function<QCoro::Task<QString>()> f, QString* error, bool* done) -> QCoro::Task<> {
        QCoro::Task<QString> task = f();
        *error = co_await std::move(task);
        *done = true;
    }(start, &error, &done));
    const bool finished = runUntil([&] { return done; }, 600000);
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    *over = watch.over();
    *refused = error.contains(QStringLiteral("larger than"));
    if (!*refused)
        std::printf("UI turns: download ended with: %s\n", qPrintable(error));
    return finished ? longest : -1;
}

// `paragraphs` paragraphs of <div><b id=N></div> 650 times.
QString reopenedFormatting(int paragraphs)
{
    QString paragraph;
    for (int i = 0; i < 650; ++i)
        paragraph += QStringLiteral("<div><b id=%1></div>").arg(i);
    QStringList all;
    for (int p = 0; p < paragraphs; ++p)
        all << paragraph;
    return all.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

// 30 groups of <div> and 30 <b id=N> closed by </div> before a <caption> (which the HTML parser
// ignores outside a table), then <div>x</div> 520 times: before each x the parser opens again
// every <b> still in its list.
QString captionMarkers()
{
    QString text;
    for (int g = 0; g < 30; ++g) {
        text += QStringLiteral("<div>");
        for (int k = 0; k < 30; ++k)
            text += QStringLiteral("<b id=%1>").arg(30 * g + k);
        text += QStringLiteral("</div><caption>");
    }
    return text + QStringLiteral("<div>x</div>").repeated(520);
}

// Runs `f` (which returns the longest turn) and gives the most memory held above the start.
double withPeakMemory(const std::function<double()>& f, double* heldMb)
{
    testsupport::PeakMemory memory;
    const double ms = f();
    *heldMb = double(memory.growth()) / (1024 * 1024);
    return ms;
}

using HostileReport = std::function<void(const char* what, double ms, double heldMb, int over)>;

// Paragraphs without a blank, which are cut into parts between any two characters: Chinese text
// streamed in 200 pieces and set at once, base64, and a bot reply of one tag and a run of letters.
void paragraphsWithoutBlanks(const HostileReport& hostile)
{
    const MarkdownConfig chat = MarkdownConfig::standard(false);
    const MarkdownConfig bot = MarkdownConfig::botPanel(false);
    double held = 0;
    int over = 0;
    for (const int chars : {150000, 300000}) {
        const QString cjk = repeatedTo(QStringLiteral("数学"), chars);
        const double ms = withPeakMemory([&] { return replyStreamed(cjk, 200, chat, &over); }, &held);
        hostile(qPrintable(QStringLiteral("%1 Chinese characters without a blank, in 200 pieces").arg(chars)), ms, held, over);
    }
    const QString cjk = repeatedTo(QStringLiteral("数学"), 1900000);
    const double cjkOnce = withPeakMemory([&] { return replyAtOnce(cjk, chat, &over); }, &held);
    hostile("1.9 M Chinese characters without a blank, at once", cjkOnce, held, over);
    QByteArray bytes(768 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xff);
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    const double base64Once = withPeakMemory([&] { return replyAtOnce(base64, chat, &over); }, &held);
    hostile("1 MB of base64, at once", base64Once, held, over);
    for (const qsizetype mb : {4, 8}) {
        const QString run = QStringLiteral("<b>") + QString(mb * 1000 * 1000, QLatin1Char('a'));
        const double ms = withPeakMemory([&] { return replyAtOnce(run, bot, &over); }, &held);
        hostile(qPrintable(QStringLiteral("bot reply of <b> and %1 MB without a blank, at once").arg(mb)), ms, held, over);
    }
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
    const QStringList parts = QCoreApplication::arguments().mid(1);
    auto wants = [&parts](const char* part) {
        const QString name = QLatin1String(part);
        return parts.isEmpty() || parts.contains(name) || (name.startsWith(QLatin1String("hostile")) && parts.contains(QLatin1String("hostile")));
    };
    auto wantsAny = [&wants](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), wants);
    };
    const MarkdownConfig bot = MarkdownConfig::botPanel(false);
    // The first reply of each kind loads fonts, the highlighter and the typesetter's tables.
    replyAtOnce(QStringLiteral("warm <b>up</b> $x$"), bot);
    replyAtOnce(QStringLiteral("warm *up* $x$\n\n```python\nx = 1\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"),
                MarkdownConfig::standard(false));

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
    if (wants("html")) {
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
    }

    // A 5 MB chat reply of 2,000 formulas and 500 code blocks, set at once and streamed in 1,000
    // pieces, one a frame.
    if (wants("chat")) {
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
    if (wants("table")) {
        QString table = QStringLiteral("Here is the table:\n\n| # | name | flag | code | f |\n|---|---|---|---|---|\n");
        for (int i = 0; i < 500; ++i)
            table += QStringLiteral("| %1 | name %1 | **v** | `c%1` | $x_{%1}$ |\n").arg(i);
        const double tableMs = replyStreamed(table, 200, MarkdownConfig::standard(false));
        reportGoal("UI turns, streamed table", "500 rows streamed in 200 pieces with no UI turn over 100 ms",
                   report("500-row table in 200 pieces", tableMs));
    }

    // Input of hostile shape: each within 100 ms a turn and 300 MB.
    if (wantsAny({"hostile-replies", "hostile-tables", "hostile-resized", "hostile-long", "hostile-endless",
                  "hostile-blankless"})) {
        bool met = true;
        auto hostile = [&met](const char* what, double ms, double heldMb, int over = -1) {
            const bool ok = report(what, ms) && heldMb < 300;
            if (over >= 0)
                std::printf("UI turns: %s: turns over 100 ms: %d\n", what, over);
            std::printf("UI turns: %s: most memory held %.1f MB\n", what, heldMb);
            met = met && ok;
        };
        const MarkdownConfig chat = MarkdownConfig::standard(false);
        double held = 0;
        int over = 0;
        if (wants("hostile-replies")) {
            const double pictures = replyWithPictures(20, 400, 80000, &held);
            hostile("20 links to a 400 x 80,000 picture", pictures, held);
            const QString wide = wideTable(300, 400);
            const double wideOnce = withPeakMemory([&] { return replyAtOnce(wide, chat); }, &held);
            hostile("table of 300 columns and 400 lines, at once", wideOnce, held);
            const double wideStreamed = withPeakMemory([&] { return replyStreamed(wide, 100, chat); }, &held);
            hostile("table of 300 columns and 400 lines, in 100 pieces", wideStreamed, held);
            for (const auto& [cols, formulas] : {std::pair{5, true}, std::pair{MdBuilder::kMaxTableColumns, false}}) {
                const QString bound = tableAtBound(cols, formulas);
                const QString shape = QStringLiteral("table at the bound of %1 columns%2").arg(cols).arg(formulas ? QStringLiteral(" with formulas") : QString());
                const double boundOnce = withPeakMemory([&] { return replyAtOnce(bound, chat); }, &held);
                hostile(qPrintable(shape + QStringLiteral(", at once")), boundOnce, held);
                const double boundResized = withPeakMemory([&] { return replyResized(bound, chat); }, &held);
                hostile(qPrintable(shape + QStringLiteral(", resized")), boundResized, held);
            }
            const QString reopened = reopenedFormatting(20);
            const double reopenedOnce = withPeakMemory([&] { return replyAtOnce(reopened, bot); }, &held);
            hostile("20 paragraphs of <div><b id=N></div> x 650, at once", reopenedOnce, held);
            const QString caption = captionMarkers();
            const double captionOnce = withPeakMemory([&] { return replyAtOnce(caption, bot, &over); }, &held);
            hostile("<b id=N> closed before a <caption>, then <div>x</div> x 520, at once", captionOnce, held, over);
            const double captionStreamed = withPeakMemory([&] { return replyStreamed(caption, 100, bot, &over); }, &held);
            hostile("<b id=N> closed before a <caption>, then <div>x</div> x 520, in 100 pieces", captionStreamed, held, over);
        }

        // Tables past the bound of cells, streamed: the rows past it come as plain lines.
        for (const auto& [cols, rows] : {std::pair{5, 1000}, std::pair{32, 200}, std::pair{5, 4000}, std::pair{3, 8000}}) {
            if (!wants("hostile-tables"))
                break;
            const QString table = tableOf(cols, rows);
            const double streamed = withPeakMemory([&] { return replyStreamed(table, 100, chat, &over); }, &held);
            const QString what = QStringLiteral("table of %1 columns and %2 rows, in 100 pieces").arg(cols).arg(rows);
            hostile(qPrintable(what), streamed, held, over);
        }
        // A long table resized while the view shows its end.
        for (const auto& [cols, rows] : {std::pair{5, 511}, std::pair{5, 4000}}) {
            if (!wants("hostile-resized"))
                break;
            const QString table = tableOf(cols, rows);
            const double resized = withPeakMemory([&] { return replyResized(table, chat, true, &over); }, &held);
            const QString what = QStringLiteral("table of %1 columns and %2 rows, resized at its end").arg(cols).arg(rows);
            hostile(qPrintable(what), resized, held, over);
        }
        // The 5 MB chat reply in 2,000 pieces.
        if (wants("hostile-long")) {
            const QString course = QString::fromStdString(bench::courseReply(500));
            const double courseStreamed = withPeakMemory([&] { return replyStreamed(course, 2000, chat, &over); }, &held);
            hostile("5 MB chat reply, in 2,000 pieces", courseStreamed, held, over);
        }

        if (wants("hostile-blankless"))
            paragraphsWithoutBlanks(hostile);

        // Bodies without end, into the file cache and to a file.
        EndlessSource source;
        const bool endless = wants("hostile-endless");
        const quint16 port = endless ? source.serve() : 0;
        QTemporaryDir folder;
        for (const char* path : {"chunked", "close-delimited"}) {
            if (!endless)
                break;
            const QString url = QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(QLatin1String(path));
            bool refused = false;
            const double cached = withPeakMemory(
                [&] {
                    return downloadEndless(
                        [url]() -> QCoro::Task<QString> {
                            const CachedFile f = co_await OssFileCache(url);
                            co_return f.error;
                        },
                        &over, &refused);
                },
                &held);
            hostile(qPrintable(QStringLiteral("endless %1 body into the file cache").arg(QLatin1String(path))),
                    refused ? cached : -1, held, over);
            const QString target = folder.filePath(QStringLiteral("endless.bin"));
            const double saved = withPeakMemory(
                [&] {
                    return downloadEndless(
                        [url, target]() -> QCoro::Task<QString> {
                            QCoro::Task<velnor::DownloadResult> download =
                                velnor::downloadToFile(url, target, {}, {}, kMaxDocumentBytes);
                            const velnor::DownloadResult r = co_await std::move(download);
                            co_return r.error;
                        },
                        &over, &refused);
                },
                &held);
            hostile(qPrintable(QStringLiteral("endless %1 body to a file").arg(QLatin1String(path))), refused ? saved : -1,
                    held, over);
        }
        reportGoal("UI turns, hostile input",
                   "tall pictures, a table of 300 columns, tables past the bound streamed or resized at their end, "
                   "reopened formatting elements, a 5 MB reply in 2,000 pieces, bodies without end and paragraphs "
                   "without a blank with no UI turn over 100 ms and under 300 MB held",
                   met);
    }

    // Large bodies: avatars and a reply's pictures of 39 MB, a flow of 20,000 nodes imported.
    if (wants("hostile-bodies"))
        reportGoal("UI turns, large bodies",
                   "one avatar of 39 MB, three at once, a reply with three pictures of 39 MB and a flow of 20,000 "
                   "nodes imported with no UI turn over 100 ms",
                   bench::bodies::largeBodies());

    // The recordings tab's list of 100,000 entries.
    if (wants("list")) {
        int rows = 0;
        const double listMs = listReload(100000, &rows);
        std::printf("UI turns: recordings list: %d rows visible\n", rows);
        reportGoal("UI turns, recordings list", "100,000 entries to the tree on screen with no UI turn over 100 ms",
                   report("recordings list of 100,000 entries", listMs) && rows > 0);
    }
    return 0;
}
