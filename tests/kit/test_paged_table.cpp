// The paged table and its pager bar: which page numbers show, the grid's size with and without
// the pager, column widths, action buttons, failed pages and replies that come back late.

#include "kit/zo_common_overlay.h"
#include "kit/zo_be_table.h"
#include "kit/zo_list_load.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QCoro/QCoroTimer>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTest>

namespace {

Json columns()
{
    return Json::array({{{"title", "Name"}, {"field", "name"}},
                        {{"title", "Count"}, {"field", "n"}, {"width", 120}},
                        {{"title", "Secret"}, {"field", "s"}, {"display", false}},
                        {{"title", "Actions"}, {"field", "operator"}}});
}

// Rows "p<page>r<i>" for a page; `pages` pages of 50 over `total` records.
Json pageOf(int page, int pages, int total, int rows = 3)
{
    Json data = Json::array();
    for (int i = 0; i < rows; ++i)
        data.push_back({{"name", "p" + std::to_string(page) + "r" + std::to_string(i)}, {"n", i}, {"s", "x"}});
    return Json{{"totalpage", pages}, {"data", data}, {"total", total}};
}

// Resumes at the next turn of the event loop.
QCoro::Task<> nextTurn()
{
    QTimer t;
    t.setSingleShot(true);
    t.start(0);
    co_await t;
}

// Pages that come at the next turn of the event loop, except page 2, which comes only when the
// test releases it.
struct PageTwoGate {
    std::shared_ptr<ZoPending<bool>> current = std::make_shared<ZoPending<bool>>();
    std::shared_ptr<int> answered = std::make_shared<int>(0);  // page 2 replies handed over

    void release() { std::exchange(current, std::make_shared<ZoPending<bool>>())->set(true); }

    static QCoro::Task<Json> late(int page, ZoPending<bool> release, std::shared_ptr<int> answered)
    {
        co_await release;
        ++*answered;
        co_return pageOf(page, 5, 230);
    }
    static QCoro::Task<Json> soon(int page)
    {
        co_await nextTurn();
        co_return pageOf(page, 5, 230);
    }
};

QString firstCell(Velnor_table_display& t)
{
    return t.model()->rowCount() ? t.model()->index(0, 0).data().toString() : QString();
}

}  // namespace

class TestPagedTable : public QObject {
    Q_OBJECT
private slots:
    void pagerNumbers_data();
    void pagerNumbers();
    void pagerButtons();
    void model();
    void columnWidths_data();
    void columnWidths();
    void gridSizeAndPager();
    void actionButtons();
    void failedOrEmptyPage_data();
    void failedOrEmptyPage();
    void columnsFitTheGrid();
    void lateReplyIsDropped();
};

void TestPagedTable::pagerNumbers_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("numbers");
    QTest::newRow("first of ten, 700") << 10 << 1 << 700 << "1 2 3 4 5 6 7";
    QTest::newRow("middle of ten") << 10 << 5 << 700 << "2 3 4 5 6 7 8";
    QTest::newRow("last of ten") << 10 << 10 << 700 << "4 5 6 7 8 9 10";
    QTest::newRow("narrow: one number") << 10 << 5 << 400 << "5";
    QTest::newRow("fewer pages than room") << 3 << 2 << 700 << "1 2 3";
    QTest::newRow("k is at most 3") << 20 << 10 << 1900 << "7 8 9 10 11 12 13";
    QTest::newRow("k is at least 0") << 20 << 20 << 100 << "20";
    QTest::newRow("k 1 near the end") << 10 << 9 << 450 << "8 9 10";
    QTest::newRow("k 2 at the start") << 10 << 2 << 550 << "1 2 3 4 5";
}

void TestPagedTable::pagerNumbers()
{
    QFETCH(int, pages);
    QFETCH(int, current);
    QFETCH(int, width);
    QFETCH(QString, numbers);
    const auto [s, e] = PaginationWidget::numberRange(pages, current, width);
    QStringList got;
    for (int i = s; i < e; ++i)
        got << QString::number(i + 1);
    QCOMPARE(got.join(' '), numbers);

    // The bar shows the same numbers at that width.
    PaginationWidget bar(46, current, pages, 123, {});
    bar.resize(width, 46);
    bar.show();
    QCOMPARE(bar.numberLabels().join(' '), numbers);
}

void TestPagedTable::pagerButtons()
{
    QList<int> asked;
    auto ask = [&](int p) -> QCoro::Task<> {
        asked << p;
        co_return;
    };
    PaginationWidget first(46, 1, 4, 180, ask);
    first.resize(700, 46);
    first.show();
    QVERIFY(!first.firstButton()->isEnabled());
    QVERIFY(!first.previousButton()->isEnabled());
    QVERIFY(first.nextButton()->isEnabled());
    QCOMPARE(first.totalLabel()->text().right(3), QStringLiteral("180"));
    QCOMPARE(first.height(), 46);
    first.nextButton()->click();
    first.lastButton()->click();
    first.numberButton("1")->click();  // the current page loads again
    QCOMPARE(asked, (QList<int>{2, 4, 1}));

    asked.clear();
    PaginationWidget last(46, 4, 4, 180, ask);
    last.resize(700, 46);
    last.show();
    QVERIFY(!last.nextButton()->isEnabled());
    QVERIFY(!last.lastButton()->isEnabled());
    last.previousButton()->click();
    last.firstButton()->click();
    QCOMPARE(asked, (QList<int>{3, 1}));
}

void TestPagedTable::model()
{
    Velnor_TableModel m(columns());
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setRows(pageOf(1, 1, 3)["data"]);
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.columnCount(), 4);
    QCOMPARE(m.index(1, 0).data().toString(), QStringLiteral("p1r1"));
    QCOMPARE(m.index(2, 1).data().toString(), QStringLiteral("2"));  // a number as text
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Count"));
    QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEditable));
    m.setRows(Json::array({{{"name", nullptr}}, Json("not a row")}));
    QCOMPARE(m.index(0, 0).data().toString(), QString());
    QCOMPARE(m.index(1, 0).data().toString(), QString());
    m.clear();
    QCOMPARE(m.rowCount(), 0);
}

void TestPagedTable::columnWidths_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("width");
    QTest::newRow("plain") << R"({"title":"a","field":"a"})" << 200;
    QTest::newRow("given") << R"({"title":"a","field":"a","width":120.4})" << 120;
    QTest::newRow("display") << R"({"title":"a","field":"a","width":120,"display":null})" << 0;
    QTest::newRow("operator") << R"({"title":"a","field":"operator"})" << 250;
    QTest::newRow("operator given") << R"({"title":"a","field":"operator","width":90})" << 90;
}

void TestPagedTable::columnWidths()
{
    QFETCH(QString, column);
    QFETCH(int, width);
    QCOMPARE(Velnor_table_display::columnWidth(Json::parse(column.toStdString())), width);
}

void TestPagedTable::gridSizeAndPager()
{
    int pages = 1;
    QList<int> fetched;
    auto fetch = [&](int page, Velnor_table_display*) -> QCoro::Task<Json> {
        fetched << page;
        co_return pageOf(page, pages, pages * 50);
    };
    Velnor_table_display t({}, {}, columns(), fetch, 3, 0, 0, 0);
    t.resize(900, 600);
    t.show();
    // The first page loads once the table has been built, whatever page it was given.
    QTRY_COMPARE(fetched, QList<int>{1});
    QTRY_VERIFY(!t.isLoading());
    QCOMPARE(t.pager(), nullptr);
    QCOMPARE(t.grid()->height(), 580);
    QCOMPARE(t.grid()->width(), 900);
    QVERIFY(t.grid()->isColumnHidden(2));
    QCOMPARE(t.grid()->columnWidth(1), 120);
    QCOMPARE(t.grid()->columnWidth(0), 200);

    pages = 3;
    t.reload();
    QTRY_VERIFY(t.pager() != nullptr);
    QCOMPARE(t.totalPage(), 3);
    QCOMPARE(t.total(), 150);
    QCOMPARE(t.grid()->height(), 510);
    QCOMPARE(t.pager()->height(), Velnor_table_display::pagerHeight);
    t.pager()->nextButton()->click();
    QTRY_COMPARE(t.page(), 2);
    QCOMPARE(firstCell(t), QStringLiteral("p2r0"));

    // A width limit keeps the grid narrower than the table.
    Velnor_table_display narrow({}, {}, columns(), fetch, 1, 0, 0, 640);
    narrow.resize(900, 400);
    narrow.show();
    QTRY_VERIFY(narrow.model()->rowCount() > 0);
    QCOMPARE(narrow.grid()->width(), 640);
}

void TestPagedTable::actionButtons()
{
    QList<QPair<QString, int>> pressed;
    auto fetch = [](int page, Velnor_table_display*) -> QCoro::Task<Json> { co_return pageOf(page, 1, 3); };
    Velnor_table_display t({"Edit", "Delete"}, [&](const QString& label, int row) { pressed.append({label, row}); },
                           columns(), fetch, 1, 0, 0);
    t.resize(1000, 500);
    t.show();
    t.setDisabledActions({"Delete"}, "Not for this row");
    QTRY_COMPARE(t.model()->rowCount(), 3);
    // No widget stands in any row until one is asked for.
    QVERIFY(t.grid()->findChildren<QPushButton*>().isEmpty());

    // Pressed with the mouse where the buttons are drawn: a disabled one and a press that
    // slides off its button do nothing.
    constexpr int op = 3;
    auto* delegate = qobject_cast<Velnor_ActionDelegate*>(t.grid()->itemDelegateForColumn(op));
    QVERIFY(delegate);
    const QRect cell = t.grid()->visualRect(t.model()->index(2, op));
    const QList<QRect> rects = delegate->buttonRects(cell, t.grid()->fontMetrics());
    QCOMPARE(rects.size(), 2);
    QWidget* viewport = t.grid()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rects[0].center());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rects[1].center());
    QTest::mousePress(viewport, Qt::LeftButton, {}, rects[0].center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(cell.right() - 2, cell.center().y()));
    QCOMPARE(pressed, (QList<QPair<QString, int>>{{"Edit", 2}}));

    // The same actions as real buttons, for keyboard and tests.
    QPushButton* del = t.actionButton(2, "Delete");
    QVERIFY(del);
    QVERIFY(!del->isEnabled());
    QCOMPARE(del->toolTip(), QString("Not for this row"));
    QVERIFY(!t.actionButton(3, "Edit"));
    QVERIFY(!t.actionButton(0, "Rename"));
    t.setDisabledActions({}, {});
    QTRY_VERIFY(t.actionButton(2, "Delete") && t.actionButton(2, "Delete")->isEnabled());
    t.actionButton(2, "Delete")->click();
    t.actionButton(0, "Edit")->click();
    QCOMPARE(pressed, (QList<QPair<QString, int>>{{"Edit", 2}, {"Delete", 2}, {"Edit", 0}}));

    // A new page drops the opened buttons; no actions, no buttons.
    t.reload();
    QTRY_VERIFY(!t.isLoading());
    QTRY_VERIFY(t.grid()->findChildren<QPushButton*>().isEmpty());
    t.setActions({});
    QVERIFY(!t.actionButton(0, "Edit"));
}

// Moved to page 2 of 4, then a load that fails and one that finds nothing: a failure says so with
// Try again (never "No data") and keeps the pager, so the page can be tried again; an empty answer
// is page 1 of no records, with no pager of the old list beside "No data".
void TestPagedTable::failedOrEmptyPage_data()
{
    QTest::addColumn<bool>("failed");
    QTest::newRow("failed") << true;
    QTest::newRow("nothing found") << false;
}

void TestPagedTable::failedOrEmptyPage()
{
    QFETCH(bool, failed);
    bool answerNothing = false;
    QList<int> fetched;
    auto fetch = [&](int page, Velnor_table_display*) -> QCoro::Task<Json> {
        fetched << page;
        if (!answerNothing)
            co_return pageOf(page, 4, 170);
        co_return failed ? Velnor_table_display::failedPage() : Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
    };
    Velnor_table_display t({}, {}, columns(), fetch, 1, 0, 0);
    t.resize(900, 600);
    t.show();
    QTRY_COMPARE(t.model()->rowCount(), 3);
    QTRY_VERIFY(t.pager());
    t.pager()->numberButton("2")->click();
    QTRY_COMPARE(t.page(), 2);
    QTRY_VERIFY(t.pager() && t.pager()->isVisible());
    QVERIFY(t.pager()->totalLabel()->text().endsWith(QStringLiteral("170")));

    answerNothing = true;
    t.setPage(1);
    QTRY_VERIFY(!t.isLoading());
    QCOMPARE(t.model()->rowCount(), 0);
    if (failed) {
        QTRY_VERIFY(t.failureNote()->isVisible());
        QVERIFY(!t.emptyLabel()->isVisible());
        QCOMPARE(t.page(), 2);
        QCOMPARE(t.total(), 170);
        QVERIFY(t.pager() && t.pager()->isVisible());
        QVERIFY(t.pager()->totalLabel()->text().endsWith(QStringLiteral("170")));
        // Try again asks for the page that failed; its pages can be tried too.
        answerNothing = false;
        QTest::mouseClick(t.failureNote()->tryAgainButton(), Qt::LeftButton);
        QTRY_COMPARE(t.model()->rowCount(), 3);
        QCOMPARE(fetched.last(), 1);
        QVERIFY(!t.failureNote()->isVisible());
        answerNothing = true;
        t.pager()->numberButton("3")->click();
        QTRY_COMPARE(fetched.last(), 3);
        QTRY_VERIFY(t.failureNote()->isVisible());
    } else {
        QTRY_VERIFY(t.emptyLabel()->isVisible());
        QVERIFY(!t.failureNote()->isVisible());
        QCOMPARE(t.page(), 1);
        QCOMPARE(t.total(), 0);
        QCOMPARE(t.totalPage(), 0);
        QCOMPARE(t.pager(), nullptr);
        for (PaginationWidget* bar : t.findChildren<PaginationWidget*>())
            QVERIFY(!bar->isVisible());
        QCOMPARE(t.grid()->height(), 580);  // the grid takes the pager's room back
    }
}

// Columns wider together than the grid give up room, so the action buttons stay in sight: first
// the action column's room beyond its buttons, then the text columns' room beyond their titles,
// and only then do titles end in an ellipsis. A column narrower than its title grows to show it.
void TestPagedTable::columnsFitTheGrid()
{
    Json cols = Json::array({{{"title", "Product Name"}, {"field", "a"}, {"width", 300}},
                             {{"title", "Number of Bound Devices"}, {"field", "b"}, {"width", 80}},
                             {{"title", "Order Number"}, {"field", "c"}, {"width", 400}},
                             {{"title", "Time"}, {"field", "d"}, {"width", 300}},
                             {{"title", ""}, {"field", "operator"}, {"width", 400}}});
    auto fetch = [](int page, Velnor_table_display*) -> QCoro::Task<Json> { co_return pageOf(page, 1, 3); };
    Velnor_table_display t({"Refund", "Order Details"}, {}, cols, fetch, 1, 0, 0, 0);
    t.resize(1000, 400);
    t.show();
    QTRY_COMPARE(t.model()->rowCount(), 3);
    QTableView* grid = t.grid();
    QHeaderView* header = grid->horizontalHeader();
    auto* delegate = qobject_cast<Velnor_ActionDelegate*>(grid->itemDelegateForColumn(4));
    QVERIFY(delegate);
    // A title shows whole when the section holds it with the header's insets (8 left, 6 right).
    auto titleWhole = [&](int column) {
        return header->fontMetrics().horizontalAdvance(cols[size_t(column)]["title"].get<std::string>().c_str()) <=
               header->sectionSize(column) - 14;
    };
    auto fits = [&] {
        int sum = 0;
        for (int i = 0; i < 5; ++i)
            sum += grid->columnWidth(i);
        const QRect cell = grid->visualRect(t.model()->index(0, 4));
        return sum <= grid->viewport()->width() + 1 && !grid->horizontalScrollBar()->isVisible() &&
               grid->viewport()->rect().contains(delegate->buttonRects(cell, grid->fontMetrics()).last());
    };
    QVERIFY(fits());
    for (int i = 0; i < 4; ++i)
        QVERIFY2(titleWhole(i), qPrintable(QStringLiteral("title %1 cut").arg(i)));
    QVERIFY(grid->columnWidth(4) < 400);  // its empty room went first
    QVERIFY(grid->columnWidth(2) < 400);

    // Too narrow for every title: the long one is cut with an ellipsis before the column's edge,
    // not clipped at it (the last pixels of the section hold no text); no column below the least
    // width, and the buttons still in sight.
    t.resize(560, 400);
    QTRY_VERIFY(!titleWhole(1));
    QVERIFY(fits());
    for (int i = 0; i < 4; ++i)
        QVERIFY(grid->columnWidth(i) >= header->minimumSectionSize());
    const QImage picture = header->grab().toImage();
    const int right = header->sectionViewportPosition(1) + header->sectionSize(1);
    const QRgb ground = picture.pixel(right - 4, 2);
    for (int x = right - 5; x <= right - 2; ++x)
        for (int y = 1; y < picture.height() - 2; ++y)  // inside the section's borders
            QVERIFY2(picture.pixel(x, y) == ground, qPrintable(QStringLiteral("text at %1,%2").arg(x).arg(y)));

    // Wide enough: every column as given, the narrow one as wide as its title.
    t.resize(1800, 400);
    QTRY_COMPARE(grid->columnWidth(2), 400);
    QCOMPARE(grid->columnWidth(0), 300);
    QCOMPARE(grid->columnWidth(4), 400);
    QVERIFY(titleWhole(1));
}

void TestPagedTable::lateReplyIsDropped()
{
    // Page 2 answers late, page 3 at once: page 3 was asked for last and stays.
    auto gate = std::make_shared<PageTwoGate>();
    auto fetch = [gate](int page, Velnor_table_display*) {
        return page == 2 ? PageTwoGate::late(page, *gate->current, gate->answered) : PageTwoGate::soon(page);
    };
    auto* t = new Velnor_table_display({}, {}, columns(), fetch, 1, 0, 0);
    t->resize(900, 600);
    t->show();
    QTRY_COMPARE(firstCell(*t), QStringLiteral("p1r0"));
    t->setPage(2);
    t->setPage(3);
    QVERIFY(t->isLoading());
    QTRY_COMPARE(t->page(), 3);
    QTRY_COMPARE(firstCell(*t), QStringLiteral("p3r0"));
    gate->release();
    QTRY_COMPARE(*gate->answered, 1);
    QCOMPARE(t->page(), 3);
    QCOMPARE(firstCell(*t), QStringLiteral("p3r0"));
    QVERIFY(!t->isLoading());

    // A table closed while a page loads ignores the reply.
    t->setPage(2);
    delete t;
    gate->release();
    QTRY_COMPARE(*gate->answered, 2);
}

QTEST_MAIN(TestPagedTable)
#include "test_paged_table.moc"
