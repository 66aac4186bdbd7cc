// The diagram model: elements, links, zoom, recentring and the listeners the canvas follows.

#include <QTest>

#include "diagram_fixture.h"
#include "log_capture.h"

// Drives the diagram model through its calls alone and checks fields, link entries and
// notification counts, with no canvas. Elements made by a fixture go into a Dashboard, which
// scales them to its zoom, joins them by id with an entry at both ends, and moves them together
// with the grid when the zoom or centre changes. Where set-up calls would notify too, the counter
// is created after them, so its count covers the step under test. The arrow being drawn is one
// shared instance, so its test finishes by resetting it.
class TestModel : public QObject {
    Q_OBJECT
private slots:
    void listenersInOrder();
    void storedPosition_data();
    void storedPosition();
    void newElementDefaults();
    void addElementScalesToZoom_data();
    void addElementScalesToZoom();
    void linkMadeOnce();
    void linkToUnknownIdIsLogged();
    void removeMiddleOfChain();
    void removeAbsentElement();
    void removeConnections();
    void zoomLimits_data();
    void zoomLimits();
    void focalZoom();
    void zoomAboutCanvasCentre();
    void recenterMovesEverything();
    void minimumSize_data();
    void minimumSize();
    void copyWithHeadRadius_data();
    void copyWithHeadRadius();
    void pivotsNotifier();
    void drawingArrow();
    void resizableAndText();
};

void TestModel::listenersInOrder()
{
    Observable o;
    QStringList calls;
    Observable::Listeners::Id second = 0;
    o.addListener([&] {
        calls << "a";
        o.removeListener(second);  // removed during the round: not called any more
        o.addListener([&] { calls << "late"; });  // registered after the round began: not called
    });
    second = o.addListener([&] { calls << "b"; });
    {
        auto sub = o.subscribe([&] { calls << "c"; });
        o.notifyListeners();
    }
    // b is missing because the first listener removed it before its turn; c, registered before the
    // round, still gets its call.
    QCOMPARE(calls, (QStringList{"a", "c"}));
    QCOMPARE(o.listenerCount(), size_t(2));  // the first and the late one; the subscription is gone

    // The handle outlives its observable here, so ending the subscription must not reach into the
    // destroyed object.
    auto outliving = std::make_unique<Observable>();
    auto sub = outliving->subscribe([] {});
    outliving.reset();
    sub.reset();  // the object it listened to is gone: nothing happens
}

// The position passed in is the centre, while the stored one is the top left corner with half a
// handle added: centre - size / 2 - handlerSize / 2. For the first row x is 550 - 125 - 7.5 =
// 417.5 and y is 350 - 175 - 7.5 = 167.5.
void TestModel::storedPosition_data()
{
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("handlerSize");
    QTest::addColumn<QPointF>("stored");
    QTest::newRow("designer's first node") << QPointF(550, 350) << QSizeF(250, 350) << 15.0 << QPointF(417.5, 167.5);
    QTest::newRow("designer's second node") << QPointF(1250, 350) << QSizeF(250, 350) << 15.0 << QPointF(1117.5, 167.5);
    QTest::newRow("larger handles") << QPointF(0, 0) << QSizeF(100, 50) << 30.0 << QPointF(-65, -40);
}

void TestModel::storedPosition()
{
    QFETCH(QPointF, centre);
    QFETCH(QSizeF, size);
    QFETCH(double, handlerSize);
    QFETCH(QPointF, stored);
    FlowElementOptions o;
    o.size = size;
    o.position = centre;
    o.handlerSize = handlerSize;
    const auto e = FlowElement::create(std::move(o));
    QCOMPARE(e->position, stored);
}

void TestModel::newElementDefaults()
{
    const auto a = makeElement({100, 50});
    const auto b = makeElement({100, 50});
    // Version 4 in lower case without braces: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    static const QRegularExpression uuid4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QVERIFY2(uuid4.match(a->id).hasMatch(), qPrintable(a->id));
    QVERIFY(a->id != b->id);
    QCOMPARE(a->textColor, flowcolors::black());
    QCOMPARE(a->borderColor.rgba(), 0xFF2196F3u);
    QCOMPARE(a->textSize, 24.0);
    QCOMPARE(a->handlerSize, 15.0);
    QCOMPARE(a->borderThickness, 1.0);
    QCOMPARE(a->elevation, 4.0);
    QVERIFY(!a->fontFamily && !a->textIsBold && !a->isResizing && a->next.empty() && a->prev.empty());
    QVERIFY(!(*a == *b));
    b->id = a->id;
    QVERIFY(*a == *b);  // equal ids make equal elements
}

// The base values are 100 x 50, a handle of 15, text of 24 and an arrow thickness of 1.7, each
// multiplied by the zoom: at zoom 0.5 the thickness is 1.7 * 0.5 = 0.85.
void TestModel::addElementScalesToZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("handlerSize");
    QTest::addColumn<double>("textSize");
    QTest::addColumn<double>("thickness");
    QTest::newRow("zoom 1") << 1.0 << QSizeF(100, 50) << 15.0 << 24.0 << 1.7;
    QTest::newRow("zoom 2") << 2.0 << QSizeF(200, 100) << 30.0 << 48.0 << 3.4;
    QTest::newRow("zoom 0.5") << 0.5 << QSizeF(50, 25) << 7.5 << 12.0 << 0.85;
}

void TestModel::addElementScalesToZoom()
{
    QFETCH(double, zoom);
    QFETCH(QSizeF, size);
    QFETCH(double, handlerSize);
    QFETCH(double, textSize);
    QFETCH(double, thickness);
    Dashboard d;
    // The zoom must be set first: an element already in the dashboard would be scaled by
    // setZoomFactor, not by addElement.
    d.setZoomFactor(zoom);
    NotifyCounter dashboardNotes(d);
    auto e = makeElement({100, 50}, {10, 20});
    e->id.clear();
    // No element is called x; the arrow of an outgoing link is scaled on entry even when its
    // target is absent.
    e->next.push_back(ConnectionParams::create(QStringLiteral("x"), ArrowParams::create(), {}, 0));
    d.addElement(e);
    QCOMPARE(e->size, size);
    QCOMPARE(e->handlerSize, handlerSize);
    QCOMPARE(e->textSize, textSize);
    QCOMPARE(e->next[0]->arrowParams->thickness, thickness);
    QCOMPARE(e->position, QPointF(10, 20));
    QCOMPARE(e->id.size(), 36);  // an empty id gets a fresh one
    QCOMPARE(d.elements.size(), size_t(1));
    QCOMPARE(dashboardNotes.count, 1);
}

void TestModel::linkMadeOnce()
{
    Dashboard d;
    auto a = makeElement({100, 50});
    auto b = makeElement({100, 50});
    auto c = makeElement({100, 50});
    d.addElement(a);
    d.addElement(b);
    d.addElement(c);
    // Makes the two index values below differ: a's link becomes entry 1 of b.prev but entry 0 of
    // a.next, so swapped indices would be noticed.
    d.addNextById(*c, b->id, ArrowParams::create());  // b.prev already holds one entry
    QList<QPair<QString, QString>> heard;
    d.linkListeners.add([&](FlowElement& s, FlowElement& t) { heard.append({s.id, t.id}); });
    NotifyCounter notes(d);

    auto look = ArrowParams::create();
    d.addNextById(*a, b->id, look);
    QCOMPARE(a->next.size(), size_t(1));
    QCOMPARE(b->prev.size(), size_t(2));
    const auto& out = a->next[0];
    const auto& in = b->prev[1];
    QCOMPARE(out->elementId, b->id);
    QCOMPARE(in->elementId, a->id);
    // Both entries hold the same arrow object, so a change made through one end shows at the
    // other.
    QCOMPARE(out->arrowParams.get(), look.get());
    QCOMPARE(in->arrowParams.get(), look.get());
    QCOMPARE(out->index, qint64(1));  // where the incoming entry went in b.prev
    QCOMPARE(in->index, qint64(0));  // where the outgoing entry went in a.next
    QVERIFY(out->pivots.empty() && in->pivots.empty());
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard[0], qMakePair(a->id, b->id));
    QCOMPARE(notes.count, 1);

    // A second link between the same pair is dropped whole, its new arrow included: no entry, no
    // link listener, no notification.
    d.addNextById(*a, b->id, ArrowParams::create());
    QCOMPARE(a->next.size(), size_t(1));
    QCOMPARE(b->prev.size(), size_t(2));
    QCOMPARE(heard.size(), 1);
    QCOMPARE(notes.count, 1);
}

void TestModel::linkToUnknownIdIsLogged()
{
    LogCapture log;
    Dashboard d;
    d.setZoomFactor(2);
    auto a = makeElement({100, 50});
    d.addElement(a);
    NotifyCounter notes(d);
    auto look = ArrowParams::create();
    d.addNextById(*a, QStringLiteral("nobody"), look);
    QVERIFY(a->next.empty());
    QCOMPARE(notes.count, 0);
    // The arrow is scaled in place, 1.7 * 2 = 3.4, so the caller's object is changed although no
    // link is made.
    QCOMPARE(look->thickness, 3.4);  // scaled all the same
    QCOMPARE(log.lines(QStringLiteral("not found")), QStringList{QStringLiteral("Element with nobody id not found!")});
}

void TestModel::removeMiddleOfChain()
{
    Dashboard d;
    auto a = makeElement({100, 50});
    auto b = makeElement({100, 50});
    auto c = makeElement({100, 50});
    for (const auto& e : {a, b, c})
        d.addElement(e);
    d.addNextById(*a, b->id, ArrowParams::create());
    d.addNextById(*b, c->id, ArrowParams::create());
    NotifyCounter notes(d);
    QVERIFY(d.removeElement(*b));
    QCOMPARE(d.elements.size(), size_t(2));
    // Both neighbours lose their entry for b, and a is not joined to c in its place.
    QVERIFY(a->next.empty() && a->prev.empty() && c->next.empty() && c->prev.empty());
    QCOMPARE(notes.count, 1);
    QCOMPARE(d.findElementIndexById(b->id), -1);
    QCOMPARE(d.findElementIndexById(c->id), 1);
}

void TestModel::removeAbsentElement()
{
    Dashboard d;
    auto a = makeElement({100, 50});
    d.addElement(a);
    auto stranger = makeElement({100, 50});
    // Pushed by hand, because addNextById makes no link to an id that is not in the dashboard.
    a->next.push_back(ConnectionParams::create(stranger->id, ArrowParams::create(), {}, 0));
    NotifyCounter notes(d);
    QVERIFY(!d.removeElement(*stranger));
    QVERIFY(a->next.empty());  // entries naming it go all the same
    QCOMPARE(notes.count, 1);
}

// a has two outgoing links and one incoming. Clearing it drops a to b and a to c at both ends,
// while c to a and b to c remain, which is why c.prev keeps one entry.
void TestModel::removeConnections()
{
    Dashboard d;
    auto a = makeElement({100, 50});
    auto b = makeElement({100, 50});
    auto c = makeElement({100, 50});
    for (const auto& e : {a, b, c})
        d.addElement(e);
    d.addNextById(*a, b->id, ArrowParams::create());
    d.addNextById(*a, c->id, ArrowParams::create());
    d.addNextById(*b, c->id, ArrowParams::create());
    d.addNextById(*c, a->id, ArrowParams::create());
    NotifyCounter notes(d);
    d.removeElementConnections(*a);
    QVERIFY(a->next.empty());
    QCOMPARE(a->prev.size(), size_t(1));  // incoming links stay
    QVERIFY(b->prev.empty());
    QCOMPARE(c->prev.size(), size_t(1));
    QCOMPARE(c->prev[0]->elementId, b->id);
    QCOMPARE(notes.count, 1);
}

// A zoom is accepted from 0.25 upwards if it is finite and differs from the current one, which
// starts at 1. A refused value leaves the zoom, the element sizes and both counts untouched.
void TestModel::zoomLimits_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("applied");
    QTest::newRow("smallest allowed") << 0.25 << true;
    QTest::newRow("below the smallest") << 0.2 << false;
    QTest::newRow("current zoom") << 1.0 << false;
    QTest::newRow("no upper limit") << 7.5 << true;
    QTest::newRow("not a number") << qQNaN() << false;
    QTest::newRow("infinite") << qInf() << false;
}

void TestModel::zoomLimits()
{
    QFETCH(double, zoom);
    QFETCH(bool, applied);
    Dashboard d;
    d.addElement(makeElement({100, 50}, {100, 100}));
    NotifyCounter dashboardNotes(d);
    NotifyCounter gridNotes(d.gridBackgroundParams);
    d.setZoomFactor(zoom);
    QCOMPARE(d.zoom(), applied ? zoom : 1.0);
    QCOMPARE(d.elements[0]->size.width(), applied ? 100 * zoom : 100.0);
    QCOMPARE(dashboardNotes.count, applied ? 1 : 0);
    QCOMPARE(gridNotes.count, applied ? 1 : 0);
}

void TestModel::focalZoom()
{
    Dashboard d;
    auto a = makeElement({100, 50}, {150, 100});
    auto b = makeElement({100, 50}, {300, 0});
    d.addElement(a);
    d.addElement(b);
    d.addNextById(*a, b->id, ArrowParams::create());
    auto pivot = Pivot::create(QPointF(150, 150));
    a->next[0]->pivots.push_back(pivot);
    NotifyCounter pivotNotes(*pivot);
    NotifyCounter elementNotes(*a);
    QList<double> scales;
    d.gridBackgroundParams.scaleListeners.add([&](double z) { scales << z; });

    // Each point moves to focal + (point - focal) * new / old. For b that is 100 + (300 - 100) * 2
    // = 500 and 100 + (0 - 100) * 2 = -100.
    d.setZoomFactor(2, QPointF(100, 100));
    QCOMPARE(a->position, QPointF(200, 100));
    QCOMPARE(a->size, QSizeF(200, 100));
    QCOMPARE(b->position, QPointF(500, -100));
    QCOMPARE(pivot->pivot(), QPointF(200, 200));
    // 6 * 2, not 6 * 4: the arrow is shared by both ends of the link and must be scaled once per
    // zoom.
    QCOMPARE(a->next[0]->arrowParams->headRadius, 12.0);
    QCOMPARE(a->next[0]->arrowParams->tailLength, 50.0);
    QCOMPARE(d.gridBackgroundParams.offset, QPointF(-100, -100));
    QCOMPARE(scales, QList<double>{2.0});
    QCOMPARE(pivotNotes.count, 1);
    QCOMPARE(elementNotes.count, 1);

    d.setZoomFactor(1, QPointF(100, 100));  // and back
    QCOMPARE(a->position, QPointF(150, 100));
    QCOMPARE(a->size, QSizeF(100, 50));
    QCOMPARE(pivot->pivot(), QPointF(150, 150));
}

void TestModel::zoomAboutCanvasCentre()
{
    Dashboard d;
    // Without a focal point the zoom is about the middle of this size, so it must be set first: x
    // becomes 400 + (500 - 400) * 0.5 = 450.
    d.size = QSizeF(800, 600);
    auto a = makeElement({100, 50}, {500, 300});
    d.addElement(a);
    d.setZoomFactor(0.5);
    QCOMPARE(a->position, QPointF(450, 300));  // about (400, 300)
    QCOMPARE(d.gridBackgroundParams.offset, QPointF(200, 150));
}

void TestModel::recenterMovesEverything()
{
    Dashboard d;
    d.size = QSizeF(800, 600);
    auto a = makeElement({100, 50}, {100, 50});
    auto b = makeElement({100, 50}, {300, 250});
    d.addElement(a);
    d.addElement(b);
    d.addNextById(*b, a->id, ArrowParams::create());
    auto pivot = Pivot::create(QPointF(10, 20));
    b->next[0]->pivots.push_back(pivot);
    d.gridBackgroundParams.offset = QPointF(5, 5);
    NotifyCounter notes(d);
    NotifyCounter elementNotes(*a);
    // a's stored position lands on the canvas centre (400, 300), a shift of (300, 250) that b and
    // the pivot share: 300 + 300 = 600 and 10 + 300 = 310.
    d.recenter();
    QCOMPARE(a->position, QPointF(400, 300));
    QCOMPARE(b->position, QPointF(600, 500));
    QCOMPARE(pivot->pivot(), QPointF(310, 270));
    // The grid moves by the centre itself, not by the elements' shift: 5 + 400 = 405 and 5 + 300 =
    // 305.
    QCOMPARE(d.gridBackgroundParams.offset, QPointF(405, 305));
    QCOMPARE(notes.count, 1);
    // Elements are moved without a notification of their own; the dashboard's single one covers
    // them.
    QCOMPARE(elementNotes.count, 0);

    Dashboard empty;
    empty.size = QSizeF(100, 100);
    empty.recenter();
    QCOMPARE(empty.gridBackgroundParams.offset, QPointF(50, 50));
}

void TestModel::minimumSize_data()
{
    QTest::addColumn<QSizeF>("asked");
    QTest::addColumn<QSizeF>("result");
    QTest::newRow("narrow") << QSizeF(30, 50) << QSizeF(40, 50);
    QTest::newRow("both small") << QSizeF(10, -5) << QSizeF(40, 40);
    QTest::newRow("just below") << QSizeF(100, 39.9) << QSizeF(100, 40);
    QTest::newRow("exactly the minimum") << QSizeF(40, 40) << QSizeF(40, 40);
    QTest::newRow("large") << QSizeF(400, 300) << QSizeF(400, 300);
}

// Each side is raised to 40 on its own, negatives included: 10 x -5 gives 40 x 40, while 30 x 50
// keeps its height. One call notifies once, even when a side is raised.
void TestModel::minimumSize()
{
    QFETCH(QSizeF, asked);
    QFETCH(QSizeF, result);
    auto e = makeElement({100, 100});
    NotifyCounter notes(*e);
    e->changeSize(asked);
    QCOMPARE(e->size, result);
    QCOMPARE(notes.count, 1);
}

// A copy starts with head radius 6 and tail length 25, whatever the original has, while thickness,
// colour, tension and start are carried over. An arrow scaled by the zoom therefore loses its
// scaled head but keeps its scaled thickness when copied.
void TestModel::copyWithHeadRadius_data()
{
    QTest::addColumn<double>("headRadius");
    QTest::addColumn<double>("tailLength");
    QTest::newRow("scaled head") << 12.0 << 50.0;
    QTest::newRow("default head") << 6.0 << 25.0;
    QTest::newRow("small head") << 1.5 << 3.0;
}

void TestModel::copyWithHeadRadius()
{
    QFETCH(double, headRadius);
    QFETCH(double, tailLength);
    ArrowParamsOptions o;
    o.thickness = 3;
    o.headRadius = headRadius;
    o.tailLength = tailLength;
    o.color = QColor::fromRgba(0xFF112233u);
    o.startArrowPosition = {1.0, 0.75};
    o.style = ArrowStyle::segmented;
    o.tension = 0.5;
    const auto original = ArrowParams::create(o);
    const auto copy = original->copyWith(Alignment::topCenter());
    QCOMPARE(copy->headRadius, 6.0);
    QCOMPARE(copy->tailLength, 25.0);
    QCOMPARE(copy->thickness, 3.0);
    QCOMPARE(copy->color, o.color);
    QCOMPARE(copy->tension, 0.5);
    QVERIFY(copy->startArrowPosition == (Alignment{1.0, 0.75}));
    QVERIFY(copy->endArrowPosition == Alignment::topCenter());
    QVERIFY(copy->style == ArrowStyle::segmented);
    QVERIFY(original->copyWith(Alignment::center(), ArrowStyle::curve)->style == ArrowStyle::curve);
}

void TestModel::pivotsNotifier()
{
    auto entry = ConnectionParams::create(QStringLiteral("x"), ArrowParams::create(),
                                          {Pivot::create({1, 1}), Pivot::create({2, 2}), Pivot::create({3, 3})}, 0);
    // Held apart from the list so it can be changed after the removal has shifted it from index 2
    // to 1; the holder must still be listening to it then.
    auto kept = entry->pivots[2];
    PivotsNotifier holder(entry);
    NotifyCounter notes(holder);
    entry->pivots[1]->setPivot({5, 5});
    QCOMPARE(notes.count, 1);
    holder.removeAt(1);
    QCOMPARE(entry->pivots.size(), size_t(2));  // the entry's own list
    QCOMPARE(notes.count, 2);
    kept->setPivot({9, 9});
    QCOMPARE(notes.count, 3);
    QVERIFY(*entry->pivots[0] == Pivot(QPointF(1, 1)));
    QVERIFY(!(*entry->pivots[0] == Pivot(QPointF(1, 1.0000001))));
}

void TestModel::drawingArrow()
{
    auto& arrow = DrawingArrow::instance();
    QCOMPARE(&arrow, &DrawingArrow::instance());
    NotifyCounter notes(arrow);
    // Plain assignment, which tells nobody; setTo, setParams and reset account for the three
    // notifications.
    arrow.from = QPointF(10, 10);
    arrow.setTo(QPointF(40, 40));
    arrow.setParams(arrow.params->copyWith(Alignment::center(), ArrowStyle::curve));
    QVERIFY(!arrow.isZero());
    arrow.reset();
    QVERIFY(arrow.isZero());
    QVERIFY(!arrow.params->style);
    QCOMPARE(notes.count, 3);
}

void TestModel::resizableAndText()
{
    Dashboard d;
    auto e = makeElement({100, 50}, {}, QStringLiteral("3"), ElementKind::hexagon);
    d.addElement(e);
    NotifyCounter dashboardNotes(d);
    NotifyCounter elementNotes(*e);
    // Goes through the dashboard, which notifies its own listeners and not the element's; the
    // element's setters further down notify the element's.
    d.setElementResizable(*e, true);
    QVERIFY(e->isResizing);
    QCOMPARE(dashboardNotes.count, 1);
    QCOMPARE(elementNotes.count, 0);
    QCOMPARE(e->toString(), QStringLiteral("kind: ElementKind.hexagon  text: 3"));
    e->setBorderColor(flowcolors::black());
    e->setBorderThickness(3);
    QCOMPARE(elementNotes.count, 2);
    QCOMPARE(e->borderThickness, 3.0);
}

QTEST_MAIN(TestModel)
#include "test_model.moc"
