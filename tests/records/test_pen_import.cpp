// ctest-label: screen
// Import from a pen's drive: the record converter against pen files made here with OpenSSL, the
// drive's device id, and the import with its dialogs, outputs and rescan.

#include "dialog_helpers.h"
#include "fixture.h"

#include "devices/zo_devices.h"
#include "records/zo_fileimport.h"
#include "records/zo_filelist.h"
#include "records/zo_filelist_state.h"
#include "records/zo_pen_drive.h"
#include "records/zo_pen_import.h"
#include "kit/zo_popupwindow.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <openssl/evp.h>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
namespace pen = velnor::pendrive;

namespace {

const QString kPenId = QStringLiteral("861234567890123");
const QString kKey = QStringLiteral("0123456789abcdef");

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(gen.generate() & 0xff);
    return data;
}

// The pen's form of an MP3 stream: per 144 bytes a record of a fresh IV, the first 32 bytes
// enciphered under it and the other 112 in the clear. A short tail (of 32 bytes or more) becomes
// a short record.
QByteArray penFile(const QByteArray& mp3, const QByteArray& key, quint32 seed = 3)
{
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    QByteArray out;
    for (qint64 at = 0; at < mp3.size(); at += pen::kOutputBytes) {
        const QByteArray piece = mp3.mid(at, pen::kOutputBytes);
        const QByteArray iv = randomBytes(16, seed + quint32(at));
        QByteArray sealed(32, Qt::Uninitialized);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData()));
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &n,
                          reinterpret_cast<const unsigned char*>(piece.left(32).leftJustified(32, '\0').constData()), 32);
        EVP_CIPHER_CTX_free(ctx);
        out += iv + sealed + piece.mid(32);
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void press(QWidget* window, const char* name)
{
    QTRY_VERIFY(topDialog(window));
    auto* button = topDialog(window)->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY(button);
    button->click();
}

// A drive with one day of recordings, and the pen in the user's devices.
struct Drive {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString record() const { return dir.path() + QStringLiteral("/record"); }
    void setId(const QByteArray& id) { writeFile(root() + QStringLiteral("/devid.txt"), id); }
};

Json penDevice()
{
    return Json::array({{{"id", toStd(kPenId)}, {"name", "pen"}, {"devtype", "Kavo"}, {"model", "ZO-02"}}});
}

}  // namespace

class TestPenImport : public QObject {
    Q_OBJECT
private slots:
    void convertRoundTrip_data();
    void convertRoundTrip();
    void badKeyWritesNothing();
    void pipesOnTheDriveAreNotRead();
    void deviceId_data();
    void deviceId();
    void importDrive();
    void importThroughTab_data();
    void importThroughTab();
    void importFailureReported();
    void importLeavesWholeFilesOnly();
    void importedMeansWhole_data();
    void importedMeansWhole();
    void cancelledImportLeavesWholeFiles();
    void refusedDrives_data();
    void refusedDrives();
};

void TestPenImport::convertRoundTrip_data()
{
    QTest::addColumn<int>("keyBytes");
    QTest::addColumn<qint64>("mp3Bytes");
    QTest::addColumn<qint64>("penBytes");
    QTest::newRow("AES-128, two records") << 16 << qint64(288) << qint64(320);
    QTest::newRow("AES-192") << 24 << qint64(144 * 700) << qint64(160 * 700);
    QTest::newRow("AES-256, many chunks") << 32 << qint64(144 * 9000) << qint64(160 * 9000);
    QTest::newRow("empty") << 16 << qint64(0) << qint64(0);
    QTest::newRow("short last record") << 16 << qint64(144 + 100) << qint64(160 + 116);
}

void TestPenImport::convertRoundTrip()
{
    QFETCH(int, keyBytes);
    QFETCH(qint64, mp3Bytes);
    QFETCH(qint64, penBytes);
    QTemporaryDir dir;
    const QByteArray key = randomBytes(keyBytes, 11).toHex().left(keyBytes);
    const QByteArray mp3 = randomBytes(mp3Bytes, 5);
    const QByteArray asr = penFile(mp3, key);
    QCOMPARE(asr.size(), penBytes);
    writeFile(dir.path() + QStringLiteral("/a.asr"), asr);
    const pen::Conversion c = pen::decryptFile(dir.path() + QStringLiteral("/a.asr"), dir.path() + QStringLiteral("/a.mp3"), key);
    QVERIFY2(c.ok, qPrintable(c.error));
    QCOMPARE(readFile(dir.path() + QStringLiteral("/a.mp3")), mp3);

    // A last record that ends inside its enciphered part gives nothing more.
    if (penBytes % pen::kRecordBytes != 0)
        return;
    QBuffer in;
    in.setData(asr + randomBytes(40, 9));
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(pen::convertRecords(in, out, key).ok);
    QCOMPARE(out.data(), mp3);
}

// A key AES cannot take stops before anything is written; an earlier copy stays as it was.
void TestPenImport::badKeyWritesNothing()
{
    QTemporaryDir dir;
    const QByteArray asr = penFile(randomBytes(288, 1), "0123456789abcdef");
    writeFile(dir.path() + QStringLiteral("/a.asr"), asr);
    writeFile(dir.path() + QStringLiteral("/old.mp3"), "old");
    for (const QByteArray& key : {QByteArray("0123456789abcde"), QByteArray(), QByteArray(33, 'k')}) {
        const pen::Conversion c = pen::decryptFile(dir.path() + QStringLiteral("/a.asr"), dir.path() + QStringLiteral("/old.mp3"), key);
        QVERIFY(!c.ok);
        QCOMPARE(readFile(dir.path() + QStringLiteral("/old.mp3")), QByteArray("old"));
    }
    QVERIFY(!pen::decryptFile(dir.path() + QStringLiteral("/missing.asr"), dir.path() + QStringLiteral("/m.mp3"), "0123456789abcdef").ok);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"a.asr", "old.mp3"}));
    QCOMPARE(pen::mp3Name(QStringLiteral("a.asr.asr")), QStringLiteral("a.asr.mp3"));
    QCOMPARE(pen::mp3Name(QStringLiteral("asr.x")), QStringLiteral("asr.x.mp3"));
}

// A pipe named as the drive's id or as a recording is never waited on: the id is none, the
// conversion fails, and nothing is written. (A call that blocked would be let go by a writer after
// twenty seconds and fail the test.)
void TestPenImport::pipesOnTheDriveAreNotRead()
{
    Drive drive;
    QDir().mkpath(drive.record());
    const QString id = drive.root() + QStringLiteral("/devid.txt");
    const QString asr = drive.record() + QStringLiteral("/a.asr");
    QVERIFY(::mkfifo(QFile::encodeName(id).constData(), 0600) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(asr).constData(), 0600) == 0);
    std::atomic<bool> done{false};
    QString readId = QStringLiteral("<not read>");
    pen::Conversion c;
    std::thread reader([&] {
        readId = pen::readDeviceId(drive.root());
        c = pen::decryptFile(asr, drive.root() + QStringLiteral("/a.mp3"), kKey.toUtf8());
        done = true;
    });
    QDeadlineTimer limit(20000);
    bool inTime = true;
    while (!done) {
        if (limit.hasExpired()) {
            inTime = false;
            for (const QString& pipe : {id, asr})
                if (const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
        }
        QThread::msleep(10);
    }
    reader.join();
    QVERIFY2(inTime, "a pipe on the drive was waited on");
    QVERIFY(!pen::isPenDriveRoot(drive.root()));
    QCOMPARE(readId, QString());
    QVERIFY(!c.ok);
    QVERIFY(!QFileInfo::exists(drive.root() + QStringLiteral("/a.mp3")));
}

void TestPenImport::deviceId_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("id");
    QTest::newRow("the pen's number") << QByteArray("861234567890123") << kPenId;
    QTest::newRow("letters and digits") << QByteArray("ZO02A0001") << QStringLiteral("ZO02A0001");
    QTest::newRow("fourteen digits") << QByteArray("86123456789012") << QStringLiteral("86123456789012");
    QTest::newRow("dot and dash inside") << QByteArray("pen-1.a") << QStringLiteral("pen-1.a");
    QTest::newRow("64 characters") << QByteArray(64, '7') << QString(64, QLatin1Char('7'));
    QTest::newRow("65 characters") << QByteArray(65, '7') << QString();
    QTest::newRow("line break") << QByteArray("861234567890123\n") << QString();
    QTest::newRow("control character") << QByteArray("ZO02\x01" "A0001") << QString();
    QTest::newRow("climbs") << QByteArray("../x") << QString();
    QTest::newRow("parent") << QByteArray("..") << QString();
    QTest::newRow("separator") << QByteArray("a/b") << QString();
    QTest::newRow("backslash") << QByteArray("a\\b") << QString();
    QTest::newRow("drive") << QByteArray("C:x") << QString();
    QTest::newRow("not UTF-8") << QByteArray("ZO\xff" "01") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestPenImport::deviceId()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, id);
    Drive drive;
    drive.setId(content);
    QVERIFY(!pen::isPenDriveRoot(drive.root()));  // no "record" yet
    QDir().mkpath(drive.record());
    QVERIFY(pen::isPenDriveRoot(drive.root()));
    QCOMPARE(pen::readDeviceId(drive.root()), id);
}

void TestPenImport::importDrive()
{
    ServiceFixture f;
    f.signInDemo();
    f.api->userDevices = penDevice();
    f.api->appEncKey = kKey;
    Drive drive;
    drive.setId(kPenId.toLatin1());
    const QByteArray mp3 = randomBytes(144 * 20 + 40, 2);
    writeFile(drive.record() + QStringLiteral("/2025-03-04/783528897.asr"), penFile(mp3, kKey.toUtf8()));
    writeFile(drive.record() + QStringLiteral("/2025-03-04/783528000.asr"), penFile(randomBytes(144, 4), kKey.toUtf8()));
    writeFile(drive.record() + QStringLiteral("/notes/783500000.asr"), penFile(randomBytes(144, 4), kKey.toUtf8()));
    writeFile(drive.record() + QStringLiteral("/2025-03-04/783529000.txt"), "not a recording");
    const QString cache = importCacheDirectory();
    const QByteArray before = QByteArray("imported before").leftJustified(144, '.');
    writeFile(cache + QStringLiteral("/783528000.mp3"), before);
    // What a crash in an earlier import left: a cache copy cut short.
    const QByteArray torn = randomBytes(144 * 8, 5);
    writeFile(drive.record() + QStringLiteral("/2025-03-04/783527000.asr"), penFile(torn, kKey.toUtf8()));
    writeFile(cache + QStringLiteral("/783527000.mp3"), torn.left(144 * 3));

    QWidget window;
    window.resize(800, 600);
    window.show();
    Velnor_FileListState state(f.api.get());
    bool ended = false;
    velnor::startTask([](Velnor_API* api, Velnor_FileListState* s, QWidget* w, QString root, bool* ended) -> QCoro::Task<> {
        QCoro::Task<> import = importPenDrive(api, s, w, root);
        co_await std::move(import);
        *ended = true;
    }(f.api.get(), &state, &window, drive.root(), &ended));

    QTRY_VERIFY(topDialog(&window));
    QCOMPARE(dialogText(topDialog(&window)),
             zhen(QStringLiteral("导入文件\n总共需要导入文件数量： 2"), QStringLiteral("Import file\nTotal number of files to import: 2")));
    QTest::keyClick(topDialog(&window), Qt::Key_Return);  // Enter starts it, as "Start Import" does
    QTRY_VERIFY(ended);
    QVERIFY(!topDialog(&window));  // no failure to report

    const QString recordCopy = Velnor_FileListState::recordDirectory() + QLatin1Char('/') + kPenId +
                               QStringLiteral("/2025-03-04/783528897.mp3");
    QCOMPARE(readFile(cache + QStringLiteral("/783528897.mp3")), mp3);
    QCOMPARE(readFile(recordCopy), mp3);
    QCOMPARE(readFile(cache + QStringLiteral("/783528000.mp3")), before);
    QCOMPARE(readFile(cache + QStringLiteral("/783527000.mp3")), torn);
    QVERIFY(!QFileInfo::exists(cache + QStringLiteral("/783500000.mp3")));
    // The rescan lists the new file under the pen's day and sends it.
    QTRY_VERIFY(!state.roots.empty());
    QCOMPARE(state.roots[0]->label, QStringLiteral("2025-03-04"));
    QTRY_COMPARE(state.runningUploads(), 0);

    // A second import finds nothing new.
    ended = false;
    velnor::startTask([](Velnor_API* api, Velnor_FileListState* s, QWidget* w, QString root, bool* ended) -> QCoro::Task<> {
        QCoro::Task<> import = importPenDrive(api, s, w, root);
        co_await std::move(import);
        *ended = true;
    }(f.api.get(), &state, &window, drive.root(), &ended));
    QTRY_VERIFY(ended);
    QCOMPARE(toastTexts(&window).last(), zhen(QStringLiteral("没有文件可以导入！"), QStringLiteral("No files available for import!")));
}

// The whole road a user takes on the recordings tab, for each of the stand-in's pens with a model
// (the seeded one, and one added by its number, which gets the model of its type): the folder
// picker, the confirmation, the MP3 copies, the rescan and the upload under the pen's id.
void TestPenImport::importThroughTab_data()
{
    QTest::addColumn<QString>("penId");
    QTest::addColumn<bool>("addByNumber");
    QTest::newRow("the demo pen") << QStringLiteral("ZO02A0001") << false;
    QTest::newRow("a pen added by its number") << kPenId << true;
}

void TestPenImport::importThroughTab()
{
    QFETCH(QString, penId);
    QFETCH(bool, addByNumber);
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->checkuser()));  // the user's recording key
    if (addByNumber)
        QCOMPARE(wait(f.api->addDevice(penId, QStringLiteral("My pen"), QStringLiteral("Kavo"), false))["code"], Json(0));
    f.api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}};
    const QByteArray key = f.api->appEncKey.toUtf8();
    QVERIFY(pen::isUsableKey(key));
    Drive drive;
    drive.setId(penId.toUtf8());
    const QByteArray first = randomBytes(144 * 30 + 60, 21), second = randomBytes(144 * 3, 22);
    writeFile(drive.record() + QStringLiteral("/2026-12-14/727300000.asr"), penFile(first, key));
    writeFile(drive.record() + QStringLiteral("/2026-12-15/727200000.asr"), penFile(second, key));

    QWidget window;
    window.resize(900, 700);
    auto* page = new Velnor_FileList(f.api.get(), QStringLiteral("APP"), QStringLiteral("APP"), &window);
    page->resize(900, 700);
    window.show();
    QTRY_VERIFY(!page->isLoading() && !page->devicesPanel()->isBusy());
    QCOMPARE(f.api->getDeviceModel(penId), QStringLiteral("ZO-02"));
    const int uploadsBefore = f.standin.count("/uploadlocalfile");

    page->operationButton()->click();
    QTRY_VERIFY(currentPopupMenu());
    currentPopupMenu()->findChild<QToolButton*>(QStringLiteral("opImportPen"))->click();
    QFileDialog* chooser = nullptr;
    QTRY_VERIFY((chooser = window.findChild<QFileDialog*>(QStringLiteral("penDriveFolderDialog"))) && chooser->isVisible());
    chooser->selectFile(drive.root());
    QMetaObject::invokeMethod(chooser, "accept");
    QTRY_VERIFY(topDialog(&window));
    QCOMPARE(dialogText(topDialog(&window)),
             zhen(QStringLiteral("导入文件\n总共需要导入文件数量： 2"), QStringLiteral("Import file\nTotal number of files to import: 2")));
    press(&window, "startImport");

    const QString record = Velnor_FileListState::recordDirectory() + QLatin1Char('/') + penId;
    const QString cache = importCacheDirectory();
    QTRY_COMPARE(readFile(record + QStringLiteral("/2026-12-14/727300000.mp3")), first);
    QTRY_COMPARE(readFile(record + QStringLiteral("/2026-12-15/727200000.mp3")), second);
    QTRY_COMPARE(readFile(cache + QStringLiteral("/727300000.mp3")), first);
    QTRY_COMPARE(readFile(cache + QStringLiteral("/727200000.mp3")), second);
    // The rescan lists both under the pen and sends them under its id.
    Velnor_FileListState* state = page->state();
    const QString owner = QLatin1Char('/') + penId;
    QTRY_VERIFY(state->getnode(owner + QStringLiteral("/2026-12-14/727300000.mp3")) &&
                state->getnode(owner + QStringLiteral("/2026-12-15/727200000.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(f.standin.count("/uploadlocalfile") - uploadsBefore, 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(state->runningUploads(), 0, 20000);
    QStringList saved;
    for (const auto& r : f.standin.requests())
        if (r.path == "/uploadlocalfile")
            saved << QString::fromStdString(r.param("savepath").value_or(std::string()));
    for (const QString& name : {QStringLiteral("727300000.mp3"), QStringLiteral("727200000.mp3")}) {
        const QStringList mine = saved.filter(name);
        QCOMPARE(mine.size(), 1);
        QVERIFY2(mine[0].startsWith(penId + QLatin1Char('/')), qPrintable(mine[0]));
    }
    QVERIFY(!topDialog(&window));
}

// A file that cannot be written is reported at the end and stays importable: no copy is left.
void TestPenImport::importFailureReported()
{
    ServiceFixture f;
    f.signInDemo();
    f.api->userDevices = penDevice();
    f.api->appEncKey = kKey;
    Drive drive;
    drive.setId(kPenId.toLatin1());
    writeFile(drive.record() + QStringLiteral("/2025-03-04/783528897.asr"), penFile(randomBytes(288, 2), kKey.toUtf8()));
    // A folder where the record copy should go.
    const QString recordCopy = Velnor_FileListState::recordDirectory() + QLatin1Char('/') + kPenId +
                               QStringLiteral("/2025-03-04/783528897.mp3");
    QDir().mkpath(recordCopy);
    QWidget window;
    window.resize(800, 600);
    window.show();
    Velnor_FileListState state(f.api.get());
    velnor::startTask(importPenDrive(f.api.get(), &state, &window, drive.root()));
    press(&window, "startImport");
    QTRY_VERIFY(topDialog(&window) && topDialog(&window)->objectName() != QLatin1String("importProgress"));
    QVERIFY(dialogText(topDialog(&window)).endsWith(QStringLiteral("/2025-03-04/783528897.asr")));
    QVERIFY(!QFileInfo::exists(importCacheDirectory() + QStringLiteral("/783528897.mp3")));
    press(&window, "confirm");
}

namespace {

// A day of pen files converted by a job straight into a record folder and a cache.
struct JobFiles {
    QTemporaryDir dir;
    QList<pen::ImportItem> items;
    QList<QByteArray> mp3s;
    void add(const QString& name, const QByteArray& mp3)
    {
        const QString source = dir.path() + QStringLiteral("/pen/") + name + QStringLiteral(".asr");
        if (!mp3.isNull())
            writeFile(source, penFile(mp3, kKey.toUtf8()));
        items.append({source, dir.path() + QStringLiteral("/PendrelCloud/record/pen/2025-03-04/") + name + QStringLiteral(".mp3"),
                      dir.path() + QStringLiteral("/PendrelCloud/tmp/") + name + QStringLiteral(".mp3")});
        mp3s.append(mp3);
    }
};

}  // namespace

// Each file ends whole in both places, or (skipped, failed) in neither, with nothing of its
// conversion left beside them; a whole file counts as imported. What a crash left of an earlier
// import, a short file under both names, is converted again.
void TestPenImport::importLeavesWholeFilesOnly()
{
    JobFiles files;
    files.add(QStringLiteral("1"), randomBytes(144 * 900 + 50, 1));
    files.add(QStringLiteral("2"), QByteArray());  // gone from the pen
    files.add(QStringLiteral("3"), randomBytes(144 * 3, 3));
    files.add(QStringLiteral("4"), randomBytes(144, 4));
    QDir().mkpath(files.items[2].recordOut);  // cannot be written
    files.add(QStringLiteral("5"), QByteArray(""));  // an empty recording
    files.add(QStringLiteral("6"), randomBytes(144 * 40, 6));
    // A crash's leftover: the bytes of the last import never reached the disk.
    writeFile(files.items[5].recordOut, files.mp3s[5].left(4096));
    writeFile(files.items[5].cacheOut, files.mp3s[5].left(4096));
    QVERIFY(!pen::isImported(files.items[5].source, files.items[5].cacheOut));

    const auto job = pen::ImportJob::start(files.items, kKey.toUtf8(), files.dir.path());
    const QList<pen::ImportResult> expected = {pen::ImportResult::Imported, pen::ImportResult::Skipped,
                                               pen::ImportResult::Failed,   pen::ImportResult::Imported,
                                               pen::ImportResult::Imported, pen::ImportResult::Imported};
    for (qsizetype i = 0; i < files.items.size(); ++i)
        QCOMPARE(job->result(i).result(), expected[i]);
    job->finished().waitForFinished();
    for (qsizetype i = 0; i < files.items.size(); ++i) {
        const pen::ImportItem& item = files.items[i];
        if (expected[i] != pen::ImportResult::Imported) {
            QVERIFY(!QFileInfo::exists(item.cacheOut));
            QVERIFY(!QFileInfo(item.recordOut).isFile());
            QVERIFY(!pen::isImported(item.source, item.cacheOut));
            continue;
        }
        QCOMPARE(readFile(item.recordOut), files.mp3s[i]);
        QCOMPARE(readFile(item.cacheOut), files.mp3s[i]);
        QVERIFY(pen::isImported(item.source, item.cacheOut));
    }
    QCOMPARE(QDir(QFileInfo(files.items[0].recordOut).path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

// A file counts as imported only when its cache copy has the length its pen file converts to.
void TestPenImport::importedMeansWhole_data()
{
    QTest::addColumn<qint64>("penBytes");
    QTest::addColumn<QByteArray>("cached");  // null: no cache copy
    QTest::addColumn<bool>("imported");
    QTest::newRow("whole") << qint64(320) << QByteArray(288, 'm') << true;
    QTest::newRow("whole, with a short last record") << qint64(160 + 60) << QByteArray(144 + 44, 'm') << true;
    QTest::newRow("a short last record that gives nothing") << qint64(160 + 47) << QByteArray(144, 'm') << true;
    QTest::newRow("empty recording") << qint64(0) << QByteArray("") << true;
    QTest::newRow("no cache copy") << qint64(320) << QByteArray() << false;
    QTest::newRow("cut short") << qint64(320) << QByteArray(200, 'm') << false;
    QTest::newRow("left empty") << qint64(320) << QByteArray("") << false;
    QTest::newRow("longer") << qint64(320) << QByteArray(300, 'm') << false;
}

void TestPenImport::importedMeansWhole()
{
    QFETCH(qint64, penBytes);
    QFETCH(QByteArray, cached);
    QFETCH(bool, imported);
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/1.asr"), cache = dir.path() + QStringLiteral("/1.mp3");
    writeFile(source, QByteArray(penBytes, 'p'));
    if (!cached.isNull())
        writeFile(cache, cached);
    QCOMPARE(pen::isImported(source, cache), imported);
    QCOMPARE(pen::convertedBytes(penBytes) == cached.size(), imported);
    QVERIFY(!pen::isImported(dir.path() + QStringLiteral("/gone.asr"), cache));  // a vanished pen file
}

// A cancel in the middle stops the job; every file ends either wholly imported or not at all.
void TestPenImport::cancelledImportLeavesWholeFiles()
{
    JobFiles files;
    for (int i = 0; i < 12; ++i)
        files.add(QString::number(100 + i), randomBytes(144 * 2000, quint32(i)));
    const auto job = pen::ImportJob::start(files.items, kKey.toUtf8(), files.dir.path());
    QCOMPARE(job->result(0).result(), pen::ImportResult::Imported);
    job->cancel();
    job->finished().waitForFinished();
    int imported = 0;
    for (qsizetype i = 0; i < files.items.size(); ++i) {
        const pen::ImportResult r = job->result(i).result();
        const pen::ImportItem& item = files.items[i];
        if (r == pen::ImportResult::Imported) {
            ++imported;
            QCOMPARE(readFile(item.cacheOut), files.mp3s[i]);
            QCOMPARE(readFile(item.recordOut), files.mp3s[i]);
        } else {
            QCOMPARE(r, pen::ImportResult::Failed);
            QVERIFY(!QFileInfo::exists(item.cacheOut));
            QVERIFY(!QFileInfo::exists(item.recordOut));
        }
    }
    QVERIFY(imported >= 1);
    // Nothing of the dropped files is left beside the copies.
    QCOMPARE(QDir(QFileInfo(files.items[0].recordOut).path()).entryList(QDir::Files | QDir::Hidden).size(), imported);
}

void TestPenImport::refusedDrives_data()
{
    QTest::addColumn<QByteArray>("devid");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<QString>("message");
    const QString owner = zhen(QStringLiteral("录音设备不属于你的，不能导入文件"),
                               QStringLiteral("The recording device does not belong to you, and the file cannot be imported"));
    QTest::newRow("not a drive") << kPenId.toLatin1() << kKey << false
                                 << zhen(QStringLiteral("路径错误，请选择录音笔U盘模式下的根目录！没有“record”文件夹"),
                                         QStringLiteral("The path is wrong, please select the root directory in the recorder U disk mode! "
                                                        "There is no folder \"record\""));
    QTest::newRow("line break") << (kPenId.toLatin1() + "\n") << kKey << true << owner;
    QTest::newRow("hostile id") << QByteArray("../x") << kKey << true << owner;
    QTest::newRow("two folders") << QByteArray("a/b") << kKey << true << owner;
    QTest::newRow("control character") << QByteArray("8612345\t67890123") << kKey << true << owner;
    QTest::newRow("someone else's pen") << QByteArray("861234567890999") << kKey << true << owner;
    QTest::newRow("15-byte key") << kPenId.toLatin1() << QStringLiteral("0123456789abcde") << true
                                 << zhen(QStringLiteral("录音密钥无效，不能导入文件"),
                                         QStringLiteral("The recording key is not valid, and the files cannot be imported"));
}

void TestPenImport::refusedDrives()
{
    QFETCH(QByteArray, devid);
    QFETCH(QString, key);
    QFETCH(bool, withRecord);
    QFETCH(QString, message);
    ServiceFixture f;
    f.signInDemo();
    f.api->userDevices = penDevice();
    f.api->appEncKey = key;
    Drive drive;
    drive.setId(devid);
    if (withRecord)
        writeFile(drive.record() + QStringLiteral("/2025-03-04/783528897.asr"), penFile(randomBytes(144, 2), kKey.toUtf8()));
    QWidget window;
    window.resize(800, 600);
    window.show();
    Velnor_FileListState state(f.api.get());
    velnor::startTask(importPenDrive(f.api.get(), &state, &window, drive.root()));
    QTRY_VERIFY(topDialog(&window));
    QCOMPARE(dialogText(topDialog(&window)), zhen(QStringLiteral("错误"), QStringLiteral("Error")) + QLatin1Char('\n') + message);
    press(&window, "confirm");
    QVERIFY(!QDir(importCacheDirectory()).exists() || QDir(importCacheDirectory()).isEmpty());
    QVERIFY(!QDir(Velnor_FileListState::recordDirectory()).exists());
}

QTEST_MAIN(TestPenImport)
#include "test_pen_import.moc"
