#pragma once
// One JSON type for every server record, request body and file format.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

inline QString toQString(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString jsonText(const Json& j, int indent = -1) { return toQString(j.dump(indent)); }

// Parses without throwing; a discarded value means the text was not JSON.
inline Json parseJson(const QByteArray& bytes)
{
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// A text member, or the fallback when the member is missing or not a text.
inline QString jsonString(const Json& j, const char* key, const QString& fallback = {})
{
    if (!j.is_object())
        return fallback;
    auto it = j.find(key);
    return (it != j.end() && it->is_string()) ? toQString(it->get<std::string>()) : fallback;
}
