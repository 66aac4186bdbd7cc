// ctest-label: screen
// The flow list driven through its widgets against the stand-in: the two lists, copies, imports,
// deletions and the designer's route.

#include "dialog_helpers.h"
#include "fixture.h"
#include "kit/zo_icons.h"

#include "workspace/af_flow.h"
#include "service/zo_globalvar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace testsupport;

namespace {

struct Page {
    explicit Page(ServiceFixture& f)
    {
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        g_navigatorKey = window.get();
        page = new AIFlow_Flowmanager(f.api.get(), window.get());
        page->resize(1100, 800);
        window->show();
        QTRY_VERIFY(!page->loading());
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

QTEST_MAIN(TestFlowList)
#include "test_flow_list.moc"
