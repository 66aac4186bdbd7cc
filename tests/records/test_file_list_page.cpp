// ctest-label: screen
// The recordings tab's tree as the user sees it: day rows, recording rows with titles, previews
// and the local-file tag, the upload ring, and the toast of a failed upload.

#include "dialog_helpers.h"
#include "fixture.h"

#include "records/zo_filelist.h"
#include "records/zo_filelist_state.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_progress_ring.h"
#include "kit/zo_treeview.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <ctime>

using namespace testsupport;

namespace {

// The texts of the labels of each row in view, row by row.
QStringList rowTexts(ZoTreeView* tree)
{
    QStringList rows;
    for (int r = 0; r < tree->rowCount(); ++r) {
        QWidget* w = tree->rowWidget(r);
        if (!w)
            continue;
        QStringList parts;
        for (auto* l : w->findChildren<QLabel*>())
            parts << l->text();
        rows << parts.join(QLatin1Char('|'));
    }
    return rows;
}

void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'r'));
}

// Lets the page's uploads and preview fetches end before the stand-in stops.
void settle(Velnor_FileList& page)
{
    QDeadlineTimer deadline(20000);
    while ((page.state()->runningUploads() || page.state()->runningPreviews()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

class TestFileListPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("TZ", "Asia/Shanghai");  // the clock times below are those of UTC+8
        tzset();
    }
    void rows();
    void uploadRingAndFailure();
    void emptyRecordingIsNoFailure();
};

void TestFileListPage::rows()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getdevices()));
    Velnor_FileList page(f.api.get(), QStringLiteral("APP"), QStringLiteral("APP"));
    page.resize(700, 600);
    page.show();
    ZoTreeView* tree = page.treeView();
    QTRY_COMPARE(tree->rowCount(), 6);
    // Titles first, else the transcript preview once it arrived.
    QTRY_VERIFY(rowTexts(tree).join(QLatin1Char('\n')).contains(QStringLiteral("Remember to buy milk.")));
    QTRY_VERIFY(rowTexts(tree).join(QLatin1Char('\n')).contains(QStringLiteral("An apple a day")));
    const QStringList rows = rowTexts(tree);
    QVERIFY2(rows[0].contains(QStringLiteral("2026-12-14")), qPrintable(rows[0]));
    QVERIFY2(rows[1].startsWith(QStringLiteral("An apple a day")), qPrintable(rows[1]));
    QVERIFY2(rows[1].contains(QStringLiteral("2026-12-14 10:02:15 | 00:00:00")), qPrintable(rows[1]));
    QVERIFY2(rows[1].contains(QStringLiteral("#Dictionary pen")), qPrintable(rows[1]));
    QVERIFY2(rows[2].startsWith(QStringLiteral("周会|")), qPrintable(rows[2]));
    QVERIFY2(rows[2].contains(QStringLiteral("#会议录音笔")), qPrintable(rows[2]));
    QVERIFY2(rows[4].startsWith(QStringLiteral("Customer call|")), qPrintable(rows[4]));
    QVERIFY2(rows[5].contains(QStringLiteral("#APP")), qPrintable(rows[5]));

    // A day row is 40 high, a recording's 85, its title in 17-point and its details in 10-point text.
    QCOMPARE(tree->rowHeight(0), 40);
    QCOMPARE(tree->rowHeight(1), 85);
    QCOMPARE(tree->rowWidget(1)->height(), 85);
    QCOMPARE(tree->rowTop(2), 125);
    QCOMPARE(tree->rowWidget(1)->findChild<QWidget*>(QStringLiteral("rowTitle"))->font().pointSize(), 17);
    QCOMPARE(tree->rowWidget(1)->findChild<QLabel*>(QStringLiteral("rowTime"))->font().pointSize(), 10);
    // The details are two lines: the day and the row's label, then the pen's picture and tags.
    for (int r : {1, 2}) {
        auto* when = tree->rowWidget(r)->findChild<QLabel*>(QStringLiteral("rowTime"));
        auto* tags = tree->rowWidget(r)->findChild<QLabel*>(QStringLiteral("rowDetail"));
        auto* title = tree->rowWidget(r)->findChild<QWidget*>(QStringLiteral("rowTitle"));
        QVERIFY(when && tags && title);
        QVERIFY(when->isVisible() && tags->isVisible());
        QVERIFY(title->geometry().bottom() < when->geometry().top());
        QVERIFY2(when->geometry().bottom() < tags->geometry().top(), qPrintable(QStringLiteral("row %1").arg(r)));
        QVERIFY(tags->geometry().bottom() < tree->rowWidget(r)->height());
        QVERIFY(!when->text().contains(QLatin1Char('#')));
        QVERIFY(tags->text().startsWith(QLatin1Char('#')));
    }
    QCOMPARE(tree->rowWidget(1)->findChild<QLabel*>(QStringLiteral("rowTime"))->text(), QStringLiteral("2026-12-14 10:02:15 | 00:00:00"));
    QCOMPARE(tree->nodeAtRow(tree->rowAt(QPoint(10, 40 + 85 + 20))), tree->nodeAtRow(2));

    // A tap on a day closes it.
    tree->tapRow(0);
    QCOMPARE(tree->rowCount(), 4);
    settle(page);
}

void TestFileListPage::uploadRingAndFailure()
{
    ServiceFixture f;
    f.signInDemo();
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-14/727300000.mp3"), 3 * 1048576);
    standin::Fault refuse;
    refuse.status = 500;
    refuse.times = -1;
    f.standin.fault("/uploadlocalfile", refuse);
    f.standin.hold("/uploadlocalfile");
    QWidget window;
    window.resize(800, 600);
    auto* page = new Velnor_FileList(f.api.get(), QStringLiteral("APP"), QStringLiteral("APP"), &window);
    page->resize(800, 600);
    window.show();
    // While it is sent, the row shows the local-file tag and the ring.
    QTRY_VERIFY(page->treeView()->findChild<ProgressIndicatorWidget*>());
    QVERIFY(rowTexts(page->treeView()).join(QLatin1Char('\n')).contains(zhen(QStringLiteral("#本地文件"), QStringLiteral("#Local file"))));
    f.standin.release("/uploadlocalfile");
    // The service refuses it: a toast says so and the ring goes.
    QTRY_COMPARE(toastTexts(&window), QStringList{zhen(QStringLiteral("上传失败：727300000.mp3"), QStringLiteral("Upload failed: 727300000.mp3"))});
    QTRY_VERIFY(!page->treeView()->findChild<ProgressIndicatorWidget*>());
    settle(*page);
}

// An empty recording (an empty pen file gives one) has nothing to send: no ring, no request and
// no failure, at the first load and at every reload.
void TestFileListPage::emptyRecordingIsNoFailure()
{
    ServiceFixture f;
    f.signInDemo();
    writeFile(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP/2026-12-14/727300000.mp3"), 0);
    QWidget window;
    window.resize(800, 600);
    auto* page = new Velnor_FileList(f.api.get(), QStringLiteral("APP"), QStringLiteral("APP"), &window);
    page->resize(800, 600);
    window.show();
    for (int load = 0; load < 2; ++load) {
        if (load)
            page->refresh();
        QTRY_VERIFY(!page->isLoading() && page->state()->getnode(QStringLiteral("/APP/2026-12-14/727300000.mp3")));
        QCOMPARE(page->state()->runningUploads(), 0);
        QVERIFY(!page->treeView()->findChild<ProgressIndicatorWidget*>());
    }
    QCOMPARE(f.standin.count("/uploadlocalfile"), 0);
    QVERIFY(toastTexts(&window).isEmpty());
    settle(*page);
}

QTEST_MAIN(TestFileListPage)
#include "test_file_list_page.moc"
