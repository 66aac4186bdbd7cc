#pragma once
// Large bodies on their way to the screen: the UI thread's longest turn (its processor time) while
// one 39 MB avatar, three at once, a chat reply with three 39 MB pictures and a flow of 20,000
// nodes imported into the flow list arrive from loopback. The bodies are served from a thread of
// their own, so what serving them costs is no turn of the UI thread.

#include "bench_chat_view.h"
#include "bench_turns.h"
#include "kit/zo_avatar.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_markdown_view.h"
#include "service/zo_api.h"
#include "service/zo_globalvar.h"
#include "workspace/af_flow.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <semaphore>
#include <zlib.h>

namespace bench::bodies {

constexpr double kGoalMs = 100;
constexpr int kFrameMs = 16;

// A PNG of `width` x `height` pixels of noise, stored without compression: about three bytes a
// pixel on the wire.
inline QByteArray noisePng(quint32 width, quint32 height)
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
    QByteArray raw(qsizetype(height) * (1 + 3 * qsizetype(width)), '\0');
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        raw[i] = char(x);
    }
    for (quint32 y = 0; y < height; ++y)
        raw[qsizetype(y) * (1 + 3 * qsizetype(width))] = 0;  // no filter
    uLongf bound = compressBound(uLong(raw.size()));
    QByteArray idat(qsizetype(bound), '\0');
    compress2(reinterpret_cast<Bytef*>(idat.data()), &bound, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 0);
    idat.resize(qsizetype(bound));
    const QByteArray header = big(width) + big(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) + chunk("IEND", {});
}

// An HTTP server on loopback on a thread of its own. `answer` runs there for each request (its
// method, path with query and body) and gives the status and the body of the reply, sent with its
// length.
class BodyServer : public QThread {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray type = "application/octet-stream";
    };
    using Answer = std::function<Reply(const QByteArray& method, const QByteArray& path, const QByteArray& body)>;

    explicit BodyServer(Answer answer) : m_answer(std::move(answer)) {}
    ~BodyServer() override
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
    int sent() const { return m_sent.loadAcquire(); }

protected:
    void run() override
    {
        QTcpServer server;
        m_port = server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                take(socket);
        });
        m_ready.release();
        exec();
    }

private:
    void take(QTcpSocket* socket)
    {
        auto seen = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, seen] {
            if (seen->startsWith("done"))
                return;
            *seen += socket->readAll();
            const qsizetype end = seen->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = seen->left(end);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (seen->size() < end + 4 + length)
                return;
            const QList<QByteArray> request = head.left(head.indexOf('\r')).split(' ');
            const Reply r = m_answer(request.value(0), request.value(1), seen->mid(end + 4, length));
            *seen = "done";
            socket->write("HTTP/1.1 " + QByteArray::number(r.status) + " OK\r\nContent-Type: " + r.type +
                          "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n");
            socket->write(r.body);
            socket->disconnectFromHost();
            m_sent.fetchAndAddRelease(1);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    Answer m_answer;
    std::binary_semaphore m_ready{0};
    quint16 m_port = 0;
    QAtomicInt m_sent;
};

// `count` avatars given the addresses of as many pictures at once, from the event loop, to each
// showing what it got: the longest turn; how many show their picture goes to `shown`.
inline double avatarsLoaded(quint16 port, int count, int* shown, const char* kind = "avatar")
{
    QWidget frame;
    auto* row = new QHBoxLayout(&frame);
    std::vector<ZoAvatar*> avatars;
    int settled = 0;
    *shown = 0;
    for (int i = 0; i < count; ++i) {
        auto* a = new ZoAvatar(64, &frame);
        row->addWidget(a);
        QObject::connect(a, &ZoAvatar::loaded, &frame, [&settled, shown](bool ok) {
            ++settled;
            *shown += ok ? 1 : 0;
        });
        avatars.push_back(a);
    }
    frame.show();
    QCoreApplication::processEvents();
    static int round = 0;
    ++round;
    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
    watch.start();
    QTimer::singleShot(0, &frame, [&] {
        for (int i = 0; i < count; ++i)
            avatars[size_t(i)]->setUrl(QStringLiteral("http://127.0.0.1:%1/%2/%3/%4.png").arg(port).arg(QLatin1String(kind)).arg(round).arg(i));
    });
    const bool finished = runUntil([&] { return settled == count; }, 600000);
    QTimer::singleShot(0, &frame, [&frame] { frame.grab(); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    return finished ? longest : -1;
}

// A chat reply of `count` links to pictures on loopback, set at once: the longest turn from the
// text to every picture settled (shown or left a link); how many show goes to `shown`.
inline double replyWithLargePictures(quint16 port, int count, int* shown)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("![p%1](http://127.0.0.1:%2/reply/%1.png)\n\n").arg(i).arg(port);
    ChatView s(MarkdownConfig::standard(false));
    auto settled = [&s, &text] {
        if (!s.view || s.view->markdown() != text || s.view->isBuilding())
            return false;
        const QList<MdTextView*> texts = s.view->findChildren<MdTextView*>();
        for (const MdTextView* t : texts)
            if (t->picturesPending() > 0)
                return false;
        return !texts.isEmpty();
    };
    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
    watch.start();
    QTimer::singleShot(0, s.view, [&s, &text] { s.view->setMarkdown(text); });
    const bool finished = runUntil(settled, 600000);
    QTimer::singleShot(0, &s.frame, [&s] { s.frame.grab(); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    *shown = 0;
    if (s.view)
        for (const MdTextView* t : s.view->findChildren<MdTextView*>())
            for (const QString& url : t->requestedImages())
                *shown += t->image(url) ? 1 : 0;
    return finished ? longest : -1;
}

// A flow document of `nodes` language-model nodes in rows of 40, each linked to the next in its
// row, written as the designer writes it.
inline QByteArray flowDocument(int nodes)
{
    Json elements = Json::array();
    for (int i = 0; i < nodes; ++i) {
        Json next = Json::array();
        if ((i + 1) % 40 != 0 && i + 1 < nodes)
            next.push_back(Json{{"destElementId", "e" + std::to_string(i + 1)},
                                {"arrowParams", {{"thickness", 1.7}, {"headRadius", 6}, {"style", 0}}},
                                {"pivots", Json::array()}});
        elements.push_back(Json{{"id", "e" + std::to_string(i)},
                                {"positionDx", 20 + (i % 40) * 300},
                                {"positionDy", 20 + (i / 40) * 420},
                                {"size.width", 260},
                                {"size.height", 380},
                                {"text", "LLM"},
                                {"kind", 0},
                                {"handlers", {0, 1, 2, 3}},
                                {"data",
                                 {{"name", "LLM" + std::to_string(i + 1)},
                                  {"type", "LLM"},
                                  {"properties",
                                   {{"prompt", {{"title", "提示词"}, {"type", "string"}, {"maxLength", 2000}, {"value", "p"}}}}}}},
                                {"next", std::move(next)}});
    }
    return QByteArray::fromStdString(Json{{"elements", std::move(elements)}, {"gridBackgroundParams", {{"gridSquare", 20}}}}.dump(2));
}

// The flow list keeping what is stored on loopback, from `stored` on: "/flowlist" lists the flows
// stored, "/updateflow" stores one; nothing else is there.
inline BodyServer::Answer flowService(Json stored)
{
    auto flows = std::make_shared<Json>(std::move(stored));
    return [flows](const QByteArray& method, const QByteArray& path, const QByteArray& body) -> BodyServer::Reply {
        if (method == "GET" && path.startsWith("/flowlist")) {
            const bool shared = path.contains("flowtype=SHARED");
            return {200, QByteArray::fromStdString(Json{{"code", 0}, {"data", shared ? Json::array() : *flows}}.dump()), "application/json"};
        }
        if (method == "POST" && path.startsWith("/updateflow")) {
            Json b = Json::parse(body.toStdString(), nullptr, false);
            if (!b.is_object())
                return {200, R"({"code":1,"msg":"not JSON"})", "application/json"};
            flows->push_back(Json{{"id", flows->size() + 1}, {"name", b["name"]}, {"callid", b["callid"]},
                                  {"content", b["content"]}, {"alias", ""}, {"type", ""}, {"description", ""}});
            return {200, R"({"code":0})", "application/json"};
        }
        return {404, {}, "text/plain"};
    };
}

// A flow of `nodes` nodes imported into the flow list as a user does (the import button, the name,
// the file) beside a flow of the same size stored before: from the name's confirmation to the
// flow's card on screen, the longest turn; the document's size in MB goes to `mb`. Together the two
// flows make a list reply longer than a reply of another kind may be.
inline double flowImported(int nodes, double* mb)
{
    const QByteArray doc = flowDocument(nodes);
    *mb = double(doc.size()) / 1e6;
    const Json before = Json::array({Json{{"id", 1}, {"name", "Stored"}, {"callid", "f-stored"}, {"content", doc.toStdString()},
                                          {"alias", ""}, {"type", ""}, {"description", ""}}});
    BodyServer server(flowService(before));
    const quint16 port = server.serve();
    if (!port)
        return -1;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.flow"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(doc) != doc.size())
            return -1;
    }
    Velnor_API api(QStringLiteral("127.0.0.1:%1").arg(port));
    api.protocol = QStringLiteral("http");
    QWidget window;
    window.resize(1280, 800);
    g_navigatorKey = &window;
    auto* page = new AIFlow_Flowmanager(&api, &window);
    page->resize(1280, 800);
    page->pickFile = [path]() -> QCoro::Task<QString> { co_return path; };
    window.show();
    if (!runUntil([page] { return !page->loading(); }, 120000))
        return -1;
    auto cards = [page] {
        int n = 0;
        for (const QWidget* c : page->findChildren<QWidget*>(QStringLiteral("flowCard")))
            n += c->isHidden() ? 0 : 1;
        return n;
    };
    auto* importButton = page->findChild<QPushButton*>(QStringLiteral("importFlow"));
    QLineEdit* name = nullptr;
    QTimer::singleShot(0, importButton, &QPushButton::click);
    if (!runUntil([&] { return (name = window.findChild<QLineEdit*>(QStringLiteral("input"))) != nullptr; }, 10000))
        return -1;
    name->setText(QStringLiteral("Big"));
    auto* confirm = name->window()->findChild<QPushButton*>(QStringLiteral("confirm"));
    if (!confirm)
        return -1;
    TurnWatch watch(kGoalMs, TurnWatch::Clock::ThreadCpu);
    watch.start();
    QTimer::singleShot(0, confirm, &QPushButton::click);
    bool began = false;
    const bool ended = runUntil([&] { return (began = began || page->importing()) && !page->importing(); }, 600000);
    const bool finished = ended && runUntil([&] { return cards() == 2; }, 60000);
    QTimer::singleShot(0, &window, [&window] { window.grab(); });
    runFor(10 * kFrameMs);
    const double longest = watch.stop();
    g_navigatorKey = nullptr;
    return finished ? longest : -1;
}

// The cases above, each printed with its longest turn; whether every one is within the goal.
inline bool largeBodies()
{
    bool met = true;
    auto report = [&met](const QString& what, double ms, const QString& more = {}) {
        if (ms < 0)
            std::printf("UI turns: %s: did not finish\n", qPrintable(what));
        else
            std::printf("UI turns: %s: longest turn %.1f ms%s\n", qPrintable(what), ms, qPrintable(more));
        met = met && ms >= 0 && ms <= kGoalMs;
    };
    const QByteArray picture = noisePng(3600, 3600);
    const QByteArray small = noisePng(16, 16);
    std::printf("UI turns: large bodies: a picture of %.1f MB\n", double(picture.size()) / 1e6);
    BodyServer pictures([picture, small](const QByteArray& method, const QByteArray& path, const QByteArray&) -> BodyServer::Reply {
        if (method == "GET" && (path.startsWith("/avatar/") || path.startsWith("/reply/")))
            return {200, picture, "image/png"};
        if (method == "GET" && path.startsWith("/small/"))
            return {200, small, "image/png"};
        return {404, {}, "text/plain"};
    });
    const quint16 port = pictures.serve();
    int shown = 0;
    // The first request of the process sets up the network and the pictures' workers: not counted.
    avatarsLoaded(port, 1, &shown, "small");
    const double one = avatarsLoaded(port, 1, &shown);
    report(QStringLiteral("one avatar of 39 MB"), one, QStringLiteral(" (%1 shown)").arg(shown));
    const double three = avatarsLoaded(port, 3, &shown);
    report(QStringLiteral("three avatars of 39 MB at once"), three, QStringLiteral(" (%1 shown)").arg(shown));
    const double reply = replyWithLargePictures(port, 3, &shown);
    report(QStringLiteral("chat reply with three pictures of 39 MB"), reply, QStringLiteral(" (%1 shown)").arg(shown));
    double mb = 0;
    const double flow = flowImported(20000, &mb);
    report(QStringLiteral("flow of 20,000 nodes imported beside another"), flow, QStringLiteral(" (%1 MB)").arg(mb, 0, 'f', 1));
    return met;
}

}  // namespace bench::bodies
