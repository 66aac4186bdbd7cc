// ctest-label: screen
// The flow designer's saving, naming, publishing and leaving, and its test window, driven
// through their widgets against the stand-in.

#include "dialog_helpers.h"
#include "fixture.h"
#include "leave_page.h"

#include "workspace/af_flow_design_test.h"
#include "kit/zo_busy.h"
#include "workspace/zo_common_dictinput.h"
#include "service/zo_globalvar.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolButton>

using namespace testsupport;

namespace {

struct Designer {
    Designer(ServiceFixture& f, Json route, bool editable = true)
    {
        window = std::make_unique<QWidget>();
        window->resize(1600, 1048);
        g_navigatorKey = window.get();
        window->show();
        page = pushDesigner(window.get(), f.api.get(), std::move(route), editable, closed);
        full = ZoFullPage::of(page);
        QVERIFY2(page && full, "the designer did not open");
        QTRY_VERIFY(page->definitionsLoaded());
    }
    std::optional<bool> finished() const { return *closed; }
    void leave(const QString& how = QStringLiteral("arrow")) { leavePage(full, how); }
    static Json stored(const Json& entry)
    {
        return Json{{"isnew", false},          {"name", entry["name"]},   {"callid", entry["callid"]},
                    {"content", entry["content"]}, {"flowtype", entry["type"]}, {"flowalias", entry["alias"]},
                    {"description", entry["description"]}};
    }
    ZoDialog* top() const { return topDialog(window.get()); }
    std::unique_ptr<QWidget> window;
    QPointer<AIFlowDesignHomepage> page;
    QPointer<ZoFullPage> full;
    DesignerClosed closed = std::make_shared<std::optional<bool>>();
};

// What the stand-in keeps of a flow: a member of its entry.
Json storedMember(ServiceFixture& f, const std::string& callid, const char* key)
{
    return f.standin.withData([&](Json& d) {
        for (const Json& e : d["workspace"]["flows"])
            if (e["callid"] == callid)
                return e[key];
        return Json();
    });
}

Json storedContent(ServiceFixture& f, const std::string& callid)
{
    return f.standin.withData([&](Json& d) {
        for (const Json& e : d["workspace"]["flows"])
            if (e["callid"] == callid)
                return Json::parse(e["content"].get<std::string>());
        return Json();
    });
}

}  // namespace

class TestFlowSaving : public QObject {
    Q_OBJECT
private slots:
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void saveAtZoomSendsZoomOne();
    void failedSaveKeepsMark();
    void newFlowWithoutDefinitionsGetsACallId();
    void leaving_data();
    void leaving();
    void importIsAnEdit();
    void headerTexts();
    void publicationSwitches();
    void unreadableContentIsSaid();
    void nameDialog();
    void renameWhileSaving();
    void saveWaitsForALargeRead();
    void flowWithoutANameIsNotSaved();
    void streamLines_data();
    void streamLines();
    void testRuns();
    void longStreamTouchesOnlyItsRow();
};

void TestFlowSaving::saveAtZoomSendsZoomOne()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Designer d(f, Designer::stored(f.api->flowList[0]));
    QVERIFY(d.page);
    const QPointF before = d.page->dashboard().elements[1]->position;
    d.page->dashboard().setZoomFactor(1.5);
    d.page->setChanged(true);
    QVERIFY(wait(d.page->saveflow()));
    const Json sent = storedContent(f, "f-meeting-0001");
    QCOMPARE(sent["elements"][0]["size.width"].get<double>(), 250.0);
    QVERIFY(qAbs(sent["elements"][1]["positionDx"].get<double>() - before.x()) < 1e-6);
    QCOMPARE(d.page->zoom(), 1.5);
    QCOMPARE(d.page->dashboard().elements[0]->size.width(), 375.0);
    QVERIFY(!d.page->changed());
    QTRY_VERIFY(toastTexts(d.window.get()).contains(QStringLiteral("Flow saved successfully")));
    const auto seen = f.standin.lastRequest("/updateflow");
    const Json body = Json::parse(seen->body);
    QCOMPARE(body["name"], Json("会议助手"));
    QCOMPARE(body["alias"], Json("meeting"));
    QCOMPARE(body["flowtype"], Json(""));
}

void TestFlowSaving::failedSaveKeepsMark()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Designer d(f, Designer::stored(f.api->flowList[0]));
    QVERIFY(d.page);
    d.page->setChanged(true);
    f.standin.fault("/updateflow", standin::Fault{0, R"({"code":5,"msg":"no"})"});
    QVERIFY(!wait(d.page->saveflow()));
    QVERIFY(d.page->changed());
    QTRY_VERIFY(toastTexts(d.window.get()).contains(QStringLiteral("Failed to save Flow")));
    // Leaving asks; Yes tries to save again, fails, and the page stays.
    f.standin.fault("/updateflow", standin::Fault{0, R"({"code":5,"msg":"no"})"});
    FinishedReplies done(f.api.get());
    d.leave();
    QVERIFY(pressInDialog(d.window.get(), "yes"));
    QTRY_COMPARE(done.count("/updateflow"), 1);
    QCOMPARE(f.standin.count("/updateflow"), 2);
    QVERIFY(!d.finished());
    QVERIFY(d.full && d.full->isVisible());
    QVERIFY(d.page->changed());
}

void TestFlowSaving::newFlowWithoutDefinitionsGetsACallId()
{
    ServiceFixture f;
    f.signInDemo();
    f.standin.fault("/getcomponentdef", standin::Fault{0, R"({"code":1})"});
    Designer d(f, Json{{"isnew", true}, {"name", "Empty"}, {"callid", ""}, {"content", ""}, {"flowtype", ""}, {"flowalias", ""},
                       {"description", ""}});
    QVERIFY(d.page);
    QVERIFY(d.page->callId().isEmpty());
    QVERIFY(d.page->findChild<QLabel*>("flowUrl")->toolTip().endsWith("/flow/"));
    QVERIFY(wait(d.page->saveflow()));
    const Json body = Json::parse(f.standin.lastRequest("/updateflow")->body);
    QCOMPARE(QString::fromStdString(body["callid"].get<std::string>()).size(), 36);
    QCOMPARE(d.page->callId(), QString::fromStdString(body["callid"]));
}

void TestFlowSaving::leaving_data()
{
    QTest::addColumn<QString>("how");     // "arrow", "escape", "mouse" (its back button)
    QTest::addColumn<QString>("answer");  // to the question; "" when nothing was changed
    QTest::addColumn<bool>("editable");
    for (const char* how : {"arrow", "escape", "mouse"})
        for (const char* answer : {"yes", "no", "cancel"})
            QTest::addRow("%s-%s", how, answer) << QString::fromLatin1(how) << QString::fromLatin1(answer) << true;
    QTest::newRow("unchanged") << "escape" << "" << true;
    QTest::newRow("read-only never asks") << "mouse" << "" << false;
}

// Leaving the designer with a change (Publish ticked) asks first, with the designer still there
// under the question: Yes stores the flow and closes (the list reloads), No closes and stores
// nothing, Cancel stays with the change.
void TestFlowSaving::leaving()
{
    QFETCH(QString, how);
    QFETCH(QString, answer);
    QFETCH(bool, editable);
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    const std::string callid = f.api->flowList[0]["callid"].get<std::string>();
    Designer d(f, Designer::stored(f.api->flowList[0]), editable);
    QVERIFY(d.page);
    if (!editable)
        d.page->setChanged(true);  // a read-only page has nothing to save, whatever it holds
    auto* publish = d.page->findChild<QCheckBox*>("publishSwitch");
    if (!answer.isEmpty()) {
        QVERIFY(publish);
        publish->click();
    }
    d.leave(how);
    if (answer.isEmpty()) {
        QTRY_VERIFY(d.finished());
        QVERIFY(*d.finished());
        QVERIFY(!d.top());
        QCOMPARE(f.standin.count("/updateflow"), 0);
        return;
    }
    QTRY_VERIFY(d.top());
    QVERIFY(dialogText(d.top()).contains("Flow has changed, save it?"));
    QVERIFY2(d.full && d.full->isVisible(), "the designer went before the question was answered");
    QVERIFY(publish->isChecked());
    QVERIFY(pressInDialog(d.window.get(), answer));
    if (answer == QLatin1String("cancel")) {
        QTRY_VERIFY(!d.top());
        QVERIFY(d.full && d.full->isVisible());
        QCOMPARE(ZoFullPage::top(d.window.get()), d.full.data());
        QVERIFY(publish->isChecked());
        QVERIFY(d.page->changed());
        QCOMPARE(requestsUnderWay(f.api.get(), "/updateflow"), 0);
        QVERIFY(!d.finished());
        // Leaving again asks again.
        d.leave(how);
        QTRY_VERIFY(d.top());
        QVERIFY(dialogText(d.top()).contains("Flow has changed, save it?"));
        QCOMPARE(f.standin.count("/updateflow"), 0);
        return;
    }
    QTRY_VERIFY(d.finished());
    const bool yes = answer == QLatin1String("yes");
    QCOMPARE(*d.finished(), yes);
    QTRY_VERIFY(!d.full);
    QCOMPARE(f.standin.count("/updateflow"), yes ? 1 : 0);
    QCOMPARE(storedMember(f, callid, "type"), Json(yes ? "PUBLISHED" : ""));
    QCOMPARE(toastTexts(d.window.get()).contains(QStringLiteral("Flow saved successfully")), yes);
}

void TestFlowSaving::importIsAnEdit()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Designer d(f, Designer::stored(f.api->flowList[0]));
    QVERIFY(d.page);
    QVERIFY(!d.page->changed());
    auto write = [&f](const char* name, const QByteArray& bytes) {
        const QString path = f.profile.dir() + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    };
    // A file that is no flow document: the user reads our sentence, not the parser's, and the
    // design stays as it was.
    const size_t before = d.page->dashboard().elements.size();
    QVERIFY(!wait(d.page->importFlowFrom(write("notes.flow", "plain words, not JSON"))));
    QTRY_VERIFY(toastTexts(d.window.get()).contains(QStringLiteral("The file is not a valid FLOW file: notes.flow")));
    for (const QString& t : toastTexts(d.window.get()))
        QVERIFY(!t.contains(QStringLiteral("json"), Qt::CaseInsensitive));
    QCOMPARE(d.page->dashboard().elements.size(), before);
    QVERIFY(!d.page->changed());

    // An imported design is an edit: leaving right after asks to save it.
    const QString other = write("other.flow", QByteArray::fromStdString(f.api->flowList[1]["content"].get<std::string>()));
    QVERIFY(wait(d.page->importFlowFrom(other)));
    QVERIFY(d.page->changed());
    d.leave(QStringLiteral("escape"));
    QTRY_VERIFY(d.top());
    QVERIFY(dialogText(d.top()).contains("Flow has changed, save it?"));
    QVERIFY(pressInDialog(d.window.get(), "yes"));
    QTRY_VERIFY(d.finished());
    QVERIFY(storedContent(f, "f-meeting-0001").dump().find("Translate into English") != std::string::npos);
}

void TestFlowSaving::headerTexts()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Json route = Designer::stored(f.api->flowList[0]);
    const QString longName = QStringLiteral("A flow whose name goes on and on ").repeated(6);
    route["name"] = toStd(longName);
    Designer d(f, route);
    QVERIFY(d.page);
    // The publication labels are in the interface language.
    QCOMPARE(d.page->findChild<QLabel*>("publishLabel")->text(), QStringLiteral("Publish"));
    QCOMPARE(d.page->findChild<QLabel*>("publicLabel")->text(), QStringLiteral("Make Public"));
    // A long name is cut and leaves the address its room in the header, cut with an ellipsis.
    auto* header = d.page->findChild<QWidget*>("designHeader");
    auto* name = d.page->findChild<QLabel*>("flowName");
    auto* url = d.page->findChild<QLabel*>("flowUrl");
    QTRY_VERIFY(url->isVisible() && url->width() >= 160);
    QVERIFY(header->rect().contains(QRect(url->mapTo(header, QPoint(0, 0)), url->size())));
    QCOMPARE(name->toolTip(), longName);
    QVERIFY(name->text().endsWith(QChar(0x2026)));
    QCOMPARE(url->toolTip(), d.page->flowUrl());
}

void TestFlowSaving::publicationSwitches()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Designer d(f, Designer::stored(f.api->flowList[0]));  // private
    QVERIFY(d.page);
    auto* publish = d.page->findChild<QCheckBox*>("publishSwitch");
    auto* shared = d.page->findChild<QCheckBox*>("publicSwitch");
    QVERIFY(!publish->isChecked());
    QVERIFY(!shared->isEnabled());  // not before "Publish"
    publish->click();
    QCOMPARE(d.page->flowType(), QStringLiteral("PUBLISHED"));
    QVERIFY(d.page->changed());
    QVERIFY(shared->isEnabled());
    shared->click();
    QCOMPARE(d.page->flowType(), QStringLiteral("SHARED"));
    shared->click();
    QCOMPARE(d.page->flowType(), QStringLiteral("PUBLISHED"));
    shared->click();
    publish->click();  // off on a shared flow: private
    QCOMPARE(d.page->flowType(), QString());
    QVERIFY(!shared->isChecked());
    QVERIFY(!shared->isEnabled());

    // Made public and saved, the flow stays the user's own: opened again from the list, both
    // switches show on, and the templates are as they were.
    const size_t templates = f.standin.withData([](Json& dd) { return dd["workspace"]["templates"].size(); });
    publish->click();
    shared->click();
    QVERIFY(wait(d.page->saveflow()));
    QVERIFY(wait(f.api->getflowlist()));
    const std::string callid = f.api->flowList[0]["callid"].get<std::string>();
    QCOMPARE(f.api->flowList[0]["type"], Json("SHARED"));
    QCOMPARE(f.standin.withData([](Json& dd) { return dd["workspace"]["templates"].size(); }), templates);
    Designer again(f, Designer::stored(f.api->flowList[0]));
    QVERIFY(again.page);
    QVERIFY(again.page->findChild<QCheckBox*>("publishSwitch")->isChecked());
    QVERIFY(again.page->findChild<QCheckBox*>("publicSwitch")->isChecked());
    QCOMPARE(again.page->callId(), QString::fromStdString(callid));
}

// A flow whose stored content is not a flow document (a file of another kind imported as a
// flow) says so when it opens, once, and its test run sends nothing.
void TestFlowSaving::unreadableContentIsSaid()
{
    ServiceFixture f;
    f.signInDemo();
    Json route{{"isnew", false}, {"name", "pdf"}, {"callid", "c-not-a-flow"}, {"content", "%PDF-1.4 not a flow"},
               {"flowtype", ""}, {"flowalias", ""}, {"description", ""}};
    Designer d(f, route);
    QVERIFY(d.page);
    QTRY_VERIFY(d.top());
    QVERIFY(dialogText(d.top()).contains(QStringLiteral("The flow's content could not be read")));
    QVERIFY(d.page->dashboard().elements.empty());
    d.top()->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(!d.top());
    d.page->rebuild();
    QCoreApplication::processEvents();
    QVERIFY(!d.top());  // said once

    d.page->findChild<QToolButton*>("openTestWindow")->click();
    AIFlowTestWindow* w = d.page->testWindow();
    QVERIFY(w);
    w->findChild<QPushButton*>("runFlow")->click();
    QTRY_VERIFY(toastTexts(d.window.get()).contains(QStringLiteral("The flow has no nodes to run")));
    QVERIFY(w->messages().empty());
    QCOMPARE(f.standin.count("/flow/c-not-a-flow"), 0);
}

void TestFlowSaving::nameDialog()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Designer d(f, Designer::stored(f.api->flowList[0]));  // alias "meeting"
    QVERIFY(d.page);
    d.page->findChild<QToolButton*>("editName")->click();
    QTRY_VERIFY(d.top());
    ZoDialog* dlg = d.top();
    auto* name = dlg->findChild<QLineEdit*>("flowNameField");
    auto* alias = dlg->findChild<QLineEdit*>("flowAliasField");
    auto* confirm = dlg->findChild<QPushButton*>("confirm");
    auto* aliasError = dlg->findChild<QLabel*>("flowAliasError");
    QCOMPARE(alias->text(), QStringLiteral("meeting"));
    // A taken alias (the other flow's), then back to the opening one: the flag clears.
    alias->setText("translate");
    confirm->click();
    QTRY_VERIFY(aliasError->isVisibleTo(dlg));
    QCOMPARE(aliasError->text(), QStringLiteral("Alias is already in use, please re-enter"));
    alias->setText("meeting");
    name->clear();
    confirm->click();
    QTRY_VERIFY(dlg->findChild<QLabel*>("flowNameError")->isVisibleTo(dlg));
    QVERIFY(!aliasError->isVisibleTo(dlg));
    // A free alias and a name (the name's message goes as it is typed): the header follows and
    // the flow is saved. A cleared description stays cleared.
    name->setText("Meeting helper");
    QVERIFY(!dlg->findChild<QLabel*>("flowNameError")->isVisibleTo(dlg));
    alias->setText("meeting-2");
    // Enter in the description is a line break there; in a one-line field it confirms.
    auto* description = dlg->findChild<QPlainTextEdit*>("flowDescriptionField");
    description->clear();
    QTest::keyClick(description, Qt::Key_Return);
    QCOMPARE(description->toPlainText(), QStringLiteral("\n"));
    QCOMPARE(f.standin.count("/updateflow"), 0);
    description->clear();
    QTest::keyClick(alias, Qt::Key_Return);
    QTRY_COMPARE(d.page->flowName(), QStringLiteral("Meeting helper"));
    QTRY_COMPARE(f.standin.count("/updateflow"), 1);
    d.page->rebuild();
    QCOMPARE(d.page->findChild<QLabel*>("flowAlias")->toolTip(), QStringLiteral("meeting-2"));
    QCOMPARE(d.page->description(), QString());
    const Json body = Json::parse(f.standin.lastRequest("/updateflow")->body);
    QCOMPARE(body["alias"], Json("meeting-2"));
    QCOMPARE(body["description"], Json(""));
}

// A rename confirmed while Save's own save waits for the service is kept, and stored once that
// save has answered; until then leaving asks. Yes while a save runs closes the designer once that
// save has stored everything.
void TestFlowSaving::renameWhileSaving()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    const std::string callid = f.api->flowList[0]["callid"].get<std::string>();
    Designer d(f, Designer::stored(f.api->flowList[0]));
    QVERIFY(d.page);
    auto* save = d.page->findChild<QToolButton*>("saveFlow");
    auto* edit = d.page->findChild<QToolButton*>("editName");
    QVERIFY(save && edit);
    f.standin.hold("/updateflow", 1);
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_COMPARE(f.standin.held("/updateflow"), 1);

    QTest::mouseClick(edit, Qt::LeftButton);
    QLineEdit* name = nullptr;
    QTRY_VERIFY((name = inTopDialog<QLineEdit>(d.window.get(), "flowNameField")));
    name->setText("Meeting helper");
    QVERIFY(pressInDialog(d.window.get(), "confirm"));
    QTRY_VERIFY(!d.top());
    QCOMPARE(d.page->findChild<QLabel*>("flowName")->toolTip(), QStringLiteral("Meeting helper"));
    d.leave(QStringLiteral("escape"));
    QTRY_VERIFY(d.top());
    QVERIFY(dialogText(d.top()).contains("Flow has changed, save it?"));
    QVERIFY(pressInDialog(d.window.get(), "cancel"));
    QCOMPARE(f.standin.count("/updateflow"), 1);

    f.standin.release("/updateflow");
    QTRY_COMPARE(f.standin.count("/updateflow"), 2);
    QTRY_VERIFY(!d.page->changed());
    QCOMPARE(storedMember(f, callid, "name"), Json("Meeting helper"));
    bool listed = false;  // the client's list, which the flow list shows next
    for (const Json& e : f.api->flowList)
        listed = listed || (e["callid"] == callid && e["name"] == "Meeting helper");
    QVERIFY(listed);

    // Publish, Save held again, then leaving: Yes waits for that save and sends nothing more.
    f.standin.hold("/updateflow", 1);
    d.page->findChild<QCheckBox*>("publishSwitch")->click();
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_COMPARE(f.standin.held("/updateflow"), 1);
    d.leave(QStringLiteral("arrow"));
    QVERIFY(pressInDialog(d.window.get(), "yes"));
    QTRY_VERIFY(!d.top());
    QVERIFY(!d.finished());
    QVERIFY(d.full && d.full->isVisible());
    f.standin.release("/updateflow");
    QTRY_VERIFY(d.finished());
    QVERIFY(*d.finished());
    QCOMPARE(f.standin.count("/updateflow"), 3);
    QCOMPARE(storedMember(f, callid, "type"), Json("PUBLISHED"));
}

// The demo flow grown past the size that is read on a worker thread: its own nodes, then copies of
// them under new ids, unlinked. Answers the document and its number of nodes.
std::pair<std::string, size_t> savingLargeDocument(const std::string& content)
{
    Json doc = Json::parse(content);
    Json& elements = doc["elements"];
    const Json originals = elements;
    for (int copy = 0; doc.dump().size() < 160 * 1024; ++copy)
        for (Json e : originals) {
            e["id"] = e["id"].get<std::string>() + "-copy" + std::to_string(copy);
            e["next"] = Json::array();
            e["prev"] = Json::array();
            e["positionDy"] = e["positionDy"].get<double>() + 450.0 * (copy + 1);
            elements.push_back(std::move(e));
        }
    return {doc.dump(2), elements.size()};
}

// A large stored flow is read on a worker while the page already takes input. Meanwhile nothing
// overwrites it: Save is not offered and the canvas says that the flow loads, a save asked for
// otherwise (the name dialog's, leaving's) waits for the read, and what was edited meanwhile is
// kept, marked changed, and stored with the rest. The stand-in holds nothing back.
void TestFlowSaving::saveWaitsForALargeRead()
{
    ServiceFixture f;
    f.signInDemo();
    QVERIFY(wait(f.api->getflowlist()));
    const Json entry = f.api->flowList[0];
    const auto [content, count] = savingLargeDocument(entry["content"].get<std::string>());
    QVERIFY(wait(f.api->updateflow(toQString(entry["callid"].get<std::string>()), toQString(entry["name"].get<std::string>()),
                                   toQString(content), QStringLiteral("meeting"), QString(), QString())));
    QVERIFY(wait(f.api->getflowlist()));
    AIFlowComponents components;
    components.setDefinitions(wait(f.api->getcomponentdef()));
    QVERIFY(components.components.size() > 2);
    const Json paletteEntry = components.components[2];
    const auto storedCount = [&f, callid = entry["callid"].get<std::string>()] {
        const Json doc = storedContent(f, callid);
        return doc.is_object() ? doc["elements"].size() : size_t(0);
    };
    QCOMPARE(storedCount(), count);

    QWidget window;
    window.resize(1600, 1000);
    g_navigatorKey = &window;
    window.show();
    QWidget later;  // a window of its own: no toast of the first save in it
    later.resize(1600, 1000);
    later.show();
    const auto open = [&](QWidget* in) {
        auto* page = new AIFlowDesignHomepage(f.api.get(), true, Designer::stored(f.api->flowList[0]), in);
        page->resize(1600, 1000);
        page->show();
        return page;
    };

    // Edits while the read runs: a node dropped on the canvas and the flow published. The
    // designer is opened as the flow list opens it, so that it is left as a user leaves it.
    const DesignerClosed closed = std::make_shared<std::optional<bool>>();
    QPointer<AIFlowDesignHomepage> page = pushDesigner(&window, f.api.get(), Designer::stored(f.api->flowList[0]), true, closed);
    QVERIFY2(page, "the designer did not open");
    QVERIFY(page->isContentLoading());
    auto* save = page->findChild<QToolButton*>("saveFlow");
    QVERIFY(save);
    QVERIFY(!save->isEnabled());
    QCOMPARE(save->toolTip(), QStringLiteral("Loading the flow…"));
    auto* note = page->findChild<QWidget*>("flowContentLoading");
    QVERIFY(note && note->isVisibleTo(page));
    QCOMPARE(note->findChild<QLabel*>("flowContentLoadingText")->text(), QStringLiteral("Loading the flow…"));
    QVERIFY(page->dropEntry(paletteEntry, QPointF(700, 400)));
    page->findChild<QCheckBox*>("publishSwitch")->click();
    page->findChild<QToolButton*>("openTestWindow")->click();
    QVERIFY(page->testWindow());
    QVERIFY(!page->testWindow()->findChild<QPushButton*>("runFlow")->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(!page->isContentLoading());
    QCOMPARE(page->dashboard().elements.size(), count + 1);
    QVERIFY(page->changed());
    QCOMPARE(page->flowType(), QStringLiteral("PUBLISHED"));
    QVERIFY(save->isEnabled());
    QVERIFY(!note->isVisibleTo(page));
    QVERIFY(page->testWindow()->findChild<QPushButton*>("runFlow")->isEnabled());
    QCOMPARE(f.standin.count("/updateflow"), 1);  // the set-up's only
    page->testWindow()->findChild<QPushButton*>("closeTestWindow")->click();
    // Leaving asks, and stores the whole flow with the edits.
    leavePage(ZoFullPage::of(page), QStringLiteral("arrow"));
    QTRY_VERIFY(topDialog(&window));
    QVERIFY(pressInDialog(&window, "yes"));
    QTRY_VERIFY(*closed);
    QVERIFY(**closed);
    QCOMPARE(storedCount(), count + 1);
    QVERIFY(wait(f.api->getflowlist()));
    QCOMPARE(f.api->flowList[0]["type"], Json("PUBLISHED"));
    QTRY_VERIFY(!page);

    // Save asked for during the read (as the name dialog and leaving ask): it waits, then stores
    // the flow as read, and says so only then.
    page = open(&later);
    QVERIFY(page->isContentLoading());
    const int saves = f.standin.count("/updateflow");
    QCoro::Task<bool> saving = page->saveflow();
    QTest::mouseClick(page->findChild<QToolButton*>("saveFlow"), Qt::LeftButton);
    QVERIFY(toastTexts(&later).isEmpty());
    QVERIFY(wait(std::move(saving)));
    QCOMPARE(page->dashboard().elements.size(), count + 1);
    QCOMPARE(f.standin.count("/updateflow"), saves + 1);
    QCOMPARE(storedCount(), count + 1);
    QVERIFY(!page->changed());
    QTRY_VERIFY(toastTexts(&later).contains(QStringLiteral("Flow saved successfully")));
    delete page;

    // A page closed while its save waits stores nothing.
    page = open(&later);
    saving = page->saveflow();
    delete page;
    QVERIFY(!wait(std::move(saving)));
    QCOMPARE(f.standin.count("/updateflow"), saves + 1);
    QCOMPARE(storedCount(), count + 1);
    QThreadPool::globalInstance()->waitForDone();
}

// A flow without a name: where the name goes, the header says what is missing; Save is not
// offered (nor on leaving) until the name dialog gives it one, and nothing is sent before.
void TestFlowSaving::flowWithoutANameIsNotSaved()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Json{{"isnew", true}, {"name", ""}, {"callid", ""}, {"content", ""}, {"flowtype", ""}, {"flowalias", ""},
                       {"description", ""}});
    QVERIFY(d.page);
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    QVERIFY(d.page->changed());
    auto* name = d.page->findChild<QLabel*>("flowName");
    auto* save = d.page->findChild<QToolButton*>("saveFlow");
    QCOMPARE(name->toolTip(), QStringLiteral("Please enter a name"));
    QVERIFY(!save->isEnabled());
    QCOMPARE(save->toolTip(), QStringLiteral("Please enter a name"));
    QVERIFY(!wait(d.page->saveflow()));
    QTRY_VERIFY(toastTexts(d.window.get()).contains(QStringLiteral("Please enter a name")));

    // Leaving: Yes is not offered, Enter does nothing, Cancel stays.
    d.leave();
    QTRY_VERIFY(d.top());
    QVERIFY(dialogText(d.top()).contains("Flow has changed, save it?"));
    auto* yes = d.top()->findChild<QPushButton*>("yes");
    QVERIFY(yes && !yes->isEnabled());
    QTest::keyClick(d.top(), Qt::Key_Return);
    QVERIFY(d.top());
    d.top()->findChild<QPushButton*>("cancel")->click();
    QTRY_VERIFY(!d.top());
    QVERIFY(!d.finished());
    QVERIFY(d.full && d.full->isVisible());
    QCOMPARE(f.standin.count("/updateflow"), 0);

    // Named in the dialog: saved, and Save is offered.
    d.page->findChild<QToolButton*>("editName")->click();
    QTRY_VERIFY(d.top());
    d.top()->findChild<QLineEdit*>("flowNameField")->setText("Named at last");
    d.top()->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(f.standin.count("/updateflow"), 1);
    QTRY_VERIFY(!d.page->changed());
    QCOMPARE(name->toolTip(), QStringLiteral("Named at last"));
    QVERIFY(save->isEnabled());
    QCOMPARE(Json::parse(f.standin.lastRequest("/updateflow")->body)["name"], Json("Named at last"));
}

void TestFlowSaving::streamLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("plain lines") << QStringList{R"({"code":1,"data":"a"})", R"({"code":1,"data":"b"})"} << QStringList{"a", "b"};
    QTest::newRow("repeat grows one reply")
        << QStringList{R"({"repeat":1,"tips":"T: ","data":"a"})", R"({"repeat":1,"data":"b"})", R"({"repeat":1,"data":"c"})"}
        << QStringList{"T: abc"};
    QTest::newRow("an ordinary reply before the first repeat stays")
        << QStringList{R"({"data":"x"})", R"({"repeat":1,"tips":"T:","data":"a"})", R"({"repeat":1,"data":"b"})"}
        << QStringList{"x", "T:ab"};
    QTest::newRow("repeat replaces the reply before it")
        << QStringList{R"({"repeat":1,"tips":"T:","data":"a"})", R"({"data":"x"})", R"({"repeat":1,"data":"b"})"}
        << QStringList{"T:a", "T:ab"};
    QTest::newRow("a result right after a repeat line is not shown")
        << QStringList{R"({"repeat":1,"tips":"T:","data":"a"})", R"({"code":0,"data":{"answer":"ok","n":[1,2]}})"}
        << QStringList{"T:a"};
    QTest::newRow("the repeat goes on past a line that is not text")
        << QStringList{R"({"repeat":1,"tips":"T:","data":"a"})", R"({"data":{"k":1}})", R"({"repeat":1,"tips":"U:","data":"b"})"}
        << QStringList{"T:ab"};
    QTest::newRow("no data after a repeat line is not shown")
        << QStringList{R"({"repeat":1,"tips":"T:","data":"a"})", R"({"code":2})", R"({"data":"x"})"} << QStringList{"T:a", "x"};
    QTest::newRow("a result after a plain text line is shown")
        << QStringList{R"({"repeat":1,"tips":"T:","data":"a"})", R"({"data":"x"})", R"({"code":0,"data":{"answer":"ok"}})"}
        << QStringList{"T:a", "x", R"({"answer":"ok"})"};
    QTest::newRow("no data shows null") << QStringList{R"({"code":2})"} << QStringList{"null"};
    QTest::newRow("not JSON dropped, later lines kept")
        << QStringList{"oops", R"({"data":"a"})", "bad", "worse", R"({"data":"b"})"} << QStringList{"a", "b"};
    QTest::newRow("a line in two pieces") << QStringList{R"({"data":)", R"("joined"})"} << QStringList{"joined"};
    // Nesting past the parse cap makes a line unreadable, like text that is no JSON.
    const QString deep = QString(100000, '[') + QString(100000, ']');
    QTest::newRow("data nested 100,000 deep dropped")
        << QStringList{R"({"code":1,"data":)" + deep + "}", R"({"data":"a"})"} << QStringList{"a"};
    QTest::newRow("failed request line") << QStringList{R"({"code":-5,"data":"Component Call Fail"})"}
                                         << QStringList{"Component Call Fail"};
}

void TestFlowSaving::streamLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, shown);
    FlowTestStream stream;
    QStringList out;
    for (const QString& line : lines) {
        const FlowTestStream::Step step = stream.onLine(line);
        if (step.kind == FlowTestStream::Step::Kind::Append)
            out << step.text;
        else if (step.kind == FlowTestStream::Step::Kind::ReplaceLast && !out.isEmpty())
            out.last() = step.text;
    }
    QCOMPARE(out, shown);
}

void TestFlowSaving::testRuns()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Designer d(f, Designer::stored(f.api->flowList[1]));  // Translator: GET with "text"
    QVERIFY(d.page);
    d.page->findChild<QToolButton*>("openTestWindow")->click();
    AIFlowTestWindow* w = d.page->testWindow();
    QVERIFY(w && w->isVisible());
    QVERIFY(!d.page->findChild<QWidget*>("floatingButtons")->isVisible());
    QCOMPARE(w->inputAreaHeight(), 58 + 35);
    // The one parameter's field shows whole in that height, without a scroll bar.
    QLineEdit* field = w->parameterForm()->fields(QStringLiteral("text")).value(0);
    QTRY_VERIFY(field && field->isVisible());
    auto* formScroll = w->parameterForm()->findChild<QScrollArea*>();
    QVERIFY(formScroll);
    QVERIFY(!formScroll->verticalScrollBar()->isVisible());
    const QRect shown(field->mapTo(formScroll->viewport(), QPoint(0, 0)), field->size());
    QVERIFY2(formScroll->viewport()->rect().contains(shown), qPrintable(QStringLiteral("%1 %2").arg(shown.height()).arg(formScroll->viewport()->height())));
    QVERIFY(field->height() >= field->sizeHint().height());
    // Test values go into the input node and mark the flow changed.
    d.page->setChanged(false);
    QLineEdit* text = w->parameterForm()->fields(QStringLiteral("text")).value(0);
    QVERIFY(text);
    text->setFocus();
    QTest::keyClicks(text, "hello");
    QCOMPARE(d.page->dashboard().elements[0]->data["properties"]["Parameter"]["value"][0]["text"], Json("hello"));
    QVERIFY(d.page->changed());

    w->findChild<QPushButton*>("runFlow")->click();
    QTRY_COMPARE(w->messages().size(), size_t(2));
    QVERIFY(w->messages()[0].request);
    QCOMPARE(w->messages()[0].result, QStringLiteral(R"({"text":"hello"})"));
    QVERIFY(w->messages()[1].result.contains(QStringLiteral(R"("inputs":{"text":"hello"})")));
    QCOMPARE(f.standin.lastRequest("/flow/f-translate-0002")->param("text").value_or(""), std::string("hello"));

    // Streamed: node lines and one growing reply; the result, which comes right after the growing
    // reply's last piece, is not shown.
    w->findChild<QPushButton*>("clearConversation")->click();
    QCOMPARE(w->messages().size(), size_t(0));
    QCOMPARE(w->parameterForm()->fields(QStringLiteral("text")).value(0)->text(), QStringLiteral("hello"));
    w->setDebug(true);
    w->findChild<QPushButton*>("runFlow")->click();
    QTRY_COMPARE(w->messages().size(), size_t(1 + 3 + 1));
    QTRY_COMPARE(requestsUnderWay(f.api.get()), 0);
    QCOMPARE(w->messages().size(), size_t(1 + 3 + 1));
    QCOMPARE(w->messages()[1].result, QStringLiteral("running FLOWINPUT1"));
    QCOMPARE(w->messages()[4].result, QStringLiteral("LLM: 已收到参数 / parameters received"));

    // The stream of a run is Run's work until its last line: Run turns meanwhile, and a press or
    // Enter in a field starts no second run.
    w->findChild<QPushButton*>("clearConversation")->click();
    f.standin.withData([](standin::Json& d) { d["stream_script"]["/flow/f-translate-0002"] = standin::Json{{"holdAfter", 2}}; });
    auto* run = w->findChild<QPushButton*>("runFlow");
    // The run before has ended: Run no longer turns.
    QTRY_VERIFY(!zoIsBusy(run));
    const int runs = f.standin.count("/flow/f-translate-0002");
    QTest::mouseClick(run, Qt::LeftButton);
    QTRY_COMPARE(w->messages().size(), size_t(1 + 2));
    QTRY_COMPARE(f.standin.held("/flow/f-translate-0002"), 1);
    QVERIFY(zoIsBusy(run));
    QTest::mouseClick(run, Qt::LeftButton);
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(requestsUnderWay(f.api.get(), "/flow/f-translate-0002"), 1);
    f.standin.release("/flow/f-translate-0002");
    QTRY_VERIFY(!zoIsBusy(run));
    QCOMPARE(w->messages().size(), size_t(1 + 3 + 1));
    QCOMPARE(f.standin.count("/flow/f-translate-0002"), runs + 1);

    // A run that fails says so.
    w->setDebug(false);
    f.standin.fault("/flow/f-translate-0002", standin::Fault{0, R"({"code":3})"});
    w->findChild<QPushButton*>("runFlow")->click();
    QTRY_COMPARE(w->messages().back().result, QStringLiteral("Call Error"));

    w->findChild<QPushButton*>("closeTestWindow")->click();
    QVERIFY(!d.page->testWindowOpen());
    QVERIFY(d.page->findChild<QWidget*>("floatingButtons")->isVisible());
}

void TestFlowSaving::longStreamTouchesOnlyItsRow()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Designer d(f, Designer::stored(f.api->flowList[1]));
    QVERIFY(d.page);
    d.page->setTestWindowOpen(true);
    AIFlowTestWindow* w = d.page->testWindow();
    w->setDebug(true);
    auto stream = [&f](int lines, bool repeat) {
        std::string body;
        for (int i = 0; i < lines; ++i)
            body += (repeat ? Json{{"code", 1}, {"repeat", true}, {"tips", "T:"}, {"data", "x"}}
                            : Json{{"code", 1}, {"data", "line " + std::to_string(i)}})
                        .dump() +
                    "\n";
        f.standin.fault("/flow/f-translate-0002", standin::Fault{0, body});
    };
    // 50 messages: a request and 49 replies.
    stream(49, false);
    w->findChild<QPushButton*>("runFlow")->click();
    QTRY_COMPARE(w->messages().size(), size_t(50));
    QWidget* list = w->findChild<QWidget*>("testMessageList");
    QList<QPointer<QWidget>> earlier;
    for (QWidget* row : list->findChildren<QWidget*>(QRegularExpression("^test(Request|Reply)$"), Qt::FindDirectChildrenOnly))
        earlier << row;
    QCOMPARE(earlier.size(), 50);

    // 2,000 lines of one growing text: one request row and one reply row are made, the earlier
    // rows stay as they were.
    struct RowCounter : QObject {
        int added = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child()->isWidgetType())
                ++added;
            return false;
        }
    } counter;
    list->installEventFilter(&counter);
    stream(2000, true);
    // Run turns until the stream of its run has ended.
    QTRY_VERIFY(!zoIsBusy(w->findChild<QPushButton*>("runFlow")));
    w->findChild<QPushButton*>("runFlow")->click();
    QTRY_COMPARE(w->messages().back().result.size(), qsizetype(2 + 2000));
    QCOMPARE(w->messages().size(), size_t(52));
    QCOMPARE(counter.added, 2);
    for (const QPointer<QWidget>& row : earlier)
        QVERIFY(row);
    QCOMPARE(list->findChildren<QWidget*>(QRegularExpression("^test(Request|Reply)$"), Qt::FindDirectChildrenOnly).size(), 52);
    list->removeEventFilter(&counter);
}

QTEST_MAIN(TestFlowSaving)
#include "test_flow_saving.moc"
