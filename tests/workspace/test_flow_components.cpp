// Component definitions turned into palette entries and node records, and the completion of the
// records of a stored flow.

#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QTest>

#include "workspace/af_flow_components.h"
#include "service/zo_globalvar.h"

namespace {

// Builds a definition in schema form. A null `inputs` or `outputs` leaves the port key out
// entirely, which is not the same as an empty list. Extra properties are written last, so one
// named like a standard key would replace it.
Json definition(const std::string& type, const std::string& description, Json extraProps, Json inputs = nullptr,
                Json outputs = nullptr)
{
    Json props = Json::object();
    props["type"] = {{"type", "string"}, {"default", type}};
    props["name"] = {{"type", "string"}};
    if (!inputs.is_null())
        props["InputPorts"] = {{"type", "array"}, {"items", inputs}};
    if (!outputs.is_null())
        props["OutputPorts"] = {{"type", "array"}, {"items", outputs}};
    for (auto it = extraProps.begin(); it != extraProps.end(); ++it)
        props[it.key()] = it.value();
    return Json{{"description", description}, {"properties", props}};
}

// Tests pick these by index, so their order matters. Between them they cover missing input or
// output ports, ports given as "const" and as "enum", a description with stray whitespace, and an
// enum whose default is not its first item.
Json definitions()
{
    return Json::array({
        definition("FLOWINPUT", "Flow Input", {{"method", {{"title", "method"}, {"enum", {"GET", "POST"}}}}}, nullptr,
                   {{"const", "ALL"}}),
        definition("FLOWOUTPUT", "Flow Output", Json::object(), {{"enum", Json::array({"ALL"})}}),
        definition("LLM", " Large Language\tModel ",
                   {{"MapInput", {{"type", "string"}, {"default", "prompt"}}},
                    {"multiinput", {{"type", "boolean"}, {"default", true}}},
                    {"model", {{"title", "模型"}, {"type", "integer"}, {"enum", {"qwen", "glm"}}, {"default", "glm"}}},
                    {"prompt", {{"title", "提示词"}, {"type", "string"}, {"maxLength", 2000}, {"default", "hi"}}}},
                   {{"const", "ALL"}}, {{"enum", {"FLOWOUTPUT", "LLM"}}}),
        definition("VECTORQUERY", "Knowledge Base Query", {{"VectorLibName", {{"title", "库"}, {"type", "string"}, {"default", ""}}}},
                   {{"const", "ALL"}}, {{"const", "ALL"}}),
        definition("FLOW", "Call Flow", {{"flowname", {{"title", "流程"}, {"type", "string"}, {"default", ""}}}},
                   {{"const", "ALL"}}, {{"const", "ALL"}}),
    });
}

// The open flow "Mine" is in the flow list too, so leaving it out of the choices can be tested.
// The knowledge bases are empty unless given.
FlowNodeSources sources(Json qa = Json::array())
{
    FlowNodeSources s;
    s.qaList = std::move(qa);
    s.flowList = Json::array({{{"name", "Mine"}, {"callid", "c1"}}, {{"name", "Other"}, {"callid", "c2"}}});
    s.flowName = QStringLiteral("Mine");
    return s;
}

// Returns the keys in the map's own order, so a comparison checks order as well as content.
std::vector<std::string> keysOf(const Json& map)
{
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

}  // namespace

// Nodes take two routes here: addElement() builds a record from a palette entry, and
// completeRecords() fills in records that a stored flow already holds. Both use the definitions
// and the current choices from sources().
class TestFlowComponents : public QObject {
    Q_OBJECT
private slots:
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void paletteEntries();
    void nodeFromEntry();
    void heights_data();
    void heights();
    void namesCountTheChart();
    void completeStoredRecords();
};

void TestFlowComponents::paletteEntries()
{
    AIFlowComponents c;
    c.setDefinitions(definitions());
    QCOMPARE(c.components.size(), size_t(5));
    // The title is the description with all its whitespace removed, inside and at the ends: "
    // Large Language\tModel " becomes "LargeLanguageModel".
    QCOMPARE(c.components[2]["title"], Json("LargeLanguageModel"));
    QCOMPARE(c.components[2]["name"], Json("LLM"));
    // The entry keeps the definition unchanged; addElement() later builds the node record from it.
    QCOMPARE(c.components[2]["data"], definitions()[2]);
    QCOMPARE(c.getbasecomponent(QStringLiteral("FLOW")), definitions()[4]);
    QVERIFY(c.getbasecomponent(QStringLiteral("NOPE")).is_null());
    c.setDefinitions(Json::object());  // not a list: nothing added
    // The bad value does not clear the list either: the five earlier entries stay.
    QCOMPARE(c.components.size(), size_t(5));
}

void TestFlowComponents::nodeFromEntry()
{
    AIFlowComponents c;
    c.setDefinitions(definitions());
    Dashboard d;
    // A zoom other than 1 shows that the node size is scaled when the node is added.
    d.setZoomFactor(2.0);
    FlowElementPtr input = AIFlowComponents::addElement(d, c.components[0], {400, 200}, sources(), Qt::white);
    FlowElementPtr llm = AIFlowComponents::addElement(d, c.components[2], {400, 200}, sources(), QColor(1, 2, 3));

    // Input node: no "InputPorts" in its definition gives no input handle.
    QCOMPARE(input->data["InputPorts"], Json::array());
    QCOMPARE(input->data["OutputPorts"], Json::array({"ALL"}));
    QCOMPARE(input->handlers, std::vector<Handler>{Handler::rightCenter});
    // The text is the node's zero-based position, while the number in the name is one higher and
    // counts nodes of any type. The second node is thus "1" and "LLM2", although it is the first
    // LLM.
    QCOMPARE(input->text, QStringLiteral("0"));
    QCOMPARE(input->data["name"], Json("FLOWINPUT1"));

    const Json& r = llm->data;
    QCOMPARE(keysOf(r), (std::vector<std::string>{"title", "type", "name", "properties", "InputPorts", "OutputPorts",
                                                  "MapInput", "MapOutput", "multiinput", "multioutput", "OutputMapValue"}));
    QCOMPARE(r["title"], Json("LargeLanguageModel"));
    QCOMPARE(r["name"], Json("LLM2"));
    // Ports, mapping keys, type and name are taken out of the properties, leaving those the user
    // can edit.
    QCOMPARE(keysOf(r["properties"]), (std::vector<std::string>{"model", "prompt"}));
    // An enum becomes a string dropdown starting at its first item; the rest of its schema is dropped.
    QCOMPARE(r["properties"]["model"], (Json{{"title", "模型"}, {"type", "string"}, {"dict", {"qwen", "glm"}}, {"value", "qwen"}}));
    QCOMPARE(r["properties"]["prompt"]["value"], Json("hi"));
    QCOMPARE(r["properties"]["prompt"]["maxLength"], Json(2000));
    // A "const" port becomes a list of one, while an "enum" is taken over as the list it is.
    QCOMPARE(r["InputPorts"], Json::array({"ALL"}));
    QCOMPARE(r["OutputPorts"], Json::array({"FLOWOUTPUT", "LLM"}));
    QCOMPARE(r["MapInput"], Json("prompt"));
    // MapOutput and multioutput are not in this definition, so a new node gets an empty string and
    // false.
    QCOMPARE(r["MapOutput"], Json(""));
    QCOMPARE(r["multiinput"], Json(true));
    QCOMPARE(r["multioutput"], Json(false));
    QCOMPARE(r["OutputMapValue"], Json::array());

    QCOMPARE(llm->handlers, (std::vector<Handler>{Handler::leftCenter, Handler::rightCenter}));
    QCOMPARE(llm->backgroundColor, QColor(1, 2, 3));
    QCOMPARE(llm->text, QStringLiteral("1"));
    // The unscaled height of 420 is the one nodeHeight() gives for two properties of which one is
    // long, as in the first heights row.
    QCOMPARE(llm->size, QSizeF(500, 840));  // 250 x 420 at zoom 2
    QCOMPARE(d.elements.back(), llm);
    QVERIFY(!llm->id.isEmpty() && llm->id != input->id);

    // Choices of the knowledge-base and flow dropdowns; a flow never offers itself.
    FlowElementPtr vq = AIFlowComponents::addElement(d, c.components[3], {0, 0}, sources(), Qt::white);
    // With no knowledge bases a new node has an empty choice list; the placeholder text comes from
    // completeRecords().
    QCOMPARE(vq->data["properties"]["VectorLibName"]["dict"], Json::array());
    FlowElementPtr call = AIFlowComponents::addElement(d, c.components[4], {0, 0}, sources(), Qt::white);
    QCOMPARE(call->data["properties"]["flowname"]["dict"], Json::array({"Other"}));
}

void TestFlowComponents::heights_data()
{
    QTest::addColumn<Json>("props");
    QTest::addColumn<double>("height");
    QTest::newRow("two, one long") << Json{{"a", {{"type", "string"}, {"maxLength", 2000}}}, {"b", {{"type", "string"}}}}
                                   << 420.0;
    QTest::newRow("one short raised to minimum") << Json{{"a", {{"type", "string"}}}} << 350.0;
    QTest::newRow("maxLength 1024 adds 60") << Json{{"a", {{"maxLength", 1024}}}, {"b", Json::object()}, {"c", Json::object()}}
                                            << 420.0;
    // Three short properties would give 360, going by the row above less its 60. If MapInput and
    // version were counted, this row would show 360 instead of the minimum 350.
    QTest::newRow("fixed keys are not properties")
        << Json{{"MapInput", {{"default", "x"}}}, {"version", Json::object()}, {"a", Json::object()}} << 350.0;
}

void TestFlowComponents::heights()
{
    QFETCH(Json, props);
    QFETCH(double, height);
    // definition() also adds "type" and "name", and these must not count towards the height
    // either.
    QCOMPARE(AIFlowComponents::nodeHeight(definition("X", "x", props)), height);
}

void TestFlowComponents::namesCountTheChart()
{
    AIFlowComponents c;
    c.setDefinitions(definitions());
    Dashboard d;
    // One input, one output and two LLM nodes, so the LLM nodes are third and fourth in the chart.
    for (int i : {0, 1, 2, 2})
        AIFlowComponents::addElement(d, c.components[i], {0, 0}, sources(), Qt::white);
    QCOMPARE(d.elements[2]->data["name"], Json("LLM3"));
    QCOMPARE(d.elements[3]->data["name"], Json("LLM4"));
    // Three nodes remain after this, so the next one is numbered 4 again. The number is a count,
    // and names may repeat after a removal.
    QVERIFY(d.removeElement(*d.elements[2]));
    FlowElementPtr again = AIFlowComponents::addElement(d, c.components[2], {0, 0}, sources(), Qt::white);
    QCOMPARE(again->data["name"], Json("LLM4"));  // the count again, so a second LLM4
}

void TestFlowComponents::completeStoredRecords()
{
    AIFlowComponents c;
    c.setDefinitions(definitions());
    Dashboard d;
    // Records as a stored flow holds them: keys missing, choices from an earlier session.
    auto stored = [&d](Json data) {
        FlowElementOptions o;
        o.size = {250, 350};
        o.data = std::move(data);
        d.addElement(FlowElement::create(std::move(o)));
    };
    // Has one mapping key set and the others missing, to tell filling in from overwriting.
    stored({{"type", "LLM"}, {"name", "LLM1"}, {"MapOutput", "kept"}, {"properties", Json::object()}});
    stored({{"type", "UNKNOWN"}, {"properties", Json::object()}});
    stored({{"type", "VECTORQUERY"}, {"properties", {{"VectorLibName", {{"value", ""}, {"dict", Json::array()}}}}}});
    Json gone = Json::object();
    gone["flowname"] = Json{{"value", "Gone"}, {"dict", Json::array({"Gone"})}};
    gone["callid"] = Json{{"value", "old"}};
    stored(Json{{"type", "FLOW"}, {"properties", gone}});
    Json kept = Json::object();
    kept["flowname"] = Json{{"value", "Other"}};
    stored(Json{{"type", "FLOW"}, {"properties", kept}});

    c.completeRecords(d, sources());
    const Json& llm = d.elements[0]->data;
    QCOMPARE(llm["MapInput"], Json("prompt"));
    QCOMPARE(llm["MapOutput"], Json("kept"));
    QCOMPARE(llm["multiinput"], Json(true));
    // A missing key becomes null here, where a node made by addElement() gets false.
    QCOMPARE(llm["multioutput"], Json(nullptr));  // the definition has no default
    // A record whose type has no definition is left without the added keys.
    QVERIFY(!d.elements[1]->data.contains("MapInput"));

    const Json& lib = d.elements[2]->data["properties"]["VectorLibName"];
    // With no knowledge bases, the placeholder becomes both the value and the sole choice, so the
    // dropdown has an entry that matches its value.
    QCOMPARE(lib["value"], Json("No Knowledge Base"));
    QCOMPARE(lib["dict"], Json::array({"No Knowledge Base"}));

    // A called flow that no longer exists is not swapped for another one under its old call id.
    const Json& goneNow = d.elements[3]->data["properties"];
    // The choices are refreshed to ["Other"] but the value stays "Gone", although it is not among
    // them. Replacing it would show one flow's name beside another's call id.
    QCOMPARE(goneNow["flowname"]["value"], Json("Gone"));
    QCOMPARE(goneNow["flowname"]["dict"], Json::array({"Other"}));
    QCOMPARE(goneNow["callid"]["value"], Json("old"));
    QCOMPARE(d.elements[4]->data["properties"]["flowname"]["value"], Json("Other"));

    // With knowledge bases, a value not among them becomes the first.
    c.completeRecords(d, sources(Json::array({{{"qatitle", "kb1"}}, {{"qatitle", "kb2"}}})));
    QCOMPARE(d.elements[2]->data["properties"]["VectorLibName"]["value"], Json("kb1"));
    QCOMPARE(d.elements[2]->data["properties"]["VectorLibName"]["dict"], Json::array({"kb1", "kb2"}));
}

QTEST_MAIN(TestFlowComponents)
#include "test_flow_components.moc"
