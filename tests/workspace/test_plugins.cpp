// ctest-label: screen
// The API plugin list and editor driven through their widgets against the stand-in.

#include "dialog_helpers.h"
#include "fixture.h"

#include "AI-FLOW/af_plugin_params.h"
#include "AI-FLOW/af_plugins.h"
#include "AI-FLOW/af_widget_plugin.h"
#include "common/zo_globalvar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

using namespace testsupport;

namespace {

struct Page {
    explicit Page(ServiceFixture& f)
    {
        window = std::make_unique<QWidget>();
        window->resize(1100, 900);
        g_navigatorKey = window.get();
        page = new AIFlow_Pluginmanager(f.api.get(), window.get());
        page->resize(1100, 900);
        window->show();
        QTRY_VERIFY(!page->loading());
    }
    QList<QFrame*> cards() const
    {
        QList<QFrame*> out;
        for (QFrame* c : page->findChildren<QFrame*>("pluginCard"))
            if (!c->isHidden())
                out << c;
        return out;
    }
    QFrame* card(const QString& name) const
    {
        for (QFrame* c : cards())
            if (c->findChild<QLabel*>("pluginName")->toolTip() == name)
                return c;
        return nullptr;
    }
    ZoDialog* dialog() const { return topDialog(window.get()); }
    Velnor_PluginEdit* form() const { return dialog() ? dialog()->findChild<Velnor_PluginEdit*>() : nullptr; }
    std::unique_ptr<QWidget> window;
    AIFlow_Pluginmanager* page;
};

QString sentBody(ServiceFixture& f)
{
    return QString::fromStdString(f.standin.lastRequest("/updateplugin")->body);
}


// A second own plugin, public, whose input is a single object (as the service may send it).
void addStockPlugin(ServiceFixture& f)
{
    f.standin.withData([](standin::Json& d) {
        d["workspace"]["plugins"].push_back({{"id", 2},
                                             {"name_of_human", "Stock price"},
                                             {"name_of_model", "get_stock"},
                                             {"description", "The last price of a stock symbol"},
                                             {"url", "https://stocks.example/last"},
                                             {"method", "POST"},
                                             {"headers", "[]"},
                                             {"input", R"({"symbol":"","description":"ticker","datatype":"string"})"},
                                             {"output", "[]"},
                                             {"type", "SHARED"}});
        d["workspace"]["nextPlugin"] = 3;
        return 0;
    });
}

}  // namespace

class TestPlugins : public QObject {
    Q_OBJECT
private slots:
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void listsAndReadOnlyPublic();
    void addNeedsTheFourTexts();
    void editAndDelete();
    void singleObjectInputKeptUntilEdited();
    void switches();
};

void TestPlugins::listsAndReadOnlyPublic()
{
    ServiceFixture f;
    f.signInDemo();
    addStockPlugin(f);
    Page p(f);
    QCOMPARE(p.cards().size(), 2);
    QCOMPARE(p.card("Stock price")->findChild<QLabel*>("pluginBadge")->text(), QStringLiteral("Public"));
    QVERIFY(!p.card("天气查询")->findChild<QLabel*>("pluginBadge"));
    // The own plugin's header value is shown masked.
    p.card("天气查询")->findChild<QToolButton*>("openPlugin")->click();
    QTRY_VERIFY(p.form());
    Af_ParamListView* headers = p.form()->listView("headers");
    QVERIFY(headers);
    for (QLabel* l : headers->findChildren<QLabel*>("paramValue"))
        QVERIFY(!l->text().contains("weather-api-key"));
    p.dialog()->findChild<QPushButton*>("cancel")->click();

    p.page->findChild<QPushButton*>("publicPlugins")->click();
    QCOMPARE(p.page->pluginType(), QStringLiteral("SHARED"));
    QVERIFY(!p.page->findChild<QPushButton*>("addPlugin")->isVisible());
    QCOMPARE(p.cards().size(), 2);
    QVERIFY(!p.card("Translate text")->findChild<QToolButton*>("deletePlugin"));
    // Someone else's plugin opens to be read: no Confirm, nothing editable, its key not shown.
    p.card("Translate text")->findChild<QToolButton*>("openPlugin")->click();
    QTRY_VERIFY(p.form());
    QVERIFY(p.form()->isReadOnly());
    QVERIFY(!p.dialog()->findChild<QPushButton*>("confirm"));
    QVERIFY(p.form()->findChild<QLineEdit*>("pluginName")->isReadOnly());
    QVERIFY(!p.form()->findChild<QCheckBox*>("publishSwitch")->isEnabled());
    QVERIFY(!p.form()->findChild<QPushButton*>("paramAdd"));
    QString shown;
    for (QLabel* l : p.form()->findChildren<QLabel*>())
        shown += l->text() + l->toolTip();
    QVERIFY(!shown.contains("public-secret-987"));
    p.dialog()->findChild<QPushButton*>("cancel")->click();
    QCOMPARE(requestsUnderWay(f.api.get(), "/updateplugin"), 0);
    QCOMPARE(f.standin.count("/updateplugin"), 0);
}

void TestPlugins::addNeedsTheFourTexts()
{
    ServiceFixture f;
    f.signInDemo();
    addStockPlugin(f);
    Page p(f);
    p.page->findChild<QPushButton*>("addPlugin")->click();
    QTRY_VERIFY(p.form());
    QCOMPARE(p.form()->plugin(), AIFlow_Pluginmanager::newPlugin());
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    int errors = 0;
    for (QLabel* l : p.form()->findChildren<QLabel*>("fieldError"))
        errors += l->isVisibleTo(p.form()) ? 1 : 0;
    QCOMPARE(errors, 4);
    p.form()->findChild<QLineEdit*>("pluginName")->setText("Echo");
    p.form()->findChild<QLineEdit*>("pluginModelName")->setText("echo");
    p.form()->findChild<QTextEdit*>("pluginDescription")->setPlainText(" ");  // blanks pass
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    QVERIFY(p.dialog());
    p.form()->findChild<QLineEdit*>("pluginUrl")->setText("https://echo.example");
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(p.cards().size(), 3);
    const Json sent = parseJson(sentBody(f).toUtf8());
    QCOMPARE(sent["id"], Json(-1));
    QCOMPARE(sent["input"], Json("[]"));
    QCOMPARE(sent["method"], Json("GET"));
    QCOMPARE(sent["description"], Json(" "));
    QVERIFY(!toastTexts(p.window.get()).contains("Plugin saved successfully"));  // a create shows none
}

void TestPlugins::editAndDelete()
{
    ServiceFixture f;
    f.signInDemo();
    addStockPlugin(f);
    Page p(f);
    p.card("天气查询")->findChild<QToolButton*>("openPlugin")->click();
    QTRY_VERIFY(p.form());
    p.form()->setMethod("POST");
    p.form()->findChild<QLineEdit*>("pluginName")->setText("Weather now");
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(toastTexts(p.window.get()).contains("Plugin saved successfully"));
    QTRY_VERIFY(p.card("Weather now"));
    const Json sent = parseJson(sentBody(f).toUtf8());
    QCOMPARE(sent["method"], Json("POST"));
    QCOMPARE(sent["id"], Json(1));
    // The headers came as a text and were not touched: the same text goes back.
    const Json stored = f.standin.withData([](standin::Json& d) { return d["workspace"]["plugins"][0]["headers"]; });
    QCOMPARE(sent["headers"], stored);

    standin::Fault refused;
    refused.body = R"({"code":1,"msg":"no"})";
    f.standin.fault("/deleteplugin", refused);
    p.card("Weather now")->findChild<QToolButton*>("deletePlugin")->click();
    QTRY_VERIFY(dialogText(p.dialog()).contains("delete this plugin"));
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(toastTexts(p.window.get()).contains("Failed to delete plugin"));
    QCOMPARE(p.cards().size(), 2);
    p.card("Weather now")->findChild<QToolButton*>("deletePlugin")->click();
    QTRY_VERIFY(p.dialog());
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(p.cards().size(), 1);
    QTRY_VERIFY(toastTexts(p.window.get()).contains("Plugin deleted successfully"));
}

void TestPlugins::singleObjectInputKeptUntilEdited()
{
    const std::string single = R"({"symbol":"","description":"ticker","datatype":"string"})";
    const Json plugin{{"id", 2}, {"input", single}, {"headers", "not json"}, {"output", ""}, {"extra", 5}};
    QWidget window;
    Velnor_PluginEdit form(plugin, false, &window);
    QCOMPARE(Velnor_PluginEdit::decodeList(plugin["input"]).size(), size_t(1));
    QCOMPARE(Velnor_PluginEdit::decodeList(plugin["headers"]), Json::array());
    Af_ParamListView* input = form.listView("input");
    QCOMPARE(input->findChildren<QWidget*>("paramRow").size(), 1);
    form.findChild<QLineEdit*>("pluginName")->setText("n");
    form.findChild<QLineEdit*>("pluginModelName")->setText("m");
    form.findChild<QTextEdit*>("pluginDescription")->setPlainText("d");
    form.findChild<QLineEdit*>("pluginUrl")->setText("u");
    QVERIFY(form.confirm());
    QCOMPARE(form.plugin()["input"], Json(single));
    QCOMPARE(form.plugin()["headers"], Json("not json"));
    QCOMPARE(form.plugin()["extra"], Json(5));
    QCOMPARE(form.plugin()["id"], Json(2));

    // Once the list changes it goes back as a JSON array.
    window.resize(600, 600);
    window.show();
    g_navigatorKey = &window;
    input->deleteEntry(0);
    QTRY_VERIFY(topDialog(&window));
    topDialog(&window)->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(form.plugin()["input"], Json("[]"));
    input->addEntry();
    QTRY_VERIFY(topDialog(&window));
    topDialog(&window)->findChild<QLineEdit*>("paramKey")->setText("city");
    topDialog(&window)->findChild<QLineEdit*>("paramValueField")->setText("12");
    topDialog(&window)->findChild<QComboBox*>("paramType")->setCurrentText("integer");
    topDialog(&window)->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(form.plugin()["input"], Json(R"([{"city":"12","description":"","datatype":"integer"}])"));
    QCOMPARE(plugin["input"], Json(single));  // the given map is never changed
}

void TestPlugins::switches()
{
    QWidget window;
    Velnor_PluginEdit form(Json{{"type", "SHARED"}}, false, &window);
    auto* publish = form.findChild<QCheckBox*>("publishSwitch");
    auto* shared = form.findChild<QCheckBox*>("publicSwitch");
    QVERIFY(publish->isChecked() && shared->isChecked());
    publish->click();
    QCOMPARE(form.plugin()["type"], Json(""));
    QVERIFY(!shared->isChecked());
    QVERIFY(!shared->isEnabled());
    publish->click();
    shared->click();
    QCOMPARE(form.plugin()["type"], Json("SHARED"));
    shared->click();
    QCOMPARE(form.plugin()["type"], Json("PUBLISHED"));
}

QTEST_MAIN(TestPlugins)
#include "test_plugins.moc"
