// ctest-cost: 10
// The file cache, the download to a chosen file and the text fetch, against the stand-in.

#include "fixture.h"

#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "service/zo_network_cache.h"
#include "kit/zo_download_ui.h"
#include "kit/zo_progress.h"

#include <httplib.h>
#include <QLabel>
#include <QPointer>

#include <algorithm>

using namespace testsupport;

namespace {
std::string bytes(int n, char c = 'x')
{
    return std::string(size_t(n), c);
}

QString url(ServiceFixture& f, const QString& path)
{
    return QStringLiteral("https://") + f.host() + path;
}

// Serves `size` bytes at a path and counts the requests.
void serveFile(ServiceFixture& f, const std::string& path, int size)
{
    // The size is captured by value because the handler runs for later requests, long after this
    // function has returned.
    f.standin.route("GET", path, [size](standin::Call& c) { c.replyText(bytes(size), "audio/mpeg"); });
}

// Serves `size` bytes at a path in pieces of `piece`, without announcing the length.
void serveWithoutLength(ServiceFixture& f, const std::string& path, size_t size, size_t piece, const char* type)
{
    // The type is kept as a bare pointer until a request comes, so callers must pass a string that
    // lives on, such as a literal.
    f.standin.route("GET", path, [size, piece, type](standin::Call& c) {
        // httplib calls the provider again and again with the number of bytes sent so far, until
        // done() is called. 30000 bytes in pieces of 10000 go out at offsets 0, 10000 and 20000,
        // and the call at 30000 ends the body.
        c.res.set_chunked_content_provider(type, [size, piece](size_t offset, httplib::DataSink& sink) {
            if (offset >= size) {
                sink.done();
                return true;
            }
            const std::string part(std::min(piece, size - offset), 'y');
            sink.write(part.data(), part.size());
            return true;
        });
    });
}

// Hidden files are listed too, so a partial download left under a name with a leading dot would
// also be noticed.
QStringList cacheFiles()
{
    return QDir(velnor::cacheDirectory()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}
}  // namespace

class TestFileCache : public QObject {
    Q_OBJECT
private slots:
    void reuseOrDownloadBySize();
    void failedDownloadLeavesNothing_data();
    void failedDownloadLeavesNothing();
    void failedRefreshKeepsCachedFile();
    void cacheNames_data();
    void cacheNames();
    void distinctUrlsNeverShare();
    void printedUrlsLoseQuery();
    void textContent();
    void downloadToChosenFile();
    void downloadCancelledOrRefused();
    void downloadDialogShowsCircularProgress();
    void onlyWebAddressesFetched_data();
    void onlyWebAddressesFetched();
    void bodiesPastTheirBound_data();
    void bodiesPastTheirBound();
    void previewPastTheReplyBound_data();
    void previewPastTheReplyBound();
};

void TestFileCache::reuseOrDownloadBySize()
{
    ServiceFixture f;
    serveFile(f, "/a/b/rec.mp3", 1000);
    // The query carries a token, but the cached name, the route and its request count depend on
    // the path without it.
    const QString u = url(f, "/a/b/rec.mp3?access_token=secret&sig=1");
    const QString file = wait(OssFileCache(u)).path;
    QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("rec-")));
    QVERIFY(file.endsWith(QStringLiteral(".mp3")));
    QCOMPARE(QFileInfo(file).absolutePath(), QDir(velnor::cacheDirectory()).absolutePath());
    QCOMPARE(QFileInfo(file).size(), qint64(1000));
    QCOMPARE(f.standin.count("/a/b/rec.mp3"), 1);
    // Same URL again: no request. A larger expected size downloads again; size 0 uses the file.
    QCOMPARE(wait(OssFileCache(u)).path, file);
    QCOMPARE(f.standin.count("/a/b/rec.mp3"), 1);
    QCOMPARE(wait(OssFileCache(u, 1000)).path, file);
    QCOMPARE(f.standin.count("/a/b/rec.mp3"), 1);
    // The cached 1000 bytes are fewer than the 2000 expected, so the file is fetched again. The
    // source still sends 1000 and the call succeeds all the same: the expected size decides
    // whether to fetch, it does not judge what arrives.
    QCOMPARE(wait(OssFileCache(u, 2000)).path, file);
    QCOMPARE(f.standin.count("/a/b/rec.mp3"), 2);
    // Size 0 means that no size is known, so there is nothing to compare and the 1000 bytes on
    // disk are used without a request.
    QCOMPARE(wait(OssFileCache(u, 0)).path, file);
    QCOMPARE(f.standin.count("/a/b/rec.mp3"), 2);
    // The second download took the place of the first file and did not add one beside it.
    QCOMPARE(cacheFiles().size(), 1);
}

void TestFileCache::failedDownloadLeavesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("cut");
    QTest::newRow("404 page") << 404 << false;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("cut-off body") << 0 << true;
}

void TestFileCache::failedDownloadLeavesNothing()
{
    QFETCH(int, status);
    QFETCH(bool, cut);
    ServiceFixture f;
    serveFile(f, "/files/x.mp3", 50000);
    standin::Fault fault;
    fault.status = status;
    if (!cut)
        fault.body = "<html>error page</html>";
    fault.closeMidBody = cut;
    // With a fault that applied once, a retry would get the whole file and the download would
    // succeed. It stays on until clearFaults below.
    fault.times = -1;  // the client may retry a dropped connection
    f.standin.fault("/files/x.mp3", fault);
    // The token is in the address so that the next checks can tell whether the error text repeats
    // the query.
    const CachedFile failed = wait(OssFileCache(url(f, "/files/x.mp3?access_token=secret")));
    QVERIFY(!failed.ok());
    QVERIFY2(!failed.error.contains(QStringLiteral("secret")), qPrintable(failed.error));
    QVERIFY(!failed.error.isEmpty());
    QCOMPARE(cacheFiles(), QStringList());
    // The next call downloads it whole.
    f.standin.clearFaults();
    // The address without its query maps to the same cache name. Had the failed download left a
    // file under it, this call would return that file, and the size would be wrong.
    const QString file = wait(OssFileCache(url(f, "/files/x.mp3"))).path;
    QCOMPARE(QFileInfo(file).size(), qint64(50000));
}

void TestFileCache::failedRefreshKeepsCachedFile()
{
    ServiceFixture f;
    serveFile(f, "/files/y.mp3", 1000);
    const QString file = wait(OssFileCache(url(f, "/files/y.mp3"))).path;
    standin::Fault fault;
    fault.status = 503;
    fault.body = "busy";
    f.standin.fault("/files/y.mp3", fault);
    // Expecting 5000 bytes makes the cached 1000 too small and forces a request, which meets the
    // 503. The call then reports the failure and does not hand out the old file, yet that file
    // must stay as it was: it may be replaced only once a new body has come whole.
    QVERIFY(!wait(OssFileCache(url(f, "/files/y.mp3"), 5000)).ok());
    QCOMPARE(QFileInfo(file).size(), qint64(1000));
    QCOMPARE(cacheFiles().size(), 1);
}

void TestFileCache::cacheNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("plain") << "https://h/a/b/rec.mp3?x=1" << "rec-" << ".mp3";
    // The last segment decodes to ../../etc/passwd. Its slashes become underscores and the dots in
    // front are dropped, which gives _.._etc_passwd. An empty suffix matches any name, so this row
    // rests on the prefix and on the general checks.
    QTest::newRow("encoded dots and slashes") << "https://h/a/..%2F..%2Fetc%2Fpasswd" << "_.._etc_passwd-" << "";
    // Without its leading dots nothing is left of this name, so the stand-by name "file" is used,
    // as it is for an address that ends in a slash or is empty.
    QTest::newRow("dot dot") << "https://h/a/.." << "file-" << "";
    QTest::newRow("hidden") << "https://h/a/.bashrc" << "bashrc-" << "";
    QTest::newRow("ends in slash") << "https://h/a/" << "file-" << "";
    // %5C is a backslash and is replaced like a slash, so that the name is a single component on
    // Windows too. The part that tells addresses apart goes between the stem and the suffix.
    QTest::newRow("backslash") << "https://h/a/x%5C..%5Cy.wav" << "x_.._y-" << ".wav";
    // With no path to take a name from, the host gives it.
    QTest::newRow("no path") << "https://h" << "h-" << "";
    QTest::newRow("empty") << "" << "file-" << "";
}

void TestFileCache::cacheNames()
{
    QFETCH(QString, url);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    const QString name = velnor::cacheFileName(url);
    QVERIFY2(name.startsWith(prefix), qPrintable(name));
    QVERIFY2(name.endsWith(suffix), qPrintable(name));
    QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    QVERIFY(name != QLatin1String(".") && name != QLatin1String("..") && !name.startsWith(QLatin1Char('.')));
    // Joined to a directory, the name must stay directly inside it; a separator left in the name
    // would change the parent path found here.
    QCOMPARE(QFileInfo(QDir("/base").filePath(name)).absolutePath(), QStringLiteral("/base"));
}

void TestFileCache::distinctUrlsNeverShare()
{
    using velnor::cacheFileName;
    // The last segment is the same in these pairs, so only the directory or the host can make the
    // names differ.
    QVERIFY(cacheFileName("https://h/a/rec.mp3") != cacheFileName("https://h/b/rec.mp3"));
    QVERIFY(cacheFileName("https://h/a/rec.mp3") != cacheFileName("https://g/a/rec.mp3"));
    // The query (a signature that changes per request) does not make it another file.
    QCOMPARE(cacheFileName("https://h/a/rec.mp3?sig=1"), cacheFileName("https://h/a/rec.mp3?sig=2"));

    ServiceFixture f;
    serveFile(f, "/one/rec.mp3", 100);
    serveFile(f, "/two/rec.mp3", 200);
    const QString a = wait(OssFileCache(url(f, "/one/rec.mp3"))).path;
    // Under a shared name this call would find the 100 bytes of the first address and return them
    // without a request.
    const QString b = wait(OssFileCache(url(f, "/two/rec.mp3"))).path;
    QVERIFY(a != b);
    QCOMPARE(QFileInfo(a).size(), qint64(100));
    QCOMPARE(QFileInfo(b).size(), qint64(200));
}

void TestFileCache::printedUrlsLoseQuery()
{
    // The whole query goes, not just the token: x=1 is dropped as well.
    QCOMPARE(velnor::urlForPrint("https://h/a.mp3?access_token=abc&x=1"), QStringLiteral("https://h/a.mp3"));
    QCOMPARE(velnor::urlForPrint("https://h/a.mp3"), QStringLiteral("https://h/a.mp3"));
}

void TestFileCache::textContent()
{
    ServiceFixture f;
    f.standin.route("GET", "/t/json", [](standin::Call& c) { c.reply(standin::Json{{"a", 1}}); });
    f.standin.route("GET", "/t/text", [](standin::Call& c) { c.replyText("你好 plain"); });
    f.standin.route("GET", "/t/list", [](standin::Call& c) { c.reply(standin::Json::array({1, 2})); });
    QCOMPARE(wait(GetTextContent(url(f, "/t/json"))), QStringLiteral("{\"a\":1}"));
    QCOMPARE(wait(GetTextContent(url(f, "/t/list"))), QStringLiteral("[1,2]"));
    QCOMPARE(wait(GetTextContent(url(f, "/t/text"))), QStringLiteral("你好 plain"));
    standin::Fault fault;
    fault.status = 500;
    fault.body = "oops";
    f.standin.fault("/t/text", fault);
    // A failed fetch gives an empty text and never the body of the error page. Callers cannot tell
    // a failure from a text that is really empty.
    QCOMPARE(wait(GetTextContent(url(f, "/t/text"))), QString());
    QCOMPARE(wait(GetTextContent(QStringLiteral("https://127.0.0.1:1/nothing"))), QString());
}

namespace {
// Stands in for the dialogs and records what the download asks of them. The callbacks hold a
// pointer to this object, so it must stay in place until the download has ended. An answer left
// empty acts as the user cancelling the choice of a file.
struct FakeUi {
    QString answer;
    QStringList events;
    QList<double> progress;
    QString shared;
    DownloadUi ui()
    {
        DownloadUi u;
        u.askSavePath = [this](QString suggested) -> QCoro::Task<QString> {
            events << QStringLiteral("ask ") + suggested;
            co_return QString(answer);
        };
        u.open = [this] { events << QStringLiteral("open"); };
        // Progress is kept out of the events: how many reports come depends on how the body
        // arrives, and the events are compared as an exact list.
        u.progress = [this](double p) { progress << p; };
        u.close = [this] { events << QStringLiteral("close"); };
        u.share = [this](QString p) { shared = p; };
        return u;
    }
};
}  // namespace

void TestFileCache::downloadToChosenFile()
{
    ServiceFixture f;
    serveFile(f, "/exports/chat.md", 300000);
    // A reply without a length: no progress until the end.
    serveWithoutLength(f, "/exports/stream.md", 30000, 10000, "text/markdown");
    QTemporaryDir dir;
    FakeUi ui;
    ui.answer = dir.filePath("saved.md");
    QVERIFY(wait(downloadFile(url(f, "/exports/chat.md?access_token=t"), "chat.md", ui.ui())));
    QCOMPARE(ui.events, (QStringList{"ask chat.md", "open", "close"}));
    QCOMPARE(QFileInfo(ui.answer).size(), qint64(300000));
    QCOMPARE(ui.shared, ui.answer);
    // Only the ends are fixed. The values between them depend on the pieces in which the network
    // delivers the body.
    QCOMPARE(ui.progress.first(), 0.0);
    QCOMPARE(ui.progress.last(), 1.0);

    FakeUi streamed;
    streamed.answer = dir.filePath("streamed.md");
    QVERIFY(wait(downloadFile(url(f, "/exports/stream.md"), "s.md", streamed.ui())));
    // Without a length the dialog stays at 0% until the end.
    QVERIFY(!streamed.progress.isEmpty());
    // The loop leaves out the last report, the one that may show the end.
    for (int i = 0; i + 1 < streamed.progress.size(); ++i)
        QCOMPARE(streamed.progress[i], 0.0);
    QCOMPARE(QFileInfo(streamed.answer).size(), qint64(30000));
}

void TestFileCache::downloadCancelledOrRefused()
{
    ServiceFixture f;
    serveFile(f, "/exports/chat.md", 1000);
    QTemporaryDir dir;
    FakeUi cancel;
    // No path was chosen, so nothing may happen after the question: no request is sent and the
    // progress dialog is neither opened nor closed.
    QVERIFY(!wait(downloadFile(url(f, "/exports/chat.md"), "chat.md", cancel.ui())));
    QCOMPARE(f.standin.count("/exports/chat.md"), 0);
    QCOMPARE(cancel.events, QStringList{"ask chat.md"});

    // An error page is never saved as the user's file, and an existing file is left alone.
    FakeUi refused;
    refused.answer = dir.filePath("chat.md");
    QFile existing(refused.answer);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    standin::Fault fault;
    fault.status = 403;
    fault.body = "<html>denied</html>";
    f.standin.fault("/exports/chat.md", fault);
    QVERIFY(!wait(downloadFile(url(f, "/exports/chat.md"), "chat.md", refused.ui())));
    // The dialog must be closed after a failure as well, since a press beside it does not close it
    // and the user would be left with it.
    QCOMPARE(refused.events.last(), QStringLiteral("close"));
    QVERIFY(refused.shared.isEmpty());
    QFile check(refused.answer);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("mine"));
    // One file in the directory means that no partial download was left beside the user's own, not
    // even a hidden one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Addresses from the service or a reply are fetched only over http and https: a file: address
// naming the user's own files is never copied into the cache, handed on or saved.
void TestFileCache::onlyWebAddressesFetched_data()
{
    QTest::addColumn<QString>("url");
    // The temporary file does not exist yet when the rows are built, so this word is swapped for
    // its address in the test.
    QTest::newRow("file") << "file";  // the local file below
    // A data address needs no connection and could be read anywhere, so nothing but the check of
    // the scheme makes it fail.
    QTest::newRow("data") << "data:text/plain;base64,U0VDUkVULWNyZWRlbnRpYWxz";
    QTest::newRow("ftp") << "ftp://127.0.0.1:1/credentials.json";
    QTest::newRow("no scheme") << "/home/someone/.config/velnor/credentials.json";
}

void TestFileCache::onlyWebAddressesFetched()
{
    QFETCH(QString, url);
    ServiceFixture f;
    QTemporaryDir dir;
    const QString secret = dir.filePath("credentials.json");
    QFile file(secret);
    // The file is real and readable. Without the check of the scheme a fetch of it would succeed,
    // so a failure here cannot come from a missing file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("SECRET-credentials");
    file.close();
    if (url == QLatin1String("file"))
        url = QUrl::fromLocalFile(secret).toString();

    // The same address goes through five ways in: the file cache, the picture cache, the text
    // fetch, the download to a path and the download with dialogs. Each has to refuse it by its
    // own kind of result.
    const CachedFile cached = wait(OssFileCache(url));
    QVERIFY(!cached.ok());
    QVERIFY(!cached.error.isEmpty());
    const CachedFile picture = wait(cachedPictureFile(url));
    QVERIFY(!picture.ok());
    QVERIFY(!picture.error.isEmpty());
    QCOMPARE(wait(GetTextContent(url)), QString());
    const QString target = dir.filePath("saved.json");
    const velnor::DownloadResult r = wait(velnor::downloadToFile(url, target));
    QVERIFY(!r.ok);
    FakeUi ui;
    // A path is given, so that the download fails because of the address and not because the user
    // seems to have cancelled.
    ui.answer = dir.filePath("chosen.json");
    QVERIFY(!wait(downloadFile(url, "chosen.json", ui.ui())));
    QVERIFY(ui.shared.isEmpty());
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(ui.answer));
    QCOMPARE(cacheFiles(), QStringList());
}

// Each download takes no more than its bound, announced or not; a longer body is a failure and
// leaves nothing behind.
void TestFileCache::bodiesPastTheirBound_data()
{
    QTest::addColumn<bool>("announced");
    // An announced length can be held against the bound before any of the body is read. Without
    // one, the bytes have to be counted as they come, so both ways need a row.
    QTest::newRow("with a length") << true;
    QTest::newRow("without a length") << false;
}

void TestFileCache::bodiesPastTheirBound()
{
    QFETCH(bool, announced);
    ServiceFixture f;
    const std::string path = "/big/rec.mp3";
    if (announced)
        serveFile(f, path, 300000);
    else
        serveWithoutLength(f, path, 300000, 10000, "audio/mpeg");
    const QString u = url(f, QString::fromStdString(path));
    // The third argument is the bound: 200000 for a body of 300000. The expected size of 0 plays
    // no part in it.
    const CachedFile refused = wait(OssFileCache(u, 0, 200000));
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error.contains(QStringLiteral("larger than")), qPrintable(refused.error));
    QCOMPARE(cacheFiles(), QStringList());
    // A recording listed at its size gets a margin above it.
    const CachedFile taken = wait(OssFileCache(u, 300000, recordingBodyLimit(290000)));
    // The limit is worked out from a listed size of 290000 and the body has 300000, so it passes
    // only thanks to the margin. The refused download left no file, so this one has to fetch the
    // body again.
    QVERIFY2(taken.ok(), qPrintable(taken.error));
    QCOMPARE(QFileInfo(taken.path).size(), qint64(300000));
}

// A preview or title text takes no more than a service reply would, counted as delivered: a body
// without end, or one that is small on the wire and large once unpacked.
void TestFileCache::previewPastTheReplyBound_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("past the bound") << 0;
    QTest::newRow("endless") << 1;
    QTest::newRow("gzip-like bomb") << 2;
}

void TestFileCache::previewPastTheReplyBound()
{
    QFETCH(int, kind);
    ServiceFixture f;
    if (kind == 0) {
        // One byte over the bound: 32 pieces of 1 MiB fill it and the last piece is a single byte.
        serveWithoutLength(f, "/t/huge.txt", size_t(kMaxReplyBytes) + 1, 1 << 20, "text/plain");
    } else if (kind == 1) {
        // (Not a text type, so the stand-in sends it as it is.)
        serveWithoutLength(f, "/t/huge.txt", std::numeric_limits<size_t>::max(), 1 << 16, "application/octet-stream");
    } else {
        // Letters a and b at random pack about eight to one. The body is asked for uncompressed,
        // so one sent compressed anyway is refused rather than shown as text.
        QByteArray text(int(kMaxReplyBytes) + (4 << 20), 'a');
        // A fixed seed gives the same letters, and so the same packed size, on every run.
        quint32 seed = 12345;
        // The generator wraps at 32 bits. Bit 16 picks the letter because the low bits of such a
        // generator repeat quickly, the lowest one simply alternating, and so regular a text would
        // pack far smaller.
        for (char& ch : text) {
            seed = seed * 1103515245u + 12345u;
            if (seed & 0x10000)
                ch = 'b';
        }
        // qCompress puts four bytes of length before the zlib stream, and HTTP's deflate is the
        // stream alone. The text is 36 MiB, 4 more than the bound; packed about eight to one it is
        // some 4.5 MiB, so the size on the wire stays well below the bound.
        const std::string deflated = qCompress(text, 1).mid(4).toStdString();
        // The handler keeps its own copy of the packed body, because the local one is gone by the
        // time the request is made.
        f.standin.route("GET", "/t/huge.txt", [deflated](standin::Call& c) {
            c.res.set_header("Content-Encoding", "deflate");
            c.res.set_content(deflated, "application/octet-stream");
        });
    }
    QCOMPARE(wait(GetTextContent(url(f, "/t/huge.txt"))), QString());
}

// The dialog of a download: "Downloading", a circular indicator of the part received and its
// whole percentage under it; a press beside it does not close it.
void TestFileCache::downloadDialogShowsCircularProgress()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The download dialog is looked up below as a child of this window, so the window has to be
    // set before open is called. It is cleared at the end because the window lives only as long as
    // this test.
    g_navigatorKey = &window;
    DownloadUi ui = defaultDownloadUi();
    ui.open();
    // The guarded pointer turns null when the dialog is destroyed, which is how the end of the
    // test sees that it has really gone.
    QPointer<ZoDialog> dialog = window.findChild<ZoDialog*>(QStringLiteral("downloadDialog"));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Downloading"));
    auto* ring = dialog->findChild<ZoCircularProgress*>(QStringLiteral("downloadProgress"));
    auto* percent = dialog->findChild<QLabel*>(QStringLiteral("downloadPercent"));
    QVERIFY(ring && percent);
    QCOMPARE(ring->value(), 0.0);
    QCOMPARE(percent->text(), QStringLiteral("0%"));
    // The positions are settled only once the layout has run in the event loop, so the gap is
    // waited for and not read at once.
    QTRY_VERIFY(percent->geometry().top() - ring->geometry().bottom() >= 20);
    // The ring takes the exact fraction, while the label shows whole percents: 0.424 is 42%.
    ui.progress(0.424);
    QCOMPARE(ring->value(), 0.424);
    QCOMPARE(percent->text(), QStringLiteral("42%"));
    // dismiss must leave this dialog open; only the close callback ends it.
    dialog->dismiss();
    QVERIFY(dialog && dialog->isVisible());
    ui.close();
    // The dialog may be destroyed later, from the event loop, so this waits. From here on ring and
    // percent point to widgets that no longer exist, and the late report below must reach neither.
    QTRY_VERIFY(!dialog);
    ui.progress(0.9);  // a late report after the end changes nothing
    g_navigatorKey = nullptr;
}

QTEST_MAIN(TestFileCache)
#include "test_file_cache.moc"
