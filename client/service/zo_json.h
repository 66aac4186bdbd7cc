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
#include <utility>
#include <vector>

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

namespace zo_json_detail {

// Builds the parsed value as the library's own builder does, but moves each text out of the
// reader instead of copying it, and gives each object its room once: an object that grows copies
// the members it holds (their keys are constant, so they are not moved), a flow's content of
// megabytes with them. A key given twice keeps its first place and its last value, as there.
class MovingBuilder {
public:
    explicit MovingBuilder(Json& root) : m_root(root) {}
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json(Json::binary_t(std::move(v)))); }
    bool start_object(std::size_t)
    {
        m_open.push_back(Open{true, {}, {}, Json()});
        return true;
    }
    bool key(std::string& k)
    {
        m_open.back().key = std::move(k);
        return true;
    }
    bool end_object()
    {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(done.members.size());
        for (auto& [k, v] : done.members) {
            auto it = members.find(k);
            if (it != members.end())
                it->second = std::move(v);
            else
                members.emplace_back(std::move(k), std::move(v));
        }
        return put(std::move(object));
    }
    bool start_array(std::size_t)
    {
        m_open.push_back(Open{false, {}, {}, Json(Json::value_t::array)});
        return true;
    }
    bool end_array()
    {
        Json array = std::move(m_open.back().array);
        m_open.pop_back();
        return put(std::move(array));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    struct Open {
        bool object;
        std::string key;
        std::vector<std::pair<std::string, Json>> members;
        Json array;
    };
    bool put(Json&& v)
    {
        if (m_open.empty()) {
            m_root = std::move(v);
            return true;
        }
        Open& top = m_open.back();
        if (top.object)
            top.members.emplace_back(std::move(top.key), std::move(v));
        else
            top.array.get_ref<Json::array_t&>().push_back(std::move(v));
        return true;
    }
    Json& m_root;
    std::vector<Open> m_open;
};

}  // namespace zo_json_detail

// Parses without throwing; a discarded value means the text was not JSON (or nested too deep).
inline Json parseJson(QByteArrayView bytes)
{
    if (jsonTooDeepAt(bytes) >= 0)
        return Json(Json::value_t::discarded);
    Json parsed;
    zo_json_detail::MovingBuilder builder(parsed);
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder))
        return Json(Json::value_t::discarded);
    return parsed;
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
