#pragma once
// One JSON type for every server record, request body and file format.

#include <QByteArray>
#include <QByteArrayView>
#include <string>
#include <QString>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

inline QString toQString(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString jsonText(const Json& j, int indent = -1) { return toQString(j.dump(indent)); }

// Nesting allowed in anything read from outside. Printing, copying and writing a value walk it
// recursively, so deeper text is refused where it is read, like any malformed text.
inline constexpr int kJsonMaxDepth = 512;

// The offset of the first "[" or "{" that opens a level past `maxDepth`, or -1. Brackets inside
// strings do not count.
inline qsizetype jsonTooDeepAt(QByteArrayView bytes, int maxDepth = kJsonMaxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escape = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return -1;
}

// Parses without throwing; a discarded value means the text was not JSON (or nested too deep).
inline Json parseJson(QByteArrayView bytes)
{
    if (jsonTooDeepAt(bytes) >= 0)
        return Json(Json::value_t::discarded);
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// Parses or throws Json::parse_error; text nested too deep fails like a syntax error.
inline Json parseJsonOrThrow(QByteArrayView bytes)
{
    const qsizetype at = jsonTooDeepAt(bytes);
    if (at >= 0)
        throw Json::parse_error::create(101, std::size_t(at + 1),
                                        "syntax error while parsing value - nesting deeper than " +
                                            std::to_string(kJsonMaxDepth) + " levels",
                                        nullptr);
    return Json::parse(bytes.begin(), bytes.end());
}

// A member as text: a text as it is, any other value as its JSON; empty when missing or null.
inline QString jsonValueText(const Json& j, const char* key)
{
    if (!j.is_object())
        return QString();
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return QString();
    return it->is_string() ? toQString(it->get<std::string>()) : jsonText(*it);
}

// A text member, or the fallback when the member is missing or not a text.
inline QString jsonString(const Json& j, const char* key, const QString& fallback = {})
{
    if (!j.is_object())
        return fallback;
    auto it = j.find(key);
    return (it != j.end() && it->is_string()) ? toQString(it->get<std::string>()) : fallback;
}
