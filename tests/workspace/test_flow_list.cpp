// ctest-label: screen
// ctest-cost: 20
// The flow list driven through its widgets against the stand-in: the two lists, copies, imports,
// deletions and the designer's route; a list of flows at their bound, a failed load, an import
// that outlives its page.

#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"
#include "kit/zo_icons.h"

#include "workspace/af_flow.h"
#include "workspace/af_main.h"
#include "service/zo_globalvar.h"
#include "service/zo_picked_file.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace testsupport;

namespace {

struct Page {
    // `loadMs`: how long the list may take to come (a list of megabytes is read for seconds).
    explicit Page(ServiceFixture& f, int loadMs = 30000)
    {
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        g_navigatorKey = window.get();
        page = new AIFlow_Flowmanager(f.api.get(), window.get());
        page->resize(1100, 800);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), loadMs);
    }
    // The cards on show (replaced ones wait hidden for their deletion).
    QList<QFrame*> cards() const
    {
        QList<QFrame*> out;
        for (QFrame* c : page->findChildren<QFrame*>("flowCard"))
            if (!c->isHidden())
                out << c;
        return out;
    }
    // The cards a user sees (none while the note of a failed load takes the list's place).
    int shownCards() const
    {
        int n = 0;
        for (QFrame* c : cards())
            n += c->isVisible() ? 1 : 0;
        return n;
    }
    QFrame* card(const QString& name) const
    {
        for (QFrame* c : cards())
            if (c->findChild<QLabel*>("flowName")->toolTip() == name)
                return c;
        return nullptr;
    }
    // Types into the open one-line dialog and confirms it.
    void answer(const QString& text)
    {
        ZoDialog* d = topDialog(window.get());
        QVERIFY(d);
        d->findChild<QLineEdit*>("input")->setText(text);
        d->findChild<QPushButton*>("confirm")->click();
    }
    QString preset() const
    {
        auto* input = inTopDialog<QLineEdit>(window.get(), QStringLiteral("input"));
        return input ? input->text() : QStringLiteral("<no dialog>");
    }
    std::unique_ptr<QWidget> window;
    AIFlow_Flowmanager* page;
};

// A flow document's text of exactly `bytes` bytes, laid out as the designer writes one (quotes
// and line breaks, which the list's JSON writes escaped).
std::string flowText(std::size_t bytes)
{
    const std::string node = "    {\n      \"id\": \"e1\",\n      \"text\": \"LLM\",\n      \"data\": {\"name\": \"提示词\"}\n    },\n";
    std::string text = "{\n  \"elements\": [\n";
    text.reserve(bytes + node.size());
    while (text.size() < bytes)
        text += node;
    text.resize(bytes);
    return text;
}

const Json* flowNamed(const Json& list, const std::string& name)
{
    for (const Json& f : list)
        if (f["name"] == name)
            return &f;
    return nullptr;
}

}  // namespace

class TestFlowList : public QObject {
    Q_OBJECT
private slots:
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void listsAndTemplateTab();
    void copyTakesOnlyTheContent();
    void nameClashRefused();
    void import_data();
    void import();
    void failedStoreReported();
    void deleteFlow();
    void designerRoutes();
    void listTakesFlowsAtTheirBound();
    void failedLoadSaysSoAndTriesAgain();
    void importNoteEndsWithItsImport();
};

void TestFlowList::listsAndTemplateTab()
{
    ServiceFixture f;
    f.signInDemo();
    Page p(f);
    QCOMPARE(p.cards().size(), 2);
    auto* templates = p.page->findChild<QPushButton*>("flowTemplates");
    QVERIFY(!templates->isVisible());  // not a back-office user yet
    QVERIFY(p.card("Translator")->findChild<QLabel*>("flowBadge"));
    QCOMPARE(p.card("Translator")->findChild<QLabel*>("flowBadge")->text(), QStringLiteral("Published"));
    QTRY_VERIFY(!p.card("Translator")->findChild<QLabel*>("flowThumb")->pixmap().isNull());  // the service's picture

    // The template dialog offers every template loaded at start, even without the template tab.
    p.page->findChild<QPushButton*>("addFromTemplate")->click();
    ZoDialog* d = topDialog(p.window.get());
    QCOMPARE(d->findChild<QPushButton*>("option_1")->text(), QStringLiteral("Summary template"));
    d->findChild<QPushButton*>("option_1")->click();
    QTRY_VERIFY(topDialog(p.window.get()) && topDialog(p.window.get())->findChild<QLineEdit*>("input"));
    QCOMPARE(p.preset(), QStringLiteral("Summary template1"));
    QVERIFY(pressInDialog(p.window.get(), "cancel"));

    f.api->isBackendUser = true;
    p.page->updateListButtons();
    QVERIFY(templates->isVisible());
    templates->click();
    QCOMPARE(p.page->flowType(), QStringLiteral("SHARED"));
    QCOMPARE(p.cards().size(), 2);
    for (QFrame* c : p.cards()) {
        QVERIFY(!c->findChild<QLabel*>("flowBadge"));
        QVERIFY(!c->findChild<QToolButton*>("deleteFlow"));
        QVERIFY(!c->findChild<QToolButton*>("copyFlow"));
    }
    QVERIFY(!p.page->findChild<QPushButton*>("addFlow")->isVisible());
}

void TestFlowList::copyTakesOnlyTheContent()
{
    ServiceFixture f;
    f.signInDemo();
    Page p(f);
    const Json source = *flowNamed(f.api->flowList, "Translator");
    p.card("Translator")->findChild<QToolButton*>("copyFlow")->click();
    QCOMPARE(p.preset(), QStringLiteral("Translator_1"));
    p.answer(QStringLiteral("Translator_1"));
    QTRY_COMPARE(p.cards().size(), 3);
    const Json* copy = flowNamed(f.api->flowList, "Translator_1");
    QVERIFY(copy);
    QCOMPARE((*copy)["content"], source["content"]);
    QCOMPARE((*copy)["alias"], Json(""));
    QCOMPARE((*copy)["description"], Json(""));
    QCOMPARE((*copy)["type"], Json(""));
    QVERIFY((*copy)["callid"] != source["callid"]);
    QCOMPARE(QString::fromStdString((*copy)["callid"].get<std::string>()).size(), 36);
}

void TestFlowList::nameClashRefused()
{
    ServiceFixture f;
    f.signInDemo();
    Page p(f);
    p.page->findChild<QPushButton*>("addFlow")->click();
    QCOMPARE(p.preset(), QStringLiteral("FLOW"));
    p.answer(QStringLiteral("Translator"));
    QTRY_VERIFY(dialogText(topDialog(p.window.get())).contains("FLOW name already exists, please re-enter"));
    QVERIFY(pressInDialog(p.window.get(), "confirm"));
    // Another case is another name: the designer opens.
    bool opened = false;
    p.page->openDesigner = [&opened](bool, Json) -> QCoro::Task<bool> {
        opened = true;
        co_return false;
    };
    p.page->findChild<QPushButton*>("addFlow")->click();
    p.answer(QStringLiteral("translator"));
    QTRY_VERIFY(opened);
}

void TestFlowList::import_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("stored");
    const QByteArray doc = R"({"elements":[],"arrowStyle":0})";
    QTest::newRow("flow document") << doc << true;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"elements\":[],\"x\":\"\xff\xfe\"}") << false;
    // Stored as read, even when it is no flow document.
    QTest::newRow("not JSON") << QByteArray("hello") << true;
    QTest::newRow("JSON but no flow") << QByteArray(R"({"elements":[{"kind":"x"}]})") << true;
}

void TestFlowList::import()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, stored);
    ServiceFixture f;
    f.signInDemo();
    Page p(f);
    const QString path = f.profile.dir() + QStringLiteral("/in.flow");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    p.page->pickFile = [path]() -> QCoro::Task<QString> { co_return path; };
    p.page->findChild<QPushButton*>("importFlow")->click();
    p.answer(QStringLiteral("Imported"));
    if (stored) {
        QTRY_COMPARE(p.cards().size(), 3);
        QCOMPARE((*flowNamed(f.api->flowList, "Imported"))["content"], Json(bytes.toStdString()));
    } else {
        QTRY_VERIFY(dialogText(topDialog(p.window.get())).contains("The file is not a valid FLOW file"));
        QCOMPARE(requestsUnderWay(f.api.get()), 0);
        QVERIFY(!flowNamed(f.api->flowList, "Imported"));
        QCOMPARE(p.cards().size(), 2);
    }
}

void TestFlowList::failedStoreReported()
{
    ServiceFixture f;
    f.signInDemo();
    Page p(f);
    standin::Fault fault;
    fault.body = R"({"code":1,"msg":"no"})";
    f.standin.fault("/updateflow", fault);
    p.card("Translator")->findChild<QToolButton*>("copyFlow")->click();
    p.answer(QStringLiteral("Copy"));
    QTRY_VERIFY(dialogText(topDialog(p.window.get())).contains("Failed to save the FLOW"));
    QCOMPARE(p.cards().size(), 2);
}

void TestFlowList::deleteFlow()
{
    ServiceFixture f;
    f.signInDemo();
    Page p(f);
    p.card("Translator")->findChild<QToolButton*>("deleteFlow")->click();
    QVERIFY(dialogText(topDialog(p.window.get())).contains(QStringLiteral("是否确认删除FLOW-Translator")));
    QVERIFY(pressInDialog(p.window.get(), "cancel"));
    QCOMPARE(requestsUnderWay(f.api.get()), 0);
    QCOMPARE(p.cards().size(), 2);
    p.card("Translator")->findChild<QToolButton*>("deleteFlow")->click();
    QVERIFY(pressInDialog(p.window.get(), "confirm"));
    QTRY_COMPARE(p.cards().size(), 1);
    QTRY_VERIFY(toastTexts(p.window.get()).contains(QStringLiteral("删除flow成功")));
    // The second delete of the same flow fails on the service.
    const Json gone{{"name", "Translator"}, {"callid", "f-translate-0002"}};
    p.page->deleteFlow(gone);
    QVERIFY(pressInDialog(p.window.get(), "confirm"));
    QTRY_VERIFY(toastTexts(p.window.get()).contains(QStringLiteral("删除flow失败")));
}

void TestFlowList::designerRoutes()
{
    ServiceFixture f;
    f.signInDemo();
    Page p(f);
    std::vector<std::pair<bool, Json>> seen;
    p.page->openDesigner = [&seen](bool editable, Json r) -> QCoro::Task<bool> {
        seen.emplace_back(editable, r);
        co_return true;
    };
    QCOMPARE(p.card("Translator")->findChild<QToolButton*>("openFlow")->property("glyph").toInt(), int(ZoIcon::Edit));
    p.card("Translator")->findChild<QToolButton*>("openFlow")->click();
    QTRY_COMPARE(seen.size(), size_t(1));
    const Json& r = seen[0].second;
    QVERIFY(seen[0].first);
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it)
        keys.push_back(it.key());
    QCOMPARE(keys, (std::vector<std::string>{"isnew", "name", "callid", "content", "flowtype", "flowalias", "description"}));
    QCOMPARE(r["isnew"], Json(false));
    QCOMPARE(r["flowtype"], Json("PUBLISHED"));
    QCOMPARE(r["flowalias"], Json("translate"));

    f.api->isBackendUser = true;
    p.page->updateListButtons();
    p.page->findChild<QPushButton*>("flowTemplates")->click();
    // A template shows the eye: it is looked at, not edited.
    QCOMPARE(p.cards().front()->findChild<QToolButton*>("openFlow")->property("glyph").toInt(), int(ZoIcon::Visibility));
    p.cards().front()->findChild<QToolButton*>("openFlow")->click();
    QTRY_COMPARE(seen.size(), size_t(2));
    QVERIFY(!seen[1].first);  // templates open without editing
}

// Three flows each as large as a flow file may be: the list's reply is longer than any other reply
// may be, and it shows all three.
void TestFlowList::listTakesFlowsAtTheirBound()
{
    ServiceFixture f(false);  // what is shown here does not depend on TLS, which would only cost
    f.signInDemo();
    const std::string content = flowText(std::size_t(velnor::kPickedFlowBytes));
    f.standin.withData([&content](standin::Json& d) {
        standin::Json& flows = d["workspace"]["flows"];
        flows = standin::Json::array();
        for (int i = 1; i <= 3; ++i)
            flows.push_back({{"id", 100 + i}, {"name", "Big " + std::to_string(i)}, {"callid", "f-big-" + std::to_string(i)},
                             {"content", content}, {"alias", ""}, {"type", ""}, {"description", ""}});
        return 0;
    });
    Page p(f, 240000);
    QTRY_COMPARE(p.shownCards(), 3);
    QVERIFY(!shownListFailure(p.page));
    for (const char* name : {"Big 1", "Big 2", "Big 3"}) {
        QVERIFY2(p.card(QString::fromLatin1(name)), name);
        QCOMPARE((*flowNamed(f.api->flowList, name))["content"].get_ref<const std::string&>().size(), content.size());
    }
}

// A refused list says so in the list's place, with Try again, which shows the list; a reload that
// fails after a change leaves no stale cards behind.
void TestFlowList::failedLoadSaysSoAndTriesAgain()
{
    ServiceFixture f;
    f.signInDemo();
    standin::Fault refused;
    refused.status = 500;
    refused.times = 100;
    f.standin.fault("/flowlist", refused);
    Page p(f);
    ZoListFailure* note = nullptr;
    QTRY_VERIFY((note = shownListFailure(p.page)));
    QCOMPARE(note->message(), QStringLiteral("The list could not be loaded"));
    QVERIFY(note->tryAgainButton()->isVisible());
    QCOMPARE(p.shownCards(), 0);

    f.standin.clearFaults();
    QTest::mouseClick(note->tryAgainButton(), Qt::LeftButton);
    QTRY_COMPARE(p.shownCards(), 2);
    QVERIFY(!shownListFailure(p.page));

    // The deletion is stored, the list after it cannot be loaded: the old cards go with it.
    f.standin.fault("/flowlist", refused);
    p.card("Translator")->findChild<QToolButton*>("deleteFlow")->click();
    QVERIFY(pressInDialog(p.window.get(), "confirm"));
    QTRY_VERIFY((note = shownListFailure(p.page)));
    QCOMPARE(p.shownCards(), 0);
    f.standin.clearFaults();
    QTest::mouseClick(note->tryAgainButton(), Qt::LeftButton);
    QTRY_COMPARE(p.shownCards(), 1);
    QVERIFY(!p.card("Translator"));
}

// FLOW Management left and opened again while an import is being stored: its note stays as long
// as the import runs, and goes with it; the page shown then takes the new flow.
void TestFlowList::importNoteEndsWithItsImport()
{
    FakeWebView::install();  // the workspace opens on its statistics page
    ServiceFixture f;
    f.signInDemo();
    QWidget window;
    window.resize(1400, 800);
    g_navigatorKey = &window;
    auto* shell = new AIFlowHomepage(f.api.get(), false, QStringLiteral("AI Flow"), &window);
    shell->resize(1400, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto tap = [shell](int index) {
        QWidget* row = shell->leftBar()->findChild<QWidget*>(QStringLiteral("menuRow%1").arg(index));
        QVERIFY2(row, qPrintable(QString::number(index)));
        QTest::mouseClick(row, Qt::LeftButton);
    };
    auto flows = [shell] { return shell->findChild<AIFlow_Flowmanager*>(); };
    const QString note = QStringLiteral("Importing the FLOW…");

    tap(6);
    QTRY_VERIFY(flows() && !flows()->loading());
    const QString path = f.profile.dir() + QStringLiteral("/in.flow");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(R"({"elements":[],"arrowStyle":0})");
    out.close();
    flows()->pickFile = [path]() -> QCoro::Task<QString> { co_return path; };
    f.standin.hold("/updateflow");
    QTest::mouseClick(flows()->findChild<QPushButton*>("importFlow"), Qt::LeftButton);
    QLineEdit* name = nullptr;
    QTRY_VERIFY((name = inTopDialog<QLineEdit>(&window, QStringLiteral("input"))));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Imported"));
    QVERIFY(pressInDialog(&window, QStringLiteral("confirm")));
    QTRY_COMPARE(f.standin.held("/updateflow"), 1);
    QVERIFY(toastTexts(&window).contains(note));

    tap(5);  // API Plugin
    QTRY_VERIFY(!flows());
    tap(6);
    QTRY_VERIFY(flows() && !flows()->loading());
    QVERIFY(toastTexts(&window).contains(note));  // the import still runs
    QVERIFY(!flows()->findChild<QPushButton*>("importFlow")->isEnabled());

    f.standin.release("/updateflow");
    QTRY_VERIFY(!toastTexts(&window).contains(note));
    QTRY_VERIFY(flows()->findChild<QPushButton*>("importFlow")->isEnabled());
    auto listed = [&flows] {
        for (QLabel* l : flows()->findChildren<QLabel*>("flowName"))
            if (l->isVisible() && l->toolTip() == QStringLiteral("Imported"))
                return true;
        return false;
    };
    QTRY_VERIFY(listed());
    QCOMPARE(f.standin.count("/updateflow"), 1);
    const bool stored = f.standin.withData([](standin::Json& d) {
        for (const standin::Json& flow : d["workspace"]["flows"])
            if (flow.value("name", "") == "Imported")
                return true;
        return false;
    });
    QVERIFY(stored);
    g_navigatorKey = nullptr;
}

QTEST_MAIN(TestFlowList)
#include "test_flow_list.moc"
