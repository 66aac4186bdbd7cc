// Pictures from outside are decoded within bounds on pixels and on time: what would cost more
// than its size says (a JPEG of a thousand scans, an animation's canvas or a GIF's screen far
// larger than its frames, a GIF whose frame data never ends) is refused or stopped, and not tried
// again; real pictures of each format still decode, their texts and comments never inflated; a
// small picture asked after such ones shows at once, however many wait; and quitting while decodes
// run ends at once and cleanly.

#include "fixture.h"
#include "kit/zo_avatar.h"
#include "kit/zo_picture_decode.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QImageWriter>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

constexpr char kQuitChild[] = "VELNOR_PICTURES_QUIT_CHILD";

QString repositoryRoot()
{
    // Ninja hands the compiler paths relative to the build folder, one above the test programs.
    QFileInfo source(QStringLiteral(__FILE__));
    if (source.isRelative())
        source = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + QStringLiteral(__FILE__));
    return source.absoluteDir().absoluteFilePath(QStringLiteral("../.."));
}

QByteArray testPicture(const char* name)
{
    QFile file(repositoryRoot() + QStringLiteral("/tests/kit/pictures/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A progressive JPEG of 8,000 x 4,000 whose last scan comes 1,000 times more: a quarter of a
// megabyte that took a decoder a quarter of a minute.
QByteArray scanBomb()
{
    return testPicture("jpeg_scanbomb_prog_8000x4000_1000.jpg");
}

// A PNG of one pixel with twenty compressed text chunks, each of which inflates to 7.9 MB: 154 KB
// that took a decoder seconds.
QByteArray textBomb()
{
    return testPicture("png_1x1_ztxt_bomb.png");
}

QByteArray written(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// `image` with a text that its writer stores beside the pixels (a PNG's text chunk, a JPEG's
// comment).
QImage withText(QImage image)
{
    image.setText(QStringLiteral("Description"), QString(2000, QLatin1Char('x')));
    return image;
}

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    return image;
}

// A progressive JPEG whose last scan repeats until it has `scans`.
QByteArray progressiveJpeg(int scans)
{
    QByteArray bytes = written(gradient(64, 32), "jpeg", true);
    const qsizetype last = bytes.lastIndexOf("\xFF\xDA");
    const qsizetype end = bytes.lastIndexOf("\xFF\xD9");
    const QByteArray scan = bytes.mid(last, end - last);
    const int has = int(bytes.count("\xFF\xDA"));
    return bytes.left(end) + scan.repeated(scans - has) + bytes.mid(end);
}

void appendLittle(QByteArray& bytes, quint32 value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

QByteArray riffChunk(const char* tag, const QByteArray& data)
{
    QByteArray chunk(tag, 4);
    appendLittle(chunk, quint32(data.size()), 4);
    chunk += data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

// An animated WebP of `frames` frames of one pixel each, on a canvas of `width` x `height`.
QByteArray animatedWebp(int width, int height, int frames)
{
    // A lossless picture of one pixel.
    static const QByteArray pixel = QByteArray::fromBase64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==").mid(20, 13);
    QByteArray header("\x12\0\0\0", 4);  // animation, alpha
    appendLittle(header, quint32(width - 1), 3);
    appendLittle(header, quint32(height - 1), 3);
    QByteArray frame;
    appendLittle(frame, 0, 12);   // at 0, 0; one pixel
    appendLittle(frame, 100, 3);  // milliseconds
    frame += '\0';
    frame += riffChunk("VP8L", pixel);
    const QByteArray body = riffChunk("VP8X", header) + riffChunk("ANIM", QByteArray(6, '\0')) + riffChunk("ANMF", frame).repeated(frames);
    QByteArray file("RIFF");
    appendLittle(file, quint32(4 + body.size()), 4);
    return file + "WEBP" + body;
}

// LZW data of a GIF frame of two colours: codes that each name the string before with one more
// pixel, up to the last code, then the last code `repeats` times, some four thousand pixels for
// every byte and a half, far past the pixels of any frame.
QByteArray lzwPastThePixels(int repeats)
{
    QByteArray out;
    quint32 bits = 0;
    int count = 0;
    int width = 3;
    auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += width;
        for (; count >= 8; count -= 8, bits >>= 8)
            out.append(char(bits & 0xFF));
    };
    put(4);  // clear
    put(0);
    for (int next = 6; next < 4096;) {
        put(next);
        if (++next == (1 << width) && width < 12)
            ++width;
    }
    for (int i = 0; i < repeats; ++i)
        put(4095);
    put(5);  // end
    if (count > 0)
        out.append(char(bits & 0xFF));
    return out;
}

// A GIF of one frame at the screen's corner.
QByteArray gifPicture(int screenWidth, int screenHeight, int frameWidth, int frameHeight, const QByteArray& lzw = QByteArray("\x4C\x01", 2))
{
    QByteArray gif("GIF89a");
    appendLittle(gif, quint32(screenWidth), 2);
    appendLittle(gif, quint32(screenHeight), 2);
    gif += QByteArray("\x80\0\0\0\0\0\xFF\xFF\xFF", 9);  // two colours
    gif += ',';
    appendLittle(gif, 0, 4);
    appendLittle(gif, quint32(frameWidth), 2);
    appendLittle(gif, quint32(frameHeight), 2);
    gif += QByteArray("\0\x02", 2);
    for (qsizetype at = 0; at < lzw.size(); at += 255) {
        const QByteArray block = lzw.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    return gif + QByteArray("\0;", 2);
}

// A frame of 1,500 x 1,500 whose data goes on past its pixels for seconds: more than the small
// pictures' work, and within every bound read from its header.
QByteArray largeLzwBomb()
{
    return gifPicture(1500, 1500, 1500, 1500, lzwPastThePixels(100000));
}

}  // namespace

class TestPictureDecode : public QObject {
    Q_OBJECT
public:
    // Run as a child by quittingWhileDecodingEndsAtOnce: asks for decodes that take seconds each,
    // quits at once, and leaves.
    static void initMain();

private slots:
    void refusesWhatCostsMoreThanItsSize_data();
    void refusesWhatCostsMoreThanItsSize();
    void decodesRealPictures_data();
    void decodesRealPictures();
    void smallPicturesAreNotHeldByLargeOnes();
    void slowPicturesGiveWay();
    void avatarShowsWhileBombsAreRefused();
    void avatarsOfTextBombsShow();
    void quittingWhileDecodingEndsAtOnce();
};

void TestPictureDecode::initMain()
{
    if (qEnvironmentVariableIsEmpty(kQuitChild))
        return;
    static int argc = 1;
    static char name[] = "picture-quit";
    static char* argv[] = {name, nullptr};
    QElapsedTimer quitting;
    {
        QGuiApplication app(argc, argv);
        const QByteArray bomb = gifPicture(2896, 2896, 2896, 2896, lzwPastThePixels(200000));
        zoDecodePictureFor(&app, scanBomb(), QSize(48, 48), Qt::KeepAspectRatioByExpanding, [](const QImage&) {});
        for (int i = 0; i < 6; ++i)
            zoDecodePictureFor(&app, bomb, QSize(48, 48), Qt::KeepAspectRatioByExpanding, [](const QImage&) {});
        std::printf("decodes asked\n");
        std::fflush(stdout);
        QTimer::singleShot(0, &app, [&quitting] {
            quitting.start();
            QCoreApplication::quit();
        });
        app.exec();
    }
    std::printf("quit in %lld ms\n", quitting.elapsed());
    std::fflush(stdout);
    std::exit(0);
}

void TestPictureDecode::refusesWhatCostsMoreThanItsSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("sized");  // whether its header alone lets it through
    QTest::newRow("JPEG of 1,006 scans") << scanBomb() << "scans" << false;
    QTest::newRow("JPEG of one scan more than encoders write") << progressiveJpeg(kZoMaxJpegScans + 1) << "scans" << false;
    QTest::newRow("animation on a canvas of 8,000 x 4,000") << animatedWebp(8000, 4000, 2) << "canvas" << false;
    QTest::newRow("animation of too many frames") << animatedWebp(16, 16, kZoMaxPictureFrames + 1) << "frames" << false;
    QTest::newRow("GIF of one pixel on a screen of 5,000 x 5,000") << gifPicture(5000, 5000, 1, 1) << "canvas" << false;
    QTest::newRow("GIF whose frame data goes on") << gifPicture(1000, 1000, 1000, 1000, lzwPastThePixels(100000)) << "longer" << true;
    QTest::newRow("TIFF") << written(gradient(8, 8), "tiff") << "known format" << false;
    QTest::newRow("icon") << written(gradient(8, 8), "ico") << "known format" << false;
}

void TestPictureDecode::refusesWhatCostsMoreThanItsSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(bool, sized);
    QVERIFY(bytes.size() > 20);
    QString why;
    QCOMPARE(zoPictureSize(bytes, &why).isValid(), sized);
    QVERIFY(zoDecodePicture(bytes, QSize(48, 48), Qt::KeepAspectRatioByExpanding, &why).isNull());
    QVERIFY2(why.contains(reason), qPrintable(why));
}

void TestPictureDecode::decodesRealPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("shown");  // within 20 x 20, proportions kept
    const QImage picture = gradient(40, 20);
    QTest::newRow("PNG") << written(picture, "png") << QSize(20, 10);
    QTest::newRow("BMP") << written(picture, "bmp") << QSize(20, 10);
    QTest::newRow("JPEG") << written(picture, "jpeg") << QSize(20, 10);
    QTest::newRow("progressive JPEG") << written(picture, "jpeg", true) << QSize(20, 10);
    QTest::newRow("JPEG of as many scans as the bound") << progressiveJpeg(kZoMaxJpegScans) << QSize(20, 10);
    QTest::newRow("WebP") << written(picture, "webp") << QSize(20, 10);
    QTest::newRow("animated WebP, its canvas") << animatedWebp(40, 20, 3) << QSize(20, 10);
    QTest::newRow("GIF, its screen") << gifPicture(40, 20, 1, 1) << QSize(20, 10);
    QTest::newRow("GIF without a screen, its frame") << gifPicture(0, 0, 40, 20) << QSize(20, 10);
    QTest::newRow("PNG with a text") << written(withText(picture), "png") << QSize(20, 10);
    QTest::newRow("JPEG with a comment") << written(withText(picture), "jpeg") << QSize(20, 10);
    QTest::newRow("PNG whose texts inflate to megabytes") << textBomb() << QSize(1, 1);
}

void TestPictureDecode::decodesRealPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, shown);
    QString why;
    const QImage image = zoDecodePicture(bytes, QSize(20, 20), Qt::KeepAspectRatio, &why);
    QVERIFY2(!image.isNull(), qPrintable(why));
    QCOMPARE(image.size(), shown);
    // What the decoder is given holds the pixels and nothing of the texts.
    const QByteArray own = zoPictureDecoderBytes(bytes);
    QVERIFY(!own.contains("Description") && !own.contains("zTXt") && !own.contains("iTXt") && !own.contains("tEXt"));
    QCOMPARE(zoDecodePicture(own, QSize(20, 20), Qt::KeepAspectRatio), image);
}

// Small pictures that run to their bound give way: the good picture asked after twenty of them
// decodes next, not after them; and the same bytes, once over their time, are refused at once.
void TestPictureDecode::slowPicturesGiveWay()
{
    // A GIF of 64 x 64 whose frame data goes on for seconds.
    const QByteArray slow = gifPicture(64, 64, 64, 64, lzwPastThePixels(100000));
    using Answer = std::pair<QImage, QString>;
    auto started = std::make_shared<std::atomic<int>>(0);
    auto ranOut = std::make_shared<std::atomic<int>>(0);  // decodes that ran to their bound
    auto decodeCounted = [started, ranOut](const QByteArray& bytes) {
        return [started, ranOut, bytes](const ZoPictureCost&) {
            ++*started;
            QString why;
            QImage image = zoDecodePicture(bytes, QSize(48, 48), Qt::KeepAspectRatio, &why);
            if (why.contains(QStringLiteral("longer")) && !why.contains(QStringLiteral("before")))
                ++*ranOut;
            return Answer(std::move(image), why);
        };
    };
    std::vector<QFuture<Answer>> slowOnes;
    for (int i = 0; i < 20; ++i)
        slowOnes.push_back(zoDecodeOnPictureWorkers<Answer>(slow, decodeCounted(slow)));
    const QByteArray good = written(gradient(40, 40), "png");
    auto startedBeforeGood = std::make_shared<std::atomic<int>>(-1);
    auto ranOutBeforeGood = std::make_shared<std::atomic<int>>(-1);
    QFuture<Answer> goodOne = zoDecodeOnPictureWorkers<Answer>(good, [=](const ZoPictureCost&) {
        *startedBeforeGood = started->load();
        *ranOutBeforeGood = ranOut->load();
        QString why;
        QImage image = zoDecodePicture(good, QSize(16, 16), Qt::KeepAspectRatio, &why);
        return Answer(std::move(image), why);
    });
    QTRY_VERIFY_WITH_TIMEOUT(goodOne.isFinished(), 20000);
    QVERIFY2(!goodOne.result().first.isNull(), qPrintable(goodOne.result().second));
    // Both workers may have begun a slow one, and the worker of large pictures one more each, in
    // the slices before; twenty would have begun were the good one to wait its turn.
    QVERIFY2(*startedBeforeGood <= 6, qPrintable(QString::number(*startedBeforeGood)));
    // Nor did it wait for one of them to run out its time: those it found running gave way.
    QCOMPARE(ranOutBeforeGood->load(), 0);

    for (const QFuture<Answer>& f : slowOnes)
        QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 30000);
    int overTime = 0;
    int before = 0;
    for (const QFuture<Answer>& f : slowOnes) {
        QVERIFY(f.result().first.isNull());
        const QString why = f.result().second;
        QVERIFY2(why.contains(QStringLiteral("longer")), qPrintable(why));
        (why.contains(QStringLiteral("before")) ? before : overTime)++;
    }
    // One ran out its time; the others were not tried again.
    QCOMPARE(overTime, 1);
    QCOMPARE(before, 19);
}

// Twenty of the PNGs whose texts inflate to megabytes, as avatars, and a good avatar asked after
// them: all show, the texts never inflated.
void TestPictureDecode::avatarsOfTextBombsShow()
{
    ServiceFixture f;
    const std::string bomb = textBomb().toStdString();
    QVERIFY(bomb.size() > 100000);
    const std::string good = written(gradient(16, 16), "png").toStdString();
    f.standin.route("GET", "/img/text-bomb.png", [&bomb](standin::Call& c) { c.replyText(bomb, "image/png"); });
    f.standin.route("GET", "/img/good.png", [&good](standin::Call& c) { c.replyText(good, "image/png"); });
    std::vector<std::unique_ptr<ZoAvatar>> bombs;
    std::vector<std::unique_ptr<QSignalSpy>> bombSpies;
    for (int i = 0; i < 20; ++i) {
        bombs.push_back(std::make_unique<ZoAvatar>(48));
        bombSpies.push_back(std::make_unique<QSignalSpy>(bombs.back().get(), &ZoAvatar::loaded));
        bombs.back()->setUrl("https://" + f.host() + "/img/text-bomb.png?" + QString::number(i));
    }
    QTRY_COMPARE(f.standin.count("/img/text-bomb.png"), 20);
    ZoAvatar small(16);
    QSignalSpy smallSpy(&small, &ZoAvatar::loaded);
    QElapsedTimer took;
    took.start();
    small.setUrl("https://" + f.host() + "/img/good.png");
    // Within a few tens of milliseconds on a quiet machine; what would hold it up is checked by
    // slowPicturesGiveWay, without a clock.
    QTRY_COMPARE_WITH_TIMEOUT(smallSpy.size(), 1, 20000);
    qInfo("the good avatar showed %lld ms after it was asked for", took.elapsed());
    QCOMPARE(smallSpy.front().front().toBool(), true);
    QVERIFY(!small.showsBuiltIn());
    for (size_t i = 0; i < bombs.size(); ++i) {
        QTRY_COMPARE(bombSpies[i]->size(), 1);
        QCOMPARE(bombSpies[i]->front().front().toBool(), true);
        QVERIFY(!bombs[i]->showsBuiltIn());
    }
}

void TestPictureDecode::smallPicturesAreNotHeldByLargeOnes()
{
    const QByteArray bomb = largeLzwBomb();
    QFuture<QImage> first = zoDecodePictureLater(bomb, QSize(48, 48), Qt::KeepAspectRatioByExpanding);
    QFuture<QImage> second = zoDecodePictureLater(bomb, QSize(48, 48), Qt::KeepAspectRatioByExpanding);
    QFuture<QImage> scans = zoDecodePictureLater(scanBomb(), QSize(48, 48), Qt::KeepAspectRatioByExpanding);
    QFuture<QImage> small = zoDecodePictureLater(written(gradient(40, 20), "png"), QSize(20, 20), Qt::KeepAspectRatio);
    // The small picture is there while the second of the large ones has not even begun: it
    // waits for the first to use its time.
    QTRY_VERIFY_WITH_TIMEOUT(small.isFinished(), 5000);
    QVERIFY2(!second.isFinished(), "the small picture waited for the large ones");
    QCOMPARE(small.result().size(), QSize(20, 10));
    // The large ones stop when their time is up.
    QTRY_VERIFY(first.isFinished() && second.isFinished() && scans.isFinished());
    QVERIFY(first.result().isNull());
    QVERIFY(second.result().isNull());
    QVERIFY(scans.result().isNull());
}

void TestPictureDecode::avatarShowsWhileBombsAreRefused()
{
    ServiceFixture f;
    const std::string png = written(gradient(40, 40), "png").toStdString();
    const std::map<std::string, std::string> pictures = {
        {"/img/scans.jpg", scanBomb().toStdString()},
        {"/img/canvas.webp", animatedWebp(8000, 4000, 2).toStdString()},
        {"/img/screen.gif", gifPicture(5000, 5000, 1, 1).toStdString()},
        {"/img/frames.gif", largeLzwBomb().toStdString()},
        {"/img/small.png", png},
    };
    for (const auto& [path, bytes] : pictures)
        f.standin.route("GET", path, [&bytes](standin::Call& c) { c.replyText(bytes, "image/png"); });
    std::vector<std::unique_ptr<ZoAvatar>> bombs;
    std::vector<std::unique_ptr<QSignalSpy>> bombSpies;
    for (const char* path : {"/img/scans.jpg", "/img/frames.gif", "/img/canvas.webp", "/img/screen.gif"}) {
        bombs.push_back(std::make_unique<ZoAvatar>(48));
        bombSpies.push_back(std::make_unique<QSignalSpy>(bombs.back().get(), &ZoAvatar::loaded));
        bombs.back()->setUrl("https://" + f.host() + path);
    }
    ZoAvatar small(48);
    QSignalSpy smallSpy(&small, &ZoAvatar::loaded);
    small.setUrl("https://" + f.host() + "/img/small.png");
    // Well within the time the first of them took to decode.
    QTRY_COMPARE_WITH_TIMEOUT(smallSpy.size(), 1, 8000);
    QCOMPARE(smallSpy.front().front().toBool(), true);
    QVERIFY(!small.showsBuiltIn());
    for (size_t i = 0; i < bombs.size(); ++i) {
        QTRY_COMPARE(bombSpies[i]->size(), 1);
        QCOMPARE(bombSpies[i]->front().front().toBool(), false);
        QVERIFY(bombs[i]->showsBuiltIn());
    }
}

void TestPictureDecode::quittingWhileDecodingEndsAtOnce()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kQuitChild, "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    // This test's program, by its name, from the program it is linked into.
    const QString program = QFileInfo(QCoreApplication::arguments().constFirst()).fileName();
    child.start(QCoreApplication::applicationFilePath(), {program});
    // From the moment it has asked for the decodes and quits, however long it took to start.
    QByteArray output;
    while (!output.contains("decodes asked") && child.waitForReadyRead(120000))
        output += child.readAllStandardOutput();
    QElapsedTimer took;
    took.start();
    QVERIFY2(child.waitForFinished(120000), "the program did not end");
    const qint64 quitting = took.elapsed();
    output += child.readAllStandardOutput() + child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("decodes asked") && output.contains("quit in"), output.constData());
    // The seven decodes asked for would take eighteen seconds of the processor, one after the
    // other; quitting stopped them.
    QVERIFY2(quitting < 6000, qPrintable(QStringLiteral("%1 ms: ").arg(quitting) + QString::fromLocal8Bit(output)));
}

QTEST_MAIN(TestPictureDecode)
#include "test_picture_decode.moc"
