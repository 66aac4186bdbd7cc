#pragma once
// Parameter lists of flows and plugins: a list of entry maps whose first key is the parameter's
// name, holding a text (a leaf) or a nested list (a group), besides "description" and
// "datatype", which these helpers never read.

#include "service/zo_json.h"

#include <QString>
#include <QStringList>

// The value map of a parameter list: leaves by name, groups as nested maps.
Json ParameterListToMap(const Json& list);

// The query text of a value map: "&path=value" per leaf, nested keys joined with ".", path and
// value percent-encoded. An empty map gives an empty text.
QString GetParameterGen(const Json& map, const QString& prefix = {});

// The dotted paths of the leaves of an entry map (or any map), depth first.
QStringList ParameterkeyGen(const Json& map, const QString& prefix = {});

// Whether a key is one of the two describing keys every walk skips.
bool isParameterMetaKey(const std::string& key);
