// ctest-label: screen
// The back office's orders page driven through its widgets against the stand-in: pages of fifty,
// the search, dealer changes, the details dialog and the refund that cannot be pressed.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "backoffice/zo_be_orders.h"
#include "service/zo_globalvar.h"
#include "kit/zo_be_table.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace testsupport;

namespace {

// `count` orders of dealer 2 in place of the seeded ones; order i has a pen unless i is even.
void seedOrders(OfficeScreen& o, int count)
{
    o.standin.withData([count](standin::Json& d) {
        standin::Json orders = standin::Json::array();
        for (int i = 1; i <= count; ++i) {
            // Rows count from 0 and orders from 1: with count 3, rows 0 and 2 (N1001, N1003) have
            // a pen and row 1 (N1002) has none.
            const bool pen = i % 2 == 1;
            // Starting at 1001 gives each number used here four digits, which makes substring
            // searches countable: of 130 orders, "N111" matches N1110 to N1119 and no others.
            // Order 2 alone has a null name, so it is the one to open when testing a buyer without
            // a name.
            orders.push_back(standin::Json{{"order_number", "N" + std::to_string(1000 + i)}, {"product_name", "P"},
                                           {"order_amount", 2.5},  {"act_amount", 2.0},
                                           {"order_time", "2026-12-01 10:00:00"}, {"username", "u"},
                                           {"wechat_nickname", i == 2 ? standin::Json(nullptr) : standin::Json("U")},
                                           {"device_id", pen ? "D" + std::to_string(i) : ""},
                                           {"iccid", pen ? "8986" + std::to_string(i) : ""}, {"odm", 2}});
        }
        // Replaces the list instead of adding to it, so page counts follow from `count` alone.
        d["backoffice"]["orders"] = orders;
        return 0;
    });
}

// Row buttons may come later than the rows themselves, so a test should wait for a non-null result
// with QTRY_VERIFY before its first click.
QPushButton* action(Velnor_Backend_Orders* page, int row, const QString& label)
{
    return page->table()->actionButton(row, label);
}

// Reads the model's display text, not the painted grid, so a cell scrolled out of sight can be
// checked too. A cell without a value reads as an empty string.
QString cell(Velnor_table_display* table, int row, int column)
{
    return table->model()->data(table->model()->index(row, column)).toString();
}

}  // namespace

// Qt Test runs init() before each test function and again before each data row. Every test that
// needs a screen builds its own OfficeScreen, so orders seeded or dealers chosen in one do not
// reach the next.
class TestBackofficeOrders : public QObject {
    Q_OBJECT
private slots:
    void init();
    void columnsAndDetails();
    void pageCounts_data();
    void pageCounts();
    void searchAndDealerChange();
    void actionsInSightAtFullWidth();
    void detailsDialog();
};

// The language is a global, and columnsAndDetails switches it to "zh" for a moment. A failing
// QCOMPARE returns from the test at once, before the switch back, so the reset here keeps one
// failure from spreading to tests that look for English labels.
void TestBackofficeOrders::init()
{
    g_uiLanguage = "en";
}

void TestBackofficeOrders::columnsAndDetails()
{
    const Json columns = Velnor_Backend_Orders::columns();
    QCOMPARE(columns.size(), size_t(9));
    QCOMPARE(columns[7]["title"], Json("Email address"));
    QCOMPARE(columns[7]["field"], Json("wechat_nickname"));
    QVERIFY(!columns[8].contains("width"));
    // Titles are taken from the language in force when columns() is called. The `columns` fetched
    // above keeps its English titles, and its field names are what tableRows() uses below.
    g_uiLanguage = "zh";
    QCOMPARE(Velnor_Backend_Orders::columns()[7]["title"], Json("用户名称"));
    g_uiLanguage = "en";

    // Positions give the fields; null and missing values show as nothing; extra positions go.
    const Json orders = Json::parse(R"([["P", "N1", "t", 2.5, 2, "D1", "I1", null, "extra"], ["Q", "N2"]])");
    // The ninth value, "extra", falls on the operator column, which stays empty because it holds
    // the row's buttons and no data. Comparing the dump also pins the order of the keys and that
    // 2.5 and 2 stay numbers.
    const Json rows = Velnor_Backend_Orders::tableRows(orders, columns);
    QCOMPARE(rows[0].dump(), std::string(R"({"product_name":"P","order_number":"N1","order_time":"t","amount":2.5,"act_amount":2,)"
                                         R"("device_id":"D1","iccid":"I1","wechat_nickname":"","operator":""})"));
    // The second record has two values, so position 5 is past its end. The resulting empty
    // device_id is what the shorter list of detail lines below goes with.
    QCOMPARE(rows[1]["device_id"], Json(""));

    // Seven lines with a pen, five without.
    auto labels = [](const Json& row) {
        QStringList out;
        // Labels bring their own colon, so joining the pair gives the line as it reads on screen,
        // such as "Price:2.5".
        for (const auto& [label, value] : Velnor_Backend_Orders::detailLines(row))
            out << label + value;
        return out;
    };
    QCOMPARE(labels(rows[0]), (QStringList{"Order Number:N1", "Product Name:P", "Price:2.5", "Actual Payment:2", "Device ID:D1",
                                           "ICCID:I1", "Email address:"}));
    // The two pen lines drop out when there is no pen, while price, payment and name keep their
    // place even with nothing to show.
    QCOMPARE(labels(rows[1]), (QStringList{"Order Number:N2", "Product Name:Q", "Price:", "Actual Payment:", "Email address:"}));
}

// Pages are the count divided by fifty, rounded up: 50 orders fill one page exactly, 51 need a
// second, and an empty list has 0 pages, not 1.
void TestBackofficeOrders::pageCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("rowsOnPage1");
    QTest::newRow("none") << 0 << 0 << 0;
    QTest::newRow("50") << 50 << 1 << 50;
    QTest::newRow("51") << 51 << 2 << 50;
}

void TestBackofficeOrders::pageCounts()
{
    QFETCH(int, count);
    QFETCH(int, pages);
    QFETCH(int, rowsOnPage1);
    OfficeScreen o;
    seedOrders(o, count);
    // Set before the page exists, so that its first request already carries odmid 2, the dealer
    // the seeded orders belong to.
    o.api->odmId = 2;
    auto* page = o.show(new Velnor_Backend_Orders(o.api.get()));
    QTRY_COMPARE(o.standin.count("/backend/getodmorderlist"), 1);
    QTRY_COMPARE(page->table()->model()->rowCount(), rowsOnPage1);
    QCOMPARE(page->table()->totalPage(), pages);
    // A list that fits one page has no pager at all, so code using pager() must expect null.
    QCOMPARE(page->table()->pager() != nullptr, pages > 1);
    QCOMPARE(o.param("/backend/getodmorderlist", "idlike"), "");  // an empty search lists them all
    QCOMPARE(o.param("/backend/getodmorderlist", "pagesize"), "50");
    QCOMPARE(o.param("/backend/getodmorderlist", "odmid"), "2");
    if (pages > 1) {
        // With 51 orders, page 2 holds just the last one. Column 1 is the order number, after the
        // product name in column 0.
        page->table()->pager()->numberButton("2")->click();
        QTRY_COMPARE(page->table()->model()->rowCount(), 1);
        QCOMPARE(cell(page->table(), 0, 1), QStringLiteral("N1051"));
    }
}

void TestBackofficeOrders::searchAndDealerChange()
{
    OfficeScreen o;
    // 130 orders make pages of 50, 50 and 30, so the row count tells the last page from the
    // others.
    seedOrders(o, 130);
    o.api->odmId = 2;
    auto* page = o.show(new Velnor_Backend_Orders(o.api.get()));
    Velnor_table_display* table = page->table();
    QTRY_COMPARE(table->totalPage(), 3);
    table->pager()->numberButton("3")->click();
    QTRY_COMPARE(table->page(), 3);
    QCOMPARE(table->model()->rowCount(), 30);

    // The field alone runs nothing; the button searches from page 1.
    page->searchField()->setText("N111");
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/getodmorderlist"), 0);
    QCOMPARE(o.param("/backend/getodmorderlist", "idlike"), "");
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_COMPARE(o.param("/backend/getodmorderlist", "idlike"), "N111");
    QTRY_COMPARE(table->total(), 10);  // N1110 to N1119
    QCOMPARE(table->page(), 1);
    QCOMPARE(o.param("/backend/getodmorderlist", "page"), "1");

    // From page 3 of the whole list, a search that finds nothing: "No data", and no pager of
    // the list before.
    page->searchField()->clear();
    // Clearing the field runs nothing by itself either; the press brings the whole list back, and
    // with it the pager needed to reach page 3 again.
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_COMPARE(table->totalPage(), 3);
    table->pager()->numberButton("3")->click();
    QTRY_COMPARE(table->page(), 3);
    page->searchField()->setText("no such order");
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_VERIFY(table->emptyLabel()->isVisible());
    QTRY_COMPARE(table->pager(), nullptr);
    QCOMPARE(table->total(), 0);
    QCOMPARE(table->page(), 1);

    // A dealer change on page 3 shows page 1 of the new dealer's orders.
    page->searchField()->clear();
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_COMPARE(table->totalPage(), 3);
    table->pager()->numberButton("3")->click();
    QTRY_COMPARE(table->page(), 3);
    // These three are added to the 130 of dealer 2, so dealer 1 has exactly three orders and both
    // the row count and the missing pager show whose list is on screen.
    o.standin.withData([](standin::Json& d) {
        for (int i = 0; i < 3; ++i)
            d["backoffice"]["orders"].push_back(standin::Json{{"order_number", "E" + std::to_string(i)}, {"product_name", "P"},
                                                              {"order_amount", 1}, {"act_amount", 1}, {"order_time", ""},
                                                              {"username", "u"}, {"wechat_nickname", "U"}, {"device_id", ""},
                                                              {"iccid", ""}, {"odm", 1}});
        return 0;
    });
    // Unlike setting odmId directly, which is done above before the page exists, selectOdm() makes
    // the open page fetch again.
    o.api->selectOdm(Json{{"id", 1}, {"name", "华东经销商"}});
    QTRY_COMPARE(o.param("/backend/getodmorderlist", "odmid"), "1");
    QCOMPARE(o.param("/backend/getodmorderlist", "page"), "1");
    QTRY_COMPARE(table->model()->rowCount(), 3);
    QCOMPARE(table->page(), 1);
    QVERIFY(!table->pager());

    // A refusal (a dealer out of scope) empties the table.
    o.api->selectOdm(Json{{"id", 9}, {"name", "Other Maker Dealer"}});
    QTRY_COMPARE(table->model()->rowCount(), 0);
}

// In a window 1920 wide, less the back office's menu, the table's columns fit: "Order Details"
// stands in sight without scrolling sideways.
void TestBackofficeOrders::actionsInSightAtFullWidth()
{
    OfficeScreen o;
    seedOrders(o, 3);
    o.api->odmId = 2;
    // Sized before the page is shown, giving 1655 pixels for the table.
    o.window.resize(1920 - 265, 900);
    auto* page = o.show(new Velnor_Backend_Orders(o.api.get()));
    Velnor_table_display* table = page->table();
    QTRY_COMPARE(table->model()->rowCount(), 3);
    QTableView* grid = table->grid();
    QTRY_VERIFY(!grid->horizontalScrollBar()->isVisible());
    // The buttons are in the last column, whichever index that is, so adding a column before it
    // does not break the test.
    const int op = table->model()->columnCount() - 1;
    // visualRect() answers in viewport coordinates, which is why the button rectangles can be
    // compared with both the viewport and the cell below.
    const QRect cell = grid->visualRect(table->model()->index(0, op));
    auto* delegate = qobject_cast<Velnor_ActionDelegate*>(grid->itemDelegateForColumn(op));
    QVERIFY(delegate);
    const QList<QRect> buttons = delegate->buttonRects(cell, grid->fontMetrics());
    QCOMPARE(buttons.size(), 2);
    QVERIFY(grid->viewport()->rect().contains(buttons[1]));  // "Order Details"
    // Being inside the viewport means the button is in sight; being inside the cell means its own
    // column does not cut it off.
    QVERIFY(cell.contains(buttons[1]));
    // The hit test must agree with the layout: a press in the middle of the second rectangle has
    // to name the second action.
    QCOMPARE(delegate->actionAt(cell, grid->fontMetrics(), buttons[1].center()), QStringLiteral("Order Details"));
}

void TestBackofficeOrders::detailsDialog()
{
    OfficeScreen o;
    seedOrders(o, 3);
    o.api->odmId = 2;
    auto* page = o.show(new Velnor_Backend_Orders(o.api.get()));
    QTRY_VERIFY(action(page, 1, "Order Details"));
    // Refund: shown, but there is nothing it could do.
    QVERIFY(action(page, 0, "Refund"));
    QVERIFY(!action(page, 0, "Refund")->isEnabled());
    QCOMPARE(cell(page->table(), 1, 7), QString());  // a buyer without a name

    action(page, 1, "Order Details")->click();  // N1002: no pen, no ICCID, no name
    // The dialog is there as soon as click() returns, so no wait is needed. Row 1 has no pen,
    // hence five values and not seven.
    ZoDialog* dialog = topDialog(&o.window);
    QVERIFY(dialog && dialog->objectName() == "orderDetailDialog");
    QCOMPARE(dialog->findChildren<QLabel*>("detailValue").size(), 5);
    QVERIFY(dialogText(dialog).contains("Order Details"));
    // The dialog has no push button of its own, so the test closes it through dismiss().
    QVERIFY(dialog->findChildren<QPushButton*>().isEmpty());
    const auto values = dialog->findChildren<QLabel*>("detailValue");
    QCOMPARE(values[0]->text(), QStringLiteral("N1002"));
    QVERIFY(values[0]->textInteractionFlags() & Qt::TextSelectableByMouse);
    dialog->dismiss();
    QVERIFY(dialog->isFinished());

    action(page, 0, "Order Details")->click();
    // The assignment sits inside the condition so that each retry looks up the top dialog anew;
    // the pointer to the dismissed one must not be used again.
    QTRY_VERIFY((dialog = topDialog(&o.window)));
    QCOMPARE(dialog->findChildren<QLabel*>("detailValue").size(), 7);
}

QTEST_MAIN(TestBackofficeOrders)
#include "test_backoffice_orders.moc"
