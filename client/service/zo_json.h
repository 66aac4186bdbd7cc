#pragma once
// One JSON type for every server record, request body and file format.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>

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

// The whole number a value holds when `T` holds it exactly: an integer, or a real without a
// fraction, within T's range. A text, null, a fraction, a number out of range or anything else
// gives nothing, so reading outside numbers never converts out of range.
template <class T>
std::optional<T> jsonIntegerValue(const Json& v)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using Limits = std::numeric_limits<T>;
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        if (u > std::uint64_t(Limits::max()))
            return std::nullopt;
        return T(u);
    }
    if (v.is_number_integer()) {
        const std::int64_t i = v.get<std::int64_t>();
        if (i < 0 ? (!Limits::is_signed || i < std::int64_t(Limits::min())) : std::uint64_t(i) > std::uint64_t(Limits::max()))
            return std::nullopt;
        return T(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^digits is the first whole number past T's range; -2^digits is T's least for a signed T.
        const double past = std::ldexp(1.0, Limits::digits);
        const double least = Limits::is_signed ? -past : 0.0;
        if (!std::isfinite(d) || d != std::trunc(d) || d < least || d >= past)
            return std::nullopt;
        return T(d);
    }
    return std::nullopt;
}

// A member read as jsonIntegerValue; nothing when `j` is no object or the member is missing.
template <class T>
std::optional<T> jsonInteger(const Json& j, const char* key)
{
    if (!j.is_object())
        return std::nullopt;
    auto it = j.find(key);
    return it == j.end() ? std::nullopt : jsonIntegerValue<T>(*it);
}
