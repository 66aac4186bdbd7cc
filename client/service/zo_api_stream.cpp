// Streamed replies: the line stream of chat, bot and flow test runs, and the summary stream.

#include "zo_api.h"
#include "zo_api_ops.h"
#include "zo_log.h"
#include "zo_stream.h"
#include "zo_tls.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <deque>

using velnor::print;

namespace {

constexpr int kStreamReceiveTimeoutMs = 300 * 1000;
const char* const kCancelledProperty = "velnor_summary_cancelled";

// Sends a request on `client` and leaves the body to be read as a stream.
QNetworkReply* sendStreamed(QNetworkAccessManager* client, const QString& url, HttpMethod method, const QByteArray& body)
{
    velnor::trustConfiguredCertificates();
    QNetworkRequest req(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (method == HttpMethod::Post) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return client->post(req, body);
    }
    return client->get(req);
}

}  // namespace

// One line-stream call: its reader, its unfinished line and the lines waiting for the callback.
class LineStream : public QObject {
public:
    LineStream(QNetworkReply* reply, Velnor_API::StreamCallback callback, QString errorObject, QString printName)
        : m_reader(new ReplyReader(reply, this)), m_callback(std::move(callback)), m_errorObject(std::move(errorObject)),
          m_printName(std::move(printName))
    {
        m_reader->onStarted = [this] {
            started = true;
            startedOrFailed.set();
        };
        m_reader->onPiece = [this](const QByteArray& piece) {
            if (m_dropped)
                return;
            QStringList lines;
            const bool fits = m_splitter.feed(piece, lines);
            for (QString& l : lines)
                m_queue.push_back(std::move(l));
            pumpIfIdle();
            if (!fits)
                m_reader->fail(QStringLiteral("a reply line is longer than %1 bytes").arg(LineSplitter::kDefaultMaxLine));
        };
        m_reader->onEnded = [this] {
            const QString rest = m_splitter.finish();
            if (!rest.isEmpty())
                m_queue.push_back(rest);
            end();
        };
        m_reader->onFailed = [this](bool begun, const QString& error) {
            // Lines completed before the failure are still handed over; the cut-off line is not.
            // A dropped stream hands over nothing more, not even its failure.
            if (!m_dropped) {
                if (!m_printName.isEmpty())
                    print(QStringLiteral("%1 error: %2").arg(m_printName, error));
                m_queue.push_back(m_errorObject);
            }
            failedEarly = !begun;
            end();
            if (!begun)
                startedOrFailed.set();
        };
    }

    bool started = false;
    bool failedEarly = false;
    bool finished = false;
    StreamLatch startedOrFailed;
    StreamLatch allDone;

    // The account it was asked for has ended: the connection closes, the lines still waiting
    // are not handed over, nor is the failure, and the callback is let go once it is not running.
    void drop()
    {
        if (m_dropped || finished)
            return;
        m_dropped = true;
        m_queue.clear();
        print(QStringLiteral("%1 stream dropped, its account has signed out")
                  .arg(m_printName.isEmpty() ? QStringLiteral("chat") : m_printName));
        if (!m_reader->done())
            m_reader->fail(QStringLiteral("its account has signed out"));
        else
            end();
    }

private:
    void end()
    {
        m_endSeen = true;
        pumpIfIdle();
    }

    void pumpIfIdle()
    {
        if (!m_pumping)
            pump();
    }

    // Hands the waiting lines over one after the other, each awaited before the next; lines
    // that arrive meanwhile join the queue, so the order of the body is kept.
    QCoro::Task<> pump()
    {
        m_pumping = true;
        while (!m_queue.empty() && !m_dropped) {
            QString line = std::move(m_queue.front());
            m_queue.pop_front();
            try {
                co_await m_callback(std::move(line));
            } catch (const std::exception& e) {
                print(QStringLiteral("stream callback error: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        m_pumping = false;
        if (m_endSeen && !finished) {
            finished = true;
            // What the callback holds of the screen that asked goes now, while the work of the
            // ended account is dropped, rather than whenever this object is deleted.
            if (m_dropped)
                m_callback = nullptr;
            deleteLater();
            allDone.set();
        }
    }

public:
    void setMaxBodyBytes(qint64 bytes) { m_reader->setMaxBodyBytes(bytes); }

private:
    ReplyReader* m_reader;
    Velnor_API::StreamCallback m_callback;
    QString m_errorObject;
    QString m_printName;
    LineSplitter m_splitter;
    std::deque<QString> m_queue;
    bool m_pumping = false;
    bool m_endSeen = false;
    bool m_dropped = false;
};

// One summary request: its own connection, the UTF-8 decoder and the object cutter.
class SummaryStream : public QObject {
public:
    SummaryStream(QNetworkAccessManager* client, QNetworkReply* reply, Velnor_API::StreamCallback callback)
        : m_reader(new ReplyReader(reply, this)), m_callback(std::move(callback))
    {
        client->setParent(this);
        m_reader->onPiece = [this](const QByteArray& piece) {
            if (dropped)
                return;
            const QString text = m_decoder.decode(piece);
            if (m_decoder.hasError()) {
                m_reader->fail(QStringLiteral("the summary reply is not UTF-8"));
                return;
            }
            const bool fits = m_processor.processData(text, [this](const QString& object) {
                // Handed over without waiting for the callback.
                m_callback(object);
            });
            if (!fits)
                m_reader->fail(QStringLiteral("a summary object is longer than %1 characters")
                                   .arg(JsonProcessor::kDefaultMaxBuffer));
        };
        m_reader->onEnded = [this] { finish(true, false); };
        m_reader->onFailed = [this](bool begun, const QString& error) {
            if (dropped) {
                finish(false, false);
                return;
            }
            print(QStringLiteral("SummaryText error: %1").arg(error));
            QNetworkReply* r = m_reader->reply();
            const bool cancelled = r && r->property(kCancelledProperty).toBool();
            finish(false, begun && cancelled);
        };
    }

    bool done = false;
    bool ok = false;
    bool cancelled = false;
    bool dropped = false;
    StreamLatch ended;

    // The account it was asked for has ended: the connection closes and nothing more is handed over.
    void drop()
    {
        if (done)
            return;
        dropped = true;
        print(QStringLiteral("SummaryText dropped, its account has signed out"));
        m_reader->fail(QStringLiteral("its account has signed out"));
    }

private:
    void finish(bool success, bool byCancel)
    {
        done = true;
        ok = success;
        cancelled = byCancel;
        ended.set();
    }

public:
    void setMaxBodyBytes(qint64 bytes) { m_reader->setMaxBodyBytes(bytes); }

private:
    ReplyReader* m_reader;
    Velnor_API::StreamCallback m_callback;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    JsonProcessor m_processor;
};

Velnor_API::StreamCallback Velnor_API::lineCallback(std::function<void(const QString&)> f)
{
    return [f = std::move(f)](QString line) -> QCoro::Task<> {
        if (f)
            f(line);
        co_return;
    };
}

namespace {

// Runs a function when it goes: held by every copy of a stream's callback.
class StreamEndNote {
public:
    explicit StreamEndNote(std::function<void()> onEnd) : m_onEnd(std::move(onEnd)) {}
    ~StreamEndNote()
    {
        if (m_onEnd)
            m_onEnd();
    }
    StreamEndNote(const StreamEndNote&) = delete;
    StreamEndNote& operator=(const StreamEndNote&) = delete;

private:
    std::function<void()> m_onEnd;
};

}  // namespace

Velnor_API::StreamCallback Velnor_API::withEnd(StreamCallback callback, std::function<void()> onEnd)
{
    auto note = std::make_shared<StreamEndNote>(std::move(onEnd));
    return [callback = std::move(callback), note](QString line) { return callback(std::move(line)); };
}

// Starts a line stream on the shared client; returns it once the body is being read or the
// request has failed (`failedEarly`).
// With `awaitErrorCallback`, a failed request returns only after the callback has taken the
// error object.
// It ends with the account signed in now.
static QCoro::Task<QPointer<LineStream>> openLineStream(Velnor_API* api, QNetworkReply* reply,
                                                        Velnor_API::StreamCallback callback, QString errorObject,
                                                        QString printName, bool awaitErrorCallback, qint64 maxBody)
{
    QPointer<LineStream> stream = new LineStream(reply, std::move(callback), std::move(errorObject), std::move(printName));
    stream->setMaxBodyBytes(maxBody);
    LineStream* own = stream.data();
    QObject::connect(api, &Velnor_API::accountEnded, own, [own] { own->drop(); });
    if (!stream->started && !stream->failedEarly)
        co_await stream->startedOrFailed;
    if (stream && stream->failedEarly && awaitErrorCallback && !stream->finished)
        co_await stream->allDone;
    co_return stream;
}

QCoro::Task<> Velnor_API::sendmessage(QString content, int chatid, QString model, StreamCallback callback)
{
    if (droppingAccountWork()) {
        const DroppedLater later;
        co_await later;
        droppedReply(QStringLiteral("/chat"));
        co_return;
    }
    Json body{{"content", toStd(content)}, {"chatid", chatid},      {"template_id", 0}, {"role_id", 0},
              {"keydata", nullptr},       {"model", toStd(model)}, {"qalibrary", ""}};
    const QString url = buildUrl(QStringLiteral("/chat"), {{QString("access_token"), accessToken}});
    QNetworkReply* reply = sendStreamed(httpClient, url, HttpMethod::Post, QByteArray::fromStdString(body.dump()));
    // Failures of the chat stream are not printed; the chat shows them.
    co_await openLineStream(this, reply, std::move(callback), QStringLiteral(R"({"code":-5,"msg":"Exception"})"), QString(),
                            false, streamBodyLimit);
}

QCoro::Task<> Velnor_API::callbot(int botid, Json body, StreamCallback callback)
{
    if (droppingAccountWork()) {
        const DroppedLater later;
        co_await later;
        droppedReply(QStringLiteral("/bot"));
        co_return;
    }
    setReceiveTimeout(kStreamReceiveTimeoutMs);
    const QString url = buildUrl(QStringLiteral("/bot"), {{QString("botid"), QString::number(botid)},
                                                          {QString("access_token"), accessToken}});
    QNetworkReply* reply = sendStreamed(httpClient, url, HttpMethod::Post, QByteArray::fromStdString(body.dump()));
    QPointer<LineStream> stream = co_await openLineStream(this, reply, std::move(callback),
                                                          QStringLiteral(R"({"code":-5,"msg":"Call fail"})"),
                                                          QStringLiteral("callbot"), true, streamBodyLimit);
    if (stream && !stream->finished)
        co_await stream->allDone;
}

Query Velnor_API::flowQueryParameters(const Json& parameters, const QString& prefix)
{
    Query out;
    if (!parameters.is_object())
        return out;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const QString key = toQString(it.key());
        const QString path = prefix.isEmpty() ? key : prefix + QLatin1Char('.') + key;
        if (it->is_object()) {
            Query inner = flowQueryParameters(*it, path);
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            const QString value = it->is_string() ? toQString(it->get<std::string>()) : toQString(it->dump());
            // The request helper encodes values; keys are encoded here.
            out.emplace_back(QString::fromLatin1(QUrl::toPercentEncoding(path)), value);
        }
    }
    return out;
}

RequestSpec Velnor_API::flowRequest(const QString& callid, const QString& method, const Json& parameters, bool debug) const
{
    RequestSpec spec;
    // The call id is one path segment, whatever it holds.
    spec.path = QStringLiteral("/flow/") + QString::fromLatin1(QUrl::toPercentEncoding(callid));
    spec.query.emplace_back(QStringLiteral("debug"), debug ? QStringLiteral("true") : QStringLiteral("false"));
    if (method == QLatin1String("GET")) {
        spec.method = HttpMethod::Get;
        Query params = flowQueryParameters(parameters);
        spec.query.insert(spec.query.end(), params.begin(), params.end());
    } else {
        spec.method = HttpMethod::Post;
        spec.body = QByteArray::fromStdString(parameters.dump());
    }
    return spec;
}

QCoro::Task<> Velnor_API::callflowwithdebug(QString callid, QString method, Json parameters, StreamCallback callback)
{
    if (droppingAccountWork()) {
        const DroppedLater later;
        co_await later;
        droppedReply(QStringLiteral("/flow"));
        co_return;
    }
    setReceiveTimeout(kStreamReceiveTimeoutMs);
    RequestSpec spec = flowRequest(callid, method, parameters, true);
    // The parameters are not printed: they often carry API keys.
    spec.query.emplace_back(QStringLiteral("access_token"), accessToken);
    const QString url = buildUrl(spec.path, spec.query);
    QNetworkReply* reply = sendStreamed(httpClient, url, spec.method, spec.body.value_or(QByteArray()));
    co_await openLineStream(this, reply, std::move(callback), QStringLiteral(R"({"code":-5,"data":"Component Call Fail"})"),
                            QStringLiteral("callflowwithdebug"), true, streamBodyLimit);
}

QCoro::Task<bool> Velnor_API::SummaryText(QString texttosummary, QString audiofilename, QString flowname,
                                          QString recover, StreamCallback callback, std::optional<QString> lang,
                                          std::optional<QString> summaryname)
{
    Json body{{"texttosummary", toStd(texttosummary)},
              {"audiofilename", toStd(audiofilename)},
              {"flowname", toStd(flowname)},
              {"recover", toStd(recover)},
              {"newtemplate", "true"}};
    if (lang)
        body["lang"] = toStd(*lang);
    if (summaryname)
        body["summaryname"] = toStd(*summaryname);

    if (droppingAccountWork()) {
        const DroppedLater later;
        co_await later;
        droppedReply(QStringLiteral("/summary"));
        co_return false;
    }
    // A connection of its own, so a cancel closes only the summary.
    auto* client = new QNetworkAccessManager();
    const QString url = buildUrl(QStringLiteral("/summary"), {{QString("access_token"), accessToken}});
    QNetworkReply* reply = sendStreamed(client, url, HttpMethod::Post, QByteArray::fromStdString(body.dump()));
    QPointer<SummaryStream> stream = new SummaryStream(client, reply, callback);
    stream->setMaxBodyBytes(streamBodyLimit);
    SummaryStream* own = stream.data();
    QObject::connect(this, &Velnor_API::accountEnded, own, [own] { own->drop(); });
    summaryClient = client;
    summaryRequest = reply;

    if (!stream->done)
        co_await stream->ended;
    if (!stream)
        co_return false;
    const bool ok = stream->ok;
    const bool cancelled = stream->cancelled;
    const bool dropped = stream->dropped;
    stream->deleteLater();
    if (ok)
        co_return true;
    if (dropped)
        co_return false;  // its account has signed out: nothing more is said
    const QString ending = cancelled ? QStringLiteral(R"({"code":-6,"msg":"Cancel"})")
                                     : QStringLiteral(R"({"code":-5,"msg":"Exception"})");
    co_await callback(ending);
    co_return false;
}

void Velnor_API::CancelSummary()
{
    if (!summaryRequest || summaryRequest->isFinished())
        return;
    summaryRequest->setProperty(kCancelledProperty, true);
    summaryRequest->abort();
}

