// ctest-label: screen
// The flow designer driven through its widgets against the stand-in: a new flow's nodes, drops,
// zoom, ".flow" files, the node cards and their editors, the link rules and the mappings.

#include "dialog_helpers.h"
#include "fixture.h"
#include "leave_page.h"

#include "workspace/af_flow_design.h"
#include "workspace/af_flow_design_card.h"
#include "workspace/af_flow_design_links.h"
#include "workspace/af_flow_design_test.h"
#include "workspace/zo_common_dictinput.h"
#include "workspace/diagram/ui/draw_arrow.h"
#include "workspace/diagram/ui/element_widget.h"
#include "workspace/diagram/ui/flow_chart.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_theme.h"
#include "service/zo_globalvar.h"
#include "state/root_state.h"
#include "workspace/zo_keyvalue.h"

#include <QFrame>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QMenu>
#include <QToolButton>

using namespace testsupport;

namespace {

// A flow designer page in a window of its own, with a route record as its input. The
// ServiceFixture must outlive it, because the page gets a bare pointer to f.api; the tests get
// this by declaring the fixture first, so that it is destroyed last.
struct Designer {
    Designer(ServiceFixture& f, Json route, bool editable = true)
    {
        window = std::make_unique<QWidget>();
        window->resize(1600, 1000);
        // The global navigator is pointed at this window before the page is built. A second
        // Designer in the same test takes it over, as the read-only page in dropsAndReadOnly does.
        g_navigatorKey = window.get();
        // The window is the page's parent and deletes it, so the plain page pointer stays valid
        // exactly as long as the window lives.
        page = new AIFlowDesignHomepage(f.api.get(), editable, std::move(route), window.get());
        page->resize(1600, 1000);
        window->show();
        // A new flow's first nodes and the palette entries need the definitions, so the
        // constructor polls until they are in. On a timeout the macro records the failure and
        // returns from the constructor, not from the test that called it.
        QTRY_VERIFY(page->definitionsLoaded());
    }
    static Json newFlow(const std::string& name = "New one")
    {
        // The route has the same seven keys as stored(), but with isnew set and no callid or
        // content, so the page has to make its own id and its own first nodes.
        return Json{{"isnew", true}, {"name", name}, {"callid", ""}, {"content", ""},
                    {"flowtype", ""}, {"flowalias", ""}, {"description", ""}};
    }
    static Json stored(const Json& entry)
    {
        // The service's entry and the page's route name two fields differently: "type" becomes
        // "flowtype" and "alias" becomes "flowalias". The rest is carried over under the same
        // names.
        return Json{{"isnew", false},          {"name", entry["name"]},   {"callid", entry["callid"]},
                    {"content", entry["content"]}, {"flowtype", entry["type"]}, {"flowalias", entry["alias"]},
                    {"description", entry["description"]}};
    }
    AIFlowNodeCard* card(const FlowElementPtr& e) const
    {
        // Cards are matched by element id, and hidden ones are skipped. isHidden() is about the
        // card itself, so a card whose parent isn't shown yet still counts. The search runs anew
        // at each call, which lets callers poll while the canvas makes or replaces cards.
        for (auto* c : page->findChildren<AIFlowNodeCard*>())
            if (c->elementId() == e->id && !c->isHidden())
                return c;
        // Null means the canvas has no shown card for this element at the moment. Callers wait
        // with QTRY_VERIFY(d.card(e)) before they use the result.
        return nullptr;
    }
    // The palette entry of a node type.
    Json entry(const std::string& type) const
    {
        for (const Json& e : page->components().components)
            if (e["name"] == type)
                return e;
        // A type that isn't in the palette gives a null Json rather than a failure here; the test
        // then fails at the drop that uses it.
        return Json();
    }
    std::unique_ptr<QWidget> window;
    AIFlowDesignHomepage* page;
};

// A node record of a type, with the link flags and ports the rules read.
FlowElementPtr node(const std::string& type, bool multiin = false, bool multiout = false, Json inputs = Json::array({"ALL"}))
{
    // The defaults describe the strictest link flags, one input and one output, with "ALL" as the
    // accepted ports. Tests loosen them one by one, so that a verdict can be put down to a single
    // flag.
    FlowElementOptions o;
    o.size = QSizeF(250, 350);
    o.data = Json{{"title", type}, {"type", type}, {"InputPorts", inputs}, {"multiinput", multiin},
                  {"multioutput", multiout}, {"OutputMapValue", Json::array()}};
    return FlowElement::create(o);
}

void link(Dashboard& d, FlowElement& a, FlowElement& b)
{
    // This adds the link straight to the dashboard, with no check of the link rules and no mapping
    // dialog. Tests of the rules call checkFlowLink or onLinkRequest themselves. The target is
    // looked up by id, so it must already be in the dashboard.
    d.addNextById(a, b.id, ArrowParams::create());
}

// Where a widget of a card lies on the canvas.
QRect onCanvas(AIFlowDesignHomepage* page, const QWidget* w)
{
    return QRect(w->mapTo(page->chart(), QPoint(0, 0)), w->size());
}

}  // namespace

// QtTest runs each private slot as a test, apart from init() and the slots ending in _data, which
// supply the rows for the test of the same name. The order of the declarations is the order of the
// runs.
class TestFlowDesigner : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row. The tests match dialog and
    // menu texts in English, so a language left over from elsewhere must not reach them.
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void newFlowGetsInputAndOutput();
    void storedFlowLoadsUnchanged();
    void dropsAndReadOnly();
    void zoomSteps_data();
    void zoomSteps();
    void cardShadowAtEveryZoom();
    void cardColoursFollowTheTheme();
    void exportAndImportScale();
    void flowMenuLooks();
    void importShowsTheWholeFlow();
    void editorChoice_data();
    void editorChoice();
    void cardEditsKeepFocusAndMark();
    void toolbarByType();
    void flowChoiceFollows();
    void linkRules_data();
    void linkRules();
    void acceptedLinkMapsParameters();
    void parameterKeys_data();
    void parameterKeys();
    void deletingNodeDropsItsMapping();
    void bigStoredFlowStaysUsable();
    void testWindowRunsWithEnter();
};

void TestFlowDesigner::newFlowGetsInputAndOutput()
{
    // The route of a new flow has no content, so both nodes here are made by the page itself. They
    // come some time after the constructor returns, hence the polling for two elements before
    // anything is read from them.
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    Dashboard& dash = d.page->dashboard();
    QTRY_COMPARE(dash.elements.size(), size_t(2));
    QCOMPARE(dash.elements[0]->data["type"], Json("FLOWINPUT"));
    QCOMPARE(dash.elements[1]->data["type"], Json("FLOWOUTPUT"));
    // Drop points (550, 350) and (1250, 350): centres (200, 200) and (900, 200).
    const FlowElement& in = *dash.elements[0];
    // A node takes up its size plus its handler size on the canvas, so its centre lies 7.5 beyond
    // half the size in each direction. With a width of 250, position.x is 200 - 125 - 7.5 = 67.5.
    QCOMPARE(in.position + QPointF(in.size.width() / 2 + 7.5, in.size.height() / 2 + 7.5), QPointF(200, 200));
    QVERIFY(d.page->changed());
    // The route passed an empty callid, so this id was made by the page. The flow's address must
    // end in the same id.
    QCOMPARE(d.page->callId().size(), 36);
    QVERIFY(d.page->flowUrl().endsWith(QStringLiteral("/flow/") + d.page->callId()));
    // The palette offers the types from the third on.
    QTRY_COMPARE(d.page->findChildren<QFrame*>("paletteTile").size(), 3);
    // Each tile shows the service's picture of its type.
    auto* picture = d.page->findChildren<QFrame*>("paletteTile")[0]->findChild<QLabel*>("tilePicture");
    // The picture comes from the service after the tile is already there, so the test waits for a
    // non-null pixmap instead of reading it once.
    QTRY_VERIFY(!picture->pixmap().isNull());
    // The last node made is selected and shows its toolbar.
    QCOMPARE(d.page->selectedIndex(), 1);
    QTRY_VERIFY(d.card(dash.elements[1]) && d.card(dash.elements[1])->toolbar() &&
                d.card(dash.elements[1])->toolbar()->isVisible());
}

void TestFlowDesigner::storedFlowLoadsUnchanged()
{
    // The flow list has to be fetched before flowList is indexed. The route is then built from the
    // fetched entry, as it would be for a flow opened from the list.
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    const Json entry = f.api->flowList[1];
    Designer d(f, Designer::stored(entry));
    QCOMPARE(d.page->dashboard().elements.size(), size_t(3));
    // Loading a stored flow must not count as an edit, or leaving an untouched flow would ask
    // about unsaved changes.
    QVERIFY(!d.page->changed());
    QCOMPARE(d.page->callId(), QString::fromStdString(entry["callid"]));
    QCOMPARE(d.page->findChild<QLabel*>("flowAlias")->toolTip(), QStringLiteral("translate"));
    // The stored records are completed from the definitions once the definitions arrived.
    const Json& llm = d.page->dashboard().elements[1]->data;
    // llm is a reference into the element's own record, so the poll sees the record being
    // completed in place. The wait has to come before at(), which throws when the key is absent.
    QTRY_VERIFY(llm.contains("multiinput"));
    QCOMPARE(llm.at("multiinput"), Json(true));
}

void TestFlowDesigner::dropsAndReadOnly()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    // A new flow starts out marked as changed, as newFlowGetsInputAndOutput checks. The mark is
    // cleared here so that the refused drops below can be shown to leave it clear.
    d.page->setChanged(false);
    const Json llm = d.entry("LLM");
    QVERIFY(!d.page->dropEntry(llm, QPointF(279, 500)));  // over the palette
    QVERIFY(!d.page->dropEntry(Json{{"name", "LLM"}}, QPointF(600, 500)));  // not a palette entry
    QCOMPARE(d.page->dashboard().elements.size(), size_t(2));
    QVERIFY(!d.page->changed());
    // The palette ends at x = 280: the drop at 279 above is refused, while 280 is already canvas.
    // The accepted node is the third on the canvas and is named LLM3, is selected and marks the
    // flow as changed.
    QVERIFY(d.page->dropEntry(llm, QPointF(280, 500)));
    QCOMPARE(d.page->dashboard().elements.size(), size_t(3));
    QCOMPARE(d.page->dashboard().elements[2]->data["name"], Json("LLM3"));
    QCOMPARE(d.page->selectedIndex(), 2);
    QVERIFY(d.page->changed());

    wait(f.api->getflowlist(QStringLiteral("SHARED")));
    // The last argument makes this second page read-only. It has its own window, so its dialogs
    // are looked up under ro.window and not under the first page's window.
    Designer ro(f, Designer::stored(f.api->sharedFlowList[0]), false);
    QVERIFY(!ro.page->dropEntry(ro.entry("LLM"), QPointF(600, 500)));
    QTRY_VERIFY(dialogText(topDialog(ro.window.get())).contains("Cannot modify flow"));
    QCOMPARE(ro.page->dashboard().elements.size(), size_t(3));
    QVERIFY(!ro.page->findChild<QToolButton*>("editName"));
    // isVisibleTo asks whether the box would show if the page did, so the result doesn't depend on
    // the state of the window itself.
    QVERIFY(!ro.page->findChild<QWidget*>("publishBox")->isVisibleTo(ro.page));
    // A read-only page shows no node toolbar, even on the selected node.
    ro.page->updateElementSelected(*ro.page->dashboard().elements[1]);
    QTRY_VERIFY(ro.card(ro.page->dashboard().elements[1]));
    auto* bar = ro.card(ro.page->dashboard().elements[1])->toolbar();
    // Either outcome is fine: the card may never have built a toolbar, or it may keep one that
    // stays hidden.
    QVERIFY(!bar || !bar->isVisible());
}

void TestFlowDesigner::zoomSteps_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<bool>("in");
    QTest::addColumn<double>("expected");
    // The rows fit steps of a factor of 1.2: 1.8 x 1.2 = 2.16 is cut to 2.0, 1.0 goes to 1.2 and
    // back, and 0.28 / 1.2 = 0.233 is refused. A zoom of 2.4, already above the cap, must stay as
    // it is instead of being pulled down to 2.0.
    QTest::newRow("1.8 in caps at 2") << 1.8 << true << 2.0;
    QTest::newRow("2 in stays") << 2.0 << true << 2.0;
    QTest::newRow("above the cap in never lowers") << 2.4 << true << 2.4;
    QTest::newRow("1 in") << 1.0 << true << 1.2;
    QTest::newRow("1.2 out") << 1.2 << false << 1.0;
    QTest::newRow("0.28 out refused") << 0.28 << false << 0.28;
}

void TestFlowDesigner::zoomSteps()
{
    QFETCH(double, start);
    QFETCH(bool, in);
    QFETCH(double, expected);
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    // The zoom is set directly on the dashboard, past the buttons' limits, which is how a start of
    // 2.4 can be reached at all.
    d.page->dashboard().setZoomFactor(start);
    QCOMPARE(d.page->zoom(), start);
    d.page->findChild<QToolButton*>(in ? "zoomIn" : "zoomOut")->click();
    // Stepping works in floating point, so the result is compared with a small tolerance and not
    // for equal bits.
    QVERIFY(qAbs(d.page->zoom() - expected) < 1e-9);
}

// A card casts its grey shadow to the right and below it at every zoom the buttons reach, down to
// the smallest and back.
void TestFlowDesigner::cardShadowAtEveryZoom()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    const FlowElementPtr input = d.page->dashboard().elements[0];
    // The canvas as shown, right beside the card's lower half and right below its left part (the
    // node's view, which paints the shadow, reaches only a few pixels beyond the card at the
    // smallest zoom): the shadow's grey there, else the light canvas.
    const auto shadowed = [&] {
        // The card is looked up again on each call, since a zoom step may replace it. A missing
        // card or frame gives false, which the polling callers take as "not yet".
        AIFlowNodeCard* card = d.card(input);
        QFrame* frame = card ? card->findChild<QFrame*>("nodeCard") : nullptr;
        if (!frame)
            return false;
        const QRect box = onCanvas(d.page, frame);
        const QImage shown = d.page->chart()->grab().toImage();
        // QRect::right() and bottom() are the last pixels inside the frame, so one more is the
        // first pixel outside it. A grey value under 200 counts as shadow; the light canvas is
        // brighter than that. Both spots must be dark for the shadow to lie to the right and
        // below.
        const int beside = qGray(shown.pixel(box.right() + 1, box.top() + box.height() * 3 / 4));
        const int below = qGray(shown.pixel(box.left() + box.width() / 3, box.bottom() + 1));
        return beside < 200 && below < 200;
    };
    QTRY_VERIFY(d.card(input));
    QVERIFY(shadowed());
    auto* zoomOut = d.page->findChild<QToolButton*>("zoomOut");
    auto* zoomIn = d.page->findChild<QToolButton*>("zoomIn");
    QVERIFY(zoomOut && zoomIn);
    int steps = 0;
    // The loop clicks until a click no longer changes the zoom. Starting before at 0 lets the
    // first pass run, as no zoom is 0. The last, refused click is counted in steps too.
    for (double before = 0; d.page->zoom() != before; ++steps) {
        before = d.page->zoom();
        zoomOut->click();
        QTRY_VERIFY2(d.card(input) && shadowed(), qPrintable(QStringLiteral("no shadow at zoom %1").arg(d.page->zoom())));
    }
    QVERIFY2(d.page->zoom() < 0.3, qPrintable(QString::number(d.page->zoom())));
    // This makes sure the loop really walked through the range. Steps of 1.2 down from 1.0 reach 1
    // / 1.2^7 = 0.279 after seven clicks, and the eighth is refused, which gives eight passes.
    QVERIFY(steps > 5);
    // Because the refused click was counted, this goes one step beyond the starting zoom. The
    // shadow is therefore also checked once above the zoom the page opened with.
    for (int i = 0; i < steps; ++i) {
        zoomIn->click();
        QTRY_VERIFY2(shadowed(), qPrintable(QStringLiteral("no shadow at zoom %1").arg(d.page->zoom())));
    }
}

// A switch of theme repaints the open cards in the new theme's colours: the card, the space
// between its editors, the editors' boxes and the selected node's toolbar.
void TestFlowDesigner::cardColoursFollowTheTheme()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    const FlowElementPtr input = d.page->dashboard().elements[0];
    const FlowElementPtr output = d.page->dashboard().elements[1];  // selected, as the last made
    QTRY_VERIFY(d.card(input) && d.card(input)->findChild<QFrame*>("propertyBox"));
    QTRY_VERIFY(d.card(output) && d.card(output)->toolbar() && d.card(output)->toolbar()->isVisible());
    // The theme is kept in a store shared by the whole process. A failing check returns from the
    // test early, so the light theme is brought back by a destructor; otherwise later tests would
    // run in the dark one.
    struct LightAgain {
        ~LightAgain()
        {
            if (rootStore().state().theme.brightness == Brightness::Dark)
                rootStore().dispatch(ChangeThemeEvent());
        }
    } lightAgain;
    // Inside the card's margin, between the header and the first box, inside a box's margin and
    // inside the toolbar's.
    const auto colours = [&] {
        AIFlowNodeCard* card = d.card(input);
        QFrame* frame = card ? card->findChild<QFrame*>("nodeCard") : nullptr;
        QFrame* box = card ? card->findChild<QFrame*>("propertyBox") : nullptr;
        QWidget* toolbar = d.card(output) ? d.card(output)->toolbar() : nullptr;
        // An empty list never equals the four expected colours, so a part that isn't built yet
        // makes the polling comparison try again instead of reading through a null pointer.
        if (!frame || !box || !toolbar)
            return QList<QRgb>();
        const QRect cardBox = onCanvas(d.page, frame);
        const QRect boxBox = onCanvas(d.page, box);
        const QRect toolbarBox = onCanvas(d.page, toolbar);
        const QImage shown = d.page->chart()->grab().toImage();
        // The samples lie 3 pixels from an edge so that they hit plain background and not text or
        // an editor. Their order must match the list in expected: card, gap above the box, box,
        // toolbar. Only the third uses the panel colour.
        return QList<QRgb>{shown.pixel(cardBox.left() + 3, cardBox.center().y()),
                           shown.pixel(boxBox.center().x(), boxBox.top() - 3),
                           shown.pixel(boxBox.left() + 3, boxBox.center().y()),
                           shown.pixel(toolbarBox.left() + 3, toolbarBox.center().y())};
    };
    const auto expected = [](const zo_theme_color& c) {
        return QList<QRgb>{c.background.rgb(), c.background.rgb(), c.panel.rgb(), c.background.rgb()};
    };
    QCOMPARE(colours(), expected(zo_theme::light()));
    // The event flips the theme rather than setting one, so two dispatches lead back to light. The
    // repaint follows later, hence the polling after each.
    rootStore().dispatch(ChangeThemeEvent());
    QTRY_COMPARE(colours(), expected(zo_theme::dark()));
    rootStore().dispatch(ChangeThemeEvent());
    QTRY_COMPARE(colours(), expected(zo_theme::light()));
}

// The flow menu: two entries 48 high in text of 14, and the same menu style at every opening.
void TestFlowDesigner::flowMenuLooks()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    auto* menu = d.page->findChild<QMenu*>("flowMenuEntries");
    QVERIFY(menu);
    // The style is noted before the first opening. A style set anew whenever the menu opens would
    // show up as a different pointer in one of the two passes.
    QStyle* style = menu->style();
    for (int opening = 0; opening < 2; ++opening) {
        menu->popup(QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->font().pixelSize(), 14);
        QCOMPARE(menu->style(), style);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Export Flow"));
        QVERIFY(menu->actionGeometry(menu->actions()[0]).height() >= 48);
        menu->hide();
    }
}

void TestFlowDesigner::exportAndImportScale()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    d.page->dashboard().setZoomFactor(1.5);
    const QString out = f.profile.dir() + QStringLiteral("/out.flow");
    QString suggestedName;
    // This stands in for the file dialog and answers at once. The captures of a coroutine lambda
    // live in the lambda object, which pickSavePath keeps while the coroutine runs; suggestedName
    // is taken by reference and must outlive it as well.
    d.page->pickSavePath = [out, &suggestedName](QString suggested) -> QCoro::Task<QString> {
        suggestedName = suggested;
        co_return out;
    };
    d.page->exportFlow();
    QTRY_VERIFY(QFile::exists(out));
    QCOMPARE(suggestedName, QStringLiteral("New one.flow"));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Json doc = Json::parse(file.readAll().toStdString());
    // Sizes are written as they are at the current zoom: a node 250 wide at zoom 1 is stored as
    // 250 x 1.5 = 375.
    QCOMPARE(doc["elements"][0]["size.width"].get<double>(), 375.0);  // as shown, at 1.5

    // A zoom-1 document imported at zoom 1.5 is brought to the canvas's zoom, and only after
    // the user confirmed.
    const QString in = f.profile.dir() + QStringLiteral("/in.flow");
    QFile inFile(in);
    QVERIFY(inFile.open(QIODevice::WriteOnly));
    wait(f.api->getflowlist());
    inFile.write(QByteArray::fromStdString(f.api->flowList[0]["content"].get<std::string>()));
    // Closing flushes the written text to disk, so that the import reads the full document.
    inFile.close();
    d.page->pickOpenPath = [in]() -> QCoro::Task<QString> { co_return in; };
    d.page->importFlow();
    QTRY_VERIFY(topDialog(d.window.get()));
    // Cancelling must leave the canvas alone: still two nodes, the first of them the input node
    // that was there before.
    QVERIFY(pressInDialog(d.window.get(), "cancel"));
    QCOMPARE(d.page->dashboard().elements[0]->data["type"], Json("FLOWINPUT"));
    QCOMPARE(d.page->dashboard().elements.size(), size_t(2));
    d.page->importFlow();
    QTRY_VERIFY(topDialog(d.window.get()));
    QVERIFY(pressInDialog(d.window.get(), "confirm"));
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(3));
    // The imported node is 250 x 350 in its file and is scaled by 1.5 to 375 x 525. The canvas
    // keeps its own zoom; the document is fitted to it and not the other way round.
    QCOMPARE(d.page->dashboard().elements[0]->size, QSizeF(375, 525));
    QCOMPARE(d.page->zoom(), 1.5);
}

// An imported flow lies wholly in sight, centred in the canvas, its links' bend points moved with
// it; the nodes keep their places relative to each other.
void TestFlowDesigner::importShowsTheWholeFlow()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    Dashboard& dash = d.page->dashboard();
    // Centring depends on the size of the canvas, which is known only once the layout has run.
    // Importing earlier would centre the flow in the wrong area.
    QTRY_VERIFY(dash.size.width() > 800 && dash.size.height() > 500);
    wait(f.api->getflowlist());
    Json doc = Json::parse(f.api->flowList[0]["content"].get<std::string>());
    // The stored flow is given one bend point on its first link, so that the test can see whether
    // bend points move along with the nodes.
    doc["elements"][0]["next"][0]["pivots"] = Json::array({Json{{"pivot.dx", 370.0}, {"pivot.dy", 700.0}}});
    const QString in = f.profile.dir() + QStringLiteral("/wide.flow");
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(doc.dump(2)));
    file.close();
    // importFlowFrom takes the path directly, with neither the file picker nor the question that
    // importFlow puts first.
    QVERIFY(wait(d.page->importFlowFrom(in)));
    QCOMPARE(dash.elements.size(), size_t(3));
    QRectF box;
    // The handler size is added because a node covers that much more of the canvas than its size
    // says. The box starts out null, and uniting a null rectangle with another gives the other
    // one.
    for (const FlowElementPtr& e : dash.elements)
        box |= QRectF(e->position, e->size + QSizeF(e->handlerSize, e->handlerSize));
    const QPointF pivot = dash.elements[0]->next[0]->pivots[0]->pivot();
    // QRectF's union ignores a null rectangle, so the bend point is widened to 2 x 2; as a bare
    // point it would not enter the box.
    box |= QRectF(pivot - QPointF(1, 1), QSizeF(2, 2));
    QVERIFY2(QRectF(QPointF(0, 0), dash.size).contains(box), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    QVERIFY(qAbs(box.center().x() - dash.size.width() / 2) < 1);
    QVERIFY(qAbs(box.center().y() - dash.size.height() / 2) < 1);
    QCOMPARE(dash.elements[1]->position - dash.elements[0]->position, QPointF(340, 0));
    // Both differences are the ones in the file, since the canvas is at zoom 1. The bend point was
    // stored at (370, 700) and the first node therefore at (80, 120), which gives (290, 580)
    // before and after the move.
    QCOMPARE(pivot - dash.elements[0]->position, QPointF(290, 580));
}

void TestFlowDesigner::editorChoice_data()
{
    using Kind = AIFlowNodeCard::EditorKind;
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("kind");
    // The rows fix the order of the rules. A numeric type with a maximum gets a spin editor, even
    // when it also has a dict; maxLength counts for strings only; a number without a maximum and
    // an unknown type fall back to a single line.
    QTest::newRow("number with maximum") << R"({"type":"number","minimum":0,"maximum":2,"default":0.7})" << int(Kind::Spin);
    QTest::newRow("integer with maximum") << R"({"type":"integer","minimum":1,"maximum":10})" << int(Kind::Spin);
    QTest::newRow("number without maximum") << R"({"type":"number","minimum":0})" << int(Kind::Line);
    QTest::newRow("maximum beats dict") << R"({"type":"integer","maximum":3,"dict":["a"]})" << int(Kind::Spin);
    QTest::newRow("dict") << R"({"type":"string","dict":["a","b"],"value":"a"})" << int(Kind::Dropdown);
    QTest::newRow("long text") << R"({"type":"string","maxLength":4096})" << int(Kind::MultiLine);
    QTest::newRow("maxLength on a number") << R"({"type":"number","maxLength":4096})" << int(Kind::Line);
    QTest::newRow("object") << R"({"type":"object","value":{}})" << int(Kind::Object);
    QTest::newRow("other type") << R"({"type":"weird"})" << int(Kind::Line);
}

void TestFlowDesigner::editorChoice()
{
    QFETCH(QString, property);
    QFETCH(int, kind);
    // editorKind is static and reads nothing but the property record, so this needs no page and no
    // service.
    QCOMPARE(int(AIFlowNodeCard::editorKind(Json::parse(property.toStdString()))), kind);
}

void TestFlowDesigner::cardEditsKeepFocusAndMark()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    QVERIFY(d.page->dropEntry(d.entry("LLM"), QPointF(900, 500)));
    const FlowElementPtr llm = d.page->dashboard().elements[2];
    QTRY_VERIFY(d.card(llm));
    AIFlowNodeCard* card = d.card(llm);
    // The spin editor of "temperature" shows two decimals; the prompt (maxLength 2000) 9 lines.
    auto* spin = card->findChild<SpinEdit*>("propertySpin");
    QVERIFY(spin);
    QCOMPARE(spin->text(), QStringLiteral("0.70"));
    QVERIFY(card->findChild<QPlainTextEdit*>("propertyText"));

    // Every edit marks the flow changed: a spin step, a choice, typing.
    d.page->setChanged(false);
    spin->rightArrow()->click();
    // One click on the arrow moves the value by 0.01, in keeping with the two decimals shown: 0.70
    // becomes 0.71.
    QCOMPARE(llm->data["properties"]["temperature"]["value"].get<double>(), 0.71);
    QVERIFY(d.page->changed());
    d.page->setChanged(false);
    auto* model = card->findChild<QComboBox*>("propertyChoice");
    QCOMPARE(model->currentText(), QStringLiteral("qwen-max"));
    model->setCurrentIndex(1);
    // setCurrentIndex doesn't emit activated, which QComboBox keeps for choices made by the user.
    // The test emits it by hand, or the card's handler would not run.
    emit model->activated(1);
    QCOMPARE(llm->data["properties"]["model"]["value"], Json("gpt-4o-mini"));
    QVERIFY(d.page->changed());

    d.page->setChanged(false);
    auto* prompt = card->findChild<QPlainTextEdit*>("propertyText");
    prompt->setFocus();
    QTest::keyClicks(prompt, "Hi {{q}}");
    QCOMPARE(llm->data["properties"]["prompt"]["value"], Json("Hi {{q}}"));
    QVERIFY(d.page->changed());
    // Refreshes keep the card and its editors: typing goes on in the same field.
    d.page->rebuild();
    d.page->updateElementSelected(*llm);
    // Comparing pointers shows that the very same widgets survived the refresh. New editors with
    // equal text would lose the focus and the cursor, and the "!" typed next would go nowhere.
    QCOMPARE(d.card(llm), card);
    QCOMPARE(card->findChild<QPlainTextEdit*>("propertyText"), prompt);
    QTest::keyClicks(prompt, "!");
    QCOMPARE(llm->data["properties"]["prompt"]["value"], Json("Hi {{q}}!"));

    // An "object" property at zoom 1: {} shows an empty list 30 high; a pair makes it a list.
    const FlowElementPtr input = d.page->dashboard().elements[0];
    d.page->updateElementSelected(*input);
    QTRY_VERIFY(d.card(input));
    auto* list = d.card(input)->findChild<keyValueList*>("propertyObject");
    QVERIFY(list);
    QCOMPARE(list->parentWidget()->height(), 30);
    // The first pair is put into the controller directly, before the flag is cleared, so the
    // change found at the end comes from the dialog's add. The property must then hold both pairs,
    // with "question" at index 1.
    list->controller()->value.push_back(Json{{"q", ""}, {"description", ""}, {"datatype", "string"}});
    d.page->setChanged(false);
    list->addEntry();
    QTRY_VERIFY(topDialog(d.window.get()));
    auto* dlg = topDialog(d.window.get());
    dlg->findChild<QLineEdit*>("kvKey")->setText("question");
    dlg->findChild<QPushButton*>("add")->click();
    QTRY_COMPARE(input->data["properties"]["Parameter"]["value"].size(), size_t(2));
    QCOMPARE(input->data["properties"]["Parameter"]["value"][1]["question"], Json(""));
    QVERIFY(d.page->changed());
}

void TestFlowDesigner::toolbarByType()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    QVERIFY(d.page->dropEntry(d.entry("LLM"), QPointF(900, 500)));
    struct Case {
        size_t index;
        QStringList buttons;
    };
    // The input and output nodes offer no deletion, and the output node has no mappings to edit
    // either. The names are compared in the order of findChildren, which is the order of the
    // toolbar's children.
    const QList<Case> cases{{0, {"deleteLinks", "resizeNode", "editMappings"}},
                            {1, {"deleteLinks", "resizeNode"}},
                            {2, {"deleteNode", "deleteLinks", "resizeNode", "editMappings"}}};
    for (const Case& c : cases) {
        const FlowElementPtr e = d.page->dashboard().elements[c.index];
        d.page->updateElementSelected(*e);
        QTRY_VERIFY(d.card(e) && d.card(e)->toolbar() && d.card(e)->toolbar()->isVisible());
        QStringList shown;
        for (auto* b : d.card(e)->toolbar()->findChildren<QToolButton*>())
            shown << b->objectName();
        QCOMPARE(shown, c.buttons);
    }
    // Edit mappings of an unlinked node explains why nothing opens.
    d.page->editSelectedMappings();
    // The loop ended with the LLM node selected, and that node has no links yet, so this is the
    // node the message is about.
    QTRY_VERIFY(dialogText(topDialog(d.window.get())).contains("is not linked to other components"));
    QVERIFY(pressInDialog(d.window.get(), "confirm"));
    // Resize hides the toolbar while the node is being resized.
    const FlowElementPtr llm = d.page->dashboard().elements[2];
    d.card(llm)->toolbar()->findChild<QToolButton*>("resizeNode")->click();
    QVERIFY(llm->isResizing);
    // A resize may replace the card or just hide its toolbar; either way no toolbar is in sight.
    QTRY_VERIFY(!d.card(llm) || !d.card(llm)->toolbar()->isVisible());
}

void TestFlowDesigner::flowChoiceFollows()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    // A called flow whose document has only its input node.
    Json oneNode = Json::parse(f.api->flowList[0]["content"].get<std::string>());
    // With the output node gone, the reading of a called flow has to cope with a document that has
    // parameters to pass in and no node to take results from.
    oneNode["elements"] = Json::array({oneNode["elements"][0]});
    f.api->flowList[0]["content"] = oneNode.dump();
    Designer d(f, Designer::newFlow("Mine"));
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    QVERIFY(d.page->dropEntry(d.entry("FLOW"), QPointF(900, 500)));
    const FlowElementPtr call = d.page->dashboard().elements[2];
    QTRY_VERIFY(d.card(call));
    auto* choice = d.card(call)->findChild<QComboBox*>("propertyChoice");
    QCOMPARE(choice->count(), 2);  // the user's flows; "Mine" itself is not among them
    for (const QString& pick : {QStringLiteral("Translator"), QStringLiteral("会议助手")}) {
        const int i = choice->findText(pick);
        choice->setCurrentIndex(i);
        emit choice->activated(i);
        const Json& props = call->data["properties"];
        // The expected callid is looked up by name in the service's list, so the test doesn't
        // depend on the order of the flows. The picked names must be in that list, since the
        // result is dereferenced as it is.
        const Json& entry = *std::find_if(f.api->flowList.begin(), f.api->flowList.end(),
                                          [&](const Json& e) { return e["name"] == pick.toStdString(); });
        QCOMPARE(props["callid"]["value"], entry["callid"]);
        QCOMPARE(props["parameterin"]["value"][0].begin().key(), pick == "Translator" ? std::string("text") : std::string("question"));
        QCOMPARE(props["parameterout"]["value"], Json::object());
    }
    // A called flow whose document is nested past the parse cap is read as no document: its
    // parameters are empty, and nothing walks the nesting.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The content is changed after the card was built, so the pick below has to read the document
    // as it is at that moment. The previous pick left "question" in parameterin; finding {} there
    // shows that old parameters are replaced and not kept.
    for (Json& entry : f.api->flowList)
        if (entry["name"] == "Translator")
            entry["content"] = R"({"elements":)" + deep + "}";
    const int i = choice->findText(QStringLiteral("Translator"));
    choice->setCurrentIndex(i);
    emit choice->activated(i);
    QCOMPARE(call->data["properties"]["parameterin"]["value"], Json::object());
    QCOMPARE(call->data["properties"]["parameterout"]["value"], Json::object());
}

void TestFlowDesigner::linkRules_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("expected");
    // The rows together fix the order of the checks: an existing link, then the source's outputs,
    // then the target's inputs, then the accepted types. Where two rules are broken at once, the
    // earlier one gives the verdict.
    QTest::newRow("free pair") << "" << int(FlowLinkCheck::Accepted);
    QTest::newRow("same pair again, even single output") << "linked" << int(FlowLinkCheck::AlreadyLinked);
    QTest::newRow("second output") << "source busy" << int(FlowLinkCheck::MultipleOutputs);
    QTest::newRow("second output allowed") << "source busy,multiout" << int(FlowLinkCheck::Accepted);
    QTest::newRow("second input") << "target busy" << int(FlowLinkCheck::MultipleInputs);
    QTest::newRow("outputs before inputs") << "source busy,target busy" << int(FlowLinkCheck::MultipleOutputs);
    QTest::newRow("second input allowed") << "target busy,multiin" << int(FlowLinkCheck::Accepted);
    QTest::newRow("type refused") << "ports LLM" << int(FlowLinkCheck::NotAccepted);
    QTest::newRow("inputs before ports") << "target busy,ports LLM" << int(FlowLinkCheck::MultipleInputs);
    QTest::newRow("type named") << "ports SRC" << int(FlowLinkCheck::Accepted);
}

void TestFlowDesigner::linkRules()
{
    QFETCH(QString, setup);
    QFETCH(int, expected);
    // The setup text is a list of words split at commas. SkipEmptyParts turns the empty text of
    // "free pair" into an empty list, so none of the conditions below applies.
    const QStringList s = setup.split(',', Qt::SkipEmptyParts);
    Dashboard d;
    Json ports = Json::array({"ALL"});
    if (s.contains("ports LLM"))
        ports = Json::array({"LLM"});
    if (s.contains("ports SRC"))
        ports = Json::array({"OTHER", "SRC"});
    // The source has the type "SRC", which is the name looked for in the target's InputPorts. Thus
    // "ports SRC" accepts it and "ports LLM" doesn't.
    auto a = node("SRC", false, s.contains("multiout"));
    auto b = node("DST", s.contains("multiin"), false, ports);
    auto c = node("C");
    for (auto& e : {a, b, c})
        d.addElement(e);
    if (s.contains("linked"))
        link(d, *a, *b);
    // Being busy is made with the third node: a to c uses up the source's output, c to b the
    // target's input. The pair under test stays unlinked, or the verdict would be AlreadyLinked.
    if (s.contains("source busy"))
        link(d, *a, *c);
    if (s.contains("target busy"))
        link(d, *c, *b);
    QCOMPARE(int(checkFlowLink(*a, *b)), expected);
}

void TestFlowDesigner::acceptedLinkMapsParameters()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    QVERIFY(d.page->dropEntry(d.entry("LLM"), QPointF(900, 500)));
    auto& els = d.page->dashboard().elements;
    // The shared pointers are copied out so that the nodes can be named below without depending on
    // their places in the list.
    const FlowElementPtr input = els[0], output = els[1], llm = els[2];
    input->data["properties"]["Parameter"]["value"] =
        Json::array({Json{{"q", ""}, {"description", ""}, {"datatype", "string"}}});
    d.page->setChanged(false);
    // Input -> LLM: the mapping dialog offers the input's parameters against the LLM's inputs.
    QVERIFY(d.page->onLinkRequest(*input, *llm));
    // onLinkRequest gives the verdict and starts the mapping; the link itself is made here, after
    // it, in the order of a link drawn on the canvas. The new mapping is {} until the dialog is
    // confirmed.
    link(d.page->dashboard(), *input, *llm);
    QVERIFY(d.page->changed());
    QCOMPARE(input->data["OutputMapValue"], Json::array({Json::object()}));
    QTRY_VERIFY(topDialog(d.window.get()) && topDialog(d.window.get())->findChild<QComboBox*>("link_q"));
    auto* dlg = topDialog(d.window.get());
    // The dialog names each row after the source parameter, here "link_" and "q", and the row's
    // choices are the target's parameters.
    auto* row = dlg->findChild<QComboBox*>("link_q");
    QCOMPARE(row->count(), 2);  // question, context
    row->setCurrentIndex(row->findText("context"));
    emit row->activated(row->currentIndex());
    dlg->findChild<QPushButton*>("ok")->click();
    // The extra parentheses keep the comparison macro from splitting the braces at their comma.
    // The mapping goes from the source's key to the target's: "q" feeds "context".
    QTRY_COMPARE(input->data["OutputMapValue"][0], (Json{{"q", "context"}}));

    // LLM -> output: "answer" against "result"; a cancelled dialog leaves the new link with {}.
    QVERIFY(d.page->onLinkRequest(*llm, *output));
    link(d.page->dashboard(), *llm, *output);
    QTRY_VERIFY(topDialog(d.window.get()) && topDialog(d.window.get())->findChild<QComboBox*>("link_answer"));
    QVERIFY(pressInDialog(d.window.get(), "cancel"));
    // The test waits until the dialog has gone, so that the next topDialog call can't find this
    // one.
    QTRY_VERIFY(!topDialog(d.window.get()));
    QCOMPARE(llm->data["OutputMapValue"], Json::array({Json::object()}));

    // The output node maps nothing out ("False"): the link is made, the mapping stays {}.
    QVERIFY(d.page->onLinkRequest(*output, *llm));
    // This is the LLM's second incoming link; it is accepted because that type has multiinput set.
    link(d.page->dashboard(), *output, *llm);
    QTRY_VERIFY(dialogText(topDialog(d.window.get())).contains("No editable parameter mapping"));
    QVERIFY(pressInDialog(d.window.get(), "confirm"));
    QCOMPARE(output->data["OutputMapValue"], Json::array({Json::object()}));

    // A refused link says why and changes nothing.
    QVERIFY(!d.page->onLinkRequest(*llm, *input));
    QTRY_VERIFY(dialogText(topDialog(d.window.get())).contains("Source component cannot have multiple outputs"));
    // The LLM already has its one link to the output node. The refused request must not add a
    // second mapping, since mappings and links are paired by index.
    QCOMPARE(llm->data["OutputMapValue"].size(), size_t(1));
}

void TestFlowDesigner::parameterKeys_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("map");
    QTest::addColumn<QStringList>("keys");
    const QString params = R"({"properties":{"P":{"value":[{"query":"","description":"","datatype":"string"},)"
                           R"({"opts":[{"k":"1","datatype":"string"}],"description":"","datatype":"dict"}]}}})";
    // "description" and "datatype" describe a parameter and are no keys themselves. The first
    // entry thus gives "query"; in the second, the value of "opts" is a list, and its inner key is
    // joined on with a dot to "opts.k".
    QTest::newRow("parameter list with a nested entry") << params << "P" << QStringList{"query", "opts.k"};
    QTest::newRow("single map") << R"({"properties":{"P":{"value":{"a":"1","description":"x"}}}})" << "P" << QStringList{"a"};
    // A property that has no "value" stands for itself, so its own name is the key.
    QTest::newRow("property without value") << R"({"properties":{"P":{"title":"t"}}})" << "P" << QStringList{"P"};
    QTest::newRow("comma list") << R"({"properties":{}})" << "a,b,c" << QStringList{"a", "b", "c"};
    // Splitting an empty text gives one empty key, while the word "False" gives no key at all.
    // Callers see the difference as a list of one against an empty list.
    QTest::newRow("empty text") << R"({"properties":{}})" << "" << QStringList{""};
    QTest::newRow("False") << R"({"properties":{}})" << "False" << QStringList{};
}

void TestFlowDesigner::parameterKeys()
{
    QFETCH(QString, record);
    QFETCH(QString, map);
    QFETCH(QStringList, keys);
    QCOMPARE(flowParameterKeys(Json::parse(record.toStdString()), map), keys);
}

void TestFlowDesigner::deletingNodeDropsItsMapping()
{
    ServiceFixture f;
    f.signInDemo();
    Designer d(f, Designer::newFlow());
    QTRY_COMPARE(d.page->dashboard().elements.size(), size_t(2));
    Dashboard& dash = d.page->dashboard();
    const FlowElementPtr input = dash.elements[0];  // may have several outputs
    // The three nodes land at x = 600, 900 and 1200, clear of the palette, and take the indexes 2
    // to 4 behind the input and output nodes.
    for (int i = 0; i < 3; ++i)
        QVERIFY(d.page->dropEntry(d.entry("LLM"), QPointF(600 + 300 * i, 800)));
    const FlowElementPtr b = dash.elements[2], c = dash.elements[3], e = dash.elements[4];
    for (const auto& target : {b, c, e})
        link(dash, *input, *target);
    // The links were made without onLinkRequest, so the mappings are filled in by hand. Entry i
    // belongs to the link next[i]: b, c, e in that order.
    input->data["OutputMapValue"] = Json::array({{{"x", "b"}}, {{"x", "c"}}, {{"x", "e"}}});
    // A stored record without mappings beside its links does not trip the deletion.
    b->data.erase("OutputMapValue");
    // b now has a link and no mapping list. Deleting c has to remove this link too, and must do so
    // without looking for a mapping at its index.
    link(dash, *b, *c);

    d.page->updateElementSelected(*c);
    d.page->setChanged(false);
    d.page->deleteSelectedNode();
    QTRY_VERIFY(topDialog(d.window.get()));
    QVERIFY(pressInDialog(d.window.get(), "confirm"));
    QTRY_COMPARE(dash.elements.size(), size_t(4));
    // c was the second target, so the second mapping goes and those of b and e stay in order.
    // Dropping the wrong index would leave the remaining links with each other's parameters.
    QCOMPARE(input->data["OutputMapValue"], Json::array({{{"x", "b"}}, {{"x", "e"}}}));
    QCOMPARE(input->next.size(), size_t(2));
    QVERIFY(b->next.empty());
    // After the deletion the selection falls back to the first node, the input. The call to
    // deleteSelectedLinks below relies on that.
    QCOMPARE(d.page->selectedIndex(), 0);
    QVERIFY(d.page->changed());

    // Deleting the links of the selected node empties its mappings.
    d.page->deleteSelectedLinks();
    QTRY_VERIFY(topDialog(d.window.get()));
    QVERIFY(pressInDialog(d.window.get(), "confirm"));
    QTRY_VERIFY(input->next.empty());
    QCOMPARE(input->data["OutputMapValue"], Json::array());
}

// A stored flow of `count` language-model nodes in rows of 40, each linked to the next in its row.
Json bigStoredFlow(int count, std::size_t* links)
{
    // The count must be a multiple of 40 for the link total to be right: each full row has 39
    // links, so 2000 nodes in 50 rows give 2000 - 50 = 1950.
    Dashboard d;
    std::vector<FlowElementPtr> made;
    for (int i = 0; i < count; ++i) {
        FlowElementPtr e = node("LLM", true, true);
        e->data["name"] = "LLM" + std::to_string(i + 1);
        e->data["properties"] = Json{{"prompt", {{"title", "提示词"}, {"type", "string"}, {"maxLength", 2000}, {"value", "p"}}}};
        // Columns are 300 apart and rows 420, more than a node's 250 x 350, so nodes don't
        // overlap. Node 41 is the second in the second row and lies at (320, 440).
        e->position = QPointF(20 + (i % 40) * 300, 20 + (i / 40) * 420);
        d.elements.push_back(e);
        if (i % 40 != 0)
            made.back()->next.push_back(ConnectionParams::create(e->id, ArrowParams::create(), {}, 0));
        // The node is added after its link was made, because made.back() has to be the node before
        // it at that point.
        made.push_back(e);
    }
    *links = std::size_t(count - count / 40);
    return Json{{"isnew", false}, {"name", "Big"}, {"callid", "f-big"}, {"content", toStd(d.toJson())},
                {"flowtype", ""}, {"flowalias", ""}, {"description", ""}};
}

void TestFlowDesigner::bigStoredFlowStaysUsable()
{
    ServiceFixture f;
    f.signInDemo();
    std::size_t links = 0;
    const Json route = bigStoredFlow(2000, &links);
    // The page is opened with pushDesigner instead of the Designer helper, as this test is about
    // closing it: the arrow, Escape and being popped from outside.
    QWidget window;
    window.resize(1600, 1000);
    g_navigatorKey = &window;
    window.show();

    // The back arrow right when the nodes arrive, while the canvas still makes their views: the
    // page closes, and the rest of the build never runs.
    DesignerClosed closed = std::make_shared<std::optional<bool>>();
    // The page is deleted when it closes, at a moment the test doesn't control. The QPointer turns
    // null then, which is what the checks for !page wait for.
    QPointer<AIFlowDesignHomepage> page = pushDesigner(&window, f.api.get(), route, true, closed);
    QVERIFY2(page, "the designer did not open");
    QVERIFY(page->isContentLoading());  // read on a worker
    // The nodes arrive later through the event loop, which has not run since the page was opened.
    QVERIFY(page->dashboard().elements.empty());
    bool seen = false;
    bool midBuild = false;
    auto arrived = page->dashboard().subscribe([&] {
        // Subscribers may be told more than once with 2000 elements in place, so seen makes sure
        // the page is left a single time.
        if (page && page->dashboard().elements.size() == 2000 && !seen) {
            seen = true;
            QTimer::singleShot(0, page, [&] {  // after the first slice, before the next
                // The state is recorded before the page is left, while the chart still exists, and
                // checked after the wait: a check macro in here would return from the lambda and
                // not from the test.
                midBuild = page->chart()->isBuilding() && page->chart()->elementViews().size() < 2000;
                leavePage(ZoFullPage::of(page), QStringLiteral("arrow"));
            });
        }
    });
    QTRY_VERIFY(*closed);
    QVERIFY(midBuild);
    QTRY_VERIFY(!page);

    // Opened again and left alone: every node and link shows, unchanged, and the page takes taps.
    closed = std::make_shared<std::optional<bool>>();
    page = pushDesigner(&window, f.api.get(), route, true, closed);
    QVERIFY2(page, "the designer did not open");
    FlowChart* chart = page->chart();
    // Building 2000 views in slices may take longer than the macro's usual wait, so this one has
    // 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(page->dashboard().elements.size() == 2000 && !chart->isBuilding(), 30000);
    QCOMPARE(chart->elementViews().size(), size_t(2000));
    QCOMPARE(chart->linkLayer()->arrows().size(), links);
    QVERIFY(!page->changed());
    const FlowElementPtr first = page->dashboard().elements[0];
    QTRY_VERIFY(page->findChild<AIFlowNodeCard*>() && chart->elementView(*first)->body());
    auto* card = qobject_cast<AIFlowNodeCard*>(chart->elementView(*first)->body());
    QVERIFY(card);
    QCOMPARE(card->findChild<QLabel*>("nodeName")->text(), QStringLiteral("LLM1"));
    // The last node lies at (20 + 39 x 300, 20 + 49 x 420) = (11720, 20600), far outside a window
    // of 1600 x 1000. It has a view but no body, which is what keeps a big flow cheap.
    QVERIFY(!chart->elementView(*page->dashboard().elements[1999])->body());  // out of sight: not built
    page->updateElementSelected(*first);
    QCOMPARE(page->selectedIndex(), 0);
    QTRY_VERIFY(card->toolbar() && card->toolbar()->isVisible());

    // A flow imported over it, zoomed out: only the imported nodes stay.
    page->zoomOut();
    QTemporaryDir dir;
    const QString path = dir.filePath("small.flow");
    {
        Dashboard small;
        small.elements = {node("FLOWINPUT"), node("FLOWOUTPUT")};
        QVERIFY(small.saveDashboard(path));
    }
    QVERIFY(wait(page->importFlowFrom(path)));
    QTRY_VERIFY(!chart->isBuilding());
    QCOMPARE(chart->elementViews().size(), size_t(2));
    // The count alone could be right with stale views. Each view's element must also be found in
    // the dashboard, so no view of the old 2000 nodes is left behind.
    for (ElementWidget* view : chart->elementViews())
        QVERIFY(page->dashboard().findElementById(view->element()->id));
    leavePage(ZoFullPage::of(page), QStringLiteral("escape"));
    QTRY_VERIFY(topDialog(&window));  // the import changed the flow: leaving asks first
    // As long as the question is open, nothing has been reported as closed.
    QVERIFY(!*closed);

    // A large file is read on a worker; the page closed meanwhile takes nothing of it.
    const QString bigPath = dir.filePath("big.flow");
    {
        // The inner scope destroys the QFile, which flushes and closes it before the import opens
        // the same path.
        QFile file(bigPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(route.at("content").get<std::string>()));
    }
    // A QCoro task starts at once and runs to its first suspension, so the reading is under way
    // when this returns. The task is kept to be awaited further down, after the page has gone.
    QCoro::Task<bool> reading = page->importFlowFrom(bigPath);
    QCOMPARE(page->dashboard().elements.size(), size_t(2));  // not read yet
    ZoFullPage::popToRoot(&window);  // the account signed out, say: no question holds it
    // The import has to notice that its page is gone and end with false. The task can't be copied,
    // so it is moved into wait().
    QVERIFY(!wait(std::move(reading)));
    QTRY_VERIFY(!page);
    // Work still running in the thread pool is waited for before the temporary directory and the
    // window are destroyed at the end of the test.
    QThreadPool::globalInstance()->waitForDone();
}

// Enter in a parameter field of the test window runs the flow, as Run does.
void TestFlowDesigner::testWindowRunsWithEnter()
{
    ServiceFixture f;
    f.signInDemo();
    wait(f.api->getflowlist());
    Designer d(f, Designer::stored(f.api->flowList[1]));
    d.page->findChild<QToolButton*>("openTestWindow")->click();
    AIFlowTestWindow* w = d.page->testWindow();
    QVERIFY(w && w->isVisible());
    QLineEdit* text = nullptr;
    // The form's fields appear some time after the window opens. value(0) gives a null pointer for
    // an empty list, so the poll can go on until the field exists and is visible.
    QTRY_VERIFY((text = w->parameterForm()->fields(QStringLiteral("text")).value(0)) && text->isVisible());
    text->setFocus();
    QTest::keyClicks(text, "hello");
    QTest::keyClick(text, Qt::Key_Return);
    QTRY_COMPARE(w->messages().size(), size_t(2));
    QCOMPARE(w->messages()[0].result, QStringLiteral(R"({"text":"hello"})"));
    QCOMPARE(f.standin.lastRequest("/flow/f-translate-0002")->param("text").value_or(""), std::string("hello"));
    // Keypad Enter as well.
    QTest::keyClick(text, Qt::Key_Enter, Qt::KeypadModifier);
    // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter, so a handler
    // for one doesn't cover the other. The second run brings the messages from two to four.
    QTRY_COMPARE(w->messages().size(), size_t(4));
}

// The macro supplies main() with an application object. The class with Q_OBJECT is defined in this
// source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestFlowDesigner)
#include "test_flow_designer.moc"
