/*
 * Turns a chart into JSON and builds it again from JSON. The toMap methods nest, from the
 * dashboard through elements and links down to looks and bend points, and the fromMap methods walk
 * the same shape on the way back. A bad value throws FlowDocumentError through fail, which the
 * functions returning FlowResult or ReadDocument turn into a failure result. Loading first builds
 * elements that belong to no dashboard, then checks ids and links, and only then changes the
 * chart.
 */
#include "flow_document.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>
#include <limits>
#include <set>

#include "dashboard.h"
#include "service/zo_picked_file.h"

// A finite number gets the same text as in the document, so 25 gives 25.0. JSON has no form for
// NaN or infinity and dump would give null, so these take Qt's text.
QString realText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    return toQString(Json(value).dump());
}

namespace {

QString keyName(const char* key) { return QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"'); }

// Since it never returns, functions may end in a call to it, as parseDocument does in its catch
// block, without returning a value.
[[noreturn]] void fail(const QString& message) { throw FlowDocumentError(message); }

// ---- writing ----

Json real(double value)
{
    // Without this test the library would write NaN or infinity as null and the value would be
    // lost without an error.
    if (!std::isfinite(value))
        fail(QStringLiteral("Cannot write %1: not a finite number").arg(QString::number(value)));
    // A double stays a real in the JSON even when it is whole: 25 is written as 25.0, which
    // realValue accepts on reading.
    return Json(value);
}

// The value is unsigned, so opaque black, 0xFF000000, is written as 4278190080 and not as a
// negative number.
Json colorValue(const QColor& color) { return Json(std::uint32_t(color.rgba())); }

// ---- reading ----

// Members a document may give as a real, an integer or a string holding a number: their text
// form is parsed as a decimal real, which replaces the value in the object.
double parseDecimalReal(const QString& text)
{
    // Accepts forms such as 12, 12., .5 and -1.5e3, and refuses empty text, nan, hexadecimal and a
    // decimal comma.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        fail(QStringLiteral("Invalid double"));
    bool ok = false;
    const double value = trimmed.toUtf8().toDouble(&ok);
    // The pattern does not limit the size: 1e999 matches it but has no finite double, and is
    // refused here.
    if (!ok || !std::isfinite(value))
        fail(QStringLiteral("Invalid double"));
    return value;
}

// Rewrites the named members in place as doubles, so that 12, "12" and 12.0 all reach requireReal
// as 12.0. Call it before the members are read. A missing key is passed over here and left for
// requireReal to report.
void rereadReals(Json& map, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        auto it = map.find(key);
        if (it == map.end())
            continue;
        double value = 0;
        if (it->is_number()) {
            value = it->get<double>();
            if (!std::isfinite(value))
                fail(QStringLiteral("Invalid double"));
        } else if (it->is_string()) {
            value = parseDecimalReal(toQString(it->get<std::string>()));
        } else {
            value = parseDecimalReal(toQString(it->dump()));  // null, true, ... are not numbers
        }
        *it = value;
    }
}

void requireObject(const Json& value, const QString& what)
{
    if (!value.is_object())
        fail(what + QStringLiteral(" must be an object"));
}

// The reference points into the map, so it holds only while the map lives and the member is not
// removed.
const Json& member(const Json& map, const char* key)
{
    auto it = map.find(key);
    if (it == map.end())
        fail(QStringLiteral("Missing member ") + keyName(key));
    return *it;
}

// Present and not null, else none.
const Json* optionalMember(const Json& map, const char* key)
{
    auto it = map.find(key);
    return (it == map.end() || it->is_null()) ? nullptr : &*it;
}

// Strict about the number's form: a member that rereadReals has not converted, such as headRadius,
// must be written 6.0, because 6 is an integer and fails.
double realValue(const Json& value, const char* key)
{
    // A number with a point or an exponent is a real; any other number is an integer.
    if (!value.is_number_float() || !std::isfinite(value.get<double>()))
        fail(keyName(key) + QStringLiteral(" must be a real number"));
    return value.get<double>();
}

double requireReal(const Json& map, const char* key) { return realValue(member(map, key), key); }

// The fallback serves only a missing or null member; a value of the wrong type still fails.
double optionalReal(const Json& map, const char* key, double fallback)
{
    const Json* value = optionalMember(map, key);
    return value ? realValue(*value, key) : fallback;
}

qint64 integerValue(const Json& value, const char* key)
{
    if (!value.is_number_integer())
        fail(keyName(key) + QStringLiteral(" must be an integer"));
    // The parser keeps non-negative integers as unsigned 64-bit values. One above the qint64
    // maximum, such as 9223372036854775808, would turn negative in the cast, so it is refused
    // first.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            fail(keyName(key) + QStringLiteral(" is out of range"));
        return qint64(u);
    }
    return value.get<qint64>();
}

qint64 requireInteger(const Json& map, const char* key) { return integerValue(member(map, key), key); }

// A colour is stored as its 32-bit ARGB value.
QColor requireColor(const Json& map, const char* key)
{
    // The cast keeps the low 32 bits, so a colour written as a signed number is read too:
    // -16777216 gives 0xFF000000, opaque black. fromRgba keeps the alpha part, which the QColor
    // constructor taking a QRgb would ignore.
    return QColor::fromRgba(QRgb(std::uint32_t(requireInteger(map, key))));
}

// Documents store the enumerator's number, so the enumerators must run from 0 to count - 1 without
// gaps, and reordering them changes the meaning of saved documents. With a count of 3, the values
// 0 to 2 pass and 3 fails.
template <typename Enum>
Enum enumValue(const Json& value, const char* key, int count)
{
    const qint64 index = integerValue(value, key);
    if (index < 0 || index >= count)
        fail(keyName(key) + QStringLiteral(" has no member with index %1").arg(index));
    return Enum(index);
}

QString requireString(const Json& map, const char* key)
{
    const Json& value = member(map, key);
    if (!value.is_string())
        fail(keyName(key) + QStringLiteral(" must be a string"));
    return toQString(value.get<std::string>());
}

bool requireBool(const Json& map, const char* key)
{
    const Json& value = member(map, key);
    if (!value.is_boolean())
        fail(keyName(key) + QStringLiteral(" must be true or false"));
    return value.get<bool>();
}

// Returns a changeable array because the fromMap methods rewrite members of the items they read.
Json& requireArray(Json& map, const char* key)
{
    auto it = map.find(key);
    if (it == map.end())
        fail(QStringLiteral("Missing member ") + keyName(key));
    if (!it->is_array())
        fail(keyName(key) + QStringLiteral(" must be an array"));
    return *it;
}

std::vector<ConnectionPtr> readLinks(Json& map, const char* key)
{
    std::vector<ConnectionPtr> links;
    for (Json& item : requireArray(map, key))
        links.push_back(ConnectionParams::fromMap(item));
    return links;
}

Json parseDocument(const QByteArray& bytes)
{
    // Turns the library's parse error into a FlowDocumentError, so a syntax error reaches callers
    // in the same form as a wrong member.
    try {
        Json doc = parseJsonOrThrow(bytes);
        return doc;
    } catch (const Json::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

// Reads every element of a document; nothing is added anywhere yet.
std::vector<FlowElementPtr> readElements(const QByteArray& bytes)
{
    // The parsed document is a local that the readers may rewrite. If one element fails, the
    // exception discards those already built, so a caller gets the whole list or nothing.
    Json doc = parseDocument(bytes);
    requireObject(doc, QStringLiteral("The flow document"));
    std::vector<FlowElementPtr> built;
    for (Json& item : requireArray(doc, "elements"))
        built.push_back(FlowElement::fromMap(item));
    return built;
}

// Every element id occurs once, and every link names an element that will be on the dashboard.
// `kept` are the elements staying beside the new ones; new elements with an empty id get a
// fresh one when `emptyIdsAreReplaced`, so nothing can name them.
void checkLinks(const std::vector<FlowElementPtr>& kept, const std::vector<FlowElementPtr>& added,
                bool emptyIdsAreReplaced)
{
    // Ids are collected in full before a link is looked at, so an element may link to one that
    // comes later in the document. The kept elements count as targets and for duplicates, but
    // their own links are not checked again.
    std::set<QString> ids;
    for (const auto& e : kept)
        ids.insert(e->id);
    for (const auto& e : added) {
        if (emptyIdsAreReplaced && e->id.isEmpty())
            continue;
        // insert reports false when the id is already in the set, whether it came from a kept
        // element or an earlier new one.
        if (!ids.insert(e->id).second)
            fail(QStringLiteral("Two elements have the id \"%1\"").arg(e->id));
    }
    for (const auto& e : added) {
        for (const auto* list : {&e->next, &e->prev}) {
            for (const auto& entry : *list) {
                if (!ids.contains(entry->elementId))
                    fail(QStringLiteral("A link names the element \"%1\", which is not on the dashboard")
                             .arg(entry->elementId));
            }
        }
    }
}

}  // namespace

// ---- ArrowParams ----

Json ArrowParams::toMap() const
{
    Json map = Json::object();
    map["thickness"] = real(thickness);
    map["headRadius"] = real(headRadius);
    map["tailLength"] = real(tailLength);
    map["color"] = colorValue(color);
    map["style"] = style ? Json(int(*style)) : Json(nullptr);
    map["tension"] = real(tension);
    map["startArrowPositionX"] = real(startArrowPosition.x);
    map["startArrowPositionY"] = real(startArrowPosition.y);
    map["endArrowPositionX"] = real(endArrowPosition.x);
    map["endArrowPositionY"] = real(endArrowPosition.y);
    return map;
}

QString ArrowParams::toJson() const { return toQString(toMap().dump()); }

ArrowParamsPtr ArrowParams::fromMap(Json& map)
{
    requireObject(map, QStringLiteral("An arrow"));
    // Has to come before the requireReal calls below, which refuse integers and strings.
    rereadReals(map, {"thickness", "startArrowPositionX", "startArrowPositionY", "endArrowPositionX",
                      "endArrowPositionY"});
    ArrowParamsOptions o;
    o.thickness = requireReal(map, "thickness");
    o.headRadius = optionalReal(map, "headRadius", 6);
    o.tailLength = optionalReal(map, "tailLength", 25);
    o.color = requireColor(map, "color");
    const Json* style = optionalMember(map, "style");
    o.style = style ? enumValue<ArrowStyle>(*style, "style", kArrowStyleCount) : ArrowStyle::curve;
    o.tension = optionalReal(map, "tension", 1);
    o.startArrowPosition = {requireReal(map, "startArrowPositionX"), requireReal(map, "startArrowPositionY")};
    o.endArrowPosition = {requireReal(map, "endArrowPositionX"), requireReal(map, "endArrowPositionY")};
    return create(o);
}

// ---- Pivot ----

Json Pivot::toMap() const
{
    Json map = Json::object();
    map["pivot.dx"] = real(m_pivot.x());
    map["pivot.dy"] = real(m_pivot.y());
    return map;
}

PivotPtr Pivot::fromMap(Json& map)
{
    requireObject(map, QStringLiteral("A pivot"));
    // Coordinates are not reread as for arrows and elements, so they must already be reals: 10.0
    // passes and 10 fails.
    return create(QPointF(requireReal(map, "pivot.dx"), requireReal(map, "pivot.dy")));
}

// ---- ConnectionParams ----

Json ConnectionParams::toMap() const
{
    Json pivotList = Json::array();
    for (const auto& pivot : pivots)
        pivotList.push_back(pivot->toMap());
    Json map = Json::object();
    map["ElementId"] = elementId.toStdString();
    map["arrowParams"] = arrowParams->toMap();
    map["index"] = index;
    map["pivots"] = std::move(pivotList);
    return map;
}

QString ConnectionParams::toJson() const { return toQString(toMap().dump()); }

ConnectionPtr ConnectionParams::fromMap(Json& map)
{
    requireObject(map, QStringLiteral("A link"));
    const QString elementId = requireString(map, "ElementId");
    // Looked up with find because member gives a const reference, while ArrowParams::fromMap
    // rewrites members of the object it reads.
    auto arrowIt = map.find("arrowParams");
    if (arrowIt == map.end())
        fail(QStringLiteral("Missing member ") + keyName("arrowParams"));
    // Each entry builds its own look, so the two entries of a loaded link do not share one object
    // as those made by addNextById do.
    ArrowParamsPtr arrow = ArrowParams::fromMap(*arrowIt);
    PivotList pivots;
    // Missing or null bend points give an empty list; another type than an array is an error.
    if (auto it = map.find("pivots"); it != map.end() && !it->is_null()) {
        if (!it->is_array())
            fail(keyName("pivots") + QStringLiteral(" must be an array"));
        for (Json& item : *it)
            pivots.push_back(Pivot::fromMap(item));
    }
    // Only a missing index becomes 0. A null one counts as present and fails in requireInteger.
    const qint64 index = map.contains("index") ? requireInteger(map, "index") : 0;
    return create(elementId, std::move(arrow), std::move(pivots), index);
}

// ---- FlowElement ----

Json FlowElement::toMap() const
{
    Json handlerList = Json::array();
    for (Handler h : handlers)
        handlerList.push_back(int(h));
    Json nextList = Json::array();
    for (const auto& entry : next)
        nextList.push_back(entry->toMap());
    Json prevList = Json::array();
    for (const auto& entry : prev)
        prevList.push_back(entry->toMap());

    Json map = Json::object();
    map["positionDx"] = real(position.x());
    map["positionDy"] = real(position.y());
    map["size.width"] = real(size.width());
    map["size.height"] = real(size.height());
    map["text"] = text.toStdString();
    map["textColor"] = colorValue(textColor);
    map["fontFamily"] = fontFamily ? Json(fontFamily->toStdString()) : Json(nullptr);
    map["textSize"] = real(textSize);
    map["textIsBold"] = textIsBold;
    map["id"] = id.toStdString();
    map["kind"] = int(kind);
    map["handlers"] = std::move(handlerList);
    map["handlerSize"] = real(handlerSize);
    map["backgroundColor"] = colorValue(backgroundColor);
    map["borderColor"] = colorValue(borderColor);
    map["borderThickness"] = real(borderThickness);
    map["elevation"] = real(elevation);
    map["next"] = std::move(nextList);
    map["prev"] = std::move(prevList);
    // The element's data is stored as JSON text inside a string, not as a nested object, and
    // fromMap parses that string again. dump throws on strings that are not valid UTF-8, which is
    // reported as a FlowDocumentError.
    try {
        map["data"] = data.dump();
    } catch (const Json::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    return map;
}

QString FlowElement::toJson() const
{
    try {
        return toQString(toMap().dump());
    } catch (const Json::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

FlowElementPtr FlowElement::fromMap(Json& map)
{
    requireObject(map, QStringLiteral("An element"));
    rereadReals(map, {"positionDx", "positionDy", "size.width", "size.height", "textSize", "handlerSize",
                      "borderThickness", "elevation"});
    FlowElementOptions o;
    o.size = QSizeF(requireReal(map, "size.width"), requireReal(map, "size.height"));
    o.text = requireString(map, "text");
    o.textColor = requireColor(map, "textColor");
    // A missing or null font leaves the option unset, matching the null that toMap writes for it.
    if (const Json* font = optionalMember(map, "fontFamily")) {
        if (!font->is_string())
            fail(keyName("fontFamily") + QStringLiteral(" must be a string or null"));
        o.fontFamily = toQString(font->get<std::string>());
    }
    o.textSize = requireReal(map, "textSize");
    o.textIsBold = requireBool(map, "textIsBold");
    o.kind = enumValue<ElementKind>(member(map, "kind"), "kind", kElementKindCount);
    // Each item is checked on its own, so one bad index fails the whole element. Order and repeats
    // are kept as written.
    for (const Json& item : requireArray(map, "handlers"))
        o.handlers.push_back(enumValue<Handler>(item, "handlers", kHandlerCount));
    o.handlerSize = requireReal(map, "handlerSize");
    o.backgroundColor = requireColor(map, "backgroundColor");
    o.borderColor = requireColor(map, "borderColor");
    o.borderThickness = requireReal(map, "borderThickness");
    o.elevation = requireReal(map, "elevation");
    o.next = readLinks(map, "next");
    o.prev = readLinks(map, "prev");
    const QString dataText = requireString(map, "data");
    o.data = parseJson(dataText.toUtf8());
    // The string must hold an object, such as {}; the text of an array or a number is refused.
    if (!o.data.is_object())
        fail(keyName("data") + QStringLiteral(" must hold the JSON text of an object"));

    // Id and position are not among the options, so they are set once the element exists, and the
    // stored id replaces whatever it had. An empty id is kept here; addElement gives a fresh one
    // later.
    auto element = create(std::move(o));
    element->id = requireString(map, "id");
    element->position = QPointF(requireReal(map, "positionDx"), requireReal(map, "positionDy"));
    return element;
}

// ---- Dashboard ----

Json Dashboard::toMap() const
{
    Json list = Json::array();
    for (const auto& e : elements)
        list.push_back(e->toMap());
    Json map = Json::object();
    map["elements"] = std::move(list);
    map["arrowStyle"] = int(arrowStyle);
    return map;
}

QString Dashboard::toJson() const
{
    try {
        return toQString(toMap().dump());
    } catch (const Json::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

QString Dashboard::prettyJson() const
{
    try {
        return toQString(toMap().dump(2));
    } catch (const Json::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

FlowResult Dashboard::loadDashboardFromString(const QString& text)
{
    return appendRead(readDocument(text.toUtf8()));
}

// Reports only what the text alone can show. Whether ids are unique and links lead somewhere
// depends on the elements that stay, so appendRead and readFileBytes check that afterwards.
Dashboard::ReadDocument Dashboard::readDocument(const QByteArray& text)
{
    ReadDocument read;
    try {
        read.elements = readElements(text);
    } catch (const FlowDocumentError& e) {
        read.elements.clear();
        read.result = FlowResult::failure(e.message());
    } catch (const std::exception& e) {  // a reader's own failure: reported, never thrown across threads
        read.elements.clear();
        read.result = FlowResult::failure(QString::fromUtf8(e.what()));
    }
    return read;
}

FlowResult Dashboard::appendRead(ReadDocument read)
{
    if (!read.result)
        return read.result;
    try {
        // Passes true because addElement gives elements with an empty id a new one, so several of
        // them may arrive together. The check must stay ahead of the loop, or a bad link would be
        // found with part of the document already added.
        checkLinks(elements, read.elements, true);
    } catch (const FlowDocumentError& e) {
        return FlowResult::failure(e.message());
    }
    for (const auto& element : read.elements)
        addElement(element);
    // addElement has already notified for each element; this call also covers a document that has
    // none.
    notifyListeners();
    return {};
}

FlowResult Dashboard::saveDashboard(const QString& path) const
{
    QByteArray bytes;
    try {
        // The text is complete before the file is opened, so a value that cannot be written leaves
        // an existing file untouched.
        bytes = prettyJson().toUtf8();
    } catch (const FlowDocumentError& e) {
        return FlowResult::failure(e.message());
    }
    QSaveFile file(path);  // written beside the target and renamed over it once complete
    file.setDirectWriteFallback(true);  // a writable file in a folder where no new file may be made
    if (!file.open(QIODevice::WriteOnly))
        return FlowResult::failure(file.errorString());
    // A short write counts as a failure too. The reason is taken before cancelling, so it
    // describes the write itself.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return FlowResult::failure(reason);
    }
    // When a temporary file is used, the target changes only at this point; a QSaveFile destroyed
    // without commit drops what was written.
    if (!file.commit())  // flushes to the disk before the rename
        return FlowResult::failure(file.errorString());
    return {};
}

FlowResult Dashboard::loadDashboard(const QString& path)
{
    return replaceWithRead(readFile(path));
}

Dashboard::ReadDocument Dashboard::readFile(const QString& path)
{
    ReadDocument read;
    const velnor::PickedFileRead file = velnor::readPickedFile(path, velnor::kPickedFlowBytes);
    using P = velnor::PickedFileProblem;
    if (file.check.problem == P::Missing || file.check.problem == P::Folder) {
        // ok stays true although nothing was read. A caller must test fileMissing before using the
        // empty element list, as replaceWithRead does, or the chart would be emptied.
        read.result = {true, {}, true};
        return read;
    }
    if (!file.check) {
        read.result = FlowResult::failure(file.check.problem == P::TooLarge    ? QStringLiteral("the file is too large")
                                          : file.check.problem == P::NotRegular ? QStringLiteral("not a regular file")
                                                                                : file.check.error);
        return read;
    }
    return readFileBytes(file.bytes);
}

Dashboard::ReadDocument Dashboard::readFileBytes(const QByteArray& bytes)
{
    ReadDocument read = readDocument(bytes);
    if (!read.result)
        return read;
    try {
        // The file's elements will replace the present ones, so nothing is kept and links must
        // stay within the file. Empty ids are not replaced on this path and count like others: one
        // element may have an empty id, two are a duplicate.
        checkLinks({}, read.elements, false);
    } catch (const FlowDocumentError& e) {
        read.elements.clear();
        read.result = FlowResult::failure(e.message());
    } catch (const std::exception& e) {
        read.elements.clear();
        read.result = FlowResult::failure(QString::fromUtf8(e.what()));
    }
    return read;
}

FlowResult Dashboard::replaceWithRead(ReadDocument read)
{
    // Returns before the assignment, so a failed read or a missing file leaves the present
    // elements in place.
    if (!read.result || read.result.fileMissing)
        return read.result;
    elements = std::move(read.elements);
    // Needs the new elements in place, because it shifts the drawing by the first one's position.
    // It also sends the notification for the replacement.
    recenter();
    return {};
}
