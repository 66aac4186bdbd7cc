#pragma once
// The node types of the flow designer as the service defines them: the palette entries made from
// the component definitions, the node record kept in each chart element, the creation of a node
// from a palette entry and the completion of the records of a loaded flow.
//
// A ComponentDefinition is one item of "/getcomponentdef": {"description", "properties"}, where
// "properties" maps property keys to schemas; "type"."default" names the node type.
// A PaletteEntry is {"title", "name", "data": the definition}.
// A FlowNodeData is {"title", "type", "name", "properties", "InputPorts", "OutputPorts",
// "MapInput", "MapOutput", "multiinput", "multioutput", "OutputMapValue"}.

#include "workspace/diagram/elements/dashboard.h"
#include "service/zo_json.h"

#include <QColor>
#include <QPointF>
#include <QString>

class Velnor_API;

// What a node record is completed against: the user's knowledge bases and own flows, and the name
// of the flow being designed (a flow never offers itself to a FLOW node).
struct FlowNodeSources {
    Json qaList = Json::array();
    Json flowList = Json::array();
    QString flowName;
};

class AIFlowComponents {
public:
    // The palette entries in the service's order: the first is the input node, the second the
    // output node.
    Json components = Json::array();

    // The definition's description without any whitespace.
    static QString paletteTitle(const Json& definition);
    static QString typeName(const Json& definition);
    static Json paletteEntry(const Json& definition);
    // The property key of the definitions that are not node properties.
    static bool isFixedKey(const std::string& key);
    // A node property made from its schema (enum schemas become a "string" dropdown).
    static Json nodeProperty(const Json& schema);
    // The node's accepted or offered types: "items"."enum", or a one-item list of "items"."const".
    static Json ports(const Json& definition, const char* key);
    // Body height of a node made from the definition: 80 per property + 120 + the extra of long
    // texts, at least 350.
    static double nodeHeight(const Json& definition);

    // Appends one palette entry per definition.
    void setDefinitions(const Json& definitions);
    // The definition of the first entry named typeName, or null.
    Json getbasecomponent(const QString& typeName) const;

    // A node record for the entry, named for a chart that holds the given elements: the type name
    // and the element count + 1 (after a deletion that name may already be taken).
    static Json nodeData(const Json& entry, const Dashboard& dashboard, const FlowNodeSources& sources);
    // Creates the node of the dropped entry at drop - (350, 150) and adds it to the chart.
    static FlowElementPtr addElement(Dashboard& dashboard, const Json& entry, QPointF drop,
                                     const FlowNodeSources& sources, const QColor& background);
    // Fills the keys a stored record lacks from its definition and refreshes the choices of the
    // knowledge-base and flow dropdowns.
    void completeRecords(Dashboard& dashboard, const FlowNodeSources& sources) const;


    // The client's knowledge bases and own flows at this moment. The designer loads the
    // definitions (Velnor_API::getcomponentdef, then setDefinitions) and, once
    // Velnor_API::getqalist succeeded, completes the records with these sources.
    static FlowNodeSources sourcesOf(const Velnor_API& api, const QString& flowName);
};
