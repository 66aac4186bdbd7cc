// ctest-label: screen
// The back office's users page and user details driven through their widgets against the
// stand-in: paging, search, dealer changes, top-ups, developer access, refusals, details.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "shop/zo_orders.h"
#include "backoffice/zo_be_user_detail.h"
#include "backoffice/zo_be_users.h"
#include "backoffice/zo_backends.h"
#include "kit/zo_avatar.h"
#include "service/zo_globalvar.h"
#include "kit/zo_be_table.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace testsupport;

namespace {

// Only the body is set, so every other member of the fault keeps its default. The refusal tests
// use it to replace one path's reply while other requests are answered as usual.
standin::Fault answer(const std::string& body)
{
    standin::Fault f;
    f.body = body;
    return f;
}

// `count` users of dealer 2 named "user<n>@example.com" / "User <n>".
void seedUsers(OfficeScreen& o, int count)
{
    o.standin.withData([count](standin::Json& d) {
        standin::Json users = standin::Json::array();
        // The numbers follow from the index, which lets a test name the cell it expects: user 101
        // gets 100 * 101 = 10100 coins, 101 used and 101 % 3 = 2 devices. The last value is the
        // dealer, 2.
        for (int i = 1; i <= count; ++i)
            users.push_back(standin::Json::array(
                {"user" + std::to_string(i) + "@example.com", "User " + std::to_string(i), 100 * i, i, i % 3, 2}));
        d["backoffice"]["users"] = users;
        return 0;
    });
}

// Finds the button by its visible text, so the labels in the tests hold only while the language is
// English. Callers wrap it in QTRY_VERIFY to wait for the rows, which arrive with a reply.
QPushButton* action(Velnor_Backend_Users* page, int row, const QString& label)
{
    return page->table()->actionButton(row, label);
}

// Reads through the model rather than the painted grid. Columns count in the order of the table's
// columns; in the users table 0 is the user name, 1 the nickname and 2 the coin total.
QString cell(Velnor_table_display* table, int row, int column)
{
    return table->model()->data(table->model()->index(row, column)).toString();
}

}  // namespace

// Qt Test runs the private slots in the order declared here, calls init() before each test
// function and each data row, and pairs a slot with its _data() twin by name. Each screen test
// builds its own OfficeScreen, so only the global language carries over from one to the next.
class TestBackofficeUsers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void rowsAndPageCount();
    void pagesSearchAndDealerChange();
    void searchFindingNothingDropsThePager();
    void topUpReloadsTheCurrentPage();
    void refusalsAreShown();
    void enableDeveloperAsksAndTells();
    void userDetail();
    void titlesShowWhole_data();
    void titlesShowWhole();
    void pictureUrl_data();
    void pictureUrl();
};

void TestBackofficeUsers::init()
{
    // titlesShowWhole() leaves the language at the last one it tried, and the other tests look up
    // buttons and messages by their English text.
    g_uiLanguage = "en";
}

void TestBackofficeUsers::rowsAndPageCount()
{
    // Three row shapes: one value short, one with a sixth value, and one with the name alone.
    // Missing values become null, except the operator, which becomes an empty string.
    const Json users = Json::parse(R"([["a@x", "A", 12, 3, 1], ["b@x", "B", 0, 0, 0, "extra"], ["short"]])");
    const Json rows = Velnor_Backend_Users::tableRows(users, Velnor_Backend_Users::columns());
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0].dump(),
             std::string(R"({"username":"a@x","wechat_nickname":"A","alltoken":12,"usagetoken":3,"device_count":1,"operator":""})"));
    QCOMPARE(rows[2].value("username", std::string()), std::string("short"));
    QVERIFY(rows[2]["alltoken"].is_null());
    QCOMPARE(rows[2]["operator"], Json(""));

    // Pages hold 50 users and a part page counts as a whole one: 50 gives 1, 51 gives 2, 120 gives
    // 3. No users means 0 pages, not 1.
    for (auto [total, pages] : std::initializer_list<std::pair<int, int>>{{0, 0}, {1, 1}, {50, 1}, {51, 2}, {120, 3}})
        QCOMPARE(Velnor_Backend_Users::pageCount(total), pages);
}

void TestBackofficeUsers::pagesSearchAndDealerChange()
{
    OfficeScreen o;
    seedUsers(o, 120);
    // Set before the page is shown, so that its first request already asks for the dealer whose
    // users were seeded.
    o.api->odmId = 2;
    auto* page = o.show(new Velnor_Backend_Users(o.api.get()));
    Velnor_table_display* table = page->table();
    QTRY_COMPARE(table->totalPage(), 3);
    // 120 users fall into pages of 50, 50 and 20, so the first page is full.
    QCOMPARE(table->model()->rowCount(), 50);
    QVERIFY(table->pager());
    QCOMPARE(table->pager()->totalLabel()->text(), QStringLiteral("Total Records:120"));
    QCOMPARE(o.param("/backend/getuserlist", "idlike"), "");
    QCOMPARE(o.param("/backend/getuserlist", "page"), "1");
    QCOMPARE(o.param("/backend/getuserlist", "pagesize"), "50");
    QCOMPARE(cell(table, 0, 1), QStringLiteral("User 1"));

    // A search goes to page 1 with the text; the pager then moves with the text as it is.
    table->pager()->numberButton("2")->click();
    QTRY_COMPARE(table->page(), 2);
    page->searchField()->setText("User 1");
    // Found by object name, so this does not depend on the language.
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_COMPARE(o.param("/backend/getuserlist", "idlike"), "User 1");
    QCOMPARE(o.param("/backend/getuserlist", "page"), "1");
    QTRY_COMPARE(table->total(), 32);  // User 1, 10-19, 100-120
    QCOMPARE(table->page(), 1);
    page->searchField()->setText("User");
    page->searchField()->setFocus();
    // Return in the field must search just as the button does; "User" matches all 120 seeded
    // names.
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    QTRY_COMPARE(table->total(), 120);
    table->pager()->numberButton("2")->click();
    QTRY_COMPARE(table->page(), 2);
    QCOMPARE(o.param("/backend/getuserlist", "idlike"), "User");
    QCOMPARE(o.param("/backend/getuserlist", "page"), "2");

    // A dealer change on page 2: page 1, the same text, the new dealer.
    const int before = o.standin.count("/backend/getuserlist");
    o.api->selectOdm(Json{{"id", 1}, {"name", "华东经销商"}});
    QTRY_COMPARE(o.standin.count("/backend/getuserlist"), before + 1);
    QCOMPARE(o.param("/backend/getuserlist", "page"), "1");
    QCOMPARE(o.param("/backend/getuserlist", "idlike"), "User");
    QCOMPARE(o.param("/backend/getuserlist", "odmid"), "1");
    QTRY_COMPARE(table->model()->rowCount(), 0);  // dealer 1 has no "User …"
}

// A search that finds nothing shows page 1 of no records: "No data" and no pager of the list
// before, whose pages would fetch nothing; a dealer with no users does the same, and the next
// search that finds users brings the pager back.
void TestBackofficeUsers::searchFindingNothingDropsThePager()
{
    OfficeScreen o;
    seedUsers(o, 120);
    o.api->odmId = 2;
    auto* page = o.show(new Velnor_Backend_Users(o.api.get()));
    Velnor_table_display* table = page->table();
    QTRY_VERIFY(table->pager() && table->pager()->isVisible());
    // Leaves page 1 first; otherwise the later check for page 1 would hold even if the search did
    // not reset the page.
    table->pager()->numberButton("2")->click();
    QTRY_COMPARE(table->page(), 2);

    page->searchField()->setText("nobody at all");
    page->findChild<QToolButton*>("searchButton")->click();
    // This only shows that the request arrived. The table changes with the reply, hence the
    // further waits below.
    QTRY_COMPARE(o.param("/backend/getuserlist", "idlike"), "nobody at all");
    QTRY_VERIFY(table->emptyLabel()->isVisible());
    QTRY_COMPARE(table->pager(), nullptr);
    QCOMPARE(table->total(), 0);
    QCOMPARE(table->page(), 1);
    // A null pager() does not prove that the old bar is off the screen, since a widget can still
    // be a child of the table. Any that remains must be hidden.
    for (auto* bar : table->findChildren<PaginationWidget*>())
        QVERIFY(!bar->isVisible());

    page->searchField()->setText("User");
    page->findChild<QToolButton*>("searchButton")->click();
    QTRY_VERIFY(table->pager() && table->pager()->isVisible());
    QCOMPARE(table->pager()->totalLabel()->text(), QStringLiteral("Total Records:120"));
    QVERIFY(!table->emptyLabel()->isVisible());

    // Dealer 1 has no user named so: the same empty page, no pager.
    o.api->selectOdm(Json{{"id", 1}, {"name", "华东经销商"}});
    QTRY_COMPARE(o.param("/backend/getuserlist", "odmid"), "1");
    QTRY_COMPARE(table->pager(), nullptr);
    QTRY_VERIFY(table->emptyLabel()->isVisible());
    QCOMPARE(table->total(), 0);
}

void TestBackofficeUsers::topUpReloadsTheCurrentPage()
{
    OfficeScreen o;
    seedUsers(o, 120);
    o.api->odmId = 2;
    auto* page = o.show(new Velnor_Backend_Users(o.api.get()));
    Velnor_table_display* table = page->table();
    QTRY_COMPARE(table->totalPage(), 3);
    // The last page holds users 101 to 120, so its first row is user101 with 10100 coins.
    table->pager()->numberButton("3")->click();
    QTRY_COMPARE(table->page(), 3);
    QTRY_VERIFY(action(page, 0, "AI Bean Recharge"));
    QCOMPARE(cell(table, 0, 0), QStringLiteral("user101@example.com"));
    QCOMPARE(cell(table, 0, 2), QStringLiteral("10100"));

    action(page, 0, "AI Bean Recharge")->click();
    // The dialog deletes itself once finished, and the waits below run the event loop.
    QPointer<ZoDialog> dialog = topDialog(&o.window);
    QVERIFY(dialog && dialog->objectName() == "topUpDialog");
    auto* shop = dialog->findChild<Zo_ChatOrders*>();
    QVERIFY(shop);
    // The packages come with a reply of their own, and the buy button is of use only once they are
    // in.
    QTRY_VERIFY(!shop->packages().empty());
    QCOMPARE(o.param("/getallbenefits", "user"), "user101@example.com");
    QCOMPARE(shop->buyButton()->text(), QStringLiteral("Give Now"));
    // The default of -1 makes a missing key fail here. The 0 is also why no devid may be sent with
    // the order below.
    QCOMPARE(shop->packages()[0].value("havedevice", -1), 0);
    // Counted just before the purchase, so that the reload it causes can be told from the requests
    // that paging made.
    const int lists = o.standin.count("/backend/getuserlist");
    shop->buyButton()->click();

    QTRY_COMPARE(o.standin.count("/backend/addusertokens"), 1);
    auto sent = o.standin.lastRequest("/backend/addusertokens");
    QCOMPARE(sent->param("user").value_or(""), "user101@example.com");
    QCOMPARE(sent->param("productid").value_or(""), "101");
    QVERIFY(!sent->param("devid"));  // the package needs no pen
    // A dialog already deleted has cleared the QPointer, which counts as finished; the null test
    // must come first.
    QTRY_VERIFY(!dialog || dialog->isFinished());
    QTRY_COMPARE(o.standin.count("/backend/getuserlist"), lists + 1);
    QCOMPARE(o.param("/backend/getuserlist", "page"), "3");
    // The new total can only come from the reloaded list: 10100 plus the 1000 of the gift is
    // 11100.
    QTRY_COMPARE(cell(table, 0, 2), QStringLiteral("11100"));
    QCOMPARE(table->page(), 3);
    // The pager marks the current page in bold, so the reload must keep the mark on 3 as well as
    // the rows.
    QVERIFY(table->pager()->numberButton("3")->styleSheet().contains("bold"));
}

void TestBackofficeUsers::refusalsAreShown()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Users(o.api.get()));
    QTRY_VERIFY(action(page, 0, "AI Bean Recharge"));

    // A refused top-up: the failure over the dialog, which stays open for another try.
    o.standin.fault("/backend/addusertokens", answer(R"({"code": 7, "msg": "quota of gifts used up"})"));
    action(page, 0, "AI Bean Recharge")->click();
    ZoDialog* dialog = topDialog(&o.window);
    auto* shop = dialog->findChild<Zo_ChatOrders*>();
    QTRY_VERIFY(!shop->packages().empty());
    const int lists = o.standin.count("/backend/getuserlist");
    shop->buyButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to recharge AI Coins"));
    QVERIFY(!dialog->isFinished());
    // It must take input again after the refusal, or the operator could not try once more.
    QVERIFY(dialog->isEnabled());
    dialog->findChild<QPushButton*>("topUpCancel")->click();
    // Checked straight after the click. The dialog deletes itself once finished, so a wait in
    // between would run the event loop and could leave this plain pointer dangling.
    QVERIFY(dialog->isFinished());
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/getuserlist"), 0);
    QCOMPARE(o.standin.count("/backend/getuserlist"), lists);

    // A dealer outside the operator's scope: the list is refused, the table empties, the failure shows.
    o.api->selectOdm(Json{{"id", 9}, {"name", "Other Maker Dealer"}});
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to load the user list"));
    // The table had rows before, so 0 shows that a refused list clears the former dealer's users
    // instead of leaving them on view.
    QTRY_COMPARE(page->table()->model()->rowCount(), 0);
}

void TestBackofficeUsers::enableDeveloperAsksAndTells()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_Backend_Users(o.api.get()));
    QTRY_VERIFY(action(page, 0, "Enable Developer"));
    QCOMPARE(cell(page->table(), 0, 0), QStringLiteral("demo@velnor.test"));

    action(page, 0, "Enable Developer")->click();
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Enable the developer features for demo@velnor.test?"));
    // Cancelling must send nothing, which is why the count after the later confirmation is exactly
    // 1.
    QVERIFY(pressInDialog(&o.window, "cancel"));
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/enabledeveloper"), 0);
    QCOMPARE(o.standin.count("/backend/enabledeveloper"), 0);

    action(page, 0, "Enable Developer")->click();
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_COMPARE(o.standin.count("/backend/enabledeveloper"), 1);
    QCOMPARE(o.param("/backend/enabledeveloper", "user"), "demo@velnor.test");
    QCOMPARE(o.param("/backend/enabledeveloper", "enable"), "true");
    // The wait spans the reply: the question closes, and a second dialog with the outcome takes
    // its place.
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("The developer features are enabled for demo@velnor.test"));
    // Closes the outcome dialog, so that the next topDialog() finds the new question and not this
    // message.
    QVERIFY(pressInDialog(&o.window, "confirm"));

    // The service cannot do it: said so, not taken for done.
    o.standin.fault("/backend/enabledeveloper", answer(R"({"code": 1, "msg": "no", "data": {"result": false}})"));
    action(page, 0, "Enable Developer")->click();
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Failed to enable the developer features for demo@velnor.test"));
}

void TestBackofficeUsers::userDetail()
{
    OfficeScreen o;
    // li.na: no pens, no picture, 75 orders.
    o.standin.withData([](standin::Json& d) {
        // 75 is more than the 50 of a users page, so a paged order table would show itself below
        // by its row count or its pager. The orders are appended, which leaves demo's own two in
        // place.
        for (int i = 1; i <= 75; ++i)
            d["backoffice"]["orders"].push_back(standin::Json{{"order_number", "LN" + std::to_string(1000 + i)},
                                                              {"product_name", "AI豆 1000"}, {"order_amount", 9.9},
                                                              {"act_amount", 9.9}, {"order_time", "2026-12-01 10:00:00"},
                                                              {"username", "li.na@example.cn"}, {"wechat_nickname", "李娜"},
                                                              {"device_id", ""}, {"iccid", ""}, {"odm", 3}});
        return 0;
    });
    auto* page = o.show(new Velnor_Backend_Users(o.api.get()));
    // Waiting for row 2 means that all the rows used here are loaded: demo is row 0 and li.na row
    // 2.
    QTRY_VERIFY(action(page, 2, "User Details"));
    QCOMPARE(cell(page->table(), 0, 0), QStringLiteral("demo@velnor.test"));

    action(page, 0, "User Details")->click();
    ZoDialog* dialog = topDialog(&o.window);
    auto* detail = dialog->findChild<Velnor_BackendUserDetail*>();
    QVERIFY(detail);
    // Name and coins are compared without a wait, so they must be there as soon as the dialog
    // opens. Devices, orders and picture are waited for.
    QCOMPARE(detail->findChild<QLabel*>("nickname")->text(), QStringLiteral("Demo"));
    QCOMPARE(detail->coinsLabel()->text(), QStringLiteral("Total Available AI Coins:5000      Used AI Coins:300"));
    QTRY_COMPARE(detail->deviceTable()->model()->rowCount(), 2);
    QCOMPARE(detail->deviceTable()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Device Name"));
    QCOMPARE(cell(detail->deviceTable(), 0, 0), QStringLiteral("录音笔"));
    QCOMPARE(cell(detail->deviceTable(), 0, 1), QStringLiteral("ZO02A0001"));
    QCOMPARE(cell(detail->deviceTable(), 0, 2), QStringLiteral("Kavo"));
    QCOMPARE(cell(detail->deviceTable(), 0, 3), QStringLiteral("2026-10-01"));
    QTRY_COMPARE(detail->orderTable()->model()->rowCount(), 2);
    QCOMPARE(cell(detail->orderTable(), 1, 0), QStringLiteral("VN202612020002"));
    QCOMPARE(cell(detail->orderTable(), 1, 2), QStringLiteral("29.0"));
    QTRY_VERIFY(!detail->avatar()->showsBuiltIn());
    QVERIFY(detail->avatar()->url().endsWith("/tmp/demo%40velnor.test.png"));
    dialog->findChild<QPushButton*>("detailCancel")->click();
    QVERIFY(dialog->isFinished());

    action(page, 2, "User Details")->click();
    // The pointer is assigned anew on each try, because the old detail belonged to the dialog just
    // finished, which deletes itself.
    QTRY_VERIFY((detail = inTopDialog<Velnor_BackendUserDetail>(&o.window)));
    QTRY_COMPARE(detail->orderTable()->model()->rowCount(), 75);
    QVERIFY(!detail->orderTable()->pager());
    QCOMPARE(detail->deviceTable()->model()->rowCount(), 0);
    QCOMPARE(o.param("/backend/getdevices", "user"), "li.na@example.cn");
    QTRY_COMPARE(o.standin.count("/tmp/li.na@example.cn.png"), 1);
    QTRY_COMPARE(requestsUnderWay(detail->avatar()), 0);  // the picture's reply is in
    QVERIFY(detail->avatar()->showsBuiltIn());
}

void TestBackofficeUsers::titlesShowWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    // Two languages by two widths give four rows, named like "en-1400".
    for (const char* language : {"en", "zh"})
        for (int width : {1400, 1920})
            QTest::addRow("%s-%d", language, width) << QString::fromLatin1(language) << width;
}

// The users table in the back office's window: every column title shows whole (no "Number …",
// no "绑定设备…"), the action buttons stand in sight, and nothing scrolls sideways.
void TestBackofficeUsers::titlesShowWhole()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    // Overrides the English set by init(), and must come before the widgets are built with their
    // texts.
    g_uiLanguage = language;
    OfficeScreen o;
    seedUsers(o, 3);
    o.window.resize(width, 900);
    auto* shell = o.show(new Velnor_BackendAdmin(o.api.get(), QStringLiteral("Backend Management")));
    shell->select(2);
    Velnor_Backend_Users* page = nullptr;
    QTRY_VERIFY((page = shell->findChild<Velnor_Backend_Users*>()));
    Velnor_table_display* table = page->table();
    QVERIFY(table);
    QTRY_COMPARE(table->model()->rowCount(), 3);
    QTableView* grid = table->grid();
    QHeaderView* header = grid->horizontalHeader();
    const Json columns = Velnor_Backend_Users::columns();
    // Sections have no width until the table is laid out, and measuring earlier would report every
    // title as cut.
    QTRY_VERIFY(header->sectionSize(0) > 0);
    for (int i = 0; i < int(columns.size()); ++i) {
        // The 14 taken off below is 8 + 6, so a section 100 wide has room for a title of up to 86.
        const QString title = jsonString(columns[size_t(i)], "title");
        // The header draws a title 8 pixels in from the left and 6 before the right edge.
        QVERIFY2(header->fontMetrics().horizontalAdvance(title) <= header->sectionSize(i) - 14,
                 qPrintable(QStringLiteral("\"%1\" is cut: %2 wide").arg(title).arg(header->sectionSize(i))));
    }
    // The actions are the last column, and its delegate works out where the buttons lie; they are
    // rectangles to ask for, not child widgets to find.
    auto* delegate = qobject_cast<Velnor_ActionDelegate*>(grid->itemDelegateForColumn(int(columns.size()) - 1));
    QVERIFY(delegate);
    // visualRect() answers in viewport coordinates, so the last button's rectangle can be held
    // against the viewport directly.
    const QRect cell = grid->visualRect(table->model()->index(0, int(columns.size()) - 1));
    QVERIFY(grid->viewport()->rect().contains(delegate->buttonRects(cell, grid->fontMetrics()).last()));
    QVERIFY(!grid->horizontalScrollBar()->isVisible());
}

void TestBackofficeUsers::pictureUrl_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("url");
    QTest::newRow("e-mail") << "demo@velnor.test" << "https://h:1/tmp/demo%40velnor.test.png";
    // With its slashes encoded, the name stays one path segment under /tmp/, and its dots cannot
    // climb out of it.
    QTest::newRow("slashes and dots stay in the segment") << "../../a/b" << "https://h:1/tmp/..%2F..%2Fa%2Fb.png";
    // Left as they are, ? would start a query and # a fragment, and ".png" would no longer belong
    // to the path.
    QTest::newRow("query and fragment") << "a?b#c" << "https://h:1/tmp/a%3Fb%23c.png";
    // Chinese characters are encoded as their UTF-8 bytes, three for each of these, and the blank
    // becomes %20 rather than +.
    QTest::newRow("blank and Chinese") << "张 伟" << "https://h:1/tmp/%E5%BC%A0%20%E4%BC%9F.png";
}

void TestBackofficeUsers::pictureUrl()
{
    QFETCH(QString, user);
    QFETCH(QString, url);
    QCOMPARE(Velnor_BackendUserDetail::pictureUrl("h:1", user), url);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestBackofficeUsers)
#include "test_backoffice_users.moc"
