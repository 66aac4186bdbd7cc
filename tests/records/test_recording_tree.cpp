// ctest-cost: 12
// The recordings tree: names and times, the tree built from the service's list, the local record
// folder merged into it and the uploads of local recordings, against the stand-in.

#include "fixture.h"

#include "records/zo_fileimport.h"
#include "records/zo_filelist_state.h"
#include "records/zo_recording_names.h"
#include "service/zo_paths.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_progress_ring.h"
#include "service/zo_task.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <ctime>

using namespace testsupport;
namespace rec = velnor::recording;

namespace {

// One MiB, the largest piece that the upload tests expect a recording to be cut into.
constexpr qint64 kPiece = 1048576;

// Local clock times below are those of UTC+8.
void useZone(const char* zone)
{
    // The zone holds for the whole process, so a test that changes it must put it back for those
    // after it. tzset() makes the C library read the variable again.
    qputenv("TZ", zone);
    tzset();
}

standin::Fault answer(const std::string& body, int times = 1)
{
    standin::Fault f;
    f.body = body;
    f.times = times;
    return f;
}

// A list reply from "path:size" items.
std::string listReply(const QStringList& items)
{
    Json list = Json::array();
    for (const QString& item : items) {
        // Splits at the first colon, so a path must not hold one. "A/1/100000001.mp3:409600" gives
        // the path before it and the size 409600; text that is no number would read as 0.
        const QString path = item.section(QLatin1Char(':'), 0, 0);
        list.push_back(Json{{"file", toStd(path)}, {"url", toStd(QStringLiteral("x:") + path)},
                            {"size", item.section(QLatin1Char(':'), 1).toLongLong()}});
    }
    return Json{{"code", 0}, {"list", list}}.dump();
}

// Days as "label+" (open) or "label-", each with its rows as "label path".
QString dump(const std::vector<TreeNodePtr>& roots)
{
    QStringList days;
    for (const auto& d : roots) {
        QStringList rows;
        for (const auto& n : d->children)
            rows << n->label + QLatin1Char(' ') + n->filePath;
        // A day without rows is its label and sign alone, as in "2025-03-05+", so an empty day
        // stays visible in the comparison.
        days << d->label + (d->expanded ? QLatin1Char('+') : QLatin1Char('-')) +
                    (rows.isEmpty() ? QString() : QStringLiteral(" [") + rows.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    return days.join(QStringLiteral("; "));
}

// Looks through the days in order and returns the first row with this stem, whoever owns it. The
// result is null when there is none, so a caller that isn't sure of the row checks it before use.
TreeNodePtr findRow(const std::vector<TreeNodePtr>& roots, const QString& stem)
{
    for (const auto& d : roots)
        for (const auto& n : d->children)
            if (rec::stemOf(n->filePath) == stem)
                return n;
    return nullptr;
}

// The same size and seed give the same bytes again, so a test can compare what was stored with
// what it wrote. Another seed gives content that can't be mistaken for the first.
QByteArray bytesOf(qint64 size, quint32 seed = 7)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(gen.generate() & 0xff);
    return data;
}

// Makes the missing folders first. The file is closed on return, so its bytes are on disk before
// the next scan. A failed QVERIFY here leaves only this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray storedUpload(ServiceFixture& f, const QString& path)
{
    return f.standin.withData([&](standin::Json& d) {
        const auto& uploads = d["records"]["uploads"];
        const auto it = uploads.find(toStd(path));
        // A path that was not uploaded gives an empty array, the same as an empty upload; compare
        // against content that isn't empty to tell them apart.
        if (it == uploads.end())
            return QByteArray();
        const auto& bin = it->get_binary();
        return QByteArray(reinterpret_cast<const char*>(bin.data()), qsizetype(bin.size()));
    });
}

QList<qint64> pieceSizes(ServiceFixture& f)
{
    QList<qint64> sizes;
    for (const auto& r : f.standin.requests())
        if (r.path == "/uploadlocalfile")
            sizes << QString::fromStdString(r.body).section(QStringLiteral("): "), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
    return sizes;
}

int recordFetches(ServiceFixture& f)
{
    int n = 0;
    // Counts the requests whose path begins with "/records/"; rfind with position 0 matches only
    // at the start.
    for (const auto& r : f.standin.requests())
        n += r.path.rfind("/records/", 0) == 0;
    return n;
}

// A state whose uploads and preview fetches end before the stand-in stops: a request still
// shaking hands would wait for this thread while it joins the stand-in's threads.
struct TestState : Velnor_FileListState {
    using Velnor_FileListState::Velnor_FileListState;
    // Runs before the base class is torn down, so the transfers still find their state while the
    // event loop turns. The deadline of 20 seconds keeps a transfer that never ends from blocking
    // the run.
    ~TestState() override
    {
        QDeadlineTimer deadline(20000);
        while ((runningUploads() || runningPreviews()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};

// A node of a local recording, ready for an upload.
TreeNodePtr localNode(const QString& full, const QString& cloudfile)
{
    auto node = std::make_shared<TreeNodeData>();
    node->level = 2;
    // The leading slash goes with the name of a recording that is not sent yet. After an upload
    // the path is the service's save path, without the slash.
    node->filePath = QStringLiteral("/") + cloudfile;
    node->data = Json{{"localimport", true}, {"uploadsize", 0}, {"cloudfile", toStd(cloudfile)},
                      {"fullfilename", toStd(full)}, {"uploadprecent", 0.0}};
    return node;
}

}  // namespace

class TestRecordingTree : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The expected clock times and day folders are written for this
    // zone.
    void initTestCase() { useZone("Asia/Shanghai"); }
    void names_data();
    void names();
    void listEntries_data();
    void listEntries();
    void reversedDayAcrossClockChange();
    void savePaths_data();
    void savePaths();
    void treeFromList_data();
    void treeFromList();
    void transcriptAndAudioOfOneStem();
    void serviceRecordings();
    void longListInSlices_data();
    void longListInSlices();
    void listRefused();
    void localFolder();
    void serviceSize_data();
    void serviceSize();
    void uploadPieces_data();
    void uploadPieces();
    void uploadOncePerSavePath();
    void uploadFailureReported();
    void fullListUploadsOnce();
    void sentRecordsOfEarlierVersionsGoToTheAccount_data();
    void sentRecordsOfEarlierVersionsGoToTheAccount();
};

// A number is the seconds back from a base at local midnight: up to 100000000 from the start of
// 2025, above that from the start of 2050. So 100000000 falls in 2021, and one more falls in 2046.
void TestRecordingTree::names_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("label");
    QTest::newRow("2025 base at the split") << qint64(100000000) << qint64(0) << "2021-10-31" << "14:13:20 | 00:00:00";
    QTest::newRow("2050 base above it") << qint64(100000001) << qint64(100 * 4096) << "2046-10-31" << "14:13:19 | 00:01:42";
    QTest::newRow("a block short") << qint64(783528897) << qint64(4095) << "2025-03-04" << "09:05:03 | 00:00:00";
    // The length is worked out from whole blocks of 4096 bytes, each a little over 1.024 seconds.
    // Here 3576 blocks give 3662 seconds or 01:01:02, and the 4095 bytes left over add nothing.
    QTest::newRow("over an hour") << qint64(783528897) << qint64(3576 * 4096 + 4095) << "2025-03-04" << "09:05:03 | 01:01:02";
    // The number 0 is the 2025 base itself, so a name without a usable number shows up on
    // 2025-01-01 at midnight.
    QTest::newRow("unparsed name") << qint64(0) << qint64(0) << "2025-01-01" << "00:00:00 | 00:00:00";
}

void TestRecordingTree::names()
{
    QFETCH(qint64, n);
    QFETCH(qint64, size);
    QFETCH(QString, day);
    QFETCH(QString, label);
    const QDateTime t = rec::timeOfNumber(n);
    QCOMPARE(rec::dayKey(t), day);
    QCOMPARE(rec::rowLabel(t, size), label);

    // Extensions are compared exactly; the last "." decides.
    QVERIFY(rec::checkfileext(QStringLiteral("A/1/x.y.mp3"), rec::audioExtensions()));
    QVERIFY(!rec::checkfileext(QStringLiteral("A/1/x.MP3"), rec::audioExtensions()));
    QVERIFY(!rec::checkfileext(QStringLiteral("A/1/mp3"), rec::audioExtensions()));
    QVERIFY(isValidDateFormat(QStringLiteral("2024-02-29")));
    // In turn: a day that February lacks, a month without its leading zero, digits that are not
    // ASCII, a trailing space and a text that is no date.
    for (const char* bad : {"2025-02-30", "2025-3-04", "２０２５-03-04", "2025-03-04 ", "APP"})
        QVERIFY2(!isValidDateFormat(QString::fromUtf8(bad)), bad);
}

// Whatever an entry holds, its row gets a defined label: a size that is no whole number of bytes
// from 0 up shows an unknown duration, a number no calendar shows reads as 0.
void TestRecordingTree::listEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("label");
    // 1234 seconds are 20 minutes and 34 seconds, which counted back from midnight on 2025-01-01
    // give 23:39:26 on the day before.
    const QString at = QStringLiteral("23:39:26 | ");
    const auto row = [](const char* name, const QString& size) -> QTestData& {
        // The size goes into the text unquoted, so a row can put any JSON value there, not just a
        // number.
        return QTest::newRow(name) << QStringLiteral(R"({"file":"APP/1/1234.mp3","size":%1})").arg(size) << "2024-12-31";
    };
    row("least integer", "-9223372036854775808") << at + "--:--:--";
    row("negative", "-1") << at + "--:--:--";
    row("real out of range", "1e300") << at + "--:--:--";
    row("fraction", "409600.5") << at + "--:--:--";
    row("text", "\"409600\"") << at + "--:--:--";
    row("null", "null") << at + "--:--:--";
    row("list", "[409600]") << at + "--:--:--";
    // This is the largest unsigned 64-bit value. Read as a signed number it would turn into -1, so
    // it has to be refused and not converted.
    row("past the largest integer", "18446744073709551615") << at + "--:--:--";
    // A real with no fraction still counts as a whole number of bytes: 409600 is 100 blocks, or
    // 102 seconds.
    row("whole real", "409600.0") << at + "00:01:42";
    row("largest integer", "9223372036854775807") << at + "640552942392:07:00";
    QTest::newRow("missing") << R"({"file":"APP/1/1234.mp3"})" << "2024-12-31" << at + "--:--:--";
    // This number fits into 64 bits but lies far beyond what a calendar can show; the one in the
    // next row does not even fit. Both read as 0 and land on the 2025 base.
    QTest::newRow("number past the calendar")
        << R"({"file":"APP/1/999999999999999999.mp3","size":409600})" << "2025-01-01" << "00:00:00 | 00:01:42";
    QTest::newRow("number past the integers")
        << R"({"file":"APP/1/99999999999999999999.mp3","size":0})" << "2025-01-01" << "00:00:00 | 00:00:00";
}

void TestRecordingTree::listEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, day);
    QFETCH(QString, label);
    const Json item = parseJson(entry.toUtf8());
    const std::optional<rec::ListEntry> read = rec::readListEntry(item, rec::localZone());
    QVERIFY(read);
    QCOMPARE(read->day, day);
    QCOMPARE(read->label, label);

    // The tab builds its row from it.
    ServiceFixture f;
    f.signInDemo();
    TestState state(f.api.get());
    // The same entry now goes through the whole reload, so the reader checked above and the tree
    // have to agree on day and label.
    f.standin.fault("/getdevrecordex", answer(Json{{"code", 0}, {"list", Json::array({item})}}.dump()));
    QVERIFY(wait(state.reload()));
    QCOMPARE(dump(state.roots), day + "+ [" + label + " " + jsonString(item, "file") + "]");
}

// The reversed day counts back from the day's own local midnight, so a day with a clock change
// is 23 or 25 hours from its neighbours.
void TestRecordingTree::reversedDayAcrossClockChange()
{
    // Midnight of that day in UTC+8 is 1797177600 and the 2050 base is 2524579200 in seconds since
    // the epoch; the difference is 727401600.
    QCOMPARE(rec::reversedDay(QStringLiteral("2026-12-14")), qint64(727401600));
    useZone("Europe/Berlin");
    const qint64 before = rec::reversedDay(QStringLiteral("2025-03-30"));
    const qint64 after = rec::reversedDay(QStringLiteral("2025-03-31"));
    // The zone is put back before the comparisons, because a failing QCOMPARE returns at once and
    // would leave the tests after it in the wrong zone.
    useZone("Asia/Shanghai");
    QCOMPARE(before, qint64(781290000));
    // The clocks in Berlin went forward on 2025-03-30, so that day had 23 hours: 781290000 -
    // 781207200 = 82800 seconds.
    QCOMPARE(after, qint64(781207200));
    // A date that is not in the calendar gives -1 and no number that could pass for a folder.
    QCOMPARE(rec::reversedDay(QStringLiteral("2025-02-30")), qint64(-1));
}

void TestRecordingTree::savePaths_data()
{
    QTest::addColumn<QString>("cloudfile");
    QTest::addColumn<QString>("savePath");
    // The day folder is swapped for the day counted back from 2050, and owner and file name stay.
    // The day before, in the next row, has a number larger by 86400.
    QTest::newRow("program") << "APP/2026-12-14/727367400.mp3" << "APP/727401600/727367400.mp3";
    QTest::newRow("pen") << "ZO02A0001/2026-12-13/1-2.mp3" << "ZO02A0001/727488000/1-2.mp3";
    // An empty result means that the path is refused. The rows from here on must not yield a save
    // path: it would name no real day, lack an owner or reach outside the owner's day folder.
    QTest::newRow("no calendar day") << "APP/2025-02-30/1.mp3" << "";
    QTest::newRow("owner climbs") << "../2026-12-14/1.mp3" << "";
    QTest::newRow("name climbs") << "APP/2026-12-14/.." << "";
    QTest::newRow("extra folder") << "APP/x/2026-12-14/1.mp3" << "";
    QTest::newRow("backslash") << "APP\\..\\x/2026-12-14/1.mp3" << "";
    QTest::newRow("empty owner") << "/2026-12-14/1.mp3" << "";
}

void TestRecordingTree::savePaths()
{
    QFETCH(QString, cloudfile);
    QFETCH(QString, savePath);
    QCOMPARE(Velnor_FileListState::savePathOf(cloudfile), savePath);
}

void TestRecordingTree::treeFromList_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("tree");
    // 783698400 is 2025-03-02 10:00:00, 783606585 03-03 11:30:15, 783528897 03-04 09:05:03,
    // 783446400 03-05 08:00:00, 783363600 03-06 07:00:00.
    QTest::newRow("both bases") << QStringList{"A/1/100000000.mp3:0", "A/1/100000001.mp3:409600"}
                                << "2046-10-31+ [14:13:19 | 00:01:42 A/1/100000001.mp3]; "
                                   "2021-10-31+ [14:13:20 | 00:00:00 A/1/100000000.mp3]";
    // Both recordings at the same second keep their own row, and the part after the dash does not
    // change the time. Skipped are the folders audiofiles and summary, a path without a day folder
    // and an entry without a name.
    QTest::newRow("suffix and skipped paths")
        << QStringList{"A/d/783528897.mp3:0", "A/d/783528897-77.mp3:0", "audiofiles/d/783698400.mp3:0",
                       "summary/d/783698400.mp3:0", "A/783698400.mp3:0", "A/d/:0"}
        << "2025-03-04+ [09:05:03 | 00:00:00 A/d/783528897-77.mp3, 09:05:03 | 00:00:00 A/d/783528897.mp3]";
    // The folder 999 has no say here; the day comes from the number in the file name.
    QTest::newRow("day from the name") << QStringList{"A/999/783528897.mp3:0"}
                                       << "2025-03-04+ [09:05:03 | 00:00:00 A/999/783528897.mp3]";
    QTest::newRow("day order") << QStringList{"A/1/783698400.mp3:0", "A/2/783528897.mp3:0", "A/3/783606585.mp3:0"}
                               << "2025-03-04+ [09:05:03 | 00:00:00 A/2/783528897.mp3]; "
                                  "2025-03-03+ [11:30:15 | 00:00:00 A/3/783606585.mp3]; "
                                  "2025-03-02+ [10:00:00 | 00:00:00 A/1/783698400.mp3]";
    // The three newest days start open and the older ones closed. The audio formats other than mp3
    // make rows as well.
    QTest::newRow("three days open") << QStringList{"A/1/783698400.m3u8:0", "A/2/783606585.wav:0", "A/3/783528897.ogg:0",
                                                    "A/4/783446400.m4a:0", "A/5/783363600.wma:0"}
                                     << "2025-03-06+ [07:00:00 | 00:00:00 A/5/783363600.wma]; "
                                        "2025-03-05+ [08:00:00 | 00:00:00 A/4/783446400.m4a]; "
                                        "2025-03-04+ [09:05:03 | 00:00:00 A/3/783528897.ogg]; "
                                        "2025-03-03- [11:30:15 | 00:00:00 A/2/783606585.wav]; "
                                        "2025-03-02- [10:00:00 | 00:00:00 A/1/783698400.m3u8]";
    // An entry that makes no row still makes its day, and such a day counts among the three open
    // ones. "x.y.mp3" holds no number, so its day is that of the 2025 base.
    QTest::newRow("days without recordings")
        << QStringList{"A/1/783698400.MP3:0", "A/2/783606585.title:5", "A/3/783528897.txt:5", "A/4/783446400:0", "A/5/x.y.mp3:9"}
        << "2025-03-05+; 2025-03-04+; 2025-03-03+; 2025-03-02-; 2025-01-01-";
    // The owner is part of what makes a recording, so the same number from two owners stays two
    // rows.
    QTest::newRow("two pens, one number") << QStringList{"A/1/783528897.mp3:0", "B/1/783528897.mp3:0"}
                                          << "2025-03-04+ [09:05:03 | 00:00:00 A/1/783528897.mp3, "
                                             "09:05:03 | 00:00:00 B/1/783528897.mp3]";
}

void TestRecordingTree::treeFromList()
{
    QFETCH(QStringList, files);
    QFETCH(QString, tree);
    ServiceFixture f;
    f.signInDemo();
    TestState state(f.api.get());
    f.standin.fault("/getdevrecordex", answer(listReply(files)));
    QVERIFY(wait(state.reload()));
    QCOMPARE(dump(state.roots), tree);
    // The controller that the view reads must hold the same tree as the state.
    QCOMPARE(dump(*state.controller()->roots), tree);
    // Ids are unique and keep growing over reloads.
    f.standin.fault("/getdevrecordex", answer(listReply(files)));
    // Takes an id between the two reloads. The days built afterwards must all have larger ones, so
    // an id from the old tree cannot match a new node.
    const int before = state.gettreeid();
    QVERIFY(wait(state.reload()));
    for (const auto& d : state.roots)
        QVERIFY(d->id > before);
}

// A transcript and its audio make one row whichever comes first; the audio's address and the
// transcript's address both stay, and a smaller entry leaves the size.
void TestRecordingTree::transcriptAndAudioOfOneStem()
{
    ServiceFixture f;
    f.signInDemo();
    TestState state(f.api.get());
    f.standin.fault("/getdevrecordex",
                    answer(listReply({"A/1/783528897.json:900", "A/1/783528897.mp3:500", "B/1/783528897.flac:500",
                                      "B/1/783528897.json:10"})));
    QVERIFY(wait(state.reload()));
    QCOMPARE(state.roots.size(), size_t(1));
    QCOMPARE(state.roots[0]->children.size(), size_t(2));
    // Rows come in list order: "783528897.flac" sorts before "783528897.json".
    const TreeNodePtr a = state.roots[0]->children[1];
    // The row began as the transcript's and takes the audio's path once that entry arrives; the
    // size stays at the larger 900.
    QCOMPARE(a->filePath, QStringLiteral("A/1/783528897.mp3"));
    QCOMPARE(a->audioUrl, QStringLiteral("x:A/1/783528897.mp3"));
    QCOMPARE(a->textUrl, QStringLiteral("x:A/1/783528897.json"));
    QCOMPARE(a->size, qint64(900));
    QCOMPARE(a->label, QStringLiteral("09:05:03 | 00:00:00"));
    const TreeNodePtr b = state.roots[0]->children[0];
    QCOMPARE(b->filePath, QStringLiteral("B/1/783528897.flac"));
    QCOMPARE(b->audioUrl, QStringLiteral("x:B/1/783528897.flac"));
    QCOMPARE(b->textUrl, QStringLiteral("x:B/1/783528897.json"));
    QCOMPARE(b->size, qint64(500));
    QCOMPARE(b->devtype, QStringLiteral("Kavo"));
    // The lookup goes by owner and stem: the leading slash, another day folder and another
    // extension make no difference. Another owner, as in the next line, finds nothing.
    QCOMPARE(state.getnode(QStringLiteral("/B/2026-01-01/783528897.mp3")), b);
    QCOMPARE(state.getnode(QStringLiteral("C/1/783528897.mp3")), TreeNodePtr());
}

void TestRecordingTree::longListInSlices_data()
{
    QTest::addColumn<int>("meanwhile");  // 0 nothing, 1 the client's list replaced, 2 a reload begun
    QTest::newRow("nothing meanwhile") << 0;
    QTest::newRow("the client's list replaced meanwhile") << 1;
    QTest::newRow("a reload begun meanwhile") << 2;
}

// A long list goes into the tree in slices with turns of the event loop between them, and the
// client has its list back after. A list request that replaces the client's list meanwhile
// changes nothing in the tree being built, and its list stays; a reload begun meanwhile replaces
// the tree whole.
void TestRecordingTree::longListInSlices()
{
    QFETCH(int, meanwhile);
    const bool reloadAgain = meanwhile == 2;
    ServiceFixture f;
    f.signInDemo();
    constexpr int kRecordings = 20000;
    // 100 recordings to a day make 200 days.
    constexpr size_t kDays = kRecordings / 100;
    QStringList files;
    // A reversed day is the base less the day's midnight, so taking it from the base again gives
    // that midnight in seconds since the epoch.
    const qint64 firstMidnight = rec::kBase2050 - rec::reversedDay(QStringLiteral("2026-12-14"));
    for (int i = 0; i < kRecordings; ++i) {
        // Each day holds 100 starts, 5 minutes apart from 01:00, the last at 09:15, so none slips
        // into the next day. For i = 250 this is two days back at 05:10.
        const qint64 start = firstMidnight - qint64(i / 100) * 86400 + 3600 + (i % 100) * 300;
        const QString dayKey = rec::dayKey(QDateTime::fromSecsSinceEpoch(start));
        files << QStringLiteral("PEN0001/%1/%2.mp3:4096").arg(rec::reversedDay(dayKey)).arg(rec::kBase2050 - start);
    }
    TestState state(f.api.get());
    f.standin.fault("/getdevrecordex", answer(listReply(files)));

    struct Reload {
        bool done = false;
        bool listed = false;
    };
    // State and result come in as parameters because a coroutine copies its parameters into its
    // own frame, whereas captures would stay in the lambda object.
    const auto run = [](TestState* s, Reload* r) -> QCoro::Task<> {
        r->listed = co_await s->reload();
        r->done = true;
    };
    Reload first, second;
    size_t daysAtTurn = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &state, [&] {
        // Waits for the first days to appear and then acts once; after that the recorded count
        // keeps later ticks out.
        if (daysAtTurn || state.roots.empty())
            return;
        daysAtTurn = state.roots.size();
        if (reloadAgain) {
            // The first two recordings are of the same day, so the second reload has to end with
            // one day of two rows.
            f.standin.fault("/getdevrecordex", answer(listReply(files.mid(0, 2))));
            velnor::startTask(run(&state, &second));
        } else if (meanwhile == 1) {
            f.api->recordFileList = Json::array({Json{{"file", "P/1/2.mp3"}}});
        }
    });
    // Started before the reload, so that it can fire in the first turn of the event loop that the
    // building gives up.
    ticker.start();
    velnor::startTask(run(&state, &first));
    QTRY_VERIFY_WITH_TIMEOUT(first.done && (!reloadAgain || second.done), 60000);
    ticker.stop();
    // A count between none and all 200 days shows that the loop did turn while the tree was partly
    // built. Without this the checks below could pass with nothing having happened in between.
    QVERIFY2(daysAtTurn > 0 && daysAtTurn < kDays, qPrintable(QString::number(daysAtTurn)));
    if (reloadAgain) {
        // The overtaken reload reports false, as its tree was not kept.
        QVERIFY(!first.listed);
        QVERIFY(second.listed);
        QCOMPARE(state.roots.size(), size_t(1));
        QCOMPARE(state.roots[0]->children.size(), size_t(2));
    } else {
        QVERIFY(first.listed);
        QCOMPARE(state.roots.size(), kDays);
        size_t rows = 0;
        for (const auto& d : state.roots)
            rows += d->children.size();
        QCOMPARE(rows, size_t(kRecordings));
        // A list put in place meanwhile must not be overwritten when the client gets its list
        // back, so it still has its single entry.
        QCOMPARE(f.api->recordFileList.size(), meanwhile == 1 ? size_t(1) : size_t(kRecordings));
    }
    QCOMPARE(dump(*state.controller()->roots), dump(state.roots));
}

// The seeded recordings: titles, transcript previews from transcript JSON and a study record.
void TestRecordingTree::serviceRecordings()
{
    ServiceFixture f;
    f.signInDemo();
    TestState state(f.api.get());
    QVERIFY(wait(state.reload()));
    // Rows are newest first within a day, as the days are: 727401600 - 727365465 = 36135 seconds
    // after midnight is 10:02:15. The study record has only a transcript and still makes a row.
    QCOMPARE(dump(state.roots), QStringLiteral("2026-12-14+ [10:02:15 | 00:00:00 SPT000042/727401600/727365465-3.json, "
                                               "09:30:00 | 00:01:59 ZO02A0001/727401600/727367400.mp3]; "
                                               "2026-12-13+ [15:05:12 | 00:05:00 ZO02A0001/727488000/727433688.mp3, "
                                               "08:12:40 | 00:00:22 APP/727488000/727458440.mp3]"));
    const TreeNodePtr meeting = findRow(state.roots, QStringLiteral("727367400"));
    const TreeNodePtr call = findRow(state.roots, QStringLiteral("727433688"));
    const TreeNodePtr milk = findRow(state.roots, QStringLiteral("727458440"));
    const TreeNodePtr study = findRow(state.roots, QStringLiteral("727365465-3"));
    QCOMPARE(meeting->title, QStringLiteral("周会"));
    QCOMPARE(call->title, QStringLiteral("Customer call"));
    QCOMPARE(milk->title, QString());
    QVERIFY(meeting->audioUrl.endsWith(QStringLiteral("/records/ZO02A0001/727401600/727367400.mp3")));
    // The row's data keeps the path in the service's form, with the reversed day as its folder.
    QCOMPARE(call->map()->value("cloudfile", ""), "ZO02A0001/727488000/727433688.mp3");

    for (const auto& n : {meeting, call, milk, study})
        wait(state.getNodeText(n));
    QTRY_COMPARE(meeting->text, QStringLiteral("大家好，我们开始周会。本周完成了固件测试。"));
    QVERIFY(meeting->sentences.startsWith(QStringLiteral("[{\"text\"")));
    QCOMPARE(meeting->devtype, QStringLiteral("Kavo"));
    QTRY_COMPARE(milk->text, QStringLiteral("Remember to buy milk."));
    // Checks for a null string and not just an empty one, so no text was ever set.
    QVERIFY(call->text.isNull());  // nothing to fetch
    // The study text is put together from the sentence, an empty line, and a translation label in
    // the current language followed by the translation.
    QCOMPARE(study->text, QStringLiteral("An apple a day keeps the doctor away.\n\n") +
                              zhen(QStringLiteral("译文"), QStringLiteral("Translation")) + QStringLiteral(":一天一苹果，医生远离我。"));
    QCOMPARE(study->devtype, QStringLiteral("SPOTTING"));
    QVERIFY(study->sentences.isEmpty());

    // Once fetched, a preview is not fetched again.
    const int fetches = recordFetches(f);
    // A second request for a row that has its text must leave the count of fetches as it was.
    wait(state.getNodeText(study));
    QCOMPARE(recordFetches(f), fetches);
}

// A refused list builds no row of the service's; the recordings on this computer still show, and
// none of them is sent while the service's list is unknown.
void TestRecordingTree::listRefused()
{
    ServiceFixture f;
    f.signInDemo();
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-13/727400000.mp3"), bytesOf(10));
    TestState state(f.api.get());
    QVERIFY(wait(state.reload()));
    // The local recording falls on a day that the service's list already has, so the tree keeps
    // its two days.
    QCOMPARE(state.roots.size(), size_t(2));
    QTRY_COMPARE(state.runningUploads(), 0);
    // Taken after the first upload has ended, so that the checks below measure only what the
    // refused reload and the one after it add.
    const int uploads = f.standin.count("/uploadlocalfile");
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-12/727500000.mp3"), bytesOf(20));
    f.standin.fault("/getdevrecordex", answer(R"({"code":1,"msg":"no"})"));
    QVERIFY(!wait(state.reload()));
    QVERIFY(state.cloudListFailed());
    // Two days again, but other ones: with the service's rows gone, the two local recordings make
    // up the tree.
    QCOMPARE(state.roots.size(), size_t(2));
    QCOMPARE(state.controller()->roots->size(), size_t(2));
    QVERIFY(findRow(state.roots, QStringLiteral("727400000")));
    QVERIFY(findRow(state.roots, QStringLiteral("727500000")));
    QVERIFY(!findRow(state.roots, QStringLiteral("727458440")));
    // Checked without waiting: an upload begun by the refused reload would still be counted here.
    QCOMPARE(state.runningUploads(), 0);
    QCOMPARE(f.standin.count("/uploadlocalfile"), uploads);
    // The next reload with a list sends what the service lacks.
    QVERIFY(wait(state.reload()));
    QVERIFY(!state.cloudListFailed());
    // One more and not two: the first recording went up before the refusal, and the service's list
    // now has it.
    QTRY_COMPARE(f.standin.count("/uploadlocalfile"), uploads + 1);
    QTRY_COMPARE(state.runningUploads(), 0);
}

void TestRecordingTree::localFolder()
{
    ServiceFixture f;
    f.signInDemo();
    const QString root = Velnor_FileListState::recordDirectory();
    const QByteArray fresh = bytesOf(5000);
    writeFile(root + QStringLiteral("/APP/2026-12-13/727458440.mp3"), bytesOf(90211));  // the service's size
    writeFile(root + QStringLiteral("/APP/2026-12-13/727400000.mp3"), fresh);
    writeFile(root + QStringLiteral("/APP/2026-12-13/727400000.title"), QByteArray("会议 & notes"));
    // This file and the four that follow must not make a row: a capital extension, none at all, no
    // day folder, an owner folder that is not a recording source, and a day folder inside another.
    writeFile(root + QStringLiteral("/APP/2026-12-13/727400003.MP3"), bytesOf(10));
    writeFile(root + QStringLiteral("/APP/2026-12-13/readme"), bytesOf(10));
    writeFile(root + QStringLiteral("/APP/727400002.mp3"), bytesOf(10));
    writeFile(root + QStringLiteral("/notes/2026-12-13/727400001.mp3"), bytesOf(10));
    writeFile(root + QStringLiteral("/APP/2026-12-13/2026-12-12/727400004.mp3"), bytesOf(10));
    const QByteArray penCopy = bytesOf(500000, 9);  // larger than the service's 482,113 bytes
    writeFile(root + QStringLiteral("/ZO02A0001/2026-12-14/727367400.mp3"), penCopy);
    writeFile(root + QStringLiteral("/SPT000042/2026-12-14/727300000.mp3"), bytesOf(10));  // a pen without a model

    TestState state(f.api.get());
    QVERIFY(wait(state.reload()));
    // Before the pens are known their folders are skipped.
    const TreeNodePtr milk = findRow(state.roots, QStringLiteral("727458440"));
    // The service's row is marked as being on this computer too. It keeps its web address and gets
    // the path of the local copy next to it.
    QCOMPARE(milk->map()->value("localimport", false), true);
    QCOMPARE(milk->audioUrl.left(5), QStringLiteral("https"));
    QCOMPARE(toQString(milk->map()->value("fullfilename", "")), root + QStringLiteral("/APP/2026-12-13/727458440.mp3"));
    const TreeNodePtr added = findRow(state.roots, QStringLiteral("727400000"));
    QVERIFY(added);
    // The recording joins the day that the service's list has already made. That day then has
    // three rows, its two and this one.
    QCOMPARE(added->parent->label, QStringLiteral("2026-12-13"));
    QCOMPARE(added->textUrl, QStringLiteral("localfile"));
    QCOMPARE(added->audioUrl, root + QStringLiteral("/APP/2026-12-13/727400000.mp3"));
    QCOMPARE(added->devtype, QStringLiteral("Kavo"));
    QCOMPARE(added->size, qint64(5000));
    QCOMPARE(state.roots.size(), size_t(2));
    QCOMPARE(state.roots[1]->children.size(), size_t(3));
    QVERIFY(!findRow(state.roots, QStringLiteral("727400001")));
    QVERIFY(!findRow(state.roots, QStringLiteral("727400002")));
    QVERIFY(!findRow(state.roots, QStringLiteral("727400003")));
    QVERIFY(!findRow(state.roots, QStringLiteral("727400004")));
    QVERIFY(!findRow(state.roots, QStringLiteral("727300000")));

    // The new recording goes up with its title; the one the service holds whole does not.
    QTRY_COMPARE(state.runningUploads(), 0);
    const QString savePath = QStringLiteral("APP/727488000/727400000.mp3");
    QCOMPARE(storedUpload(f, savePath), fresh);
    // The node found before the upload is updated in place: its path changes to the save path, the
    // title from the file beside the recording is set, and the upload's entry leaves the trailing
    // list.
    QCOMPARE(added->filePath, savePath);
    QCOMPARE(added->title, QStringLiteral("会议 & notes"));
    QVERIFY(added->trailing.empty());
    QCOMPARE(f.standin.lastRequest("/setaudiofiletitle")->body,
             Json({{"audiofilename", toStd(savePath)}, {"title", "会议 & notes"}}).dump());
    // A single upload of 5000 bytes shows that the copy with the service's own size was not sent.
    QCOMPARE(pieceSizes(f), QList<qint64>{5000});

    // Once the pens arrive, the folder is scanned again: the pen's larger copy is sent whole.
    QVERIFY(wait(f.api->getdevices()));
    QTRY_VERIFY(findRow(state.roots, QStringLiteral("727367400"))->map()->value("localimport", false));
    const TreeNodePtr pen = findRow(state.roots, QStringLiteral("727367400"));
    QCOMPARE(pen->size, qint64(500000));
    QTRY_COMPARE(state.runningUploads(), 0);
    QCOMPARE(storedUpload(f, QStringLiteral("ZO02A0001/727401600/727367400.mp3")), penCopy);
    // 500000 bytes fit in one piece, and the recording sent earlier does not go up again with the
    // second scan.
    QCOMPARE(pieceSizes(f), (QList<qint64>{5000, 500000}));
    QVERIFY(!findRow(state.roots, QStringLiteral("727300000")));

    // The next reload finds everything on the service: nothing more is sent.
    QVERIFY(wait(state.reload()));
    QTRY_COMPARE(state.runningUploads(), 0);
    QCOMPARE(pieceSizes(f).size(), 2);
    QVERIFY(findRow(state.roots, QStringLiteral("727400000"))->map()->value("localimport", false));
}

// 90211 bytes is what the service holds. Only a local copy that is larger, even by a single byte,
// is sent.
void TestRecordingTree::serviceSize_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("sent");
    QTest::newRow("equal") << qint64(90211) << false;
    QTest::newRow("service larger") << qint64(90210) << false;
    QTest::newRow("service smaller") << qint64(90212) << true;
}

void TestRecordingTree::serviceSize()
{
    QFETCH(qint64, length);
    QFETCH(bool, sent);
    ServiceFixture f;
    f.signInDemo();
    const QByteArray data = bytesOf(length);
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-13/727458440.mp3"), data);
    TestState state(f.api.get());
    QVERIFY(wait(state.reload()));
    const TreeNodePtr node = findRow(state.roots, QStringLiteral("727458440"));
    // The row shows the larger of the two sizes, whichever side has it.
    QCOMPARE(node->size, std::max<qint64>(length, 90211));
    // Read before the wait below, since this entry is there only while the upload runs.
    QCOMPARE(node->trailing.size(), size_t(sent ? 1 : 0));
    QTRY_COMPARE(state.runningUploads(), 0);
    QCOMPARE(pieceSizes(f), sent ? QList<qint64>{length} : QList<qint64>{});
    if (sent)
        QCOMPARE(storedUpload(f, QStringLiteral("APP/727488000/727458440.mp3")), data);
}

void TestRecordingTree::uploadPieces_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QList<qint64>>("pieces");
    QTest::addColumn<QList<double>>("steps");  // empty: the request's own byte progress
    QTest::newRow("1 MiB") << kPiece << QList<qint64>{kPiece} << QList<double>{};
    // With more than one piece the progress counts pieces, not bytes: after the first of two it is
    // 0.5, although the second piece is a single byte.
    QTest::newRow("1 MiB + 1") << kPiece + 1 << QList<qint64>{kPiece, 1} << QList<double>{0.5, 1.0};
    // An exact multiple must not be followed by an empty third piece.
    QTest::newRow("2 MiB") << 2 * kPiece << QList<qint64>{kPiece, kPiece} << QList<double>{0.5, 1.0};
}

void TestRecordingTree::uploadPieces()
{
    QFETCH(qint64, length);
    QFETCH(QList<qint64>, pieces);
    QFETCH(QList<double>, steps);
    ServiceFixture f;
    f.signInDemo();
    const QString full = Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-14/727300000.mp3");
    const QByteArray data = bytesOf(length);
    writeFile(full, data);
    TestState state(f.api.get());
    const TreeNodePtr node = localNode(full, QStringLiteral("APP/2026-12-14/727300000.mp3"));
    // The node was made by hand, so the test has to give it the notifier that reports the
    // progress.
    node->uploadNotifier = std::make_shared<ZoValueNotifier>(0.0);
    QList<double> seen;
    connect(node->uploadNotifier.get(), &ZoValueNotifier::changed, this, [&seen](double v) { seen << v; });

    QVERIFY(wait(state.uploadfile(node)));
    QCOMPARE(pieceSizes(f), pieces);
    QCOMPARE(storedUpload(f, QStringLiteral("APP/727401600/727300000.mp3")), data);
    QCOMPARE(node->filePath, QStringLiteral("APP/727401600/727300000.mp3"));
    QVERIFY(node->trailing.empty());
    QCOMPARE(node->title, QString());  // no title file
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last(), 1.0);
    // The node's data is kept in step with the notifier, so a row built later from the data shows
    // the same progress.
    QCOMPARE(node->map()->value("uploadprecent", 0.0), 1.0);
    if (!steps.isEmpty())
        QCOMPARE(seen, steps);
    for (double v : seen)
        QVERIFY(v > 0 && v <= 1);
}

// A reload while a recording is being sent joins the running upload instead of sending it twice.
void TestRecordingTree::uploadOncePerSavePath()
{
    ServiceFixture f;
    f.signInDemo();
    const QByteArray data = bytesOf(3 * kPiece);
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-14/727300000.mp3"), data);
    f.standin.hold("/uploadlocalfile");
    TestState state(f.api.get());
    QVERIFY(wait(state.reload()));
    QCOMPARE(state.runningUploads(), 1);
    // The first piece goes in, the second waits.
    QTRY_COMPARE(f.standin.held("/uploadlocalfile"), 1);
    f.standin.releaseOne("/uploadlocalfile");
    // The second request has arrived and is held, so exactly the first piece is stored.
    QTRY_VERIFY(f.standin.count("/uploadlocalfile") == 2 && f.standin.held("/uploadlocalfile") == 1);
    // The service now lists 1 MiB of a file that is 3 MiB here. By size alone this would start
    // another upload, so the running one has to be found by its save path.
    QVERIFY(wait(state.reload()));  // the service now holds part of it
    const TreeNodePtr second = findRow(state.roots, QStringLiteral("727300000"));
    QCOMPARE(second->trailing.size(), size_t(1));
    QCOMPARE(state.runningUploads(), 1);
    f.standin.release("/uploadlocalfile");
    QTRY_COMPARE(state.runningUploads(), 0);
    // Three pieces in all: none was sent twice.
    QCOMPARE(pieceSizes(f), (QList<qint64>{kPiece, kPiece, kPiece}));
    QCOMPARE(storedUpload(f, QStringLiteral("APP/727401600/727300000.mp3")), data);
    // This row comes from the second reload, while the upload began with the row of the first. The
    // result has to reach the newer one.
    QCOMPARE(second->filePath, QStringLiteral("APP/727401600/727300000.mp3"));
    QVERIFY(second->trailing.empty());
}

void TestRecordingTree::uploadFailureReported()
{
    ServiceFixture f;
    f.signInDemo();
    // Long enough for three pieces, so stopping at the first refusal can be told from trying them
    // all.
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-14/727300000.mp3"), bytesOf(2 * kPiece + 5));
    standin::Fault refuse;
    refuse.status = 500;
    refuse.times = -1;
    f.standin.fault("/uploadlocalfile", refuse);
    TestState state(f.api.get());
    // Connected before the reload, because the upload may fail as soon as the reload has started
    // it.
    QSignalSpy failed(&state, &Velnor_FileListState::uploadFailed);
    QVERIFY(wait(state.reload()));
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), QStringLiteral("727300000.mp3"));
    QTRY_COMPARE(state.runningUploads(), 0);
    QCOMPARE(f.standin.count("/uploadlocalfile"), 1);  // stops at the first refused piece
    const TreeNodePtr node = findRow(state.roots, QStringLiteral("727300000"));
    // The path keeps its leading slash, the form of a recording that was not sent. The upload's
    // entry is gone all the same, so the row does not look busy for ever.
    QCOMPARE(node->filePath, QStringLiteral("/APP/2026-12-14/727300000.mp3"));
    QVERIFY(node->trailing.empty());
}

// When the service's list is full, a local recording missing from it may be older than the list
// reaches: it is sent once, and not again on every reload.
void TestRecordingTree::fullListUploadsOnce()
{
    ServiceFixture f;
    f.signInDemo();
    // As many entries as the list can hold, none of them the local recording.
    QStringList full;
    for (int i = 0; i < Velnor_FileListState::kFileCount; ++i)
        full << QStringLiteral("ZO02A0001/1/%1.mp3:10").arg(700000000 + i);
    const QString path = Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2025-03-04/783528897.mp3");
    writeFile(path, bytesOf(7000));
    TestState state(f.api.get());
    for (int reload = 0; reload < 2; ++reload) {
        f.standin.fault("/getdevrecordex", answer(listReply(full)));
        QVERIFY(wait(state.reload()));
        QTRY_COMPARE(state.runningUploads(), 0);
        // The count covers both rounds: the first reload sends the recording and the second must
        // add nothing, although the list still lacks it.
        QCOMPARE(f.standin.count("/uploadlocalfile"), 1);
        // In the second round nothing is sent, and the row still has to show the save path that
        // the first upload gave it.
        QCOMPARE(findRow(state.roots, QStringLiteral("783528897"))->filePath, QStringLiteral("APP/783561600/783528897.mp3"));
    }
    // A list that is not full tells the whole truth: the service lacks it, so it goes again.
    full.removeLast();
    f.standin.fault("/getdevrecordex", answer(listReply(full)));
    QVERIFY(wait(state.reload()));
    QTRY_COMPARE(state.runningUploads(), 0);
    QCOMPARE(f.standin.count("/uploadlocalfile"), 2);
}

// Earlier versions kept what this computer sent under the user's name, then under a key made of
// the recording key the service hands out, which other accounts may share: the first account
// signed in with that name or key takes the entries over, under its own key.
void TestRecordingTree::sentRecordsOfEarlierVersionsGoToTheAccount_data()
{
    QTest::addColumn<bool>("byName");
    QTest::newRow("user name") << true;
    QTest::newRow("earlier key") << false;
}

void TestRecordingTree::sentRecordsOfEarlierVersionsGoToTheAccount()
{
    QFETCH(bool, byName);
    ServiceFixture f;
    f.signInDemo();
    QStringList full;
    for (int i = 0; i < Velnor_FileListState::kFileCount; ++i)
        full << QStringLiteral("ZO02A0001/1/%1.mp3:10").arg(700000000 + i);
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2025-03-04/783528897.mp3"), bytesOf(7000));
    const QString ledger = velnor::documentsDir() + QStringLiteral("/PendrelCloud/uploads.json");
    const QString earlier = byName ? jsonString(f.api->userInfo, "username") : f.api->earlierAccountKey();
    QVERIFY(!earlier.isEmpty());
    // If the keys were equal, the checks at the end could not show that the entries have moved.
    QVERIFY(earlier != f.api->accountKey());
    // The file maps an account to its save paths and the bytes sent for each. 7000 is the full
    // length of the local recording, so it counts as sent whole.
    writeFile(ledger, QByteArray::fromStdString(Json{{toStd(earlier), {{"APP/783561600/783528897.mp3", 7000}}}}.dump()));
    TestState state(f.api.get());
    f.standin.fault("/getdevrecordex", answer(listReply(full)));
    QVERIFY(wait(state.reload()));
    QTRY_COMPARE(state.runningUploads(), 0);
    // The list is full and lacks the recording, so only the entry under the earlier key can keep
    // it from being sent.
    QCOMPARE(f.standin.count("/uploadlocalfile"), 0);  // sent whole before
    QFile file(ledger);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Json kept = parseJson(file.readAll());
    // The entries are moved and not copied: with the earlier key gone, another account that shares
    // it finds nothing to take over.
    QVERIFY(!kept.contains(toStd(earlier)));
    QCOMPARE(kept.value(toStd(f.api->accountKey()), Json()).value("APP/783561600/783528897.mp3", 0), 7000);
}

QTEST_MAIN(TestRecordingTree)
#include "test_recording_tree.moc"
