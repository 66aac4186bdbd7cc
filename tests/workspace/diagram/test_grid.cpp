// The dotted canvas background: where the dots lie at each zoom and phase, and when it repaints.

#include <QImage>
#include <QPainter>
#include <QTest>

#include "workspace/diagram/ui/grid_background.h"
#include "log_capture.h"

using Positions = QList<double>;

// Pins down the dotted background at three levels: the painter's coordinates alone, its pixels on
// an image, and a widget that follows shared GridBackgroundParams. A painter keeps the scale and
// offset it was built with, so a change to the params shows only in a painter made afterwards.
class TestGrid : public QObject {
    Q_OBJECT
private slots:
    void dotPositions_data();
    void dotPositions();
    void paintsWhiteWithFaintDots();
    void zoomAndOffset();
    void repaintFollowsOffsetAndZoom();
    void widgetTakesNewPainter();
    void zoomWithoutNewOffsetRepaints();
};

static Positions toList(const std::vector<double>& v) { return Positions(v.begin(), v.end()); }

// Rows that QTest feeds to dotPositions, one run per row. The expected values fit this rule: dots
// are 20 * zoom apart, the first is at (offset mod 100 * zoom) - 40 * zoom, and the last lies
// below the given length. At zoom 1 with offset 130 the first is 30 - 40 = -10.
void TestGrid::dotPositions_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<Positions>("columns");
    QTest::addColumn<Positions>("rows");
    QTest::newRow("zoom 1, no offset") << 1.0 << QPointF(0, 0) << QSizeF(100, 60)
                                       << Positions{-40, -20, 0, 20, 40, 60, 80} << Positions{-40, -20, 0, 20, 40};
    QTest::newRow("zoom 2 doubles the spacing") << 2.0 << QPointF(0, 0) << QSizeF(100, 60)
                                                << Positions{-80, -40, 0, 40, 80} << Positions{-80, -40, 0, 40};
    // The remainder is taken as non-negative: -30 becomes 70, so the rows start at 70 - 40 = 30
    // and stop at 50, the next one, 70, being past the height of 60.
    QTest::newRow("offset beyond a period and negative") << 1.0 << QPointF(130, -30) << QSizeF(40, 60)
                                                         << Positions{-10, 10, 30} << Positions{30, 50};
    // Both offsets are multiples of 100, so the result equals that of a zero offset; 20 is left
    // out because the size is an exclusive bound.
    QTest::newRow("offset of a whole period") << 1.0 << QPointF(-200, 100) << QSizeF(20, 20)
                                              << Positions{-40, -20, 0} << Positions{-40, -20, 0};
    QTest::newRow("zoom 0.5") << 0.5 << QPointF(0, 0) << QSizeF(25, 10) << Positions{-20, -10, 0, 10, 20}
                              << Positions{-20, -10, 0};
}

void TestGrid::dotPositions()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, offset);
    QFETCH(QSizeF, size);
    QFETCH(Positions, columns);
    QFETCH(Positions, rows);
    GridBackgroundParams params;
    params.scale = zoom;
    params.offset = offset;
    const GridBackgroundPainter painter(params);
    QCOMPARE(toList(painter.columns(size.width())), columns);
    QCOMPARE(toList(painter.rows(size.height())), rows);
}

void TestGrid::paintsWhiteWithFaintDots()
{
    GridBackgroundParams params;
    params.offset = QPointF(130, -30);  // dots at x = -10, 10, 30, ... and y = 30, 50
    QImage image(100, 60, QImage::Format_ARGB32);
    // Red would show through wherever paint failed to cover the image, so the white checks prove
    // that it fills the background itself.
    image.fill(Qt::red);
    {
        // The painter must be destroyed, which ends painting, before the pixels are read.
        QPainter p(&image);
        GridBackgroundPainter(params).paint(p, QSizeF(100, 60));
    }
    QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));   // filled, no dot above y = 30
    QCOMPARE(image.pixel(20, 20), qRgb(255, 255, 255));
    const QColor dot = image.pixelColor(10, 30);
    QVERIFY2(dot.red() < 255 && dot.red() > 200, qPrintable(dot.name()));  // black at alpha 31 over white
    QCOMPARE(dot.red(), dot.blue());
    QCOMPARE(image.pixel(10, 20), qRgb(255, 255, 255));
}

void TestGrid::zoomAndOffset()
{
    GridBackgroundParams params;
    QList<double> heard;
    int notified = 0;
    params.scaleListeners.add([&](double z) { heard << z; });
    auto sub = params.subscribe([&] { ++notified; });

    params.setScale(QPointF(400, 300), 2);
    // The offset is focal point * (1 - scale): 400 * (1 - 2) = -400 and 300 * (1 - 2) = -300.
    QCOMPARE(params.offset, QPointF(-400, -300));
    QCOMPARE(params.scale, 2.0);
    QCOMPARE(heard, QList<double>{2.0});
    QCOMPARE(notified, 1);

    params.moveOffset(QPointF(10, 10));  // adds, does not replace
    QCOMPARE(params.offset, QPointF(-390, -290));
    QCOMPARE(notified, 2);

    params.setScale(QPointF(0, 0), 3);  // replaces the offset
    QCOMPARE(params.offset, QPointF(0, 0));
}

void TestGrid::repaintFollowsOffsetAndZoom()
{
    LogCapture log;
    GridBackgroundParams params;
    const GridBackgroundPainter first(params);
    QVERIFY(!GridBackgroundPainter(params).shouldRepaint(first));
    // The field is set directly, so the offset stays put and the scale alone must trigger the
    // repaint.
    params.scale = 3;  // same offset, new spacing of the dots
    const GridBackgroundPainter zoomed(params);
    QVERIFY(zoomed.shouldRepaint(first));
    params.offset = QPointF(0.5, -2);
    const GridBackgroundPainter moved(params);
    QVERIFY(moved.shouldRepaint(zoomed));
    QVERIFY(log.lines(QStringLiteral("shouldRepaint")).isEmpty());  // nothing logged per repaint
}

void TestGrid::widgetTakesNewPainter()
{
    LogCapture log;
    GridBackgroundParams params;
    GridBackground view(params);
    view.resize(100, 60);
    params.setScale(QPointF(400, 300), 2);
    QCOMPARE(view.painter().offsetX(), -400.0);
    QCOMPARE(view.painter().offsetY(), -300.0);
    const QImage shot = view.grab().toImage();
    QCOMPARE(shot.pixel(5, 5), qRgb(255, 255, 255));
    QVERIFY(log.lines(QStringLiteral("shouldRepaint")).isEmpty());
}

// Counts the paints of a shown grid.
class CountingGrid : public GridBackground {
public:
    using GridBackground::GridBackground;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        GridBackground::paintEvent(event);
    }
};

void TestGrid::zoomWithoutNewOffsetRepaints()
{
    GridBackgroundParams params;
    CountingGrid view(params);
    view.resize(100, 60);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.paints > 0);
    // Clears the paints caused by showing the window, so that the last wait needs a paint that
    // comes after the zoom.
    view.paints = 0;
    params.setScale(QPointF(0, 0), 2);  // the offset stays (0, 0); the dots spread
    // Repaints arrive through the event loop, so the check has to poll while events are processed.
    QTRY_VERIFY(view.paints > 0);
    const QImage shot = view.grab().toImage();
    QVERIFY(shot.pixelColor(40, 40).red() < 255);   // a dot 40 apart at zoom 2
    QCOMPARE(shot.pixel(20, 20), qRgb(255, 255, 255));  // where zoom 1 had one
}

QTEST_MAIN(TestGrid)
#include "test_grid.moc"
