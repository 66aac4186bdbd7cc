/*
 * Decides whether two nodes may be linked, and reads and writes the key mapping that belongs to a
 * link. checkFlowLink only reads the two elements and returns a verdict, which flowLinkMessage
 * turns into text for the user. flowParameterKeys lists the keys a mapping can offer;
 * flowMappingAt and setFlowMappingAt take one entry of "OutputMapValue" out and put it back with
 * all values as text. linkFlag and linkMember turn a missing field into false or null, so partial
 * records need no special case.
 */
#include "af_flow_design_links.h"

#include "workspace/zo_common_params.h"
#include "gen_l10n/app_localizations.h"

namespace {

bool linkFlag(const Json& record, const char* key)
{
    if (!record.is_object())
        return false;
    auto it = record.find(key);
    // Only a JSON true counts: the text "true" or the number 1 reads as false.
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

QString linkText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    if (value.is_null())
        return {};
    // Other values become their JSON form, so the number 3 gives "3".
    return toQString(value.dump());
}

const Json& linkMember(const Json& map, const char* key)
{
    // Static, so the returned reference stays valid; otherwise the result points into map and
    // lasts only while that member does.
    static const Json none;
    if (!map.is_object())
        return none;
    auto it = map.find(key);
    return it == map.end() ? none : *it;
}

}  // namespace

FlowLinkCheck checkFlowLink(const FlowElement& source, const FlowElement& target)
{
    // Comes first so that drawing an existing link again is AlreadyLinked, not MultipleOutputs,
    // when the source allows one link.
    for (const ConnectionPtr& link : source.next)
        if (link->elementId == target.id)
            return FlowLinkCheck::AlreadyLinked;
    if (!source.next.empty() && !linkFlag(source.data, "multioutput"))
        return FlowLinkCheck::MultipleOutputs;
    if (!target.prev.empty() && !linkFlag(target.data, "multiinput"))
        return FlowLinkCheck::MultipleInputs;
    const Json& ports = linkMember(target.data, "InputPorts");
    const Json& type = linkMember(source.data, "type");
    bool accepted = false;
    // A source without a type passes only through "ALL"; with type "b", the ports ["a", "b"]
    // accept it.
    if (ports.is_array())
        for (const Json& p : ports)
            if (p == "ALL" || (!type.is_null() && p == type))
                accepted = true;
    return accepted ? FlowLinkCheck::Accepted : FlowLinkCheck::NotAccepted;
}

QString flowLinkMessage(FlowLinkCheck check)
{
    switch (check) {
    case FlowLinkCheck::MultipleOutputs:
        return zhen(QStringLiteral("源组件不能有多个输出"), QStringLiteral("Source component cannot have multiple outputs"));
    case FlowLinkCheck::MultipleInputs:
        return zhen(QStringLiteral("目标组件不能有多个输入"), QStringLiteral("Target component cannot have multiple inputs"));
    case FlowLinkCheck::NotAccepted:
        return zhen(QStringLiteral("目标组件不接受源组件的输入"),
                    QStringLiteral("Target component does not accept input from source component"));
    case FlowLinkCheck::Accepted:
    case FlowLinkCheck::AlreadyLinked:
        break;
    }
    return {};
}

QStringList flowParameterKeys(const Json& record, const QString& mapText)
{
    const Json& properties = linkMember(record, "properties");
    const std::string key = toStd(mapText);
    if (properties.is_object() && properties.contains(key)) {
        const Json& value = linkMember(properties[key], "value");
        // A property without a value offers its own name as the only key.
        if (value.is_null())
            return {mapText};
        QStringList out;
        if (value.is_array()) {
            for (const Json& entry : value)
                if (entry.is_object())
                    out += ParameterkeyGen(entry);
        } else if (value.is_object()) {
            out += ParameterkeyGen(value);
        }
        return out;
    }
    if (mapText == QLatin1String("False"))
        return {};
    // The pieces are not trimmed: "a,b" gives "a" and "b", but "a, b" gives "a" and " b".
    return mapText.split(QLatin1Char(','));
}

Json flowMappingAt(const Json& record, int index)
{
    Json out = Json::object();
    const Json& list = linkMember(record, "OutputMapValue");
    if (!list.is_array() || index < 0 || index >= int(list.size()))
        return out;
    const Json& map = list[size_t(index)];
    if (!map.is_object())
        return out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out[it.key()] = toStd(linkText(*it));
    return out;
}

bool setFlowMappingAt(Json& record, int index, const Json& mapping)
{
    if (!record.is_object())
        return false;
    Json& list = record["OutputMapValue"];
    if (!list.is_array() || index < 0 || index >= int(list.size()))
        return false;
    // Built afresh, so keys absent from mapping disappear from the stored entry.
    Json map = Json::object();
    if (mapping.is_object())
        for (auto it = mapping.begin(); it != mapping.end(); ++it)
            map[it.key()] = toStd(linkText(*it));
    list[size_t(index)] = std::move(map);
    return true;
}
