// ctest-label: screen
// The knowledge base pages driven through their widgets against the stand-in: the list with its
// name clash and deletion, the detail page's drop uploads and refresh, and the query page.

#include "dialog_helpers.h"
#include "kit/zo_list_load.h"
#include "fixture.h"

#include "workspace/af_qa.h"
#include "workspace/af_qa_detail.h"
#include "workspace/af_qa_search.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "service/zo_globalvar.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

struct Window {
    Window()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        g_navigatorKey = window.get();
        window->show();
    }
    ZoDialog* dialog() const { return topDialog(window.get()); }
    std::unique_ptr<QWidget> window;
};

// Leaves out cards that were hidden explicitly, as findChildren returns those too. isHidden() is
// used because isVisible() would also be false for a card whose page or window is not on screen.
QList<QFrame*> shown(QWidget* page, const char* name)
{
    QList<QFrame*> out;
    for (QFrame* c : page->findChildren<QFrame*>(name))
        if (!c->isHidden())
            out << c;
    return out;
}

QString writeFile(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    // The QFile closes when the function returns, which flushes the bytes to disk before the
    // caller uses the path.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

}  // namespace

class TestKnowledge : public QObject {
    Q_OBJECT
private slots:
    // Also puts English back for the next test should query() stop while the language is switched
    // to Chinese.
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void listAddAndClash();
    void deleteSendsTheName();
    void dropUploadsInOrder();
    void refreshAndFailures();
    void uploadName_data();
    void uploadName();
    void query();
    void noKnowledgeBase();
};

void TestKnowledge::listAddAndClash()
{
    ServiceFixture f;
    f.signInDemo();
    // The list is fetched before the page is built, because the cards are counted right after
    // show() without waiting.
    QVERIFY(wait(f.api->getqalist()));
    f.api->qaList[0]["filelist"] = Json::array({"1", "2", "3", "4", "5", "6", "7"});
    Window w;
    auto* page = new AIFlow_QA(f.api.get(), w.window.get());
    page->resize(1100, 800);
    page->show();
    QCOMPARE(shown(page, "qaCard").size(), 2);
    // Seven file names went in above; the card lists the first five, one to a line.
    QCOMPARE(shown(page, "qaCard")[0]->findChild<QLabel*>("qaFiles")->text(), QStringLiteral("1\n2\n3\n4\n5"));
    QList<Json> opened;
    // Replaces the navigation to the detail page by a recorder, so the test sees the route that
    // would be opened.
    page->openDetail = [&opened](Json route) -> QCoro::Task<> {
        opened << route;
        co_return;
    };
    // An exact clash is refused; a name differing in letter case is not.
    page->findChild<QPushButton*>("addQa")->click();
    QTRY_VERIFY(w.dialog());
    QCOMPARE(w.dialog()->findChild<QLineEdit*>("input")->text(), QStringLiteral("New Knowledge Base"));
    w.dialog()->findChild<QLineEdit*>("input")->setText("Support notes");
    w.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(dialogText(w.dialog()).contains("Knowledge base name already exists"));
    // The message has nothing to cancel; this also shows that the name dialog is no longer the top
    // one.
    QVERIFY(!w.dialog()->findChild<QPushButton*>("cancel"));
    w.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(!w.dialog());
    // The refused name must not lead on to the detail page.
    QVERIFY(opened.isEmpty());
    page->findChild<QPushButton*>("addQa")->click();
    QTRY_VERIFY(w.dialog());
    w.dialog()->findChild<QLineEdit*>("input")->setText("support notes");
    w.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(opened.size(), 1);
    // A new knowledge base has no id yet, so the route carries -1 with isnew set.
    QCOMPARE(opened[0], (Json{{"title", "support notes"}, {"isnew", true}, {"id", -1}}));
    // Opening an existing one hands over its id.
    shown(page, "qaCard")[1]->findChild<Zo_IconButton*>("openQa")->click();
    QTRY_COMPARE(opened.size(), 2);
    QCOMPARE(opened[1], (Json{{"title", "Support notes"}, {"isnew", false}, {"id", 2}}));
}

void TestKnowledge::deleteSendsTheName()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getqalist()));
    Window w;
    auto* page = new AIFlow_QA(f.api.get(), w.window.get());
    page->show();
    standin::Fault refused;
    // The refusal is in the body's code; the HTTP status is left at its default.
    refused.body = R"({"code":1,"msg":"no"})";
    // A fault is used up by one request: the second deletion below succeeds without anything being
    // reset.
    f.standin.fault("/deleteqa", refused);
    shown(page, "qaCard")[1]->findChild<Zo_IconButton*>("deleteQa")->click();
    QTRY_VERIFY(dialogText(w.dialog()).contains("delete the knowledge base-Support notes"));
    w.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(toastTexts(w.window.get()).contains("Failed to delete knowledge base"));
    // The card stays until the service has agreed to the deletion.
    QCOMPARE(shown(page, "qaCard").size(), 2);
    shown(page, "qaCard")[1]->findChild<Zo_IconButton*>("deleteQa")->click();
    QTRY_VERIFY(w.dialog());
    w.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(shown(page, "qaCard").size(), 1);
    // The service is told the name, not the id.
    QCOMPARE(f.standin.lastRequest("/deleteqa")->param("qalibrary"), std::optional<std::string>("Support notes"));
    // The api's cached list has to shrink along with the cards, since other pages are built from
    // it.
    QCOMPARE(f.api->qaList.size(), size_t(1));
}

void TestKnowledge::dropUploadsInOrder()
{
    ServiceFixture f;
    f.signInDemo();
    QTemporaryDir dir;
    const QStringList files{writeFile(dir, "a.txt", "alpha text"), writeFile(dir, "b.exe", "MZ"), writeFile(dir, "c.md", "# gamma")};
    Window w;
    auto* page = new AIFlowQADetailHomepage(f.api.get(), Json{{"title", "Fresh"}, {"isnew", true}, {"id", -1}}, w.window.get());
    page->resize(1100, 800);
    page->show();
    // Checks the model's consistency whenever it signals a change, for as long as the test runs.
    QAbstractItemModelTester tester(page->documents());
    QCOMPARE(page->documents()->rowCount(), 0);
    QCoro::waitFor(page->refresh());  // nothing to refresh before an upload
    QCOMPARE(f.standin.count("/qafilelist"), 0);

    Zo_QADragTarget* zone = page->dropZone();
    // With the uploads held, the states in between can be checked without racing the service.
    f.standin.hold("/newcreateqa");
    // Returns as soon as the drop is accepted; the uploads continue in the event loop.
    QVERIFY(zone->dropFiles(files));
    QVERIFY(zone->isBusy());
    QVERIFY(!zone->dropFiles({files[0]}));  // a drop while the ring shows is ignored
    // One request out of three files: a drop sends its files one after another, so b.exe waits for
    // a.txt.
    QTRY_COMPARE(f.standin.held("/newcreateqa"), 1);
    QVERIFY(zone->isBusy());
    // The first file done, the ring ends: the later files go while the zone is idle and takes a
    // second drop, which shows the ring again during its own first file.
    f.standin.releaseOne("/newcreateqa");
    QTRY_VERIFY(!zone->isBusy());
    // This is b.exe, sent without the ring.
    QTRY_COMPARE(f.standin.held("/newcreateqa"), 1);
    QVERIFY(!zone->isBusy());
    QCOMPARE(page->documents()->rowCount(), 1);
    QVERIFY(zone->dropFiles({writeFile(dir, "d.txt", "delta")}));
    QVERIFY(zone->isBusy());
    // Held now are b.exe from the first drop and d.txt from the second: the two drops advance
    // independently.
    QTRY_COMPARE(f.standin.held("/newcreateqa"), 2);
    // Ends the hold altogether, so c.md, which is sent afterwards, passes without another release.
    f.standin.release("/newcreateqa");
    // The refused file gets its error dialog; the others still go.
    QTRY_VERIFY(dialogText(w.dialog()).contains("File processing failed after upload"));
    w.dialog()->findChild<QPushButton*>("confirm")->click();
    // Four uploads: a.txt, b.exe, c.md and d.txt, the refused one included.
    QTRY_COMPARE(f.standin.count("/newcreateqa"), 4);
    QTRY_VERIFY(!zone->isBusy());
    QTRY_COMPARE(f.standin.count("/qafilelist"), 3);  // one reload per file that went in
    // The reloads must have ended before the stored data and the remaining counts are read.
    QTRY_COMPARE(requestsUnderWay(f.api.get()), 0);
    QCOMPARE(f.standin.count("/qalist"), 3);
    // The newest knowledge base is the last one; the first upload created it under the route's
    // title.
    const standin::Json stored = f.standin.withData([](standin::Json& d) { return d["workspace"]["qa"].back(); });
    QCOMPARE(stored["qatitle"], standin::Json("Fresh"));
    QStringList names;
    for (const standin::Json& file : stored["files"])
        names << QString::fromStdString(file["filename"].get<std::string>());
    QCOMPARE(names.first(), QStringLiteral("a.txt"));
    // a.txt was alone under way and is surely first. The order of c.md and d.txt depends on how
    // the two drops interleave, so the names are sorted before comparing.
    names.sort();
    QCOMPARE(names, (QStringList{"a.txt", "c.md", "d.txt"}));
    // The -1 of the route has been replaced by the id from the service; 1 and 2 belong to the demo
    // entries.
    QVERIFY(page->knowledgeBaseId() >= 3);
    QCoro::waitFor(page->refresh());
    QCOMPARE(page->documents()->rowCount(), 3);
    QVERIFY(f.api->checkQAExists("Fresh"));

    // The client sets no size limit: a file of several upload pieces goes to the service.
    const QString big = writeFile(dir, "big.txt", QByteArray(3 * 1024 * 1024 + 7, 'x'));
    // The size is 3 × 1024 × 1024 + 7 = 3145735 bytes, so the file does not end on a whole
    // mebibyte.
    const int before = f.standin.count("/newcreateqa");
    QVERIFY(zone->dropFiles({big}));
    // The zone turns busy inside dropFiles, so this wait cannot pass before the upload has begun.
    QTRY_VERIFY(!zone->isBusy());
    // However many pieces the body is sent in, it is a single request.
    QCOMPARE(f.standin.count("/newcreateqa"), before + 1);
    QCOMPARE(f.standin.withData([](standin::Json& d) { return d["workspace"]["qa"].back()["files"].back()["filename"]; }),
             standin::Json("big.txt"));
}

void TestKnowledge::refreshAndFailures()
{
    ServiceFixture f;
    f.signInDemo();
    Window w;
    auto* page = new AIFlowQADetailHomepage(f.api.get(), Json{{"title", "产品手册"}, {"isnew", false}, {"id", 1}}, w.window.get());
    page->show();
    // An existing knowledge base loads its files by itself once the page is up.
    QTRY_VERIFY(page->isLoaded());
    QCOMPARE(page->documents()->rowCount(), 2);
    QCOMPARE(page->documents()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Character Count"));
    QCOMPARE(page->documents()->data(page->documents()->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("5321"));
    // An existing knowledge base refreshes at once; a failed refresh says so in the table's place,
    // with none of the rows it could not confirm, and Try again lists them.
    f.standin.withData([](standin::Json& d) {
        // Changes the service's data behind the page's back, so the third row can come from a
        // refresh alone.
        d["workspace"]["qa"][0]["files"].push_back({{"filename", "new.md"}, {"status", "done"}, {"tokens", 1}});
        return 0;
    });
    page->findChild<Zo_IconButton*>("refreshQa")->click();
    QTRY_COMPARE(page->documents()->rowCount(), 3);
    standin::Fault down;
    down.status = 500;
    f.standin.fault("/qafilelist", down);
    page->findChild<Zo_IconButton*>("refreshQa")->click();
    // The note is looked up before the failure has arrived, and the wait is for it to become
    // visible.
    auto* note = page->findChild<ZoListFailure*>("listFailure");
    QVERIFY(note);
    QTRY_VERIFY(note->isVisible());
    QCOMPARE(note->message(), QStringLiteral("Failed to load the file list"));
    QCOMPARE(page->documents()->rowCount(), 0);
    // The fault was spent on the failed refresh, so this request gets the real list.
    QTest::mouseClick(note->tryAgainButton(), Qt::LeftButton);
    QTRY_COMPARE(page->documents()->rowCount(), 3);
    QVERIFY(!note->isVisible());
}

void TestKnowledge::uploadName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("slashes") << "/home/u/doc.pdf" << "doc.pdf";
    QTest::newRow("backslashes") << "C:\\Users\\u\\doc.pdf" << "doc.pdf";
    // Whichever separator comes last decides, so both kinds are recognised in one path, whatever
    // the platform.
    QTest::newRow("mixed") << "C:\\a/b\\c.txt" << "c.txt";
    QTest::newRow("no separator") << "notes.md" << "notes.md";
}

void TestKnowledge::uploadName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(Zo_QADragTarget::uploadName(path), name);
}

void TestKnowledge::query()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getqalist()));
    Window w;
    auto* page = new AIFlow_QASearch(f.api.get(), w.window.get());
    page->resize(1100, 800);
    page->show();
    // With the list already loaded, the first knowledge base is chosen without a click.
    QCOMPARE(page->selected(), QStringLiteral("产品手册"));
    QVERIFY(page->searchButton()->isEnabled());
    page->queryField()->setText("reset the pen");
    page->search();
    // Busy is set before search() returns, which makes the following wait for the end reliable.
    QVERIFY(page->isBusy());
    QTRY_VERIFY(!page->isBusy());
    QCOMPARE(f.standin.lastRequest("/qaquery")->param("qalibrary"), std::optional<std::string>("产品手册"));
    QTRY_COMPARE(shown(page, "qaHitCard").size(), 3);
    QCOMPARE(shown(page, "qaHitCard")[0]->findChild<QLabel*>("hitFile")->text(), QStringLiteral("FAQ.md"));
    QCOMPARE(AIFlow_QASearch::scoreLabel(Json{{"score", 0.83}}), QStringLiteral("Score:0.83"));
    // The label reads the global language at the time of the call; it is set back at once because
    // later texts are compared in English.
    g_uiLanguage = QStringLiteral("zh");
    QCOMPARE(AIFlow_QASearch::scoreLabel(Json{{"score", 0.83}}), QStringLiteral("分数:0.83"));
    g_uiLanguage = QStringLiteral("en");

    // A failed query keeps the hits and says so.
    const Json before = f.api->qaSearchResults;
    standin::Fault refused;
    refused.body = R"({"code":1,"msg":"no"})";
    f.standin.fault("/qaquery", refused);
    page->search();
    QTRY_VERIFY(dialogText(w.dialog()).contains("Error querying knowledge base"));
    QCOMPARE(f.api->qaSearchResults, before);
    QTRY_COMPARE(shown(page, "qaHitCard").size(), 3);
    w.dialog()->findChild<QPushButton*>("confirm")->click();

    // While a query runs, the search icon turns and a press or Enter asks nothing more; once it
    // has answered, the next query goes.
    f.standin.hold("/qaquery", 1);
    page->queryField()->setText("warranty");
    QTest::mouseClick(page->searchButton(), Qt::LeftButton);
    QTRY_COMPARE(f.standin.held("/qaquery"), 1);
    QVERIFY(zoIsBusy(page->searchButton()));
    // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the user, so
    // the signal is emitted by hand.
    page->selector()->setCurrentIndex(1);
    emit page->selector()->activated(1);
    page->queryField()->setText("two years");
    QTest::mouseClick(page->searchButton(), Qt::LeftButton);
    QTest::keyClick(page->queryField(), Qt::Key_Return);
    // Neither the press nor Enter has added a request to the one held.
    QCOMPARE(requestsUnderWay(f.api.get(), "/qaquery"), 1);
    f.standin.release("/qaquery");
    QTRY_VERIFY(!page->isBusy());
    QTRY_VERIFY(!zoIsBusy(page->searchButton()));
    // Three so far: the first search, the refused one and "warranty".
    QCOMPARE(f.standin.count("/qaquery"), 3);
    QTest::mouseClick(page->searchButton(), Qt::LeftButton);
    QTRY_VERIFY(!page->isBusy());
    QCOMPARE(f.standin.count("/qaquery"), 4);
    // The text typed during the running query was kept and goes out with this one, as does the
    // newly chosen knowledge base, which answers with warranty.txt.
    QCOMPARE(f.standin.lastRequest("/qaquery")->param("query"), std::optional<std::string>("two years"));
    QCOMPARE(f.api->qaSearchResults.size(), size_t(1));
    QCOMPARE(f.api->qaSearchResults[0]["filename"], Json("warranty.txt"));
}

void TestKnowledge::noKnowledgeBase()
{
    ServiceFixture f;
    f.signInDemo();
    Window w;
    auto* page = new AIFlow_QASearch(f.api.get(), w.window.get());
    page->show();
    // getqalist() has not been called here, so the selector has nothing but its placeholder.
    QCOMPARE(page->selector()->currentText(), QStringLiteral("No Knowledge Base"));
    // Search stays active and sends the placeholder as the name; the service's refusal shows
    // the error dialog.
    QVERIFY(page->searchButton()->isEnabled());
    page->searchButton()->click();
    QTRY_COMPARE(f.standin.count("/qaquery"), 1);
    QCOMPARE(f.standin.lastRequest("/qaquery")->param("qalibrary").value_or(""), std::string("No Knowledge Base"));
    QTRY_VERIFY(dialogText(w.dialog()).contains("Error querying knowledge base"));
    w.dialog()->findChild<QPushButton*>("confirm")->click();
    // The list arrives later: the first knowledge base is chosen.
    QVERIFY(wait(f.api->getqalist()));
    // The page is rebuilt by hand after the list has arrived, and then replaces the placeholder.
    page->rebuild();
    QCOMPARE(page->selected(), QStringLiteral("产品手册"));
    QVERIFY(page->searchButton()->isEnabled());
}

QTEST_MAIN(TestKnowledge)
#include "test_knowledge.moc"
