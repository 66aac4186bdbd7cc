// ctest-cost: 40
// Bounded fetches against sources that never end, end late or stop sending: each fetch ends,
// refused at its bound or after a while without data, says why, and a download written as it
// comes holds only a little of the body while it counts all of it.

#include "fixture.h"
#include "peak_memory.h"

#include "service/zo_network_cache.h"
#include "service/zo_reply.h"

#include <httplib.h>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace testsupport;

namespace {

enum class Source {
    Chunked,         // chunked pieces, no end
    CloseDelimited,  // no length, not chunked: ends when the connection does (never)
    Paced,           // chunked pieces a millisecond apart, no end
    Compressed,      // sent compressed though asked for as it is, no end
    HeldAnnounced,   // a length announced, a few bytes sent, then nothing more and no close
    HeldChunked,     // a few chunked bytes, then nothing more and no close
    SlowSteady,      // forty pieces of 1 KB, 200 ms apart (8 s in all), then the end
    LongClosed,      // no length, not chunked: 40,000,000 bytes, then the connection closes
};

constexpr size_t kPiece = 64 * 1024;
constexpr int kSteadyPieces = 40;

QString url(ServiceFixture& f, const QString& path)
{
    return (f.standin.tls() ? QStringLiteral("https://") : QStringLiteral("http://")) + f.host() + path;
}

// Serves `source` at `path`. The handlers end when the client has gone or the stand-in stops.
void serve(ServiceFixture& f, const std::string& path, Source source)
{
    standin::Standin* standin = &f.standin;
    f.standin.route("GET", path, [source, standin](standin::Call& c) {
        const auto endless = [standin, source](size_t, httplib::DataSink& sink) {
            static const std::string piece(kPiece, 'a');
            if (standin->stopping())
                return false;
            if (source == Source::Paced)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return sink.write(piece.data(), piece.size());
        };
        const auto held = [standin](size_t offset, httplib::DataSink& sink) {
            if (standin->stopping())
                return false;
            if (offset == 0)
                return sink.write("held", 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return sink.is_writable();
        };
        switch (source) {
        case Source::Chunked:
        case Source::Paced:
            c.res.set_chunked_content_provider("application/octet-stream", endless);
            break;
        case Source::CloseDelimited:
            c.res.set_content_provider("application/octet-stream", endless);
            break;
        case Source::LongClosed:
            c.res.set_header("Connection", "close");
            c.res.set_content_provider("application/octet-stream", [standin](size_t offset, httplib::DataSink& sink) {
                static const std::string piece(kPiece, 'b');
                constexpr size_t kAll = 40'000'000;
                if (standin->stopping())
                    return false;
                if (offset >= kAll) {
                    sink.done();
                    return true;
                }
                return sink.write(piece.data(), std::min(piece.size(), kAll - offset));
            });
            break;
        case Source::Compressed:
            c.res.set_header("Content-Encoding", "gzip");
            c.res.set_chunked_content_provider("application/octet-stream", endless);
            break;
        case Source::HeldAnnounced:
            c.res.set_content_provider(1 << 20, "application/octet-stream",
                                       [held](size_t offset, size_t, httplib::DataSink& sink) { return held(offset, sink); });
            break;
        case Source::HeldChunked:
            c.res.set_chunked_content_provider("application/octet-stream", held);
            break;
        case Source::SlowSteady:
            c.res.set_chunked_content_provider("application/octet-stream", [standin](size_t offset, httplib::DataSink& sink) {
                if (standin->stopping())
                    return false;
                if (offset >= kSteadyPieces * 1024) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const std::string part(1024, 's');
                return sink.write(part.data(), part.size());
            });
            break;
        }
    });
}

// A GET of `path` on the stand-in, its body bounded at `bound` and read as `reading` says; the reply
// is the caller's.
QNetworkReply* boundedGet(ServiceFixture& f, QNetworkAccessManager& net, const QString& path, qint64 bound, BodyReading reading)
{
    QNetworkReply* reply = net.get(QNetworkRequest(QUrl(url(f, path))));
    if (reply)
        limitReplyBody(reply, bound, reading);
    return reply;
}

QStringList cacheFiles()
{
    return QDir(velnor::cacheDirectory()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

constexpr qint64 kMiB = 1024 * 1024;
}  // namespace

class TestEndlessBodies : public QObject {
    Q_OBJECT
private slots:
    void downloadsEndAtTheirBound_data();
    void downloadsEndAtTheirBound();
    void wholeBodiesEndAtAnyBound_data();
    void wholeBodiesEndAtAnyBound();
    void stalledFetchesEnd_data();
    void stalledFetchesEnd();
    void textFetchesEnd_data();
    void textFetchesEnd();
    void textOverItsBoundEndsAtIt_data();
    void textOverItsBoundEndsAtIt();
};

// A download into the cache from a source without end is refused at its bound (or at once when it
// comes compressed) and leaves nothing behind; what it holds meanwhile stays far under the bound.
void TestEndlessBodies::downloadsEndAtTheirBound_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("why");
    QTest::newRow("chunked") << int(Source::Chunked) << QStringLiteral("larger than");
    QTest::newRow("close-delimited") << int(Source::CloseDelimited) << QStringLiteral("larger than");
    QTest::newRow("paced") << int(Source::Paced) << QStringLiteral("larger than");
    QTest::newRow("compressed") << int(Source::Compressed) << QStringLiteral("compressed");
}

void TestEndlessBodies::downloadsEndAtTheirBound()
{
    QFETCH(int, source);
    QFETCH(QString, why);
    ServiceFixture f;
    serve(f, "/endless.mp3", Source(source));
    const qint64 bound = 96 * kMiB;
    // A busy UI thread (a long layout, a large list): while it works, the network thread goes on
    // reading, as far ahead as it is let. The thread is held, not spun: what counts is that it
    // does not read, and a spinning thread would take the processor the reading needs.
    QTimer busy;
    busy.setInterval(10);
    QSemaphore neverReleased;
    connect(&busy, &QTimer::timeout, [&neverReleased] { neverReleased.tryAcquire(1, 100); });
    busy.start();
    PeakMemory memory;
    const CachedFile got = wait(OssFileCache(url(f, QStringLiteral("/endless.mp3")), 0, bound));
    const qint64 growth = memory.growth();
    busy.stop();
    QVERIFY(!got.ok());
    QVERIFY2(got.error.contains(why), qPrintable(got.error));
    QCOMPARE(cacheFiles(), QStringList());
    // A few MB of read-ahead and what writing takes, not the bound's 96.
    if (testsupport::residentMemoryIsMeaningful())
        QVERIFY2(growth < 32 * kMiB, qPrintable(QStringLiteral("held %1 MB").arg(growth / kMiB)));
}

// A body read whole once the reply ends is refused once it passes its bound, whatever the bound:
// the network thread, reading ahead up to it, never stops short of it and waits for ever.
void TestEndlessBodies::wholeBodiesEndAtAnyBound_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<int>("source");
    for (qint64 bound : {qint64(1), qint64(kPiece - 1), qint64(kPiece), qint64(kPiece + 1), 3 * kMiB + 7, 16 * kMiB}) {
        QTest::addRow("chunked, %lld", bound) << bound << int(Source::Chunked);
        QTest::addRow("close-delimited, %lld", bound) << bound << int(Source::CloseDelimited);
    }
}

void TestEndlessBodies::wholeBodiesEndAtAnyBound()
{
    QFETCH(qint64, bound);
    QFETCH(int, source);
    ServiceFixture f;
    serve(f, "/endless", Source(source));
    BoundedNetworkManager net;
    QNetworkReply* reply = boundedGet(f, net, QStringLiteral("/endless"), bound, BodyReading::Whole);
    QVERIFY(reply);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
    QVERIFY(replyBodyTooLarge(reply));
    QVERIFY2(replyRefusedError(reply, bound).contains(QStringLiteral("larger than")), qPrintable(replyRefusedError(reply, bound)));
    delete reply;
}

// A fetch whose source stops sending without closing ends after the time it may go without data,
// and says so; one that goes on sending, however slowly, is not cut, even when it sends for longer
// than that time in all.
void TestEndlessBodies::stalledFetchesEnd_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("reading");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<bool>("ends");
    for (BodyReading reading : {BodyReading::Whole, BodyReading::AsItComes}) {
        const char* how = reading == BodyReading::Whole ? "whole" : "as it comes";
        QTest::addRow("held with a length, %s", how) << int(Source::HeldAnnounced) << int(reading) << 2000 << false;
        QTest::addRow("held chunked, %s", how) << int(Source::HeldChunked) << int(reading) << 2000 << false;
        // Pieces 200 ms apart for 8 s against 6 s without data: the wait starts again at each
        // piece, and the first may be late on a busy machine (the handshake comes before it).
        QTest::addRow("slow but steady, %s", how) << int(Source::SlowSteady) << int(reading) << 6000 << true;
    }
}

void TestEndlessBodies::stalledFetchesEnd()
{
    QFETCH(int, source);
    QFETCH(int, reading);
    QFETCH(int, stallMs);
    QFETCH(bool, ends);
    ServiceFixture f;
    serve(f, "/held", Source(source));
    BoundedNetworkManager net;
    QNetworkReply* reply = boundedGet(f, net, QStringLiteral("/held"), 8 * kMiB, BodyReading(reading));
    QVERIFY(reply);
    endStalledReply(reply, stallMs);
    QByteArray body;
    if (BodyReading(reading) == BodyReading::AsItComes)
        connect(reply, &QNetworkReply::readyRead, reply, [reply, &body] { body += reply->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
    body += reply->readAll();
    if (ends) {
        QVERIFY2(!replyBodyTooLarge(reply), qPrintable(replyRefusedError(reply, 0)));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(body.size(), kSteadyPieces * 1024);
    } else {
        QVERIFY(replyBodyTooLarge(reply));
        QCOMPARE(replyRefusedError(reply, 8 * kMiB), QStringLiteral("no data came for %1 s").arg(stallMs / 1000));
    }
    delete reply;
}

// A text fetched for a preview ends against every such source and gives nothing.
void TestEndlessBodies::textFetchesEnd_data()
{
    QTest::addColumn<int>("source");
    QTest::newRow("chunked") << int(Source::Chunked);
    QTest::newRow("close-delimited") << int(Source::CloseDelimited);
    QTest::newRow("compressed") << int(Source::Compressed);
}

void TestEndlessBodies::textFetchesEnd()
{
    QFETCH(int, source);
    ServiceFixture f;
    serve(f, "/endless.txt", Source(source));
    PeakMemory memory;
    QCOMPARE(wait(GetTextContent(url(f, QStringLiteral("/endless.txt")))), QString());
    // The body is read whole: up to its bound (32 MB) and what the reading costs beside it, far
    // from what a source without end would fill.
    const qint64 growth = memory.growth();
    if (testsupport::residentMemoryIsMeaningful())
        QVERIFY2(growth < 100 * kMiB, qPrintable(QStringLiteral("held %1 MB").arg(growth / kMiB)));
}

// A text whose body runs past its bound (32 MiB) while the source keeps sending ends at the bound
// at once and says so, not after the time a fetch may go without data. Over plain HTTP, with the
// body ended by the close (a long one and an endless one), the network thread stopped short of
// the bound in most runs; several fetches, as the pieces fall differently each time.
void TestEndlessBodies::textOverItsBoundEndsAtIt_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("https") << true;
    QTest::newRow("http") << false;
}

void TestEndlessBodies::textOverItsBoundEndsAtIt()
{
    QFETCH(bool, tls);
    ServiceFixture f(tls);
    for (Source source : {Source::LongClosed, Source::CloseDelimited})
        serve(f, source == Source::LongClosed ? "/long.txt" : "/endless.txt", source);
    for (int run = 0; run < 6; ++run) {
        const QString path = run % 2 ? QStringLiteral("/endless.txt") : QStringLiteral("/long.txt");
        BoundedNetworkManager net;
        QNetworkReply* reply = boundedGet(f, net, path, kMaxReplyBytes, BodyReading::Whole);
        QVERIFY(reply);
        endStalledReply(reply);
        QElapsedTimer took;
        took.start();
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
        QVERIFY2(replyBodyTooLarge(reply), qPrintable(path));
        QCOMPARE(replyRefusedError(reply, kMaxReplyBytes), replyTooLargeError(kMaxReplyBytes));
        // The body comes over loopback: the bound is reached in well under the 30 s a fetch may go
        // without data.
        QVERIFY2(took.elapsed() < kFetchStallMs / 2, qPrintable(QStringLiteral("%1 ended after %2 ms").arg(path).arg(took.elapsed())));
        delete reply;
    }
}

QTEST_MAIN(TestEndlessBodies)
#include "test_endless_bodies.moc"
