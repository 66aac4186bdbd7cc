// Link drawing: where a link starts and ends, the path of each style (checked on the painter's
// path: end points, control points, the segmented line through its pivots) and what is painted.

#include <QImage>
#include <QPainter>
#include <QTest>

#include "workspace/diagram/ui/arrow_painter.h"
#include "diagram_fixture.h"

using Points = QList<QPointF>;

namespace {

// The points of a path after its first, as stored: Qt keeps a quadratic segment as the cubic
// with the same curve.
Points pathPoints(const QPainterPath& path)
{
    Points out;
    // Element 0 is the start point, and each cubic segment adds three more elements: two control
    // points and its end. A path of two quadratic segments therefore gives 1 + 3 + 3 = 7 points,
    // and the expected lists are written in that form.
    for (int i = 0; i < path.elementCount(); ++i)
        out << QPointF(path.elementAt(i));
    return out;
}

// The cubic control points of the quadratic segment from p0 with control c to p2.
Points quadAsCubic(const QPointF& p0, const QPointF& c, const QPointF& p2)
{
    // The cubic controls lie two thirds of the way from each end towards c: p0 (0, 0), c (3, 6)
    // and p2 (6, 0) give (2, 4), (4, 4) and (6, 0). p0 is left out because the preceding part of
    // the list already holds it.
    return {p0 + (c - p0) * 2.0 / 3.0, p2 + (c - p2) * 2.0 / 3.0, p2};
}

bool samePoints(const Points& a, const Points& b)
{
    // The sizes must match first, since the loop below reads b at a's indices.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Thirds and sixths are not exact in binary, so exact equality would be too strict. The
        // limit is absolute, which also works for coordinates that are 0.
        if (std::abs(a[i].x() - b[i].x()) > 1e-9 || std::abs(a[i].y() - b[i].y()) > 1e-9)
            return false;
    }
    return true;
}

QString text(const Points& points)
{
    QStringList parts;
    for (const QPointF& p : points)
        parts << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    return parts.join(QLatin1Char(' '));
}

// Sets only the four members these tests vary. The rest keep their defaults, so the rectangular
// cases depend on the default tail length of 25.
ArrowParamsPtr look(ArrowStyle style, Alignment start = Alignment::centerRight(),
                    Alignment end = Alignment::centerLeft(), double tension = 1)
{
    ArrowParamsOptions o;
    o.style = style;
    o.startArrowPosition = start;
    o.endArrowPosition = end;
    o.tension = tension;
    return ArrowParams::create(o);
}

}  // namespace

// Each _data slot supplies the rows for the test of the same name, which Qt Test runs once per
// row. paintsDotUnderLine has no rows and loops over its own cases.
class TestArrows : public QObject {
    Q_OBJECT
private slots:
    void endPoints_data();
    void endPoints();
    void curve_data();
    void curve();
    void segmented_data();
    void segmented();
    void rectangular_data();
    void rectangular();
    void paintsDotUnderLine();
};

void TestArrows::endPoints_data()
{
    // An alignment runs from -1 to 1 across the body, which is inset by half the handle size, 7.5.
    // For centerRight that gives x = 7.5 + 100 * (1 + 1) / 2 = 107.5 and y = 7.5 + 50 * (0 + 1) /
    // 2 = 32.5.
    QTest::addColumn<Alignment>("start");
    QTest::addColumn<Alignment>("end");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    // Elements 100 x 50 with handle size 15 at (0, 0) and (300, 0).
    QTest::newRow("default look") << Alignment::centerRight() << Alignment::centerLeft() << QPointF(107.5, 32.5)
                                  << QPointF(307.5, 32.5);
    // Fractions work the same way: y = 7.5 + 50 * 1.75 / 2 = 51.25 at the start and 7.5 + 50 *
    // 0.45 / 2 = 18.75 at the end.
    QTest::newRow("the canvas's handles") << Alignment{1.0, 0.75} << Alignment{-1.0, -0.55}
                                          << QPointF(107.5, 51.25) << QPointF(307.5, 18.75);
    QTest::newRow("bottom to top") << Alignment::bottomCenter() << Alignment::topCenter() << QPointF(57.5, 57.5)
                                   << QPointF(357.5, 7.5);
}

void TestArrows::endPoints()
{
    QFETCH(Alignment, start);
    QFETCH(Alignment, end);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    const auto a = makeElement(QSizeF(100, 50), QPointF(0, 0));
    const auto b = makeElement(QSizeF(100, 50), QPointF(300, 0));
    const auto params = look(ArrowStyle::curve, start, end);
    QCOMPARE(ArrowPainter::startPoint(*a, *params), from);
    QCOMPARE(ArrowPainter::endPoint(*b, *params), to);
}

void TestArrows::curve_data()
{
    QTest::addColumn<Alignment>("start");
    QTest::addColumn<Alignment>("end");
    QTest::addColumn<QPointF>("c1");
    QTest::addColumn<QPointF>("c2");
    // From (0, 0) to (300, 400): d = 500 / 3.
    const double d = 500.0 / 3;
    // Only the sign of an alignment counts, so 1.0 and 0.75 both move the control point by d. Here
    // c1 is about (166.67, 166.67) and c2 about (133.33, 233.33), and the two halves meet at (150,
    // 200).
    QTest::newRow("source right-below, target left-above")
        << Alignment{1.0, 0.75} << Alignment{-1.0, -0.55} << QPointF(d, d) << QPointF(300 - d, 400 - d);
    QTest::newRow("end at the centre: to is the control point")
        << Alignment{1.0, 0.75} << Alignment::center() << QPointF(d, d) << QPointF(300, 400);
    QTest::newRow("zero sign leaves an axis alone")
        << Alignment::centerRight() << Alignment::topCenter() << QPointF(d, 0) << QPointF(300, 400 - d);
}

void TestArrows::curve()
{
    QFETCH(Alignment, start);
    QFETCH(Alignment, end);
    QFETCH(QPointF, c1);
    QFETCH(QPointF, c2);
    const QPointF from(0, 0), to(300, 400);
    auto params = look(ArrowStyle::curve, start, end);
    params->tension = 5;  // plays no part in a curve
    params->tailLength = 99;
    // The pivot lies well off the line; the expected path has no trace of it, because a curve
    // ignores bend points.
    const ArrowPainter painter(from, *params, to, {Pivot::create(QPointF(-50, -50))});
    // The halves join midway between the two control points, which keeps the direction the same on
    // both sides of the joint.
    const QPointF m = (c1 + c2) / 2;
    const Points expected = Points{from} + quadAsCubic(from, c1, m) + quadAsCubic(m, c2, to);
    const Points got = pathPoints(painter.path());
    QVERIFY2(samePoints(got, expected), qPrintable(text(got) + " vs " + text(expected)));
}

void TestArrows::segmented_data()
{
    QTest::addColumn<Points>("pivots");
    QTest::addColumn<double>("tension");
    QTest::addColumn<Points>("expected");
    // A control point is its own end plus or minus a sixth of the vector between that end's
    // neighbours, times the tension. At the first and last point the absent neighbour is replaced
    // by the point itself.
    const QPointF a(0, 0), b(120, 60);
    // (120, 60) / 6 is (20, 10), so the controls are (20, 10) and (100, 50), both on the straight
    // line.
    QTest::newRow("no pivots: a straight line")
        << Points{} << 1.0 << Points{a, a + (b - a) / 6, b - (b - a) / 6, b};
    const QPointF p(60, -30);
    // The vector at p is b - a, which puts its controls at (40, -40) and (80, -20), opposite each
    // other about p, so the line has no corner there.
    QTest::newRow("one pivot: through it")
        << Points{p} << 1.0 << Points{a, a + (p - a) / 6, p - (b - a) / 6, p, p + (b - a) / 6, b - (b - p) / 6, b};
    // At p the vector is now q - a = (90, 90). Times 0.5 / 6 that is (7.5, 7.5), giving controls
    // (52.5, -37.5) and (67.5, -22.5).
    const QPointF q(90, 90);
    // The middle segment uses both neighbours; tension scales the control points.
    QTest::newRow("two pivots, tension 0.5")
        << Points{p, q} << 0.5
        << Points{a, a + (p - a) * 0.5 / 6, p - (q - a) * 0.5 / 6, p, p + (q - a) * 0.5 / 6, q - (b - p) * 0.5 / 6,
                  q, q + (b - p) * 0.5 / 6, b - (b - q) * 0.5 / 6, b};
}

void TestArrows::segmented()
{
    QFETCH(Points, pivots);
    QFETCH(double, tension);
    QFETCH(Points, expected);
    PivotList list;
    for (const QPointF& p : pivots)
        list.push_back(Pivot::create(p));
    const auto params = look(ArrowStyle::segmented, Alignment::centerRight(), Alignment::centerLeft(), tension);
    const ArrowPainter painter(QPointF(0, 0), *params, QPointF(120, 60), list);
    const Points got = pathPoints(painter.path());
    QVERIFY2(samePoints(got, expected), qPrintable(text(got) + " vs " + text(expected)));
    for (const QPointF& p : pivots)  // the line runs through every pivot
        QVERIFY(got.contains(p));
}

void TestArrows::rectangular_data()
{
    QTest::addColumn<Alignment>("start");
    QTest::addColumn<Points>("expected");
    // The tail of 25 is walked along y first, to 20 + 25 = 45 or 20 - 25 = -5, then the line
    // crosses to the target's x and runs to the target.
    const QPointF from(10, 20), to(200, 100);
    QTest::newRow("leaves downwards") << Alignment::bottomCenter()
                                      << Points{from, {10, 45}, {200, 45}, to};
    QTest::newRow("leaves upwards") << Alignment::topCenter() << Points{from, {10, -5}, {200, -5}, to};
    // The run of no length from the start to itself leaves no trace in the path.
    QTest::newRow("y 0.75: no vertical run") << Alignment{1.0, 0.75} << Points{from, {200, 20}, to};
}

void TestArrows::rectangular()
{
    QFETCH(Alignment, start);
    QFETCH(Points, expected);
    const auto params = look(ArrowStyle::rectangular, start, Alignment::topCenter());
    // The pivot at (0, 500) must not show up in the path: this style ignores bend points too.
    const ArrowPainter painter(QPointF(10, 20), *params, QPointF(200, 100), {Pivot::create(QPointF(0, 500))});
    const Points got = pathPoints(painter.path());
    QVERIFY2(samePoints(got, expected), qPrintable(text(got) + " vs " + text(expected)));
}

void TestArrows::paintsDotUnderLine()
{
    struct Case {
        std::optional<ArrowStyle> style;
        QColor color;
    };
    const QPointF from(10, 50), to(150, 50);
    for (const Case& c : {Case{std::nullopt, Qt::black}, Case{ArrowStyle::segmented, QColor(Qt::red)}}) {
        ArrowParamsOptions o;
        o.style = c.style;
        o.color = c.color;
        o.thickness = 4;
        const auto params = ArrowParams::create(o);
        const ArrowPainter painter(from, *params, to);
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            painter.paint(p);
        }
        // The end dot is black whatever the line's colour; the line is drawn over it.
        QCOMPARE(image.pixel(to.toPoint() + QPoint(3, 3)), qRgb(0, 0, 0));
        // The black pixel above, (153, 53), is about 4.2 from the dot's centre: inside the default
        // radius of 6 but outside the line's half thickness of 2. (80, 50) is halfway along the
        // line, far from the dot.
        const QColor middle = image.pixelColor(80, 50);
        if (c.style) {
            // The rectangle between the end points has no height. Widening it by half the
            // thickness of 4 gives the strip the line covers.
            QVERIFY(painter.bounds().contains(QRectF(from, to).adjusted(0, -2, 0, 2)));
            QCOMPARE(middle, QColor(Qt::red));
            // (147, 50) belongs to both the dot and the line, so red here proves the painting
            // order.
            QCOMPARE(image.pixelColor(to.toPoint() - QPoint(3, 0)), QColor(Qt::red));
        } else {
            QVERIFY(painter.path().isEmpty());  // no style: only the dot
            QCOMPARE(middle, QColor(Qt::white));
        }
    }
}

// The class with Q_OBJECT is declared in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestArrows)
#include "test_arrows.moc"
