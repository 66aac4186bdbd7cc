// ctest-label: screen
// The bot pages driven through their widgets against the stand-in: the two bot lists, the bot
// configuration form's request map and saves, the designer's shared bot map, and the tool picker.

#include "dialog_helpers.h"
#include "fixture.h"

#include "workspace/af_bot_design.h"
#include "workspace/af_bot_design_config.h"
#include "workspace/af_bots.h"
#include "workspace/af_gpts_chat.h"
#include "workspace/zo_add_actions.h"
#include "service/zo_globalvar.h"
#include "chat/zo_llm_chat_panel.h"
#include "kit/zo_message_sendbar.h"
#include "kit/zo_theme.h"
#include "screen_check.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

using namespace testsupport;

namespace {

// A visible top-level widget that is also set as g_navigatorKey before it is shown. Tests look for
// dialogs and toasts under this same widget, so pages are given it as their parent argument.
// Declare it after the ServiceFixture, as the tests here do: locals go in reverse order, so the
// window is destroyed while the fixture's API object is still there.
struct Window {
    Window()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        g_navigatorKey = window.get();
        window->show();
    }
    std::unique_ptr<QWidget> window;
};

// Uses isHidden(), which is about the card itself, where isVisible() would also drop a shown card
// whose ancestor is not visible. A filtered-out card may stay a child of the page and still not
// count.
QList<QFrame*> shownCards(QWidget* page, const char* name)
{
    QList<QFrame*> out;
    for (QFrame* c : page->findChildren<QFrame*>(name))
        if (!c->isHidden())
            out << c;
    return out;
}

// Matches on the tooltip, because the label text of a long name is cut and ends in an ellipsis.
// Returns null when no shown card has the name, and callers use the result unchecked, so wait for
// the list to load first.
QFrame* cardNamed(QWidget* page, const QString& name)
{
    for (QFrame* c : shownCards(page, "botCard"))
        if (c->findChild<QLabel*>("botName")->toolTip() == name)
            return c;
    return nullptr;
}

// A form over a copy of `bot`, in a window.
struct Form : Window {
    // The test and the form hold the same Json through the shared pointer, so what the form writes
    // can be read back through `map`. The callback captures `this`, so a Form must stay where it
    // was built.
    Form(Velnor_API* api, Json bot) : map(std::make_shared<Json>(std::move(bot)))
    {
        form = new Velnor_BotDesignerConfig(api, map, [this](const Json& saved) { created << saved; }, window.get());
        form->resize(500, 800);
        form->show();
    }
    // Clicks only when the state differs, so calling it twice with the same value is harmless.
    // click() is used rather than setChecked() because it also emits clicked(), as a user's press
    // does.
    void tick(const char* check, bool on)
    {
        auto* box = form->findChild<QCheckBox*>(check);
        if (box->isChecked() != on)
            box->click();
    }
    // Waits for the dialog, which may open only after the event loop has run. A failed check
    // returns from this helper alone and the calling test runs on, with the failure recorded.
    void confirmTop()
    {
        QTRY_VERIFY(topDialog(window.get()));
        QVERIFY(pressInDialog(window.get(), "confirm"));
    }
    std::shared_ptr<Json> map;
    Velnor_BotDesignerConfig* form;
    QList<Json> created;
};

// A bot as the service stores it, which differs from what the form sends: suggestions are objects
// under "startertext", the file carries a "size", there is no logo, and "extra" is a member the
// form has no field for. The first requestMap row shows what becomes of each.
Json storedBot()
{
    return Json{{"id", 9},
                {"name", "Helper"},
                {"description", "helps"},
                {"instructions", "be brief"},
                {"starters", "hello"},
                {"starterlist", Json::array({{{"startertext", "q1"}}, {{"startertext", "q2"}}})},
                {"suggestions", 1},
                {"files", Json::array({{{"file_name", "a.pdf"}, {"file_path", "botfiles/1/a.pdf"}, {"size", 3}}})},
                {"knowledge", 1},
                {"websearching", 0},
                {"codeinterpreter", 1},
                {"actions", Json::array({{{"plugin_id", 1}, {"name", "天气查询"}, {"type", "plugin"}}})},
                {"type", "SHARED"},
                {"extra", "kept"}};
}


// A second own bot, private, whose name does not fit on its card.
void addLongNamedBot(ServiceFixture& f)
{
    f.standin.withData([](standin::Json& d) {
        d["chat"]["bots"].push_back({{"id", 4},
                                     {"name", "Weekly report writer with a rather long name that does not fit"},
                                     {"description", "Drafts the weekly report from the week's recordings, in short points."},
                                     {"bottype", ""},
                                     {"type", ""},
                                     {"logo", "img/bot.png"},
                                     {"starters", " "}});
        return 0;
    });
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
        // Keeps the counter one past the id added above.
        d["workspace"]["nextPlugin"] = 3;
        return 0;
    });
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Tests build their own ServiceFixture and so start with fresh service
// data, but g_uiLanguage and the theme in rootStore() are process-wide and have to be put back.
class TestBots : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row. Checks compare English texts such as "Bot saved
    // successfully", so the language must not depend on what ran before.
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void ownAndSharedLists();
    void deleteBot();
    void requestMap_data();
    void requestMap();
    void publishSwitches_data();
    void publishSwitches();
    void pairedDeletesStayAligned();
    void firstSaveFailsThenSucceeds();
    void saveDisabledWhileSaving();
    void saveReadsAsEnabledInBothThemes();
    void uploads();
    void designerSharesTheMap();
    void toolPicker();
};

// The second constructor argument picks the list: an empty string gives the user's own bots with
// add, edit and delete, while "SHARED" gives the public ones, which can be run but not added to or
// deleted.
void TestBots::ownAndSharedLists()
{
    ServiceFixture f;
    f.signInDemo();
    addLongNamedBot(f);
    Window w;
    auto* own = new AIFlow_Botsmanager(f.api.get(), QString(), w.window.get());
    own->resize(1100, 800);
    own->show();
    // The list arrives asynchronously, so cards can be looked up only once loading() has turned
    // false.
    QTRY_VERIFY(!own->loading());
    QVERIFY(own->findChild<QPushButton*>("addBot")->isVisible());
    // The demo user's own bot plus the long-named one added above.
    QCOMPARE(shownCards(own, "botCard").size(), 2);
    // Badges: "已发布" for a published bot, none for a private one; long names end in an ellipsis.
    QCOMPARE(cardNamed(own, "会议助手")->findChild<QLabel*>("botBadge")->text(), QStringLiteral("已发布"));
    QFrame* longOne = cardNamed(own, "Weekly report writer with a rather long name that does not fit");
    // A private bot's card has no badge label at all, not even a hidden one, so looking for the
    // object is enough.
    QVERIFY(!longOne->findChild<QLabel*>("botBadge"));
    QVERIFY(longOne->findChild<QLabel*>("botName")->text().endsWith(QChar(0x2026)));
    QVERIFY(longOne->findChild<QToolButton*>("deleteBot"));
    QVERIFY(longOne->findChild<QToolButton*>("editBot"));
    // The card's picture address carries the token percent-encoded, as every bot picture does.
    const QString token = f.api->accessToken;
    // A token with characters that mean something in a query string: "+" must become %2B, "/" %2F
    // and "=" %3D. Sent raw, the "+" could be read as a space.
    f.api->accessToken = QStringLiteral("ab+c/d=");
    // The logo path is joined after a slash of its own, so "/botfile/x.png" gives a double slash.
    // A single arg() call replaces the lowest-numbered marker, %1, and leaves %2B, %2F and %3D
    // alone; a second call would take %2 for a marker and spoil the expected address.
    QCOMPARE(AIFlow_Botsmanager::logoUrl(f.api.get(), Json{{"logo", "/botfile/x.png"}}),
             QStringLiteral("https://%1//botfile/x.png?access_token=ab%2Bc%2Fd%3D").arg(f.host()));
    // A bot without a logo falls back to img/bot.png, which has no leading slash and so gives a
    // single one here.
    QCOMPARE(AIFlow_Botsmanager::logoUrl(f.api.get(), Json::object()),
             QStringLiteral("https://%1/img/bot.png?access_token=ab%2Bc%2Fd%3D").arg(f.host()));
    QCOMPARE(AIFlow_Botsmanager::logoUrl(f.api.get(), Json{{"logo", "/botfile/x.png"}}),
             AIFlow_GPTs_chat::logoUrl(f.api.get(), Json{{"logo", "/botfile/x.png"}}));
    // The shared page below signs its requests with this token, so the real one has to be back
    // before it is created.
    f.api->accessToken = token;

    auto* shared = new AIFlow_Botsmanager(f.api.get(), QStringLiteral("SHARED"), w.window.get());
    shared->show();
    QTRY_VERIFY(!shared->loading());
    // The add button exists on the shared page too but is hidden, unlike the badge and delete
    // button, which are not created.
    QVERIFY(!shared->findChild<QPushButton*>("addBot")->isVisible());
    QCOMPARE(shownCards(shared, "botCard").size(), 2);
    for (QFrame* c : shownCards(shared, "botCard")) {
        QVERIFY(!c->findChild<QLabel*>("botBadge"));
        QVERIFY(!c->findChild<QToolButton*>("deleteBot"));
        QVERIFY(c->findChild<QToolButton*>("runBot"));
    }
    // Closing a run reloads the own list only.
    int chats = 0;
    Json ran;
    // Stands in for the chat window: it notes the bot it was given and returns at once, which the
    // page takes as the run being closed. The references stay valid because the test's locals
    // outlive the click and the wait below.
    shared->openChat = [&chats, &ran](std::shared_ptr<Json> bot) -> QCoro::Task<> {
        ++chats;
        ran = *bot;
        co_return;
    };
    // Both pages have already asked for /botlist, so the log is emptied to let the count below
    // start at zero.
    f.standin.clearRequests();
    cardNamed(shared, "Support")->findChild<QToolButton*>("runBot")->click();
    // One request with an empty bottype means the own list was reloaded; reloading the shared list
    // as well would make it two. The request follows the end of the chat, so `chats` can be
    // compared without another wait.
    QTRY_COMPARE(f.standin.count("/botlist"), 1);
    QCOMPARE(chats, 1);
    QCOMPARE(ran["name"], Json("Support"));
    QCOMPARE(f.standin.lastRequest("/botlist")->param("bottype"), std::optional<std::string>(""));
}

// Presses delete on the same bot three times: cancelled, refused by the service, then accepted.
// The first two must leave both cards in place, or the next press would have no card to find.
void TestBots::deleteBot()
{
    ServiceFixture f;
    f.signInDemo();
    addLongNamedBot(f);
    Window w;
    auto* own = new AIFlow_Botsmanager(f.api.get(), QString(), w.window.get());
    own->show();
    QTRY_VERIFY(!own->loading());
    cardNamed(own, "会议助手")->findChild<QToolButton*>("deleteBot")->click();
    QTRY_VERIFY(dialogText(topDialog(w.window.get())).contains(QStringLiteral("是否删除BOT-会议助手")));
    QVERIFY(pressInDialog(w.window.get(), "cancel"));
    QCOMPARE(requestsUnderWay(f.api.get(), "/deletebot"), 0);
    QCOMPARE(f.standin.count("/deletebot"), 0);

    // Refused: the toast, and the list stays.
    standin::Fault fault;
    // The refusal is in the reply's own "code" member, so the page has to read the body to notice
    // it.
    fault.body = R"({"code":1,"msg":"no"})";
    // The fault applies to one request. The third delete below therefore succeeds without the
    // fault being removed.
    f.standin.fault("/deletebot", fault);
    cardNamed(own, "会议助手")->findChild<QToolButton*>("deleteBot")->click();
    QTRY_VERIFY(topDialog(w.window.get()));
    QVERIFY(pressInDialog(w.window.get(), "confirm"));
    QTRY_VERIFY(toastTexts(w.window.get()).contains(QStringLiteral("删除BOT失败")));
    QCOMPARE(shownCards(own, "botCard").size(), 2);

    cardNamed(own, "会议助手")->findChild<QToolButton*>("deleteBot")->click();
    QTRY_VERIFY(topDialog(w.window.get()));
    QVERIFY(pressInDialog(w.window.get(), "confirm"));
    // The card goes away only after the service has answered, hence the wait; by then the request
    // is in the log for the next check.
    QTRY_COMPARE(shownCards(own, "botCard").size(), 1);
    QCOMPARE(f.standin.lastRequest("/deletebot")->param("botid"), std::optional<std::string>("1"));
}

// Each row gives a bot, the boxes to flip and the members to compare. Members that are not listed
// are not checked, so a row can stay short.
void TestBots::requestMap_data()
{
    QTest::addColumn<QString>("bot");
    QTest::addColumn<QStringList>("ticks");  // check boxes flipped before saving
    QTest::addColumn<QString>("expected");   // the members that matter, as JSON

    const QString stored = QString::fromStdString(storedBot().dump());
    // Suggestions are flattened from objects to plain strings, the file loses its "size", the
    // missing logo becomes img/bot.png, and the unknown "extra" goes through unchanged.
    QTest::newRow("stored, unchanged") << stored << QStringList()
                                       << R"({"id":9,"starters":"hello","starterlist":["q1","q2"],"suggestions":1,
                                             "files":[{"file_name":"a.pdf","file_path":"botfiles/1/a.pdf"}],"knowledge":1,
                                             "websearching":0,"codeinterpreter":1,
                                             "actions":[{"plugin_id":1,"name":"天气查询","type":"plugin"}],
                                             "type":"SHARED","logo":"img/bot.png","extra":"kept"})";
    // A click flips a box, so the outcome depends on the stored state: web search starts at 0 and
    // ends at 1, while the other five start on and end off. An opening line that is off is sent as
    // one space, not as an empty string.
    QTest::newRow("sections off") << stored
                                  << QStringList{"openingLineCheck", "suggestionsCheck", "knowledgeCheck", "toolsCheck",
                                                 "codeInterpreterCheck", "webSearchCheck"}
                                  << R"({"starters":" ","starterlist":[],"suggestions":0,"files":[],"knowledge":0,
                                        "websearching":1,"codeinterpreter":0,"actions":[]})";
    // A single space as the stored opening line is the "off" value and comes back as the same
    // single space. The bot's own logo is kept instead of the default.
    QTest::newRow("blank opening line") << R"({"id":3,"starters":" ","logo":"/botfile/me.png"})" << QStringList()
                                        << R"({"starters":" ","suggestions":0,"knowledge":0,"type":"","logo":"/botfile/me.png"})";
    // An empty map still produces a full request with defaults. The missing "id" is what marks the
    // bot as new, and the test checks separately that none is sent.
    QTest::newRow("new bot") << "{}" << QStringList()
                             << R"({"name":"","description":"","instructions":"","starters":" ","starterlist":[],
                                   "suggestions":0,"files":[],"knowledge":0,"websearching":0,"codeinterpreter":0,
                                   "actions":[],"type":"","logo":"img/bot.png"})";
}

void TestBots::requestMap()
{
    QFETCH(QString, bot);
    QFETCH(QStringList, ticks);
    QFETCH(QString, expected);
    ServiceFixture f;
    Form form(f.api.get(), parseJson(bot.toUtf8()));
    for (const QString& t : ticks)
        form.form->findChild<QCheckBox*>(t)->click();
    const Json sent = form.form->buildRequest();
    const Json want = parseJson(expected.toUtf8());
    // Guards the rows themselves: a typing error in `expected` would parse to a discarded value
    // with nothing to iterate over, and the loop below would pass without comparing anything.
    QVERIFY(!want.is_discarded());
    // contains() has to come first, because reading a missing key with [] on a const object is not
    // allowed. The message prints what was sent for that key, or null when it is absent.
    for (auto it = want.begin(); it != want.end(); ++it)
        QVERIFY2(sent.contains(it.key()) && sent[it.key()] == it.value(),
                 qPrintable(QString::fromStdString(it.key() + ": " + sent.value(it.key(), Json()).dump())));
    // Reads as "if an id was sent, the input had one", so the new-bot and other rows can share the
    // check.
    QVERIFY(!sent.contains("id") || bot.contains("\"id\""));
    // Switching a section on again shows what it held.
    if (ticks.contains("suggestionsCheck")) {
        // In this row the first click turned the section off, so this one turns it on again. The
        // request had an empty starterlist in between, yet q1 and q2 return: switching off affects
        // what is sent, not what the form holds.
        form.form->findChild<QCheckBox*>("suggestionsCheck")->click();
        QCOMPARE(form.form->suggestionTexts(), (QStringList{"q1", "q2"}));
        QCOMPARE(form.form->buildRequest()["starterlist"], Json::array({"q1", "q2"}));
    }
}

// The two switches map onto one "type" string: empty for private, PUBLISHED with the first switch
// on, SHARED with both on. The rows are the moves between these states and whether the public
// switch can be used afterwards.
void TestBots::publishSwitches_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("press");  // "publish" or "public"
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("publicEnabled");
    QTest::newRow("private: publish on") << "" << "publish" << "PUBLISHED" << true;
    // The public switch is disabled while the bot is private, and click() on a disabled button
    // does nothing, so the type stays empty.
    QTest::newRow("private: public refused") << "" << "public" << "" << false;
    QTest::newRow("published: public on") << "PUBLISHED" << "public" << "SHARED" << true;
    // Turning public off goes back one step, to PUBLISHED, and leaves the bot published.
    QTest::newRow("public: public off") << "SHARED" << "public" << "PUBLISHED" << true;
    // Turning publish off from SHARED drops both steps at once, since a bot cannot be public
    // without being published.
    QTest::newRow("public: publish off") << "SHARED" << "publish" << "" << false;
}

void TestBots::publishSwitches()
{
    QFETCH(QString, type);
    QFETCH(QString, press);
    QFETCH(QString, after);
    QFETCH(bool, publicEnabled);
    ServiceFixture f;
    Form form(f.api.get(), Json{{"id", 1}, {"type", toStd(type)}});
    auto* publish = form.form->findChild<QCheckBox*>("publishSwitch");
    auto* shared = form.form->findChild<QCheckBox*>("publicSwitch");
    (press == "publish" ? publish : shared)->click();
    // The form's state, the request and both check boxes have to tell the same story after one
    // click; a switch updated without the others fails one of these checks.
    QCOMPARE(form.form->publishType(), after);
    QCOMPARE(form.form->buildRequest()["type"], Json(toStd(after)));
    QCOMPARE(publish->isChecked(), !after.isEmpty());
    QCOMPARE(shared->isChecked(), after == "SHARED");
    QCOMPARE(shared->isEnabled(), publicEnabled);
}

// Entries are deleted by their displayed text, which need not be unique. The first match goes, and
// the name list and the records behind it must lose the same position.
void TestBots::pairedDeletesStayAligned()
{
    ServiceFixture f;
    Json bot = storedBot();
    // Two files share a name and differ in path, so the path tells which record was removed.
    bot["files"] = Json::array({{{"file_name", "same.pdf"}, {"file_path", "p/1"}},
                                {{"file_name", "other.pdf"}, {"file_path", "p/2"}},
                                {{"file_name", "same.pdf"}, {"file_path", "p/3"}}});
    // All three tools are called "x". The first and third also share a type and therefore a
    // display text, leaving the ids 1, 5 and 2 to tell them apart.
    bot["actions"] = Json::array({{{"plugin_id", 1}, {"name", "x"}, {"type", "plugin"}},
                                  {{"plugin_id", 5}, {"name", "x"}, {"type", "flow"}},
                                  {{"plugin_id", 2}, {"name", "x"}, {"type", "plugin"}}});
    bot["starterlist"] = Json::array({{{"startertext", "dup"}}, {{"startertext", "mid"}}, {{"startertext", "dup"}}});
    Form form(f.api.get(), bot);
    QCOMPARE(form.form->toolTexts(), (QStringList{"[plugin]-x", "[flow]-x", "[plugin]-x"}));

    form.form->deleteKnowledgeFile("same.pdf");
    form.confirmTop();
    QTRY_COMPARE(form.form->knowledgeFileNames(), (QStringList{"other.pdf", "same.pdf"}));
    // The names alone would look right even if the wrong record had been dropped. With p/1 gone,
    // position 0 must hold p/2 and position 1 p/3.
    QCOMPARE(form.form->knowledgeFiles()[0]["file_path"], Json("p/2"));
    QCOMPARE(form.form->knowledgeFiles()[1]["file_path"], Json("p/3"));

    form.form->deleteTool("[plugin]-x");
    form.confirmTop();
    QTRY_COMPARE(form.form->toolTexts(), (QStringList{"[flow]-x", "[plugin]-x"}));
    // A stored "plugin_id" is held as "id" inside the form and is turned back into "plugin_id" by
    // buildRequest(), as checked below.
    QCOMPARE(form.form->tools()[0]["id"], Json(5));
    QCOMPARE(form.form->tools()[1]["id"], Json(2));
    QCOMPARE(form.form->buildRequest()["actions"][1]["plugin_id"], Json(2));

    form.form->deleteSuggestion("dup");
    QTRY_VERIFY(dialogText(topDialog(form.window.get())).contains(QStringLiteral("是否确定删除开场白建议-dup")));
    form.confirmTop();
    // The first "dup" is gone and the later one keeps its place after "mid".
    QTRY_COMPARE(form.form->suggestionTexts(), (QStringList{"mid", "dup"}));
    // Cancel keeps everything.
    form.form->deleteTool("[flow]-x");
    QTRY_VERIFY(topDialog(form.window.get()));
    QVERIFY(pressInDialog(form.window.get(), "cancel"));
    QCOMPARE(form.form->tools().size(), size_t(2));
}

void TestBots::firstSaveFailsThenSucceeds()
{
    ServiceFixture f;
    f.signInDemo();
    Form form(f.api.get(), Json::object());
    form.form->findChild<QLineEdit*>("botNameField")->setText("Fresh");
    standin::Fault fault;
    // A refusal that still has an "id" member, set to null. The form must go by the code and not
    // store that null, or the bot would no longer count as new.
    fault.body = R"({"code":1,"msg":"busy","id":null})";
    f.standin.fault("/updatebot", fault);
    form.form->saveButton()->click();
    QTRY_VERIFY(toastTexts(form.window.get()).contains("Failed to save bot"));
    // The toast and the end of the save are waited for separately, because the next press is
    // ignored while a save is running.
    QTRY_VERIFY(!form.form->isSaving());
    QVERIFY(form.form->isNew());
    QVERIFY(form.created.isEmpty());
    QVERIFY(!form.map->contains("id"));

    form.form->saveButton()->click();
    QTRY_VERIFY(toastTexts(form.window.get()).contains("Bot saved successfully"));
    QTRY_VERIFY(!form.form->isSaving());
    // The retry still goes out without an id, so the service creates the bot instead of updating
    // one.
    const Json sent = parseJson(QByteArray::fromStdString(f.standin.lastRequest("/updatebot")->body));
    QVERIFY(!sent.contains("id"));
    QCOMPARE(form.created.size(), 1);
    QVERIFY(form.created[0]["id"].is_number_integer());
    // The new id is written into the shared map, which is how others holding the map learn of it;
    // the callback receives the same id.
    QCOMPARE((*form.map)["id"], form.created[0]["id"]);
    QVERIFY(!form.form->isNew());
    // A later save updates the same bot and calls nothing.
    form.form->saveButton()->click();
    // Three requests in all: the refused one, which counts too, the one that created the bot, and
    // this update.
    QTRY_COMPARE(f.standin.count("/updatebot"), 3);
    QTRY_VERIFY(!form.form->isSaving());
    QCOMPARE(parseJson(QByteArray::fromStdString(f.standin.lastRequest("/updatebot")->body))["id"], form.created[0]["id"]);
    QCOMPARE(form.created.size(), 1);
}

void TestBots::saveDisabledWhileSaving()
{
    ServiceFixture f;
    f.signInDemo();
    Form form(f.api.get(), Json::object());
    form.form->findChild<QLineEdit*>("botNameField")->setText("Once");
    f.standin.hold("/updatebot");
    form.form->saveButton()->click();
    // No wait here: the flag and the disabled button must be set during the click itself, leaving
    // no gap for a second press.
    QVERIFY(form.form->isSaving());
    QVERIFY(!form.form->saveButton()->isEnabled());
    QTRY_COMPARE(f.standin.held("/updatebot"), 1);
    // Calls save() directly because the disabled button would swallow a click; this exercises the
    // guard inside save() itself.
    form.form->save();  // a second press while the first runs
    QCOMPARE(requestsUnderWay(f.api.get(), "/updatebot"), 1);
    f.standin.release("/updatebot");
    QTRY_VERIFY(!form.form->isSaving());
    QVERIFY(form.form->saveButton()->isEnabled());
    QCOMPARE(f.standin.count("/updatebot"), 1);
    QCOMPARE(form.created.size(), 1);
}

// The floating Save stands apart from its disabled grey in both themes (in dark the selected grey
// is nearly that grey), and its icon reads on it.
void TestBots::saveReadsAsEnabledInBothThemes()
{
    ServiceFixture f;
    f.signInDemo();
    for (const bool dark : {false, true}) {
        // The event toggles the theme and does not set a given one, so it is sent only when the
        // current brightness differs from the wanted one.
        if ((rootStore().state().theme.brightness == Brightness::Dark) != dark)
            rootStore().dispatch(ChangeThemeEvent());
        Form form(f.api.get(), Json::object());
        QToolButton* save = form.form->saveButton();
        QVERIFY(save);
        // Grabbing before the button is shown and enabled could catch another look than the one
        // under test.
        QTRY_VERIFY(save->isVisible() && save->isEnabled());
        const QImage shot = save->grab().toImage();
        // Inside the circle, above the icon.
        const QColor fill(shot.pixel(save->width() / 2, 8));
        const char* theme = dark ? "dark" : "light";
        // 0x9e9e9e is the disabled grey the fill must stand apart from; the next check holds it
        // against the page background, with a higher limit. The theme name is the failure message,
        // since the loop runs twice.
        QVERIFY2(contrastRatio(fill, QColor(0x9e, 0x9e, 0x9e)) >= 1.5, theme);
        QVERIFY2(contrastRatio(fill, zo_theme::theme().background) >= 3.0, theme);
    }
    // The loop ends in dark, and the store outlives this test, so the theme is switched back to
    // light for the tests that follow.
    if (rootStore().state().theme.brightness == Brightness::Dark)
        rootStore().dispatch(ChangeThemeEvent());
}

void TestBots::uploads()
{
    ServiceFixture f;
    f.signInDemo();
    QTemporaryDir dir;
    const QString picture = dir.filePath("face.png");
    // The content is not an image. The upload goes by the file name, so the test needs no real
    // picture.
    QFile out(picture);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("not really a png");
    out.close();
    Form form(f.api.get(), Json::object());
    QString path;
    QStringList asked;
    // Replaces the file dialog. It returns whatever `path` holds at that moment, an empty string
    // standing for a cancelled dialog, and records the extensions the form asked for.
    form.form->pickFile = [&](QString, QStringList extensions) -> QCoro::Task<QString> {
        asked = extensions;
        const QString chosen = path;  // a copy: GCC moves from a captured reference on co_return
        co_return chosen;
    };
    // Cancelled: nothing happens.
    QCoro::waitFor(form.form->uploadlogo());
    QCOMPARE(f.standin.count("/botuploadfile"), 0);
    QCOMPARE(asked, (QStringList{"png", "jpg", "webp", "gif", "bmp"}));
    path = picture;
    QCoro::waitFor(form.form->uploadlogo());
    QVERIFY(form.map->contains("logo"));
    QVERIFY(QString::fromStdString((*form.map)["logo"].get<std::string>()).startsWith("/botfile/"));
    // The form stores the path returned by the service, not the local one: face.png from the
    // temporary folder becomes /botfile/face.png.
    QCOMPARE((*form.map)["logo"], Json("/botfile/face.png"));
    QVERIFY(!form.map->contains("id"));  // uploaded but never saved
    QCOMPARE(form.form->buildRequest()["logo"], Json("/botfile/face.png"));

    // A knowledge file: the name only goes out, the entry is kept whole.
    form.tick("knowledgeCheck", true);
    // The picker still returns face.png although documents are asked for. The extensions are
    // passed to the picker and its answer is not checked against them.
    QCoro::waitFor(form.form->addKnowledgeFile());
    QCOMPARE(asked, (QStringList{"pdf", "docx", "pptx"}));
    QCOMPARE(form.form->knowledgeFileNames(), QStringList{"face.png"});
    // Two members go out, file_name and file_path, as in the first requestMap row.
    QCOMPARE(form.form->buildRequest()["files"][0].size(), size_t(2));
    standin::Fault refused;
    refused.body = R"({"code":1,"msg":"no"})";
    f.standin.fault("/botuploadfile", refused);
    QCoro::waitFor(form.form->addKnowledgeFile());
    QTRY_VERIFY(toastTexts(form.window.get()).contains("File upload failed"));
    // A refused upload adds no entry, and the busy flag must fall on this path too, as the next
    // line checks.
    QCOMPARE(form.form->knowledgeFileNames().size(), 1);
    QVERIFY(!form.form->fileUploading());
}

// The designer gives one bot map to its form and its chat. An id stored by a save in the form is
// therefore visible to the chat, and no further call passes it on.
void TestBots::designerSharesTheMap()
{
    ServiceFixture f;
    f.signInDemo();
    f.standin.withData([](standin::Json& d) {
        d["chat"]["botmessagesById"] = {{"1", 4}, {"2", 3}};
        return 0;
    });
    Window w;
    // A new bot: the chat refuses to send until the first save, then sends to the new bot.
    auto* designer = new Velnor_BotDesigner(f.api.get(), std::make_shared<Json>(Json::object()), w.window.get());
    designer->resize(1200, 800);
    designer->show();
    // Opening clears the stored test messages; the request names no bot.
    QTRY_COMPARE(f.standin.count("/clearbotmessages"), 1);
    // rfind with position 0 tests whether the query starts with the text, and a single parameter
    // then means that the token is all it carries.
    QCOMPARE(f.standin.lastRequest("/clearbotmessages")->rawQuery.rfind("access_token=", 0), size_t(0));
    QCOMPARE(f.standin.lastRequest("/clearbotmessages")->query.size(), size_t(1));
    // Typed and sent before the first save: refused, and the typed message stays in the field.
    Zo_MessageBar* bar = designer->chat()->messageBar();
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), "hi there");
    // The map has no id yet, so the chat has no bot to address. The text is checked with the
    // dialog open and again after closing it, since either moment could clear the field.
    bar->sendButton()->click();
    QTRY_VERIFY(dialogText(topDialog(w.window.get())).contains("Please save the bot first"));
    QCOMPARE(bar->field()->toPlainText(), QStringLiteral("hi there"));
    QVERIFY(pressInDialog(w.window.get(), "confirm"));
    QTRY_VERIFY(!topDialog(w.window.get()));
    QCOMPARE(bar->field()->toPlainText(), QStringLiteral("hi there"));
    // Nothing reached the chat address, so the refusal happened on the client.
    QCOMPARE(f.standin.count("/bot"), 0);
    designer->form()->findChild<QLineEdit*>("botNameField")->setText("Designed");
    designer->form()->saveButton()->click();
    QTRY_VERIFY(designer->bot()->contains("id"));
    QCOMPARE((*designer->bot())["name"], Json("Designed"));
    // The default logo that buildRequest() fills in ends up in the shared map after the save as
    // well.
    QCOMPARE((*designer->bot())["logo"], Json("img/bot.png"));
    // Called directly and waited for, so the request is in the log when its botid is compared with
    // the id the save has just stored.
    QCoro::waitFor(designer->chat()->_sendmessage("hello"));
    QCOMPARE(f.standin.lastRequest("/bot")->param("botid"),
             std::optional<std::string>(std::to_string((*designer->bot())["id"].get<int>())));

    // An existing bot: the same clear, and the service forgets the stored messages.
    auto* second = new Velnor_BotDesigner(f.api.get(), std::make_shared<Json>(Json{{"id", 1}, {"name", "会议助手"}}), w.window.get());
    QTRY_COMPARE(f.standin.count("/clearbotmessages"), 2);
    QCOMPARE(f.standin.lastRequest("/clearbotmessages")->query.size(), size_t(1));
    QTRY_VERIFY(f.standin.withData([](standin::Json& d) { return d["chat"]["botmessagesById"].empty(); }));
    // Removes the second designer now; the first one stays with the window.
    delete second;
}

// Covers the picker's use of the lists cached on the API object, what it returns for each tab, and
// how the form turns a picked record into a tool entry.
void TestBots::toolPicker()
{
    ServiceFixture f;
    f.signInDemo();
    addStockPlugin(f);
    Window w;
    // Two plugins of the same name. The plugin list is empty, so it is asked for; the flow list
    // is held from before and is offered as it is.
    f.standin.withData([](standin::Json& d) {
        // With equal names, a lookup by text would return the first plugin. Picking index 1 below
        // must give id 2.
        d["workspace"]["plugins"][1]["name_of_human"] = d["workspace"]["plugins"][0]["name_of_human"];
        return 0;
    });
    f.api->pluginList = Json::array();
    f.api->flowList = Json::array({{{"id", 77}, {"name", "held flow"}, {"callid", "held"}}});
    f.standin.clearRequests();
    auto* picker = new Velnor_Select_Actions(f.api.get(), w.window.get());
    picker->show();
    // Checked before the event loop has run, so the reply cannot have arrived and the placeholder
    // must be showing.
    QCOMPARE(picker->pluginChoice()->currentText(), QStringLiteral("No API plugins"));  // until the list arrives
    QCOMPARE(picker->flowChoice()->itemText(0), QStringLiteral("held flow"));
    QTRY_VERIFY(!picker->loading());
    QCOMPARE(f.standin.count("/pluginlist"), 1);
    QCOMPARE(f.standin.count("/flowlist"), 0);
    QCOMPARE(picker->flowChoice()->count(), 1);
    QCOMPARE(picker->pluginChoice()->count(), 2);
    QCOMPARE(picker->pluginChoice()->itemText(1), picker->pluginChoice()->itemText(0));
    picker->pluginChoice()->setCurrentIndex(1);
    QCOMPARE(picker->chosen()["id"], Json(2));
    // The flow tab, then back to the plugin tab: the plugin is returned.
    picker->tabs()->setCurrentIndex(1);
    // chosen() follows the current tab, so the flow is returned here although a plugin is selected
    // on the other tab.
    QCOMPARE(picker->chosen()["name"], f.api->flowList[0]["name"]);
    picker->tabs()->setCurrentIndex(0);
    Json got;
    connect(picker, &Velnor_Select_Actions::finished, picker, [&got](const Json& r) { got = r; });
    picker->findChild<QPushButton*>("confirm")->click();
    QCOMPARE(got["id"], Json(2));
    picker->findChild<QPushButton*>("cancel")->click();
    // Cancel emits finished() too, with an empty map. Receivers tell it from a choice by that
    // emptiness.
    QCOMPARE(got, Json::object());

    // Opened again: the lists loaded once are not asked for again.
    auto* again = new Velnor_Select_Actions(f.api.get(), w.window.get());
    // The plugin list fetched by the first picker was stored on the API object, so a new picker
    // finds both lists filled.
    QTRY_VERIFY(!again->loading());
    QCOMPARE(f.standin.count("/pluginlist"), 1);
    QCOMPARE(f.standin.count("/flowlist"), 0);
    QCOMPARE(again->pluginChoice()->count(), 2);
    delete again;

    // Nothing of one's own: placeholders, and Confirm yields an empty map.
    f.standin.withData([](standin::Json& d) {
        d["workspace"]["plugins"] = standin::Json::array();
        d["workspace"]["flows"] = standin::Json::array();
        return 0;
    });
    // The cached lists have to be emptied along with the service's data; otherwise the picker
    // would go on offering the old entries.
    f.api->pluginList = Json::array();
    f.api->flowList = Json::array();
    auto* empty = new Velnor_Select_Actions(f.api.get(), w.window.get());
    QTRY_VERIFY(!empty->loading());
    // The totals go on from before: the plugin list from 1 to 2, the flow list from 0 to 1.
    QCOMPARE(f.standin.count("/pluginlist"), 2);
    QCOMPARE(f.standin.count("/flowlist"), 1);
    QCOMPARE(empty->flowChoice()->currentText(), QStringLiteral("No flows"));
    QCOMPARE(empty->pluginChoice()->currentText(), QStringLiteral("No API plugins"));
    // A placeholder is shown text, not a choice, so picking it yields an empty map, the same as
    // Cancel.
    QCOMPARE(empty->chosen(), Json::object());

    // The form's tool entries: a plugin by its human name, a flow by its name.
    Form form(f.api.get(), Json::object());
    Json next = Json{{"id", 4}, {"name_of_human", "Weather"}, {"name_of_model", "w"}};
    // Replaces the picker dialog and returns a copy of `next`, which the test changes between
    // calls to play a plugin, a flow and a cancelled dialog.
    form.form->pickTool = [&next]() -> QCoro::Task<Json> {
        const Json chosen = next;
        co_return chosen;
    };
    QCoro::waitFor(form.form->addTool());
    next = Json{{"id", 8}, {"name", "Summary"}, {"callid", "c"}};
    QCoro::waitFor(form.form->addTool());
    // The empty map of a cancelled picker must add no entry, so two tools remain after three
    // calls.
    next = Json::object();
    QCoro::waitFor(form.form->addTool());
    QCOMPARE(form.form->toolTexts(), (QStringList{"[plugin]-Weather", "[flow]-Summary"}));
    form.tick("toolsCheck", true);
    // For both kinds the record's "id" goes out as "plugin_id", and "type" alone says which list
    // it belongs to.
    QCOMPARE(form.form->buildRequest()["actions"],
             parseJson(R"([{"plugin_id":4,"name":"Weather","type":"plugin"},{"plugin_id":8,"name":"Summary","type":"flow"}])"));
}

// The moc include after this is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestBots)
#include "test_bots.moc"
