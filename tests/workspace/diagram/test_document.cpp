// The flow document: its exact text, strict and lenient members, files, and failed reads that
// leave the dashboard as it was.

#include <QTemporaryDir>
#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QTest>
#include <limits>

#include "diagram_fixture.h"

namespace {

// Fixed so that the expected text can spell it out.
const QString kId = QStringLiteral("11111111-2222-4333-8444-555555555555");

// One designer node linked to itself, with a bend point on its outgoing entry.
std::unique_ptr<Dashboard> singleNode()
{
    auto d = std::make_unique<Dashboard>();
    FlowElementOptions o;
    o.size = QSizeF(250, 350);
    o.text = QStringLiteral("1");
    o.kind = ElementKind::rectangle;
    o.handlers = {Handler::leftCenter, Handler::rightCenter};
    o.backgroundColor = flowcolors::white();
    o.data = Json{{"name", "input"}, {"n", 1}};
    // The option is the body's centre, while the element stores the top left of its outer box: 550
    // - 250 / 2 - 15 / 2 = 417.5 and 350 - 350 / 2 - 15 / 2 = 167.5, the values in
    // kSingleNodeText.
    o.position = QPointF(550, 350);
    auto e = FlowElement::create(std::move(o));
    // The id has to be set before the link is made, because the link refers to the element by this
    // id.
    e->id = kId;
    d->addElement(e);
    // Source and target are the same element, so this one call fills both next and prev. Only the
    // entry in next gets a bend point below, which is why the expected text has an empty pivots
    // list under prev.
    d->addNextById(*e, kId, ArrowParams::create({.startArrowPosition = {1.0, 0.75}, .style = ArrowStyle::curve}));
    e->next[0]->pivots.push_back(Pivot::create(QPointF(600, 80.5)));
    return d;
}

// Fixes the member order, the indentation and the number forms: reals keep a trailing .0, while
// colours, kinds and indexes are integers. Colours are unsigned 32-bit ARGB, so opaque black is
// 0xFF000000 = 4278190080. The data member is not a nested object but compact JSON inside a
// string, with its keys in the order they were inserted.
const char* const kSingleNodeText = R"JSON({
  "elements": [
    {
      "positionDx": 417.5,
      "positionDy": 167.5,
      "size.width": 250.0,
      "size.height": 350.0,
      "text": "1",
      "textColor": 4278190080,
      "fontFamily": null,
      "textSize": 24.0,
      "textIsBold": false,
      "id": "11111111-2222-4333-8444-555555555555",
      "kind": 0,
      "handlers": [
        3,
        2
      ],
      "handlerSize": 15.0,
      "backgroundColor": 4294967295,
      "borderColor": 4280391411,
      "borderThickness": 1.0,
      "elevation": 4.0,
      "next": [
        {
          "ElementId": "11111111-2222-4333-8444-555555555555",
          "arrowParams": {
            "thickness": 1.7,
            "headRadius": 6.0,
            "tailLength": 25.0,
            "color": 4278190080,
            "style": 0,
            "tension": 1.0,
            "startArrowPositionX": 1.0,
            "startArrowPositionY": 0.75,
            "endArrowPositionX": -1.0,
            "endArrowPositionY": 0.0
          },
          "index": 0,
          "pivots": [
            {
              "pivot.dx": 600.0,
              "pivot.dy": 80.5
            }
          ]
        }
      ],
      "prev": [
        {
          "ElementId": "11111111-2222-4333-8444-555555555555",
          "arrowParams": {
            "thickness": 1.7,
            "headRadius": 6.0,
            "tailLength": 25.0,
            "color": 4278190080,
            "style": 0,
            "tension": 1.0,
            "startArrowPositionX": 1.0,
            "startArrowPositionY": 0.75,
            "endArrowPositionX": -1.0,
            "endArrowPositionY": 0.0
          },
          "index": 0,
          "pivots": []
        }
      ],
      "data": "{\"name\":\"input\",\"n\":1}"
    }
  ],
  "arrowStyle": 0
})JSON";

// Every element kind, every handle, links of every arrow style with bend points, and texts
// and payloads that need escaping.
std::unique_ptr<Dashboard> everything()
{
    auto d = std::make_unique<Dashboard>();
    std::vector<FlowElementPtr> nodes;
    for (int k = 0; k < kElementKindCount; ++k) {
        FlowElementOptions o;
        o.size = QSizeF(100 + k * 10.25, 50 + 0.1 + 0.2);
        // Mixes non-ASCII letters with quotes, a backslash and control characters, which JSON has
        // to escape.
        o.text = QStringLiteral("节点 %1 \"q\" \\ \t\n\x01 é").arg(k);
        o.kind = ElementKind(k);
        o.handlers = {Handler::topCenter, Handler::bottomCenter, Handler::rightCenter, Handler::leftCenter};
        // Adding k changes only the lowest byte, the blue one, so the half-transparent alpha 0x80
        // stays and must survive the round trip.
        o.backgroundColor = QColor::fromRgba(0x80123456u + k);
        // Values whose text form is easy to get wrong: 0.1 + 0.2 is 0.30000000000000004 as a
        // double, 1e21 and 1.5e-7 are very large and very small, and the nested keys z and a would
        // swap places if members were sorted.
        o.data = Json{{"type", "llm"},
                      {"title", "标题 \"x\""},
                      {"ratio", 0.1 + 0.2},
                      {"count", k},
                      {"big", 1e21},
                      {"tiny", 1.5e-7},
                      {"list", Json::array({1, "two", nullptr, false, Json::object()})},
                      {"nested", {{"z", 1}, {"a", Json::array()}}}};
        o.position = QPointF(k * 300.0 - 333.3, k % 2 ? -17.125 : 1e-9);
        o.fontFamily = k % 2 ? std::optional<QString>(QStringLiteral("Noto Sans")) : std::nullopt;
        o.textIsBold = k % 2;
        o.textSize = 13.5;
        o.handlerSize = 16;
        o.borderThickness = 2.5;
        o.elevation = 0;
        auto e = FlowElement::create(std::move(o));
        d->addElement(e);
        nodes.push_back(e);
    }
    const std::array<ArrowStyle, 3> styles = {ArrowStyle::curve, ArrowStyle::segmented, ArrowStyle::rectangular};
    // Links run from node 0 to 1 up to the last pair, with the three styles taken in turn. Node k
    // gets k bend points, so node 1 has a segmented link with one and node 3 a curve with three.
    // Later tests depend on these counts.
    for (int k = 0; k + 1 < kElementKindCount; ++k) {
        ArrowParamsOptions look;
        look.style = styles[size_t(k % 3)];
        look.color = QColor::fromRgba(0xFF00FF00u);
        look.thickness = 2 + k;
        look.tension = 0.5;
        look.endArrowPosition = Alignment::topCenter();
        d->addNextById(*nodes[size_t(k)], nodes[size_t(k) + 1]->id, ArrowParams::create(look));
        for (int p = 0; p < k; ++p)
            nodes[size_t(k)]->next[0]->pivots.push_back(Pivot::create(QPointF(p * 33.3, -p * 0.5)));
    }
    // Closes the ring, so that each node has one outgoing and one incoming entry. The fixed index
    // 5 needs at least six element kinds.
    d->addNextById(*nodes[5], nodes[0]->id, ArrowParams::create({.style = ArrowStyle::rectangular}));
    return d;
}

QString readFile(const QString& path)
{
    // A failed open gives a marker instead of an empty string, so that a comparison shows at once
    // why it failed.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(f.readAll());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure. The file is flushed and closed when f goes out of scope,
    // so callers can read it straight away.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// Each test builds its own dashboards and temporary folders, so no state passes between them.
// Three ways of reading are covered: FlowElement::fromMap for one element, loading from a string,
// which adds to the dashboard, and loading from a file, which replaces its elements.
class TestDocument : public QObject {
    Q_OBJECT
private slots:
    void emptyDashboard();
    void exactText();
    void roundTripIsByteIdentical();
    void lenientMembers_data();
    void lenientMembers();
    void strictMembers_data();
    void strictMembers();
    void badDocumentsChangeNothing_data();
    void badDocumentsChangeNothing();
    void loadingTwiceIsRefused();
    void emptyIds();
    void loadScalesToZoom();
    void fileRoundTripAndRecentre();
    void missingFileDoesNothing();
    void saveFailures();
};

void TestDocument::emptyDashboard()
{
    Dashboard d;
    // The empty array stays on one line even in the indented form.
    QCOMPARE(d.prettyJson(), QStringLiteral("{\n  \"elements\": [],\n  \"arrowStyle\": 0\n}"));
    QCOMPARE(d.toJson(), QStringLiteral("{\"elements\":[],\"arrowStyle\":0}"));
}

void TestDocument::exactText()
{
    const auto d = singleNode();
    QCOMPARE(d->prettyJson(), QString::fromUtf8(kSingleNodeText));
    const auto& e = d->elements[0];
    // The compact text of a link entry must be the same as its map dumped without indentation.
    QCOMPARE(e->next[0]->toJson(), toQString(e->next[0]->toMap().dump()));
    QVERIFY(e->toJson().startsWith(QStringLiteral("{\"positionDx\":417.5,\"positionDy\":167.5,\"size.width\":250.0,")));
}

void TestDocument::roundTripIsByteIdentical()
{
    const auto original = everything();
    const QString text = original->prettyJson();
    Dashboard copy;
    int notes = 0;
    // Kept in a variable because notifications are counted only while the subscription lives.
    auto sub = copy.subscribe([&] { ++notes; });
    QVERIFY(copy.loadDashboardFromString(text));
    // Equal text also shows that loading from a string leaves positions alone, unlike loading from
    // a file, which recentres them.
    QCOMPARE(copy.prettyJson(), text);
    QCOMPARE(notes, kElementKindCount + 1);  // one per element and one at the end

    QCOMPARE(copy.elements.size(), original->elements.size());
    for (size_t i = 0; i < copy.elements.size(); ++i) {
        const auto& a = *original->elements[i];
        const auto& b = *copy.elements[i];
        QCOMPARE(b.id, a.id);
        QCOMPARE(b.position, a.position);
        QCOMPARE(b.text, a.text);
        QCOMPARE(b.data, a.data);
        QCOMPARE(b.next.size(), a.next.size());
        QCOMPARE(b.prev.size(), a.prev.size());
    }
    // After a read each entry has its own look; made on the canvas they share one.
    const auto& source = *copy.elements[1];
    // Nodes 1 and 2 hold the two ends of one link, the one made with k = 1, hence the segmented
    // style and the single bend point. The first check compares pointers, not contents.
    const auto& target = *copy.elements[2];
    QVERIFY(source.next[0]->arrowParams != target.prev[0]->arrowParams);
    QVERIFY(source.next[0]->arrowParams->style == ArrowStyle::segmented);
    QCOMPARE(source.next[0]->pivots.size(), size_t(1));
}

// Members re-read from text: a real, an integer or a string holding a number all give a real.
void TestDocument::lenientMembers_data()
{
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("error");  // empty: read as 250.0
    // Eight members of the element and five of each link entry, taken under both next and prev,
    // give 8 + 5 * 2 = 18 pointers, and three spellings of each make 54 rows. The dot in
    // size.width is part of the key; only slashes separate the steps of a JSON pointer.
    const QStringList element = {"/positionDx", "/positionDy", "/size.width", "/size.height",
                                 "/textSize", "/handlerSize", "/borderThickness", "/elevation"};
    const QStringList arrow = {"thickness", "startArrowPositionX", "startArrowPositionY", "endArrowPositionX",
                               "endArrowPositionY"};
    QStringList pointers = element;
    for (const QString& key : arrow) {
        pointers << "/next/0/arrowParams/" + key;
        pointers << "/prev/0/arrowParams/" + key;
    }
    for (const QString& p : pointers) {
        QTest::addRow("%s real", qPrintable(p)) << p << "250.0" << "";
        QTest::addRow("%s integer", qPrintable(p)) << p << "250" << "";
        QTest::addRow("%s string", qPrintable(p)) << p << "\"250\"" << "";
    }
    // Blanks around the number are accepted, and 2.5e2 is 250.
    QTest::newRow("string with exponent and blanks") << "/size.width" << "\" 2.5e2 \"" << "";
    QTest::newRow("letters") << "/positionDx" << "\"12px\"" << "Invalid double";
    QTest::newRow("empty string") << "/positionDy" << "\"\"" << "Invalid double";
    QTest::newRow("null") << "/textSize" << "null" << "Invalid double";
    QTest::newRow("boolean") << "/elevation" << "true" << "Invalid double";
    QTest::newRow("not a number") << "/handlerSize" << "\"NaN\"" << "Invalid double";
    // 1e999 is beyond the range of a double, and is refused just as NaN is.
    QTest::newRow("too large") << "/next/0/arrowParams/thickness" << "\"1e999\"" << "Invalid double";
    // A missing member is reported by its key, which sets it apart from a member with a bad value.
    QTest::newRow("missing") << "/size.height" << "<missing>" << "size.height";
}

static void applyChange(Json& map, const QString& pointer, const QString& given)
{
    // The given text is parsed as JSON, so a string value must bring its own quotes. The mark
    // <missing> removes the member instead; erasing by name works on objects only, so it can't
    // drop an item of an array.
    const Json::json_pointer at(pointer.toStdString());
    if (given == QLatin1String("<missing>"))
        map.at(at.parent_pointer()).erase(at.back());
    else
        map[at] = Json::parse(given.toStdString());
}

void TestDocument::lenientMembers()
{
    QFETCH(QString, pointer);
    QFETCH(QString, given);
    QFETCH(QString, error);
    // The map is built afresh for each row, so a change made for one row can't reach the next.
    Json map = singleNode()->elements[0]->toMap();
    applyChange(map, pointer, given);
    try {
        // fromMap writes the converted reals back into the map it is given, which is why the map
        // is a plain variable here and is inspected after the call.
        const auto e = FlowElement::fromMap(map);
        QVERIFY2(error.isEmpty(), "the read should have failed");
        const Json& value = map[Json::json_pointer(pointer.toStdString())];
        QVERIFY(value.is_number_float());  // the map handed in now holds the real
        QCOMPARE(value.get<double>(), 250.0);
        QCOMPARE(toQString(e->toMap()[Json::json_pointer(pointer.toStdString())].dump()), QStringLiteral("250.0"));
    } catch (const FlowDocumentError& e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        // A bad value must give exactly this message. For a missing member it is enough that the
        // message contains the key.
        if (error == QLatin1String("Invalid double"))
            QCOMPARE(e.message(), error);
    }
}

// Members that must have their JSON type, and the defaults of the optional ones.
void TestDocument::strictMembers_data()
{
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");  // what the element writes back, or "fail"
    const QString head = "/next/0/arrowParams/headRadius";
    const QString arrow = "/next/0/arrowParams/";
    // For this member the JSON number type matters, not the value: 6.0 and 7e0 are reals and pass,
    // while 6 is an integer and fails. Both a missing member and null fall back to the default.
    QTest::newRow("headRadius 6.0") << head << "6.0" << "6.0";
    QTest::newRow("headRadius 6 is an integer") << head << "6" << "fail";
    QTest::newRow("headRadius with exponent") << head << "7e0" << "7.0";
    QTest::newRow("headRadius as string") << head << "\"6.0\"" << "fail";
    QTest::newRow("headRadius missing") << head << "<missing>" << "6.0";
    QTest::newRow("headRadius null") << head << "null" << "6.0";
    QTest::newRow("tailLength missing") << arrow + "tailLength" << "<missing>" << "25.0";
    QTest::newRow("tailLength integer") << arrow + "tailLength" << "25" << "fail";
    QTest::newRow("tension missing") << arrow + "tension" << "<missing>" << "1.0";
    QTest::newRow("tension integer") << arrow + "tension" << "1" << "fail";
    QTest::newRow("style null") << arrow + "style" << "null" << "0";
    QTest::newRow("style missing") << arrow + "style" << "<missing>" << "0";
    QTest::newRow("style rectangular") << arrow + "style" << "2" << "2";
    QTest::newRow("style out of range") << arrow + "style" << "3" << "fail";
    QTest::newRow("style real") << arrow + "style" << "1.0" << "fail";
    QTest::newRow("color missing") << arrow + "color" << "<missing>" << "fail";
    QTest::newRow("color real") << arrow + "color" << "4278190080.0" << "fail";
    QTest::newRow("index missing") << "/next/0/index" << "<missing>" << "0";
    // Optional members differ on null: index takes its default of 0 only when it is absent,
    // whereas pivots reads null as an empty list as well.
    QTest::newRow("index null") << "/next/0/index" << "null" << "fail";
    QTest::newRow("index string") << "/next/0/index" << "\"1\"" << "fail";
    QTest::newRow("pivots missing") << "/next/0/pivots" << "<missing>" << "[]";
    QTest::newRow("pivots null") << "/next/0/pivots" << "null" << "[]";
    QTest::newRow("pivots object") << "/next/0/pivots" << "{}" << "fail";
    QTest::newRow("pivot integer") << "/next/0/pivots/0/pivot.dx" << "600" << "fail";
    QTest::newRow("ElementId missing") << "/next/0/ElementId" << "<missing>" << "fail";
    QTest::newRow("arrowParams missing") << "/prev/0/arrowParams" << "<missing>" << "fail";
    QTest::newRow("textColor real") << "/textColor" << "4278190080.0" << "fail";
    // 4294967295 is 2^32 - 1, too large for a signed 32-bit integer, so it must come back without
    // turning negative.
    QTest::newRow("textColor white") << "/textColor" << "4294967295" << "4294967295";
    QTest::newRow("kind hexagon") << "/kind" << "5" << "5";
    // Valid kinds are 0 to 5, handles 0 to 3 and styles 0 to 2. The out of range rows use the
    // first number past each: 6, 4 and 3.
    QTest::newRow("kind out of range") << "/kind" << "6" << "fail";
    QTest::newRow("kind negative") << "/kind" << "-1" << "fail";
    QTest::newRow("handler out of range") << "/handlers/1" << "4" << "fail";
    QTest::newRow("handlers missing") << "/handlers" << "<missing>" << "fail";
    QTest::newRow("fontFamily missing") << "/fontFamily" << "<missing>" << "null";
    QTest::newRow("fontFamily text") << "/fontFamily" << "\"Inter\"" << "\"Inter\"";
    QTest::newRow("fontFamily number") << "/fontFamily" << "5" << "fail";
    QTest::newRow("textIsBold integer") << "/textIsBold" << "1" << "fail";
    QTest::newRow("text null") << "/text" << "null" << "fail";
    QTest::newRow("id missing") << "/id" << "<missing>" << "fail";
    QTest::newRow("next missing") << "/next" << "<missing>" << "fail";
    QTest::newRow("prev empty") << "/prev" << "[]" << "[]";
    QTest::newRow("data empty object") << "/data" << "\"{}\"" << "\"{}\"";
    // The string must hold a JSON object. Valid JSON of another type is refused, and so is an
    // object that is not wrapped in a string.
    QTest::newRow("data array") << "/data" << "\"[1]\"" << "fail";
    QTest::newRow("data not JSON") << "/data" << "\"{oops\"" << "fail";
    QTest::newRow("data object, not text") << "/data" << "{}" << "fail";
}

void TestDocument::strictMembers()
{
    QFETCH(QString, pointer);
    QFETCH(QString, given);
    QFETCH(QString, written);
    Json map = singleNode()->elements[0]->toMap();
    applyChange(map, pointer, given);
    // Declared outside the try block so that the element can be checked after it; only the read
    // itself is expected to throw.
    FlowElementPtr e;
    try {
        e = FlowElement::fromMap(map);
    } catch (const FlowDocumentError& error) {
        QVERIFY2(written == QLatin1String("fail"), qPrintable(error.message()));
        QVERIFY(!error.message().isEmpty());
        return;
    }
    QVERIFY2(written != QLatin1String("fail"), "the read should have failed");
    QCOMPARE(toQString(e->toMap()[Json::json_pointer(pointer.toStdString())].dump()), written);
    // This flag has no member in the document, so an element that was just read must start with it
    // off.
    QVERIFY(!e->isResizing);
}

// Each bad document fails both loaders with a reason and leaves the dashboard as it was.
void TestDocument::badDocumentsChangeNothing_data()
{
    // An empty reason matches any message, since every string contains the empty one. Those rows
    // only require that the load fails.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    const QByteArray good = everything()->prettyJson().toUtf8();
    // Holds the whole document of everything(), not just two elements. The cases below each change
    // a copy of it.
    Json twoElements = Json::parse(good.toStdString());
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("truncated") << good.left(good.size() / 2) << "";
    QTest::newRow("not JSON") << QByteArray("flow: yes") << "";
    QTest::newRow("not an object") << QByteArray("[]") << "";
    QTest::newRow("no elements") << QByteArray("{\"arrowStyle\": 0}") << "elements";
    QTest::newRow("elements not an array") << QByteArray("{\"elements\": {}}") << "elements";
    QTest::newRow("element not an object") << QByteArray("{\"elements\": [1]}") << "";

    Json broken = twoElements;
    // The three elements before this one are valid, so a loader that added elements while still
    // reading would leave them behind on the dashboard.
    broken["elements"][3]["positionDx"] = "left";
    QTest::newRow("fourth element broken") << QByteArray::fromStdString(broken.dump(2)) << "Invalid double";

    Json dangling = twoElements;
    // Node 1 has an outgoing entry and node 3 an incoming one that name the erased element.
    dangling["elements"].erase(2);
    QTest::newRow("link to a missing element") << QByteArray::fromStdString(dangling.dump(2)) << "not on the dashboard";

    Json twice = twoElements;
    // Node 1 loses its own id here, so the entries of nodes 0 and 2 that name it point at nothing
    // as well. The expected reason shows that the duplicate id is reported ahead of those links.
    twice["elements"][1]["id"] = twice["elements"][4]["id"];
    QTest::newRow("two elements with one id") << QByteArray::fromStdString(twice.dump(2)) << "Two elements";

    // Nesting past the cap is refused on reading, so saving never walks it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Json deepData = twoElements;
    // To the outer document this is just a long string, so the outer parse succeeds and the limit
    // has to apply when the text of data is parsed. The row after it nests the document itself,
    // which already fails in the first parse.
    deepData["elements"][0]["data"] = "{\"a\":" + deep + "}";
    QTest::newRow("data nested 100,000 deep") << QByteArray::fromStdString(deepData.dump(2)) << "data";
    QTest::newRow("document nested 100,000 deep")
        << QByteArray("{\"elements\":" + QByteArray::fromStdString(deep) + "}") << "parse error";
}

void TestDocument::badDocumentsChangeNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    auto d = singleNode();
    // Copies the list of pointers, not the elements. Comparing it later shows whether any element
    // object was replaced or added, while the saved text shows whether their contents changed.
    const auto before = d->elements;
    const QString beforeText = d->prettyJson();
    NotifyCounter notes(*d);

    const FlowResult fromText = d->loadDashboardFromString(QString::fromUtf8(text));
    QVERIFY(!fromText.ok);
    QVERIFY2(fromText.error.contains(reason), qPrintable(fromText.error));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.flow"));
    QVERIFY(writeFile(path, text));
    const FlowResult fromFile = d->loadDashboard(path);
    // A bad file must not pass for an absent one, which counts as ok. The row with empty text
    // writes a file of zero bytes, which exists and so has to fail.
    QVERIFY(!fromFile.ok && !fromFile.fileMissing);
    QVERIFY2(fromFile.error.contains(reason), qPrintable(fromFile.error));

    QVERIFY(d->elements == before);
    QCOMPARE(d->prettyJson(), beforeText);
    // Zero covers both attempts: neither loader may notify before it knows that the whole document
    // is valid.
    QCOMPARE(notes.count, 0);
}

void TestDocument::loadingTwiceIsRefused()
{
    auto d = singleNode();
    const QString text = d->prettyJson();
    // A string load puts its elements beside the existing ones, so each id must still be free.
    const FlowResult again = d->loadDashboardFromString(text);  // the ids are on the dashboard already
    QVERIFY(!again.ok);
    QVERIFY(again.error.contains(kId));
    QCOMPARE(d->elements.size(), size_t(1));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("same.flow"));
    QVERIFY(d->saveDashboard(path));
    QVERIFY(d->loadDashboard(path));  // replacing: the same ids are fine
    QCOMPARE(d->elements.size(), size_t(1));
}

void TestDocument::emptyIds()
{
    Json doc = singleNode()->toMap();
    Json& element = doc["elements"][0];
    element["id"] = "";
    // The entries name the old id, which no element has any more. They are removed so that the
    // empty id is the only unusual thing about this document.
    element["next"] = Json::array();
    element["prev"] = Json::array();
    const QString text = toQString(doc.dump(2));

    Dashboard fromText;
    QVERIFY(fromText.loadDashboardFromString(text));
    // A string load swaps the empty id for a generated one of 36 characters, the length of a UUID
    // without braces: 32 hex digits and 4 hyphens. The file load below keeps the id empty.
    QCOMPARE(fromText.elements[0]->id.size(), 36);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty-id.flow"));
    QVERIFY(writeFile(path, text.toUtf8()));
    Dashboard fromFile;
    QVERIFY(fromFile.loadDashboard(path));
    QCOMPARE(fromFile.elements[0]->id, QString());

    // A link that names the empty id would point at nothing once the id is replaced.
    Json linked = singleNode()->toMap();
    linked["elements"][0]["id"] = "";
    linked["elements"][0]["next"][0]["ElementId"] = "";
    linked["elements"][0]["prev"][0]["ElementId"] = "";
    Dashboard refused;
    QVERIFY(!refused.loadDashboardFromString(toQString(linked.dump())));
    QVERIFY(refused.elements.empty());
}

void TestDocument::loadScalesToZoom()
{
    const QString text = singleNode()->prettyJson();
    Dashboard d;
    // Must come before the load, which multiplies sizes by the zoom in force at that moment: 250 x
    // 350 becomes 500 x 700, and the outgoing head radius 6 becomes 12.
    d.setZoomFactor(2);
    QVERIFY(d.loadDashboardFromString(text));
    const auto& e = d.elements[0];
    QCOMPARE(e->size, QSizeF(500, 700));
    QCOMPARE(e->position, QPointF(417.5, 167.5));  // positions are taken as they stand
    QCOMPARE(e->next[0]->arrowParams->headRadius, 12.0);
    QCOMPARE(e->prev[0]->arrowParams->headRadius, 6.0);  // incoming entries keep their own copy
}

void TestDocument::fileRoundTripAndRecentre()
{
    const auto original = everything();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flow 1.flow"));
    QVERIFY(writeFile(path, QByteArray(4096, 'x')));  // a longer file is replaced, not overwritten in part
    QVERIFY(original->saveDashboard(path));
    QCOMPARE(readFile(path), original->prettyJson());

    Dashboard d;
    // Half of this size is (500, 400), the point to which the file load moves the first element.
    d.size = QSizeF(1000, 800);
    // This element must be gone after the load; otherwise the count below would be one too high.
    d.addElement(makeElement({10, 10}));
    NotifyCounter notes(d);
    QVERIFY(d.loadDashboard(path));
    QCOMPARE(d.elements.size(), original->elements.size());
    QCOMPARE(notes.count, 1);
    // One shift applies to all elements and bend points, so their layout is kept. The first
    // element is 100 x 50.3 with handle size 16 and is stored at about (-391.3, -33.15), which
    // makes delta about (-891.3, -433.15).
    const QPointF delta = original->elements[0]->position - QPointF(500, 400);
    for (size_t i = 0; i < d.elements.size(); ++i) {
        QCOMPARE(d.elements[i]->id, original->elements[i]->id);
        QCOMPARE(d.elements[i]->position, original->elements[i]->position - delta);
        QCOMPARE(d.elements[i]->size, original->elements[i]->size);  // not rescaled
    }
    QCOMPARE(d.elements[0]->position, QPointF(500, 400));
    // Node 3 is the one with three bend points. The second, (33.3, -0.5), ends up at about (924.6,
    // 432.65).
    const auto& pivots = d.elements[3]->next[0]->pivots;
    QCOMPARE(pivots.size(), size_t(3));
    QCOMPARE(pivots[1]->pivot(), original->elements[3]->next[0]->pivots[1]->pivot() - delta);
    QCOMPARE(d.gridBackgroundParams.offset, QPointF(500, 400));
}

void TestDocument::missingFileDoesNothing()
{
    auto d = singleNode();
    NotifyCounter notes(*d);
    QTemporaryDir dir;
    const FlowResult r = d->loadDashboard(dir.filePath(QStringLiteral("absent.flow")));
    // An absent file is not an error: ok stays true, and fileMissing is how the caller learns that
    // nothing was read. The existing elements stay, and no notification is sent.
    QVERIFY(r.ok && r.fileMissing);
    const FlowResult folder = d->loadDashboard(dir.path());  // a folder is no flow file
    QVERIFY(folder.ok && folder.fileMissing);
    QCOMPARE(d->elements.size(), size_t(1));
    QCOMPARE(notes.count, 0);
}

void TestDocument::saveFailures()
{
    QTemporaryDir dir;
    auto d = singleNode();
    // Saving does not create the missing folder; it reports a failure with a reason.
    const FlowResult noFolder = d->saveDashboard(dir.filePath(QStringLiteral("missing/x.flow")));
    QVERIFY(!noFolder.ok);
    QVERIFY(!noFolder.error.isEmpty());

    // JSON has no number for infinity, so this position can't be written. prettyJson throws, while
    // saveDashboard turns the same problem into a failed result and leaves no file at the path.
    d->elements[0]->position.setX(std::numeric_limits<double>::infinity());
    QVERIFY_THROWS_EXCEPTION(FlowDocumentError, d->prettyJson());
    const QString path = dir.filePath(QStringLiteral("inf.flow"));
    const FlowResult notFinite = d->saveDashboard(path);
    QVERIFY(!notFinite.ok);
    QVERIFY(!QFile::exists(path));
}

// As the test class is declared in this .cpp, its moc output has to be included below the class.
QTEST_MAIN(TestDocument)
#include "test_document.moc"
