// ctest-label: screen
// The API plugin list and editor driven through their widgets against the stand-in.

#include "dialog_helpers.h"
#include "fixture.h"
#include "kit/zo_icons.h"

#include "workspace/af_plugins.h"
#include "workspace/af_widget_plugin.h"
#include "service/zo_globalvar.h"
#include "workspace/zo_keyvalue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>

using namespace testsupport;

namespace {

// The plugin page in a window of its own, with lookups by object name. Each lookup searches the
// widgets afresh, so the tests ask for a card again after a reload instead of keeping a pointer to
// it.
struct Page {
    // The page gets a plain pointer to the fixture's client, so the fixture has to outlive the
    // Page. The tests ensure this by declaring the fixture first, as locals are destroyed in
    // reverse order.
    explicit Page(ServiceFixture& f)
    {
        window = std::make_unique<QWidget>();
        window->resize(1100, 900);
        // Set before the page is built. dialog() looks for dialogs under this same window, so the
        // two have to agree or the lookups find nothing.
        g_navigatorKey = window.get();
        page = new AIFlow_Pluginmanager(f.api.get(), window.get());
        page->resize(1100, 900);
        window->show();
        QTRY_VERIFY(!page->loading());
    }
    QList<QFrame*> cards() const
    {
        QList<QFrame*> out;
        // findChildren returns hidden widgets too, so they are dropped here and the counts in the
        // tests are of shown cards only.
        for (QFrame* c : page->findChildren<QFrame*>("pluginCard"))
            if (!c->isHidden())
                out << c;
        return out;
    }
    // Matches the tooltip of the name label, not its text. Returns null if no shown card has the
    // name; editAndDelete relies on that to wait until a renamed card appears.
    QFrame* card(const QString& name) const
    {
        for (QFrame* c : cards())
            if (c->findChild<QLabel*>("pluginName")->toolTip() == name)
                return c;
        return nullptr;
    }
    ZoDialog* dialog() const { return topDialog(window.get()); }
    // Looks in the topmost dialog only. While a pair dialog lies over the editor the tests work
    // with that dialog, and they wait for the editor to be on top again before asking for the
    // form.
    Velnor_PluginEdit* form() const { return dialog() ? dialog()->findChild<Velnor_PluginEdit*>() : nullptr; }
    std::unique_ptr<QWidget> window;
    // Not owned here: the page is built with the window as its parent, and the window's unique_ptr
    // ends both.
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
        // One past the id used above, so the counter stays ahead of the plugins already there.
        d["workspace"]["nextPlugin"] = 3;
        return 0;
    });
}

}  // namespace

// Every test makes its own fixture or its own form, so no test depends on what another one saved
// or deleted, and they can be run singly.
class TestPlugins : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function. The checks compare English texts such as
    // "Public" and "Plugin saved successfully", which another interface language would break.
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void listsAndPublicConfirm();
    void addNeedsTheFourTexts();
    void editAndDelete();
    void escapeCancelsTheEditor();
    void nestedParameterRoundTrip();
    void singleObjectInputKeptUntilEdited();
    void switches();
};

void TestPlugins::listsAndPublicConfirm()
{
    ServiceFixture f;
    f.signInDemo();
    addStockPlugin(f);
    Page p(f);
    // One plugin from the demo data and the one added above. Only the second has the type SHARED,
    // hence the badge on one card and none on the other.
    QCOMPARE(p.cards().size(), 2);
    QCOMPARE(p.card("Stock price")->findChild<QLabel*>("pluginBadge")->text(), QStringLiteral("Public"));
    QVERIFY(!p.card("天气查询")->findChild<QLabel*>("pluginBadge"));
    // The own plugin's header value is shown masked, in the row and in its pair dialog until
    // "Show" is pressed.
    QCOMPARE(p.card("天气查询")->findChild<QToolButton*>("openPlugin")->property("glyph").toInt(), int(ZoIcon::Edit));
    p.card("天气查询")->findChild<QToolButton*>("openPlugin")->click();
    QTRY_VERIFY(p.form());
    keyValueList* headers = p.form()->listView("headers");
    QVERIFY(headers && headers->masked());
    QVERIFY(!p.form()->listView("input")->masked());
    // The tooltip is searched along with the text, since a masked label could still give the value
    // away on hover.
    for (QLabel* l : headers->findChildren<QLabel*>("kvValue"))
        QVERIFY(!(l->text() + l->toolTip()).contains("weather-api-key"));
    // Kept to tell the dialogs apart: once the top dialog differs from this one the pair dialog is
    // open, and once it is the same again the pair dialog has closed.
    ZoDialog* editor = p.dialog();
    headers->findChild<QToolButton*>("kvEdit")->click();
    QTRY_VERIFY(p.dialog() != editor);
    auto* value = p.dialog()->findChild<QLineEdit*>("kvValue");
    QCOMPARE(value->echoMode(), QLineEdit::Password);
    p.dialog()->findChild<QToolButton*>("kvReveal")->click();
    QCOMPARE(value->echoMode(), QLineEdit::Normal);
    p.dialog()->findChild<QPushButton*>("cancel")->click();
    QTRY_COMPARE(p.dialog(), editor);
    p.dialog()->findChild<QPushButton*>("cancel")->click();
    QTRY_VERIFY(!p.dialog());

    // The checks that follow do not wait, so the switch to the shared list has to be complete when
    // click() returns.
    p.page->findChild<QPushButton*>("publicPlugins")->click();
    QCOMPARE(p.page->pluginType(), QStringLiteral("SHARED"));
    QVERIFY(!p.page->findChild<QPushButton*>("addPlugin")->isVisible());
    QCOMPARE(p.cards().size(), 2);
    QVERIFY(!p.card("Translate text")->findChild<QToolButton*>("deletePlugin"));
    // The eye on a public plugin, the pen on an own one.
    QCOMPARE(p.card("Translate text")->findChild<QToolButton*>("openPlugin")->property("glyph").toInt(), int(ZoIcon::Visibility));
    // A public plugin opens in the same dialog, its key masked; Confirm sends it like an edit and
    // reloads the own list (the stand-in, as the service, refuses a plugin of someone else's).
    p.card("Translate text")->findChild<QToolButton*>("openPlugin")->click();
    QTRY_VERIFY(p.form());
    QVERIFY(!p.form()->findChild<QLineEdit*>("pluginName")->isReadOnly());
    QString shown;
    // Joins the text and tooltip of every label in the form, so the key is found wherever it might
    // appear, not just in the headers list.
    for (QLabel* l : p.form()->findChildren<QLabel*>())
        shown += l->text() + l->toolTip();
    QVERIFY(!shown.contains("public-secret-987"));
    Json sharedId;
    // The expected id is looked up by name in the client's own shared list, so the test does not
    // depend on the number the demo data uses.
    for (const Json& plugin : f.api->sharedPluginList)
        if (plugin["name_of_human"] == "Translate text")
            sharedId = plugin["id"];
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    // The fixture is new, so the first save makes the count 1. Waiting for it also makes sure that
    // sentBody has a request to read.
    QTRY_COMPARE(f.standin.count("/updateplugin"), 1);
    QCOMPARE(parseJson(sentBody(f).toUtf8())["id"], sharedId);
    QTRY_VERIFY(toastTexts(p.window.get()).contains("Failed to save plugin"));
}

void TestPlugins::addNeedsTheFourTexts()
{
    ServiceFixture f;
    f.signInDemo();
    addStockPlugin(f);
    Page p(f);
    p.page->findChild<QPushButton*>("addPlugin")->click();
    QTRY_VERIFY(p.form());
    // Opening the form must not alter the plugin: what it would send before any typing equals the
    // blank it was given.
    QCOMPARE(p.form()->plugin(), AIFlow_Pluginmanager::newPlugin());
    // Where each field stands: messages coming and going move none of them.
    auto places = [&p] {
        QList<int> ys;
        for (const char* name : {"pluginName", "pluginModelName", "pluginDescription", "pluginUrl", "pluginMethod"}) {
            QWidget* w = p.form()->findChild<QWidget*>(name);
            ys << w->mapTo(p.form(), QPoint(0, 0)).y();
        }
        return ys;
    };
    // Positions mean something only once the form is shown and laid out, so the first measurement
    // waits for that.
    QTRY_VERIFY(p.form()->isVisible());
    const QList<int> before = places();
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    // Lets pending layout requests run. Without it the fields would still be at their old places
    // and the comparison could pass too early.
    QCoreApplication::processEvents();
    QCOMPARE(places(), before);
    int errors = 0;
    for (QLabel* l : p.form()->findChildren<QLabel*>("fieldError"))
        errors += l->isVisibleTo(p.form()) ? 1 : 0;
    // Name, model name, description and URL are empty; the method has a preset value and needs no
    // message.
    QCOMPARE(errors, 4);
    // A message goes as soon as its field is filled; the others stay until the next Confirm.
    p.form()->findChild<QLineEdit*>("pluginName")->setText("Echo");
    errors = 0;
    // Counted before any event runs, so the message has to go within setText itself: 4 becomes 3.
    for (QLabel* l : p.form()->findChildren<QLabel*>("fieldError"))
        errors += l->isVisibleTo(p.form()) ? 1 : 0;
    QCOMPARE(errors, 3);
    QCoreApplication::processEvents();
    QCOMPARE(places(), before);
    p.form()->findChild<QLineEdit*>("pluginModelName")->setText("echo");
    p.form()->findChild<QTextEdit*>("pluginDescription")->setPlainText(" ");  // blanks pass
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    // The URL is still empty, so this Confirm must leave the editor open.
    QVERIFY(p.dialog());
    p.form()->findChild<QLineEdit*>("pluginUrl")->setText("https://echo.example");
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    // The two plugins from before and the new one.
    QTRY_COMPARE(p.cards().size(), 3);
    const Json sent = parseJson(sentBody(f).toUtf8());
    // The id -1 marks a plugin that does not exist yet. The lists travel as JSON text, so an empty
    // one is the string "[]" and not an array.
    QCOMPARE(sent["id"], Json(-1));
    QCOMPARE(sent["input"], Json("[]"));
    QCOMPARE(sent["method"], Json("GET"));
    QCOMPARE(sent["description"], Json(" "));
    QVERIFY(!toastTexts(p.window.get()).contains("Plugin saved successfully"));  // a create shows none
}

// Escape ends the plugin editor as Cancel does, adding or editing, from any of its fields: nothing
// is sent, and the list stays.
void TestPlugins::escapeCancelsTheEditor()
{
    ServiceFixture f;
    f.signInDemo();
    addStockPlugin(f);
    Page p(f);
    const int saves = f.standin.count("/updateplugin");
    for (const char* field : {"pluginName", "pluginUrl", "pluginMethod"}) {
        // Three fields, each tried while adding and while editing, make six rounds. Each has to
        // end with no dialog open, or the next would start on top of the old editor.
        for (bool adding : {true, false}) {
            if (adding)
                p.page->findChild<QPushButton*>("addPlugin")->click();
            else
                p.card("天气查询")->findChild<QToolButton*>("openPlugin")->click();
            QTRY_VERIFY(p.form() && p.form()->isVisible());
            // The dialog may be deleted as it closes. QPointer then turns null, where a plain
            // pointer would dangle in the wait below.
            QPointer<ZoDialog> dialog = p.dialog();
            QVERIFY(dialog);
            auto* w = p.form()->findChild<QWidget*>(field);
            QVERIFY2(w, field);
            w->setFocus();
            // Sent to the window and not to the field, so the key takes the usual way through the
            // focused widget and whatever handles Escape around it.
            QTest::keyClick(p.window->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY2(!dialog || !dialog->isVisible(), field);
            QVERIFY(!p.dialog());
        }
    }
    QCOMPARE(f.standin.count("/updateplugin"), saves);
    QVERIFY(p.card("天气查询"));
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
    // The toast alone does not show that the list was fetched again; the card under its new name
    // does.
    QTRY_VERIFY(p.card("Weather now"));
    const Json sent = parseJson(sentBody(f).toUtf8());
    QCOMPARE(sent["method"], Json("POST"));
    QCOMPARE(sent["id"], Json(1));
    // The headers came as a text and were not touched: the same text goes back.
    const Json stored = f.standin.withData([](standin::Json& d) { return d["workspace"]["plugins"][0]["headers"]; });
    QCOMPARE(sent["headers"], stored);

    // The fault answers one request only: the first delete is refused and keeps both cards, and
    // the second, with nothing reset in between, succeeds.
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

void TestPlugins::nestedParameterRoundTrip()
{
    ServiceFixture f;
    f.signInDemo();
    Page p(f);
    // Built: an input parameter opts holding k.
    p.card("天气查询")->findChild<QToolButton*>("openPlugin")->click();
    QTRY_VERIFY(p.form());
    ZoDialog* editor = p.dialog();
    // Counted from the loaded plugin, so the later check for one entry more holds whatever
    // parameters the demo plugin has.
    const int before = int(Velnor_PluginEdit::decodeList(f.api->pluginList[0]["input"]).size());
    p.form()->listView("input")->findChild<QPushButton*>("kvAdd")->click();
    QTRY_VERIFY(p.dialog() != editor);
    // Three dialogs lie on each other from here: the editor, this pair for opts, and the sub-pair
    // for k. Each "add" closes the top one and hands its entry to the one below.
    ZoDialog* pair = p.dialog();
    pair->findChild<QLineEdit*>("kvKey")->setText("opts");
    pair->findChild<QPushButton*>("kvAddSub")->click();
    QTRY_VERIFY(p.dialog() != pair);
    p.dialog()->findChild<QLineEdit*>("kvKey")->setText("k");
    p.dialog()->findChild<QLineEdit*>("kvValue")->setText("v");
    p.dialog()->findChild<QPushButton*>("add")->click();
    // The box of sub-pairs shows only once there is one, so this also tells that k has arrived
    // before opts itself is added.
    QTRY_VERIFY(pair->findChild<QScrollArea*>("kvSubBox")->isVisibleTo(pair));
    pair->findChild<QPushButton*>("add")->click();
    QTRY_COMPARE(p.dialog(), editor);
    // The input is a string holding JSON, so dump() escapes its inner quotes. A search with quotes
    // in it needs the backslashes too, as the one for k and w further down has.
    const auto inputHas = [&p](const char* text) { return p.form()->plugin()["input"].dump().find(text) != std::string::npos; };
    QTRY_VERIFY(inputHas("opts"));
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(toastTexts(p.window.get()).contains("Plugin saved successfully"));
    // An entry uses its parameter's name as a key, beside description and datatype. With sub-pairs
    // the value is an array of such entries and the datatype is dict; k has a plain text and
    // string.
    const Json opts{{"opts", Json::array({Json{{"k", "v"}, {"description", ""}, {"datatype", "string"}}})},
                    {"description", ""},
                    {"datatype", "dict"}};
    // Parsed twice: the body is JSON, and its input is a text that is JSON again.
    Json input = parseJson(QByteArray::fromStdString(parseJson(sentBody(f).toUtf8())["input"].get<std::string>()));
    QCOMPARE(int(input.size()), before + 1);
    QCOMPARE(input.back(), opts);

    // Reopened from the reloaded list: the row shows the sub-pair, and k can be edited again.
    QTRY_VERIFY(!p.dialog());
    p.card("天气查询")->findChild<QToolButton*>("openPlugin")->click();
    QTRY_VERIFY(p.form());
    editor = p.dialog();
    keyValueList* list = p.form()->listView("input");
    // The new parameter was appended, so its row is the last one.
    QCOMPARE(list->findChildren<QLabel*>("kvValue").last()->text(), QStringLiteral("[k: v]"));
    list->findChildren<QToolButton*>("kvEdit").last()->click();
    QTRY_VERIFY(p.dialog() != editor);
    pair = p.dialog();
    // A parameter with sub-pairs has no text value of its own, so that field is hidden.
    QVERIFY(!pair->findChild<QLineEdit*>("kvValue")->isVisibleTo(pair));
    pair->findChild<keyValueList*>()->findChild<QToolButton*>("kvEdit")->click();
    QTRY_VERIFY(p.dialog() != pair);
    QCOMPARE(p.dialog()->findChild<QLineEdit*>("kvKey")->text(), QStringLiteral("k"));
    p.dialog()->findChild<QLineEdit*>("kvValue")->setText("w");
    p.dialog()->findChild<QPushButton*>("add")->click();
    QTRY_VERIFY(pair->findChild<keyValueList*>()->findChild<QLabel*>("kvValue")->text() == QStringLiteral("w"));
    pair->findChild<QPushButton*>("add")->click();
    QTRY_COMPARE(p.dialog(), editor);
    QTRY_VERIFY(inputHas(R"(\"k\":\"w\")"));
    p.dialog()->findChild<QPushButton*>("confirm")->click();
    // The count tells this save from the first one, which the same toast text could not do.
    QTRY_COMPARE(f.standin.count("/updateplugin"), 2);
    input = parseJson(QByteArray::fromStdString(parseJson(sentBody(f).toUtf8())["input"].get<std::string>()));
    QCOMPARE(input.back()["opts"][0]["k"], Json("w"));
}

void TestPlugins::singleObjectInputKeptUntilEdited()
{
    const std::string single = R"({"symbol":"","description":"ticker","datatype":"string"})";
    // Each field is a special case: one object instead of a list, a text that is not JSON, an
    // empty text, and a key the form has no field for.
    const Json plugin{{"id", 2}, {"input", single}, {"headers", "not json"}, {"output", ""}, {"extra", 5}};
    QWidget window;
    Velnor_PluginEdit form(plugin, &window);
    // A single object counts as a list of one, and unreadable text as an empty list. Neither
    // reading is written back by itself, as the checks after confirm() show.
    QCOMPARE(Velnor_PluginEdit::decodeList(plugin["input"]).size(), size_t(1));
    QCOMPARE(Velnor_PluginEdit::decodeList(plugin["headers"]), Json::array());
    keyValueList* input = form.listView("input");
    QCOMPARE(input->findChildren<QWidget*>("kvRow").size(), 1);
    // confirm() passes only with the four required texts filled in.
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
    // Deleting asks first, so the entry goes only after the dialog is confirmed.
    input->deleteEntry(0);
    QTRY_VERIFY(topDialog(&window));
    QVERIFY(pressInDialog(&window, "confirm"));
    QTRY_COMPARE(form.plugin()["input"], Json("[]"));
    input->addEntry();
    QLineEdit* key = nullptr;
    // Assigned inside the wait: the lookup is repeated until the dialog with the key field is
    // there, and key keeps the last result.
    QTRY_VERIFY((key = inTopDialog<QLineEdit>(&window, "kvKey")));
    auto* value = inTopDialog<QLineEdit>(&window, "kvValue");
    auto* type = inTopDialog<QComboBox>(&window, "kvType");
    QVERIFY(value && type);
    key->setText("city");
    value->setText("12");
    type->setCurrentText("integer");
    QVERIFY(pressInDialog(&window, "add"));
    // Compared as exact text, so the order of the keys counts as well. The value stays the string
    // "12" although the datatype is integer.
    QTRY_COMPARE(form.plugin()["input"], Json(R"([{"city":"12","description":"","datatype":"integer"}])"));
    QCOMPARE(plugin["input"], Json(single));  // the given map is never changed
}

void TestPlugins::switches()
{
    QWidget window;
    // The type alone sets both switches: SHARED turns both on, PUBLISHED only the first, and an
    // empty type neither.
    Velnor_PluginEdit form(Json{{"type", "SHARED"}}, &window);
    auto* publish = form.findChild<QCheckBox*>("publishSwitch");
    auto* shared = form.findChild<QCheckBox*>("publicSwitch");
    QCOMPARE(publish->text(), QStringLiteral("Publish"));
    QCOMPARE(shared->text(), QStringLiteral("Make Public"));
    QVERIFY(publish->isChecked() && shared->isChecked());
    // Publish governs the other switch: turning it off also clears and disables Make Public, so
    // the type goes from SHARED straight to empty.
    publish->click();
    QCOMPARE(form.plugin()["type"], Json(""));
    QVERIFY(!shared->isChecked());
    QVERIFY(!shared->isEnabled());
    // Publish comes back on with Make Public still off, so one click on the latter gives SHARED
    // and the next gives PUBLISHED.
    publish->click();
    shared->click();
    QCOMPARE(form.plugin()["type"], Json("SHARED"));
    shared->click();
    QCOMPARE(form.plugin()["type"], Json("PUBLISHED"));
}

QTEST_MAIN(TestPlugins)
#include "test_plugins.moc"
