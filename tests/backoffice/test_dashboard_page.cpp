// ctest-label: screen
// The back office's home page against the stand-in: nothing made up before the first reply,
// the figures, trends and regions after it, failures keeping what was shown, dealer changes,
// the layout at every width and the trend charts' point selection.

#include "dialog_helpers.h"
#include "office_screen.h"
#include "screen_check.h"

#include "backoffice/zo_be_dashboard.h"
#include "service/zo_globalvar.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QLabel>
#include <QScrollArea>
#include <QSet>

using namespace testsupport;

namespace {

// Sets only the body and leaves the status at its default: the refusal is the code 1 inside the
// reply, unlike the HTTP error 500 used further down.
standin::Fault refused()
{
    standin::Fault f;
    f.body = R"({"code": 1, "msg": "no"})";
    return f;
}

const char* const kSummaryPath = "/backend/getallsummarydata";

}  // namespace

// Each test opens the page in its own OfficeScreen and steers the summary request by holding,
// failing or releasing it. A figure that should change is waited for; where nothing should change
// there is nothing to wait for, so FinishedReplies tells when the reply has been dealt with. The
// chart and pie tests go on to real mouse events and to the pixels of a grabbed image.
class TestDashboardPage : public QObject {
    Q_OBJECT
private slots:
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void nothingMadeUpUntilTheReply();
    void failuresKeepWhatWasShown();
    void dealerChangeReloadsForTheNewDealer();
    void layoutAtEveryWidth_data();
    void layoutAtEveryWidth();
    void chartSelectsTheNearestPoint();
    void pieLabelsDrawNameOverCount();
    void pieLabelsReadOnEverySlice();
};

void TestDashboardPage::nothingMadeUpUntilTheReply()
{
    OfficeScreen o;
    // Has to come before the page is built, because the page asks for its summary without being
    // told to.
    o.standin.hold(kSummaryPath);
    auto* page = o.show(new Velnor_Backend_Dashboard(o.api.get()));
    // Only once the request has arrived do the checks below describe a page that is waiting for
    // its reply.
    QTRY_COMPARE(o.standin.held(kSummaryPath), 1);
    QCOMPARE(page->shownFigure("alldevices"), QStringLiteral("-"));
    QCOMPARE(page->shownFigure("activeuser"), QStringLiteral("-"));
    for (const char* field : {"activatedevicedata", "usersdata", "activeuserdata"}) {
        QVERIFY(page->lineChart(field)->showsNoData());
        QVERIFY(page->lineChart(field)->points().isEmpty());
    }
    QVERIFY(page->pie()->showsNoData());

    o.standin.release(kSummaryPath);
    // One reply fills the whole page, so after this wait the other figures can be compared
    // directly.
    QTRY_COMPARE(page->shownFigure("alldevices"), QStringLiteral("160"));
    QCOMPARE(page->shownFigure("activeuser"), QStringLiteral("17"));
    QCOMPARE(page->shownFigure("allamount"), QStringLiteral("1290.5"));
    // With no dealer chosen the page asks with -1.
    QCOMPARE(o.param(kSummaryPath, "odmid"), std::string("-1"));
    QCOMPARE(page->lineChart("activeuserdata")->points().size(), 14);
    QVERIFY(!page->lineChart("usersdata")->showsNoData());
    QVERIFY(!page->pie()->showsNoData());
    const QStringList labels = page->pie()->labels();
    QCOMPARE(labels.size(), 9);  // eight named regions and "Other"
    QCOMPARE(labels.first(), QStringLiteral("上海\n60"));
    QVERIFY(labels.last().startsWith(QStringLiteral("Other\n")));
    // Box titles in the interface language, the regional box last.
    QCOMPARE(page->boxWidgets().size(), 6);
    QCOMPARE(page->boxWidgets()[5]->titleLabel()->text(), QStringLiteral("Active Users"));
    QCOMPARE(page->regionBox()->titleLabel()->text(), QStringLiteral("Regional Distribution"));
}

void TestDashboardPage::failuresKeepWhatWasShown()
{
    OfficeScreen o;
    o.standin.fault(kSummaryPath, refused());
    auto* page = o.show(new Velnor_Backend_Dashboard(o.api.get()));
    // The message is the only visible sign of the failed first load, as the figures stay at "-"
    // before and after it.
    QTRY_VERIFY(toastTexts(&o.window).contains(QStringLiteral("Failed to load the operation data")));
    QCOMPARE(page->shownFigure("alldevices"), QStringLiteral("-"));
    QVERIFY(page->pie()->showsNoData());

    // The fault applied to the first request only, so asking again succeeds and gives the page
    // something to keep.
    page->onODMChange();
    QTRY_COMPARE(page->shownFigure("alldevices"), QStringLiteral("160"));
    standin::Fault broken;
    broken.status = 500;
    o.standin.fault(kSummaryPath, broken);
    // Created after the good load, so a count of 1 means the failing reply and not an earlier one.
    FinishedReplies done(o.api.get());
    page->onODMChange();
    QTRY_COMPARE(done.count(kSummaryPath), 1);
    QCOMPARE(page->shownFigure("alldevices"), QStringLiteral("160"));
    QCOMPARE(page->lineChart("usersdata")->points().size(), 14);
}

void TestDashboardPage::dealerChangeReloadsForTheNewDealer()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Dashboard(o.api.get()));
    QTRY_COMPARE(page->shownFigure("alldevices"), QStringLiteral("160"));
    // The number of requests needed for the first load is left open; only the ones added below are
    // counted.
    const int before = o.standin.count(kSummaryPath);
    // The first dealer's reply comes late: the later change wins.
    FinishedReplies done(o.api.get());
    // Holds just one request: dealer 2 waits while the request for the next change passes and is
    // answered first.
    o.standin.hold(kSummaryPath, 1);
    o.api->selectOdm(Json{{"id", 2}, {"name", "B"}});
    QTRY_COMPARE(o.standin.held(kSummaryPath), 1);
    o.api->selectOdm(Json{{"id", -1}, {"name", "No item"}});
    QTRY_COMPARE(done.count(kSummaryPath), 1);
    QCOMPARE(o.param(kSummaryPath, "odmid"), std::string("-1"));
    // Now dealer 2's answer arrives last. Taken over, it would show 80.0 under a selection that is
    // no longer dealer 2.
    o.standin.release(kSummaryPath);
    // The figure must not change, so the test waits for the late reply itself before looking at
    // it.
    QTRY_COMPARE(done.count(kSummaryPath), 2);
    QCOMPARE(page->shownFigure("alldevices"), QStringLiteral("160"));
    o.api->selectOdm(Json{{"id", 2}, {"name", "B"}});
    QTRY_COMPARE(page->shownFigure("alldevices"), QStringLiteral("80.0"));
    QCOMPARE(o.param(kSummaryPath, "odmid"), std::string("2"));
    // Three changes of dealer, one request each; a late reply that was dropped does not lead to
    // another request.
    QCOMPARE(o.standin.count(kSummaryPath), before + 3);
}

void TestDashboardPage::layoutAtEveryWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("regionCentred");
    // The side columns take 1000 of the width. At 1320 that leaves 320 for the region in the
    // middle; one pixel less and it moves below.
    QTest::newRow("1655: region between the columns") << 1655 << true;
    QTest::newRow("1320: just wide enough") << 1320 << true;
    QTest::newRow("1319: region below") << 1319 << false;
    QTest::newRow("1000") << 1000 << false;
    QTest::newRow("900") << 900 << false;
    QTest::newRow("700: one column") << 700 << false;
    QTest::newRow("120") << 120 << false;
    QTest::newRow("1") << 1 << false;
}

void TestDashboardPage::layoutAtEveryWidth()
{
    QFETCH(int, width);
    QFETCH(bool, regionCentred);
    OfficeScreen o;
    o.window.resize(std::max(width, 1), 1000);
    auto* page = o.show(new Velnor_Backend_Dashboard(o.api.get()));
    QTRY_COMPARE(page->shownFigure("alldevices"), QStringLiteral("160"));
    o.window.resize(std::max(width, 1), 1000);
    // Reaching even a width of 1 shows that no content forces a minimum width on the page.
    QTRY_COMPARE(page->width(), std::max(width, 1));
    QList<QWidget*> boxes;
    for (auto* b : page->boxWidgets())
        boxes << b;
    // The region box joins as the last one, so it is compared with all six others.
    boxes << page->regionBox();
    const QRect canvas = page->canvas()->rect();
    for (int i = 0; i < boxes.size(); ++i) {
        const QRect g = boxes[i]->geometry();
        QVERIFY2(g.width() >= 0 && g.height() >= 0, qPrintable(QString::number(i)));
        // Below 300 the boxes may overlap or be cut off; only negative sizes are still ruled out
        // there.
        if (width >= 300) {
            QVERIFY2(canvas.contains(g), qPrintable(QString::number(i)));
            // Comparing with earlier boxes only visits each pair once and never a box with itself.
            for (int j = 0; j < i; ++j)
                QVERIFY2(!g.intersects(boxes[j]->geometry()), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
        }
    }
    QVERIFY(page->pie()->height() >= 0);
    // The pie gets the box's height less 50 but never less than 0: a box 30 high gives 0, not -20.
    QCOMPARE(page->pie()->maximumHeight(), std::max(0, page->regionBox()->height() - 50));
    if (regionCentred) {
        QCOMPARE(page->regionBox()->width(), page->canvas()->width() - 1000);
        // On a canvas 1655 wide the region is 655 wide and starts at (1655 - 655) / 2 = 500. The
        // left box ends at 50 + 400 = 450, which leaves a gap of 50.
        QCOMPARE(page->regionBox()->x(), (page->canvas()->width() - page->regionBox()->width()) / 2);
        QCOMPARE(page->boxWidgets()[0]->geometry(), QRect(50, page->boxWidgets()[0]->y(), 400, 240));
        // QRect::right() is the last pixel inside, so a margin of 50 means width - 51: on 1655 the
        // box ends at pixel 1604.
        QCOMPARE(page->boxWidgets()[1]->geometry().right(), page->canvas()->width() - 51);
    }
}

void TestDashboardPage::chartSelectsTheNearestPoint()
{
    // The gaps are uneven on purpose of the check: the choice must go by time and not by position
    // in the list.
    const QList<TimeSeriesSales> points{{QDateTime(QDate(2026, 12, 1), QTime(0, 0)), 3},
                                        {QDateTime(QDate(2026, 12, 2), QTime(0, 0)), 4},
                                        {QDateTime(QDate(2026, 12, 5), QTime(0, 0)), 9}};
    const qint64 day2 = points[1].time.toMSecsSinceEpoch();
    QCOMPARE(Velnor_DashboardLineChart::nearestIndex(points, day2 + 3600000), 1);
    // Two days after the second point is 4 December, one day from the last point and two from the
    // second, so index 2 wins.
    QCOMPARE(Velnor_DashboardLineChart::nearestIndex(points, day2 + 2 * 86400000LL), 2);
    QCOMPARE(Velnor_DashboardLineChart::nearestIndex({}, day2), -1);

    QWidget window;
    window.resize(400, 200);
    auto* chart = new Velnor_DashboardLineChart(&window);
    chart->resize(384, 180);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* surface = chart->surface();
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(100, 90));
    QCOMPARE(chart->selected(), -1);  // no points, nothing to select
    chart->setPoints(points);
    QVERIFY(!chart->showsNoData());
    // positionOf() answers in the chart's coordinates while mouse events need the surface's, hence
    // the mapping.
    const QPoint second = surface->mapFrom(chart, chart->positionOf(1).toPoint());
    // Three pixels beside the point still select it. The button stays down, as the drag below
    // continues from here.
    QTest::mousePress(surface, Qt::LeftButton, {}, second + QPoint(3, 0));
    QCOMPARE(chart->selected(), 1);
    QCOMPARE(chart->tooltipText(), QStringLiteral("12-02: 4"));
    // Dragging along moves the selection to the point nearest along x.
    const QPoint third = surface->mapFrom(chart, chart->positionOf(2).toPoint()) - QPoint(2, 0);
    // NoButton says that no button changed with this event; LeftButton says that it is being held,
    // which is what makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(third), QPointF(surface->mapToGlobal(third)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // Delivered at once and not queued, so the selection can be read on the next line.
    QApplication::sendEvent(surface, &move);
    QCOMPARE(chart->selected(), 2);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, third);
    chart->setPoints({});
    QVERIFY(chart->showsNoData());
    // The old index 2 would point past the end of the now empty list.
    QCOMPARE(chart->selected(), -1);
}

// Each slice's label draws its name and, on the line under it, its count: the text drawn over a
// large slice is two lines high and no wider than the longer line.
void TestDashboardPage::pieLabelsDrawNameOverCount()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Dashboard(o.api.get()));
    Velnor_DashboardPie* pie = page->pie();
    QVERIFY(pie);
    QTRY_VERIFY(!pie->showsNoData());
    QCOMPARE(pie->labels().first(), QStringLiteral("上海\n60"));
    QImage shot;
    // Each retry paints the pie again, so the picture and the label boxes read below belong to the
    // same state.
    QTRY_VERIFY((shot = pie->grab().toImage(), pie->drawnLabels().size() == pie->labels().size()));
    const QRect box = pie->drawnLabels().first();
    QVERIFY2(shot.rect().contains(box), "the label is drawn inside the pie");
    QFont font = pie->font();
    // The limits below are measured with this size, so it has to match the size the labels are
    // drawn in.
    font.setPixelSize(10);
    const QFontMetrics fm(font);

    // The slice's own colour is the one most pixels of the box have; the text is what differs.
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb ground = counts.begin().key();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts[ground])
            ground = it.key();
    const QColor label = pie->labelColor(0);
    // Starts out null, and uniting a null rectangle with a pixel gives just that pixel, so it
    // grows to the bounds of the text.
    QRect ink;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = QColor::fromRgb(shot.pixel(x, y));
            const QColor g = QColor::fromRgb(ground);
            // Closer to the label's colour than to the ground.
            const int toLabel = std::abs(c.red() - label.red()) + std::abs(c.green() - label.green()) + std::abs(c.blue() - label.blue());
            const int toGround = std::abs(c.red() - g.red()) + std::abs(c.green() - g.green()) + std::abs(c.blue() - g.blue());
            // Smoothed edges mix both colours. On one channel with ground 0 and label 255, a pixel
            // of 200 is 55 from the label and 200 from the ground, so it counts as text.
            if (toLabel < toGround)
                ink |= QRect(x, y, 1, 1);
        }
    QVERIFY2(!ink.isEmpty(), "no label drawn");
    // A single line cannot be taller than the font's height; with a height of 12, more than 16.8
    // is required, which takes a second line.
    QVERIFY2(ink.height() > fm.height() * 1.4, qPrintable(QStringLiteral("ink %1 high").arg(ink.height())));
    // Name and count side by side would come close to this width, so staying below it shows that
    // they are stacked.
    QVERIFY2(ink.width() < fm.horizontalAdvance(QStringLiteral("上海 60")),
             qPrintable(QStringLiteral("ink %1 wide").arg(ink.width())));
}

// Needs only the class declaration, so the test defined after it is run like the others.
QTEST_MAIN(TestDashboardPage)
// Ten regions take the ten colours of the palette; the white label on each slice reads at
// least 4.5:1 against the slice, as drawn.
void TestDashboardPage::pieLabelsReadOnEverySlice()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Dashboard(o.api.get()));
    Velnor_DashboardPie* pie = page->pie();
    QVERIFY(pie);
    // The page's own reply must be in before the slices are set, or it would replace them
    // afterwards.
    QTRY_VERIFY(!pie->showsNoData());
    QList<DashboardSlice> slices;
    // Equal numbers give each slice a tenth of the circle, so no label is left out for lack of
    // room. Set directly on the pie, the ten are not reduced to nine and "Other" as the summary
    // would do.
    for (int i = 0; i < 10; ++i)
        slices.append({QStringLiteral("R%1").arg(i), 10});
    pie->setSlices(slices);
    QImage shot;
    QTRY_VERIFY((shot = pie->grab().toImage(), pie->drawnLabels().size() == 10));
    QSet<QRgb> grounds;
    for (const QRect& box : pie->drawnLabels()) {
        QVERIFY2(shot.rect().contains(box), "the label is drawn inside the pie");
        const QColor ground = dominantColour(shot, box);
        grounds.insert(ground.rgb());
        // 1 is the lowest contrast there is, the ratio of a colour to itself.
        double best = 1;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                best = std::max(best, contrastRatio(QColor::fromRgb(shot.pixel(x, y)), ground));
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("label on %1 reads %2:1").arg(ground.name()).arg(best, 0, 'f', 2)));
    }
    // A colour used for two slices would leave fewer than ten entries in the set.
    QCOMPARE(grounds.size(), 10);  // every colour of the palette was looked at
}

#include "test_dashboard_page.moc"
