/*
 * Turns the JSON definitions of node types into palette entries, and palette entries into elements
 * on a dashboard. setDefinitions fills `components`, which getbasecomponent later searches by type
 * name. On a drop, addElement has nodeData build the node's record from the entry, then sizes,
 * places and adds the element. completeRecords works on a dashboard that already has elements: it
 * adds keys their records lack, taken from the definitions, and renews the choices of flows and
 * knowledge bases. It therefore needs setDefinitions to have run, or no definition is found.
 */
#include "af_flow_components.h"

#include "service/zo_api.h"
#include "gen_l10n/app_localizations.h"

#include <algorithm>
#include <set>
#include <QStringList>

namespace {

// Yields a shared null for a non-object or a missing key, so lookups can be chained without checks
// between them. The result is a reference into `map` and must not outlive it.
const Json& memberOrNull(const Json& map, const char* key)
{
    static const Json none;
    if (!map.is_object())
        return none;
    auto it = map.find(key);
    return it == map.end() ? none : *it;
}

// The result is an object in every case, so callers can iterate it without a check.
const Json& propertiesOf(const Json& definition)
{
    static const Json empty = Json::object();
    const Json& props = memberOrNull(definition, "properties");
    return props.is_object() ? props : empty;
}

// Null becomes empty text; other values that are not strings become their JSON form, so 5 gives
// "5" and true gives "true".
QString textOf(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

// Only JSON booleans and numbers can be true here; the string "true" counts as false.
bool boolOf(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    return false;
}

// The texts of one key of every map in a list.
QStringList namesOf(const Json& list, const char* key)
{
    QStringList out;
    if (!list.is_array())
        return out;
    // An item without the key still adds an empty text, so the result has as many entries as the
    // list.
    for (const Json& item : list)
        out << textOf(memberOrNull(item, key));
    return out;
}

Json toJsonList(const QStringList& items)
{
    Json out = Json::array();
    for (const QString& s : items)
        out.push_back(toStd(s));
    return out;
}

// The flows a FLOW node may call: the user's own flows except the one being designed.
QStringList callableFlows(const FlowNodeSources& sources)
{
    QStringList out;
    for (const QString& name : namesOf(sources.flowList, "name"))
        if (name != sources.flowName)
            out << name;
    return out;
}

bool isFlowName(const QString& type, const std::string& key)
{
    return type == QLatin1String("FLOW") && key == "flowname";
}

bool isVectorLib(const QString& type, const std::string& key)
{
    return type == QLatin1String("VECTORQUERY") && key == "VectorLibName";
}

}  // namespace

// Drops all white space inside the description as well: "Text Input" becomes "TextInput".
QString AIFlowComponents::paletteTitle(const Json& definition)
{
    QString title = textOf(memberOrNull(definition, "description"));
    QString out;
    out.reserve(title.size());
    for (const QChar c : title)
        if (!c.isSpace())
            out += c;
    return out.trimmed();
}

// The type's name is the default of the definition's "type" property; without one the result is
// empty.
QString AIFlowComponents::typeName(const Json& definition)
{
    return textOf(memberOrNull(memberOrNull(propertiesOf(definition), "type"), "default"));
}

Json AIFlowComponents::paletteEntry(const Json& definition)
{
    return Json{{"title", toStd(paletteTitle(definition))}, {"name", toStd(typeName(definition))}, {"data", definition}};
}

bool AIFlowComponents::isFixedKey(const std::string& key)
{
    // These keys describe the node as a whole. nodeData keeps them out of the editable properties
    // and nodeHeight gives them no room, so a key added here disappears from both.
    static const std::set<std::string> fixed{"type",     "InputPorts", "OutputPorts", "name",        "description",
                                             "MapInput", "MapOutput",  "multiinput",  "multioutput", "version"};
    return fixed.count(key) > 0;
}

Json AIFlowComponents::nodeProperty(const Json& schema)
{
    const Json& options = memberOrNull(schema, "enum");
    if (options.is_array()) {
        // With an enum the first option becomes the value, and a "default" in the schema is not
        // looked at. An empty enum gives an empty text.
        return Json{{"title", memberOrNull(schema, "title")},
                    {"type", "string"},
                    {"dict", options},
                    {"value", options.empty() ? Json("") : options.front()}};
    }
    // Without an enum the whole schema is kept, so limits such as maxLength stay with the node.
    // "value" is set only if there is a default.
    Json out = schema.is_object() ? schema : Json::object();
    if (out.contains("default"))
        out["value"] = out["default"];
    return out;
}

// An enum gives several ports, a const gives one, wrapped in an array. Anything else gives an
// empty array, which addElement takes as no handle on that side.
Json AIFlowComponents::ports(const Json& definition, const char* key)
{
    const Json& items = memberOrNull(memberOrNull(propertiesOf(definition), key), "items");
    const Json& options = memberOrNull(items, "enum");
    if (options.is_array())
        return options;
    const Json& single = memberOrNull(items, "const");
    if (!single.is_null())
        return Json::array({single});
    return Json::array();
}

double AIFlowComponents::nodeHeight(const Json& definition)
{
    int count = 0;
    double extra = 0;
    const Json& props = propertiesOf(definition);
    for (auto it = props.begin(); it != props.end(); ++it) {
        if (isFixedKey(it.key()))
            continue;
        ++count;
        const Json& maxLength = memberOrNull(it.value(), "maxLength");
        // A limit of exactly 1024 still counts as the smaller field. Three properties, one of them
        // with maxLength 2000, give 80 * 3 + 120 + 140 = 500; a single plain one gives 200 and is
        // raised to 350.
        if (maxLength.is_number())
            extra += maxLength.get<double>() > 1024 ? 140 : 60;
    }
    return std::max(350.0, 80.0 * count + 120 + extra);
}

void AIFlowComponents::setDefinitions(const Json& definitions)
{
    if (!definitions.is_array())
        return;
    // Appends to the entries already held.
    for (const Json& d : definitions)
        components.push_back(paletteEntry(d));
}

// The first entry with exactly this name wins. Returns a copy of its definition, or null for an
// unknown type, which completeRecords tests for.
Json AIFlowComponents::getbasecomponent(const QString& typeName) const
{
    const std::string wanted = toStd(typeName);
    for (const Json& entry : components)
        if (memberOrNull(entry, "name") == wanted)
            return memberOrNull(entry, "data");
    return Json();
}

Json AIFlowComponents::nodeData(const Json& entry, const Dashboard& dashboard, const FlowNodeSources& sources)
{
    const Json& definition = memberOrNull(entry, "data");
    const QString type = typeName(definition);

    Json properties = Json::object();
    QString mapInput, mapOutput;
    bool multiinput = false, multioutput = false;
    const Json& props = propertiesOf(definition);
    for (auto it = props.begin(); it != props.end(); ++it) {
        const std::string& key = it.key();
        const Json& fallback = memberOrNull(it.value(), "default");
        if (key == "MapInput")
            mapInput = textOf(fallback);
        else if (key == "MapOutput")
            mapOutput = textOf(fallback);
        else if (key == "multiinput")
            multiinput = boolOf(fallback);
        else if (key == "multioutput")
            multioutput = boolOf(fallback);
        // The fixed keys needed were read above; they go to the top level of the record, not among
        // its properties.
        if (isFixedKey(key))
            continue;
        Json property = nodeProperty(it.value());
        // A schema with its own enum keeps those options; only without one do the user's knowledge
        // bases or flows become the choices.
        if (!memberOrNull(it.value(), "enum").is_array()) {
            if (isVectorLib(type, key))
                property["dict"] = toJsonList(namesOf(sources.qaList, "qatitle"));
            else if (isFlowName(type, key))
                property["dict"] = toJsonList(callableFlows(sources));
        }
        properties[key] = std::move(property);
    }

    // The name counts the chart's elements; after a deletion a name may come again (LLM3 and
    // LLM4, LLM3 deleted: the next LLM node is LLM4 once more).
    const int number = int(dashboard.elements.size()) + 1;

    return Json{{"title", memberOrNull(entry, "title")},
                {"type", toStd(type)},
                {"name", toStd(type + QString::number(number))},
                {"properties", std::move(properties)},
                {"InputPorts", ports(definition, "InputPorts")},
                {"OutputPorts", ports(definition, "OutputPorts")},
                {"MapInput", toStd(mapInput)},
                {"MapOutput", toStd(mapOutput)},
                {"multiinput", multiinput},
                {"multioutput", multioutput},
                {"OutputMapValue", Json::array()}};
}

FlowElementPtr AIFlowComponents::addElement(Dashboard& dashboard, const Json& entry, QPointF drop,
                                            const FlowNodeSources& sources, const QColor& background)
{
    // Built before the element is added, because the name counts the elements present. With two on
    // the dashboard, an LLM node is named LLM3 while its text below is "2".
    Json data = nodeData(entry, dashboard, sources);
    FlowElementOptions options;
    options.size = QSizeF(250, nodeHeight(memberOrNull(entry, "data")));
    options.text = QString::number(dashboard.elements.size());
    options.kind = ElementKind::rectangle;
    if (!data["InputPorts"].empty())
        options.handlers.push_back(Handler::leftCenter);
    if (!data["OutputPorts"].empty())
        options.handlers.push_back(Handler::rightCenter);
    options.backgroundColor = background;
    // The ports are read above, before `data` is moved away.
    options.data = std::move(data);
    // The element's position lies up and left of the drop point: a drop at (500, 400) gives (150,
    // 250).
    options.position = drop - QPointF(350, 150);
    FlowElementPtr element = FlowElement::create(std::move(options));
    dashboard.addElement(element);
    return element;
}

void AIFlowComponents::completeRecords(Dashboard& dashboard, const FlowNodeSources& sources) const
{
    const QStringList flows = callableFlows(sources);
    QStringList bases = namesOf(sources.qaList, "qatitle");
    // Keeps the list from being empty, since bases.front() is used below.
    if (bases.isEmpty())
        bases << zhen(QStringLiteral("没有知识库"), QStringLiteral("No Knowledge Base"));

    for (const FlowElementPtr& element : dashboard.elements) {
        Json& record = element->data;
        if (!record.is_object())
            continue;
        const QString type = textOf(memberOrNull(record, "type"));
        const Json definition = getbasecomponent(type);
        for (const char* key : {"multiinput", "multioutput", "MapInput", "MapOutput"}) {
            if (record.contains(key) || definition.is_null())
                continue;
            // Only missing keys are filled, so a record's own settings stay. A definition without
            // a default stores null.
            record[key] = memberOrNull(memberOrNull(propertiesOf(definition), key), "default");
        }
        Json& props = record["properties"];
        if (!props.is_object())
            continue;
        for (auto it = props.begin(); it != props.end(); ++it) {
            if (!it.value().is_object())
                continue;
            Json& property = it.value();
            const QString value = textOf(memberOrNull(property, "value"));
            if (isFlowName(type, it.key())) {
                // A called flow that is no longer among the user's flows keeps its name: choosing
                // another flow here would leave the node calling the old call id under a new name.
                property["dict"] = toJsonList(flows);
            } else if (isVectorLib(type, it.key())) {
                // A base no longer in the list is replaced by the first one, or by the placeholder
                // when there are none; a called flow keeps its value instead.
                if (!bases.contains(value))
                    property["value"] = toStd(bases.front());
                property["dict"] = toJsonList(bases);
            }
        }
    }
    // Told once, after all records are done.
    dashboard.notifyListeners();
}

FlowNodeSources AIFlowComponents::sourcesOf(const Velnor_API& api, const QString& flowName)
{
    return FlowNodeSources{api.qaList, api.flowList, flowName};
}
