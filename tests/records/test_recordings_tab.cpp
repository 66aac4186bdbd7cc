// ctest-label: screen
// ctest-cost: 10
// The recordings tab's operations: the operations panel, select mode with merge and delete (and
// the local copies a delete removes), the single-file import, the first-use tour and row taps.

#include "dialog_helpers.h"
#include "fixture.h"

#include "devices/zo_devices.h"
#include "records/zo_fileimport.h"
#include "records/zo_filelist.h"
#include "records/zo_filelist_state.h"
#include "records/zo_kavo_player.h"
#include "records/zo_transcript_view.h"
#include "kit/zo_common_page.h"
#include "records/zo_recording_names.h"
#include "study/zo_spotting_files.h"
#include "service/zo_paths.h"
#include "service/zo_task.h"
#include "kit/zo_popupwindow.h"
#include "kit/zo_tour.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_treeview.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <ctime>

using namespace testsupport;
namespace rec = velnor::recording;

namespace {

// Finds the button by object name anywhere inside the dialog and clicks it. The checks return from
// this helper alone, so after a failed lookup the calling test is marked failed but runs on to its
// next line.
void press(ZoDialog* d, const char* name)
{
    QVERIFY(d);
    auto* b = d->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    b->click();
}

// A short MP3: two MPEG-1 layer III frames of 417 bytes in a row, `text` in the first one's filler.
QByteArray mp3Bytes(const char* text)
{
    // Each frame is padded with zeros to 417 bytes, so the second header falls where the first
    // frame ends. For "first" that is 4 + 5 bytes and 408 zeros; the whole result is 834 bytes. A
    // text of more than 413 bytes would push the second header out of place.
    QByteArray first = QByteArray("\xFF\xFB\x90\x64", 4) + text;
    first.append(QByteArray(417 - first.size(), '\0'));
    return first + QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, '\0');
}

void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    // Missing parent folders are made first, since opening a file for writing does not create
    // them. The file is closed on return, so its bytes are on disk before the next step of the
    // test looks for them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The tab in a window, loaded, with the tour flags already used up unless asked otherwise.
struct Tab {
    // The page is created as a child of this window, so the window deletes it. The fixture that
    // owns the service connection is declared before the Tab in the tests, and so outlives it.
    QWidget window;
    Velnor_FileList* page;
    explicit Tab(Velnor_API* api, bool freshTips = false)
    {
        // The flags are set before the page is built, so the tour finds them used up and does not
        // cover the controls the other tests click. With freshTips the caller's own flags stay as
        // they are.
        if (!freshTips)
            api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}};
        window.resize(900, 700);
        page = new Velnor_FileList(api, QStringLiteral("APP"), QStringLiteral("APP"), &window);
        page->resize(900, 700);
        window.show();
    }
    ~Tab()
    {
        // Uploads, previews and the devices panel work on through the event loop, so the
        // destructor keeps it turning until they are idle and the window is not torn down in the
        // middle of them. After 20 seconds it gives up, so that a stuck request cannot hang the
        // run.
        QDeadlineTimer deadline(20000);
        while ((page->state()->runningUploads() || page->state()->runningPreviews() || page->devicesPanel()->isBusy()) &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Two roots are the two days of the demo data. A test whose local files add a third day, as
    // 2026-12-10 does in deletingADaysOnlyRecording, must wait for a node or a day row instead,
    // because this would stay false.
    bool loaded() { return !page->isLoading() && page->state()->roots.size() == 2; }
    // The recording node whose path ends with `tail`.
    TreeNodePtr node(const QString& tail)
    {
        // Searches the days in tree order and returns the first match, or null. A bare file name
        // matches wherever the recording lies; a tail with folders, such as
        // /APP/2026-12-14/727300000.mp3, singles out the copy on this computer.
        for (const auto& d : page->state()->roots)
            for (const auto& n : d->children)
                if (n->filePath.endsWith(tail))
                    return n;
        return nullptr;
    }
    void check(const QStringList& tails)
    {
        // Sets the marks on the nodes directly, without going through row taps. It stops at the
        // first missing tail, leaving the later ones unmarked.
        for (const QString& t : tails) {
            TreeNodePtr n = node(t);
            QVERIFY2(n, qPrintable(t));
            n->checked = true;
        }
    }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first, and calls a
// test once for each row of its _data function. Each test builds its own fixture or profile, so
// none relies on what an earlier one left behind.
class TestRecordingsTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Day folders and the times on the rows depend on the local time zone. Fixing it makes
        // expectations such as 2026-12-14 and 09:30:00 hold on any machine; tzset makes the C
        // library read the changed variable.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    void operationsPanel();
    void mergeToasts_data();
    void mergeToasts();
    void mergeRequest();
    void deleteRemovesLocalCopies();
    void deleteRefusedKeepsEverything();
    void hostilePathsDeleteNothing_data();
    void hostilePathsDeleteNothing();
    void reversedDayBack();
    void deletionLeavesAnotherAccountsSameNamedCopy_data();
    void deletionLeavesAnotherAccountsSameNamedCopy();
    void singleFileImport();
    void renamedPensNameShowsOnItsRows();
    void sameDayNewestFirst();
    void deletingADaysOnlyRecording();
    void retranscriptionShowsAgain();
    void tourRunsOnce();
    void rowTaps();
    void serviceGoneAndBack();
};

void TestRecordingsTab::operationsPanel()
{
    ServiceFixture f;
    f.signInDemo();
    Tab t(f.api.get());
    QTRY_VERIFY(t.loaded());
    // The menu may appear after the click returns, so it is waited for before its buttons are
    // looked up.
    t.page->operationButton()->click();
    QTRY_VERIFY(currentPopupMenu());
    auto* select = currentPopupMenu()->findChild<QToolButton*>(QStringLiteral("opSelect"));
    QVERIFY(select);
    QCOMPARE(select->text(), zhen(QStringLiteral("选择音频"), QStringLiteral("Select Audio")));
    select->click();
    QVERIFY(t.page->selectMode());
    QVERIFY(t.page->selectButtons()->isVisible());
    // Select mode shows check boxes on recording rows; a tap flips the mark.
    QTRY_VERIFY(t.page->treeView()->findChild<QWidget*>(QStringLiteral("rowCheck")));
    // Row numbers count the day headers too, so the index has to land on a recording. The tap must
    // mark it here, whereas outside select mode a tap opens the recording.
    t.page->treeView()->tapRow(2);
    QVERIFY(t.page->treeView()->nodeAtRow(2)->checked);
    t.page->selectButtons()->findChild<QToolButton*>(QStringLiteral("cancelSelect"))->click();
    QVERIFY(!t.page->selectMode());
    QVERIFY(!t.page->selectButtons()->isVisible());

    // Refresh reloads visibly.
    const int lists = f.standin.count("/getdevrecordex");
    // The menu is opened and looked up afresh, since choosing an entry ended its first use.
    // Waiting for the entry itself, not just for a menu, makes sure the click below has a target.
    t.page->operationButton()->click();
    QTRY_VERIFY(currentPopupMenu() && currentPopupMenu()->findChild<QToolButton*>(QStringLiteral("opRefresh")));
    currentPopupMenu()->findChild<QToolButton*>(QStringLiteral("opRefresh"))->click();
    // Compared with the count taken before the click, so the listing from the first load does not
    // satisfy it, and a second listing for one click would show up too.
    QTRY_COMPARE(f.standin.count("/getdevrecordex"), lists + 1);
    QTRY_VERIFY(t.loaded());
}

void TestRecordingsTab::mergeToasts_data()
{
    // Each row puts one obstacle in the way of a merge. The local and study rows also mark two
    // service recordings, so the minimum of two is met and the toast can come from the odd file
    // alone.
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("withLocal");
    QTest::addColumn<bool>("withJson");
    QTest::addColumn<QString>("toast");
    // The refusals share this beginning, and the reason follows it; the toast is compared as one
    // text.
    const QString head = zhen(QStringLiteral("合并音频 "), QStringLiteral("Merge Audio "));
    QTest::newRow("one recording") << QStringList{QStringLiteral("727367400.mp3")} << false << false
                                   << head + zhen(QStringLiteral("请至少选择两个音频文件"), QStringLiteral("Please select two audio files."));
    QTest::newRow("a local recording") << QStringList{QStringLiteral("727367400.mp3"), QStringLiteral("727433688.mp3")} << true << false
                                       << head + zhen(QStringLiteral("本地文件不能合并"), QStringLiteral("Local files cannot be merged"));
    QTest::newRow("a study record") << QStringList{QStringLiteral("727367400.mp3"), QStringLiteral("727433688.mp3")} << false << true
                                    << head + zhen(QStringLiteral("请不要选择非音频文件"), QStringLiteral("Please do not select non-audio files."));
}

void TestRecordingsTab::mergeToasts()
{
    QFETCH(QStringList, checked);
    QFETCH(bool, withLocal);
    QFETCH(bool, withJson);
    QFETCH(QString, toast);
    ServiceFixture f;
    f.signInDemo();
    standin::Fault refuse;  // the local recording stays local
    refuse.body = R"({"code":1,"msg":"no"})";
    // A negative count keeps the refusal in force for the whole test. Left at its default, a fault
    // answers one request and is then used up, which mergeRequest relies on.
    refuse.times = -1;
    f.standin.fault("/uploadlocalfile", refuse);
    // Written before the tab exists, so its first load finds the file. The refused upload set up
    // above then keeps it from turning into a recording of the service.
    if (withLocal)
        writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-14/727300000.mp3"));
    Tab t(f.api.get());
    // Waits for the node the test needs instead of counting days, as the list here may also hold a
    // local file.
    QTRY_VERIFY(!t.page->isLoading() && t.node(QStringLiteral("727367400.mp3")));
    if (withLocal) {
        QTRY_VERIFY(t.node(QStringLiteral("/APP/2026-12-14/727300000.mp3")));
        checked << QStringLiteral("/APP/2026-12-14/727300000.mp3");
    }
    // The study record is among the demo data, so this case needs no file of its own.
    if (withJson)
        checked << QStringLiteral("727365465-3.json");
    t.page->setSelectMode(true);
    t.check(checked);
    t.page->selectButtons()->findChild<QToolButton*>(QStringLiteral("mergeSelected"))->click();
    // The refusal comes after the confirmation, not before the dialog, so each case has to get
    // through the question first.
    QTRY_VERIFY(topDialog(&t.window));
    press(topDialog(&t.window), "confirm");
    QTRY_VERIFY(toastTexts(&t.window).contains(toast));
    // A refused choice leaves select mode on, so the marks can be corrected and the merge tried
    // again. The service must not have been asked at all.
    QVERIFY(t.page->selectMode());
    QCOMPARE(f.standin.count("/mergeaudiofiles"), 0);
}

void TestRecordingsTab::mergeRequest()
{
    ServiceFixture f;
    f.signInDemo();
    Tab t(f.api.get());
    QTRY_VERIFY(t.loaded());
    t.page->setSelectMode(true);
    t.check({QStringLiteral("727367400.mp3"), QStringLiteral("727433688.mp3")});
    // Cancel asks nothing of the service.
    t.page->selectButtons()->findChild<QToolButton*>(QStringLiteral("mergeSelected"))->click();
    QTRY_VERIFY(topDialog(&t.window));
    press(topDialog(&t.window), "cancel");
    QCOMPARE(requestsUnderWay(f.api.get(), "/mergeaudiofiles"), 0);
    QCOMPARE(f.standin.count("/mergeaudiofiles"), 0);

    // Refused: the failure toast, select mode off.
    standin::Fault refuse;
    refuse.body = R"({"code":1,"msg":"no"})";
    // This fault has the default count, so it refuses the first merge and lets the second one
    // further down through without being cleared.
    f.standin.fault("/mergeaudiofiles", refuse);
    t.page->selectButtons()->findChild<QToolButton*>(QStringLiteral("mergeSelected"))->click();
    QTRY_VERIFY(topDialog(&t.window));
    press(topDialog(&t.window), "confirm");
    // The whole list of toasts is compared, so a second message beside the failure would fail the
    // test too.
    QTRY_COMPARE(toastTexts(&t.window), QStringList{zhen(QStringLiteral("合并音频 失败"), QStringLiteral("Merge Audio Failed"))});
    QVERIFY(!t.page->selectMode());

    // Accepted: sent last row first, then a visible reload lists the merged recording.
    t.page->setSelectMode(true);
    // Select mode was left after the refusal, so it is entered and the marks are made again
    // instead of relying on the old ones.
    t.check({QStringLiteral("727367400.mp3"), QStringLiteral("727433688.mp3")});
    t.page->selectButtons()->findChild<QToolButton*>(QStringLiteral("mergeSelected"))->click();
    QTRY_VERIFY(topDialog(&t.window));
    press(topDialog(&t.window), "confirm");
    // Two, because the refused request above was counted as well.
    QTRY_COMPARE(f.standin.count("/mergeaudiofiles"), 2);
    const Json body = Json::parse(f.standin.lastRequest("/mergeaudiofiles")->body);
    // Names count down as time goes on, so the larger one is older. Day 727488000 lies 86400
    // seconds, one day, before 727401600; its recording stands lower in the tree and is sent
    // first, which puts the merged sound in order of time.
    QCOMPARE(body, (Json{"ZO02A0001/727488000/727433688.mp3", "ZO02A0001/727401600/727367400.mp3"}));
    QTRY_VERIFY(!t.page->isLoading() && t.node(QStringLiteral("727433688-merged.mp3")));
    QVERIFY(!t.page->selectMode());
}

void TestRecordingsTab::deleteRemovesLocalCopies()
{
    ServiceFixture f;
    f.signInDemo();
    const QString record = Velnor_FileListState::recordDirectory();
    const QString tmp = velnor::documentsDir() + QStringLiteral("/PendrelCloud/tmp");
    // A pen import's copies of a cloud recording, and a recording only on this computer.
    writeFile(record + QStringLiteral("/ZO02A0001/2026-12-14/727367400.mp3"));
    // The title is a file of its own beside the recording, sharing its number, and has to go along
    // with it.
    writeFile(record + QStringLiteral("/ZO02A0001/2026-12-14/727367400.title"), "周会");
    writeFile(tmp + QStringLiteral("/727367400.mp3"));
    writeFile(record + QStringLiteral("/APP/2026-12-14/727300000.mp3"));
    // An unrelated file in the same folder, to show that the deletion picks by name and does not
    // empty the folder.
    writeFile(tmp + QStringLiteral("/keep.mp3"));
    standin::Fault refuse;  // the local recording stays local
    refuse.body = R"({"code":1,"msg":"no"})";
    refuse.times = -1;
    f.standin.fault("/uploadlocalfile", refuse);
    Tab t(f.api.get());
    // Both rows must be ready before they are marked: the local one listed, and the service's one
    // flagged as having an import on this computer, which the next wait covers.
    QTRY_VERIFY(!t.page->isLoading() && t.node(QStringLiteral("/APP/2026-12-14/727300000.mp3")));
    QTRY_VERIFY(t.node(QStringLiteral("727367400.mp3"))->map()->value("localimport", false));
    t.page->setSelectMode(true);
    t.check({QStringLiteral("727367400.mp3"), QStringLiteral("/APP/2026-12-14/727300000.mp3")});
    t.page->selectButtons()->findChild<QToolButton*>(QStringLiteral("deleteSelected"))->click();
    QTRY_VERIFY(topDialog(&t.window));
    QVERIFY(dialogText(topDialog(&t.window))
                .contains(zhen(QStringLiteral("是否确认删除选中文件"), QStringLiteral("Are you sure you want to delete the selected file"))));
    // The dialog is the last point at which nothing has happened yet. Leaving select mode is the
    // sign that the deletion went through, so the files are checked after that.
    press(topDialog(&t.window), "confirm");
    QTRY_VERIFY(!t.page->selectMode());
    // Only the service's recording went to the service.
    QCOMPARE(Json::parse(f.standin.lastRequest("/deleteaudiofiles")->body), (Json{"ZO02A0001/727401600/727367400.mp3"}));
    // The service names the day as 727401600 while the folder here is 2026-12-14, so the deletion
    // has to translate the day before it can find these files.
    QVERIFY(!QFile::exists(record + QStringLiteral("/ZO02A0001/2026-12-14/727367400.mp3")));
    QVERIFY(!QFile::exists(record + QStringLiteral("/ZO02A0001/2026-12-14/727367400.title")));
    QVERIFY(!QFile::exists(tmp + QStringLiteral("/727367400.mp3")));  // a later import takes it again
    QVERIFY(!QFile::exists(record + QStringLiteral("/APP/2026-12-14/727300000.mp3")));
    QVERIFY(QFile::exists(tmp + QStringLiteral("/keep.mp3")));
    QVERIFY(!t.node(QStringLiteral("727367400.mp3")));
    QVERIFY(!t.node(QStringLiteral("727300000.mp3")));
    // A recording that was not marked stays listed, so the rows were taken out one by one.
    QVERIFY(t.node(QStringLiteral("727433688.mp3")));
}

void TestRecordingsTab::deleteRefusedKeepsEverything()
{
    ServiceFixture f;
    f.signInDemo();
    const QString record = Velnor_FileListState::recordDirectory();
    writeFile(record + QStringLiteral("/ZO02A0001/2026-12-14/727367400.mp3"));
    writeFile(record + QStringLiteral("/APP/2026-12-14/727300000.mp3"));
    standin::Fault refuse;
    refuse.body = R"({"code":1,"msg":"no"})";
    refuse.times = -1;
    f.standin.fault("/uploadlocalfile", refuse);
    // The same refusal serves both calls: the upload, so that the second recording stays local,
    // and the deletion, which is what this test is about.
    f.standin.fault("/deleteaudiofiles", refuse);
    Tab t(f.api.get());
    QTRY_VERIFY(!t.page->isLoading() && t.node(QStringLiteral("/APP/2026-12-14/727300000.mp3")));
    t.page->setSelectMode(true);
    t.check({QStringLiteral("727367400.mp3"), QStringLiteral("/APP/2026-12-14/727300000.mp3")});
    t.page->selectButtons()->findChild<QToolButton*>(QStringLiteral("deleteSelected"))->click();
    QTRY_VERIFY(topDialog(&t.window));
    press(topDialog(&t.window), "confirm");
    QTRY_VERIFY(toastTexts(&t.window).contains(zhen(QStringLiteral("删除文件失败"), QStringLiteral("Failed to delete the files"))));
    // Select mode stays on after the failure, unlike after a refused merge, so the same marks can
    // be tried again.
    QVERIFY(t.page->selectMode());
    // The service is asked before any file is touched, and its refusal stops the whole deletion.
    // That is why even the recording that exists on this computer alone, which the service has no
    // say in, is still there.
    QVERIFY(QFile::exists(record + QStringLiteral("/ZO02A0001/2026-12-14/727367400.mp3")));
    QVERIFY(QFile::exists(record + QStringLiteral("/APP/2026-12-14/727300000.mp3")));
    QVERIFY(t.node(QStringLiteral("727367400.mp3")));
}

void TestRecordingsTab::hostilePathsDeleteNothing_data()
{
    // A service path has the form owner/reversed day/name, a local one /owner/day key/name. Each
    // row breaks that form in one way: a piece that leads elsewhere, too few or too many pieces,
    // or a day that cannot be read.
    QTest::addColumn<QString>("path");
    QTest::newRow("parent owner") << "../727401600/victim.mp3";
    QTest::newRow("parent name") << "APP/727401600/..";
    QTest::newRow("nested name") << "APP/727401600/a/b";
    QTest::newRow("two pieces") << "a/b";
    QTest::newRow("absolute") << "/etc/2026-12-14/victim.mp3/x";
    QTest::newRow("absolute three") << "/tmp/victim.mp3";
    QTest::newRow("local parent owner") << "/../2026-12-14/victim.mp3";
    QTest::newRow("backslash name") << "APP/727401600/..\\..\\victim.mp3";
    QTest::newRow("owner with a line break") << "APP\n/727401600/victim.mp3";
    QTest::newRow("reversed day not a number") << "APP/72740x600/victim.mp3";
    // The shape of a day key is right, but February has no 30th, so matching the pattern of digits
    // is not enough.
    QTest::newRow("no day key") << "/APP/2026-02-30/victim.mp3";
}

void TestRecordingsTab::hostilePathsDeleteNothing()
{
    QFETCH(QString, path);
    // No service and no tab are needed: deleteLocalCopies is called without an object and works on
    // the files alone.
    Profile profile;
    const QString base = velnor::documentsDir() + QStringLiteral("/PendrelCloud");
    // What a plain join of the pieces would reach.
    const QStringList victims{base + QStringLiteral("/record/victim.mp3"), base + QStringLiteral("/victim.mp3"),
                              base + QStringLiteral("/2026-12-14/victim.mp3"), base + QStringLiteral("/record/2026-12-14/victim.mp3"),
                              base + QStringLiteral("/tmp/victim.mp3"), base + QStringLiteral("/record/APP/2026-12-14/victim.mp3")};
    for (const QString& v : victims)
        writeFile(v);
    // None of these files has an owner file, and one without an owner counts as deletable by any
    // account, so it has to be the form of the path that keeps them. The files are checked as well
    // as the count, since a removal might go uncounted.
    QCOMPARE(Velnor_FileListState::deleteLocalCopies(path, QStringLiteral("x")), 0);
    for (const QString& v : victims)
        QVERIFY2(QFile::exists(v), qPrintable(v));
}

void TestRecordingsTab::reversedDayBack()
{
    Profile profile;
    // The day is turned into its reversed number and back, which must give the same day. The
    // number is passed as text because it comes as a piece of a path.
    const qint64 reversed = rec::reversedDay(QStringLiteral("2025-03-04"));
    QCOMPARE(Velnor_FileListState::dayKeyOfReversedDay(QString::number(reversed)), QStringLiteral("2025-03-04"));
    const QString record = Velnor_FileListState::recordDirectory();
    writeFile(record + QStringLiteral("/APP/2025-03-04/800000000.mp3"));
    writeFile(record + QStringLiteral("/APP/2025-03-04/800000000.title"));
    writeFile(record + QStringLiteral("/APP/2025-03-04/800000000.owner"), "key of A");
    writeFile(velnor::documentsDir() + QStringLiteral("/PendrelCloud/tmp/800000000.mp3"));
    // Four files are written but 3 is returned: the recording, its title and the copy in tmp
    // count, while the owner file is removed without being counted.
    QCOMPARE(Velnor_FileListState::deleteLocalCopies(QStringLiteral("APP/%1/800000000.mp3").arg(reversed), QStringLiteral("key of A")), 3);
    QVERIFY(!QFile::exists(record + QStringLiteral("/APP/2025-03-04/800000000.mp3")));
    // The owner file goes with its recording.
    QVERIFY(!QFile::exists(record + QStringLiteral("/APP/2025-03-04/800000000.owner")));
}

void TestRecordingsTab::deletionLeavesAnotherAccountsSameNamedCopy_data()
{
    // A null array stands for no owner file and an empty one for a file with nothing in it. The
    // two differ: without the file the copies go, while an empty file names no account and so
    // protects them.
    QTest::addColumn<QByteArray>("owner");  // the owner file's text; none when null
    QTest::addColumn<int>("deleted");
    QTest::newRow("this account's") << QByteArray("key of B") << 3;
    QTest::newRow("imported before owners were kept") << QByteArray() << 3;
    QTest::newRow("another account's") << QByteArray("key of A") << 0;
    QTest::newRow("owner file empty") << QByteArray("") << 0;
}

// B deletes a cloud recording made in the same second as one imported under A: A's copy, its
// title and owner file stay unless they are B's.
void TestRecordingsTab::deletionLeavesAnotherAccountsSameNamedCopy()
{
    QFETCH(QByteArray, owner);
    QFETCH(int, deleted);
    Profile profile;
    // The path below is the service's form, so the day has to be its reversed number, while the
    // files are written under the plain day key.
    const qint64 reversed = rec::reversedDay(QStringLiteral("2025-03-04"));
    const QString folder = Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2025-03-04/");
    const QStringList files{folder + "800000000.mp3", folder + "800000000.title",
                            velnor::documentsDir() + QStringLiteral("/PendrelCloud/tmp/800000000.mp3")};
    for (const QString& file : files)
        writeFile(file);
    // Tests for null and not for empty, because the row with an empty owner must still write its
    // file.
    if (!owner.isNull())
        writeFile(folder + "800000000.owner", owner);
    QCOMPARE(Velnor_FileListState::deleteLocalCopies(QStringLiteral("APP/%1/800000000.mp3").arg(reversed), QStringLiteral("key of B")),
             deleted);
    // All three files share one fate. The copy in tmp has no owner file beside it, yet it has to
    // follow the owner recorded in the recording's folder.
    for (const QString& file : files)
        QCOMPARE(QFile::exists(file), deleted == 0);
    if (!owner.isNull())
        QCOMPARE(QFile::exists(folder + "800000000.owner"), deleted == 0);
}

// A pen renamed from the pens above the tree: its recordings' rows name it anew at once, with no
// refresh of the list.
void TestRecordingsTab::renamedPensNameShowsOnItsRows()
{
    ServiceFixture f;
    f.signInDemo();
    Tab t(f.api.get());
    QTRY_VERIFY(t.loaded());
    Velnor_Devices* pens = t.page->devicesPanel();
    QVERIFY(pens);
    // The pens load separately from the recordings, so the panel needs its own wait before one of
    // them can be renamed.
    QTRY_VERIFY(pens->deviceCount() > 0 && !pens->isBusy());
    // Reads the labels of the rows as shown instead of the nodes behind them, so a name that
    // changed in the data but was not redrawn would be noticed. Rows without a widget or a detail
    // label are skipped.
    auto tags = [&t] {
        QStringList out;
        ZoTreeView* tree = t.page->treeView();
        for (int r = 0; tree && r < tree->rowCount(); ++r)
            if (QWidget* row = tree->rowWidget(r))
                if (auto* detail = row->findChild<QLabel*>(QStringLiteral("rowDetail")))
                    out << detail->text();
        return out;
    };
    // The old name has to be seen first, otherwise its absence at the end would prove nothing.
    QTRY_VERIFY2(!tags().filter(QStringLiteral("#会议录音笔")).isEmpty(), qPrintable(tags().join('|')));
    const int listings = f.standin.count("/getdevrecordex");
    // The pen is found by its id, so the test does not depend on the order in which the panel
    // lists them.
    int index = -1;
    for (int i = 0; i < pens->deviceCount(); ++i)
        if (jsonValueText(pens->device(i), "id") == QStringLiteral("ZO02A0001"))
            index = i;
    QVERIFY(index >= 0);
    // The rename opens a dialog and waits for it, so it is started without waiting for its end;
    // the test then plays the user and fills in the field.
    velnor::startTask(pens->renameDevice(index));
    QLineEdit* desc = nullptr;
    // The assignment sits inside the condition, so each retry looks for the field again and the
    // pointer is set once the dialog is up.
    QTRY_VERIFY((desc = inTopDialog<QLineEdit>(&t.window, QStringLiteral("deviceDesc"))));
    desc->setText(QStringLiteral("Board room"));
    QTest::keyClick(desc, Qt::Key_Return);
    QTRY_VERIFY2(!tags().filter(QStringLiteral("#Board room")).isEmpty(), qPrintable(tags().join('|')));
    // Compared with an empty list, so that a failure prints the rows still carrying the old name.
    QCOMPARE(tags().filter(QStringLiteral("#会议录音笔")), QStringList());
    // The listing count is unchanged, so the new name reached the rows from the rename itself.
    QCOMPARE(f.standin.count("/getdevrecordex"), listings);
}

void TestRecordingsTab::singleFileImport()
{
    ServiceFixture f;
    f.signInDemo();
    QTemporaryDir outside;
    // An "ftyp" box of 24 bytes, then the header of the media data box.
    const QByteArray m4a = QByteArray("\0\0\0\x18" "ftypM4A \0\0\0\0M4A isom" "\0\0\0\x10" "mdat" "m4a bytes", 41);
    writeFile(outside.filePath(QStringLiteral("meeting.notes.m4a")), m4a);
    writeFile(outside.filePath(QStringLiteral("LOUD.MP3")), mp3Bytes("mp3 bytes"));
    writeFile(outside.filePath(QStringLiteral("notes.txt")), "text");
    // A document renamed as a recording is no audio.
    writeFile(outside.filePath(QStringLiteral("not audio.mp3")), "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n");
    // One moment is taken and handed to each direct import, so the expected folder and number do
    // not shift as the clock moves on.
    const QDateTime now = QDateTime::currentDateTime();
    const QString day = rec::dayKey(now);
    const QString folder = Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/") + day;
    // A recording's number is the seconds left until a fixed base, so later recordings get smaller
    // numbers.
    const qint64 n = rec::kBase2050 - now.toSecsSinceEpoch();

    // The import returns the path of the new file, or an empty string when it refuses. The title
    // is cut at the first dot: meeting.notes.m4a becomes "meeting".
    const QString first = importAudioFile(outside.filePath(QStringLiteral("meeting.notes.m4a")), now, f.api->accountKey());
    QCOMPARE(first, folder + QStringLiteral("/%1.m4a").arg(n));
    QFile title(folder + QStringLiteral("/%1.title").arg(n));
    QVERIFY(title.open(QIODevice::ReadOnly));
    QCOMPARE(title.readAll(), QByteArray("meeting"));
    // The same second again: the next free number, the first import untouched.
    const QString second = importAudioFile(outside.filePath(QStringLiteral("LOUD.MP3")), now, f.api->accountKey());
    // The extensions differ, so n.mp3 would have been free, but both recordings would then share
    // n.title. The number as a whole counts as taken and the next one down is used. The extension
    // MP3 is also written in small letters.
    QCOMPARE(second, folder + QStringLiteral("/%1.mp3").arg(n - 1));
    QFile kept(first);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), m4a);
    // The first has no recording's extension and the second has one but no audio inside; both are
    // refused with an empty path.
    QCOMPARE(importAudioFile(outside.filePath(QStringLiteral("notes.txt")), now, f.api->accountKey()), QString());
    QCOMPARE(importAudioFile(outside.filePath(QStringLiteral("not audio.mp3")), now, f.api->accountKey()), QString());
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 6);  // two recordings, their titles and owners
    // Without an account there is no owner to record, so the import refuses and, as the next line
    // checks, leaves nothing behind.
    QCOMPARE(importAudioFile(outside.filePath(QStringLiteral("LOUD.MP3")), now, QString()), QString());  // no account
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 6);

    // Dropped on the tab, it is listed under today with its title.
    Tab t(f.api.get());
    QTRY_VERIFY(!t.page->isLoading() && t.page->state()->getdaynode(day));
    const size_t before = t.page->state()->getdaynode(day)->children.size();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(outside.filePath(QStringLiteral("meeting.notes.m4a")))});
    // The drag is announced before the drop, as in a real one, and has to be accepted. The events
    // merely point to the mime data, so it must live until both are handled.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.page, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.page, &drop);
    // The drop takes its own time, not the moment fixed above, so its number is not known here.
    // Counting the m4a files gives 2: the first import and this one.
    QTRY_COMPARE(QDir(folder).entryList({QStringLiteral("*.m4a")}, QDir::Files).size(), 2);
    QTRY_COMPARE(t.page->state()->getdaynode(day)->children.size(), before + 1);

    // The renamed document dropped on the tab: refused in a message that names it and says why,
    // nothing listed and nothing written.
    const int files = QDir(folder).entryList(QDir::Files).size();
    QMimeData pdf;
    pdf.setUrls({QUrl::fromLocalFile(outside.filePath(QStringLiteral("not audio.mp3")))});
    QDropEvent dropPdf(QPointF(10, 10), Qt::CopyAction, &pdf, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enterPdf(QPoint(10, 10), Qt::CopyAction, &pdf, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.page, &enterPdf);
    QCoreApplication::sendEvent(t.page, &dropPdf);
    const QString refused = zhen(QStringLiteral("“not audio.mp3”不是音频文件"), QStringLiteral("\"not audio.mp3\" is not an audio file"));
    QTRY_VERIFY(topDialog(&t.window));
    // The message goes on after this sentence with the reason, so just its beginning is compared.
    QVERIFY2(messageText(topDialog(&t.window)).startsWith(refused), qPrintable(messageText(topDialog(&t.window))));
    // The message is answered before the checks below, so they see the state after the whole
    // exchange.
    QVERIFY(pressInDialog(&t.window, QStringLiteral("confirm")));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), files);
    QCOMPARE(t.page->state()->getdaynode(day)->children.size(), before + 1);
}

// Recordings of one day list newest first however they arrive: two imported seconds apart join
// the day above its older recordings, and stay so once the service lists them after a refresh.
void TestRecordingsTab::sameDayNewestFirst()
{
    ServiceFixture f;
    f.signInDemo();
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("first.mp3")), mp3Bytes("first"));
    writeFile(outside.filePath(QStringLiteral("second.mp3")), mp3Bytes("second"));
    Tab t(f.api.get());
    QTRY_VERIFY(t.loaded());
    // The zone is given outright, and the day is one for which the demo data already has
    // recordings, so the imports have to be sorted in among existing rows.
    const QDateTime at(QDate(2026, 12, 14), QTime(11, 0, 0), QTimeZone("Asia/Shanghai"));
    QVERIFY(!importAudioFile(outside.filePath(QStringLiteral("first.mp3")), at, f.api->accountKey()).isEmpty());
    QVERIFY(!importAudioFile(outside.filePath(QStringLiteral("second.mp3")), at.addSecs(5), f.api->accountKey()).isEmpty());
    // The import writes files and is told nothing of the tab, so the tab has to be made to read
    // the local recordings again.
    wait(t.page->state()->loadlocaldata());
    // What the tree shows under the day, from the top.
    auto shownUnder = [&t](const QString& day) {
        QStringList labels;
        ZoTreeView* tree = t.page->treeView();
        bool inDay = false;
        for (int r = 0; r < tree->rowCount(); ++r) {
            TreeNodePtr n = tree->nodeAtRow(r);
            // A row without an audio address is taken as a day header and switches the collecting
            // on or off; the recordings after it belong to that day. The first eight characters of
            // a label are its time.
            if (n->audioUrl.isEmpty())
                inDay = n->label == day;
            else if (inDay)
                labels << n->label.left(8);
        }
        return labels;
    };
    // The two older times come from the demo names: 727401600 - 727367400 is 34200 seconds after
    // midnight, 09:30:00, and 727401600 - 727365465 is 36135, or 10:02:15. The imports at 11:00:00
    // and five seconds later go above them.
    const QStringList expected{QStringLiteral("11:00:05"), QStringLiteral("11:00:00"), QStringLiteral("10:02:15"), QStringLiteral("09:30:00")};
    QTRY_COMPARE(shownUnder(QStringLiteral("2026-12-14")), expected);
    // The uploads have to finish before the refresh; only then does the service list both imports,
    // and the order can be checked with its rows in place of the local ones.
    QTRY_COMPARE(t.page->state()->runningUploads(), 0);
    t.page->refresh();
    QTRY_VERIFY(!t.page->isLoading());
    QTRY_COMPARE(shownUnder(QStringLiteral("2026-12-14")), expected);
}

// A re-transcription closes the player; opened again, the recording shows its new transcript,
// or while the service has none yet, that it is being transcribed.
void TestRecordingsTab::retranscriptionShowsAgain()
{
    ServiceFixture f;
    f.signInDemo();
    Tab t(f.api.get());
    QTRY_VERIFY(t.loaded());
    TreeNodePtr meeting = t.node(QStringLiteral("727367400.mp3"));
    // The recording's first transcript must have arrived, so that the player has something to show
    // and later something to replace.
    QTRY_VERIFY(!meeting->sentences.isEmpty());
    // The row is looked up at each opening, since its place in the tree may have changed in
    // between. The result may be null after a failed wait, which is why the callers check it.
    auto open = [&t, &meeting]() -> Velnor_Kavo_AudioPlayer* {
        t.page->treeView()->tapRow(t.page->state()->controller()->indexOfItem(*meeting));
        Velnor_Kavo_AudioPlayer* page = nullptr;
        // The check macro contains a plain return, which a lambda returning a pointer does not
        // allow. The inner lambda returns nothing and so can hold it.
        [&] { QTRY_VERIFY((page = t.window.findChild<Velnor_Kavo_AudioPlayer*>())); }();
        return page;
    };
    // Ends with the player gone, so the pointer passed in must not be used afterwards; the test
    // fetches a new one with open each time.
    auto retranscribe = [&t](Velnor_Kavo_AudioPlayer* page) {
        QTRY_VERIFY(page->initDone());
        page->actionButton()->click();
        QTRY_VERIFY(topDialog(&t.window));
        QVERIFY(dialogText(topDialog(&t.window)).contains(zhen(QStringLiteral("重新转写"), QStringLiteral("retranscribe"))));
        press(topDialog(&t.window), "confirm");
        QTRY_VERIFY(!t.window.findChild<Velnor_Kavo_AudioPlayer*>());
    };
    Velnor_Kavo_AudioPlayer* page = open();
    QVERIFY(page);
    QTRY_VERIFY(page->transcriptView()->isVisible());
    // More than one paragraph here, against exactly one after the re-transcription, so the two
    // transcripts cannot be mistaken for each other.
    QVERIFY(page->transcriptView()->paragraphCount() > 1);
    retranscribe(page);
    QVERIFY(toastTexts(&t.window).contains(zhen(QStringLiteral("转写任务已经提交"), QStringLiteral("Transcription task submitted"))));

    page = open();
    QVERIFY(page);
    QTRY_VERIFY(page->transcriptView()->isVisible());
    QCOMPARE(page->transcriptView()->paragraphCount(), 1);
    QCOMPARE(page->plainText(), QStringLiteral("(transcribed) 周会"));

    // The service has no transcript to hand out yet: the player says it is being transcribed.
    f.standin.fault("/records/ZO02A0001/727401600/727367400.json", standin::Fault{404, "not yet", 0, false, -1});
    // The fault is in force before the order is given, and its count of -1 keeps the transcript
    // away until the faults are cleared.
    retranscribe(page);
    page = open();
    QVERIFY(page);
    QTRY_COMPARE(page->previewLabel()->text(), zhen(QStringLiteral("转写中，请稍后再打开查看…"),
                                                   QStringLiteral("Transcribing… please open the recording again later.")));
    QVERIFY(page->previewLabel()->isVisible());
    QVERIFY(!page->transcriptView()->isVisible());
    page->window()->findChild<ZoFullPage*>()->close();
    // Waits for the old player to be gone, or the next search would find it instead of the new
    // one.
    QTRY_VERIFY(!t.window.findChild<Velnor_Kavo_AudioPlayer*>());
    f.standin.clearFaults();
    // The failed attempt must not be remembered: opening the recording once more asks the service
    // again and gets the transcript.
    page = open();
    QVERIFY(page);
    QTRY_VERIFY(page->transcriptView()->isVisible());
    QCOMPARE(page->plainText(), QStringLiteral("(transcribed) 周会"));
}

// Deleting the only recording of a day takes the day's header away with it.
void TestRecordingsTab::deletingADaysOnlyRecording()
{
    ServiceFixture f;
    f.signInDemo();
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("alone.mp3")), mp3Bytes("alone"));
    // A day without demo recordings, so the import is alone under its header.
    const QDateTime at(QDate(2026, 12, 10), QTime(8, 0, 0), QTimeZone("Asia/Shanghai"));
    QVERIFY(!importAudioFile(outside.filePath(QStringLiteral("alone.mp3")), at, f.api->accountKey()).isEmpty());
    Tab t(f.api.get());
    auto dayShown = [&t](const QString& day) {
        ZoTreeView* tree = t.page->treeView();
        for (int r = 0; r < tree->rowCount(); ++r)
            if (tree->nodeAtRow(r)->label == day)
                return true;
        return false;
    };
    QTRY_VERIFY(!t.page->isLoading() && dayShown(QStringLiteral("2026-12-10")));
    // Waits for the upload, so the recording is not deleted while it is still being sent, and the
    // node taken below is the one that stays in the tree.
    QTRY_COMPARE(t.page->state()->runningUploads(), 0);
    // This shared pointer keeps the node alive after it has left the tree, so its link to the day
    // can be looked at below.
    TreeNodePtr alone = t.page->state()->getdaynode(QStringLiteral("2026-12-10"))->children.at(0);
    t.page->setSelectMode(true);
    alone->checked = true;
    t.page->selectButtons()->findChild<QToolButton*>(QStringLiteral("deleteSelected"))->click();
    QTRY_VERIFY(topDialog(&t.window));
    press(topDialog(&t.window), "confirm");
    QTRY_VERIFY(!t.page->selectMode());
    QVERIFY(!dayShown(QStringLiteral("2026-12-10")));
    // The header must be gone from the state as well as from the view, or a later reload could
    // bring back an empty day.
    QVERIFY(!t.page->state()->getdaynode(QStringLiteral("2026-12-10")));
    QVERIFY(!alone->parent);  // the row held here leads to no day, that day being gone
    QVERIFY(dayShown(QStringLiteral("2026-12-14")) && dayShown(QStringLiteral("2026-12-13")));
    // A recording of that day imported again brings the day back.
    QVERIFY(!importAudioFile(outside.filePath(QStringLiteral("alone.mp3")), at, f.api->accountKey()).isEmpty());
    wait(t.page->state()->loadlocaldata());
    // The import has the same moment and so the same day; its header must be built anew, as the
    // old node was dropped.
    QTRY_VERIFY(dayShown(QStringLiteral("2026-12-10")));
}

void TestRecordingsTab::tourRunsOnce()
{
    ServiceFixture f;
    f.signInDemo();
    // The first flag is already used up, so the tour has two steps: the operations button and the
    // first recording.
    f.api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", false}, {"enterplayaudio", false}};
    {
        // The tab is told to leave the flags alone, and the block ends its life before the second
        // one is built on the same connection.
        Tab t(f.api.get(), true);
        QTRY_VERIFY(currentShowCase(&t.window));
        ZoTour* tour = currentShowCase(&t.window);
        QCOMPARE(tour->stepCount(), 2);
        QCOMPARE(tour->step(0).target.data(), static_cast<QWidget*>(t.page->operationButton()));
        // Both flags are used up as soon as the tour appears, not when it is finished, so leaving
        // it halfway does not bring it back.
        QCOMPARE(f.api->beginnerTips["selectaudio"], Json(true));
        QCOMPARE(f.api->beginnerTips["enterplayaudio"], Json(true));
        // The second step points at a recording, so the list has to be there before the tour moves
        // on; otherwise there would be nothing to highlight.
        QTRY_VERIFY(t.loaded());
        tour->next();  // the first recording, once the tree shows it
        QCOMPARE(tour->currentStep(), 1);
        QVERIFY(!tour->highlight().isEmpty());
        tour->next();
        QTRY_VERIFY(!currentShowCase(&t.window));
    }
    {
        // The flags were used up by the tour above, so this tab, once loaded, must show none by
        // itself.
        Tab t(f.api.get(), true);
        QTRY_VERIFY(t.loaded());
        QVERIFY(!currentShowCase(&t.window));
        // The help button shows it again on request.
        t.page->helpButton()->click();
        // Asking for help shows both steps without regard to the flags, which are still set here.
        QVERIFY(currentShowCase(&t.window));
        QCOMPARE(currentShowCase(&t.window)->stepCount(), 2);
    }
    // Either flag already set: no tour.
    f.api->beginnerTips = Json{{"selectaudio", true}, {"enterplayaudio", false}};
    // One flag is enough to hold the tour back, although its other step has not been shown; it is
    // not cut down to a single step.
    Tab t(f.api.get(), true);
    QTRY_VERIFY(t.loaded());
    QVERIFY(!currentShowCase(&t.window));
}

void TestRecordingsTab::rowTaps()
{
    ServiceFixture f;
    f.signInDemo();
    Tab t(f.api.get());
    QTRY_VERIFY(t.loaded());
    // A recording whose type is unset opens nothing.
    TreeNodePtr recording = t.node(QStringLiteral("727433688.mp3"));
    // The type decides which view a tap opens. It is cleared on the node itself, after loading, so
    // the list cannot fill it in again before the tap.
    recording->devtype.clear();
    const int row = t.page->state()->controller()->indexOfItem(*recording);
    t.page->treeView()->tapRow(row);
    QVERIFY(!t.window.findChild<Velnor_Spotting_study_history*>());
    // A recording pen's recording goes to the player.
    TreeNodePtr opened;
    // A plain widget takes the player's place, so the test sees which node was handed over without
    // a real player starting up.
    t.page->makeKavoPlayer = [&opened](Velnor_API*, const QString&, const TreeNodePtr& n) {
        opened = n;
        return new QWidget;
    };
    TreeNodePtr meeting = t.node(QStringLiteral("727367400.mp3"));
    t.page->treeView()->tapRow(t.page->state()->controller()->indexOfItem(*meeting));
    QCOMPARE(opened, meeting);
    // A dictionary pen's record opens the study record view.
    TreeNodePtr study = t.node(QStringLiteral("727365465-3.json"));
    // The type is waited for, as it may be filled in after the row is listed, and a tap before
    // that would open nothing.
    QTRY_COMPARE(study->devtype, QStringLiteral("SPOTTING"));
    t.page->treeView()->tapRow(t.page->state()->controller()->indexOfItem(*study));
    QTRY_VERIFY(t.window.findChild<Velnor_Spotting_study_history*>());
}

// The service stops: the tab says why the service's recordings are missing and still shows those
// on this computer, sending nothing. It comes back: everything shows again. It comes back
// without the sign-in: the tab hands over to the sign-in again, once.
void TestRecordingsTab::serviceGoneAndBack()
{
    ServiceFixture f;
    f.signInDemo();
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-14/727300000.mp3"), QByteArray(5000, 'a'));
    int lost = 0;
    // Counts the calls instead of noting that one came, since the last part of the test demands
    // exactly one.
    f.api->onSignInLost = [&lost] { ++lost; };
    Tab t(f.api.get());
    QTRY_VERIFY(!t.page->isLoading() && t.node(QStringLiteral("727367400.mp3")) && t.node(QStringLiteral("727300000.mp3")));
    // The local recording must have reached the service before the uploads are counted, or a late
    // one would look like a second sending.
    QTRY_COMPARE(t.page->state()->runningUploads(), 0);
    const int uploads = f.standin.count("/uploadlocalfile");
    const QString why = zhen(QStringLiteral("云端录音列表获取失败，仅显示本机的录音"),
                             QStringLiteral("The recordings on the service could not be listed; only those on this computer are shown"));

    // The port is kept so that the service can come back at the address the client already uses.
    const int port = f.standin.port();
    f.standin.stop();
    t.page->refresh();
    QTRY_VERIFY(toastTexts(&t.window).contains(why));
    QTRY_VERIFY(!t.page->isLoading());
    QVERIFY(t.node(QStringLiteral("727300000.mp3")));
    // The service's row goes while the local one stays, so the tab does not pass off an old
    // listing as a current one.
    QVERIFY(!t.node(QStringLiteral("727367400.mp3")));
    QVERIFY(t.page->treeView()->rowCount() > 0);
    QCOMPARE(t.page->state()->runningUploads(), 0);

    QCOMPARE(f.standin.start(true, port), port);
    t.page->refresh();
    QTRY_VERIFY(!t.page->isLoading() && t.node(QStringLiteral("727367400.mp3")) && t.node(QStringLiteral("727300000.mp3")));
    // A service that cannot be reached is not a lost sign-in, so the stop and restart must not
    // have led to the sign-in.
    QCOMPARE(lost, 0);
    QCOMPARE(f.standin.count("/uploadlocalfile"), uploads);  // the service holds it already

    f.standin.withData([](standin::Json& d) { d["tokens"] = standin::Json::object(); });  // it forgot the sign-in
    t.page->refresh();
    // The refresh now meets a service that answers but no longer knows the account. However many
    // of its requests are turned down, the sign-in is asked for once.
    QTRY_COMPARE(lost, 1);
    QVERIFY(t.node(QStringLiteral("727300000.mp3")));
    // With the sign-in lost, the local recording stays listed but is not sent again.
    QCOMPARE(f.standin.count("/uploadlocalfile"), uploads);
}

// Supplies main with an application object for the widgets and runs the class above. The generated
// moc source is included after it because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestRecordingsTab)
#include "test_recordings_tab.moc"
