#pragma once
// The link rules of the flow designer and the parameter keys that a link's mapping offers.
// A node's "OutputMapValue"[i] is the mapping (source key -> target key) of its link next[i].

#include "workspace/diagram/elements/flow_element.h"
#include "service/zo_json.h"

#include <QString>
#include <QStringList>

enum class FlowLinkCheck {
    Accepted,
    AlreadyLinked,   // refused without a message
    MultipleOutputs, // the source has a link and may have only one
    MultipleInputs,  // the target has a link and may have only one
    NotAccepted,     // the target does not take the source's type
};

// The rules in their order; the first that fails decides. A record without "multiinput" or
// "multioutput" counts as allowing one link.
FlowLinkCheck checkFlowLink(const FlowElement& source, const FlowElement& target);
// The message a refusal shows; empty for Accepted and AlreadyLinked.
QString flowLinkMessage(FlowLinkCheck check);

// The parameter keys of a node for its "MapOutput" (source) or "MapInput" (target) text: the
// dotted leaf keys of the named property's value, or the comma-separated keys, or none for
// "False".
QStringList flowParameterKeys(const Json& record, const QString& mapText);

// The mapping of link i (an object of texts, in its stored order); an empty object when the node
// has none at that place.
Json flowMappingAt(const Json& record, int index);
// Puts the mapping of link i, keeping its key order; false (and nothing changed) when there is
// no mapping at i.
bool setFlowMappingAt(Json& record, int index, const Json& mapping);
