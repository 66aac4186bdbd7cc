/*
 * Converts parameter lists into nested value maps and flattens maps into query text or dotted key
 * paths. GetParameterGen descends into objects, the shape ParameterListToMap gives a group, while
 * ParameterkeyGen descends into arrays, the shape a group has in the list itself.
 */
#include "zo_common_params.h"

#include <QUrl>

bool isParameterMetaKey(const std::string& key)
{
    return key == "description" || key == "datatype";
}

Json ParameterListToMap(const Json& list)
{
    Json out = Json::object();
    if (!list.is_array())
        return out;
    for (const Json& entry : list) {
        if (!entry.is_object() || entry.empty())
            continue;
        const auto first = entry.begin();
        // A list under the first key makes the entry a group: {"g": [{"a": "1"}]} becomes {"g":
        // {"a": "1"}}, from which GetParameterGen makes "&g.a=1".
        if (first->is_array()) {
            out[first.key()] = ParameterListToMap(*first);
            continue;
        }
        // A later entry of the same name overwrites the earlier one.
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (!isParameterMetaKey(it.key()))
                out[it.key()] = *it;
    }
    return out;
}

namespace {

QString pathOf(const QString& prefix, const std::string& key)
{
    const QString k = toQString(key);
    return prefix.isEmpty() ? k : prefix + QLatin1Char('.') + k;
}

QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

QString GetParameterGen(const Json& map, const QString& prefix)
{
    QString out;
    if (!map.is_object())
        return out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString path = pathOf(prefix, it.key());
        if (it->is_object()) {
            out += GetParameterGen(*it, path);
            continue;
        }
        // Strings go out without JSON quotes; other values, arrays included, go out as their JSON
        // text.
        const QString value = it->is_string() ? toQString(it->get<std::string>()) : toQString(it->dump());
        out += QLatin1Char('&') + encoded(path) + QLatin1Char('=') + encoded(value);
    }
    return out;
}

QStringList ParameterkeyGen(const Json& map, const QString& prefix)
{
    QStringList out;
    if (!map.is_object())
        return out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (isParameterMetaKey(it.key()))
            continue;
        const QString path = pathOf(prefix, it.key());
        // Elements add no index to the path, so equal names in two elements give the same path
        // twice.
        if (it->is_array()) {
            for (const Json& element : *it)
                out += ParameterkeyGen(element, path);
            continue;
        }
        out << path;
    }
    return out;
}
