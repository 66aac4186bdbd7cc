// ctest-label: screen
// The flow-chart canvas driven by the pointer: taps, element drags, pans, pinches, links dragged
// from handle to handle, resizing, pivot dots, and the views it builds for the dashboard.

#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTest>
#include <cmath>

#include "workspace/diagram/ui/draw_arrow.h"
#include "workspace/diagram/ui/element_widget.h"
#include "workspace/diagram/ui/flow_chart.h"
#include "workspace/diagram/ui/handler_widget.h"
#include "workspace/diagram/ui/segment_handler.h"
#include "workspace/diagram/ui/snapped_rect.h"
#include "diagram_fixture.h"

namespace {

const QPoint kCanvasAt(280, 115);

// What the canvas reported to its owner.
struct Calls {
    QList<QPointF> canvasTaps;
    QStringList elementTaps;  // texts of the elements
    QList<QPointF> elementTapPositions;
    QStringList elementLongPresses;
    QStringList handleTaps;
    QList<QPointF> handleTapPositions;
    QList<QPair<QString, QString>> linkRequests;
    int builds = 0;
    QWidget* lastContext = nullptr;
};

// A window with the canvas where the flow designer puts it: 280 from the left, 115 from the top.
class Scene {
public:
    explicit Scene(bool allowLinks = true)
    {
        FlowChartCallbacks cb;
        cb.buildElementBody = [this](QWidget* context, FlowElement& e, QWidget* current) -> QWidget* {
            ++calls.builds;
            calls.lastContext = context;
            auto* label = qobject_cast<QLabel*>(current);
            if (!label)
                label = new QLabel;
            label->setText(e.text);
            return label;
        };
        cb.onLinkRequest = [this, allowLinks](FlowElement& s, FlowElement& t) {
            calls.linkRequests << qMakePair(s.text, t.text);
            return allowLinks;
        };
        cb.onCanvasTap = [this](QWidget* context, const QPointF& p) {
            calls.lastContext = context;
            calls.canvasTaps << p;
        };
        cb.onElementTap = [this](QWidget*, const QPointF& p, FlowElement& e) {
            calls.elementTaps << e.text;
            calls.elementTapPositions << p;
        };
        cb.onElementLongPress = [this](QWidget*, const QPointF&, FlowElement& e) { calls.elementLongPresses << e.text; };
        cb.onHandleTap = [this](QWidget*, const QPointF& p, Handler h, FlowElement& e) {
            calls.handleTaps << e.text + QLatin1Char(' ') + enumText(h);
            calls.handleTapPositions << p;
        };
        window.resize(1200, 800);
        chart = new FlowChart(dashboard, cb, &window);
        chart->setGeometry(QRect(kCanvasAt, QSize(900, 600)));
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // An element whose outer box starts at topLeft (canvas coordinates), with the designer's
    // handles.
    FlowElementPtr add(const QString& text, const QPointF& topLeft, const QSizeF& size = QSizeF(100, 50))
    {
        auto e = makeElement(size, topLeft, text);
        dashboard.addElement(e);
        return e;
    }
    // A at (50, 60) with a curved link to B at (400, 300).
    std::pair<FlowElementPtr, FlowElementPtr> addLinkedPair()
    {
        auto a = add(QStringLiteral("A"), QPointF(50, 60));
        auto b = add(QStringLiteral("B"), QPointF(400, 300));
        dashboard.addNextById(*a, b->id, ArrowParams::create({.style = ArrowStyle::curve}));
        return {a, b};
    }

    ElementWidget* view(const FlowElementPtr& e) const { return chart->elementView(*e); }
    ElementHandler* handle(const FlowElementPtr& e, Handler h) const { return view(e)->handlers().handle(h); }

    // The centre of a widget of the canvas in window coordinates.
    QPoint centreOf(const QWidget* w) const { return w->mapTo(&window, w->rect().center()); }
    QPoint canvasToWindow(const QPointF& p) const { return (p + QPointF(kCanvasAt)).toPoint(); }

    // Pointer steps in window coordinates.
    void press(const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(window.windowHandle(), b, {}, p);
    }
    void moveTo(const QPoint& p) { QTest::mouseMove(window.windowHandle(), p); }
    void release(const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(window.windowHandle(), b, {}, p);
    }
    void click(const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
    {
        press(p, b);
        release(p, b);
    }
    // Press, move there in a few steps, let go.
    void drag(const QPoint& from, const QPoint& to)
    {
        press(from);
        for (int i = 1; i <= 4; ++i)
            moveTo(from + (to - from) * i / 4);
        release(to);
    }

    Dashboard dashboard;
    QWidget window;
    FlowChart* chart = nullptr;
    Calls calls;
};

void sendGesture(QWidget* target, Qt::NativeGestureType type, const QPointF& local, double value = 0)
{
    const QPointF scene = target->mapTo(target->window(), local);
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, scene,
                              target->mapToGlobal(local), value, QPointF());
    QCoreApplication::sendEvent(target, &event);
}

// A pinch as a touchpad reports it: each event carries the change since the previous one.
void pinch(QWidget* target, const QPointF& at, double scale)
{
    sendGesture(target, Qt::BeginNativeGesture, at);
    sendGesture(target, Qt::ZoomNativeGesture, at, std::sqrt(scale) - 1);
    sendGesture(target, Qt::ZoomNativeGesture, at, scale / std::sqrt(scale) - 1);
    sendGesture(target, Qt::EndNativeGesture, at);
}

}  // namespace

class TestFlowChart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void emptyCanvasTap();
    void bodiesFromBuilder();
    void dragElement();
    void panMovesEverything();
    void lostReleaseEndsPan();
    void pinchZoom_data();
    void pinchZoom();
    void pinchCarriesLinksAndViews();
    void ctrlWheelZoomsAboutPointer();
    void linkKeepsUpAfterPanLookChangeAndDrag();
    void linkDrop_data();
    void linkDrop();
    void linkArrowFollowsPointer();
    void resizeKeepsMinimum();
    void tapsAndLongPresses();
    void pivotDot();
    void linkToMissingElement();
    void largeDiagramInSlices();
    void largeDiagramReplacedOrClosedMidBuild();
};

void TestFlowChart::initTestCase()
{
    QGuiApplication::styleHints()->setMousePressAndHoldInterval(150);
}

void TestFlowChart::emptyCanvasTap()
{
    Scene s;
    QVERIFY(s.show());
    QCOMPARE(s.dashboard.position, QPointF(kCanvasAt));
    QCOMPARE(s.dashboard.size, QSizeF(900, 600));
    QVERIFY(s.chart->elementViews().empty());
    QVERIFY(s.chart->linkLayer()->arrows().empty());
    s.click(QPoint(380, 215));
    QCOMPARE(s.calls.canvasTaps, QList<QPointF>{QPointF(100, 100)});
    QCOMPARE(s.calls.lastContext, static_cast<QWidget*>(s.chart->grid()));
    s.click(QPoint(390, 215), Qt::RightButton);  // secondary taps do nothing
    QCOMPARE(s.calls.canvasTaps.size(), 1);
}

void TestFlowChart::bodiesFromBuilder()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(40, 60), QSizeF(200, 100));
    QVERIFY(s.show());
    ElementWidget* view = s.view(a);
    QVERIFY(view);
    QCOMPARE(s.calls.lastContext, static_cast<QWidget*>(view));
    QCOMPARE(view->geometry(), QRect(40, 60, 215, 115));  // the body grown by half a handle per side
    auto* body = qobject_cast<QLabel*>(view->body());
    QVERIFY(body);
    QCOMPARE(body->text(), QStringLiteral("A"));
    QCOMPARE(body->geometry(), QRect(8, 8, 200, 100));  // the body rectangle, rounded to pixels
    // Handles: the output on the right edge at 87.5 % of the height, the input on the left at 22.5 %.
    // Handles: the output centred on the right edge at 87.5 % of the body's height, the input on
    // the left edge at 22.5 %, each within half a pixel.
    const auto near = [](const QRect& box, const QPointF& centre) {
        const QPointF off = QRectF(box).center() - centre;
        return box.size() == QSize(15, 15) && std::abs(off.x()) <= 0.5 && std::abs(off.y()) <= 0.5;
    };
    QVERIFY(near(s.handle(a, Handler::rightCenter)->geometry(), QPointF(207.5, 95)));
    QVERIFY(near(s.handle(a, Handler::leftCenter)->geometry(), QPointF(7.5, 30)));

    // A body that asks for less is centred; the builder is asked again when the element changes
    // and its body is kept when it returns it.
    body->setMaximumSize(60, 20);
    const int before = s.calls.builds;
    a->changePosition(QPointF(100, 100));
    QCOMPARE(s.calls.builds, before + 1);
    QCOMPARE(view->body(), body);
    QCOMPARE(view->pos(), QPoint(100, 100));
    QCOMPARE(body->geometry(), QRect(78, 48, 60, 20));
}

void TestFlowChart::dragElement()
{
    Scene s;
    const auto [a, b] = s.addLinkedPair();
    QVERIFY(s.show());
    // Grab the element 10 right of and 5 below its outer box's corner.
    const QPoint grab = s.canvasToWindow(a->position + QPointF(10, 5));
    s.press(grab);
    s.moveTo(grab + QPoint(30, 20));
    QVERIFY(s.view(a)->isBeingDragged());
    QVERIFY(!s.handle(a, Handler::rightCenter)->isVisible());  // dragged without its handles
    s.moveTo(QPoint(500, 300));
    s.release(QPoint(500, 300));
    QCOMPARE(a->position, QPointF(210, 180));
    QCOMPARE(s.view(a)->pos(), QPoint(210, 180));
    QVERIFY(s.handle(a, Handler::rightCenter)->isVisible());
    QVERIFY(s.calls.elementTaps.isEmpty());
    // The link follows its source.
    const DrawArrow* link = s.chart->linkLayer()->arrowFor(*a->next.front());
    QVERIFY(link);
    QCOMPARE(QPointF(link->painter().path().elementAt(0)), ArrowPainter::startPoint(*a, *link->arrowParams()));
    QCOMPARE(QPointF(link->painter().path().elementAt(0)), QPointF(217.5 + 100, 187.5 + 25));
}

void TestFlowChart::panMovesEverything()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(50, 60));
    const auto b = s.add(QStringLiteral("B"), QPointF(400, 300));
    s.dashboard.addNextById(*a, b->id, ArrowParams::create({.style = ArrowStyle::segmented}));
    const PivotPtr pivot = Pivot::create(QPointF(300, 200));
    a->next.front()->pivots.push_back(pivot);
    s.dashboard.notifyListeners();
    QVERIFY(s.show());
    QCOMPARE(s.chart->pivotDots().size(), size_t(1));
    const QPoint start(700, 600);  // empty canvas
    s.press(start);
    s.moveTo(start + QPoint(10, -5));
    s.moveTo(start + QPoint(15, -8));
    // While the drawing moves, pictures of the element views stand in for them.
    QVERIFY(!s.view(a)->isVisible());
    QCOMPARE(s.view(a)->grabOffset(), QPointF());
    const QImage during = s.chart->grab().toImage();
    const QPoint handle = (s.view(a)->box().topLeft() + QPointF(113, 51)).toPoint();  // A's output handle's rim
    QCOMPARE(during.pixelColor(handle), flowcolors::blue());
    // and so do pictures of the links: the link's end dot lies where the link now ends.
    const QPointF end = ArrowPainter::endPoint(*b, *a->next.front()->arrowParams);
    QCOMPARE(during.pixelColor(end.toPoint() + QPoint(1, 1)), flowcolors::black());
    s.moveTo(start + QPoint(20, -10));
    s.release(start + QPoint(20, -10));
    QVERIFY(s.view(a)->isVisible());
    QCOMPARE(a->position, QPointF(70, 50));
    QCOMPARE(b->position, QPointF(420, 290));
    QCOMPARE(pivot->pivot(), QPointF(320, 190));
    QCOMPARE(s.dashboard.gridBackgroundParams.offset, QPointF(20, -10));
    QCOMPARE(s.view(b)->pos(), QPoint(420, 290));
    QCOMPARE(QRectF(s.chart->pivotDots().front()->geometry()).center(), QPointF(320, 190));
    QVERIFY(s.calls.canvasTaps.isEmpty());
    QCOMPARE(s.dashboard.zoom(), 1.0);
    QTRY_COMPARE(s.dashboard.position, QPointF(kCanvasAt));  // the next frame writes the true place
}

void TestFlowChart::lostReleaseEndsPan()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(50, 60));
    QVERIFY(s.show());
    QWidget* grid = s.chart->grid();
    const auto send = [&](QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, grid->mapTo(&s.window, at), grid->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &e);
    };
    send(QEvent::MouseButtonPress, QPointF(400, 400), Qt::LeftButton);
    send(QEvent::MouseMove, QPointF(430, 400), Qt::LeftButton);
    QVERIFY(!s.view(a)->isVisible());  // panning: pictures stand in
    // The release went elsewhere; the next press ends the pan and the views come back.
    send(QEvent::MouseButtonPress, QPointF(500, 500), Qt::LeftButton);
    QVERIFY(s.view(a)->isVisible());
    QCOMPARE(a->position, QPointF(80, 60));
    send(QEvent::MouseButtonRelease, QPointF(500, 500), Qt::NoButton);
    QCOMPARE(s.calls.canvasTaps, QList<QPointF>{QPointF(500, 500)});
}

void TestFlowChart::pinchZoom_data()
{
    QTest::addColumn<double>("startZoom");  // set as the zoom buttons do
    QTest::addColumn<QList<double>>("scales");
    QTest::addColumn<QList<double>>("zooms");  // after each pinch
    QTest::newRow("second pinch goes on from the first") << 1.0 << QList<double>{1.5, 1.2} << QList<double>{1.5, 1.7};
    QTest::newRow("starts from a button zoom") << 1.2 << QList<double>{1.1} << QList<double>{1.3};
    QTest::newRow("bounded above like the buttons") << 1.0 << QList<double>{3.0} << QList<double>{2.0};
    QTest::newRow("bounded below") << 0.5 << QList<double>{0.1} << QList<double>{0.25};
}

void TestFlowChart::pinchZoom()
{
    QFETCH(double, startZoom);
    QFETCH(QList<double>, scales);
    QFETCH(QList<double>, zooms);
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(150, 100));
    QVERIFY(s.show());
    s.dashboard.setZoomFactor(startZoom, QPointF(0, 0));
    const QSizeF startSize = a->size;
    for (qsizetype i = 0; i < scales.size(); ++i) {
        pinch(s.chart->grid(), QPointF(0, 0), scales[i]);
        QVERIFY2(qFuzzyCompare(s.dashboard.zoom(), zooms[i]), qPrintable(QString::number(s.dashboard.zoom())));
        QVERIFY(qFuzzyCompare(s.chart->scaleBase(), zooms[i] - 1));
    }
    QVERIFY(qFuzzyCompare(a->size.width(), startSize.width() / startZoom * zooms.last()));
    QVERIFY(qFuzzyCompare(double(s.view(a)->width()), std::round(a->position.x() + a->size.width() + a->handlerSize) -
                                                          std::round(a->position.x())));
}

// The links and the element views follow a pinch frame by frame, and the views come back at
// the gesture's end where their elements now are.
void TestFlowChart::pinchCarriesLinksAndViews()
{
    Scene s;
    const auto [a, b] = s.addLinkedPair();
    QVERIFY(s.show());
    const DrawArrow* link = s.chart->linkLayer()->arrowFor(*a->next.front());
    QVERIFY(link);
    const QPointF at(300, 200);
    const auto linkFollows = [&] {
        return QPointF(link->painter().path().elementAt(0)) == ArrowPainter::startPoint(*a, *link->arrowParams()) &&
               QPointF(link->painter().path().currentPosition()) == ArrowPainter::endPoint(*b, *link->arrowParams());
    };
    sendGesture(s.chart->grid(), Qt::BeginNativeGesture, at);
    for (double step : {0.25, 0.2, -0.1}) {
        sendGesture(s.chart->grid(), Qt::ZoomNativeGesture, at, step);
        QVERIFY(linkFollows());
    }
    QVERIFY(!s.view(a)->isVisible());  // its picture stands in
    sendGesture(s.chart->grid(), Qt::EndNativeGesture, at);
    QVERIFY(qFuzzyCompare(s.dashboard.zoom(), 1.25 * 1.2 * 0.9));
    QVERIFY(linkFollows());
    QVERIFY(s.view(a)->isVisible());
    QCOMPARE(s.view(b)->pos(), QPoint(int(std::round(b->position.x())), int(std::round(b->position.y()))));
}

void TestFlowChart::ctrlWheelZoomsAboutPointer()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(150, 100));
    QVERIFY(s.show());
    const QPointF at(100, 100);
    QWheelEvent wheel(at, s.chart->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(s.chart, &wheel);
    QVERIFY(qFuzzyCompare(s.dashboard.zoom(), 1.2));
    QCOMPARE(a->position, QPointF(160, 100));  // the point under the pointer stays put
    QVERIFY(qFuzzyCompare(s.chart->scaleBase(), 0.2));
    QWheelEvent plain(at, s.chart->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(s.chart, &plain);  // a mouse wheel alone does nothing
    QVERIFY(qFuzzyCompare(s.dashboard.zoom(), 1.2));
    QCOMPARE(a->position, QPointF(160, 100));
}

// A link moved whole by a touchpad pan, then given a new look, then one end dragged: after each
// it is drawn as a link made afresh from where its ends are now.
void TestFlowChart::linkKeepsUpAfterPanLookChangeAndDrag()
{
    Scene s;
    const auto [a, b] = s.addLinkedPair();
    QVERIFY(s.show());
    const DrawArrow* link = s.chart->linkLayer()->arrowFor(*a->next.front());
    QVERIFY(link);
    const auto drawnAsNew = [&] {
        const ArrowParams& look = *link->arrowParams();
        const ArrowPainter fresh(ArrowPainter::startPoint(*a, look), look, ArrowPainter::endPoint(*b, look));
        const QPainterPath& path = link->painter().path();
        if (path.elementCount() != fresh.path().elementCount() || link->bounds() != fresh.bounds())
            return false;
        for (int i = 0; i < path.elementCount(); ++i) {
            if (QPointF(path.elementAt(i)) != QPointF(fresh.path().elementAt(i)))
                return false;
        }
        return true;
    };
    QVERIFY(drawnAsNew());

    const QPointF at(700, 600);  // empty canvas
    for (int i = 0; i < 3; ++i) {
        QWheelEvent swipe(at, s.chart->mapToGlobal(at), QPoint(7, -4), QPoint(), Qt::NoButton, Qt::NoModifier,
                          Qt::ScrollUpdate, false);
        QCoreApplication::sendEvent(s.chart, &swipe);
    }
    QCOMPARE(a->position, QPointF(71, 48));
    QVERIFY(drawnAsNew());

    link->arrowParams()->thickness = 6;
    link->arrowParams()->color = Qt::red;
    s.dashboard.notifyListeners();
    QVERIFY(drawnAsNew());
    const QImage shown = s.chart->grab().toImage();
    const QPointF middle = link->painter().path().pointAtPercent(0.5);
    QCOMPARE(shown.pixelColor(middle.toPoint()), QColor(Qt::red));

    const QPointF before = b->position;
    const QPoint grab = s.canvasToWindow(b->position + QPointF(10, 5));
    s.drag(grab, grab + QPoint(-120, 90));
    QCOMPARE(b->position.x(), before.x() - 120);
    QVERIFY(b->position.y() > before.y());
    QVERIFY(drawnAsNew());
}

void TestFlowChart::linkDrop_data()
{
    QTest::addColumn<QString>("onto");  // where the link is dropped
    QTest::addColumn<bool>("allow");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("links");
    QTest::newRow("B's input") << "B left" << true << 1 << 1;
    QTest::newRow("B's input, refused by the owner") << "B left" << false << 1 << 0;
    QTest::newRow("B's top handle") << "B top" << true << 1 << 1;
    QTest::newRow("A's own input") << "A left" << true << 0 << 0;
    QTest::newRow("B's body, no handle") << "B body" << true << 0 << 0;
    QTest::newRow("empty canvas") << "canvas" << true << 0 << 0;
}

void TestFlowChart::linkDrop()
{
    QFETCH(QString, onto);
    QFETCH(bool, allow);
    QFETCH(int, requests);
    QFETCH(int, links);
    Scene s(allow);
    const auto a = s.add(QStringLiteral("A"), QPointF(50, 60));
    const auto b = s.add(QStringLiteral("B"), QPointF(400, 300));
    b->handlers.push_back(Handler::topCenter);
    s.dashboard.notifyListeners();
    QVERIFY(s.show());
    const QPoint from = s.centreOf(s.handle(a, Handler::rightCenter));
    QPoint to;
    if (onto == "B left")
        to = s.centreOf(s.handle(b, Handler::leftCenter));
    else if (onto == "B top")
        to = s.centreOf(s.handle(b, Handler::topCenter));
    else if (onto == "A left")
        to = s.centreOf(s.handle(a, Handler::leftCenter));
    else if (onto == "B body")
        to = s.centreOf(s.view(b));
    else
        to = QPoint(900, 650);
    s.drag(from, to);

    QCOMPARE(s.calls.linkRequests.size(), requests);
    if (requests)
        QCOMPARE(s.calls.linkRequests.front(), qMakePair(QStringLiteral("A"), QStringLiteral("B")));
    QCOMPARE(int(a->next.size()), links);
    QCOMPARE(int(b->prev.size()), links);
    QVERIFY(a->prev.empty());
    QVERIFY(DrawingArrow::instance().isZero());  // the arrow being drawn is gone
    QVERIFY(!s.handle(a, Handler::rightCenter)->isDrawing());
    QVERIFY(s.calls.elementTaps.isEmpty() && s.calls.handleTaps.isEmpty());
    QCOMPARE(int(s.chart->linkLayer()->arrows().size()), links);
    if (links) {
        const ArrowParams& look = *a->next.front()->arrowParams;
        QCOMPARE(look.startArrowPosition, (Alignment{1.0, 0.75}));
        QCOMPARE(look.endArrowPosition, ElementHandler::alignmentOf(onto == "B top" ? Handler::topCenter
                                                                                    : Handler::leftCenter));
        QCOMPARE(look.style, std::optional<ArrowStyle>(ArrowStyle::curve));
        QCOMPARE(look.thickness, 1.7);
        QCOMPARE(look.headRadius, 6.0);
        QCOMPARE(look.tailLength, 25.0);
        QCOMPARE(look.color, flowcolors::black());
    }
}

void TestFlowChart::linkArrowFollowsPointer()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(50, 60));
    const auto b = s.add(QStringLiteral("B"), QPointF(300, 150));
    QVERIFY(s.show());
    s.dashboard.setZoomFactor(2, QPointF(50, 60));  // a link made at zoom 2 has its look in zoom-2 units
    const QPoint from = s.centreOf(s.handle(a, Handler::rightCenter));
    const QPoint over = s.centreOf(s.handle(b, Handler::leftCenter));
    DrawingArrow& arrow = DrawingArrow::instance();
    s.press(from);
    s.moveTo(from + QPoint(15, 0));
    QVERIFY(s.handle(a, Handler::rightCenter)->isDrawing());
    QCOMPARE(s.handle(a, Handler::rightCenter)->fillColor(), flowcolors::blue());
    QCOMPARE(arrow.from, QPointF(from + QPoint(15, 0)) - QPointF(kCanvasAt));
    QCOMPARE(arrow.params->endArrowPosition, Alignment::center());
    QVERIFY(s.chart->drawingArrowWidget()->painter().has_value());
    s.moveTo(over);
    QCOMPARE(arrow.to, QPointF(over) - QPointF(kCanvasAt));
    QCOMPARE(arrow.params->endArrowPosition, (Alignment{-1.0, -0.55}));  // turns towards the input
    s.moveTo(over + QPoint(0, 200));
    QCOMPARE(arrow.params->endArrowPosition, Alignment::center());  // and back when it leaves
    s.moveTo(over);
    s.release(over);
    QVERIFY(!s.chart->drawingArrowWidget()->painter().has_value());
    QCOMPARE(s.handle(a, Handler::rightCenter)->fillColor(), flowcolors::white());
    QCOMPARE(a->next.size(), size_t(1));
    QCOMPARE(a->next.front()->arrowParams->headRadius, 12.0);
    QCOMPARE(a->next.front()->elementId, b->id);
}

void TestFlowChart::resizeKeepsMinimum()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(50, 60));
    QVERIFY(s.show());
    s.dashboard.setElementResizable(*a, true);
    ElementWidget* view = s.view(a);
    QCOMPARE(view->geometry(), QRect(50, 60, 100, 50));  // the body alone, no handle margin
    QVERIFY(!s.handle(a, Handler::rightCenter)->isVisible());
    ResizeWidget* handle = view->resizeHandle();
    QVERIFY(handle && handle->isVisible());
    QCOMPARE(handle->geometry(), QRect(70, 20, 30, 30));

    QPoint p = s.centreOf(handle);
    s.press(p);
    s.moveTo(p += QPoint(-100, -100));
    QCOMPARE(a->size, QSizeF(40, 40));
    s.moveTo(p += QPoint(30, 30));  // still short of where the shrinking passed 40
    QCOMPARE(a->size, QSizeF(40, 40));
    s.moveTo(p += QPoint(150, 120));
    QCOMPARE(a->size, QSizeF(180, 100));
    QCOMPARE(view->geometry(), QRect(50, 60, 180, 100));
    s.release(p);
    QVERIFY(!a->isResizing);
    QVERIFY(!handle->isVisible());
    QVERIFY(s.handle(a, Handler::rightCenter)->isVisible());
    QCOMPARE(view->geometry(), QRect(50, 60, 195, 115));
    QVERIFY(s.calls.elementTaps.isEmpty());
}

void TestFlowChart::tapsAndLongPresses()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(50, 60));
    QVERIFY(s.show());
    const QPoint source = s.centreOf(s.handle(a, Handler::rightCenter));
    const QPoint input = s.centreOf(s.handle(a, Handler::leftCenter));
    const QPoint body = s.centreOf(s.view(a));

    s.click(source);
    QCOMPARE(s.calls.handleTaps, QStringList{QStringLiteral("A Handler.rightCenter")});
    QCOMPARE(s.calls.handleTapPositions.front(), QPointF(source) - QPointF(kCanvasAt));  // canvas coordinates
    QVERIFY(s.calls.elementTaps.isEmpty());

    s.click(input);  // a drop target counts as its element
    s.click(body, Qt::RightButton);  // secondary taps do nothing
    s.click(body);
    QCOMPARE(s.calls.elementTaps, (QStringList{QStringLiteral("A"), QStringLiteral("A")}));
    QCOMPARE(s.calls.elementTapPositions.front(), QPointF(input));  // window coordinates
    QCOMPARE(s.calls.handleTaps.size(), 1);

    s.press(body);
    QVERIFY(s.calls.elementLongPresses.isEmpty());
    QTRY_COMPARE(s.calls.elementLongPresses, QStringList{QStringLiteral("A")});  // held long enough
    s.release(body);
    QCOMPARE(s.calls.elementLongPresses, QStringList{QStringLiteral("A")});
    QCOMPARE(s.calls.elementTaps.size(), 2);
    QVERIFY(s.calls.canvasTaps.isEmpty());
}

void TestFlowChart::pivotDot()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(50, 60));
    const auto b = s.add(QStringLiteral("B"), QPointF(400, 300));
    s.dashboard.addNextById(*a, b->id, ArrowParams::create({.style = ArrowStyle::segmented}));
    const PivotPtr pivot = Pivot::create(QPointF(300, 200));
    a->next.front()->pivots.push_back(pivot);
    s.dashboard.notifyListeners();
    QVERIFY(s.show());
    QCOMPARE(s.chart->pivotDots().size(), size_t(1));
    SegmentHandler* dot = s.chart->pivotDots().front();
    QCOMPARE(dot->geometry(), QRect(295, 195, 10, 10));

    // Grabbed off its centre and dropped: its centre stays where the pointer let go.
    const QPoint grab = s.canvasToWindow(QPointF(303, 202));
    const QPoint drop = s.canvasToWindow(QPointF(500, 100));
    s.drag(grab, drop);
    QCOMPARE(pivot->pivot(), QPointF(500, 100));
    QCOMPARE(QRectF(dot->geometry()).center(), QPointF(500, 100));
    const DrawArrow* link = s.chart->linkLayer()->arrowFor(*a->next.front());
    QVERIFY(link);
    const QPainterPath& path = link->painter().path();
    QCOMPARE(QPointF(path.elementAt(3)), QPointF(500, 100));  // the line runs through the pivot
    QVERIFY(s.calls.canvasTaps.isEmpty() && s.calls.elementTaps.isEmpty());

    s.dashboard.setZoomFactor(2, QPointF(0, 0));
    QCOMPARE(dot->geometry().size(), QSize(20, 20));  // radius 10 at zoom 2
    QCOMPARE(QRectF(dot->geometry()).center(), QPointF(1000, 200));

    // Only segmented links show their pivots.
    a->next.front()->arrowParams->style = ArrowStyle::curve;
    s.dashboard.notifyListeners();
    QVERIFY(s.chart->pivotDots().empty());
}

void TestFlowChart::linkToMissingElement()
{
    Scene s;
    const auto a = s.add(QStringLiteral("A"), QPointF(50, 60));
    const auto b = s.add(QStringLiteral("B"), QPointF(400, 300));
    s.dashboard.addNextById(*a, b->id, ArrowParams::create({.style = ArrowStyle::segmented}));
    a->next.front()->pivots.push_back(Pivot::create(QPointF(10, 10)));
    a->next.push_back(ConnectionParams::create(QStringLiteral("no-such-id"),
                                               ArrowParams::create({.style = ArrowStyle::segmented}),
                                               {Pivot::create(QPointF(20, 20))}, 0));
    s.dashboard.notifyListeners();
    QVERIFY(s.show());
    QCOMPARE(s.chart->linkLayer()->arrows().size(), size_t(1));  // only the link with both ends
    QCOMPARE(s.chart->pivotDots().size(), size_t(1));
    const QImage shot = s.window.grab().toImage();  // paints without touching the missing end
    QVERIFY(!shot.isNull());
    s.drag(s.canvasToWindow(a->position + QPointF(10, 10)), s.canvasToWindow(QPointF(200, 200)));
    QCOMPARE(a->position, QPointF(190, 190));
    // Removing the target takes its link view away.
    s.dashboard.removeElement(*b);
    QVERIFY(s.chart->linkLayer()->arrows().empty());
    QVERIFY(s.chart->pivotDots().empty());
    QCOMPARE(s.chart->elementViews().size(), size_t(1));
}

// Elements of 100 x 50 in rows of 40, 150 apart and 100 down, each linked to the next in its row.
std::vector<FlowElementPtr> fillLarge(Scene& s, int count, const QString& prefix = QStringLiteral("n"))
{
    std::vector<FlowElementPtr> made;
    FlowChart::Batch hold(*s.chart);  // one build after the last
    for (int i = 0; i < count; ++i) {
        made.push_back(s.add(prefix + QString::number(i), QPointF(20 + (i % 40) * 150, 20 + (i / 40) * 100)));
        if (i % 40 != 0)
            s.dashboard.addNextById(*made[size_t(i - 1)], made.back()->id, ArrowParams::create());
    }
    return made;
}

void TestFlowChart::largeDiagramInSlices()
{
    Scene s;
    QVERIFY(s.show());
    const auto elements = fillLarge(s, 2000);
    // The first slice is made; the rest come in later turns, the frames drawn between.
    QVERIFY(s.chart->isBuilding());
    QVERIFY(s.chart->elementViews().size() <= size_t(FlowChart::kViewsPerSlice));
    QTRY_VERIFY(!s.chart->isBuilding());

    // Every element has its view, in list order and stacked so, and every link is drawn.
    const auto& views = s.chart->elementViews();
    QCOMPARE(views.size(), elements.size());
    const QObjectList& children = s.chart->children();
    for (size_t i = 0; i < views.size(); ++i) {
        QCOMPARE(views[i]->element(), elements[i]);
        if (i > 0)
            QVERIFY(children.indexOf(views[i - 1]) < children.indexOf(views[i]));
    }
    QCOMPARE(s.chart->linkLayer()->arrows().size(), size_t(2000 - 2000 / 40));
    QVERIFY(children.indexOf(views.back()) < children.indexOf(s.chart->linkLayer()));

    // What lies in the canvas shows its body; what never lay in it has none built.
    const QRect canvas = s.chart->rect();
    const auto checkShown = [&](bool neverShown) {
        for (ElementWidget* view : views) {
            const bool inCanvas = snappedRect(view->box()).intersects(canvas);
            if (inCanvas != view->isVisible() || (inCanvas && !view->body()) || (neverShown && !inCanvas && view->body()))
                return false;
            if (inCanvas && qobject_cast<QLabel*>(view->body())->text() != view->element()->text)
                return false;
        }
        return true;
    };
    QTRY_VERIFY(checkShown(true));
    QCOMPARE(s.view(elements[0])->body()->parentWidget(), s.view(elements[0]));

    // Panned far along: the elements that come into the canvas build their bodies, a few per turn.
    s.chart->panBy(QPointF(-3000, -1500));
    QTRY_VERIFY(checkShown(false));
    const FlowElementPtr far = elements[40 * 17 + 22];  // now inside the canvas
    QVERIFY(s.view(far)->isVisible());
    // and still take the pointer.
    s.click(s.canvasToWindow(far->position + QPointF(30, 30)));
    QCOMPARE(s.calls.elementTaps, QStringList{far->text});
}

void TestFlowChart::largeDiagramReplacedOrClosedMidBuild()
{
    Scene s;
    QVERIFY(s.show());
    const auto old = fillLarge(s, 2000, QStringLiteral("old"));
    QVERIFY(s.chart->isBuilding());
    // Another diagram replaces this one while its views are still being made: the build goes on
    // with the new elements only.
    {
        FlowChart::Batch hold(*s.chart);
        s.dashboard.elements.clear();
        fillLarge(s, 3, QStringLiteral("new"));
    }
    QTRY_VERIFY(!s.chart->isBuilding());
    const auto viewsAlive = [&] {
        int n = 0;
        for (QObject* child : s.chart->children())
            n += dynamic_cast<ElementWidget*>(child) != nullptr;
        return n;
    };
    QTRY_COMPARE(viewsAlive(), 3);  // the old ones deleted
    QCOMPARE(s.chart->elementViews().size(), size_t(3));
    for (ElementWidget* view : s.chart->elementViews())
        QVERIFY(view->element()->text.startsWith(QStringLiteral("new")));
    QCOMPARE(s.chart->linkLayer()->arrows().size(), size_t(2));

    // A canvas closed mid-build stops building: nothing of it runs afterwards.
    Dashboard big;
    for (const auto& e : old) {
        e->next.clear();
        big.elements.push_back(e);
    }
    auto* chart = new FlowChart(big, {}, &s.window);
    chart->setGeometry(0, 0, 900, 600);
    chart->show();
    QVERIFY(chart->isBuilding());
    delete chart;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(big.elements.front()->listenerCount(), size_t(0));  // no view left listening
}

QTEST_MAIN(TestFlowChart)
#include "test_flowchart.moc"
