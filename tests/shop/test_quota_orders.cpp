// The quota display, the usage page (durations, times, pages) and the order history cards.

#include "shop/zo_benefits_usages.h"
#include "shop/zo_orders_history.h"
#include "service/zo_globalvar.h"

#include "fixture.h"
#include "kit/zo_be_table.h"
#include "kit/zo_capacity.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QTableView>
#include <QToolButton>

using namespace testsupport;

namespace {
struct Language {
    explicit Language(const QString& l) : saved(g_uiLanguage) { g_uiLanguage = l; }
    ~Language() { g_uiLanguage = saved; }
    QString saved;
};

int lines(QWidget* card)
{
    return card->property("lines").toInt();
}

QStringList cardValues(QWidget* card)
{
    QStringList out;
    for (int i = 0; i < lines(card); ++i)
        out << card->findChild<QLabel*>(QStringLiteral("orderValue%1").arg(i))->text();
    return out;
}
}  // namespace

// QTest runs the private slots in the order they are declared. A slot ending in _data only fills
// the rows for the slot of the same name, which then runs once per row.
class TestQuotaOrders : public QObject {
    Q_OBJECT
private slots:
    void capacityCells_data();
    void capacityCells();
    void capacityText();
    void durations_data();
    void durations();
    void recordTimes();
    void pageCounts();
    void usagePage();
    void usagePageFailure();
    void orderCards();
    void ordersPage();
};

// The expected numbers follow from 14 pixels per column and five cells in each. Width 300 gives
// 300 / 14 = 21 whole columns and 105 cells; 30 of 100 is 31.5 cells, shown as 32. Width 280 gives
// 20 columns, and half of 100 cells is 50. Width 13 has no room for a column, a total of 0 fills
// nothing, and usage beyond the total stops at 105.
void TestQuotaOrders::capacityCells_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("used");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("filled");
    QTest::newRow("300 wide, 30 of 100") << 300 << 100.0 << 30.0 << 21 << 32;
    QTest::newRow("under 14 wide") << 13 << 100.0 << 30.0 << 0 << 0;
    QTest::newRow("no total") << 300 << 0.0 << 30.0 << 21 << 0;
    QTest::newRow("over the total") << 300 << 100.0 << 130.0 << 21 << 105;
    QTest::newRow("nothing used") << 300 << 100.0 << 0.0 << 21 << 0;
    QTest::newRow("half exactly") << 280 << 600.0 << 300.0 << 20 << 50;
}

void TestQuotaOrders::capacityCells()
{
    QFETCH(int, width);
    QFETCH(double, total);
    QFETCH(double, used);
    QFETCH(int, columns);
    QFETCH(int, filled);
    Velnor_CapacityWidget w(total, used, 0, 0, QStringLiteral("min"));
    w.resize(width, w.heightForWidth(width));
    QCOMPARE(w.columns(), columns);
    QCOMPARE(w.cells(), columns * 5);
    QCOMPARE(w.filled(), filled);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));  // paints without trouble, even with no cells
}

void TestQuotaOrders::capacityText()
{
    {
        Language en("en");
        Velnor_CapacityWidget w(600, 180, 300, 90.5, QStringLiteral("min"));
        QCOMPARE(w.totalLine()->text(), QStringLiteral("Total Time: 600.00 min, Used: 180.00 min, "));
        QVERIFY(w.monthLine());
        QCOMPARE(w.monthLine()->text(), QStringLiteral("This month 300.00 min, This month usage: 90.50 min, "));
    }
    Language zh("zh");
    // With both month figures 0 there is no month line and monthLine() is null.
    Velnor_CapacityWidget w(600, 180, 0, 0, QStringLiteral("分钟"));
    QCOMPARE(w.totalLine()->text(), QStringLiteral("总时间： 600.00 分钟, 已使用: 180.00 分钟, "));
    QVERIFY(!w.monthLine());
}

// 3725 seconds is 1 x 3600 + 2 x 60 + 5. Leading units that are zero are dropped, but once a unit
// is shown the smaller ones follow even at zero, as in 7200. The seconds part stays even for 0.
void TestQuotaOrders::durations_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    QTest::newRow("hours") << qint64(3725) << "1小时2分钟5秒" << "1hours2min5sec";
    QTest::newRow("seconds only") << qint64(59) << "59秒" << "59sec";
    QTest::newRow("one minute") << qint64(60) << "1分钟0秒" << "1min0sec";
    QTest::newRow("zero") << qint64(0) << "0秒" << "0sec";
    QTest::newRow("whole hour") << qint64(7200) << "2小时0分钟0秒" << "2hours0min0sec";
}

void TestQuotaOrders::durations()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    {
        Language l("zh");
        QCOMPARE(Zo_formatDuration(seconds), zh);
    }
    Language l("en");
    QCOMPARE(Zo_formatDuration(seconds), en);
}

void TestQuotaOrders::recordTimes()
{
    // English names are read whatever the interface or system language.
    Language zh("zh");
    const QLocale saved;
    // German short names differ, such as Dez for Dec, so parsing through the default locale would
    // fail here. The saved default is put back below so that later tests do not run under German.
    QLocale::setDefault(QLocale(QLocale::German));
    QCOMPARE(Velnor_Benefits_usages::recordTime("Mon, 30 Nov 2026 09:07:13"), QStringLiteral("2026-11-30 09:07:13"));
    QCOMPARE(Velnor_Benefits_usages::recordTime("Tue, 01 Dec 2026 23:59:59"), QStringLiteral("2026-12-01 23:59:59"));
    QCOMPARE(Velnor_Benefits_usages::recordTime("2026-11-30"), QStringLiteral("2026-11-30"));  // shown as it came
    QLocale::setDefault(saved);
    // Seconds may come as text or as a number. 90.4 loses its fraction, and text that is no number
    // gives -1, which no real duration can be.
    QCOMPARE(Velnor_Benefits_usages::recordSeconds(Json("90")), qint64(90));
    QCOMPARE(Velnor_Benefits_usages::recordSeconds(Json(90.4)), qint64(90));
    QCOMPARE(Velnor_Benefits_usages::recordSeconds(Json("abc")), qint64(-1));
}

// A page holds 50 records and a part-filled page counts as one, so 51 records need two.
void TestQuotaOrders::pageCounts()
{
    QCOMPARE(Velnor_Benefits_usages::pagesFor(0), 0);
    QCOMPARE(Velnor_Benefits_usages::pagesFor(1), 1);
    QCOMPARE(Velnor_Benefits_usages::pagesFor(50), 1);
    QCOMPARE(Velnor_Benefits_usages::pagesFor(51), 2);
}

void TestQuotaOrders::usagePage()
{
    Language en("en");
    ServiceFixture f;
    f.signInDemo();
    // The first record's seconds come as the text "60"; one more record with the text "90".
    f.standin.withData([](standin::Json& d) {
        auto& r = d["shop"]["usageRecords"]["ZO02A0001"];
        r[1][3] = "90";
        return 0;
    });
    // Declared after f, so it is destroyed first, while the api it was handed still exists.
    Velnor_Benefits_usages page(f.api.get(), QStringLiteral("ZO02A0001"));
    page.resize(900, 700);
    page.show();
    Velnor_table_display* t = page.table();
    QTRY_COMPARE(t->model()->rowCount(), 50);
    QCOMPARE(t->totalPage(), 2);
    QCOMPARE(t->total(), 73);
    QCOMPARE(t->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Update Time"));
    // The duration column is 120 wide, more where its title needs it and the table has room:
    // no title is cut.
    QVERIFY(t->grid()->columnWidth(1) >= 120);
    for (int column : {0, 1}) {
        const QString title = t->model()->headerData(column, Qt::Horizontal).toString();
        const QFontMetrics fm = t->grid()->horizontalHeader()->fontMetrics();
        QVERIFY2(fm.horizontalAdvance(title) + 14 <= t->grid()->columnWidth(column), qPrintable(title));
    }
    QCOMPARE(t->model()->index(0, 0).data().toString(), QStringLiteral("2026-11-30 09:00:00"));
    QCOMPARE(t->model()->index(0, 1).data().toString(), QStringLiteral("1min0sec"));
    QCOMPARE(t->model()->index(1, 1).data().toString(), QStringLiteral("1min30sec"));
    QVERIFY(t->pager());
    // The last page is page 2 with the remaining 73 - 50 = 23 records; its rows must replace the
    // first 50, not join them.
    t->pager()->lastButton()->click();
    QTRY_COMPARE(t->model()->rowCount(), 23);
    QCOMPARE(page.page(), 2);
    QCOMPARE(f.standin.lastRequest("/getbenefitsusage")->param("devid"), std::optional<std::string>("ZO02A0001"));
}

void TestQuotaOrders::usagePageFailure()
{
    ServiceFixture f;
    f.signInDemo();
    standin::Fault fault;
    fault.status = 500;
    f.standin.fault("/getbenefitsusage", fault);
    Velnor_Benefits_usages page(f.api.get(), QStringLiteral("ZO02A0001"));
    page.resize(900, 700);
    page.show();
    // Wait for the request first: a table that has not begun to load could also say it is not
    // loading, and the checks below would pass too early.
    QTRY_COMPARE(f.standin.count("/getbenefitsusage"), 1);
    QTRY_VERIFY(!page.table()->isLoading());
    QCOMPARE(page.table()->model()->rowCount(), 0);
    QCOMPARE(page.table()->pager(), nullptr);
    QCOMPARE(page.totalPage(), 0);
}

void TestQuotaOrders::orderCards()
{
    Language en("en");
    Json order{{"order_number", "N1"},      {"product_name", "P"},   {"product_description", "D"},
               {"currencySymbol", "¥"},     {"order_amount", 30},    {"act_amount", "25.00"},
               {"device_id", ""},           {"iccid", ""},           {"subscribe_status", 0},
               {"order_time", "2026-10-20 18:00:44"}};
    std::unique_ptr<QWidget> plain(Velnor_OrdersHistory::orderCard(order, true, 0));
    QCOMPARE(lines(plain.get()), 6);  // no device, no ICCID, not a subscription: no status line
    QCOMPARE(cardValues(plain.get()).mid(3, 2), (QStringList{"¥30", "¥25.00"}));
    QCOMPARE(plain->size(), QSize(350, 220));

    // A field that is 0 must count the same as one that is absent. The order still has a
    // subscribe_status, which must not bring up a status line by itself.
    order["issubscriber"] = 0;
    std::unique_ptr<QWidget> notSub(Velnor_OrdersHistory::orderCard(order, true, 0));
    QCOMPARE(lines(notSub.get()), 6);

    order["issubscriber"] = 1;
    order["subscribe_status"] = 2;
    order["device_id"] = "ZO02A0001";
    // The six basic lines gain the device at index 5 and the status at index 6, leaving one line
    // after them. With false the card takes the given width; with true above it was 350 wide.
    std::unique_ptr<QWidget> sub(Velnor_OrdersHistory::orderCard(order, false, 500));
    QCOMPARE(lines(sub.get()), 8);  // the device and the status line
    QCOMPARE(cardValues(sub.get()).at(5), QStringLiteral("ZO02A0001"));
    QCOMPARE(cardValues(sub.get()).at(6), QStringLiteral("Expired"));
    QCOMPARE(sub->width(), 500);

    // A known code gives a word; one without a word, such as 7, is shown as its number.
    QCOMPARE(Velnor_OrdersHistory::statusText(Json(1)).first, QStringLiteral("Changed"));
    QCOMPARE(Velnor_OrdersHistory::statusText(Json(7)).first, QStringLiteral("7"));

    // All nine lines in English, in a wide window: the wrapped labels take their room, no line
    // is drawn over another and every line stays inside the card.
    order["iccid"] = "89860000000000000001";
    order["product_description"] = "AI coins and transcription minutes for a whole year of meetings";
    std::unique_ptr<QWidget> full(Velnor_OrdersHistory::orderCard(order, true, 0));
    QCOMPARE(lines(full.get()), 9);
    // Showing the card makes Qt run the layout, which sets the geometries read below.
    full->show();
    QVERIFY(QTest::qWaitForWindowExposed(full.get()));
    QCOMPARE(full->width(), 350);
    QVERIFY(full->height() >= 220);
    auto* grid = qobject_cast<QGridLayout*>(full->layout());
    QVERIFY(grid);
    // Starts at -1 so that a first row at top 0 passes the strict comparison.
    int bottom = -1;
    for (int row = 0; row < lines(full.get()); ++row) {
        for (int column = 0; column < 2; ++column) {
            QWidget* cell = grid->itemAtPosition(row, column)->widget();
            const QRect r = cell->geometry();
            QVERIFY2(r.top() > bottom, qPrintable(QStringLiteral("line %1 runs over the one above").arg(row)));
            QVERIFY(r.height() >= cell->heightForWidth(r.width()) || !cell->hasHeightForWidth());
            QVERIFY(full->rect().contains(r));
        }
        // The two cells of a row may differ in height, so the next row is held against the one
        // reaching further down.
        bottom = std::max(grid->itemAtPosition(row, 0)->widget()->geometry().bottom(),
                          grid->itemAtPosition(row, 1)->widget()->geometry().bottom());
    }
}

void TestQuotaOrders::ordersPage()
{
    ServiceFixture f;
    f.signInDemo();
    QWidget window;
    window.resize(1200, 800);
    // The window owns the page as its Qt parent. No layout joins them here, so the page is resized
    // by hand after the window.
    auto* page = new Velnor_OrdersHistory(f.api.get(), &window);
    page->resize(window.size());
    window.show();
    QTRY_COMPARE(page->cards().size(), 3);
    QCOMPARE(page->cards().first()->width(), 350);
    // Every card's lines start the same distance in from its left edge, the card with the ICCID
    // and the subscription status too.
    for (int width : {1200, 500}) {
        window.resize(width, 800);
        page->resize(window.size());
        QTRY_COMPARE(page->cards().size(), 3);
        QSet<int> insets;
        for (QWidget* card : page->cards()) {
            auto* first = card->findChild<QLabel*>("orderValue0");
            QVERIFY(first);
            insets << first->mapTo(card, QPoint(0, 0)).x();
        }
        QVERIFY2(insets.size() == 1, qPrintable(QString::number(width)));
    }
    window.resize(1200, 800);
    page->resize(window.size());
    // The count is tested first because first() must not be called on an empty list.
    QTRY_VERIFY(page->cards().size() == 3 && page->cards().first()->width() == 350);

    // Narrow windows give full-width cards.
    window.resize(500, 800);
    page->resize(window.size());
    QTRY_VERIFY(page->cards().size() == 3 && page->cards().first()->width() > 350);

    // A failed fetch leaves the page empty.
    standin::Fault fault;
    fault.status = 500;
    f.standin.fault("/get_all_orders", fault);
    // Made before the page so that it sees the page's reply finish. The card list is empty before
    // the reply too, so checking it without that wait would prove nothing.
    FinishedReplies done(f.api.get());
    Velnor_OrdersHistory failed(f.api.get());
    failed.show();
    QTRY_COMPARE(done.count("/get_all_orders"), 1);
    // One request from the first page and one from this page: the resizes in between did not fetch
    // again.
    QCOMPARE(f.standin.count("/get_all_orders"), 2);
    QCOMPARE(failed.cards().size(), 0);
}

QTEST_MAIN(TestQuotaOrders)
#include "test_quota_orders.moc"
